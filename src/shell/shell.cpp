// The shell core: windows, IPC, events, tray, dialogs, updater and lifecycle.
#include "shell/shell.hpp"

#include <algorithm>
#include <cmath>

#include "support/text.hpp"

namespace tovik::shell {

namespace json = support::json;

namespace {

// Ties windows, commands, events, tray icons, dialogs and the updater to one main loop. A command
// enters through invoke: names beginning with "shell." go to shell_operation, which checks the
// capability and picks the operation by group, and other names go to the program's handler. Events
// leave through the registered sinks. mutex_ guards the windows, handlers, tray records and update
// offers, while delivery_ guards sinks and listeners. Handlers are copied out under mutex_ and
// called after its release, so they can call back into the shell. start() makes the windows before
// it runs the setup routine.
bool valid_event_name(std::string_view name) {
  if (name.empty() || name.size() > 128) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == ':' || c == '/';
  });
}

Result<std::string> string_arg(const json::Value& args, const char* key) {
  auto it = args.find(key);
  if (it == args.end() || !it->is_string()) return fail(std::string("missing string argument ") + key);
  return it->get<std::string>();
}

// A value of the wrong type counts as absent: {"title": 5} gives no title and no error, unlike
// string_arg, which fails.
std::optional<std::string> optional_string(const json::Value& args, const char* key) {
  auto it = args.find(key);
  if (it == args.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// An absent or null "filters" means no filters. Otherwise one malformed entry rejects the whole
// list, so a dialog is not opened with part of what was asked.
Result<std::vector<DialogFilter>> filters_arg(const json::Value& args) {
  std::vector<DialogFilter> out;
  auto it = args.find("filters");
  if (it == args.end() || it->is_null()) return out;
  if (!it->is_array()) return fail("filters is not a list");
  for (const auto& f : *it) {
    if (!f.is_object() || !f.contains("name") || !f["name"].is_string() || !f.contains("extensions") ||
        !f["extensions"].is_array()) {
      return fail("a filter needs a name and a list of extensions");
    }
    DialogFilter filter{f["name"].get<std::string>(), {}};
    for (const auto& e : f["extensions"]) {
      if (!e.is_string()) return fail("an extension is not a string");
      filter.extensions.push_back(e.get<std::string>());
    }
    out.push_back(std::move(filter));
  }
  return out;
}

// Gives null whatever the status holds, so the caller must have returned the error already, as
// `done` in window_operation does.
json::Value status_value(const Status& s) {
  (void)s;
  return nullptr;
}

Result<json::Value> null_or_error(const Status& s) {
  if (!s) return std::unexpected(s.error());
  return json::Value();
}

}  // namespace

std::string command_not_found(std::string_view name) { return "Command " + std::string(name) + " not found"; }

// An object that names a key twice, such as {"x": 1, "x": 2}, is to be refused and not settled by
// picking one of the values.
json::ParseOptions ipc_parse_options() { return {.duplicate_keys = json::DuplicateKeys::refuse}; }

// Members are initialised in the order the class declares them, not the order written here. The
// loop reads options_, and the updater reads config_, options_ and http_fetcher_, so those must be
// declared before their users. The built-in fetcher is made only when the options bring none; the
// updater borrows a raw pointer to whichever is used.
Shell::Shell(config::AppConfig config, config::Capability capability, const config::AssetMap& assets,
             ShellOptions options)
    : config_(std::move(config)),
      capability_(std::move(capability)),
      assets_(assets),
      options_(std::move(options)),
      loop_(options_.platform != nullptr ? &options_.platform->messages : nullptr),
      http_fetcher_(options_.update_fetcher != nullptr
                        ? nullptr
                        : std::make_unique<HttpUpdateFetcher>(
                              HttpUpdateFetcherOptions{.redirect_check = options_.redirect_check})),
      updater_(UpdaterOptions{
          .endpoints = config_.updater.endpoints,
          .public_key = config_.updater.public_key,
          .install_mode = config_.updater.windows_install_mode,
          .current_version = config_.identity.version,
          .package_name = config_.identity.package_name,
          .download_folder = options_.download_folder,
          .fetcher = options_.update_fetcher != nullptr ? options_.update_fetcher : http_fetcher_.get(),
          .runner = options_.platform != nullptr ? &options_.platform->installer : nullptr,
          .files = options_.files,
      }) {}

Shell::~Shell() = default;

void Shell::set_command_handler(CommandHandler handler) {
  std::lock_guard hold(mutex_);
  command_handler_ = std::move(handler);
}

void Shell::set_window_event_handler(WindowEventHandler handler) {
  std::lock_guard hold(mutex_);
  window_event_handler_ = std::move(handler);
}

void Shell::set_setup(SetupRoutine setup) {
  std::lock_guard hold(mutex_);
  setup_ = std::move(setup);
}

// Set this before start(): create_windows announces each window as it makes it, and setting the
// pointer later does not announce the windows already made.
void Shell::set_native_windows(NativeWindows* native) { native_ = native; }

void Shell::set_dialogs(Dialogs* dialogs) { options_.dialogs = dialogs; }

AppInfo Shell::app_info() const {
  return AppInfo{config_.identity.product_name, config_.identity.version, config_.identity.identifier,
                 std::string(kShellVersion)};
}

Status Shell::create_windows() {
  auto& desktop = options_.platform->desktop;
  // Used when the desktop reports no monitor at the origin or cannot describe it.
  platform::Rect area{0, 0, 1920, 1040};
  if (auto monitor = desktop.monitor_from_point({0, 0})) {
    if (auto info = desktop.monitor_info(*monitor)) area = info->work_area;
  }
  const double f = options_.scale_factor;
  int cascade = 0;
  for (const auto& def : config_.windows) {
    if (!def.create) continue;
    // The configured size is the inner one in logical units, so the frame is added after scaling.
    // A decorated 800 x 600 window at factor 1.5 gets a frame of 24 and 59 (58.5 rounded away from
    // zero), hence an outer size of 1224 x 959.
    const std::int32_t frame_x = def.decorations ? static_cast<std::int32_t>(std::lround(16 * f)) : 0;
    const std::int32_t frame_y = def.decorations ? static_cast<std::int32_t>(std::lround(39 * f)) : 0;
    const std::int32_t w = static_cast<std::int32_t>(std::lround(def.width * f)) + frame_x;
    const std::int32_t h = static_cast<std::int32_t>(std::lround(def.height * f)) + frame_y;
    // Windows that are not centred step down and right by 24 pixels each: the first sits at the
    // area's corner, the second at +24, the third at +48. Centred ones do not use up a step.
    std::int32_t left = area.left + 24 * cascade;
    std::int32_t top = area.top + 24 * cascade;
    if (def.center) {
      // With the fallback area, the 1224 x 959 window lands at left (1920 - 1224) / 2 = 348 and
      // top (1040 - 959) / 2 = 40. A window wider than the area gets a left edge before the area's
      // own.
      left = area.left + (area.width() - w) / 2;
      top = area.top + (area.height() - h) / 2;
    } else {
      ++cascade;
    }
    std::uint32_t style = 0;
    if (def.transparent) style |= platform::exstyle::kLayered;
    if (def.skip_taskbar) style |= platform::exstyle::kToolWindow;
    if (def.always_on_top) style |= platform::exstyle::kTopmost;
    auto handle = desktop.create_window(platform::WindowSpec{
        .class_name = u"TovikFelbaWebView",
        .title = support::utf8_to_utf16(def.title),
        .rect = {left, top, left + w, top + h},
        .visible = def.visible,
        .extended_style = style,
    });
    if (!handle) return fail("create window " + def.label + ": " + handle.error());
    auto window = std::make_shared<WebWindow>(*this, def, *handle, f);
    {
      // The window is listed before the native side hears of it, so a lookup by label from
      // window_created finds it. The lock ends first, since window() takes the same one.
      std::lock_guard hold(mutex_);
      windows_.push_back(window);
    }
    if (native_ != nullptr) {
      if (auto made = native_->window_created(*window); !made) {
        return fail("create window " + def.label + ": " + made.error());
      }
    }
  }
  return {};
}

Status Shell::start() {
  // Must come first, because create_windows uses the platform without checking it.
  if (options_.platform == nullptr) return fail("start shell: no platform");
  // The calling thread is the main thread from here on.
  loop_.run_pending();
  if (auto ok = create_windows(); !ok) return ok;
  SetupRoutine setup;
  {
    std::lock_guard hold(mutex_);
    setup = setup_;
  }
  // Runs on the calling thread once every configured window exists, so the routine can find them
  // by label. Its error ends the start, and run() then returns that error without entering the
  // loop.
  if (setup) {
    if (auto ok = setup(*this); !ok) return fail("setup: " + ok.error());
  }
  return {};
}

Result<int> Shell::run() {
  if (auto ok = start(); !ok) return std::unexpected(ok.error());
  return loop_.run();
}

// Null when no window has the label. The shared pointer keeps the object alive even if the window
// is destroyed and leaves the list while the caller still holds it, which is why users such as
// change_scale_factor call check_open.
std::shared_ptr<WebWindow> Shell::window(std::string_view label) const {
  std::lock_guard hold(mutex_);
  for (const auto& w : windows_) {
    if (w->label() == label) return w;
  }
  return nullptr;
}

std::vector<std::shared_ptr<WebWindow>> Shell::windows() const {
  std::lock_guard hold(mutex_);
  return windows_;
}

void Shell::window_destroyed(WebWindow& window) {
  std::shared_ptr<WebWindow> keep;
  {
    std::lock_guard hold(mutex_);
    auto it = std::find_if(windows_.begin(), windows_.end(), [&](const auto& w) { return w.get() == &window; });
    // A second report for the same window ends here, so its destroyed event goes out once.
    if (it == windows_.end()) return;
    // The list may hold the last reference; without this copy `window` could dangle during the
    // handler and the label() calls below.
    keep = *it;
    windows_.erase(it);
  }
  WindowEvent event;
  event.kind = WindowEvent::Kind::destroyed;
  // By now the window is off the list, so a handler that looks up its label gets null. The program
  // hears of the end before the sinks do.
  window_event(window, event);
  std::lock_guard hold(delivery_);
  for (auto* sink : sinks_) sink->window_closed(window.label());
}

void Shell::page_reloaded(const std::string& label) {
  std::lock_guard hold(delivery_);
  for (auto* sink : sinks_) sink->page_reloaded(label);
}

void Shell::window_event(WebWindow& window, WindowEvent& event) {
  WindowEventHandler handler;
  {
    std::lock_guard hold(mutex_);
    // The handler gets the caller's event by reference, so anything it writes there is visible to
    // the caller afterwards.
    handler = window_event_handler_;
  }
  if (handler) handler(window, event);
}

void Shell::focus_changed(WebWindow* gained) {
  if (focused_ == gained) return;
  WebWindow* lost = focused_;
  // Stored before any handler runs, so a nested report of the same window returns at the first
  // line. The loss is then reported before the gain, and a null `gained` means that no shell
  // window has the focus.
  focused_ = gained;
  if (lost != nullptr) {
    lost->focused_ = false;
    WindowEvent event;
    event.kind = WindowEvent::Kind::focused;
    event.focused = false;
    window_event(*lost, event);
    deliver(PageEvent{std::string(kFocusChanged), false, lost->label()});
  }
  if (gained != nullptr) {
    gained->focused_ = true;
    WindowEvent event;
    event.kind = WindowEvent::Kind::focused;
    event.focused = true;
    window_event(*gained, event);
    deliver(PageEvent{std::string(kFocusChanged), true, gained->label()});
  }
}

Status Shell::change_scale_factor(std::string_view label, double scale_factor) {
  auto w = window(label);
  if (!w) return fail("window not found: " + std::string(label));
  // Written as a negation so that NaN, for which every comparison is false, is refused along with
  // zero and negatives.
  if (!(scale_factor > 0)) return fail("scale factor must be positive");
  auto r = loop_.run_on_main([&]() -> Status {
    if (auto ok = w->check_open(); !ok) return ok;
    auto size = w->inner_size();
    if (!size) return std::unexpected(size.error());
    // The ratio needs the old factor, so it is computed before the new one is stored. Going from
    // 1.25 to 1.5 gives 1.2, and an inner width of 1000 is reported as 1200. The new size goes
    // into the event only; nothing here resizes the window.
    const double ratio = scale_factor / w->scale_factor_;
    w->scale_factor_ = scale_factor;
    WindowEvent event;
    event.kind = WindowEvent::Kind::scale_factor_changed;
    event.scale_factor = scale_factor;
    event.size = {static_cast<std::uint32_t>(std::lround(size->width * ratio)),
                  static_cast<std::uint32_t>(std::lround(size->height * ratio))};
    window_event(*w, event);
    return {};
  });
  // Two results are nested here: the outer one fails when the loop closed before the task could
  // run, the inner one is the operation's own status. The tray methods unpack theirs in the same
  // way.
  if (!r) return std::unexpected(r.error());
  return *r;
}

// ---- events ----

void Shell::deliver(const PageEvent& event) {
  std::lock_guard hold(delivery_);
  // Sinks and listeners are called on the emitting thread with delivery_ held, so events from
  // several threads go out one after another, and a slow receiver holds up the others.
  for (auto* sink : sinks_) sink->deliver(event);
  if (event.target) return;  // shell notices are for pages only
  // Matches are copied out first, so listeners_ is not being walked while the callbacks run.
  std::vector<BackendListener> matching;
  for (const auto& [id, entry] : listeners_) {
    if (entry.first == event.event) matching.push_back(entry.second);
  }
  for (const auto& l : matching) l(event.payload);
}

Status Shell::emit(std::string_view event, const json::Value& payload) {
  if (!valid_event_name(event)) return fail("emit: bad event name");
  deliver(PageEvent{std::string(event), payload, std::nullopt});
  return {};
}

Status Shell::emit_to(std::string_view target, std::string_view event, const json::Value& payload) {
  if (!valid_event_name(event)) return fail("emit: bad event name");
  // An unknown target is an error for the sender, where a broadcast with no receivers succeeds.
  // Backend listeners do not hear targeted events.
  if (!window(target)) return fail("emit: window not found: " + std::string(target));
  std::lock_guard hold(delivery_);
  for (auto* sink : sinks_) sink->deliver(PageEvent{std::string(event), payload, std::string(target)});
  return {};
}

int Shell::listen(std::string event, BackendListener listener) {
  std::lock_guard hold(delivery_);
  const int id = next_listener_++;
  listeners_[id] = {std::move(event), std::move(listener)};
  return id;
}

void Shell::unlisten(int id) {
  std::lock_guard hold(delivery_);
  // An unknown id, or one already removed, changes nothing.
  listeners_.erase(id);
}

void Shell::add_event_sink(PageEventSink* sink) {
  std::lock_guard hold(delivery_);
  sinks_.push_back(sink);
}

void Shell::remove_event_sink(PageEventSink* sink) {
  std::lock_guard hold(delivery_);
  // Taking delivery_ waits for a delivery running on another thread, so once this returns no other
  // thread is still inside the sink and its owner can destroy it. A sink that was added twice
  // loses both entries.
  std::erase(sinks_, sink);
}

// ---- IPC ----

void Shell::invoke(CommandCall call, CommandReply reply) {
  if (call.name.starts_with("shell.")) {
    // Later steps look up keys with find, so anything but an object is turned away before the main
    // loop is involved.
    if (!call.args.is_object()) {
      reply(fail(call.name + ": arguments are not an object"));
      return;
    }
    // Shell operations run on the main loop like the windows they act on.
    auto posted = loop_.run_on_main([this, &call] { return shell_operation(call); });
    reply(posted ? std::move(*posted) : Result<json::Value>(std::unexpected(posted.error())));
    return;
  }
  CommandHandler handler;
  {
    std::lock_guard hold(mutex_);
    handler = command_handler_;
  }
  // True means the handler has taken the command and will answer through `reply`, perhaps later
  // from another thread; false, or no handler at all, means the name is unknown. `call` and
  // `reply` belong to this frame, which waits only until the handler returns, so a later answer
  // needs its own copies.
  auto dispatched = loop_.run_on_main([&] { return handler && handler(call, reply); });
  if (!dispatched) {
    reply(std::unexpected(dispatched.error()));
  } else if (!*dispatched) {
    reply(fail(command_not_found(call.name)));
  }
}

Result<json::Value> Shell::shell_operation(const CommandCall& call) {
  // Checked before anything else, with the full name and the calling window's label, so a refused
  // caller learns nothing about windows or arguments.
  if (!capability_.allows(call.window_label, call.name)) return fail(call.name + " not allowed");
  auto caller = window(call.window_label);
  if (!caller) return fail(call.name + ": window not found: " + call.window_label);
  // Drops the six characters of "shell.". For "shell.window.set_title" the rest is
  // "window.set_title", the dot is at 6, the group is "window" and the operation "set_title". A
  // name without a second dot, such as "shell.app", leaves the operation empty and ends as not
  // supported.
  std::string_view rest = std::string_view(call.name).substr(6);
  const auto dot = rest.find('.');
  const std::string_view group = rest.substr(0, dot);
  const std::string_view op = dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1);
  auto prefixed = [&call](Result<json::Value> r) -> Result<json::Value> {
    if (!r) return fail(call.name + ": " + r.error());
    return r;
  };
  if (group == "window") return prefixed(window_operation(*caller, op, call.args));
  if (group == "event") {
    if (op == "emit" || op == "emit_to") {
      auto name = string_arg(call.args, "event");
      if (!name) return prefixed(std::unexpected(name.error()));
      // Names with this prefix are kept for the shell's own notices. valid_event_name accepts the
      // colon, so the page's name has to be stopped here; backend code that calls emit directly
      // does not pass this test.
      if (name->starts_with("shell:")) return fail(call.name + ": reserved event name");
      // An absent payload reaches receivers as null, the same as an explicit null.
      const json::Value payload = call.args.contains("payload") ? call.args["payload"] : json::Value();
      if (op == "emit") return prefixed(null_or_error(emit(*name, payload)));
      auto target = string_arg(call.args, "target");
      if (!target) return prefixed(std::unexpected(target.error()));
      return prefixed(null_or_error(emit_to(*target, *name, payload)));
    }
    if (op == "listen" || op == "unlisten") return json::Value();  // subscriptions live in the transport
  }
  if (group == "app") {
    const AppInfo info = app_info();
    if (op == "version") return info.version;
    if (op == "shell_version") return info.shell_version;
    if (op == "identifier") return info.identifier;
    if (op == "bundle_type") return "nsis";
    if (op == "supports_multiple_windows") return true;
  }
  if (group == "dialog") {
    if (op == "message") {
      auto message = string_arg(call.args, "message");
      if (!message) return prefixed(std::unexpected(message.error()));
      show_message(MessageDialogRequest{call.window_label, *message, optional_string(call.args, "title"),
                                        optional_string(call.args, "kind").value_or("info")});
      return json::Value();
    }
    if (op == "open" || op == "save") {
      auto filters = filters_arg(call.args);
      if (!filters) return prefixed(std::unexpected(filters.error()));
      FileDialogRequest request{
          .kind = op == "open" ? FileDialogRequest::Kind::open : FileDialogRequest::Kind::save,
          .window_label = call.window_label,
          .title = optional_string(call.args, "title"),
          .filters = std::move(*filters),
          .default_path = optional_string(call.args, "defaultPath"),
          .multiple = op == "open" && call.args.value("multiple", false),
          .directory = op == "open" && call.args.value("directory", false),
      };
      auto paths = pick_files(request);
      // The reply's shape follows the request, not the number of paths: cancelled gives null,
      // `multiple` gives a list even for one path, and otherwise it is a plain string. A save
      // request cannot set `multiple`, so it answers with a string or null.
      if (paths.empty()) return json::Value();
      if (request.multiple) return json::Value(paths);
      return json::Value(paths.front());
    }
  }
  if (group == "updater") return prefixed(updater_operation(call, op));
  // Also reached by unknown operations of the event, app and dialog groups, whose tests fall
  // through. The window and updater groups return their own "not supported", which `prefixed`
  // turns into the same text.
  return fail(call.name + ": not supported");
}

