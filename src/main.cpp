// Process entry of Tovik Felba: the program on the simulated desktop, until it
// is quit or interrupted.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "build_settings.hpp"
#include "core/run.hpp"
#include "platform/process_start.hpp"
#include "platform/sim/sim_data_protector.hpp"
#include "platform/sim/sim_desktop.hpp"
#include "platform/sim/sim_instance.hpp"
#include "platform/sim/sim_registry.hpp"
#include "shell/headless_transport.hpp"
#include "support/thread.hpp"

namespace {

using namespace tovik;

constexpr std::string_view kUsage =
    "Usage: tovikfelba [tovikfelba://import?url=<package link>]\n"
    "\n"
    "Starts Tovik Felba. A link of the tovikfelba scheme is handed to a running\n"
    "instance when one takes it, else imported after start.\n"
    "\n"
    "  --help      show this text\n"
    "  --version   show the version\n";

void print(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

// The one place where the pages' transport is chosen. Headless: the shell runs
// without pages.
std::unique_ptr<shell::PageEventSink> attach_page_transport(shell::Shell& shell) {
  return std::make_unique<shell::HeadlessTransport>(shell);
}

// Ctrl+C and SIGTERM end the event loop like the tray's quit. The signals are
// blocked in every thread and taken here, so no handler runs at an unsafe time.
class SignalExit {
 public:
  static void block_in_this_and_later_threads() {
    sigset_t set = signals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
  }

  void start() {
    auto thread = spawn_thread({.name = "tovik-signals"}, [this] { wait_loop(); });
    if (thread) thread->detach();
  }

  void set_shell(shell::Shell* shell) {
    std::lock_guard hold(mutex_);
    shell_ = shell;
  }

 private:
  static sigset_t signals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
  }

  void wait_loop() {
    const sigset_t set = signals();
    for (;;) {
      int signal = 0;
      if (sigwait(&set, &signal) != 0) continue;
      std::lock_guard hold(mutex_);
      if (shell_ == nullptr) {
        // Before the shell runs (a hand-off under way) or after it ended: nothing to tidy.
        std::fflush(nullptr);
        std::_Exit(0);
      }
      shell_->exit(0);
      shell_ = nullptr;
    }
  }

  std::mutex mutex_;
  shell::Shell* shell_ = nullptr;
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv, argv + argc);
  if (arguments.size() > 1 && arguments[1] == "--help") {
    print(stdout, kUsage);
    return 0;
  }
  if (arguments.size() > 1 && arguments[1] == "--version") {
    print(stdout, fmt::format("Tovik Felba {}\n", build::kVersion));
    return 0;
  }

  SignalExit signal_exit;
  SignalExit::block_in_this_and_later_threads();
  signal_exit.start();

  platform::sim::SimDesktop desktop({.launch_urls = true});
  auto& instance = desktop.add_instance({.real_environment = true});
  platform::Platform platform = instance.platform();

  if (auto set = core::set_browser_arguments(platform.os); !set) {
    print(stderr, set.error() + "\n");
    return core::kExitStopped;
  }

  core::RunOptions options{
      .platform = &platform,
      .arguments = arguments,
      .prepare_platform =
          [&desktop](const std::filesystem::path& base_dir) {
            // The simulated desktop keeps the user's registry and data-protection key with the data.
            desktop.protector().set_key_file(base_dir / "data" / "user-key");
            if (auto attached = desktop.registry().attach_file(platform::default_file_services(),
                                                               base_dir / "data" / "registry.json");
                !attached) {
              print(stderr, fmt::format("[tovik] {}\n", attached.error()));
            }
          },
      .attach_transport =
          [&](shell::Shell& shell) {
            signal_exit.set_shell(&shell);
            return attach_page_transport(shell);
          },
      .on_started =
          [](core::AppRuntime& runtime) {
            const auto port = runtime.state->httpPort.load();
            print(stderr, port != 0 ? fmt::format("[tovik] local HTTP API on 127.0.0.1:{}\n", port)
                                    : std::string("[tovik] local HTTP API not listening\n"));
          },
      .on_ended = [&](core::AppRuntime&) { signal_exit.set_shell(nullptr); },
      .relaunch =
          [&platform](const std::vector<std::string>& args) -> Status {
            auto executable = platform.os.executable_path();
            if (!executable) return fail(executable.error());
            return platform::start_process(*executable, args);
          },
  };
  const int code = core::run(std::move(options));
  // Background threads are detached and end with the process.
  std::fflush(nullptr);
  std::_Exit(code);
}
