// Folders follow the environment of the instance, so a test moves them by
// setting variables.
#include "platform/sim/sim_os_services.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace tovik::platform::sim {

// Answers environment, folder and executable queries from the instance's spec or from the real
// process, as spec_.real_environment decides for variables. The folder methods read variables
// through environment(), which takes mutex_ itself, so they must not hold that lock when they call
// it. Except for plain variable reads, a fault set for the step is returned before any work is
// done.
SimOsServices::SimOsServices(Faults& faults, std::uint32_t process_id, SimInstanceSpec spec)
    : faults_(faults), process_id_(process_id), spec_(std::move(spec)) {}

std::optional<std::string> SimOsServices::environment(std::string_view name) {
  std::lock_guard hold(mutex_);
  if (spec_.real_environment) {
    const char* value = std::getenv(std::string(name).c_str());
    if (!value) return std::nullopt;
    // Copied while the lock is held, since a later setenv may change or free the text getenv
    // points to.
    return std::string(value);
  }
  auto it = spec_.environment.find(std::string(name));
  if (it == spec_.environment.end()) return std::nullopt;
  return it->second;
}

Status SimOsServices::set_environment(std::string_view name, std::string_view value) {
  if (auto failed = faults_.failure(Fault::set_environment, "set environment variable")) {
    return fail(*failed);
  }
  // An equals sign would blur where the name ends, as in "A=B", and a zero byte would cut the text
  // short at c_str(). An empty value passes, and the folder methods treat it like an unset
  // variable.
  if (name.empty() || name.find('=') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos || value.find('\0') != std::string_view::npos) {
    return fail("set environment variable: The parameter is incorrect. (os error 87)");
  }
  std::lock_guard hold(mutex_);
  if (spec_.real_environment) {
    // The last argument, 1, makes setenv replace an existing value, as insert_or_assign does for
    // the table.
    if (::setenv(std::string(name).c_str(), std::string(value).c_str(), 1) != 0) {
      return fail("set environment variable: " + errno_text(errno));
    }
    return {};
  }
  spec_.environment.insert_or_assign(std::string(name), std::string(value));
  return {};
}

Result<std::filesystem::path> SimOsServices::temp_folder() {
  if (auto failed = faults_.failure(Fault::temp_folder, "find the temporary folder")) {
    return fail(*failed);
  }
  auto tmp = environment("TMPDIR");
  if (tmp && !tmp->empty()) return std::filesystem::path(*tmp);
  return std::filesystem::path("/tmp");
}

Result<std::filesystem::path> SimOsServices::app_data_folder() {
  if (auto failed = faults_.failure(Fault::app_data_folder, "find the application-data folder")) {
    return fail(*failed);
  }
  if (auto appdata = environment("APPDATA"); appdata && !appdata->empty()) {
    return std::filesystem::path(*appdata);
  }
  // The XDG rule: a relative XDG_DATA_HOME is to be ignored.
  if (auto xdg = environment("XDG_DATA_HOME"); xdg && !xdg->empty() && xdg->front() == '/') {
    return std::filesystem::path(*xdg);
  }
  if (auto home = environment("HOME"); home && !home->empty()) {
    return std::filesystem::path(*home) / ".local" / "share";
  }
  return fail("find the application-data folder: neither APPDATA, XDG_DATA_HOME nor HOME is set");
}

Result<std::filesystem::path> SimOsServices::executable_path() {
  if (auto failed = faults_.failure(Fault::executable_path, "find the executable's path")) {
    return fail(*failed);
  }
  // A path given in the spec wins, so the link of the running process is read only without one.
  if (spec_.executable_path) return *spec_.executable_path;
  std::error_code ec;
  // The error_code form reports a failed read through ec instead of throwing.
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return fail("find the executable's path: " + errno_text(ec.value()));
  return path;
}

}  // namespace tovik::platform::sim
