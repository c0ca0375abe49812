# cmake -DFOLDER=pages/dist -DOUTPUT=assets.cpp -DBROTLI=brotli -DSITE=https://host -P asset_table.cmake
# Pages may write @ZOLMAR_SITE@ where the service's origin belongs.
file(GLOB_RECURSE pages RELATIVE "${FOLDER}" "${FOLDER}/*")
list(SORT pages)
get_filename_component(work "${OUTPUT}" DIRECTORY)
set(arrays "")
set(entries "")
set(i 0)
foreach(page IN LISTS pages)
  set(ZOLMAR_SITE "${SITE}")
  configure_file("${FOLDER}/${page}" "${work}/asset_${i}.src" @ONLY NEWLINE_STYLE UNIX)
  execute_process(
    COMMAND "${BROTLI}" --quality=11 --lgwin=22 --force --stdout "${work}/asset_${i}.src"
    OUTPUT_FILE "${work}/asset_${i}.br"
    RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "brotli failed on ${page}")
  endif()
  file(READ "${work}/asset_${i}.br" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND arrays "const std::uint8_t page_${i}[] = {${bytes}};\n")
  string(APPEND entries "    StoredAsset{\"/${page}\", {page_${i}, sizeof page_${i}}},\n")
  math(EXPR i "${i} + 1")
endforeach()
file(WRITE "${OUTPUT}.new" "// Generated from ${FOLDER}; do not edit.
#include \"config/asset_table.hpp\"
#include <array>
namespace zm::config {
namespace {
${arrays}
const std::array<StoredAsset, ${i}> table{{
${entries}}};
}  // namespace
std::span<const StoredAsset> stored_assets() { return table; }
}  // namespace zm::config
")
file(RENAME "${OUTPUT}.new" "${OUTPUT}")