Result<json::Value> Shell::window_operation(WebWindow& w, std::string_view op, const json::Value& args) {
  // Setters answer null on success and getters a bare value or a small object. Errors go back
  // without the command's name, which shell_operation puts in front.
  auto done = [](Status s) -> Result<json::Value> {
    if (!s) return std::unexpected(s.error());
    return status_value(s);
  };
  auto boolean = [](Result<bool> b) -> Result<json::Value> {
    if (!b) return std::unexpected(b.error());
    return json::Value(*b);
  };
  if (op == "show") return done(w.show());
  if (op == "hide") return done(w.hide());
  if (op == "close") return done(w.close());
  if (op == "set_focus") return done(w.set_focus());
  if (op == "minimize") return done(w.minimize());
  if (op == "center") return done(w.center());
  if (op == "start_dragging") return done(w.start_dragging());
  if (op == "is_visible") return boolean(w.is_visible());
  if (op == "is_focused") return boolean(w.is_focused());
  if (op == "is_minimized") return boolean(w.is_minimized());
  if (op == "is_resizable") return boolean(w.is_resizable());
  if (op == "is_decorated") return boolean(w.is_decorated());
  if (op == "is_always_on_top") return boolean(w.is_always_on_top());
  if (op == "title") {
    auto t = w.title();
    if (!t) return std::unexpected(t.error());
    return json::Value(*t);
  }
  if (op == "set_title") {
    auto t = string_arg(args, "title");
    if (!t) return std::unexpected(t.error());
    return done(w.set_title(*t));
  }
  if (op == "scale_factor") {
    auto f = w.scale_factor();
    if (!f) return std::unexpected(f.error());
    return json::Value(*f);
  }
  if (op == "outer_position" || op == "inner_position") {
    auto p = op == "outer_position" ? w.outer_position() : w.inner_position();
    if (!p) return std::unexpected(p.error());
    return json::Value{{"x", p->x}, {"y", p->y}};
  }
  if (op == "outer_size" || op == "inner_size") {
    auto s = op == "outer_size" ? w.outer_size() : w.inner_size();
    if (!s) return std::unexpected(s.error());
    return json::Value{{"width", s->width}, {"height", s->height}};
  }
  if (op == "set_position") {
    auto x = args.find("x"), y = args.find("y");
    if (x == args.end() || y == args.end() || !x->is_number_integer() || !y->is_number_integer()) {
      return fail("x and y must be integers");
    }
    const auto xi = x->get<std::int64_t>(), yi = y->get<std::int64_t>();
    // Read as 64 bits first so that a value too large for 32 is refused and not wrapped:
    // 2147483648 would otherwise become -2147483648. Negative coordinates are accepted, as a
    // monitor can lie left of or above the origin.
    if (xi < INT32_MIN || xi > INT32_MAX || yi < INT32_MIN || yi > INT32_MAX) return fail("x and y out of range");
    return done(w.set_position({static_cast<std::int32_t>(xi), static_cast<std::int32_t>(yi)}));
  }
  if (op == "set_size") {
    auto wd = args.find("width"), ht = args.find("height");
    if (wd == args.end() || ht == args.end() || !wd->is_number() || !ht->is_number()) {
      return fail("width and height must be positive numbers");
    }
    const double wv = wd->get<double>(), hv = ht->get<double>();
    // The negated test also catches NaN. Both limits are exclusive: 0 and 100000 fail, 99999.5
    // passes. Unlike positions, sizes can be fractions, because they are logical units.
    if (!(wv > 0 && hv > 0 && wv < 100000 && hv < 100000)) return fail("width and height must be positive numbers");
    return done(w.set_logical_size(wv, hv));
  }
  if (op == "set_ignore_cursor_events") {
    auto it = args.find("ignore");
    if (it == args.end() || !it->is_boolean()) return fail("ignore must be a boolean");
    return done(w.set_ignore_cursor_events(it->get<bool>()));
  }
  return fail("not supported");
}

