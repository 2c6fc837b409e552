// Processes, the test's X connection and XTest input for the X11 tests.
#include "x_desktop.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/shape.h>
#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "support/child_process.hpp"

namespace tovik::x11_test {

// Runs an X server, a window manager and other programs as child processes and lets a test drive
// and observe them over one X connection per desktop. XDesktop brings them up in order and sets
// display_ last, so its input and window methods need ready() to be true. Input and window
// requests take effect in other processes, so their results are awaited by polling with
// eventually. Probe and Program spawn their child on the desktop's DISPLAY; Probe reads the
// child's output lines, while Program is observed through its windows and files.
pid_t spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment,
            int* stdout_read) {
  auto env = test_support::current_environment();
  for (const auto& [k, v] : environment) env[k] = v;
  const test_support::Child child =
      test_support::spawn_child(argv, {.environment = std::move(env), .capture = stdout_read != nullptr ? 1 : -1});
  if (stdout_read != nullptr && child.read_end >= 0) {
    *stdout_read = child.read_end;
    // read_available drains the pipe until a read gives nothing, so an empty pipe must return at
    // once instead of blocking the poll.
    fcntl(child.read_end, F_SETFL, O_NONBLOCK);
  }
  return child.pid;
}

void stop(pid_t pid) { test_support::stop_child(pid); }

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // The condition is tested before the deadline, so it runs at least once even with a zero limit,
  // and once more after the last sleep.
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
}

namespace {

std::optional<unsigned long> cardinal(Display* dpy, Window w, const char* name, Atom type) {
  Atom actual = 0;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(dpy, w, XInternAtom(dpy, name, False), 0, 1, False, type, &actual, &format, &n, &after,
                         &data) != Success ||
      data == nullptr) {
    return std::nullopt;
  }
  std::optional<unsigned long> out;
  // Xlib hands out format 32 items as C longs, eight bytes each on 64-bit Linux, whatever the name
  // of the format suggests.
  if (n == 1 && format == 32) out = *reinterpret_cast<unsigned long*>(data);
  XFree(data);
  return out;
}

// The length 1024 counts 32-bit units, so at most 4096 bytes are read and a longer value is cut. A
// missing property reads as an empty string.
std::string text(Display* dpy, Window w, const char* name) {
  Atom actual = 0;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(dpy, w, XInternAtom(dpy, name, False), 0, 1024, False, AnyPropertyType, &actual, &format, &n,
                         &after, &data) != Success ||
      data == nullptr) {
    return {};
  }
  std::string out(reinterpret_cast<char*>(data), n);
  XFree(data);
  return out;
}

// Xlib's default handler ends the process on an error. Windows may vanish between being listed and
// being queried; with this handler, which holds for the whole process, such calls just report
// failure to their callers.
int ignore_errors(Display*, XErrorEvent*) { return 0; }

}  // namespace

XDesktop::XDesktop(bool composited) {
  const test_support::XServer server =
      test_support::start_xvfb({"-screen", "0", "1280x800x24", "-nolisten", "tcp", "-noreset"});
  xvfb_ = server.pid;
  if (xvfb_ <= 0) return;
  name_ = server.display;
  Display* dpy = XOpenDisplay(name_.c_str());
  if (dpy == nullptr) return;
  XSetErrorHandler(ignore_errors);
  const Window root = DefaultRootWindow(dpy);
  XSetWindowBackground(dpy, root, kDesktopColour);
  XClearWindow(dpy, root);
  XSync(dpy, False);
  wm_ = spawn({"openbox", "--sm-disable"}, {{"DISPLAY", name_}});
  const bool managed = eventually([&] {
    return cardinal(dpy, root, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW).has_value();
  });
  // The manager announces itself before it handles maps: a window mapped
  // meanwhile is never shown. Wait until one is.
  const bool handles_maps = managed && eventually([&] {
    // Each attempt maps a new window and gives it up to 25 x 20 ms = 500 ms, since waiting longer
    // for a missed one is no use.
    Window w = XCreateSimpleWindow(dpy, root, 0, 0, 10, 10, 0, 0, 0);
    XSelectInput(dpy, w, StructureNotifyMask);
    XMapWindow(dpy, w);
    XSync(dpy, False);
    XEvent e;
    bool mapped = false;
    for (int i = 0; i < 25 && !mapped; ++i) {
      while (XCheckTypedWindowEvent(dpy, w, MapNotify, &e)) mapped = true;
      if (!mapped) std::this_thread::sleep_for(20ms);
    }
    XDestroyWindow(dpy, w);
    XSync(dpy, False);
    return mapped;
  });
  if (composited) {
    compositor_ = spawn({"xcompmgr", "-n"}, {{"DISPLAY", name_}});
    const Atom cm = XInternAtom(dpy, "_NET_WM_CM_S0", False);
    if (!eventually([&] { return XGetSelectionOwner(dpy, cm) != 0; })) return;
  }
  // Set last because ready() tests only this pointer: an earlier return, or a test window that was
  // never mapped, leaves the desktop not ready.
  if (handles_maps) display_ = dpy;
}

