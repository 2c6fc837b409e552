// Opening the desktop module: found beside the executable, never on the
// library search path, so a program runs the module it was built with.
#include "shell/desktop_module.hpp"

#include <dlfcn.h>

#include <mutex>
#include <string>
#include <system_error>

namespace tovik::shell {

Result<DesktopModule*> load_desktop_module(const std::filesystem::path& dir) {
  static std::mutex mutex;
  static DesktopModule* loaded = nullptr;
  std::lock_guard hold(mutex);
  if (loaded != nullptr) return loaded;
  std::filesystem::path folder = dir;
  if (folder.empty()) {
    std::error_code error;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return fail("find the executable: " + error.message());
    folder = exe.parent_path();
  }
  const auto path = folder / kDesktopModuleFile;
  // Kept open for the rest of the process: its windows and threads outlive any caller.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = ::dlerror();
    return fail("load " + path.string() + ": " + (why != nullptr ? why : "unknown error"));
  }
  auto entry = reinterpret_cast<DesktopModuleEntry>(::dlsym(handle, kDesktopModuleEntry));
  if (entry == nullptr) return fail("load " + path.string() + ": no " + kDesktopModuleEntry);
  DesktopModule* module = entry();
  if (module == nullptr) return fail("load " + path.string() + ": the module gave nothing");
  loaded = module;
  return loaded;
}

}  // namespace tovik::shell