Result<json::Value> Shell::updater_operation(const CommandCall& call, std::string_view op) {
  if (op == "check") {
    auto found = updater_.check();
    if (!found) return std::unexpected(found.error());
    // The check has three outcomes: an error, null for no update, or an offer. Hence the double
    // dereference below, once for the result and once for the optional.
    if (!found->has_value()) return json::Value();
    const AvailableUpdate& u = **found;
    {
      std::lock_guard hold(mutex_);
      // Kept per window, so download_and_install works only for a window whose own check found
      // something. A later find by the same window replaces the offer.
      offered_updates_[call.window_label] = u;
    }
    json::Value reply{{"version", u.version}, {"currentVersion", u.current_version}};
    if (u.date) reply["date"] = *u.date;
    if (u.body) reply["body"] = *u.body;
    return reply;
  }
  if (op == "download_and_install") {
    auto id = string_arg(call.args, "id");
    if (!id) return std::unexpected(id.error());
    std::optional<AvailableUpdate> offer;
    {
      std::lock_guard hold(mutex_);
      // Copied out so that the lock is not held during the download, and so that a new check can
      // replace the stored offer meanwhile.
      if (auto it = offered_updates_.find(call.window_label); it != offered_updates_.end()) offer = it->second;
    }
    if (!offer) return fail("no update was found by a check");
    const std::string target = call.window_label;
    auto ok = updater_.download_and_install(*offer, [&](const DownloadEvent& e) {
      // Each notice repeats the id the page passed, which lets it match progress to its request.
      // With a known length of 5000 and id "7" the first is {"id": "7", "event": "Started",
      // "data": {"contentLength": 5000}}; an unknown length leaves data empty.
      json::Value notice{{"id", *id}};
      switch (e.kind) {
        case DownloadEvent::Kind::started:
          notice["event"] = "Started";
          notice["data"] = json::Value::object();
          if (e.content_length) notice["data"]["contentLength"] = *e.content_length;
          break;
        case DownloadEvent::Kind::progress:
          notice["event"] = "Progress";
          notice["data"] = {{"chunkLength", e.chunk_length}};
          break;
        case DownloadEvent::Kind::finished:
          notice["event"] = "Finished";
          break;
      }
      // The lock is taken for one notice at a time, so other events can go out between two chunks.
      // Only the window that asked is the target.
      std::lock_guard hold(delivery_);
      for (auto* sink : sinks_) sink->deliver(PageEvent{std::string(kUpdaterProgress), notice, target});
    });
    if (!ok) return std::unexpected(ok.error());
    return json::Value();
  }
  return fail("not supported");
}

