// The test program instance of the desktop input.
#include "sim_input_program.hpp"

#include <chrono>
#include <algorithm>
#include <future>

namespace tovik::test_support {

namespace {

// Wakes the main loop to run one entry of tasks_; it is posted to the thread, not to a window.
constexpr std::uint32_t kRunTasks = platform::msg::kApp + 1;
constexpr auto kPatience = std::chrono::seconds(10);
constexpr double kBarrierX = -1e9;

}  // namespace

// Returns only when the main thread has made its windows and, if asked, installed the pet input.
// input_ is built before that thread starts because the thread uses it.
SimInputProgram::SimInputProgram(platform::sim::SimDesktop& desk, platform::sim::ManualClock& clock,
                                 SimInputOptions options)
    : desk_(desk),
      instance_(desk.add_instance()),
      platform_(instance_.platform()),
      process_clock_(clock),
      state_(options.boss_key_enabled, options.click_through_enabled) {
  pet_visible_setting = options.pet_visible_setting;
  input_ = std::make_unique<hooks::DesktopInput>(
      state_, hooks::DesktopInputPorts{.desktop = platform_.desktop,
                                       .input = platform_.input,
                                       .messages = platform_.messages,
                                       .processes = platform_.processes,
                                       .clock = process_clock_,
                                       .effects = *this,
                                       .settings = *this,
                                       .debug = [](std::string_view) {},
                                       .stop_program = {}});
  main_ = std::thread([this, options] { main_thread(options); });
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return ready_; });
}

// The order matters: the quit message ends the loop, the join waits until the thread has destroyed
// its windows, and only then does the input they may call into go away.
SimInputProgram::~SimInputProgram() {
  (void)platform_.messages.post_thread_message(main_thread_id_, {.id = platform::msg::kQuit});
  main_.join();
  input_.reset();
}

