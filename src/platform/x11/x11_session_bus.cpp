// Watching logind and the screen saver over GDBus on a main context of our own.
#include "platform/x11/x11_session_bus.hpp"

#include <gio/gio.h>
#include <pthread.h>
#include <unistd.h>

#include <future>
#include <string>
#include <thread>
#include <vector>

namespace tovik::platform::x11 {

namespace {

// The object path of this process's login session; empty outside one.
std::string own_login_session(GDBusConnection* system) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      system, "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "GetSessionByPID",
      g_variant_new("(u)", static_cast<guint32>(::getpid())), G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, 2000,
      nullptr, &error);
  g_clear_error(&error);
  if (reply == nullptr) return {};
  const gchar* path = nullptr;
  g_variant_get(reply, "(&o)", &path);
  std::string out = path != nullptr ? path : "";
  g_variant_unref(reply);
  return out;
}

}  // namespace

struct SessionBusWatch::Impl {
  std::function<void()> unlocked;
  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  struct Subscription {
    GDBusConnection* bus;
    guint id;
  };
  std::vector<Subscription> subscriptions;
  std::promise<void> watching;
  std::shared_future<void> watching_done = watching.get_future().share();
  std::thread thread;

  static void on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* member,
                        GVariant* parameters, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (g_strcmp0(member, "Unlock") == 0) {
      self->unlocked();
      return;
    }
    // ActiveChanged(false): the screen saver (and its lock) went away.
    gboolean active = TRUE;
    if (g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) g_variant_get(parameters, "(b)", &active);
    if (!active) self->unlocked();
  }

  void subscribe(GBusType type, const char* interface, const char* member, const char* path) {
    GDBusConnection* bus = g_bus_get_sync(type, nullptr, nullptr);
    if (bus == nullptr) return;
    if (type == G_BUS_TYPE_SYSTEM && path == nullptr) {
      const std::string session = own_login_session(bus);
      if (session.empty()) {
        g_object_unref(bus);
        return;
      }
      subscriptions.push_back({bus, g_dbus_connection_signal_subscribe(bus, nullptr, interface, member,
                                                                        session.c_str(), nullptr,
                                                                        G_DBUS_SIGNAL_FLAGS_NONE, on_signal, this,
                                                                        nullptr)});
      return;
    }
    subscriptions.push_back({bus, g_dbus_connection_signal_subscribe(bus, nullptr, interface, member, path, nullptr,
                                                                      G_DBUS_SIGNAL_FLAGS_NONE, on_signal, this,
                                                                      nullptr)});
  }

  void run() {
    pthread_setname_np(pthread_self(), "tovik-session-bus");
    g_main_context_push_thread_default(context);
    subscribe(G_BUS_TYPE_SYSTEM, "org.freedesktop.login1.Session", "Unlock", nullptr);
    // Screen savers speak on various paths; the interface and member name them.
    subscribe(G_BUS_TYPE_SESSION, "org.freedesktop.ScreenSaver", "ActiveChanged", nullptr);
    watching.set_value();
    g_main_loop_run(loop);
    for (const Subscription& s : subscriptions) {
      g_dbus_connection_signal_unsubscribe(s.bus, s.id);
      g_object_unref(s.bus);
    }
    g_main_context_pop_thread_default(context);
  }
};

SessionBusWatch::SessionBusWatch(std::function<void()> unlocked) : impl_(std::make_unique<Impl>()) {
  impl_->unlocked = std::move(unlocked);
  impl_->context = g_main_context_new();
  impl_->loop = g_main_loop_new(impl_->context, FALSE);
  impl_->thread = std::thread([impl = impl_.get()] { impl->run(); });
}

SessionBusWatch::~SessionBusWatch() {
  impl_->watching_done.wait();
  g_main_context_invoke(
      impl_->context,
      +[](gpointer loop) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      impl_->loop);
  impl_->thread.join();
  g_main_loop_unref(impl_->loop);
  g_main_context_unref(impl_->context);
}

void SessionBusWatch::wait_until_watching() { impl_->watching_done.wait(); }

}  // namespace tovik::platform::x11
