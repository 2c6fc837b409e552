// What connects the pages to the shell (none, a browser on a loopback
// address, or the desktop's own web-view windows), and the one place where it
// is chosen from the command line.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop_session.hpp"
#include "platform/sim/sim_desktop.hpp"
#include "platform/xdg/secret_service_protector.hpp"
#include "shell/shell.hpp"
#include "support/result.hpp"

namespace tovik::app {

// Prepared before the run (so that a transport that cannot start stops the
// program before anything else), then attached to the shell once it exists.
class PageTransport {
 public:
  virtual ~PageTransport() = default;
  virtual Result<std::unique_ptr<shell::PageEventSink>> attach(shell::Shell& shell) = 0;
  // Origins the pages are served from that are known only once attached; the
  // local HTTP API answers them like the program's fixed page origins.
  virtual std::vector<std::string> page_origins() const { return {}; }
  // Error-stream lines once the program has started: where its pages are.
  virtual std::vector<std::string> started_lines(shell::Shell& /*shell*/) { return {}; }
  // The real desktop session the pages are shown on, which the program should
  // see; none (a null session) where the pages are on no desktop, an error
  // where the desktop's session cannot be read.
  virtual Result<std::unique_ptr<platform::DesktopSession>> open_session(
      platform::sim::SimDesktopOptions /*model*/, platform::sim::SimInstanceSpec /*instance*/,
      std::function<void(std::string_view)> /*trace*/) {
    return std::unique_ptr<platform::DesktopSession>();
  }
  // Before the run on a simulated desktop: what it should know of the real one.
  virtual void prepare_desktop(platform::sim::SimDesktop& /*desktop*/) {}
  // The user's keyring through the desktop's Secret Service (the item found by
  // `schema`, shown as `label`); none where the pages are on no desktop.
  virtual std::unique_ptr<platform::xdg::Keyring> make_keyring(std::string /*schema*/, std::string /*label*/) {
    return nullptr;
  }
};

// By the value of --transport= (browser when none is given). The error is the
// line to print.
Result<std::unique_ptr<PageTransport>> choose_page_transport(std::string_view name);

// The last --transport= given; "browser" without one.
std::string_view transport_name(const std::vector<std::string>& arguments);

}  // namespace tovik::app
