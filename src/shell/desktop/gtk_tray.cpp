// Status-notifier items with GTK menus.
#include "shell/desktop/gtk_tray.hpp"

#include <libayatana-appindicator/app-indicator.h>

#include <fstream>

#include "support/image.hpp"

namespace tovik::shell::desktop {

namespace {
// Shows tray icons as status-notifier items, one Indicator per icon id. The first update for an id
// asks the session bus whether a host exists and creates the item only if so; later updates reuse
// it. Each update sets the title, rebuilds the menu and replaces the icon file when a new image
// encodes. Menu clicks return through the shared click_ callback with the icon's and item's ids.
constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";

// Carries one menu entry's click data. The ids are copies because the entry outlives the update
// call that built it; click points at the tray's own click_, so the tray must outlive the entries.
struct ItemTag {
  GtkTray::Click* click;
  std::string icon_id;
  std::string item_id;
};
}  // namespace

struct GtkTray::Indicator {
  AppIndicator* indicator = nullptr;
  GtkWidget* menu = nullptr;
  std::filesystem::path icon_file;
  ~Indicator() {
    if (indicator != nullptr) {
      app_indicator_set_status(indicator, APP_INDICATOR_STATUS_PASSIVE);
      g_object_unref(indicator);
    }
    if (menu != nullptr) gtk_widget_destroy(menu);
    if (!icon_file.empty()) {
      std::error_code ignored;
      std::filesystem::remove(icon_file, ignored);
    }
  }
};

GtkTray::GtkTray(std::filesystem::path icon_dir, Click click, std::function<void(std::string_view)> diagnostic)
    : icon_dir_(std::move(icon_dir)), click_(std::move(click)), diagnostic_(std::move(diagnostic)) {}

// Defined here because destroying the indicators needs the complete Indicator type.
GtkTray::~GtkTray() = default;

// A status-notifier host registers the watcher's name on the session bus.
bool GtkTray::host_available() {
  // host_ is negative until asked, then 0 for no host, 1 for a host and 2 for no host already
  // reported. The answer is kept, so the bus is asked once.
  if (host_ >= 0) return host_ == 1;
  // Set before the query so that a failed connection or call also counts as no host.
  host_ = 0;
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    g_clear_error(&error);
    return false;
  }
  // Blocks the calling thread for up to 2000 ms.
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", kWatcher),
                                                G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
  if (reply != nullptr) {
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    host_ = owned ? 1 : 0;
    g_variant_unref(reply);
  }
  g_clear_error(&error);
  g_object_unref(bus);
  return host_ == 1;
}

void GtkTray::update(const TrayIconState& state) {
  auto it = indicators_.find(state.id);
  if (it == indicators_.end()) {
    if (!host_available()) {
      if (host_ == 0) {
        diagnostic_("[tovik] no tray host on the session bus: the tray icon is not shown");
        host_ = 2;  // said once
      }
      return;
    }
    auto made = std::make_unique<Indicator>();
    const std::string name = "tovikfelba-" + state.id;
    made->indicator = app_indicator_new(name.c_str(), "", APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    it = indicators_.emplace(state.id, std::move(made)).first;
  }
  Indicator& ind = *it->second;

  // Without a usable image, or when encoding fails, the previous icon stays.
  if (state.icon && state.icon->width > 0) {
    support::RasterImage image{state.icon->width, state.icon->height, 4, state.icon->pixels};
    if (auto png = support::encode_png(image)) {
      // A fresh file name each time: hosts cache icons by path.
      std::error_code ignored;
      std::filesystem::create_directories(icon_dir_, ignored);
      // The serial is shared by all icons: for id "main" the first file is "main-1.png", and its
      // next image gets a higher number.
      auto file = icon_dir_ / (state.id + "-" + std::to_string(++icon_serial_) + ".png");
      // The temporary stream closes at the end of this statement, so the file is fully written
      // before the indicator is given its path.
      std::ofstream(file, std::ios::binary).write(png->data(), static_cast<std::streamsize>(png->size()));
      app_indicator_set_icon_full(ind.indicator, file.c_str(), state.tooltip.c_str());
      // The old file goes only after the indicator has switched to the new one.
      if (!ind.icon_file.empty()) std::filesystem::remove(ind.icon_file, ignored);
      ind.icon_file = file;
    }
  }
  app_indicator_set_title(ind.indicator, state.tooltip.c_str());

  GtkWidget* menu = gtk_menu_new();
  for (const auto& item : state.menu) {
    GtkWidget* entry = gtk_menu_item_new_with_label(item.text.c_str());
    gtk_widget_set_sensitive(entry, item.enabled);
    auto* tag = new ItemTag{&click_, state.id, item.id};
    // GLib calls the second lambda when the handler goes away with its entry, which frees the tag.
    g_signal_connect_data(
        entry, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer data) {
          auto* t = static_cast<ItemTag*>(data);
          (*t->click)(t->icon_id, t->item_id);
        }),
        tag, +[](gpointer data, GClosure*) { delete static_cast<ItemTag*>(data); }, G_CONNECT_DEFAULT);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), entry);
  }
  // GTK widgets start hidden, so the entries must be shown explicitly.
  gtk_widget_show_all(menu);
  app_indicator_set_menu(ind.indicator, GTK_MENU(menu));
  if (ind.menu != nullptr) gtk_widget_destroy(ind.menu);
  ind.menu = menu;
  // Set last, so a new item becomes visible only once its title and menu are in place.
  app_indicator_set_status(ind.indicator, state.visible ? APP_INDICATOR_STATUS_ACTIVE : APP_INDICATOR_STATUS_PASSIVE);
}

}  // namespace tovik::shell::desktop
