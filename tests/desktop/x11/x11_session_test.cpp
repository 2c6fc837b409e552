// The X11 session layer against a real X server with openbox: what the program
// reads of other programs' windows and the monitors, the foreground
// application, hotkeys held by another client, and a broadcast that reaches
// another instance once and its sender only directly.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include <thread>

#include "hooks/foreground_app.hpp"
#include "hooks/top_anchor.hpp"
#include "platform/x11/x11_session.hpp"
#include "x_desktop.hpp"

namespace tovik::x11_test {
namespace {

class X11Session : public OnXDesktop<false> {
 protected:
  static void SetUpTestSuite() {
    OnXDesktop<false>::SetUpTestSuite();
    // A session bus of the suite's own, where the screen saver's signal is sent.
    int out = -1;
    bus_ = spawn({"dbus-daemon", "--session", "--nofork", "--print-address=1"}, {}, &out);
    std::string address;
    eventually([&] {
      char c = 0;
      while (read(out, &c, 1) == 1 && c != '\n') address += c;
      return !address.empty() && c == '\n';
    });
    close(out);
    bus_address_ = address;
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  }
  static void TearDownTestSuite() {
    OnXDesktop<false>::TearDownTestSuite();
    stop(bus_);
  }

  std::unique_ptr<platform::x11::X11Session> open() {
    auto session = platform::x11::open_x11_platform({.display = desktop_->name()});
    EXPECT_TRUE(session) << session.error();
    return session ? std::move(*session) : nullptr;
  }

