# cmake -DINPUT=file -DOUTPUT=file.cpp -DNAME=ns::name -P embed_bytes.cmake
file(READ "${INPUT}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "::[^:]+$" "" ns "${NAME}")
string(REGEX REPLACE "^.*::" "" leaf "${NAME}")
file(WRITE "${OUTPUT}.new" "// Generated from ${INPUT}; do not edit.
#include <cstdint>
#include <span>
namespace ${ns} {
namespace {
const std::uint8_t bytes[] = {${bytes}};
}
extern const std::span<const std::uint8_t> ${leaf};
const std::span<const std::uint8_t> ${leaf}{bytes, sizeof bytes};
}  // namespace ${ns}
")
file(RENAME "${OUTPUT}.new" "${OUTPUT}")