// ---- asset scheme ----

std::vector<std::string> Shell::startup_scripts(std::string_view label) const {
  std::function<std::vector<std::string>(std::string_view)> provider;
  {
    std::lock_guard hold(mutex_);
    provider = script_provider_;
  }
  // A provider replaces the default scripts entirely; nothing below is added to its list.
  if (provider) return provider(label);
  const json::Value meta{{"transport", "headless"}, {"label", std::string(label)}};
  // Order matters: the object must exist before it is frozen. Object.freeze is shallow, which is
  // enough because both fields are strings.
  return {
      "window.__TOVIK_SHELL__=" + script_safe_json(meta) + ";",
      "Object.freeze(window.__TOVIK_SHELL__);",
  };
}

void Shell::set_startup_script_provider(std::function<std::vector<std::string>(std::string_view)> provider) {
  std::lock_guard hold(mutex_);
  script_provider_ = std::move(provider);
}

AssetResponse Shell::serve(std::string_view label, std::string_view request, bool inject_startup_scripts) const {
  const auto scripts = inject_startup_scripts ? startup_scripts(label) : std::vector<std::string>{};
  return serve_asset(assets_, request, config_.content_security_policy, scripts);
}

// ---- dialogs ----

std::vector<std::string> Shell::pick_files(const FileDialogRequest& request) {
  // Without dialogs a request looks like one the user cancelled, so the page gets null and no
  // error. Messages are dropped in the same case.
  if (options_.dialogs == nullptr) return {};
  return options_.dialogs->pick_files(request);
}