XDesktop::~XDesktop() {
  // Closed while the server still runs, because Xlib ends the process when it finds the connection
  // broken. The server is stopped last, after its clients.
  if (display_ != nullptr) XCloseDisplay(display_);
  stop(compositor_);
  stop(wm_);
  stop(xvfb_);
}

void XDesktop::move_pointer(int x, int y) {
  XTestFakeMotionEvent(display_, 0, x, y, 0);
  // XSync returns once the server has processed the event; the program that receives it may not
  // have handled it yet.
  XSync(display_, False);
}

void XDesktop::button(int button, bool down) {
  XTestFakeButtonEvent(display_, static_cast<unsigned>(button), down, 0);
  XSync(display_, False);
}

void XDesktop::click(int b) {
  button(b, true);
  std::this_thread::sleep_for(30ms);
  button(b, false);
}

// Presses the key that carries the keysym, without any modifier: "A" and "a" usually share a
// keycode, so Shift has to be pressed separately.
void XDesktop::key(const char* keysym, bool down) {
  const KeyCode code = XKeysymToKeycode(display_, XStringToKeysym(keysym));
  XTestFakeKeyEvent(display_, code, down, 0);
  XSync(display_, False);
}

// With {"Control_L", "q"} the order is Control_L down, q down, q up, Control_L up, so the modifier
// is held for the whole of q's press.
void XDesktop::chord(const std::vector<const char*>& keysyms) {
  for (const char* k : keysyms) {
    key(k, true);
    std::this_thread::sleep_for(30ms);
  }
  for (auto it = keysyms.rbegin(); it != keysyms.rend(); ++it) {
    key(*it, false);
    std::this_thread::sleep_for(30ms);
  }
}

// Searches two levels below the root and keys the result by WM_WINDOW_ROLE. Windows without a role
// are left out; of two with the same role the later one stays.
std::map<std::string, unsigned long> XDesktop::clients_of(pid_t pid) {
  std::map<std::string, unsigned long> out;
  // Unmapped top-level windows are children of the root; mapped ones sit in the manager's frames.
  Window root_back = 0, parent = 0, *children = nullptr;
  unsigned n = 0;
  if (!XQueryTree(display_, DefaultRootWindow(display_), &root_back, &parent, &children, &n)) return out;
  auto look = [&](Window w) {
    auto owner = cardinal(display_, w, "_NET_WM_PID", XA_CARDINAL);
    if (!owner || static_cast<pid_t>(*owner) != pid) return;
    const std::string role = text(display_, w, "WM_WINDOW_ROLE");
    if (!role.empty()) out[role] = w;
  };
  for (unsigned i = 0; i < n; ++i) {
    look(children[i]);
    Window r = 0, p = 0, *inner = nullptr;
    unsigned m = 0;
    if (XQueryTree(display_, children[i], &r, &p, &inner, &m)) {
      for (unsigned j = 0; j < m; ++j) look(inner[j]);
      if (inner != nullptr) XFree(inner);
    }
  }
  if (children != nullptr) XFree(children);
  return out;
}

