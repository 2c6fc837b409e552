// The desktop transport on a real X server: Xvfb with the xcompmgr compositing
// manager, both started here and stopped by process id. The program's own
// configuration and pages; the program's commands are stood in for by a
// recording handler. One process for the whole suite, since GTK opens one
// display per process.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "config/app_context.hpp"
#include "platform/sim/sim_desktop.hpp"
#include "platform/sim/sim_instance.hpp"
#include "shell/desktop/desktop_transport.hpp"
#include "support/child_process.hpp"
#include "support/image.hpp"
#include "support/json.hpp"
#include "support/temp_dir.hpp"

// Xlib last: its macros (Status, None, Bool) would take names above.
#include <X11/Xatom.h>
#include <X11/extensions/shape.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#undef Status
#undef None

namespace tovik::shell::desktop {
namespace {

namespace json = support::json;
using namespace std::chrono_literals;

const std::vector<std::string> kLabels = {"pet", "settings", "pet-menu", "pet-onboarding", "share", "login"};
// What the compositor paints where no window is: the root pixmap set below.
constexpr std::uint8_t kDesktop[3] = {0x20, 0x60, 0xa0};

std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  pclose(pipe);
  return out;
}

std::string hex(unsigned long xid) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%lx", xid);
  return text;
}

// Processes below this one whose name starts with `prefix`.
std::vector<int> descendants_named(std::string_view prefix) {
  std::map<int, int> parent;
  std::map<int, std::string> name;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string pid = entry.path().filename();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    const auto open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    int ppid = 0;
    char state = 0;
    std::sscanf(line.c_str() + close + 2, "%c %d", &state, &ppid);
    parent[std::stoi(pid)] = ppid;
    name[std::stoi(pid)] = line.substr(open + 1, close - open - 1);
  }
  std::vector<int> out;
  const int self = getpid();
  for (const auto& [pid, n] : name) {
    if (!n.starts_with(prefix)) continue;
    for (int p = parent[pid]; p > 1; p = parent.count(p) ? parent[p] : 0) {
      if (p == self) {
        out.push_back(pid);
        break;
      }
    }
  }
  return out;
}

struct Recorded {
  std::mutex mutex;
  std::vector<CommandCall> calls;
  std::vector<std::pair<std::string, WindowEvent::Kind>> events;
  std::vector<PhysicalPosition> moves;
  std::vector<std::string> lines;

  int count(std::string_view cmd, std::string_view label) {
    std::lock_guard hold(mutex);
    int n = 0;
    for (const auto& c : calls) n += c.name == cmd && c.window_label == label;
    return n;
  }
  bool has_event(std::string_view label, WindowEvent::Kind kind) {
    std::lock_guard hold(mutex);
    for (const auto& [l, k] : events) {
      if (l == label && k == kind) return true;
    }
    return false;
  }
};

class DesktopTransportTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const test_support::XServer server =
        test_support::start_xvfb({"-screen", "0", "1280x800x24", "-nolisten", "tcp", "-noreset"});
    xvfb_ = server.pid;
    ASSERT_GT(xvfb_, 0) << "Xvfb could not be started";
    display_ = server.display;
    setenv("DISPLAY", display_.c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    // No session bus here: the tray falls back to none.
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent", 1);
    // The transport picks WebKit's rendering itself, as in the program.
    unsetenv("WEBKIT_DISABLE_COMPOSITING_MODE");
    ASSERT_TRUE(open_display()) << "GTK could not open " << display_;
    set_root_colour();
    xcompmgr_ = test_support::spawn_child({"xcompmgr", "-n"}).pid;
    ASSERT_GT(xcompmgr_, 0);
    ASSERT_TRUE(wait_for([] { return gdk_screen_is_composited(gdk_screen_get_default()); }, 10s))
        << "xcompmgr did not take the screen";

    temp_ = new test_support::TempDir();
    sim_ = new platform::sim::SimDesktop({});
    for (const auto& m : display_monitors()) sim_->add_monitor(m.bounds, m.work_area);
    auto& instance = sim_->add_instance({});
    platform_ = new platform::Platform(instance.platform());
    context_ = new config::AppContext(config::build_app_context());
    shell_ = new Shell(context_->config, context_->capability, *context_->assets, ShellOptions{.platform = platform_});
    shell_->set_command_handler([](const CommandCall& call, CommandReply reply) {
      {
        std::lock_guard hold(recorded_.mutex);
        recorded_.calls.push_back(call);
      }
      if (call.name == "window_alive") {
        reply(json::Value());
        return true;
      }
      if (call.name == "test_echo") {
        json::Value back = call.args;
        back["window"] = call.window_label;
        reply(back);
        return true;
      }
      return false;
    });
    shell_->set_window_event_handler([](WebWindow& w, WindowEvent& event) {
      std::lock_guard hold(recorded_.mutex);
      recorded_.events.emplace_back(w.label(), event.kind);
      if (event.kind == WindowEvent::Kind::moved) recorded_.moves.push_back(event.position);
      if (event.kind == WindowEvent::Kind::close_requested) {
        // As the program does: closing hides.
        event.prevent_close();
        (void)w.hide();
      }
    });
    auto attached = DesktopTransport::attach(
        *shell_, {.data_dir = temp_->path() / "webkit", .diagnostic = [](std::string_view line) {
                    std::lock_guard hold(recorded_.mutex);
                    recorded_.lines.emplace_back(line);
                  }});
    ASSERT_TRUE(attached) << attached.error();
    transport_ = attached->release();
    ASSERT_TRUE(shell_->start());
  }

  static void TearDownTestSuite() {
    delete transport_;
    delete shell_;
    delete context_;
    delete platform_;
    delete sim_;
    delete temp_;
    test_support::stop_child(xcompmgr_);
    test_support::stop_child(xvfb_);
  }

  // The desktop's root pixmap, which a compositing manager paints as the background.
  static void set_root_colour() {
    Display* x = gdk_x11_display_get_xdisplay(gdk_display_get_default());
    const int screen = DefaultScreen(x);
    Window root = RootWindow(x, screen);
    Pixmap pixmap = XCreatePixmap(x, root, 8, 8, static_cast<unsigned>(DefaultDepth(x, screen)));
    GC gc = XCreateGC(x, pixmap, 0, nullptr);
    XSetForeground(x, gc, (kDesktop[0] << 16) | (kDesktop[1] << 8) | kDesktop[2]);
    XFillRectangle(x, pixmap, gc, 0, 0, 8, 8);
    XFreeGC(x, gc);
    Atom prop = XInternAtom(x, "_XROOTPMAP_ID", False);
    XChangeProperty(x, root, prop, XA_PIXMAP, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&pixmap), 1);
    XSetWindowBackgroundPixmap(x, root, pixmap);
    XClearWindow(x, root);
    XSync(x, False);
  }

  // Runs GTK and the shell's loop until `done` holds or the deadline passes.
  // The tick that ends each wait has the lowest priority: a slow look (a
  // screenshot) leaves it ready every time, and above GTK's redraws it would
  // keep them from ever running.
  template <typename F>
  static bool wait_for(F done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    const guint tick = g_timeout_add_full(G_PRIORITY_LOW, 10, +[](gpointer) -> gboolean { return G_SOURCE_CONTINUE; },
                                          nullptr, nullptr);
    bool ok = false;
    while (!(ok = done()) && std::chrono::steady_clock::now() < deadline) {
      g_main_context_iteration(nullptr, TRUE);
      if (shell_ != nullptr) shell_->loop().run_pending();
    }
    g_source_remove(tick);
    return ok;
  }

  static std::string xwininfo(std::string_view label) {
    return run("xwininfo -id " + hex(transport_->x11_window(label)) + " 2>&1");
  }

  static std::string xprop(std::string_view label) {
    return run("xprop -id " + hex(transport_->x11_window(label)) + " 2>&1");
  }

  // The pixels of the window that take clicks.
  static long input_shape_area(std::string_view label) {
    Display* x = gdk_x11_display_get_xdisplay(gdk_display_get_default());
    XSync(x, False);
    int count = 0, ordering = 0;
    XRectangle* rects = XShapeGetRectangles(x, transport_->x11_window(label), ShapeInput, &count, &ordering);
    long area = 0;
    for (int i = 0; i < count; ++i) area += long{rects[i].width} * rects[i].height;
    if (rects != nullptr) XFree(rects);
    return area;
  }

  // The screen as the compositor shows it, or one window's own pixels.
  static std::optional<support::RasterImage> screenshot(unsigned long window = 0) {
    const auto file = temp_->path() / "shot.png";
    run("import -window " + (window != 0 ? hex(window) : std::string("root")) + " png:" + file.string() + " 2>&1");
    const std::string bytes = test_support::read_file(file);
    auto image = support::decode_image(support::ImageFormat::png, bytes, 64u << 20);
    if (!image) return std::nullopt;
    return std::move(*image);
  }

  static std::array<int, 3> pixel(const support::RasterImage& image, std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* p = image.pixels.data() + y * image.stride() + x * image.channels;
    return {p[0], p[1], p[2]};
  }

  static inline pid_t xvfb_ = 0;
  static inline pid_t xcompmgr_ = 0;
  static inline std::string display_;
  static inline test_support::TempDir* temp_ = nullptr;
  static inline platform::sim::SimDesktop* sim_ = nullptr;
  static inline platform::Platform* platform_ = nullptr;
  static inline config::AppContext* context_ = nullptr;
  static inline Shell* shell_ = nullptr;
  static inline DesktopTransport* transport_ = nullptr;
  static inline Recorded recorded_;
};

