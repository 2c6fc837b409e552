// The shell with the window layer's commands over a fresh settings folder in
// the temporary folder: what the command benchmarks call into.
#pragma once

#include <filesystem>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands/async_runtime.hpp"
#include "commands/command_bindings.hpp"
#include "commands/dispatcher.hpp"
#include "config/app_config.hpp"
#include "config/capability.hpp"
#include "core/settings_store.hpp"
#include "platform/sim/sim_desktop.hpp"
#include "platform/sim/sim_instance.hpp"

namespace tovik::bench {

// Sealing is not what these benchmarks measure.
struct PassThroughProtection final : platform::DataProtector {
  // Both directions return a fresh copy of the bytes, so protect followed by unprotect gives back
  // the same data, and an empty span gives an empty vector.
  Result<std::vector<std::uint8_t>> protect(std::span<const std::uint8_t> plain) override {
    return std::vector<std::uint8_t>(plain.begin(), plain.end());
  }
  Result<std::vector<std::uint8_t>> unprotect(std::span<const std::uint8_t> sealed) override {
    return std::vector<std::uint8_t>(sealed.begin(), sealed.end());
  }
};

// Built but not started: a benchmark starts the shell as it needs it.
struct BenchProgram {
  explicit BenchProgram(std::string_view name, commands::AsyncRuntimeOptions runtime_options = {})
      : runtime(runtime_options) {
    desktop.add_monitor({0, 0, 1920, 1080}, {0, 0, 1920, 1040});
    // The random suffix keeps two runs with the same name apart, as each run deletes its folder at
    // the end.
    base = std::filesystem::temp_directory_path() / (std::string(name) + "-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(base);
    // The store gets a pointer to the protection member, which is declared before state and so is
    // destroyed after this struct's hold on it.
    auto store = core::load_settings(base, core::SettingsServices{.protection = &protection});
    state = std::make_shared<core::AppState>(base, base / "assets", std::move(store),
                                             core::IntimacyStore(base / "data" / "intimacy.toml", {}),
                                             std::chrono::nanoseconds(0), core::AppStartValues{});
    // The dispatcher and the effects need the finished state, so they are made here and not in
    // their member initialisers. Both must exist before the binding below dereferences them.
    dispatcher = std::make_unique<commands::Dispatcher>(shell, state, runtime);
    effects = std::make_unique<commands::SettingsEffects>(shell, *state);
    (void)commands::bind_window_layer_commands(*dispatcher, *effects, services);
  }
  ~BenchProgram() {
    // The error_code overload reports a failed removal without throwing, since an exception
    // leaving a destructor would end the process. A derived destructor runs before this body, so
    // it can stop its threads while the folder and the members still exist.
    std::error_code ignored;
    std::filesystem::remove_all(base, ignored);
  }

  // Declaration order matters from here on: instance comes from desktop, platform from instance,
  // and shell and services are built from platform. Moving one above its source would read a
  // member that is not yet constructed.
  platform::sim::SimDesktop desktop{platform::sim::SimDesktopOptions{}};
  platform::sim::SimInstance& instance = desktop.add_instance();
  platform::Platform platform = instance.platform();
  shell::Shell shell{config::app_config(), config::default_capability(), config::embedded_assets(),
                     shell::ShellOptions{.platform = &platform}};
  PassThroughProtection protection;
  std::filesystem::path base;
  std::shared_ptr<core::AppState> state;
  commands::AsyncRuntime runtime;
  commands::CommandServices services{.platform = platform};
  std::unique_ptr<commands::Dispatcher> dispatcher;
  std::unique_ptr<commands::SettingsEffects> effects;
};

}  // namespace tovik::bench