void SimInputProgram::main_thread(SimInputOptions options) {
  using platform::exstyle::kLayered;
  using platform::exstyle::kTopmost;
  using platform::exstyle::kTransparent;
  auto make = [&](const std::string& label, platform::Rect rect, bool visible, std::uint32_t style) {
    auto w = platform_.desktop.create_window(
        {.class_name = u"TovikWindow", .rect = rect, .visible = visible, .extended_style = style});
    windows_[label] = *w;
  };
  make("pet", options.pet_rect, true, kTopmost | kLayered | kTransparent);
  make("settings", {0, 0, 510, 860}, false, 0);
  make("pet-menu", options.menu_rect, false, kTopmost);
  make("pet-onboarding", {0, 0, 445, 760}, false, kTopmost);
  make("share", {0, 0, 800, 890}, true, 0);
  make("login", {0, 0, 400, 680}, true, 0);
  (void)platform_.desktop.replace_window_procedure(windows_["pet"], [this](const platform::Message& m) {
    // Takes the mutex because tests copy this list from their own thread through pet_messages().
    std::lock_guard hold(mutex_);
    pet_messages_.push_back(m.id);
    return std::int64_t{0};
  });
  const platform::Rect r = options.pet_rect;
  if (options.cache_pet_window) state_.petHwnd.store(windows_["pet"]);
  // The state takes a corner plus a size, so width and height are computed from the rectangle
  // here.
  state_.petRect.store({r.left, r.top, r.width(), r.height()});
  state_.menuRect.store({0, 0, 0, 0});
  state_.petVisible.store(true);
  // Runs on the thread that created the windows, after the recording procedure and the cached pet
  // values are in place.
  if (options.install) install_result = input_->install_pet_window_input();
  {
    std::lock_guard hold(mutex_);
    // The id is published together with ready_, so once the constructor has returned, other
    // threads have a valid target for their posts.
    main_thread_id_ = platform_.messages.current_thread_id();
    ready_ = true;
  }
  changed_.notify_all();
  for (;;) {
    auto message = platform_.messages.get_message();
    if (!message || !*message) break;
    if (!(*message)->window && (*message)->id == kRunTasks) {
      // One task per message keeps tasks in order with the other posted messages.
      std::function<void()> task;
      {
        std::lock_guard hold(mutex_);
        if (tasks_.empty()) continue;
        // The task is moved out under the lock but run without it: it may call emit() or
        // run_on_main_thread(), which take the same non-recursive mutex and would deadlock.
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      task();
      continue;
    }
    (void)platform_.messages.dispatch_message(**message);
  }
  // The desktop outlives the program: windows left behind would still take
  // broadcasts into procedures of an input that is gone.
  for (const auto& [label, window] : windows_) (void)platform_.desktop.destroy_window(window);
}

// Injects moves until lastHookTick leaves zero. There is no time limit, so a hook that never
// answers hangs the test here.
void SimInputProgram::start_hooks() {
  input_->spawn_hooks_thread();
  // A hook answers only while its thread reads messages; a cursor move far
  // from every window shows when that is so.
  while (input_->globals().lastHookTick.load() == 0) {
    desk_.inject_mouse({.action = platform::sim::MouseInput::Action::move, .at = {5000, 5000}});
    std::this_thread::yield();
  }
}

bool SimInputProgram::run_on_main_thread(std::function<void()> task) {
  {
    std::lock_guard hold(mutex_);
    // Queued before the message is posted; otherwise the loop could wake, find tasks_ empty and
    // drop the wake-up.
    tasks_.push_back(std::move(task));
  }
  return static_cast<bool>(platform_.messages.post_thread_message(main_thread_id_, {.id = kRunTasks}));
}

// Must not be called from the main thread: it would wait for a task that only its own loop can
// run.
void SimInputProgram::call_on_main(std::function<void()> task) {
  // std::function needs a copyable target and a promise can only be moved, so the lambda shares it
  // through a pointer.
  auto done = std::make_shared<std::promise<void>>();
  auto finished = done->get_future();
  run_on_main_thread([task = std::move(task), done] {
    task();
    done->set_value();
  });
  finished.wait();
}

void SimInputProgram::sink_barrier() {
  // A marker no hook sends: an interactive point far off every window, with a
  // number of its own. The sink handles events in order, so once the marker is
  // out everything sent before it is too.
  const double mark = static_cast<double>(++barriers_);
  input_->send_hook_event(hooks::HookEvent::force_interactive(kBarrierX, mark));
  auto is_mark = [&](const RecordedEvent& e) {
    return e.name == hooks::kPetForceInteractiveEvent && e.payload["x"] == kBarrierX && e.payload["y"] == mark;
  };
  std::unique_lock lock(mutex_);
  // The wait ends after kPatience even if the marker has not come out, and the result is not
  // reported.
  changed_.wait_for(lock, kPatience, [&] { return std::ranges::any_of(events_, is_mark); });
  // The marker is removed so that tests reading or counting events don't see it.
  std::erase_if(events_, is_mark);
}

std::vector<RecordedEvent> SimInputProgram::events() {
  std::lock_guard hold(mutex_);
  return events_;
}

std::vector<RecordedEvent> SimInputProgram::events(const std::string& name) {
  std::lock_guard hold(mutex_);
  std::vector<RecordedEvent> out;
  for (const auto& e : events_) {
    if (e.name == name) out.push_back(e);
  }
  return out;
}

// `count` is a total since the program started, not since the call: with one event already
// recorded, a count of 2 waits for one more. More than `count` also satisfies it; a timeout gives
// false.
bool SimInputProgram::wait_for(const std::string& name, std::size_t count) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, kPatience, [&] {
    std::size_t n = 0;
    for (const auto& e : events_) n += e.name == name;
    return n >= count;
  });
}

std::vector<std::uint32_t> SimInputProgram::pet_messages() {
  std::lock_guard hold(mutex_);
  return pet_messages_;
}

void SimInputProgram::emit(std::string_view event, const support::json::Value& payload) {
  {
    std::lock_guard hold(mutex_);
    events_.push_back({std::string(event), payload});
  }
  // Wakes wait_for() and sink_barrier(), whose conditions look through events_. The lock is
  // already released, so a woken waiter can take it at once.
  changed_.notify_all();
}

Status SimInputProgram::hide_window(std::string_view label) {
  // windows_ is read without the mutex: its entries are all added before ready_ is set, and none
  // is added or removed afterwards.
  auto it = windows_.find(std::string(label));
  if (it == windows_.end()) return fail("window not found");
  return platform_.desktop.show_window(it->second, false);
}

Status SimInputProgram::show_window(std::string_view label) {
  auto it = windows_.find(std::string(label));
  if (it == windows_.end()) return fail("window not found");
  return platform_.desktop.show_window(it->second, true);
}

void SimInputProgram::set_window_cursor_region(std::string_view label, std::vector<platform::Rect> region) {
  std::lock_guard hold(mutex_);
  cursor_regions[std::string(label)] = std::move(region);
}

void SimInputProgram::refresh_tray_appearance() {
  std::lock_guard hold(mutex_);
  ++tray_refreshes;
}

void SimInputProgram::refresh_tray_menu() {}

Status SimInputProgram::save_boss_key_enabled(bool enabled) {
  // The failure returns before anything is recorded, so saved_boss_key holds only the saves that
  // succeeded.
  if (save_fails) return fail("write settings.toml: No space left on device (os error 28)");
  saved_boss_key.push_back(enabled);
  return {};
}

}  // namespace tovik::test_support