TEST_F(DesktopTransportTest, SixWindowsWithTheirFlagsAndOnlyThePetMapped) {
  ASSERT_TRUE(wait_for([] { return xwininfo("pet").find("IsViewable") != std::string::npos; }, 10s))
      << xwininfo("pet");
  for (const auto& label : kLabels) {
    SCOPED_TRACE(label);
    ASSERT_NE(transport_->x11_window(label), 0u);
    const auto* def = context_->config.window(label);
    ASSERT_NE(def, nullptr);
    const std::string info = xwininfo(label);
    const std::string props = xprop(label);
    EXPECT_NE(info.find(label == "pet" ? "Map State: IsViewable" : "Map State: IsUnMapped"), std::string::npos)
        << info;
    // Real top-level windows the window manager handles, not override-redirect ones.
    EXPECT_NE(info.find("Override Redirect State: no"), std::string::npos) << info;
    EXPECT_EQ(props.find("_NET_WM_STATE_ABOVE") != std::string::npos, def->always_on_top) << props;
    EXPECT_EQ(props.find("_NET_WM_STATE_SKIP_TASKBAR") != std::string::npos, def->skip_taskbar) << props;
    // The Motif hints: flags, functions, decorations. Undecorated asks for no
    // decorations; a window the user may not resize lists its functions, without resizing.
    unsigned long flags = 0, functions = 0, decorations = 1;
    if (const auto at = props.find("_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = "); at != std::string::npos) {
      std::sscanf(props.c_str() + at, "_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = %lx, %lx, %lx", &flags, &functions, &decorations);
    }
    EXPECT_EQ((flags & 0x2) != 0 && decorations == 0, !def->decorations) << props;
    constexpr unsigned long kResize = 0x2;
    EXPECT_EQ((flags & 0x1) != 0 && (functions & kResize) == 0, !def->resizable) << props;
    EXPECT_NE(props.find("WM_NAME(UTF8_STRING) = \"" + def->title + "\""), std::string::npos) << props;
    // Transparent windows have the 32-bit visual with alpha.
    EXPECT_EQ(info.find("Depth: 32") != std::string::npos, def->transparent) << info;
  }
  const std::string pet = xwininfo("pet");
  EXPECT_NE(pet.find("Width: 320"), std::string::npos) << pet;
  EXPECT_NE(pet.find("Height: 320"), std::string::npos) << pet;
}

TEST_F(DesktopTransportTest, EveryViewSharesOneWebProcessAndThePetReportsAlive) {
  ASSERT_TRUE(wait_for([] { return recorded_.count("window_alive", "pet") > 0; }, 30s)) << "the pet page never reported";
  {
    std::lock_guard hold(recorded_.mutex);
    for (const auto& c : recorded_.calls) {
      if (c.name == "window_alive" && c.window_label == "pet") {
        EXPECT_EQ(c.args.value("label", ""), "pet");
      }
    }
  }
  // The hidden menu and guide load at start, since their pages show them on the pet's events.
  EXPECT_TRUE(wait_for(
      [] { return recorded_.count("window_alive", "pet-menu") > 0 && recorded_.count("window_alive", "pet-onboarding") > 0; },
      30s));
  EXPECT_EQ(descendants_named("WebKitWebProces").size(), 1u);
  EXPECT_EQ(transport_->run_script("pet-menu", "return document.visibilityState;").value_or("?"), "\"hidden\"");
  EXPECT_EQ(transport_->run_script("pet", "return document.visibilityState;").value_or("?"), "\"visible\"");
}

