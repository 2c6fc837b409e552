// Cost of reading the settings (a deep copy under the settings mutex) and of a
// whole set_settings call carrying a 1 MiB avatar: time and heap allocations
// per call.
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>

#include <benchmark/benchmark.h>

#include "allocation_counter.hpp"

#include "core/app_state.hpp"
#include "core/settings_commands.hpp"
#include "core/settings_json.hpp"


namespace {

using namespace tovik;

// Sealing is not what is measured here; the token is empty anyway.
struct PassThroughProtection final : platform::DataProtector {
  Result<std::vector<std::uint8_t>> protect(std::span<const std::uint8_t> plain) override {
    return std::vector<std::uint8_t>(plain.begin(), plain.end());
  }
  Result<std::vector<std::uint8_t>> unprotect(std::span<const std::uint8_t> sealed) override {
    return std::vector<std::uint8_t>(sealed.begin(), sealed.end());
  }
};

// One object stands for all five interfaces, so a set_settings call runs its effect and event
// steps without their cost being measured.
struct NoEffects final : core::PetWindowControl, core::BossModeControl, core::AutostartControl, core::TrayControl,
                         core::EventEmitter {
  Status apply_pet_always_on_top(bool) override { return {}; }
  void apply_boss_mode(bool) override {}
  void sync_boss_hotkey() override {}
  Status set_autostart(bool) override { return {}; }
  Status refresh_tray_menu() override { return {}; }
  Status refresh_tray_appearance() override { return {}; }
  Status emit(std::string_view, const core::json::Value& payload) override {
    // Handing the size to the optimiser barrier makes the payload count as used.
    benchmark::DoNotOptimize(payload.size());
    return {};
  }
};

// A settings state over its own temporary folder, already holding the large avatar, and the same
// settings as the JSON a page would send.
struct Fixture {
  Fixture() {
    // mkdtemp writes the chosen name over the six X characters, so this has to be a writable array
    // and not a pointer to a literal.
    char pattern[] = "/tmp/tovik-bench-XXXXXX";
    base = mkdtemp(pattern);
    auto store = core::load_settings(base, {.protection = &protection, .diagnostic = [](std::string_view) {}});
    state = std::make_shared<core::AppState>(base, base / "assets", std::move(store),
                                             core::IntimacyStore(base / "data" / "intimacy.toml", {}),
                                             std::chrono::nanoseconds(0), core::AppStartValues{});
    auto big = core::default_settings();
    // 1 << 20 is 1,048,576 characters after the 22-character prefix. As base64 they stand for
    // 786,432 bytes, but the settings carry the text itself.
    big.petAvatars["zestimor"] = "data:image/png;base64," + std::string(1 << 20, 'A');
    big.petNames = {{"zestimor", "Zed"}, {"cat", "Kitty"}};
    // The page is made from big before the update below stores a copy of it, so the state and the
    // page start with the same avatar.
    page = core::settings_to_frontend_json(big);
    (void)core::update_settings(state->settings, [&](core::PetSettings& s) { s = big; });
  }
  ~Fixture() {
    std::error_code ec;
    std::filesystem::remove_all(base, ec);
  }

  std::filesystem::path base;
  // Declared before state because the settings store was given its address.
  PassThroughProtection protection;
  std::shared_ptr<core::AppState> state;
  core::json::Value page;
  NoEffects effects;
};

void BM_SnapshotSettings(benchmark::State& state) {
  // The fixture is built before the loop, so its folder and avatar are not part of the timing.
  Fixture fixture;
  std::size_t allocations = 0;
  for (auto _ : state) {
    const std::size_t before = tovik::bench::thread_allocations();
    auto copy = core::snapshot_settings(fixture.state->settings);
    benchmark::DoNotOptimize(copy.petAvatars.size());
    // The difference is taken while the copy is still alive, but its release would not matter: the
    // counter only rises, and frees do not lower it. Two calls with 12 allocations each add up to
    // 24, which is reported as 12 per call.
    allocations += tovik::bench::thread_allocations() - before;
  }
  state.counters["allocs/call"] = benchmark::Counter(static_cast<double>(allocations) / state.iterations());
}
BENCHMARK(BM_SnapshotSettings);

// The page's object read into a record, then the whole command: copy, change,
// sanitise, TOML, write through a temporary file, swap, effects, event.
void BM_SetSettingsWithLargeAvatar(benchmark::State& state) {
  Fixture fixture;
  // The context names the one effects object once for each interface. It is built from the
  // fixture's members, so the fixture is declared first and outlives it.
  const core::SettingsCommandContext context{*fixture.state, fixture.effects, fixture.effects,
                                             fixture.effects, fixture.effects, fixture.effects};
  std::size_t allocations = 0;
  for (auto _ : state) {
    const std::size_t before = tovik::bench::thread_allocations();
    auto settings = core::deserialize_settings_json(fixture.page);
    // Moving the settings hands the avatar's text over without another 1 MiB copy, which would
    // otherwise show in both figures.
    auto done = core::set_settings(context, std::move(*settings));
    if (!done) state.SkipWithError(done.error().c_str());
    allocations += tovik::bench::thread_allocations() - before;
  }
  state.counters["allocs/call"] = benchmark::Counter(static_cast<double>(allocations) / state.iterations());
}
BENCHMARK(BM_SetSettingsWithLargeAvatar)->Unit(benchmark::kMillisecond);

}  // namespace
