// Opening the session, its thread and the loop that reads the X server's events.
#include "platform/x11/x11_session_impl.hpp"

#include "platform/sim/sim_data_protector.hpp"
#include "platform/sim/sim_installer_runner.hpp"
#include "platform/sim/sim_launcher.hpp"
#include "platform/sim/sim_registry.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <future>
#include <random>

namespace tovik::platform::x11 {

namespace {

sim::SimInstanceSpec own_process(sim::SimInstanceSpec spec) {
  spec.process_id = static_cast<std::uint32_t>(::getpid());
  return spec;
}

}  // namespace

X11Session::Impl::Impl(X11Options o) : options(std::move(o)), model(options.model) {
  instance = &model.add_instance(own_process(options.instance));
  nonce = std::random_device{}();
}

X11Session::Impl::~Impl() {
  bus.reset();
  if (thread.joinable()) {
    stopping.store(true);
    wake();
    thread.join();
  }
  for (int fd : wake_pipe) {
    if (fd >= 0) ::close(fd);
  }
}

void X11Session::Impl::wake() {
  const char byte = 1;
  if (wake_pipe[1] >= 0) (void)!::write(wake_pipe[1], &byte, 1);
}

void X11Session::Impl::run_on_thread(const std::function<void()>& work) {
  if (std::this_thread::get_id() == thread.get_id() || !thread.joinable()) {
    work();
    return;
  }
  std::promise<void> done;
  auto finished = done.get_future();
  {
    std::lock_guard hold(tasks_mutex);
    tasks.push_back([&] {
      work();
      done.set_value();
    });
  }
  wake();
  finished.wait();
}

void X11Session::Impl::thread_main() {
  pthread_setname_np(pthread_self(), "tovik-x11");
  Display* dpy = events->display();
  const int x_fd = ConnectionNumber(dpy);
  for (;;) {
    std::deque<std::function<void()>> work;
    {
      std::lock_guard hold(tasks_mutex);
      work.swap(tasks);
    }
    for (auto& task : work) task();
    if (stopping.load()) break;

    while (XPending(dpy) > 0) {
      XEvent event;
      XNextEvent(dpy, &event);
      if (event.type == GenericEvent && event.xcookie.extension == xi_opcode) {
        if (XGetEventData(dpy, &event.xcookie)) {
          const auto* raw = static_cast<const XIRawEvent*>(event.xcookie.data);
          on_raw_event(event.xcookie.evtype, static_cast<unsigned int>(raw->detail));
          XFreeEventData(dpy, &event.xcookie);
        }
        continue;
      }
      if (has_randr && event.type == randr_event_base + RRScreenChangeNotify) {
        XRRUpdateConfiguration(&event);
        monitors_dirty = true;
        continue;
      }
      switch (event.type) {
        case PropertyNotify:
          if (event.xproperty.window == events->root()) {
            on_root_property(event.xproperty.atom);
          } else {
            clients_dirty.insert(event.xproperty.window);
          }
          break;
        case ConfigureNotify:
          clients_dirty.insert(event.xconfigure.window);
          break;
        case DestroyNotify:
        case MapNotify:
        case UnmapNotify:
          windows_dirty = true;
          break;
        case KeyPress:
        case KeyRelease:
          // Keys our grabs take come to the grab window, the root.
          on_key(event.xkey.keycode, event.type == KeyPress);
          break;
        case MappingNotify:
          XRefreshKeyboardMapping(&event.xmapping);
          read_keyboard_layout();
          break;
        default:
          break;
      }
    }
    flush_motion();
    if (monitors_dirty) refresh_monitors();
    if (windows_dirty) {
      refresh_windows();
    } else if (!clients_dirty.empty()) {
      refresh_clients();
    }

    pollfd fds[2] = {{x_fd, POLLIN, 0}, {wake_pipe[0], POLLIN, 0}};
    if (XPending(dpy) > 0) continue;
    if (::poll(fds, 2, -1) > 0 && (fds[1].revents & POLLIN)) {
      char drain[64];
      while (::read(wake_pipe[0], drain, sizeof drain) > 0) {
      }
    }
  }
}

// ---- the public face ----

X11Session::X11Session(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
X11Session::~X11Session() = default;

sim::SimDesktop& X11Session::model() { return impl_->model; }

Platform X11Session::platform() {
  sim::SimDesktop& m = impl_->model;
  return platform(m.registry(), m.protector(), m.launcher(), m.installer_runner(), impl_->instance->os());
}

Platform X11Session::platform(Registry& registry, DataProtector& protector, Launcher& launcher,
                              InstallerRunner& installer, OsServices& os) {
  return Platform{.desktop = impl_->instance->windows(),
                  .input = impl_->input,
                  .messages = impl_->messages,
                  .processes = impl_->processes,
                  .registry = registry,
                  .protector = protector,
                  .launcher = launcher,
                  .installer = installer,
                  .os = os};
}

Result<std::unique_ptr<X11Session>> open_x11_platform(X11Options options) {
  auto impl = std::make_unique<X11Session::Impl>(std::move(options));
  auto events = Connection::open(impl->options.display);
  if (!events) return std::unexpected(events.error());
  auto queries = Connection::open(impl->options.display);
  if (!queries) return std::unexpected(queries.error());
  impl->events = std::move(*events);
  impl->queries = std::move(*queries);
  Display* dpy = impl->events->display();
  const Window root = impl->events->root();

  int event = 0, error = 0;
  if (!XQueryExtension(dpy, "XInputExtension", &impl->xi_opcode, &event, &error)) {
    return fail("open the X session: the server has no XInput extension");
  }
  int major = 2, minor = 2;
  if (XIQueryVersion(dpy, &major, &minor) != Success || major < 2) {
    return fail("open the X session: the server's XInput is older than 2.0");
  }
  unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
  XIEventMask mask{XIAllMasterDevices, sizeof bits, bits};
  for (int type : {XI_RawKeyPress, XI_RawKeyRelease, XI_RawButtonPress, XI_RawButtonRelease, XI_RawMotion}) {
    XISetMask(bits, type);
  }
  XISelectEvents(dpy, root, &mask, 1);
  XSelectInput(dpy, root, PropertyChangeMask);
  impl->has_randr = XRRQueryExtension(dpy, &impl->randr_event_base, &error);
  if (impl->has_randr) XRRSelectInput(dpy, root, RRScreenChangeNotifyMask);
  XSync(dpy, 0);

  impl->read_keyboard_layout();
  impl->refresh_monitors();
  impl->refresh_windows();

  impl->bus = std::make_unique<SessionBusWatch>([&ref = *impl] {
    const std::uint64_t now = ref.input.tick_count_64();
    if (ref.last_unlock_tick != 0 && now - ref.last_unlock_tick < X11Session::Impl::kOneUnlockMs) return;
    ref.last_unlock_tick = now;
    ref.trace("x11: session unlocked");
    ref.model.unlock_session();
  });
  impl->bus->wait_until_watching();

  if (::pipe2(impl->wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return fail("open the X session: no wake-up pipe");
  X11Session::Impl& ref = *impl;
  impl->thread = std::thread([&ref] { ref.thread_main(); });
  return std::make_unique<X11Session>(std::move(impl));
}

}  // namespace tovik::platform::x11