  static inline pid_t bus_ = 0;
  static inline std::string bus_address_;
};

TEST_F(X11Session, TheForegroundProgramItsWindowTopAndTheMonitorComeFromTheSession) {
  auto session = open();
  ASSERT_TRUE(session);
  platform::Platform p = session->platform();
  Probe editor(*desktop_, "An editor — notes.txt", {200, 300, 1000, 700});
  desktop_->activate(editor.window());

  std::optional<hooks::ForegroundApp> app;
  ASSERT_TRUE(eventually([&] { return (app = hooks::get_foreground_app(p.desktop, p.processes)).has_value(); }));
  EXPECT_EQ(app->exeName, "x11_probe_window");
  EXPECT_EQ(app->title, "An editor — notes.txt");

  // The anchor is the window with the manager's frame.
  const auto frame = *desktop_->frame(editor.window());
  auto anchor = hooks::get_window_top_anchor(p.desktop, p.processes);
  ASSERT_TRUE(anchor);
  EXPECT_EQ(anchor->x, frame.left);
  EXPECT_EQ(anchor->y, frame.top);
  EXPECT_EQ(anchor->width, frame.width());
  EXPECT_EQ(anchor->height, frame.height());

  // Minimised, it is neither.
  desktop_->minimize(editor.window());
  EXPECT_TRUE(eventually([&] { return !hooks::get_window_top_anchor(p.desktop, p.processes); }));

  auto monitor = p.desktop.monitor_from_point({640, 400});
  ASSERT_TRUE(monitor);
  EXPECT_EQ(p.desktop.monitor_info(*monitor)->bounds, (platform::Rect{0, 0, 1280, 800}));
}

TEST_F(X11Session, AHotkeyAnotherClientHoldsIsRefused) {
  auto first = open();
  auto second = open();
  ASSERT_TRUE(first && second);
  // Hotkeys belong to a window of the calling thread.
  auto make = [](platform::x11::X11Session& s) {
    return *s.platform().desktop.create_window({.class_name = u"probe", .title = u"pet"});
  };
  const auto a = make(*first);
  const auto b = make(*second);
  const std::uint32_t ctrl = platform::hotkey_mod::kControl | platform::hotkey_mod::kNoRepeat;
  ASSERT_TRUE(first->platform().input.register_hotkey(a, 1, ctrl, 'Q'));
  auto refused = second->platform().input.register_hotkey(b, 1, ctrl, 'Q');
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "register hotkey: the key is held by another program");
  // Given back, the key can be taken.
  ASSERT_TRUE(first->platform().input.unregister_hotkey(a, 1));
  EXPECT_TRUE(second->platform().input.register_hotkey(b, 1, ctrl, 'Q'));
}

TEST_F(X11Session, ABroadcastReachesTheOtherInstanceOnceAndItsSenderOnlyDirectly) {
  auto sender = open();
  auto receiver = open();
  ASSERT_TRUE(sender && receiver);
  struct Seen {
    std::vector<platform::Message> messages;
  };
  auto listen = [](platform::x11::X11Session& s, Seen& seen, std::uint32_t& id) {
    platform::Platform p = s.platform();
    id = *p.messages.register_message("TovikFelbaBossKeySync");
    const auto w = *p.desktop.create_window({.class_name = u"probe", .title = u"pet"});
    (void)p.desktop.replace_window_procedure(w, [&seen](const platform::Message& m) -> std::int64_t {
      seen.messages.push_back(m);
      return 0;
    });
  };
  Seen at_sender, at_receiver;
  std::uint32_t id_sender = 0, id_receiver = 0;
  listen(*sender, at_sender, id_sender);
  listen(*receiver, at_receiver, id_receiver);

  // lParam in full: the boss key's carries a time stamp in its high half.
  const std::int64_t lparam = static_cast<std::int64_t>(0x89ABCDEFull << 32 | 4242);
  ASSERT_TRUE(sender->platform().messages.broadcast(id_sender, 1, lparam, platform::Delivery::send_notify));
  auto pump = [](platform::x11::X11Session& s) {
    platform::Platform p = s.platform();
    while (auto m = p.messages.peek_message()) p.messages.dispatch_message(*m);
  };
  ASSERT_TRUE(eventually([&] {
    pump(*receiver);
    return !at_receiver.messages.empty();
  }));
  EXPECT_EQ(at_receiver.messages[0].id, id_receiver);
  EXPECT_EQ(at_receiver.messages[0].wparam, 1u);
  EXPECT_EQ(at_receiver.messages[0].lparam, lparam);
  // Nothing more arrives: not twice at the other, and not back at the sender.
  std::this_thread::sleep_for(300ms);
  pump(*receiver);
  pump(*sender);
  EXPECT_EQ(at_receiver.messages.size(), 1u);
  EXPECT_EQ(at_sender.messages.size(), 1u);
}

TEST_F(X11Session, TheScreenSaverGoingAwayIsOneSessionUnlock) {
  ASSERT_FALSE(bus_address_.empty());
  auto session = open();
  ASSERT_TRUE(session);
  platform::Platform p = session->platform();
  const auto w = *p.desktop.create_window({.class_name = u"probe", .title = u"pet"});
  std::vector<platform::Message> seen;
  (void)p.desktop.replace_window_procedure(w, [&seen](const platform::Message& m) -> std::int64_t {
    seen.push_back(m);
    return 0;
  });
  ASSERT_TRUE(p.input.register_session_notifications(w));
  auto emit = [&](const char* active) {
    const pid_t sender = spawn({"gdbus", "emit", "--session", "--object-path", "/org/freedesktop/ScreenSaver",
                                "--signal", "org.freedesktop.ScreenSaver.ActiveChanged", active},
                               {{"DBUS_SESSION_BUS_ADDRESS", bus_address_}});
    int status = 0;
    waitpid(sender, &status, 0);
  };
  auto unlocks = [&] {
    while (auto m = p.messages.peek_message()) p.messages.dispatch_message(*m);
    return std::ranges::count_if(seen, [](const platform::Message& m) {
      return m.id == platform::msg::kSessionChange && m.wparam == platform::msg::kSessionUnlock;
    });
  };
  emit("true");  // locked: nothing
  emit("false");
  ASSERT_TRUE(eventually([&] { return unlocks() == 1; })) << unlocks();
  // The same unlock told again (by the other bus, or twice) is not a second one.
  emit("false");
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(unlocks(), 1);
  EXPECT_EQ(seen.size(), 1u);
}

}  // namespace
}  // namespace tovik::x11_test
