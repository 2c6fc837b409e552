// Processes from /proc. No program counts as elevated: the X server hands the
// raw input of every client alike, so none can blind the program's input.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/x11/x11_session_impl.hpp"
#include "support/text.hpp"

namespace tovik::platform::x11 {

std::uint32_t X11Processes::current_process_id() { return static_cast<std::uint32_t>(::getpid()); }

Result<std::u16string> X11Processes::image_path(std::uint32_t process_id) {
  const std::filesystem::path link = "/proc/" + std::to_string(process_id) + "/exe";
  std::error_code error;
  const auto target = std::filesystem::read_symlink(link, error);
  if (error) return fail("read " + link.string() + ": " + error.message());
  return support::utf8_to_utf16(support::utf8_lossy(target.string()));
}

Result<Elevation> X11Processes::elevation(std::uint32_t /*process_id*/) { return Elevation::not_elevated; }

}  // namespace tovik::platform::x11