TEST_F(DesktopTransportTest, APageThatOnlyTheProgramShowsLoadsWhenItsWindowIsFirstShown) {
  auto share = shell_->window("share");
  EXPECT_EQ(transport_->loads_finished("share"), 0);
  EXPECT_EQ(share->page_loads(), 0);
  // The window itself exists for the window manager all along.
  EXPECT_NE(transport_->x11_window("share"), 0u);
  EXPECT_NE(xwininfo("share").find("IsUnMapped"), std::string::npos);
  ASSERT_TRUE(share->show());
  ASSERT_TRUE(wait_for([] { return recorded_.count("window_alive", "share") > 0; }, 30s)) << "the share page never loaded";
  EXPECT_EQ(share->page_loads(), 1);
  EXPECT_EQ(transport_->run_script("share", "return document.visibilityState;").value_or("?"), "\"visible\"");
  // Hidden again it stays loaded, and knows it is not on screen (it lets its pictures go).
  ASSERT_TRUE(share->hide());
  EXPECT_TRUE(wait_for(
      [] { return transport_->run_script("share", "return document.visibilityState;").value_or("?") == "\"hidden\""; },
      5s));
  ASSERT_TRUE(share->show());
  EXPECT_EQ(share->page_loads(), 1);
  ASSERT_TRUE(share->hide());
  EXPECT_EQ(transport_->loads_finished("login"), 0);
}

TEST_F(DesktopTransportTest, TheDesktopShowsThroughTheTransparentPartsOfThePet) {
  ASSERT_TRUE(wait_for([] { return transport_->loads_finished("pet") > 0; }, 30s));
  // The page's own content out of the way, and one opaque square of its own in the corner.
  auto drawn = transport_->run_script("pet", R"(
    const root = document.getElementById("root");
    if (root) root.style.visibility = "hidden";
    const box = document.createElement("div");
    box.style.cssText = "position:fixed;left:0;top:0;width:40px;height:40px;background:rgb(255,0,0);z-index:2147483647";
    document.body.appendChild(box);
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    return true;
  )");
  ASSERT_TRUE(drawn) << drawn.error();
  auto pos = shell_->window("pet")->outer_position();
  ASSERT_TRUE(pos);
  std::optional<support::RasterImage> shot;
  auto px = [&](int dx, int dy) {
    return pixel(*shot, static_cast<std::uint32_t>(pos->x + dx), static_cast<std::uint32_t>(pos->y + dy));
  };
  const std::array<int, 3> red{255, 0, 0};
  const std::array<int, 3> desktop{kDesktop[0], kDesktop[1], kDesktop[2]};
  ASSERT_TRUE(wait_for(
      [&] {
        shot = screenshot();
        return shot && px(20, 20) == red;
      },
      15s))
      << "the page's square never reached the screen: " << (shot ? px(20, 20)[0] : -1) << ","
      << (shot ? px(20, 20)[1] : -1) << "," << (shot ? px(20, 20)[2] : -1);
  EXPECT_EQ(px(200, 200), desktop);
  EXPECT_EQ(px(300, 20), desktop);
  EXPECT_EQ(px(20, 300), desktop);
}

