// Window operations, each carried out on the main loop.
#include "shell/web_window.hpp"

#include <algorithm>
#include <cmath>

#include "shell/shell.hpp"
#include "support/text.hpp"

namespace tovik::shell {

namespace {

// Carries out window operations by running their bodies on the main loop, where the window's
// fields are read and changed. A typical body refuses a closed window, asks the platform's desktop
// for the change, updates its own fields, and then tells the native layer through native() and the
// shell through events. The methods ending in _on_main do no switching themselves and expect to be
// called there already. Once closed_ is set, operations that go through check_open fail.
constexpr std::uint32_t kClickThrough = platform::exstyle::kLayered | platform::exstyle::kTransparent;

// Halves round away from zero: 31 logical pixels at a factor of 1.5 are 46.5, which gives 47.
std::int32_t scaled(double logical, double factor) {
  return static_cast<std::int32_t>(std::lround(logical * factor));
}

}  // namespace

// The window behind `handle` is made by the caller. The shell is held by reference and must
// outlive this object.
WebWindow::WebWindow(Shell& shell, config::WindowDefinition definition, platform::WindowHandle handle,
                     double scale_factor)
    : shell_(shell), definition_(std::move(definition)), handle_(handle), scale_factor_(scale_factor) {}

// Does nothing when the shell has no native layer. Callers change their fields first, so the layer
// can read the new state from this window.
void WebWindow::native(const NativeChange& change) {
  if (shell_.native_ != nullptr) shell_.native_->window_changed(*this, change);
}

// Takes in a focus change that the desktop reports. A report that matches focused_ is dropped, so
// repeated ones do not reach the shell. The loop's own result is ignored because there is no
// caller to tell.
void WebWindow::desktop_focus_changed(bool focused) {
  (void)shell_.loop_.run_on_main([&] {
    if (closed_ || focused == focused_) return;
    if (focused) {
      (void)shell_.options_.platform->desktop.set_foreground_window(handle_);
      shell_.focus_changed(this);
    } else {
      // A null window tells the shell that none of its windows holds the focus now.
      shell_.focus_changed(nullptr);
    }
  });
}

// Reads closed_ directly, so it belongs inside a body that already runs on the main loop.
Status WebWindow::check_open() const {
  if (closed_) return fail("window " + definition_.label + " is closed");
  return {};
}

// When the loop cannot run the question, the window counts as closed.
bool WebWindow::is_closed() const {
  auto r = shell_.loop_.run_on_main([this] { return closed_; });
  return !r || *r;
}

// The rectangle holds four margins, not a position: 8 logical pixels at the left, right and bottom
// and 31 at the top. At a factor of 1.5 they are 12, 12, 12 and 47. Without decorations they are
// zero, so the inner and outer areas coincide.
platform::Rect WebWindow::insets() const {
  if (!definition_.decorations) return {};
  return {scaled(8, scale_factor_), scaled(31, scale_factor_), scaled(8, scale_factor_), scaled(8, scale_factor_)};
}

// Every public operation: run `body` on the main loop and flatten its result.
#define TOVIK_ON_MAIN(...)                                    \
  auto outcome = shell_.loop_.run_on_main([&]() __VA_ARGS__); \
  if (!outcome) return std::unexpected(outcome.error());      \
  return std::move(*outcome)

// The first show also starts the page, which page_loads_ being 0 signals. A reload() before it
// raises the count, and then show does not load the page again.
Status WebWindow::show() {
  TOVIK_ON_MAIN({
    if (auto ok = check_open(); !ok) return ok;
    if (auto ok = shell_.options_.platform->desktop.show_window(handle_, true); !ok) return ok;
    if (page_loads_ == 0) {
      // The page reads the program's state as it loads: the events it missed need no replay.
      ++page_loads_;
      shell_.page_reloaded(definition_.label);
    }
    native({NativeChange::Kind::shown});
    return Status{};
  });
}

// Takes back a single counted load, so that the next show() acts as the first one. With a count of
// 0, or of 2 and more, nothing changes. It does not switch to the main loop itself.
void WebWindow::defer_page_load() {
  if (page_loads_ == 1) page_loads_ = 0;
}

// The focus is given up after the desktop has hidden the window; if hiding fails, the focus stays
// as it was.
Status WebWindow::hide() {
  TOVIK_ON_MAIN({
    if (auto ok = check_open(); !ok) return ok;
    if (auto ok = shell_.options_.platform->desktop.show_window(handle_, false); !ok) return ok;
    native({NativeChange::Kind::hidden});
    if (focused_) shell_.focus_changed(nullptr);
    return Status{};
  });
}

Status WebWindow::close() {
  TOVIK_ON_MAIN({ return close_on_main(); });
}

// Handlers get the event by reference and may veto the close. A veto still returns success, so a
// caller who must know the outcome has to ask is_closed().
Status WebWindow::close_on_main() {
  if (auto ok = check_open(); !ok) return ok;
  WindowEvent event;
  event.kind = WindowEvent::Kind::close_requested;
  shell_.window_event(*this, event);
  if (event.close_prevented()) return {};
  return destroy_on_main();
}

// Destroys without asking the handlers. When the desktop refuses, closed_ stays false and the
// window remains usable.
Status WebWindow::destroy_on_main() {
  if (auto ok = check_open(); !ok) return ok;
  if (auto ok = shell_.options_.platform->desktop.destroy_window(handle_); !ok) return ok;
  // Set before the shell is told, so a handler that calls back into this window gets the "is
  // closed" error instead of using a dead handle.
  closed_ = true;
  if (focused_) shell_.focus_changed(nullptr);
  shell_.window_destroyed(*this);
  return {};
}

// For a window that cannot take focus this succeeds without doing anything.
Status WebWindow::set_focus() {
  TOVIK_ON_MAIN({
    if (auto ok = check_open(); !ok) return ok;
    if (!definition_.focusable) return Status{};
    if (auto ok = shell_.options_.platform->desktop.set_foreground_window(handle_); !ok) return ok;
    native({NativeChange::Kind::focus});
    shell_.focus_changed(this);
    return Status{};
  });
}

// The desktop is not called here: the flag records the state and the native layer is told. That is
// why is_minimized() and unminimize() look at both the flag and the desktop.
Status WebWindow::minimize() {
  TOVIK_ON_MAIN({
    if (auto ok = check_open(); !ok) return ok;
    minimized_ = true;
    native({NativeChange::Kind::minimized});
    if (focused_) shell_.focus_changed(nullptr);
    return Status{};
  });
}

// The window's present visibility is passed back to show_window, so restoring a hidden window does
// not reveal it.
Status WebWindow::unminimize() {
  TOVIK_ON_MAIN({
    if (auto ok = check_open(); !ok) return ok;
    if (!minimized_ && !shell_.options_.platform->desktop.is_minimized(handle_)) return Status{};
    minimized_ = false;
    // Showing a minimised window restores it.
    auto& desktop = shell_.options_.platform->desktop;
    if (auto ok = desktop.show_window(handle_, desktop.is_visible(handle_)); !ok) return ok;
    native({NativeChange::Kind::restored});
    return Status{};
  });
}

// Uses the monitor under the window's midpoint, or the one at (0, 0) when the midpoint is off
// every screen. The work area leaves out the taskbar: in one of 1920 by 1040 at the origin, an 800
// by 600 window goes to (560, 220). A window wider than the area gets a negative offset and
// overhangs both sides equally.
Status WebWindow::center() {
  TOVIK_ON_MAIN({
    if (auto ok = check_open(); !ok) return ok;
    auto& desktop = shell_.options_.platform->desktop;
    auto rect = desktop.window_rect(handle_);
    if (!rect) return Status(std::unexpected(rect.error()));
    const platform::Point mid{rect->left + rect->width() / 2, rect->top + rect->height() / 2};
    auto monitor = desktop.monitor_from_point(mid);
    if (!monitor) monitor = desktop.monitor_from_point({0, 0});
    if (!monitor) return Status(fail("center window: no monitor"));
    auto info = desktop.monitor_info(*monitor);
    if (!info) return Status(std::unexpected(info.error()));
    const auto& area = info->work_area;
    const std::int32_t left = area.left + (area.width() - rect->width()) / 2;
    const std::int32_t top = area.top + (area.height() - rect->height()) / 2;
    if (auto ok = desktop.set_window_rect(handle_, {left, top, left + rect->width(), top + rect->height()}); !ok) {
      return ok;
    }
    native({NativeChange::Kind::geometry});
    return Status{};
  });
}

// The new title lives in definition_, where title() reads it back; the desktop is not asked in
// either method.
Status WebWindow::set_title(std::string title) {
  TOVIK_ON_MAIN({
    if (auto ok = check_open(); !ok) return ok;
    definition_.title = std::move(title);
    native({NativeChange::Kind::title});
    return Status{};
  });
}

Result<std::string> WebWindow::title() {
  TOVIK_ON_MAIN({
    if (auto ok = check_open(); !ok) return Result<std::string>(std::unexpected(ok.error()));
    return Result<std::string>(definition_.title);
  });
}

Status WebWindow::set_always_on_top(bool on) {
  TOVIK_ON_MAIN({
    if (auto ok = check_open(); !ok) return ok;
    if (auto ok = shell_.options_.platform->desktop.set_z_order(
            handle_, on ? platform::ZPlacement::topmost() : platform::ZPlacement::not_topmost());
        !ok) {
      return ok;
    }
    native({NativeChange::Kind::always_on_top, on});
    return Status{};
  });
}

// Read from the live window style rather than a stored flag, so it also reflects a change made
// outside set_always_on_top.
Result<bool> WebWindow::is_always_on_top() {
  TOVIK_ON_MAIN({
    if (auto ok = check_open(); !ok) return Result<bool>(std::unexpected(ok.error()));
    auto style = shell_.options_.platform->desktop.extended_style(handle_);
    if (!style) return Result<bool>(std::unexpected(style.error()));
    return Result<bool>((*style & platform::exstyle::kTopmost) != 0);
  });
}

// Reads the current style and changes just the click-through bits, so others such as topmost
// survive. Turning it off for a transparent window clears kTransparent and keeps kLayered.
Status WebWindow::set_ignore_cursor_events(bool ignore) {
  TOVIK_ON_MAIN({
    if (auto ok = check_open(); !ok) return ok;
    auto& desktop = shell_.options_.platform->desktop;
    auto style = desktop.extended_style(handle_);
    if (!style) return Status(std::unexpected(style.error()));
    std::uint32_t next = ignore ? (*style | kClickThrough) : (*style & ~kClickThrough);
    // A transparent window stays layered: its see-through pixels need it.
    if (!ignore && definition_.transparent) next |= platform::exstyle::kLayered;
    if (auto ok = desktop.set_extended_style(handle_, next); !ok) return ok;
    native({NativeChange::Kind::ignore_cursor_events, ignore});
    return Status{};
  });
}

// An equal region is dropped, which spares the native layer repeated updates. The comparison
// respects order, so the same rectangles in another order count as a change.
Status WebWindow::set_cursor_region(std::vector<platform::Rect> region) {
  TOVIK_ON_MAIN({
    if (auto ok = check_open(); !ok) return ok;
    if (region == cursor_region_) return Status{};
    cursor_region_ = std::move(region);
    native({NativeChange::Kind::cursor_region});
    return Status{};
  });
}

// The count rises before the shell is told. From 2 on, defer_page_load() no longer has any effect.
Status WebWindow::reload() {
  TOVIK_ON_MAIN({
    if (auto ok = check_open(); !ok) return ok;
    ++page_loads_;
    shell_.page_reloaded(definition_.label);
    return Status{};
  });
}

Status WebWindow::start_dragging() {
  TOVIK_ON_MAIN({
    if (auto ok = check_open(); !ok) return ok;
    ++drags_;
    native({NativeChange::Kind::drag});
    return Status{};
  });
}

// Shared by the position and size methods, so they all refuse a closed window and measure from the
// desktop's current rectangle.
Result<platform::Rect> WebWindow::outer_rect_on_main() {
  if (auto ok = check_open(); !ok) return std::unexpected(ok.error());
  return shell_.options_.platform->desktop.window_rect(handle_);
}

Result<PhysicalPosition> WebWindow::outer_position() {
  TOVIK_ON_MAIN({
    auto r = outer_rect_on_main();
    if (!r) return Result<PhysicalPosition>(std::unexpected(r.error()));
    return Result<PhysicalPosition>(PhysicalPosition{r->left, r->top});
  });
}

// At a factor of 1, a decorated window at (100, 50) has its content at (108, 81).
Result<PhysicalPosition> WebWindow::inner_position() {
  TOVIK_ON_MAIN({
    auto r = outer_rect_on_main();
    if (!r) return Result<PhysicalPosition>(std::unexpected(r.error()));
    const auto in = insets();
    return Result<PhysicalPosition>(PhysicalPosition{r->left + in.left, r->top + in.top});
  });
}

// Negative extents are raised to 0 before the cast, which would otherwise turn them into huge
// unsigned numbers.
Result<PhysicalSize> WebWindow::outer_size() {
  TOVIK_ON_MAIN({
    auto r = outer_rect_on_main();
    if (!r) return Result<PhysicalSize>(std::unexpected(r.error()));
    return Result<PhysicalSize>(PhysicalSize{static_cast<std::uint32_t>(std::max(0, r->width())),
                                             static_cast<std::uint32_t>(std::max(0, r->height()))});
  });
}

// At a factor of 1, a decorated window of 816 by 639 has an inner size of 800 by 600. A window
// smaller than its frame yields 0.
Result<PhysicalSize> WebWindow::inner_size() {
  TOVIK_ON_MAIN({
    auto r = outer_rect_on_main();
    if (!r) return Result<PhysicalSize>(std::unexpected(r.error()));
    const auto in = insets();
    return Result<PhysicalSize>(
        PhysicalSize{static_cast<std::uint32_t>(std::max(0, r->width() - in.left - in.right)),
                     static_cast<std::uint32_t>(std::max(0, r->height() - in.top - in.bottom))});
  });
}

// Moves the outer top-left corner and keeps the size. Asking for the present position sends no
// event, so a handler that sets the same position again does not set off another round.
Status WebWindow::set_position(PhysicalPosition position) {
  TOVIK_ON_MAIN({
    auto r = outer_rect_on_main();
    if (!r) return Status(std::unexpected(r.error()));
    if (r->left == position.x && r->top == position.y) return Status{};
    auto ok = shell_.options_.platform->desktop.set_window_rect(
        handle_, {position.x, position.y, position.x + r->width(), position.y + r->height()});
    if (!ok) return ok;
    native({NativeChange::Kind::geometry});
    WindowEvent event;
    event.kind = WindowEvent::Kind::moved;
    event.position = position;
    shell_.window_event(*this, event);
    return Status{};
  });
}

// Resizes the content area while the top-left corner stays put. `size` is in physical pixels.
Status WebWindow::set_inner_size_on_main(PhysicalSize size) {
  auto r = outer_rect_on_main();
  if (!r) return std::unexpected(r.error());
  // The limits are logical pixels; a window whose minimum and maximum agree keeps its size.
  auto clamp = [this](double v, const std::optional<double>& lo, const std::optional<double>& hi) {
    // Limits are scaled before use: a minimum of 400 at a factor of 1.5 is 600 physical pixels.
    // The maximum is applied last, so it wins if the two conflict.
    if (lo) v = std::max(v, std::round(*lo * scale_factor_));
    if (hi) v = std::min(v, std::round(*hi * scale_factor_));
    return static_cast<std::int32_t>(v);
  };
  const std::int32_t w = clamp(size.width, definition_.min_width, definition_.max_width);
  const std::int32_t h = clamp(size.height, definition_.min_height, definition_.max_height);
  const auto in = insets();
  // The desktop works with outer rectangles, so the frame is added back around the inner size.
  const platform::Rect next{r->left, r->top, r->left + w + in.left + in.right, r->top + h + in.top + in.bottom};
  // A request that changes nothing, perhaps because the limits held it, raises no event.
  if (next == *r) return {};
  if (auto ok = shell_.options_.platform->desktop.set_window_rect(handle_, next); !ok) return ok;
  native({NativeChange::Kind::geometry});
  WindowEvent event;
  event.kind = WindowEvent::Kind::resized;
  // The event carries the inner size after clamping, which may differ from the one requested.
  event.size = {static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)};
  shell_.window_event(*this, event);
  return {};
}

