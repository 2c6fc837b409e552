// A real X desktop for the X11 tests: Xvfb with the openbox window manager and,
// when asked, the xcompmgr compositing manager, each started here and stopped
// by its process id; the test's own X connection with XTest input; other
// programs' windows (the probe window helper); and the program as built, run
// with --transport=desktop on its own data folder.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/types.hpp"
#include "support/temp_dir.hpp"

struct _XDisplay;

namespace tovik::x11_test {

using namespace std::chrono_literals;

// The colour of the desktop where no window is.
inline constexpr std::uint32_t kDesktopColour = 0x2060A0;

pid_t spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment,
            int* stdout_read = nullptr);
void stop(pid_t pid);

// Polls `done` every 20 ms until it holds or `limit` passes.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s);

class XDesktop {
 public:
  // Xvfb 1280 x 800 and openbox; xcompmgr too when `composited`.
  explicit XDesktop(bool composited);
  ~XDesktop();
  XDesktop(const XDesktop&) = delete;
  XDesktop& operator=(const XDesktop&) = delete;

  bool ready() const { return display_ != nullptr; }
  const std::string& name() const { return name_; }
  _XDisplay* display() const { return display_; }

  // XTest input, as a user's devices would give it.
  void move_pointer(int x, int y);
  void button(int button, bool down);
  void click(int button);
  void key(const char* keysym, bool down);
  // A chord: the keys go down in order and up in reverse.
  void chord(const std::vector<const char*>& keysyms);

  // Top-level client windows of a process (from the window manager's list), by title.
  std::map<std::string, unsigned long> clients_of(pid_t pid);
  // The outer rectangle of a client window in root coordinates; nothing when gone.
  std::optional<platform::Rect> rect(unsigned long window);
  // With the window manager's frame (_NET_FRAME_EXTENTS).
  std::optional<platform::Rect> frame(unsigned long window);
  bool viewable(unsigned long window);
  // The window's input and bounding shapes, in window coordinates.
  std::vector<platform::Rect> input_shape(unsigned long window);
  std::vector<platform::Rect> bounding_shape(unsigned long window);
  void minimize(unsigned long window);
  // Asks the window manager to give the window the focus.
  void activate(unsigned long window);
  // One pixel of the screen as 0xRRGGBB.
  std::uint32_t pixel(int x, int y);
  // A part of the screen in one read, row by row, each pixel as 0xRRGGBB.
  std::vector<std::uint32_t> pixels(platform::Rect r);

 private:
  std::string name_;
  _XDisplay* display_ = nullptr;
  pid_t xvfb_ = 0, wm_ = 0, compositor_ = 0;
};

// Another program's window, reporting what it receives.
class Probe {
 public:
  Probe(XDesktop& desktop, const std::string& title, platform::Rect rect);
  ~Probe();
  unsigned long window() const { return window_; }
  // Lines received so far ("button 1 10 20", "key q 4").
  std::vector<std::string> lines();
  bool received(const std::string& prefix, std::chrono::milliseconds limit = 3s);
  pid_t pid() const { return pid_; }

 private:
  void read_available();
  pid_t pid_ = 0;
  int out_ = -1;
  std::string pending_;
  std::vector<std::string> lines_;
  unsigned long window_ = 0;
};

// The program as built on the desktop, with TOVIK_DEBUG on.
class Program {
 public:
  // `settings` are settings.toml lines written before the start (key = value).
  Program(XDesktop& desktop, const test_support::TempDir& root, const std::string& name,
          const std::vector<std::string>& settings);
  ~Program();
  pid_t pid() const { return pid_; }
  // The program's window of a label ("pet", "pet-menu", ...); 0 until it exists.
  unsigned long window(const std::string& label);
  std::string debug_log() const;
  bool logged(const std::string& text, std::chrono::milliseconds limit = 10s) const;
  std::filesystem::path data_dir() const { return base_ / "zev.irirozedir.adu" / "data"; }
  std::string read_data(const std::string& file) const;

 private:
  XDesktop& desktop_;
  std::filesystem::path base_;
  std::filesystem::path temp_;
  pid_t pid_ = 0;
};

// One desktop for a suite, with or without the compositing manager.
template <bool Composited>
class OnXDesktop : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { desktop_ = new XDesktop(Composited); }
  static void TearDownTestSuite() {
    delete desktop_;
    desktop_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(desktop_->ready()) << "Xvfb, openbox or xcompmgr did not start"; }
  XDesktop& x() { return *desktop_; }

  test_support::TempDir temp_;
  static inline XDesktop* desktop_ = nullptr;
};

}  // namespace tovik::x11_test
