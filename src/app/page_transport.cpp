// The three page transports as the program runs them.
#include "app/page_transport.hpp"

#include <fmt/format.h>

#include "shell/browser_transport.hpp"
#include "shell/desktop_module.hpp"
#include "shell/headless_transport.hpp"

namespace tovik::app {

namespace {

constexpr std::string_view kTransportOption = "--transport=";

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
    return std::unique_ptr<shell::PageEventSink>(std::move(*transport));
  }

  // The pages call the local HTTP API from the transport's origin.
  std::vector<std::string> page_origins() const override {
    if (transport_ == nullptr) return {};
    return {transport_->origin()};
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

// The pages in GTK windows with WebKitGTK views on the user's desktop. On X11
// the program sees the session itself; elsewhere (Wayland) its global input and
// window walks stay on a simulated desktop that knows the real monitors.
class DesktopPages final : public PageTransport {
 public:
  explicit DesktopPages(shell::DesktopModule& module) : module_(module) {}

  Result<std::unique_ptr<shell::PageEventSink>> attach(shell::Shell& shell) override {
    auto transport = module_.attach(shell);
    if (!transport) return std::unexpected("desktop transport: " + transport.error());
    return std::move(*transport);
  }

  Result<std::unique_ptr<platform::DesktopSession>> open_session(platform::sim::SimDesktopOptions model,
                                                                 platform::sim::SimInstanceSpec instance,
                                                                 std::function<void(std::string_view)> trace) override {
    return module_.open_session(std::move(model), std::move(instance), std::move(trace));
  }

  void prepare_desktop(platform::sim::SimDesktop& desktop) override {
    for (const auto& monitor : module_.display_monitors()) desktop.add_monitor(monitor.bounds, monitor.work_area);
  }

  std::unique_ptr<platform::xdg::Keyring> make_keyring(std::string schema, std::string label) override {
    return module_.make_keyring(std::move(schema), std::move(label));
  }

 private:
  shell::DesktopModule& module_;
};

}  // namespace

Result<std::unique_ptr<PageTransport>> choose_page_transport(std::string_view name) {
  if (name == "browser") {
    auto listener = shell::bind_browser_listener();
    if (!listener) return fail("browser transport: " + listener.error());
    return std::make_unique<BrowserPages>(std::move(*listener));
  }
  if (name == "headless") return std::make_unique<HeadlessPages>();
  if (name == "desktop") {
    // Only this transport loads the GUI toolkit and the web engine.
    auto module = shell::load_desktop_module();
    if (!module) return fail("desktop transport: " + module.error());
    // GTK takes the display on the main thread, the one that runs the shell.
    if (auto opened = (*module)->open_display(); !opened) return fail("desktop transport: " + opened.error());
    return std::make_unique<DesktopPages>(**module);
  }
  return fail(fmt::format("unknown transport \"{}\": use browser, headless or desktop", name));
}

std::string_view transport_name(const std::vector<std::string>& arguments) {
  std::string_view name = "browser";
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    if (arguments[i].starts_with(kTransportOption)) name = std::string_view(arguments[i]).substr(kTransportOption.size());
  }
  return name;
}

}  // namespace tovik::app