// What moved must leave nothing behind: the place it left shows the desktop
// again, in the window's own pixels as on the screen. A square moved by a
// transition (as the speech bubble is) and one drawn on a canvas that is
// cleared and drawn again elsewhere (as the pet's frames are).
TEST_F(DesktopTransportTest, WhatMovesLeavesNoTrailOnTheTransparentPet) {
  ASSERT_TRUE(wait_for([] { return transport_->loads_finished("pet") > 0; }, 30s));
  auto placed = transport_->run_script("pet", R"js(
    const root = document.getElementById("root");
    if (root) root.style.visibility = "hidden";
    for (const old of document.querySelectorAll("[data-trail-test]")) old.remove();
    const box = document.createElement("div");
    box.dataset.trailTest = "";
    box.style.cssText = "position:fixed;left:0;top:160px;width:40px;height:40px;background:rgb(255,0,0);" +
      "z-index:2147483647;transition:left 0.3s linear";
    const canvas = document.createElement("canvas");
    canvas.dataset.trailTest = "";
    canvas.width = 320;
    canvas.height = 40;
    canvas.style.cssText = "position:fixed;left:0;top:240px;width:320px;height:40px;z-index:2147483647";
    const ctx = canvas.getContext("2d");
    ctx.fillStyle = "rgb(0,255,0)";
    ctx.fillRect(0, 0, 40, 40);
    document.body.append(box, canvas);
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    return true;
  )js");
  ASSERT_TRUE(placed) << placed.error();
  auto pos = shell_->window("pet")->outer_position();
  ASSERT_TRUE(pos);
  const std::array<int, 3> red{255, 0, 0}, green{0, 255, 0};
  const std::array<int, 3> desktop{kDesktop[0], kDesktop[1], kDesktop[2]};
  std::optional<support::RasterImage> shot, own;
  auto at = [&](const std::optional<support::RasterImage>& image, int dx, int dy) {
    return image ? pixel(*image, static_cast<std::uint32_t>(dx), static_cast<std::uint32_t>(dy))
                 : std::array<int, 3>{-1, -1, -1};
  };
  auto screen = [&](int dx, int dy) { return at(shot, pos->x + dx, pos->y + dy); };
  ASSERT_TRUE(wait_for(
      [&] {
        shot = screenshot();
        return screen(20, 180) == red && screen(20, 260) == green;
      },
      15s));

  auto moved = transport_->run_script("pet", R"js(
    const [box, canvas] = document.querySelectorAll("[data-trail-test]");
    const done = new Promise((r) => box.addEventListener("transitionend", r, {once: true}));
    box.style.left = "200px";
    const ctx = canvas.getContext("2d");
    ctx.clearRect(0, 0, canvas.width, canvas.height);
    ctx.fillRect(200, 0, 40, 40);
    await done;
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    return true;
  )js");
  ASSERT_TRUE(moved) << moved.error();
  ASSERT_TRUE(wait_for(
      [&] {
        shot = screenshot();
        return screen(220, 180) == red && screen(220, 260) == green;
      },
      15s));
  // Settled: a few more frames would not bring back what is gone.
  wait_for([] { return false; }, 300ms);
  shot = screenshot();
  own = screenshot(transport_->x11_window("pet"));
  struct Place {
    const char* what;
    int x, y;
  };
  for (const Place& p : {Place{"the square's old place", 20, 180}, Place{"the square's path", 110, 180},
                         Place{"the canvas's old place", 20, 260}, Place{"beside the square", 270, 180}}) {
    SCOPED_TRACE(p.what);
    EXPECT_EQ(screen(p.x, p.y), desktop);
    // The window's own pixels there are clear: no colour left (a screenshot of
    // a 32-bit window drops its alpha, so clear reads as black).
    EXPECT_EQ(at(own, p.x, p.y), (std::array<int, 3>{0, 0, 0}));
  }
  EXPECT_EQ(at(own, 220, 180), red);
  EXPECT_EQ(at(own, 220, 260), green);
}