std::optional<platform::Rect> XDesktop::rect(unsigned long window) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(display_, window, &a)) return std::nullopt;
  int x = 0, y = 0;
  Window child = 0;
  // The attributes' x and y are relative to the parent, often the manager's frame, so the origin
  // is translated to the root. A 300 x 200 window at (100, 80) gives {100, 80, 400, 280}.
  XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
  return platform::Rect{x, y, x + a.width, y + a.height};
}

std::optional<platform::Rect> XDesktop::frame(unsigned long window) {
  auto r = rect(window);
  if (!r) return r;
  Atom actual = 0;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display_, window, XInternAtom(display_, "_NET_FRAME_EXTENTS", False), 0, 4, False,
                         XA_CARDINAL, &actual, &format, &n, &after, &data) == Success &&
      data != nullptr) {
    if (n == 4) {
      // The property's order is left, right, top, bottom, but Rect's is left, top, right, bottom.
      // Extents 1, 1, 20, 5 turn {100, 80, 400, 280} into {99, 60, 401, 285}.
      const auto* e = reinterpret_cast<long*>(data);
      *r = {r->left - static_cast<int>(e[0]), r->top - static_cast<int>(e[2]), r->right + static_cast<int>(e[1]),
            r->bottom + static_cast<int>(e[3])};
    }
    XFree(data);
  }
  return r;
}

bool XDesktop::viewable(unsigned long window) {
  XWindowAttributes a;
  // IsViewable also needs the ancestors mapped, so a mapped client inside an unmapped frame does
  // not count.
  return XGetWindowAttributes(display_, window, &a) && a.map_state == IsViewable;
}

namespace {

// Turns sizes into edges: x 10, y 20, width 30, height 40 become {10, 20, 40, 60}. An empty shape
// and a failed query both give an empty vector.
std::vector<platform::Rect> shape_of(Display* dpy, unsigned long window, int kind) {
  std::vector<platform::Rect> out;
  int count = 0, ordering = 0;
  XRectangle* rects = XShapeGetRectangles(dpy, window, kind, &count, &ordering);
  for (int i = 0; i < count; ++i) {
    out.push_back({rects[i].x, rects[i].y, rects[i].x + rects[i].width, rects[i].y + rects[i].height});
  }
  if (rects != nullptr) XFree(rects);
  return out;
}

}  // namespace

std::vector<platform::Rect> XDesktop::input_shape(unsigned long window) { return shape_of(display_, window, ShapeInput); }

std::vector<platform::Rect> XDesktop::bounding_shape(unsigned long window) {
  return shape_of(display_, window, ShapeBounding);
}

void XDesktop::minimize(unsigned long window) {
  // This only asks the manager, so the window may still be viewable when the call returns.
  XIconifyWindow(display_, window, DefaultScreen(display_));
  XSync(display_, False);
}

void XDesktop::activate(unsigned long window) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = window;
  e.xclient.message_type = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = 2;  // from a pager: the manager obeys
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(display_, DefaultRootWindow(display_), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  XSync(display_, False);
}

std::uint32_t XDesktop::pixel(int x, int y) {
  XImage* image = XGetImage(display_, DefaultRootWindow(display_), x, y, 1, 1, AllPlanes, ZPixmap);
  if (image == nullptr) return 0;
  const auto value = static_cast<std::uint32_t>(XGetPixel(image, 0, 0)) & 0xFFFFFF;
  XDestroyImage(image);
  return value;
}

// Pixel (x, y) of the area is element y * width + x: in an area 4 wide, (1, 2) is element 9. A
// failed read gives an empty vector.
std::vector<std::uint32_t> XDesktop::pixels(platform::Rect r) {
  std::vector<std::uint32_t> out;
  XImage* image = XGetImage(display_, DefaultRootWindow(display_), r.left, r.top, static_cast<unsigned>(r.width()),
                            static_cast<unsigned>(r.height()), AllPlanes, ZPixmap);
  if (image == nullptr) return out;
  out.reserve(static_cast<std::size_t>(r.width()) * static_cast<std::size_t>(r.height()));
  for (int y = 0; y < r.height(); ++y) {
    for (int x = 0; x < r.width(); ++x) out.push_back(static_cast<std::uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFF);
  }
  XDestroyImage(image);
  return out;
}

