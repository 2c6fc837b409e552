// Cost of a page's command through the dispatcher: get_settings (the reply
// written out as the page receives it) beside a bare dump of the same settings,
// and a call carrying a 64 KiB argument. Time per call; report only.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>

#include "commands/async_runtime.hpp"
#include "commands/command_bindings.hpp"
#include "commands/dispatcher.hpp"
#include "config/app_config.hpp"
#include "config/capability.hpp"
#include "core/settings_json.hpp"
#include "platform/sim/sim_desktop.hpp"
#include "platform/sim/sim_instance.hpp"

namespace {

using namespace tovik;
namespace json = support::json;

struct PassThroughProtection final : platform::DataProtector {
  Result<std::vector<std::uint8_t>> protect(std::span<const std::uint8_t> plain) override {
    return std::vector<std::uint8_t>(plain.begin(), plain.end());
  }
  Result<std::vector<std::uint8_t>> unprotect(std::span<const std::uint8_t> sealed) override {
    return std::vector<std::uint8_t>(sealed.begin(), sealed.end());
  }
};

struct Program {
  Program() {
    desktop.add_monitor({0, 0, 1920, 1080}, {0, 0, 1920, 1040});
    base = std::filesystem::temp_directory_path() / ("tovik-commands-bench-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(base);
    auto store = core::load_settings(base, core::SettingsServices{.protection = &protection});
    state = std::make_shared<core::AppState>(base, base / "assets", std::move(store),
                                             core::IntimacyStore(base / "data" / "intimacy.toml", {}),
                                             std::chrono::nanoseconds(0), core::AppStartValues{});
    dispatcher = std::make_unique<commands::Dispatcher>(shell, state, runtime);
    effects = std::make_unique<commands::SettingsEffects>(shell, *state);
    (void)commands::bind_window_layer_commands(*dispatcher, *effects, services);
    (void)shell.start();
  }
  ~Program() {
    std::error_code ignored;
    std::filesystem::remove_all(base, ignored);
  }

  platform::sim::SimDesktop desktop{platform::sim::SimDesktopOptions{}};
  platform::sim::SimInstance& instance = desktop.add_instance();
  platform::Platform platform = instance.platform();
  shell::Shell shell{config::app_config(), config::default_capability(), config::embedded_assets(),
                     shell::ShellOptions{.platform = &platform}};
  PassThroughProtection protection;
  std::filesystem::path base;
  std::shared_ptr<core::AppState> state;
  commands::AsyncRuntime runtime{{.workers = 1, .blocking_threads = 1}};
  commands::CommandServices services{.platform = platform};
  std::unique_ptr<commands::Dispatcher> dispatcher;
  std::unique_ptr<commands::SettingsEffects> effects;
};

Program& program() {
  static Program p;
  return p;
}

void BM_BareSettingsDump(benchmark::State& s) {
  auto& p = program();
  for (auto _ : s) {
    std::string text = json::to_compact(core::settings_to_frontend_json(core::snapshot_settings(p.state->settings)));
    benchmark::DoNotOptimize(text.data());
  }
}
BENCHMARK(BM_BareSettingsDump);

void BM_DispatchGetSettings(benchmark::State& s) {
  auto& p = program();
  const shell::CommandCall call{"get_settings", json::Value::object(), "settings"};
  std::string text;
  const shell::CommandReply reply = [&text](Result<json::Value> r) { text = json::to_compact(*r); };
  for (auto _ : s) {
    p.dispatcher->dispatch_command(call, reply);
    benchmark::DoNotOptimize(text.data());
  }
}
BENCHMARK(BM_DispatchGetSettings);

void BM_Dispatch64KiBArgument(benchmark::State& s) {
  auto& p = program();
  // frontend_dbg with the debug log off: the cost is reading the argument.
  const shell::CommandCall call{"frontend_dbg", json::Value{{"msg", std::string(64 * 1024, 'm')}}, "pet"};
  bool ok = false;
  const shell::CommandReply reply = [&ok](Result<json::Value> r) { ok = r.has_value(); };
  for (auto _ : s) {
    p.dispatcher->dispatch_command(call, reply);
    benchmark::DoNotOptimize(ok);
  }
}
BENCHMARK(BM_Dispatch64KiBArgument);

}  // namespace
