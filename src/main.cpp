// Process entry of Tovik Felba: the program on the real X11 session when its
// pages are on it, else on the simulated desktop (on the desktop transport with
// the user's desktop's own registrations and keyring), until it is quit or interrupted.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "app/desktop_platform.hpp"
#include "app/page_transport.hpp"
#include "app/run.hpp"
#include "app/signal_exit.hpp"
#include "build_settings.hpp"
#include "core/debug_log.hpp"
#include "platform/desktop_session.hpp"
#include "platform/process_start.hpp"
#include "platform/sim/sim_data_protector.hpp"
#include "platform/sim/sim_desktop.hpp"
#include "platform/sim/sim_instance.hpp"
#include "platform/sim/sim_registry.hpp"

namespace {

using namespace tovik;

constexpr std::string_view kUsage =
    "Usage: tovikfelba [--transport=browser|headless|desktop] [tovikfelba://import?url=<package link>]\n"
    "\n"
    "Starts Tovik Felba. A link of the tovikfelba scheme is handed to a running\n"
    "instance when one takes it, else imported after start.\n"
    "\n"
    "  --transport=browser   (default) serve the pages on a loopback address and\n"
    "                        print each window's address for a browser to open;\n"
    "                        for development and tests on a machine of one user\n"
    "  --transport=headless  run without pages\n"
    "  --transport=desktop   show the pages in desktop web-view windows\n"
    "  --help                show this text\n"
    "  --version             show the version\n";

void print(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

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

  auto pages = app::choose_page_transport(app::transport_name(arguments));
  if (!pages) {
    print(stderr, fmt::format("tovikfelba: {}\n", pages.error()));
    return 2;
  }

  app::SignalExit signal_exit;
  app::SignalExit::block_in_this_and_later_threads();
  signal_exit.start();

  // Pages on the user's X11 desktop see the real session; otherwise the program
  // runs on a simulated desktop that knows only the monitors.
  std::unique_ptr<platform::DesktopSession> session;
  std::unique_ptr<platform::sim::SimDesktop> simulated;
  std::optional<platform::Platform> base;
  auto opened = (*pages)->open_session({.launch_urls = true}, {.real_environment = true},
                                       [](std::string_view line) { core::debug_log(line); });
  if (!opened) {
    print(stderr, fmt::format("[tovik] {}: other programs' windows and the global input are not seen\n",
                              opened.error()));
  } else if (*opened) {
    session = std::move(*opened);
    base.emplace(session->platform());
  }
  if (!base) {
    simulated = std::make_unique<platform::sim::SimDesktop>(platform::sim::SimDesktopOptions{.launch_urls = true});
    (*pages)->prepare_desktop(*simulated);
    base.emplace(simulated->add_instance({.real_environment = true}).platform());
  }
  platform::sim::SimDesktop& desktop = session ? session->model() : *simulated;
  // On the user's desktop the registrations and the secrets are the desktop's own.
  std::optional<app::DesktopPlatform> desktop_platform;
  if (app::transport_name(arguments) == "desktop") {
    desktop_platform.emplace(*base, desktop.protector(),
                             (*pages)->make_keyring(std::string(app::kKeyringSchema), std::string(app::kKeyringLabel)),
                             [](std::string_view line) { print(stderr, fmt::format("{}\n", line)); });
  }
  platform::Platform platform = desktop_platform ? desktop_platform->platform() : *base;

  if (auto set = app::set_browser_arguments(platform.os); !set) {
    print(stderr, set.error() + "\n");
    return app::kExitStopped;
  }

  // Quit and restart end the process here: an asynchronous body that still runs
  // (a slow service call, a read that waits) holds up nothing.
  const auto end_process = [](int code) {
    std::fflush(nullptr);
    std::_Exit(code);
  };
  app::RunOptions options{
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
            auto attached = (*pages)->attach(shell);
            if (!attached) {
              print(stderr, fmt::format("[tovik] {}\n", attached.error()));
              shell.exit(app::kExitStopped);
              return std::unique_ptr<shell::PageEventSink>();
            }
            return std::move(*attached);
          },
      .page_origins = [&pages] { return (*pages)->page_origins(); },
      .on_started =
          [&pages](app::AppRuntime& runtime) {
            const auto port = runtime.state->httpPort.load();
            print(stderr, port != 0 ? fmt::format("[tovik] local HTTP API on {}:{}\n", runtime.http_host, port)
                                    : std::string("[tovik] local HTTP API not listening\n"));
            for (const auto& line : (*pages)->started_lines(runtime.shell)) print(stderr, line + "\n");
          },
      .on_ended = [&](app::AppRuntime&) { signal_exit.set_shell(nullptr); },
      .end_process = end_process,
      .relaunch =
          [&platform](const std::vector<std::string>& args) -> Status {
            auto executable = platform.os.executable_path();
            if (!executable) return fail(executable.error());
            return platform::start_process(*executable, args);
          },
  };
  // A start-up that stopped, or a hand-off, ends here too; the threads end with the process.
  end_process(app::run(std::move(options)));
}
