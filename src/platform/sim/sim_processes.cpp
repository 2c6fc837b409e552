// Image paths and elevation of the processes the test placed on the desktop.
#include "platform/sim/sim_processes.hpp"

#include <fmt/format.h>

#include "platform/sim/sim_state.hpp"

namespace tovik::platform::sim {

namespace {

// Looks up a process by id in the desktop's shared table and answers from its spec, holding the
// desktop's mutex until the answer is copied. Both queries check for a set fault first, then
// refuse an unknown id, then a process that cannot be opened. Only after that do they read the
// path or the token.
std::string open_failed(std::uint32_t pid, std::string_view cause) {
  return fmt::format("open process {}: {}", pid, cause);
}

}  // namespace

Result<std::u16string> SimProcesses::image_path(std::uint32_t process_id) {
  if (auto failed = desktop_.faults().failure(Fault::image_path, "read process image name")) {
    return fail(*failed);
  }
  std::lock_guard hold(desktop_.mutex_);
  auto it = desktop_.state_->processes.find(process_id);
  if (it == desktop_.state_->processes.end()) {
    return fail(open_failed(process_id, "The parameter is incorrect. (os error 87)"));
  }
  if (!it->second.can_open) return fail(open_failed(process_id, kAccessDeniedText));
  // The process opened but has no path to give, so the error names the reading step and not the
  // opening.
  if (!it->second.image_path) {
    return fail(std::string("read process image name: ") + kAccessDeniedText);
  }
  return *it->second.image_path;
}

Result<Elevation> SimProcesses::elevation(std::uint32_t process_id) {
  if (auto failed = desktop_.faults().failure(Fault::elevation, open_failed(process_id, "query"))) {
    return fail(*failed);
  }
  std::lock_guard hold(desktop_.mutex_);
  auto it = desktop_.state_->processes.find(process_id);
  if (it == desktop_.state_->processes.end()) {
    return fail(open_failed(process_id, "The parameter is incorrect. (os error 87)"));
  }
  const SimProcessSpec& p = it->second;
  if (!p.can_open) return fail(open_failed(process_id, kAccessDeniedText));
  // An unreadable token is a successful answer with its own value, and it hides whatever
  // p.elevated says.
  if (!p.token_readable) return Elevation::token_unreadable;
  return p.elevated ? Elevation::elevated : Elevation::not_elevated;
}

}  // namespace tovik::platform::sim
