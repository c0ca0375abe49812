# Build-time helpers that turn files into constant bytes inside the program.

set(ZM_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/embed_bytes.cmake)
set(ZM_ASSET_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/asset_table.cmake)

# zm_embed_file(<output.cpp> <c++ qualified span name> <input file>)
# Defines `const std::span<const std::uint8_t> <name>` over the file's bytes.
function(zm_embed_file output name input)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DOUTPUT=${output} -DNAME=${name} -P ${ZM_EMBED_SCRIPT}
    DEPENDS ${input} ${ZM_EMBED_SCRIPT}
    COMMENT "Embedding ${input}"
    VERBATIM)
endfunction()

# zm_asset_table(<output.cpp> <pages folder> <service origin>)
# Compresses every page of the folder into one Brotli stream (22-bit window), with the origin
# written where a page says @ZOLMAR_SITE@, and defines zm::config::stored_assets() over the results.
function(zm_asset_table output folder site)
  file(GLOB_RECURSE pages CONFIGURE_DEPENDS ${folder}/*)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DFOLDER=${folder} -DOUTPUT=${output} -DBROTLI=${BROTLI_TOOL}
            -DSITE=${site} -P ${ZM_ASSET_SCRIPT}
    DEPENDS ${pages} ${ZM_ASSET_SCRIPT}
    COMMENT "Building the asset table from ${folder}"
    VERBATIM)
endfunction()