// ---- the probe ----

Probe::Probe(XDesktop& desktop, const std::string& title, platform::Rect r) {
  pid_ = spawn({TOVIK_PROBE_WINDOW, title, std::to_string(r.left), std::to_string(r.top), std::to_string(r.width()),
                std::to_string(r.height())},
               {{"DISPLAY", desktop.name()}}, &out_);
  eventually([&] {
    read_available();
    for (const auto& line : lines_) {
      // The id is hexadecimal: "ready 1c00003" gives 29360131. If no such line comes within the
      // default 10 s, window_ stays 0.
      if (line.starts_with("ready ")) window_ = std::stoul(line.substr(6), nullptr, 16);
    }
    return window_ != 0;
  });
}

Probe::~Probe() {
  stop(pid_);
  if (out_ >= 0) close(out_);
}

// Moves complete lines to lines_ and keeps the rest: after "key q 4", a newline and "but", the
// "but" waits in pending_ for its end.
void Probe::read_available() {
  char buffer[1024];
  ssize_t n = 0;
  while ((n = read(out_, buffer, sizeof buffer)) > 0) pending_.append(buffer, static_cast<std::size_t>(n));
  std::size_t end = 0;
  while ((end = pending_.find('\n')) != std::string::npos) {
    lines_.push_back(pending_.substr(0, end));
    pending_.erase(0, end + 1);
  }
}

std::vector<std::string> Probe::lines() {
  read_available();
  return lines_;
}

// Lines are never removed, so one that arrived before the call also matches; waiting for a repeat
// means counting in lines().
bool Probe::received(const std::string& prefix, std::chrono::milliseconds limit) {
  return eventually(
      [&] {
        for (const auto& line : lines()) {
          if (line.starts_with(prefix)) return true;
        }
        return false;
      },
      limit);
}

// ---- the program ----

Program::Program(XDesktop& desktop, const test_support::TempDir& root, const std::string& name,
                 const std::vector<std::string>& settings)
    : desktop_(desktop), base_(root.path() / name), temp_(root.path() / name / "tmp") {
  std::filesystem::create_directories(data_dir());
  std::filesystem::create_directories(temp_);
  // A runtime folder is the user's alone; the program keeps its debug log only in such a one.
  std::filesystem::permissions(temp_, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
  std::ofstream out(data_dir() / "settings.toml");
  for (const auto& line : settings) out << line << "\n";
  // Closed before the spawn so that the settings are complete on disk when the program starts.
  out.close();
  pid_ = spawn({TOVIK_PROGRAM, "--transport=desktop"},
               {{"DISPLAY", desktop.name()},
                {"APPDATA", base_.string()},
                {"TMPDIR", temp_.string()},
                {"XDG_DATA_HOME", (base_ / "xdg").string()},
                {"XDG_RUNTIME_DIR", temp_.string()},
                {"TOVIK_DEBUG", "1"},
                {"TOVIKFELBA_RUNTIME_PORT", "0"},
                // No session bus: no tray, and nothing from the desktop outside the test.
                {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent"},
                // Xvfb has no GPU.
                {"WEBKIT_DISABLE_COMPOSITING_MODE", "1"}});
}

Program::~Program() { stop(pid_); }

unsigned long Program::window(const std::string& label) {
  auto clients = desktop_.clients_of(pid_);
  auto it = clients.find(label);
  return it == clients.end() ? 0 : it->second;
}

std::string Program::debug_log() const {
  // A missing file reads as an empty string, so logged() can poll before the log exists.
  std::ifstream in(temp_ / "tovikfelba-debug.log");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool Program::logged(const std::string& line, std::chrono::milliseconds limit) const {
  return eventually([&] { return debug_log().find(line) != std::string::npos; }, limit);
}

std::string Program::read_data(const std::string& file) const {
  std::ifstream in(data_dir() / file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace tovik::x11_test