Status WebWindow::set_size(PhysicalSize size) {
  TOVIK_ON_MAIN({ return set_inner_size_on_main(size); });
}

Status WebWindow::set_logical_size(double width, double height) {
  // The negated comparisons also catch NaN, and isfinite catches infinity; neither could be
  // rounded to a pixel count. This runs before the main loop is entered, so bad numbers are
  // reported even for a closed window.
  if (!(width > 0) || !(height > 0) || !std::isfinite(width) || !std::isfinite(height)) {
    return fail("set size: width and height must be positive numbers");
  }
  // Logical sizes become physical here: 800 at a factor of 1.25 is 1000.
  TOVIK_ON_MAIN({
    return set_inner_size_on_main({static_cast<std::uint32_t>(std::lround(width * scale_factor_)),
                                   static_cast<std::uint32_t>(std::lround(height * scale_factor_))});
  });
}

Result<double> WebWindow::scale_factor() {
  TOVIK_ON_MAIN({
    if (auto ok = check_open(); !ok) return Result<double>(std::unexpected(ok.error()));
    return Result<double>(scale_factor_);
  });
}

Result<bool> WebWindow::is_visible() {
  TOVIK_ON_MAIN({
    if (auto ok = check_open(); !ok) return Result<bool>(std::unexpected(ok.error()));
    return Result<bool>(shell_.options_.platform->desktop.is_visible(handle_));
  });
}