TEST_F(DesktopTransportTest, ACommandCallComesBackToThePageThatMadeIt) {
  // The wire as the page side speaks it: the reply settles the message's own promise,
  // and no script is run in the page for it.
  auto reply = transport_->run_script("pet", R"(
    const receive = window.__TOVIK_SHELL_RECEIVE__;
    let evaluated = 0;
    window.__TOVIK_SHELL_RECEIVE__ = (m) => { evaluated++; receive(m); };
    const call = (cmd, args) =>
      window.webkit.messageHandlers.tovik.postMessage(JSON.stringify({cmd, args})).then((text) => JSON.parse(text));
    const [echo, unknown, refused, op] = await Promise.all([
      call("test_echo", {text: "hello", label: "settings"}),
      call("no_such_command", {}),
      call("shell.window.set_always_on_top", {alwaysOnTop: false}),
      call("shell.window.is_visible", {}),
    ]);
    const bad = await window.webkit.messageHandlers.tovik.postMessage("{}").then(() => "resolved", (e) => e.message);
    const repeated = await window.webkit.messageHandlers.tovik
      .postMessage('{"cmd":"test_echo","args":{"x":1,"x":2}}').then(() => "resolved", (e) => e.message);
    const large = await call("test_echo", {text: "y".repeat(300000)});
    window.__TOVIK_SHELL_RECEIVE__ = receive;
    return {echo, unknown, refused, op, bad, evaluated, repeated, large: large.value.text.length};
  )");
  ASSERT_TRUE(reply) << reply.error();
  auto value = json::parse(*reply);
  ASSERT_TRUE(value);
  // The caller is the view that posted, whatever the body says.
  EXPECT_EQ((*value)["echo"],
            (json::Value{{"ok", true}, {"value", {{"text", "hello"}, {"label", "settings"}, {"window", "pet"}}}}));
  EXPECT_EQ((*value)["unknown"], (json::Value{{"ok", false}, {"error", "Command no_such_command not found"}}));
  EXPECT_EQ((*value)["refused"]["error"], "shell.window.set_always_on_top not allowed");
  EXPECT_EQ((*value)["op"]["value"], true);
  EXPECT_EQ((*value)["bad"], "bad request: no cmd");
  EXPECT_EQ((*value)["evaluated"], 0);
  // A key given twice is refused.
  EXPECT_TRUE((*value)["repeated"].get<std::string>().starts_with("bad request: duplicate field `x`"))
      << (*value)["repeated"];
  // A large message is read off the GTK thread and answered all the same.
  EXPECT_EQ((*value)["large"], 300000);
}

TEST_F(DesktopTransportTest, AnEventGoesFromThePageToTheBackEndAndBack) {
  std::vector<json::Value> heard;
  const int id = shell_->listen("test-ping", [&](const json::Value& payload) {
    heard.push_back(payload);
    (void)shell_->emit_to("pet", "test-pong", payload);
  });
  auto got = transport_->run_script("pet", R"(
    const receive = window.__TOVIK_SHELL_RECEIVE__;
    const seen = [];
    const done = new Promise((resolve) => {
      window.__TOVIK_SHELL_RECEIVE__ = (m) => {
        if (m && m.kind === "message" && m.event.startsWith("test-")) seen.push(m);
        if (seen.length === 2) resolve();
        receive(m);
      };
    });
    window.webkit.messageHandlers.tovik.postMessage(JSON.stringify(
      {cmd: "shell.event.emit", args: {event: "test-ping", payload: {n: 1}}}));
    await done;
    window.__TOVIK_SHELL_RECEIVE__ = receive;
    return seen;
  )");
  shell_->unlisten(id);
  ASSERT_TRUE(got) << got.error();
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0], (json::Value{{"n", 1}}));
  auto seen = json::parse(*got);
  ASSERT_TRUE(seen);
  EXPECT_EQ(*seen, json::parse(R"([{"kind":"message","event":"test-ping","payload":{"n":1}},
                                    {"kind":"message","event":"test-pong","payload":{"n":1},"target":"pet"}])")
                       .value());
}

