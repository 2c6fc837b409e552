// Another program's window for the X11 desktop tests: one top-level window of
// a given title, class and geometry that reports on its standard output every
// button press and key press it receives, one line each, so that a test sees
// what reached the program below the pet or the program with the focus.
//
//   x11_probe_window <title> <x> <y> <width> <height>
//   ready <window id>          once mapped
//   button <n> <x> <y>         a press at window coordinates
//   key <keysym> <state>       a key press with its modifier state
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s <title> <x> <y> <width> <height>\n", argv[0]);
    return 2;
  }
  Display* dpy = XOpenDisplay(nullptr);
  if (dpy == nullptr) return 1;
  const int x = std::atoi(argv[2]), y = std::atoi(argv[3]);
  const unsigned w = static_cast<unsigned>(std::atoi(argv[4])), h = static_cast<unsigned>(std::atoi(argv[5]));
  const int screen = DefaultScreen(dpy);
  Window win = XCreateSimpleWindow(dpy, RootWindow(dpy, screen), x, y, w, h, 0, 0, 0xE0E0D0);
  XSizeHints hints{};
  hints.flags = USPosition | PPosition | USSize;
  hints.x = x;
  hints.y = y;
  hints.width = static_cast<int>(w);
  hints.height = static_cast<int>(h);
  XSetWMNormalHints(dpy, win, &hints);
  XClassHint cls{const_cast<char*>("probe"), const_cast<char*>("Probe")};
  XSetClassHint(dpy, win, &cls);
  XStoreName(dpy, win, argv[1]);
  const Atom utf8 = XInternAtom(dpy, "UTF8_STRING", False);
  XChangeProperty(dpy, win, XInternAtom(dpy, "_NET_WM_NAME", False), utf8, 8, PropModeReplace,
                  reinterpret_cast<unsigned char*>(argv[1]), static_cast<int>(std::strlen(argv[1])));
  const long pid = getpid();
  XChangeProperty(dpy, win, XInternAtom(dpy, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&pid), 1);
  XSelectInput(dpy, win, ButtonPressMask | KeyPressMask | StructureNotifyMask | ExposureMask);
  XMapWindow(dpy, win);
  XFlush(dpy);
  setvbuf(stdout, nullptr, _IOLBF, 0);
  for (;;) {
    XEvent e;
    XNextEvent(dpy, &e);
    switch (e.type) {
      case MapNotify:
        std::printf("ready 0x%lx\n", win);
        break;
      case ButtonPress:
        std::printf("button %u %d %d\n", e.xbutton.button, e.xbutton.x, e.xbutton.y);
        break;
      case KeyPress: {
        const KeySym sym = XLookupKeysym(&e.xkey, 0);
        const char* name = XKeysymToString(sym);
        std::printf("key %s %u\n", name != nullptr ? name : "?", e.xkey.state);
        break;
      }
      default:
        break;
    }
  }
}
