# Writes the two tray pictures into a C++ source as byte arrays.
# Arguments: OUTPUT, APP_ICON, DISGUISE_ICON.
function(bytes_of file out_var)
  file(READ ${file} hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
  set(${out_var} "${bytes}" PARENT_SCOPE)
endfunction()

bytes_of(${APP_ICON} APP_BYTES)
bytes_of(${DISGUISE_ICON} DISGUISE_BYTES)
file(WRITE ${OUTPUT}.tmp "// Generated from icons/ at build time; do not edit.
#include \"commands/tray_icons.hpp\"

namespace tovik::commands {
namespace {
constexpr std::uint8_t kAppIcon[] = {
${APP_BYTES}};
constexpr std::uint8_t kDisguiseIcon[] = {
${DISGUISE_BYTES}};
}  // namespace

std::span<const std::uint8_t> app_icon_png() { return kAppIcon; }
std::span<const std::uint8_t> tray_disguise_png() { return kDisguiseIcon; }

}  // namespace tovik::commands
")
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
