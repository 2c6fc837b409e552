// Cost per event of the mouse and keyboard hook procedures, which run on every
// input event of the desktop: a hit, a miss and a pass-through of each, beside
// an empty callback through the same kind of call, with heap allocations
// counted per call. Report only; the goal is at most 150 ns median and at most
// 3x the empty callback, no allocation, no wait.
//
// The procedures run on the benchmark thread over the simulated desktop's
// input (its key state stands in for the system's), with the sink thread
// draining the events they send.
#include <cstdlib>
#include <functional>
#include <new>

#include <benchmark/benchmark.h>

#include "allocation_counter.hpp"

#include "core/process_clock.hpp"
#include "hooks/desktop_input.hpp"
#include "platform/sim/sim_desktop.hpp"
#include "platform/sim/sim_instance.hpp"

// Allocations are the calling thread's only: the sink thread builds JSON for
// every event it emits.
namespace {

using namespace tovik;
using platform::HookVerdict;
using platform::KeyboardHookEvent;
using platform::MouseHookEvent;
namespace msg = platform::msg;

struct Quiet final : commands::InputEffects, commands::BossKeySettings {
  void emit(std::string_view, const support::json::Value&) override {}
  Status hide_window(std::string_view) override { return {}; }
  Status show_window(std::string_view) override { return {}; }
  void set_window_cursor_region(std::string_view, std::vector<platform::Rect>) override {}
  void refresh_tray_appearance() override {}
  void refresh_tray_menu() override {}
  bool run_on_main_thread(std::function<void()>) override { return true; }
  bool pet_visible() override { return true; }
  Status save_boss_key_enabled(bool) override { return {}; }
};

struct Rig {
  platform::sim::SimDesktop desk{{}};
  platform::sim::SimInstance& instance = desk.add_instance();
  platform::Platform p = instance.platform();
  core::ProcessClock clock{platform::default_clock()};
  core::InputState state{true, true};
  Quiet quiet;
  hooks::DesktopInput input{state,
                            {.desktop = p.desktop,
                             .input = p.input,
                             .messages = p.messages,
                             .processes = p.processes,
                             .clock = clock,
                             .effects = quiet,
                             .settings = quiet,
                             .debug = [](std::string_view) {},
                             .stop_program = {}}};

  Rig() {
    auto pet = p.desktop.create_window({.class_name = u"Pet", .rect = {100, 100, 420, 420}, .visible = true});
    state.petHwnd = *pet;
    state.petRect.store({100, 100, 320, 320});
    state.petVisible = true;
    state.menuRect.store({500, 100, 350, 560});
    (void)core::set_pet_hit_band(state, core::HitBand{40, 40, 240, 240});
    (void)input.install_pet_window_input();
  }
};

Rig& rig() {
  static Rig* r = new Rig();  // lives to the end: its threads are the process's
  return *r;
}

template <typename Call>
void measure(benchmark::State& st, Call call) {
  const std::uint64_t before = tovik::bench::thread_allocations();
  std::uint64_t calls = 0;
  for (auto _ : st) {
    benchmark::DoNotOptimize(call());
    ++calls;
  }
  st.counters["allocs_per_call"] =
      benchmark::Counter(static_cast<double>(tovik::bench::thread_allocations() - before) / static_cast<double>(calls));
}

void BM_EmptyMouseCallback(benchmark::State& st) {
  platform::MouseHook empty = [](const MouseHookEvent&) { return HookVerdict::pass; };
  const MouseHookEvent event{.message = msg::kMouseMove, .point = {10, 10}};
  measure(st, [&] { return empty(event); });
}

void BM_EmptyKeyboardCallback(benchmark::State& st) {
  platform::KeyboardHook empty = [](const KeyboardHookEvent&) { return HookVerdict::pass; };
  const KeyboardHookEvent event{.message = msg::kKeyDown, .virtual_key = 'A'};
  measure(st, [&] { return empty(event); });
}

void BM_MouseHit(benchmark::State& st) {
  // A right press on the pet: the hit test, the swallow and an event to the sink.
  Rig& r = rig();
  platform::MouseHook hook = [&r](const MouseHookEvent& e) { return r.input.mouse_hook_proc(e); };
  const MouseHookEvent event{.message = msg::kRightButtonDown, .point = {250, 250}};
  measure(st, [&] { return hook(event); });
}

void BM_MouseMiss(benchmark::State& st) {
  // A left press beside the pet, outside its band.
  Rig& r = rig();
  platform::MouseHook hook = [&r](const MouseHookEvent& e) { return r.input.mouse_hook_proc(e); };
  const MouseHookEvent event{.message = msg::kLeftButtonDown, .point = {110, 110}};
  measure(st, [&] { return hook(event); });
}

void BM_MousePassThrough(benchmark::State& st) {
  Rig& r = rig();
  platform::MouseHook hook = [&r](const MouseHookEvent& e) { return r.input.mouse_hook_proc(e); };
  const MouseHookEvent event{.message = msg::kMouseMove, .point = {250, 250}};
  measure(st, [&] { return hook(event); });
}

void BM_KeyboardHit(benchmark::State& st) {
  // An armed Q held down: swallowed, its repeats debounced.
  Rig& r = rig();
  r.state.gate.rawHeld = true;
  platform::KeyboardHook hook = [&r](const KeyboardHookEvent& e) { return r.input.keyboard_hook_proc(e); };
  const KeyboardHookEvent event{.message = msg::kKeyDown, .virtual_key = 'Q'};
  measure(st, [&] { return hook(event); });
  r.state.gate.rawHeld = false;
}

void BM_KeyboardMiss(benchmark::State& st) {
  // Q without the gate: the system's key state is asked for both Ctrl keys.
  Rig& r = rig();
  platform::KeyboardHook hook = [&r](const KeyboardHookEvent& e) { return r.input.keyboard_hook_proc(e); };
  const KeyboardHookEvent event{.message = msg::kKeyDown, .virtual_key = 'Q'};
  measure(st, [&] { return hook(event); });
}

void BM_KeyboardPassThrough(benchmark::State& st) {
  Rig& r = rig();
  platform::KeyboardHook hook = [&r](const KeyboardHookEvent& e) { return r.input.keyboard_hook_proc(e); };
  const KeyboardHookEvent event{.message = msg::kKeyDown, .virtual_key = 'A'};
  measure(st, [&] { return hook(event); });
}

#define HOOK_BENCH(name) BENCHMARK(name)->Repetitions(5)->ReportAggregatesOnly(true)
HOOK_BENCH(BM_EmptyMouseCallback);
HOOK_BENCH(BM_EmptyKeyboardCallback);
HOOK_BENCH(BM_MouseHit);
HOOK_BENCH(BM_MouseMiss);
HOOK_BENCH(BM_MousePassThrough);
HOOK_BENCH(BM_KeyboardHit);
HOOK_BENCH(BM_KeyboardMiss);
HOOK_BENCH(BM_KeyboardPassThrough);

}  // namespace
