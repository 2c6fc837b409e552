// Process entry of Tovik Felba: the program on the simulated desktop, until it
// is quit or interrupted.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "build_settings.hpp"
#include "core/debug_log.hpp"
#include "core/run.hpp"
#include "http_api/origin_gate.hpp"
#include "platform/process_start.hpp"
#include "platform/sim/sim_data_protector.hpp"
#include "platform/sim/sim_desktop.hpp"
#include "platform/sim/sim_instance.hpp"
#include "platform/sim/sim_registry.hpp"
#include "platform/x11/x11_session.hpp"
#include "shell/browser_transport.hpp"
#include "shell/desktop/desktop_transport.hpp"
#include "shell/headless_transport.hpp"
#include "support/thread.hpp"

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

constexpr std::string_view kTransportOption = "--transport=";

void print(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

// What connects the pages to the shell: prepared before the run (so that a
// transport that cannot start stops the program before anything else), then
// attached to the shell once it exists.
class PageTransport {
 public:
  virtual ~PageTransport() = default;
  virtual Result<std::unique_ptr<shell::PageEventSink>> attach(shell::Shell& shell) = 0;
  // Error-stream lines once the program has started: where its pages are.
  virtual std::vector<std::string> started_lines(shell::Shell& /*shell*/) { return {}; }
  // Before the run: what the simulated desktop should know of the real one.
  virtual void prepare_desktop(platform::sim::SimDesktop& /*desktop*/) {}
};

// The shell runs without pages.
class HeadlessPages final : public PageTransport {
 public:
  Result<std::unique_ptr<shell::PageEventSink>> attach(shell::Shell& shell) override {
    return std::make_unique<shell::HeadlessTransport>(shell);
  }
};

// The pages in a browser, from a loopback HTTP server.
class BrowserPages final : public PageTransport {
 public:
  explicit BrowserPages(support::TcpListener listener) : listener_(std::move(listener)) {}

  Result<std::unique_ptr<shell::PageEventSink>> attach(shell::Shell& shell) override {
    auto transport = shell::BrowserTransport::start(shell, std::move(listener_));
    if (!transport) return std::unexpected(transport.error());
    transport_ = transport->get();
    // The pages call the local HTTP API from the transport's origin.
    http_api::trust_page_origin(transport_->origin());
    return std::unique_ptr<shell::PageEventSink>(std::move(*transport));
  }

  // "[tovik] window {label} {visible|hidden} {address}", one line per window.
  std::vector<std::string> started_lines(shell::Shell& shell) override {
    std::vector<std::string> lines;
    if (transport_ == nullptr) return lines;
    for (const auto& window : shell.windows()) {
      auto address = transport_->page_url(window->label());
      if (!address) continue;
      const bool visible = window->is_visible().value_or(false);
      lines.push_back(fmt::format("[tovik] window {} {} {}", window->label(), visible ? "visible" : "hidden", *address));
    }
    return lines;
  }

 private:
  support::TcpListener listener_;
  shell::BrowserTransport* transport_ = nullptr;  // owned by the run once attached
};

// The pages in GTK windows with WebKitGTK views on the user's desktop. The
// program's global input and window walks stay on the simulated desktop, which
// holds the shell's windows and the real monitors.
class DesktopPages final : public PageTransport {
 public:
  Result<std::unique_ptr<shell::PageEventSink>> attach(shell::Shell& shell) override {
    auto transport = shell::desktop::DesktopTransport::attach(shell);
    if (!transport) return std::unexpected("desktop transport: " + transport.error());
    return std::unique_ptr<shell::PageEventSink>(std::move(*transport));
  }

  void prepare_desktop(platform::sim::SimDesktop& desktop) override {
    for (const auto& monitor : shell::desktop::display_monitors()) desktop.add_monitor(monitor.bounds, monitor.work_area);
  }
};

// The one place where the pages' transport is chosen, by the value of
// --transport= (browser when none is given). The error is the line to print.
Result<std::unique_ptr<PageTransport>> choose_page_transport(std::string_view name) {
  if (name == "browser") {
    auto listener = shell::bind_browser_listener();
    if (!listener) return fail("browser transport: " + listener.error());
    return std::make_unique<BrowserPages>(std::move(*listener));
  }
  if (name == "headless") return std::make_unique<HeadlessPages>();
  if (name == "desktop") {
    // GTK takes the display on the main thread, the one that runs the shell.
    if (auto opened = shell::desktop::open_display(); !opened) return fail("desktop transport: " + opened.error());
    return std::make_unique<DesktopPages>();
  }
  return fail(fmt::format("unknown transport \"{}\": use browser, headless or desktop", name));
}

// The last --transport= given; "browser" without one.
std::string_view transport_name(const std::vector<std::string>& arguments) {
  std::string_view name = "browser";
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    if (arguments[i].starts_with(kTransportOption)) name = std::string_view(arguments[i]).substr(kTransportOption.size());
  }
  return name;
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

  auto pages = choose_page_transport(transport_name(arguments));
  if (!pages) {
    print(stderr, fmt::format("tovikfelba: {}\n", pages.error()));
    return 2;
  }

  SignalExit signal_exit;
  SignalExit::block_in_this_and_later_threads();
  signal_exit.start();

  // On the desktop the program sees the real X session; elsewhere a simulated desktop.
  std::unique_ptr<platform::x11::X11Session> session;
  std::unique_ptr<platform::sim::SimDesktop> simulated;
  platform::sim::SimDesktop* model = nullptr;
  std::optional<platform::Platform> chosen;
  if (transport_name(arguments) == "desktop") {
    auto opened = platform::x11::open_x11_platform(
        {.model = {.launch_urls = true}, .instance = {.real_environment = true}, .trace = [](std::string_view line) {
           core::debug_log(line);
         }});
    if (!opened) {
      print(stderr, fmt::format("tovikfelba: desktop transport: {}\n", opened.error()));
      return 2;
    }
    session = std::move(*opened);
    model = &session->model();
    chosen.emplace(session->platform());
  } else {
    simulated = std::make_unique<platform::sim::SimDesktop>(platform::sim::SimDesktopOptions{.launch_urls = true});
    (*pages)->prepare_desktop(*simulated);
    model = simulated.get();
    chosen.emplace(simulated->add_instance({.real_environment = true}).platform());
  }
  platform::sim::SimDesktop& desktop = *model;
  platform::Platform& platform = *chosen;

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
            auto attached = (*pages)->attach(shell);
            if (!attached) {
              print(stderr, fmt::format("[tovik] {}\n", attached.error()));
              shell.exit(core::kExitStopped);
              return std::unique_ptr<shell::PageEventSink>();
            }
            return std::move(*attached);
          },
      .on_started =
          [&pages](core::AppRuntime& runtime) {
            const auto port = runtime.state->httpPort.load();
            print(stderr, port != 0 ? fmt::format("[tovik] local HTTP API on 127.0.0.1:{}\n", port)
                                    : std::string("[tovik] local HTTP API not listening\n"));
            for (const auto& line : (*pages)->started_lines(runtime.shell)) print(stderr, line + "\n");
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
