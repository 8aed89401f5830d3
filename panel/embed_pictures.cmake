# Builds the control panel's pictures into the program: writes OUTPUT, a C++ file that defines
# quillon::panel::panel_picture_jpeg() and about_picture_jpeg() over the bytes of PANEL and ABOUT.
# Run as a script: cmake -DPANEL=... -DABOUT=... -DOUTPUT=... -P embed_pictures.cmake
function(bytes_of file out_var)
  file(READ "${file}" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  # Lines of 24 bytes, so that the file stays readable.
  string(REGEX REPLACE "((0x..,){24})" "\\1\n    " bytes "${bytes}")
  set(${out_var} "${bytes}" PARENT_SCOPE)
endfunction()

bytes_of("${PANEL}" panel_bytes)
bytes_of("${ABOUT}" about_bytes)
set(text "// Made by panel/embed_pictures.cmake from panel/pictures/; do not edit.
#include \"panel_pictures.h\"

namespace quillon::panel {

namespace {
const std::uint8_t panel_bytes[] = {
    ${panel_bytes}
};
const std::uint8_t about_bytes[] = {
    ${about_bytes}
};
}  // namespace

std::span<const std::uint8_t> panel_picture_jpeg() { return panel_bytes; }
std::span<const std::uint8_t> about_picture_jpeg() { return about_bytes; }

}  // namespace quillon::panel
")
file(WRITE "${OUTPUT}" "${text}")