void Shell::show_message(const MessageDialogRequest& request) {
  if (options_.dialogs != nullptr) options_.dialogs->show_message(request);
}

// ---- tray ----

Status Shell::create_tray(TrayIconSpec spec) {
  auto r = loop_.run_on_main([&]() -> Status {
    // The test for a taken id and the insertion share one lock, so two creations cannot both claim
    // the id. The id is copied and not moved, since it is still needed as a key and for the notice
    // below.
    std::lock_guard hold(mutex_);
    if (spec.id.empty()) return fail("create tray icon: empty id");
    if (trays_.contains(spec.id)) return fail("create tray icon: id " + spec.id + " is taken");
    trays_[spec.id] = TrayIconState{spec.id, std::move(spec.menu), std::move(spec.tooltip), std::move(spec.icon),
                                    spec.menu_on_left_click, true};
    tray_handlers_[spec.id] = std::move(spec.on_menu_event);
    return {};
  });
  if (!r) return std::unexpected(r.error());
  // Sent after the lock is released, because tray_changed reads the record through tray(), which
  // takes mutex_ again.
  if (*r) tray_changed(spec.id);
  return *r;
}

std::optional<TrayIconState> Shell::tray(std::string_view id) const {
  std::lock_guard hold(mutex_);
  auto it = trays_.find(id);
  if (it == trays_.end()) return std::nullopt;
  return it->second;
}