// Answers from the recorded focus state and does not ask the desktop.
Result<bool> WebWindow::is_focused() {
  TOVIK_ON_MAIN({
    if (auto ok = check_open(); !ok) return Result<bool>(std::unexpected(ok.error()));
    return Result<bool>(focused_);
  });
}

Result<bool> WebWindow::is_minimized() {
  TOVIK_ON_MAIN({
    if (auto ok = check_open(); !ok) return Result<bool>(std::unexpected(ok.error()));
    return Result<bool>(minimized_ || shell_.options_.platform->desktop.is_minimized(handle_));
  });
}

// Equal minimum and maximum in both directions pin the size, so such a window is not resizable
// whatever its flag says. With the width alone pinned, the flag still decides.
Result<bool> WebWindow::is_resizable() {
  TOVIK_ON_MAIN({
    if (auto ok = check_open(); !ok) return Result<bool>(std::unexpected(ok.error()));
    const auto& d = definition_;
    const bool held = d.min_width && d.max_width && d.min_height && d.max_height &&
                      *d.min_width == *d.max_width && *d.min_height == *d.max_height;
    return Result<bool>(d.resizable && !held);
  });
}

Result<bool> WebWindow::is_decorated() {
  TOVIK_ON_MAIN({
    if (auto ok = check_open(); !ok) return Result<bool>(std::unexpected(ok.error()));
    return Result<bool>(definition_.decorations);
  });
}

// Gives 0 when the main loop cannot run the question, which looks the same as a page not yet
// loaded.
int WebWindow::page_loads() const {
  auto r = shell_.loop_.run_on_main([this] { return page_loads_; });
  return r ? *r : 0;
}

// As with page_loads(), 0 also stands for a loop that could not answer.
int WebWindow::drags_started() const {
  auto r = shell_.loop_.run_on_main([this] { return drags_; });
  return r ? *r : 0;
}

#undef TOVIK_ON_MAIN

}  // namespace tovik::shell