TEST_F(DesktopTransportTest, WindowOperationsReachTheXWindowAndTheDesktopReportsBack) {
  auto pet = shell_->window("pet");
  ASSERT_TRUE(pet->set_position({200, 150}));
  EXPECT_TRUE(wait_for([] { return xwininfo("pet").find("Absolute upper-left X:  200") != std::string::npos; }, 5s))
      << xwininfo("pet");
  EXPECT_NE(xwininfo("pet").find("Absolute upper-left Y:  150"), std::string::npos);
  // The user cannot resize the pet, but the program can (a larger pet takes a larger window).
  ASSERT_TRUE(pet->set_size({480, 400}));
  EXPECT_TRUE(wait_for([] { return xwininfo("pet").find("Width: 480") != std::string::npos; }, 5s)) << xwininfo("pet");
  EXPECT_NE(xwininfo("pet").find("Height: 400"), std::string::npos);
  ASSERT_TRUE(pet->set_size({320, 320}));
  EXPECT_TRUE(wait_for([] { return xwininfo("pet").find("Width: 320") != std::string::npos; }, 5s)) << xwininfo("pet");

  // Moved from outside the shell: the record follows and the program hears of it.
  GdkWindow* gdk = gdk_x11_window_lookup_for_display(gdk_display_get_default(), transport_->x11_window("pet"));
  ASSERT_NE(gdk, nullptr);
  gdk_window_move(gdk, 300, 120);
  EXPECT_TRUE(wait_for(
      [&] {
        auto p = pet->outer_position();
        return p && *p == PhysicalPosition{300, 120};
      },
      5s));
  {
    std::lock_guard hold(recorded_.mutex);
    ASSERT_FALSE(recorded_.moves.empty());
    EXPECT_EQ(recorded_.moves.back(), (PhysicalPosition{300, 120}));
  }

  // (Keeping a mapped window above is the window manager's to carry out; there is none here.)
  ASSERT_TRUE(pet->set_title("Renamed"));
  EXPECT_TRUE(wait_for([] { return xprop("pet").find("WM_NAME(UTF8_STRING) = \"Renamed\"") != std::string::npos; }, 5s));

  auto settings = shell_->window("settings");
  ASSERT_TRUE(settings->show());
  EXPECT_TRUE(wait_for([] { return xwininfo("settings").find("IsViewable") != std::string::npos; }, 5s));
  // The window manager's close asks the program, whose handler hides the window instead.
  gpointer widget = nullptr;
  gdk_window_get_user_data(
      gdk_x11_window_lookup_for_display(gdk_display_get_default(), transport_->x11_window("settings")), &widget);
  ASSERT_NE(widget, nullptr);
  gtk_window_close(GTK_WINDOW(widget));
  EXPECT_TRUE(wait_for([] { return xwininfo("settings").find("IsUnMapped") != std::string::npos; }, 5s));
  EXPECT_TRUE(recorded_.has_event("settings", WindowEvent::Kind::close_requested));
  EXPECT_FALSE(settings->is_closed());

  // Clicks pass through: the input shape is empty, and whole again after.
  ASSERT_TRUE(pet->set_ignore_cursor_events(true));
  EXPECT_TRUE(wait_for([] { return input_shape_area("pet") == 0; }, 5s));
  ASSERT_TRUE(pet->set_ignore_cursor_events(false));
  EXPECT_TRUE(wait_for([] { return input_shape_area("pet") == 320 * 320; }, 5s)) << input_shape_area("pet");
}

TEST_F(DesktopTransportTest, ACrashedPageIsLoadedAgain) {
  const int before = recorded_.count("window_alive", "pet");
  ASSERT_GT(before, 0);
  auto pet = shell_->window("pet");
  const int loads = pet->page_loads();
  std::map<std::string, int> finished;
  for (const auto& l : kLabels) finished[l] = transport_->loads_finished(l);
  ASSERT_TRUE(transport_->terminate_web_process("pet"));
  EXPECT_TRUE(wait_for([&] { return recorded_.count("window_alive", "pet") > before; }, 30s));
  EXPECT_GT(pet->page_loads(), loads);
  // Every page that had loaded loads again; one still waiting for its window's first show keeps waiting.
  EXPECT_TRUE(wait_for(
      [&] {
        for (const auto& l : kLabels) {
          if (finished[l] > 0 && transport_->loads_finished(l) <= finished[l]) return false;
        }
        return true;
      },
      30s));
  EXPECT_EQ(transport_->loads_finished("login"), 0);
  EXPECT_TRUE(wait_for([] { return descendants_named("WebKitWebProces").size() == 1; }, 5s))
      << descendants_named("WebKitWebProces").size();
  std::lock_guard hold(recorded_.mutex);
  bool said = false;
  for (const auto& l : recorded_.lines) said |= l.find("[tovik] the page of window pet ended unexpectedly") == 0;
  EXPECT_TRUE(said);
}

TEST_F(DesktopTransportTest, WithoutATrayHostThereIsOneLineAndNoTray) {
  ASSERT_TRUE(shell_->create_tray({.id = "main", .menu = {{"quit", "Quit"}}, .tooltip = "Tovik Felba"}));
  ASSERT_TRUE(shell_->set_tray_tooltip("main", "Tovik Felba!"));
  EXPECT_FALSE(transport_->tray_shown());
  std::lock_guard hold(recorded_.mutex);
  int lines = 0;
  for (const auto& l : recorded_.lines) lines += l.starts_with("[tovik] no tray host");
  EXPECT_EQ(lines, 1);
  // The record still answers the program.
  EXPECT_EQ(shell_->tray("main")->tooltip, "Tovik Felba!");
}

}  // namespace
}  // namespace tovik::shell::desktop