namespace {
// `change` runs on the main loop with the mutex held, so it may only edit the record it is given;
// a call from it to a shell method that takes the same std::mutex would deadlock.
template <typename F>
Status change_tray(MainLoop& loop, std::mutex& mutex, std::map<std::string, TrayIconState, std::less<>>& trays,
                   std::string_view id, F&& change) {
  auto r = loop.run_on_main([&]() -> Status {
    std::lock_guard hold(mutex);
    auto it = trays.find(id);
    if (it == trays.end()) return fail("tray icon not found: " + std::string(id));
    change(it->second);
    return {};
  });
  if (!r) return std::unexpected(r.error());
  return *r;
}
}  // namespace

Status Shell::set_tray_menu(std::string_view id, TrayMenu menu) {
  auto ok = change_tray(loop_, mutex_, trays_, id, [&](TrayIconState& t) { t.menu = std::move(menu); });
  if (ok) tray_changed(std::string(id));
  return ok;
}

Status Shell::set_tray_tooltip(std::string_view id, std::string tooltip) {
  auto ok = change_tray(loop_, mutex_, trays_, id, [&](TrayIconState& t) { t.tooltip = std::move(tooltip); });
  if (ok) tray_changed(std::string(id));
  return ok;
}

Status Shell::set_tray_icon(std::string_view id, std::optional<RgbaImage> icon) {
  auto ok = change_tray(loop_, mutex_, trays_, id, [&](TrayIconState& t) { t.icon = std::move(icon); });
  if (ok) tray_changed(std::string(id));
  return ok;
}

