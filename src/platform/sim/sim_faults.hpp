// Failures the simulated desktop can be told to produce, so that tests reach
// every error path of the program. A failing call answers "{step}: {cause}".
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace tovik::platform::sim {

enum class Fault {
  // desktop
  create_window, destroy_window, class_name, window_text, window_rect, extended_frame_bounds,
  set_window_rect, show_window, extended_style, set_extended_style, cloaked, set_property,
  remove_property, replace_window_procedure, set_z_order, set_foreground_window, monitor_info,
  // input
  install_hook, remove_hook, register_raw_input, read_raw_input, register_hotkey,
  unregister_hotkey, cursor_position, last_input_tick, register_session_notifications,
  // messages
  register_message, post_message, send_message, broadcast, get_message,
  // processes
  image_path, elevation,
  // registry
  registry_read, registry_write,
  // data protection
  protect, unprotect,
  // launcher
  open_url,
  // installer runner
  run_installer,
  // os services
  set_environment, temp_folder, app_data_folder, executable_path,
};

inline constexpr const char* kDefaultFaultCause = "Access is denied. (os error 5)";

class Faults {
 public:
  // `times` < 0: until cleared.
  void fail(Fault fault, std::string cause = kDefaultFaultCause, int times = -1) {
    std::lock_guard hold(mutex_);
    armed_[fault] = Armed{std::move(cause), times};
  }
  void clear(Fault fault) {
    std::lock_guard hold(mutex_);
    armed_.erase(fault);
  }
  void clear_all() {
    std::lock_guard hold(mutex_);
    armed_.clear();
  }
  // "{step}: {cause}" when this call is to fail.
  std::optional<std::string> failure(Fault fault, std::string_view step) {
    auto cause = take(fault);
    if (!cause) return std::nullopt;
    return std::string(step) + ": " + *cause;
  }
  // The cause when this call is to fail (and one failure used up).
  std::optional<std::string> take(Fault fault) {
    std::lock_guard hold(mutex_);
    auto it = armed_.find(fault);
    if (it == armed_.end()) return std::nullopt;
    std::string cause = it->second.cause;
    if (it->second.times > 0 && --it->second.times == 0) armed_.erase(it);
    return cause;
  }

 private:
  struct Armed {
    std::string cause;
    int times;
  };
  std::mutex mutex_;
  std::map<Fault, Armed> armed_;
};

}  // namespace tovik::platform::sim
