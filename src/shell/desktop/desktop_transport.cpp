// GTK windows, WebKitGTK views, the asset scheme, the in-process IPC and the
// bridge between the shell's main loop and GLib's.
#include "shell/desktop/desktop_transport.hpp"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <unistd.h>
#include <webkit2/webkit2.h>
// Xlib's own Status macro would take the name of ours.
#undef Status

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "shell/asset_scheme.hpp"
#include "shell/desktop/gtk_dialogs.hpp"
#include "shell/desktop/gtk_tray.hpp"

namespace tovik::shell::desktop {

namespace json = support::json;

namespace {

// The answer to one call, held until the command replies. WebKit's reply and
// the script context are touched on the main thread only.
struct PendingReply {
  WebKitScriptMessageReply* reply = nullptr;
  JSCContext* context = nullptr;

  void answer(const std::string& text) {
    JSCValue* value = jsc_value_new_string(context, text.c_str());
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
    release();
  }
  void refuse(const char* message) {
    webkit_script_message_reply_return_error_message(reply, message);
    release();
  }
  void release() {
    if (reply != nullptr) webkit_script_message_reply_unref(reply);
    if (context != nullptr) g_object_unref(context);
    reply = nullptr;
    context = nullptr;
  }
};

// How long the window manager is given to carry out a move or a resize before
// what it reports is taken as its answer.
constexpr gint64 kSettleMicros = 400 * 1000;

std::string receive_call(const json::Value& message) {
  return "window." + std::string(kReceiveFunction) + "&&window." + std::string(kReceiveFunction) + "(" +
         script_safe_json(message) + ");";
}

bool same_origin_page(const char* uri) {
  if (uri == nullptr) return false;
  const std::string_view u(uri);
  const std::string prefix = std::string(kPageOrigin) + "/";
  return u.starts_with(prefix);
}

std::string reason_phrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 404: return "Not Found";
    default: return "Error";
  }
}

}  // namespace

Status open_display() {
  static std::once_flag once;
  static bool opened = false;
  std::call_once(once, [] { opened = gtk_init_check(nullptr, nullptr) != FALSE; });
  if (!opened) return fail("open the display: GTK could not connect to DISPLAY or WAYLAND_DISPLAY");
  return {};
}

bool display_is_x11() {
  GdkDisplay* display = gdk_display_get_default();
  return display != nullptr && GDK_IS_X11_DISPLAY(display);
}

std::vector<platform::MonitorInfo> display_monitors() {
  std::vector<platform::MonitorInfo> out;
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return out;
  const int n = gdk_display_get_n_monitors(display);
  for (int i = 0; i < n; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    const int scale = gdk_monitor_get_scale_factor(monitor);
    GdkRectangle geometry, work;
    gdk_monitor_get_geometry(monitor, &geometry);
    gdk_monitor_get_workarea(monitor, &work);
    auto rect = [scale](const GdkRectangle& r) {
      return platform::Rect{r.x * scale, r.y * scale, (r.x + r.width) * scale, (r.y + r.height) * scale};
    };
    out.push_back({rect(geometry), rect(work)});
  }
  return out;
}

// ---- one window ----

struct Native {
  std::string label;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* content = nullptr;
  bool transparent = false;
  int scale = 1;
  int loads_finished = 0;
  std::string url;
  // Positions and sizes asked of the window manager and not yet confirmed by it (logical pixels).
  std::deque<std::pair<int, int>> asked_positions;
  std::deque<std::pair<int, int>> asked_sizes;
  // When the last of them was asked (monotonic µs), and whether a look at the
  // window once they should have settled is due.
  gint64 asked_at = 0;
  bool settle_check_due = false;
  // The last button press in the page, where a drag begins.
  std::optional<GdkEventButton> last_press;
  // The window lets the cursor through but for its cursor region.
  bool ignoring_cursor = false;
  std::vector<platform::Rect> cursor_region;  // physical pixels
  // What a transparent view shows: a picture of its page taken after its last
  // change (see draw_transparent_view).
  cairo_surface_t* picture = nullptr;
  bool picture_blank = false;  // every pixel of it clear
  bool picture_pending = false;  // a picture is on its way
  bool picture_stale = false;    // the page changed after the one on its way was asked for
  bool redrawing = false;        // the view is being invalidated for a picture just taken
};

// A page's message larger than this (an export of many megabytes) is read on a
// thread of its own, so that the GTK thread never spends its time on it and it
// holds up no other call.
constexpr std::size_t kLargeMessage = 64 * 1024;