// Transports hear of it on the main loop, as the change itself was made there.
void Shell::tray_changed(const std::string& id) {
  (void)loop_.run_on_main([this, &id] {
    // The record is read afresh, so sinks get the whole current state and not the single change.
    // If two changes come close together, both notices can carry the later state. The copy also
    // means mutex_ is free again before delivery_ is taken.
    auto state = tray(id);
    if (!state) return;
    std::lock_guard hold(delivery_);
    for (auto* sink : sinks_) sink->tray_changed(*state);
  });
}

Status Shell::click_tray_item(std::string_view id, std::string_view item_id) {
  auto r = loop_.run_on_main([&]() -> Status {
    std::function<void(const std::string&)> handler;
    {
      std::lock_guard hold(mutex_);
      auto it = trays_.find(id);
      if (it == trays_.end()) return fail("tray icon not found: " + std::string(id));
      const auto& menu = it->second.menu;
      auto item = std::find_if(menu.begin(), menu.end(), [&](const TrayMenuItem& m) { return m.id == item_id; });
      // A click on a disabled item, or on one a newer menu no longer has, is ignored and counts as
      // success; only an unknown icon is an error.
      if (item == menu.end() || !item->enabled) return {};
      handler = tray_handlers_[std::string(id)];
    }
    // Called with mutex_ released, so the handler can change its own icon, for instance through
    // set_tray_menu, which locks it. On the main thread that nested call runs at once.
    if (handler) handler(std::string(item_id));
    return {};
  });
  if (!r) return std::unexpected(r.error());
  return *r;
}

std::optional<RgbaImage> Shell::default_window_icon() const {
  if (options_.default_icon_png.empty()) return std::nullopt;
  auto image = decode_png(options_.default_icon_png);
  // An icon that cannot be decoded is treated like none configured; the decoder's error is not
  // passed on.
  if (!image) return std::nullopt;
  return std::move(*image);
}

// ---- lifecycle ----

void Shell::exit(int code) { loop_.request_exit(code); }

Status Shell::restart() {
  if (!options_.relaunch) return fail("restart: cannot start the program again");
  // When the new process could not be started this one goes on: ending it
  // would leave the user with no program at all.
  auto started = options_.relaunch(options_.arguments);
  if (!started) return fail("restart: " + started.error());
  // This only asks the loop to end, and run() returns afterwards. If an exit code was requested
  // earlier, that one stands and not this 0.
  loop_.request_exit(0);
  return {};
}

}  // namespace tovik::shell
