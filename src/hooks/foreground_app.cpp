// The foreground application's image name and window title.
#include "hooks/foreground_app.hpp"

#include "hooks/desktop_detection.hpp"
#include "support/text.hpp"

namespace tovik::hooks {

std::optional<std::u16string> final_path_component(std::u16string_view path) {
  const auto separator = path.find_last_of(u"\\/");
  const std::u16string_view last = separator == std::u16string_view::npos ? path : path.substr(separator + 1);
  if (last.empty() || last == u"." || last == u"..") return std::nullopt;
  return std::u16string(last);
}

std::string window_title(platform::Desktop& desktop, platform::WindowHandle window) {
  auto text = desktop.window_text(window);
  if (!text) return {};
  // Cut as the fixed buffer cuts, also between the halves of a surrogate
  // pair; the half left over reads as U+FFFD.
  if (text->size() > kTitleBufferUnits - 1) text->resize(kTitleBufferUnits - 1);
  return support::utf16_to_utf8_lossy(*text);
}

std::optional<ForegroundApp> get_foreground_app(platform::Desktop& desktop, platform::Processes& processes) {
  const platform::WindowHandle foreground = desktop.foreground_window();
  if (!foreground || is_shell_window(desktop, foreground)) return std::nullopt;
  const std::uint32_t owner = desktop.window_owner(foreground).process_id;
  if (owner == 0 || owner == processes.current_process_id()) return std::nullopt;

  ForegroundApp app;
  // A path that does not fit the buffer is not read at all.
  if (auto path = processes.image_path(owner); path && path->size() < kImagePathBufferUnits) {
    if (auto name = final_path_component(*path)) app.exeName = support::utf16_to_utf8_lossy(*name);
  }
  app.title = window_title(desktop, foreground);
  return app;
}

support::json::OrderedValue foreground_app_json(const std::optional<ForegroundApp>& app) {
  if (!app) return nullptr;
  support::json::OrderedValue reply = support::json::OrderedValue::object();
  reply["exeName"] = app->exeName;
  reply["title"] = app->title;
  return reply;
}

}  // namespace tovik::hooks