struct DesktopTransport::Impl final : NativeWindows, ForeignLoop {
  Shell& shell;
  DesktopTransportOptions options;
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);
  WebKitWebContext* context = nullptr;
  WebKitSettings* view_settings = nullptr;
  std::map<std::string, std::unique_ptr<Native>, std::less<>> windows;
  WebKitWebView* first_view = nullptr;
  std::unique_ptr<GtkDialogs> dialogs;
  std::unique_ptr<GtkTray> tray;
  bool recovering = false;  // new views are on their way after a crash

  std::mutex wake_mutex;
  guint wake_source = 0;
  bool wake_closed = false;
  // No compositing manager: a transparent window takes the shape of what its page draws.
  bool shaped = false;
  gulong composited_handler = 0;

  Impl(Shell& s, DesktopTransportOptions o) : shell(s), options(std::move(o)) {
    if (!options.diagnostic) {
      options.diagnostic = [](std::string_view line) {
        std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
        std::fflush(stderr);
      };
    }
  }

  ~Impl() override {
    {
      std::lock_guard hold(wake_mutex);
      wake_closed = true;
      if (wake_source != 0) g_source_remove(wake_source);
      wake_source = 0;
    }
    *alive = false;
    if (composited_handler != 0) g_signal_handler_disconnect(gdk_screen_get_default(), composited_handler);
    for (auto& [label, n] : windows) destroy_native(*n);
    windows.clear();
    tray.reset();
    if (view_settings != nullptr) g_object_unref(view_settings);
    if (context != nullptr) g_object_unref(context);
  }

  Native* find(std::string_view label) const {
    auto it = windows.find(label);
    return it == windows.end() ? nullptr : it->second.get();
  }

  Native* find_view(WebKitWebView* view) const {
    for (const auto& [label, n] : windows) {
      if (n->view == view) return n.get();
    }
    return nullptr;
  }

  // ---- GLib as the shell's wait ----

  void iterate() override { g_main_context_iteration(nullptr, TRUE); }

  void wake() override {
    std::lock_guard hold(wake_mutex);
    if (wake_closed || wake_source != 0) return;
    // An idle source: it wakes the context and also runs inside nested loops
    // (modal dialogs). Below GTK's redraws, which a stream of tasks must not starve.
    wake_source = g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        +[](gpointer data) -> gboolean {
          auto* self = static_cast<Impl*>(data);
          {
            std::lock_guard hold(self->wake_mutex);
            self->wake_source = 0;
          }
          self->shell.loop().run_pending();
          return G_SOURCE_REMOVE;
        },
        this, nullptr);
  }

  // Runs on the main loop later, if this transport still exists then.
  void later(std::function<void(Impl&)> task) {
    std::weak_ptr<bool> token = alive;
    (void)shell.loop().post([this, token, task = std::move(task)] {
      auto live = token.lock();
      if (live && *live) task(*this);
    });
  }

  // ---- the web context and the asset scheme ----

  Status make_context() {
    std::filesystem::path data = options.data_dir;
    if (data.empty()) data = std::filesystem::path(g_get_user_data_dir()) / "tovikfelba" / "webkit";
    const auto cache = data / "cache";
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    context = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    const std::string scheme(kScheme);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    webkit_web_context_register_uri_scheme(
        context, scheme.c_str(),
        +[](WebKitURISchemeRequest* request, gpointer data) { static_cast<Impl*>(data)->serve(request); }, this,
        nullptr);
    // Software drawing whatever the machine: the pages are small 2D pictures, and
    // the accelerated path costs several times the memory and CPU (on a machine
    // without a GPU driver, software GL: a core, and copies of every large image
    // in its layers). Transparent views need the care of draw_transparent_view.
    view_settings = make_view_settings(WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    return {};
  }

  static WebKitSettings* make_view_settings(WebKitHardwareAccelerationPolicy policy) {
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    webkit_settings_set_hardware_acceleration_policy(settings, policy);
    return settings;
  }

  void serve(WebKitURISchemeRequest* request) {
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    Native* n = view != nullptr ? find_view(view) : nullptr;
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    if (n == nullptr || !same_origin_page(uri)) {
      GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not a page of this program");
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    // The path with its query, as the asset scheme takes it.
    const std::string_view rest = std::string_view(uri).substr(kPageOrigin.size());
    const std::string path(rest.substr(0, rest.find('#')));
    AssetResponse answer = shell.serve(n->label, path, /*inject_startup_scripts=*/false);

    GBytes* bytes = g_bytes_new(answer.body.data(), answer.body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(answer.body.size()));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.status),
                                          reason_phrase(answer.status).c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : answer.headers) {
      if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0) {
        webkit_uri_scheme_response_set_content_type(response, value.c_str());
      }
      soup_message_headers_append(headers, name.c_str(), value.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
  }

  // ---- windows ----

  Status window_created(WebWindow& w) override {
    const auto& def = w.definition();
    auto n = std::make_unique<Native>();
    n->label = def.label;
    n->transparent = def.transparent;

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    n->window = window;
    GtkWindow* gw = GTK_WINDOW(window);
    gtk_window_set_title(gw, def.title.c_str());
    gtk_window_set_role(gw, def.label.c_str());
    gtk_window_set_decorated(gw, def.decorations);
    // GTK pins a window it is told is not resizable at its page's size, so the
    // program could not size it either: the window manager is told instead
    // that the user may not resize it (its functions lack resizing, below).
    gtk_window_set_resizable(gw, TRUE);
    gtk_window_set_keep_above(gw, def.always_on_top);
    gtk_window_set_skip_taskbar_hint(gw, def.skip_taskbar);
    gtk_window_set_skip_pager_hint(gw, def.skip_taskbar);
    gtk_window_set_accept_focus(gw, def.focusable);
    gtk_window_set_focus_on_map(gw, def.focus);
    if (def.visible_on_all_workspaces) gtk_window_stick(gw);
    if (def.transparent) {
      GdkScreen* screen = gtk_widget_get_screen(window);
      if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(window, rgba);
      gtk_widget_set_app_paintable(window, TRUE);
    }
    GdkGeometry hints{};
    int mask = 0;
    if (def.min_width || def.min_height) {
      hints.min_width = static_cast<int>(def.min_width.value_or(1));
      hints.min_height = static_cast<int>(def.min_height.value_or(1));
      mask |= GDK_HINT_MIN_SIZE;
    }
    if (def.max_width || def.max_height) {
      hints.max_width = static_cast<int>(def.max_width.value_or(G_MAXSHORT));
      hints.max_height = static_cast<int>(def.max_height.value_or(G_MAXSHORT));
      mask |= GDK_HINT_MAX_SIZE;
    }
    if (mask != 0) gtk_window_set_geometry_hints(gw, nullptr, &hints, static_cast<GdkWindowHints>(mask));

    n->url = std::string(kPageOrigin) + "/" + def.url;
    n->content = webkit_user_content_manager_new();
    install_scripts(*n);
    make_view(*n);
    connect_window(*n);

    // Size and place it where the shell's record has it.
    gtk_window_set_default_size(gw, static_cast<int>(std::lround(def.width)), static_cast<int>(std::lround(def.height)));
    if (auto pos = w.outer_position()) gtk_window_move(gw, pos->x, pos->y);
    Native& ref = *n;
    windows[def.label] = std::move(n);
    if (!def.visible && def.load_when_shown) {
      // The shell asks for the page when it shows the window (page_reloaded below).
      w.defer_page_load();
    } else {
      webkit_web_view_load_uri(ref.view, ref.url.c_str());
    }
    gtk_widget_realize(ref.window);
    apply_input_shape(ref);
    if (!def.resizable) {
      gdk_window_set_functions(gtk_widget_get_window(ref.window),
                               static_cast<GdkWMFunction>(GDK_FUNC_MOVE | GDK_FUNC_MINIMIZE | GDK_FUNC_CLOSE));
      gdk_display_flush(gtk_widget_get_display(ref.window));
    }
    if (def.visible) {
      // Mapping writes the window manager's state of it.
      gtk_widget_show(ref.window);
    } else {
      // A hidden window exists all the same, with its state written for when it is mapped.
      write_initial_state(ref, def);
    }
    ref.scale = std::max(1, gtk_widget_get_scale_factor(ref.window));
    if (ref.scale != 1) {
      if (auto pos = w.outer_position()) gtk_window_move(gw, pos->x / ref.scale, pos->y / ref.scale);
    }
    return {};
  }

  // A window that is not mapped yet carries its state itself (the window
  // manager reads it when the window is mapped); GTK would only write it then.
  // The view: related to the first, so that every page lives in one web process.
  void make_view(Native& n) {
    WebKitWebView* view = nullptr;
    WebKitSettings* settings = view_settings;
    if (first_view == nullptr) {
      view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                          n.content, "settings", settings, nullptr));
      first_view = view;
    } else {
      view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", first_view, "user-content-manager",
                                          n.content, "settings", settings, nullptr));
    }
    n.view = view;
    if (n.transparent) {
      const GdkRGBA clear{0, 0, 0, 0};
      webkit_web_view_set_background_color(view, &clear);
    }
    connect_view(n);
    if (n.transparent) {
      g_signal_connect(view, "draw", G_CALLBACK(draw_transparent_view), this);
      g_signal_connect_after(view, "realize", G_CALLBACK(+[](GtkWidget* widget, gpointer data) {
                               static_cast<Impl*>(data)->watch_invalidations(widget);
                             }),
                             this);
      g_signal_connect(view, "map", G_CALLBACK(+[](GtkWidget* widget, gpointer data) {
                         auto* self = static_cast<Impl*>(data);
                         if (Native* n = self->find_view(WEBKIT_WEB_VIEW(widget))) self->ask_picture(*n);
                       }),
                       this);
      // A hidden page's last picture must not be its first showing's.
      g_signal_connect(view, "unmap", G_CALLBACK(+[](GtkWidget* widget, gpointer data) {
                         if (Native* n = static_cast<Impl*>(data)->find_view(WEBKIT_WEB_VIEW(widget))) {
                           drop_picture(*n);
                           apply_input_shape(*n);
                         }
                       }),
                       this);
    }
    gtk_container_add(GTK_CONTAINER(n.window), GTK_WIDGET(view));
    gtk_widget_show(GTK_WIDGET(view));
  }

  static void write_initial_state(Native& n, const config::WindowDefinition& def) {
    GdkWindow* gdk = gtk_widget_get_window(n.window);
    if (gdk == nullptr || !GDK_IS_X11_WINDOW(gdk)) return;
    std::vector<GdkAtom> atoms;
    if (def.always_on_top) atoms.push_back(gdk_atom_intern_static_string("_NET_WM_STATE_ABOVE"));
    if (def.skip_taskbar) {
      atoms.push_back(gdk_atom_intern_static_string("_NET_WM_STATE_SKIP_TASKBAR"));
      atoms.push_back(gdk_atom_intern_static_string("_NET_WM_STATE_SKIP_PAGER"));
    }
    if (def.visible_on_all_workspaces) atoms.push_back(gdk_atom_intern_static_string("_NET_WM_STATE_STICKY"));
    // GDK turns its atoms into the server's for a property of type ATOM.
    gdk_property_change(gdk, gdk_atom_intern_static_string("_NET_WM_STATE"), gdk_atom_intern_static_string("ATOM"),
                        32, GDK_PROP_MODE_REPLACE, reinterpret_cast<const guchar*>(atoms.data()),
                        static_cast<int>(atoms.size()));
  }

  void install_scripts(Native& n) {
    const std::string handler(kMessageHandler);
    // The page's postMessage gives a promise that the reply settles: no script runs per reply.
    const std::string signal = "script-message-with-reply-received::" + handler;
    g_signal_connect(n.content, signal.c_str(),
                     G_CALLBACK(+[](WebKitUserContentManager* content, JSCValue* value, WebKitScriptMessageReply* reply,
                                    gpointer data) -> gboolean {
                       static_cast<Impl*>(data)->on_message(content, value, reply);
                       return TRUE;
                     }),
                     this);
    webkit_user_content_manager_register_script_message_handler_with_reply(n.content, handler.c_str(), nullptr);
    for (const auto& source : shell.startup_scripts(n.label)) {
      WebKitUserScript* script =
          webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
      webkit_user_content_manager_add_script(n.content, script);
      webkit_user_script_unref(script);
    }
  }

  void connect_view(Native& n) {
    g_signal_connect(n.view, "web-process-terminated",
                     G_CALLBACK(+[](WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer data) {
                       static_cast<Impl*>(data)->on_crash(view);
                     }),
                     this);
    g_signal_connect(n.view, "load-changed", G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
                       auto* self = static_cast<Impl*>(data);
                       Native* n = self->find_view(view);
                       if (n == nullptr) return;
                       if (event == WEBKIT_LOAD_FINISHED) ++n->loads_finished;
                     }),
                     this);
    // Pages stay on the program's origin; other links are the program's to open.
    g_signal_connect(n.view, "decide-policy",
                     G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                    gpointer) -> gboolean {
                       if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
                         webkit_policy_decision_ignore(decision);
                         return TRUE;
                       }
                       if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
                       auto* action = webkit_navigation_policy_decision_get_navigation_action(
                           WEBKIT_NAVIGATION_POLICY_DECISION(decision));
                       auto* request = webkit_navigation_action_get_request(action);
                       if (same_origin_page(webkit_uri_request_get_uri(request))) return FALSE;
                       webkit_policy_decision_ignore(decision);
                       return TRUE;
                     }),
                     nullptr);
    g_signal_connect(n.view, "button-press-event", G_CALLBACK(+[](GtkWidget* widget, GdkEventButton* event, gpointer data) -> gboolean {
                       auto* self = static_cast<Impl*>(data);
                       if (Native* n = self->find_view(WEBKIT_WEB_VIEW(widget))) n->last_press = *event;
                       return FALSE;
                     }),
                     this);
  }

  void connect_window(Native& n) {
    g_signal_connect(n.window, "configure-event", G_CALLBACK(+[](GtkWidget* widget, GdkEventConfigure*, gpointer data) -> gboolean {
                       static_cast<Impl*>(data)->on_configure(widget);
                       return FALSE;
                     }),
                     this);
    g_signal_connect(n.window, "focus-in-event", G_CALLBACK(+[](GtkWidget* widget, GdkEvent*, gpointer data) -> gboolean {
                       static_cast<Impl*>(data)->on_focus(widget, true);
                       return FALSE;
                     }),
                     this);
    g_signal_connect(n.window, "focus-out-event", G_CALLBACK(+[](GtkWidget* widget, GdkEvent*, gpointer data) -> gboolean {
                       static_cast<Impl*>(data)->on_focus(widget, false);
                       return FALSE;
                     }),
                     this);
    // The window manager's close button asks the shell, whose handler may keep the window.
    g_signal_connect(n.window, "delete-event", G_CALLBACK(+[](GtkWidget* widget, GdkEvent*, gpointer data) -> gboolean {
                       auto* self = static_cast<Impl*>(data);
                       if (Native* n = self->find_window(widget)) {
                         self->later([label = n->label](Impl& me) {
                           if (auto w = me.shell.window(label)) (void)w->close();
                         });
                       }
                       return TRUE;
                     }),
                     this);
    g_signal_connect(n.window, "notify::scale-factor", G_CALLBACK(+[](GObject* object, GParamSpec*, gpointer data) {
                       auto* self = static_cast<Impl*>(data);
                       if (Native* n = self->find_window(GTK_WIDGET(object))) {
                         n->scale = std::max(1, gtk_widget_get_scale_factor(n->window));
                         (void)self->shell.change_scale_factor(n->label, n->scale);
                       }
                     }),
                     this);
  }

  Native* find_window(GtkWidget* widget) const {
    for (const auto& [label, n] : windows) {
      if (n->window == widget) return n.get();
    }
    return nullptr;
  }

  static void destroy_native(Native& n) {
    if (n.window != nullptr) gtk_widget_destroy(n.window);  // takes the view with it
    n.window = nullptr;
    n.view = nullptr;
    drop_picture(n);
    if (n.content != nullptr) g_object_unref(n.content);
    n.content = nullptr;
  }

  // ---- the desktop's reports ----

  void on_configure(GtkWidget* widget) {
    Native* n = find_window(widget);
    if (n == nullptr) return;
    auto w = shell.window(n->label);
    if (!w) return;
    int x = 0, y = 0, width = 0, height = 0;
    gtk_window_get_position(GTK_WINDOW(widget), &x, &y);
    gtk_window_get_size(GTK_WINDOW(widget), &width, &height);
    // The window manager carries out a move and a resize one at a time, so a
    // report soon after an ask may show one done and the other not yet (or
    // neither): it is not the manager's word until the ask has had its time.
    // The window is looked at again then, whatever it reported meanwhile.
    const bool settling = (!n->asked_positions.empty() || !n->asked_sizes.empty()) &&
                          g_get_monotonic_time() - n->asked_at < kSettleMicros;
    const bool position_asked = std::ranges::find(n->asked_positions, std::pair{x, y}) != n->asked_positions.end();
    const bool size_asked = std::ranges::find(n->asked_sizes, std::pair{width, height}) != n->asked_sizes.end();
    if (settling && !(position_asked && size_asked)) {
      look_again_once_settled(*n);
      if (position_asked) (void)settle(n->asked_positions, {x, y});
      if (size_asked) (void)settle(n->asked_sizes, {width, height});
      return;
    }
    if (!settle(n->asked_positions, {x, y})) {
      auto recorded = w->outer_position();
      if (recorded && (recorded->x != x * n->scale || recorded->y != y * n->scale)) {
        (void)w->set_position({x * n->scale, y * n->scale});
      }
    }
    if (!settle(n->asked_sizes, {width, height})) {
      auto recorded = w->inner_size();
      const auto pw = static_cast<std::uint32_t>(width * n->scale), ph = static_cast<std::uint32_t>(height * n->scale);
      if (recorded && (recorded->width != pw || recorded->height != ph)) (void)w->set_size({pw, ph});
    }
  }

  // A window named across a callback that may come after the transport or
  // the window is gone.
  struct WindowRef {
    std::weak_ptr<bool> alive;
    Impl* self;
    std::string label;
    Native* resolve() const {
      auto live = alive.lock();
      return live && *live ? self->find(label) : nullptr;
    }
  };

  void look_again_once_settled(Native& n) {
    if (n.settle_check_due) return;
    n.settle_check_due = true;
    const gint64 left = std::max<gint64>(0, n.asked_at + kSettleMicros - g_get_monotonic_time());
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(left / 1000 + 1),
        +[](gpointer data) -> gboolean {
          auto* ref = static_cast<WindowRef*>(data);
          if (Native* n = ref->resolve()) {
            n->settle_check_due = false;
            if (n->window != nullptr) ref->self->on_configure(n->window);
          }
          return G_SOURCE_REMOVE;
        },
        new WindowRef{alive, this, n.label}, +[](gpointer data) { delete static_cast<WindowRef*>(data); });
  }

  // True when the window manager is still carrying out what was asked of it:
  // its report is one of the asked values (the later ones still to come).
  static bool settle(std::deque<std::pair<int, int>>& asked, std::pair<int, int> now) {
    auto it = std::find(asked.begin(), asked.end(), now);
    if (it == asked.end()) {
      asked.clear();  // the manager placed it elsewhere (or the user moved it): its report stands
      return false;
    }
    asked.erase(asked.begin(), it + 1);
    return true;
  }

  void on_focus(GtkWidget* widget, bool focused) {
    Native* n = find_window(widget);
    if (n == nullptr) return;
    if (auto w = shell.window(n->label)) w->desktop_focus_changed(focused);
  }

  // The views share one web process, so a crash ends every page at once. A
  // view whose process is gone would start one of its own when reloaded, so
  // every view is made anew, related again, in the windows they had; then the
  // pages load through the shell, which counts the loads and tells its listeners.
  void on_crash(WebKitWebView* view) {
    Native* n = find_view(view);
    if (n == nullptr) return;
    options.diagnostic("[tovik] the page of window " + n->label + " ended unexpectedly; reloading it");
    if (recovering) return;
    recovering = true;
    later([](Impl& me) { me.recover(); });
  }

  void recover() {
    recovering = false;
    first_view = nullptr;
    for (auto& [label, n] : windows) {
      if (n->view != nullptr) gtk_widget_destroy(GTK_WIDGET(n->view));
      n->view = nullptr;
      n->last_press.reset();
      drop_picture(*n);
      n->picture_pending = n->picture_stale = false;  // what the old view was asked is dropped
    }
    std::vector<std::string> labels;
    for (auto& [label, n] : windows) {
      make_view(*n);
      apply_input_shape(*n);
      labels.push_back(label);
    }
    for (const auto& label : labels) {
      // A page still waiting for its window's first show loads then, as before.
      if (auto w = shell.window(label); w && w->page_loads() > 0) (void)w->reload();
    }
  }

  // ---- the shell's changes ----

  void window_changed(WebWindow& w, const NativeChange& change) override {
    Native* n = find(w.label());
    if (n == nullptr || n->window == nullptr) return;
    GtkWindow* gw = GTK_WINDOW(n->window);
    switch (change.kind) {
      case NativeChange::Kind::shown:
        // GTK forgets where a window was asked to be once it is unmapped, and
        // the window manager would place it by its own rule: it is asked for
        // the place the shell records, each time it is mapped.
        if (!gtk_widget_get_visible(n->window)) {
          if (auto pos = w.outer_position()) request_position(*n, {pos->x / n->scale, pos->y / n->scale});
        }
        gtk_widget_show(n->window);
        break;
      case NativeChange::Kind::hidden:
        gtk_widget_hide(n->window);
        break;
      case NativeChange::Kind::geometry: {
        auto pos = w.outer_position();
        auto size = w.inner_size();
        if (pos) {
          const std::pair<int, int> want{pos->x / n->scale, pos->y / n->scale};
          int x = 0, y = 0;
          gtk_window_get_position(gw, &x, &y);
          // An unmapped window's position is only what GTK last heard: it is asked anyway.
          if (want != std::pair<int, int>{x, y} || !n->asked_positions.empty() || !gtk_widget_get_mapped(n->window)) {
            request_position(*n, want);
          }
        }
        if (size) {
          const std::pair<int, int> want{static_cast<int>(size->width) / n->scale,
                                         static_cast<int>(size->height) / n->scale};
          int width = 0, height = 0;
          gtk_window_get_size(gw, &width, &height);
          if (want != std::pair<int, int>{width, height} || !n->asked_sizes.empty()) {
            n->asked_sizes.push_back(want);
            n->asked_at = g_get_monotonic_time();
            gtk_window_resize(gw, std::max(1, want.first), std::max(1, want.second));
          }
        }
        break;
      }
      case NativeChange::Kind::title:
        if (auto t = w.title()) gtk_window_set_title(gw, t->c_str());
        break;
      case NativeChange::Kind::always_on_top:
        gtk_window_set_keep_above(gw, change.on);
        break;
      case NativeChange::Kind::ignore_cursor_events:
        n->ignoring_cursor = change.on;
        apply_input_shape(*n);
        break;
      case NativeChange::Kind::cursor_region:
        n->cursor_region = w.cursor_region();
        if (n->ignoring_cursor) apply_input_shape(*n);
        break;
      case NativeChange::Kind::focus:
        if (gtk_widget_get_visible(n->window) && !gtk_window_is_active(gw)) {
          gtk_window_present_with_time(gw, GDK_CURRENT_TIME);
        }
        break;
      case NativeChange::Kind::minimized:
        gtk_window_iconify(gw);
        break;
      case NativeChange::Kind::restored:
        gtk_window_deiconify(gw);
        break;
      case NativeChange::Kind::drag:
        begin_drag(*n);
        break;
    }
  }

  static void request_position(Native& n, std::pair<int, int> want) {
    n.asked_positions.push_back(want);
    n.asked_at = g_get_monotonic_time();
    gtk_window_move(GTK_WINDOW(n.window), want.first, want.second);
  }

  // X takes a window's input by its input shape: the whole window, or while it
  // lets the cursor through, only its cursor region (logical pixels, each
  // rectangle widened to whole pixels so that a press on its edge still lands).
  static void apply_input_shape(Native& n) {
    if (n.window == nullptr) return;
    // A transparent view that shows nothing (before its first picture, or
    // while its page draws nothing at all, as the pet's does before it has
    // placed its window) takes no press either.
    if (n.transparent && (n.picture == nullptr || n.picture_blank)) {
      cairo_region_t* none = cairo_region_create();
      gtk_widget_input_shape_combine_region(n.window, none);
      cairo_region_destroy(none);
      return;
    }
    if (!n.ignoring_cursor) {
      gtk_widget_input_shape_combine_region(n.window, nullptr);
      return;
    }
    cairo_region_t* region = cairo_region_create();
    const int s = std::max(1, n.scale);
    for (const platform::Rect& r : n.cursor_region) {
      const int left = r.left / s, top = r.top / s;
      const cairo_rectangle_int_t cell{left, top, (r.right + s - 1) / s - left, (r.bottom + s - 1) / s - top};
      if (cell.width > 0 && cell.height > 0) cairo_region_union_rectangle(region, &cell);
    }
    gtk_widget_input_shape_combine_region(n.window, region);
    cairo_region_destroy(region);
  }

  // ---- drawing a transparent view ----

  // WebKit's software path keeps a picture of each view and lays every changed
  // part of the page over it with source-over blending, so where a part became
  // clear the old pixels stay: a moving pet would leave its trail. A transparent
  // view is therefore drawn from a picture of its page, taken afresh whenever
  // WebKit marks part of the view for drawing again; a change while a picture
  // is on its way asks for the next as soon as it is in.
  static gboolean draw_transparent_view(GtkWidget* widget, cairo_t* cr, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    Native* n = self->find_view(WEBKIT_WEB_VIEW(widget));
    if (n == nullptr) return FALSE;
    // WebKit draws as ever (it keeps its own account of what was drawn), then
    // the picture replaces it; before the first picture the view shows nothing.
    GTK_WIDGET_GET_CLASS(widget)->draw(widget, cr);
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    if (n->picture != nullptr) {
      cairo_set_source_surface(cr, n->picture, 0, 0);
    } else {
      cairo_set_source_rgba(cr, 0, 0, 0, 0);
    }
    cairo_paint(cr);
    cairo_restore(cr);
    return TRUE;
  }

  // WebKit marks what changed by invalidating the view's window.
  void watch_invalidations(GtkWidget* view) {
    GdkWindow* window = gtk_widget_get_window(view);
    if (window == nullptr) return;
    g_object_set_data(G_OBJECT(window), "tovik-transport", this);
    gdk_window_set_invalidate_handler(window, +[](GdkWindow* invalid, cairo_region_t*) {
      auto* self = static_cast<Impl*>(g_object_get_data(G_OBJECT(invalid), "tovik-transport"));
      if (self == nullptr) return;
      for (auto& [label, n] : self->windows) {
        if (n->view == nullptr || gtk_widget_get_window(GTK_WIDGET(n->view)) != invalid) continue;
        if (!n->redrawing) self->ask_picture(*n);
        return;
      }
    });
  }

  void ask_picture(Native& n) {
    if (n.view == nullptr) return;
    if (n.picture_pending) {
      n.picture_stale = true;
      return;
    }
    n.picture_pending = true;
    n.picture_stale = false;
    webkit_web_view_get_snapshot(
        n.view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_TRANSPARENT_BACKGROUND, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<WindowRef> ref(static_cast<WindowRef*>(data));
          GError* error = nullptr;
          cairo_surface_t* picture = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
          g_clear_error(&error);
          Native* n = ref->resolve();
          if (n != nullptr && n->view == WEBKIT_WEB_VIEW(source)) {
            ref->self->picture_taken(*n, picture);
          } else if (picture != nullptr) {
            cairo_surface_destroy(picture);
          }
        },
        new WindowRef{alive, this, n.label});
  }

  // Takes the picture (or its absence: the page is gone).
  void picture_taken(Native& n, cairo_surface_t* picture) {
    n.picture_pending = false;
    if (picture != nullptr && cairo_surface_get_type(picture) != CAIRO_SURFACE_TYPE_IMAGE) {
      cairo_surface_destroy(picture);
      picture = nullptr;
    }
    // Taken for a window hidden since: its next showing asks anew.
    if (picture != nullptr && !gtk_widget_get_mapped(GTK_WIDGET(n.view))) {
      cairo_surface_destroy(picture);
      drop_picture(n);
      return;
    }
    if (picture != nullptr) {
      const std::optional<GdkRectangle> changed =
          n.picture != nullptr ? changed_area(n.picture, picture) : whole_area(picture);
      if (!changed) {
        cairo_surface_destroy(picture);
      } else {
        const bool first = n.picture == nullptr;
        drop_picture(n);
        n.picture = picture;
        const bool blank = is_blank(picture);
        if (first || blank != n.picture_blank) {
          n.picture_blank = blank;
          apply_input_shape(n);
        }
        // Only what changed is drawn again, as WebKit itself would.
        n.redrawing = true;
        gtk_widget_queue_draw_area(GTK_WIDGET(n.view), changed->x, changed->y, changed->width, changed->height);
        n.redrawing = false;
        if (shaped) apply_bounding_shape(n, n.picture);
      }
    }
    if (n.picture_stale) ask_picture(n);
  }

  // In the view's coordinates (a picture is in device pixels, its scale noted).
  static GdkRectangle to_view(cairo_surface_t* picture, int left, int top, int right, int bottom) {
    double sx = 1, sy = 1;
    cairo_surface_get_device_scale(picture, &sx, &sy);
    const int x = static_cast<int>(std::floor(left / sx)), y = static_cast<int>(std::floor(top / sy));
    return {x, y, static_cast<int>(std::ceil(right / sx)) - x, static_cast<int>(std::ceil(bottom / sy)) - y};
  }

  // Whether every pixel of the picture is fully clear.
  static bool is_blank(cairo_surface_t* picture) {
    cairo_surface_flush(picture);
    const unsigned char* data = cairo_image_surface_get_data(picture);
    if (data == nullptr || cairo_image_surface_get_format(picture) != CAIRO_FORMAT_ARGB32) return false;
    const int width = cairo_image_surface_get_width(picture), height = cairo_image_surface_get_height(picture);
    const int stride = cairo_image_surface_get_stride(picture);
    for (int y = 0; y < height; ++y) {
      // Premultiplied: a clear pixel is all zero.
      const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
      for (int x = 0; x < width; ++x) {
        if (row[x] != 0) return false;
      }
    }
    return true;
  }

  static std::optional<GdkRectangle> whole_area(cairo_surface_t* picture) {
    return to_view(picture, 0, 0, cairo_image_surface_get_width(picture), cairo_image_surface_get_height(picture));
  }

  // The smallest rectangle holding every pixel that differs; none when the
  // pictures are the same, the whole picture when their sizes differ.
  static std::optional<GdkRectangle> changed_area(cairo_surface_t* old, cairo_surface_t* now) {
    const int width = cairo_image_surface_get_width(now), height = cairo_image_surface_get_height(now);
    const int stride = cairo_image_surface_get_stride(now);
    cairo_surface_flush(old);
    cairo_surface_flush(now);
    const unsigned char* a = cairo_image_surface_get_data(old);
    const unsigned char* b = cairo_image_surface_get_data(now);
    if (a == nullptr || b == nullptr || width != cairo_image_surface_get_width(old) ||
        height != cairo_image_surface_get_height(old) || stride != cairo_image_surface_get_stride(old) ||
        cairo_image_surface_get_format(now) != CAIRO_FORMAT_ARGB32 ||
        cairo_image_surface_get_format(old) != CAIRO_FORMAT_ARGB32) {
      return whole_area(now);
    }
    const auto row_bytes = static_cast<std::size_t>(width) * 4;
    auto row = [&](const unsigned char* p, int y) { return p + static_cast<std::ptrdiff_t>(y) * stride; };
    int top = 0;
    while (top < height && std::memcmp(row(a, top), row(b, top), row_bytes) == 0) ++top;
    if (top == height) return std::nullopt;
    int bottom = height;
    while (bottom > top && std::memcmp(row(a, bottom - 1), row(b, bottom - 1), row_bytes) == 0) --bottom;
    int left = width, right = 0;
    for (int y = top; y < bottom; ++y) {
      const auto* pa = reinterpret_cast<const std::uint32_t*>(row(a, y));
      const auto* pb = reinterpret_cast<const std::uint32_t*>(row(b, y));
      for (int x = 0; x < left; ++x) {
        if (pa[x] != pb[x]) {
          left = x;
          break;
        }
      }
      for (int x = width - 1; x >= right; --x) {
        if (pa[x] != pb[x]) {
          right = x + 1;
          break;
        }
      }
    }
    return to_view(now, left, top, right, bottom);
  }

  static void drop_picture(Native& n) {
    if (n.picture != nullptr) cairo_surface_destroy(n.picture);
    n.picture = nullptr;
  }

  // ---- without a compositing manager ----

  // A transparent window is see-through only with a compositing manager.
  // Without one its bounding shape follows what its page draws (the pixels
  // more than half opaque, from the picture the view is drawn from), so
  // nothing is drawn inside a dark box and what the page stops drawing leaves
  // the screen.
  void follow_compositing() {
    GdkScreen* screen = gdk_screen_get_default();
    if (screen == nullptr) return;
    shaped = !gdk_screen_is_composited(screen);
    for (auto& [label, n] : windows) {
      if (!n->transparent || n->window == nullptr) continue;
      if (!shaped) {
        gtk_widget_shape_combine_region(n->window, nullptr);
      } else if (n->picture != nullptr) {
        apply_bounding_shape(*n, n->picture);
      }
    }
  }

  // Through GTK, which keeps a widget's shapes and gives them again to a window
  // it lays out anew; a shape set on the window alone can be lost that way.
  static void apply_bounding_shape(Native& n, cairo_surface_t* picture) {
    if (gtk_widget_get_window(n.window) == nullptr) return;
    cairo_region_t* drawn = gdk_cairo_region_create_from_surface(picture);
    gtk_widget_shape_combine_region(n.window, drawn);
    cairo_region_destroy(drawn);
  }

  // The move follows the pointer while the button that pressed in the page stays down.
  void begin_drag(Native& n) {
    int button = 1;
    int x = 0, y = 0;
    guint32 time = GDK_CURRENT_TIME;
    if (n.last_press) {
      button = static_cast<int>(n.last_press->button);
      x = static_cast<int>(n.last_press->x_root);
      y = static_cast<int>(n.last_press->y_root);
      time = n.last_press->time;
    } else if (GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(n.window))) {
      gdk_device_get_position(gdk_seat_get_pointer(seat), nullptr, &x, &y);
    }
    gtk_window_begin_move_drag(GTK_WINDOW(n.window), button, x, y, time);
  }

  // ---- IPC ----

  void on_message(WebKitUserContentManager* content, JSCValue* value, WebKitScriptMessageReply* reply) {
    auto pending = std::make_shared<PendingReply>();
    pending->reply = webkit_script_message_reply_ref(reply);
    pending->context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
    Native* n = nullptr;
    for (const auto& [label, candidate] : windows) {
      if (candidate->content == content) n = candidate.get();
    }
    // Only the program's own pages speak for a window.
    if (n == nullptr || n->view == nullptr || !same_origin_page(webkit_web_view_get_uri(n->view))) {
      pending->refuse("forbidden");
      return;
    }
    if (!jsc_value_is_string(value)) {
      pending->refuse("bad request: not a string");
      return;
    }
    std::shared_ptr<char> text(jsc_value_to_string(value), g_free);
    auto read = [text, pending, self = this, shell = &shell, label = n->label, token = std::weak_ptr<bool>(alive)] {
      read_message(self, *shell, label, token, pending, std::string_view(text.get()));
    };
    // A small one is read on the main loop's next turn, outside WebKit's
    // signal, in the order the messages came.
    if (std::strlen(text.get()) >= kLargeMessage) {
      std::thread(std::move(read)).detach();
    } else {
      (void)shell.loop().post(std::move(read));
    }
  }

  // On the main loop, or for a large message on a thread of its own, which
  // may outlive the transport: `self` is reached only while `token` says it is
  // alive. Every message is answered or refused, always on the main thread,
  // which owns WebKit's reply.
  static void read_message(Impl* self, Shell& target, const std::string& label, const std::weak_ptr<bool>& token,
                           std::shared_ptr<PendingReply> pending, std::string_view text) {
    auto answered = std::make_shared<std::atomic<bool>>(false);
    auto reply = [self, token, pending, answered](Result<json::Value> r) {
      if (answered->exchange(true)) return;
      json::Value body{{"ok", r.has_value()}};
      if (r) {
        body["value"] = std::move(*r);
      } else {
        body["error"] = r.error();
      }
      auto live = token.lock();
      if (!live || !*live) return;
      self->later([pending, text = json::to_compact(body)](Impl&) { pending->answer(text); });
    };
    // A message that is no call is refused: the page's promise rejects with the reason.
    auto refuse = [self, token, pending](std::string reason) {
      auto live = token.lock();
      if (!live || !*live) return;
      self->later([pending, reason = std::move(reason)](Impl&) { pending->refuse(reason.c_str()); });
    };
    auto parsed = json::parse(text, ipc_parse_options());
    if (!parsed) return refuse("bad request: " + parsed.error());
    json::Value::iterator cmd;
    if (!parsed->is_object() || (cmd = parsed->find("cmd")) == parsed->end() || !cmd->is_string()) {
      return refuse("bad request: no cmd");
    }
    json::Value& message = *parsed;
    json::Value args = json::Value::object();
    if (auto a = message.find("args"); a != message.end()) args = std::move(*a);
    target.invoke(CommandCall{cmd->get<std::string>(), std::move(args), label}, std::move(reply));
  }

  void evaluate(std::string_view label, const std::string& script) {
    Native* n = find(label);
    if (n == nullptr || n->view == nullptr) return;
    webkit_web_view_evaluate_javascript(n->view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  }

  void deliver(const PageEvent& event) {
    json::Value message{{"kind", "message"}, {"event", event.event}, {"payload", event.payload}};
    if (event.target) message["target"] = *event.target;
    later([script = receive_call(message), target = event.target](Impl& me) {
      if (target) {
        me.evaluate(*target, script);
        return;
      }
      for (const auto& [label, n] : me.windows) me.evaluate(label, script);
    });
  }
};

