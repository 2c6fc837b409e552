// Messages: the model's queues for the instance's own threads and windows, and
// registered messages broadcast to the other instances on the display through
// a root-window property named after the message. Each instance reads the
// property when it changes and hands it to its own windows, except its own
// write, which its windows got directly.
#include "platform/x11/x11_session_impl.hpp"

#include <unistd.h>

#include <string_view>

namespace tovik::platform::x11 {

namespace {

// The broadcast's property, as 32-bit items: wParam and lParam (each low half
// first), the sender's process id, the sender's session nonce and its serial.
constexpr std::size_t kItems = 7;
constexpr std::size_t kSender = 4, kNonce = 5, kSerial = 6;

bool is_window_list(std::string_view name) {
  return name == "_NET_CLIENT_LIST_STACKING" || name == "_NET_CLIENT_LIST" || name == "_NET_ACTIVE_WINDOW";
}

}  // namespace

void X11Session::Impl::on_root_property(unsigned long atom) {
  const std::string name = events->atom_name(atom);
  if (is_window_list(name)) {
    windows_dirty = true;
    return;
  }
  if (name == "_NET_CURRENT_DESKTOP" || name == "_NET_WORKAREA" || name == "_NET_NUMBER_OF_DESKTOPS") {
    windows_dirty = true;
    monitors_dirty = true;
    return;
  }
  SharedMessage message;
  {
    std::lock_guard hold(shared_mutex);
    auto it = shared_by_atom.find(atom);
    if (it == shared_by_atom.end()) return;
    message = it->second;
  }
  events->begin_trap();
  auto items = events->cardinals(events->root(), atom, XA_CARDINAL);
  events->end_trap();
  if (!items || items->size() != kItems) return;
  // Xlib hands 32-bit items as longs, sign-extended.
  std::uint32_t v[kItems];
  for (std::size_t i = 0; i < kItems; ++i) v[i] = static_cast<std::uint32_t>((*items)[i]);
  if (v[kSender] == static_cast<std::uint32_t>(::getpid()) && v[kNonce] == nonce) return;  // our own write
  trace("x11: " + message.name + " from process " + std::to_string(v[kSender]));
  const std::uint64_t wparam = static_cast<std::uint64_t>(v[1]) << 32 | v[0];
  const std::uint64_t lparam = static_cast<std::uint64_t>(v[3]) << 32 | v[2];
  (void)instance->messages().broadcast(message.id, wparam, static_cast<std::int64_t>(lparam), Delivery::post);
}

std::uint32_t X11Messages::current_thread_id() { return s_.instance->messages().current_thread_id(); }

Result<std::uint32_t> X11Messages::register_message(std::string_view name) {
  auto id = s_.instance->messages().register_message(name);
  if (!id) return id;
  Atom atom = 0;
  {
    std::lock_guard hold(s_.queries_mutex);
    atom = s_.queries->atom(name);
  }
  std::lock_guard hold(s_.shared_mutex);
  s_.shared_by_atom[atom] = {std::string(name), *id};
  return id;
}

Status X11Messages::broadcast(std::uint32_t id, std::uint64_t wparam, std::int64_t lparam, Delivery delivery) {
  if (auto local = s_.instance->messages().broadcast(id, wparam, lparam, delivery); !local) return local;
  Atom atom = 0;
  unsigned long items[kItems] = {};
  {
    std::lock_guard hold(s_.shared_mutex);
    for (const auto& [a, message] : s_.shared_by_atom) {
      if (message.id == id) atom = a;
    }
    if (atom == 0) return {};
    const auto l = static_cast<std::uint64_t>(lparam);
    items[0] = static_cast<std::uint32_t>(wparam);
    items[1] = static_cast<std::uint32_t>(wparam >> 32);
    items[2] = static_cast<std::uint32_t>(l);
    items[3] = static_cast<std::uint32_t>(l >> 32);
    items[kSender] = static_cast<unsigned long>(::getpid());
    items[kNonce] = s_.nonce;
    items[kSerial] = ++s_.serial;
  }
  std::lock_guard hold(s_.queries_mutex);
  Connection& x = *s_.queries;
  XChangeProperty(x.display(), x.root(), atom, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(items), static_cast<int>(kItems));
  XFlush(x.display());
  return {};
}

Status X11Messages::post_message(const Message& message) { return s_.instance->messages().post_message(message); }
Status X11Messages::post_thread_message(std::uint32_t thread_id, const Message& message) {
  return s_.instance->messages().post_thread_message(thread_id, message);
}
Result<std::int64_t> X11Messages::send_message(const Message& message) {
  return s_.instance->messages().send_message(message);
}
Result<std::optional<Message>> X11Messages::get_message() { return s_.instance->messages().get_message(); }
std::optional<Message> X11Messages::peek_message() { return s_.instance->messages().peek_message(); }
std::int64_t X11Messages::dispatch_message(const Message& message) {
  return s_.instance->messages().dispatch_message(message);
}
void X11Messages::post_quit_message(int exit_code) { s_.instance->messages().post_quit_message(exit_code); }
void X11Messages::set_wake_callback(std::function<void()> wake) {
  s_.instance->messages().set_wake_callback(std::move(wake));
}

}  // namespace tovik::platform::x11