// ---- the transport ----

DesktopTransport::DesktopTransport(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Result<std::unique_ptr<DesktopTransport>> DesktopTransport::attach(Shell& shell, DesktopTransportOptions options) {
  if (auto opened = open_display(); !opened) return std::unexpected(opened.error());
  auto impl = std::make_unique<Impl>(shell, std::move(options));
  if (auto made = impl->make_context(); !made) return std::unexpected(made.error());
  Impl& ref = *impl;
  ref.dialogs = std::make_unique<GtkDialogs>([&ref](std::string_view label) -> GtkWindow* {
    Native* n = ref.find(label);
    return n != nullptr && n->window != nullptr ? GTK_WINDOW(n->window) : nullptr;
  });
  if (ref.options.tray) {
    const std::filesystem::path icons = std::filesystem::path(g_get_user_runtime_dir()) /
                                        ("tovikfelba-tray-" + std::to_string(::getpid()));
    ref.tray = std::make_unique<GtkTray>(
        icons,
        [&ref](const std::string& icon, const std::string& item) { (void)ref.shell.click_tray_item(icon, item); },
        ref.options.diagnostic);
  }
  shell.set_startup_script_provider([](std::string_view label) {
    const json::Value meta{{"transport", "desktop"}, {"label", std::string(label)}};
    return std::vector<std::string>{
        "window.__TOVIK_SHELL__=" + script_safe_json(meta) + ";",
        "Object.freeze(window.__TOVIK_SHELL__);",
    };
  });
  if (GdkScreen* screen = gdk_screen_get_default()) {
    ref.composited_handler = g_signal_connect(screen, "composited-changed", G_CALLBACK(+[](GdkScreen*, gpointer data) {
                                                static_cast<Impl*>(data)->follow_compositing();
                                              }),
                                              &ref);
  }
  ref.follow_compositing();
  shell.set_native_windows(impl.get());
  shell.set_dialogs(impl->dialogs.get());
  shell.loop().set_foreign_loop(impl.get());
  std::unique_ptr<DesktopTransport> transport(new DesktopTransport(std::move(impl)));
  shell.add_event_sink(transport.get());
  return transport;
}

DesktopTransport::~DesktopTransport() {
  impl_->shell.remove_event_sink(this);
  impl_->shell.loop().set_foreign_loop(nullptr);
  impl_->shell.set_native_windows(nullptr);
  impl_->shell.set_dialogs(nullptr);
}

void DesktopTransport::deliver(const PageEvent& event) { impl_->deliver(event); }

void DesktopTransport::page_reloaded(const std::string& label) {
  impl_->later([label](Impl& me) {
    Native* n = me.find(label);
    if (n == nullptr || n->view == nullptr) return;
    // A view made anew after a crash has not loaded its page yet.
    if (webkit_web_view_get_uri(n->view) == nullptr) {
      webkit_web_view_load_uri(n->view, n->url.c_str());
    } else {
      webkit_web_view_reload(n->view);
    }
  });
}

void DesktopTransport::window_closed(const std::string& label) {
  impl_->later([label](Impl& me) {
    auto it = me.windows.find(label);
    if (it == me.windows.end()) return;
    Impl::destroy_native(*it->second);
    me.windows.erase(it);
  });
}

void DesktopTransport::tray_changed(const TrayIconState& state) {
  if (impl_->tray) impl_->tray->update(state);
}

unsigned long DesktopTransport::x11_window(std::string_view label) const {
  Native* n = impl_->find(label);
  if (n == nullptr || n->window == nullptr) return 0;
  GdkWindow* gdk = gtk_widget_get_window(n->window);
  if (gdk == nullptr || !GDK_IS_X11_WINDOW(gdk)) return 0;
  return gdk_x11_window_get_xid(gdk);
}

Result<std::string> DesktopTransport::run_script(std::string_view label, std::string_view script) {
  Native* n = impl_->find(label);
  if (n == nullptr || n->view == nullptr) return fail("run script: window not found: " + std::string(label));
  struct Outcome {
    bool done = false;
    Result<std::string> value = fail("no answer");
  };
  auto outcome = std::make_shared<Outcome>();
  auto* keep = new std::shared_ptr<Outcome>(outcome);
  const std::string body(script);
  webkit_web_view_call_async_javascript_function(
      n->view, body.c_str(), static_cast<gssize>(body.size()), nullptr, nullptr, nullptr, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::shared_ptr<Outcome>> held(static_cast<std::shared_ptr<Outcome>*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        Outcome& o = **held;
        o.done = true;
        if (value == nullptr) {
          o.value = fail(std::string("run script: ") + (error != nullptr ? error->message : "failed"));
          g_clear_error(&error);
          return;
        }
        char* text = jsc_value_is_undefined(value) ? nullptr : jsc_value_to_json(value, 0);
        o.value = std::string(text != nullptr ? text : "null");
        g_free(text);
        g_object_unref(value);
      },
      keep);
  while (!outcome->done) {
    g_main_context_iteration(nullptr, TRUE);
    impl_->shell.loop().run_pending();
  }
  return outcome->value;
}

Status DesktopTransport::terminate_web_process(std::string_view label) {
  Native* n = impl_->find(label);
  if (n == nullptr || n->view == nullptr) return fail("terminate web process: window not found: " + std::string(label));
  webkit_web_view_terminate_web_process(n->view);
  return {};
}

int DesktopTransport::loads_finished(std::string_view label) const {
  Native* n = impl_->find(label);
  return n != nullptr ? n->loads_finished : 0;
}

bool DesktopTransport::tray_shown() const { return impl_->tray && impl_->tray->shown(); }

}  // namespace tovik::shell::desktop
