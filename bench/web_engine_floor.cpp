// The web engine's own cost, for bench/desktop_memory.sh to read the program's
// figures against: the windows the desktop transport makes (six, one web
// process, the same software drawing), with none of the program. The first is
// transparent and shown, its page drawing a picture the size of the pet's
// sprite every 130 ms, the idle animation's pace; the next two load an empty
// page and stay hidden, as the menu and the guide load at start; the rest load
// nothing. Nothing else: no scripts of ours, no fonts, no sheet, no back end.
// It runs until it is killed. Built by the benchmark script.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace {

constexpr int kWindows = 6;
constexpr int kLoaded = 3;

constexpr const char* kDrawingPage = R"(<!doctype html>
<html><body style="margin:0;background:transparent"><canvas width="184" height="184"></canvas><script>
const g = document.querySelector("canvas").getContext("2d");
let frame = 0;
setInterval(() => {
  frame++;
  g.clearRect(0, 0, 184, 184);
  g.fillStyle = `hsl(${(frame * 37) % 360} 70% 50%)`;
  g.beginPath();
  g.arc(92 + 20 * Math.sin(frame / 2), 92, 60, 0, 2 * Math.PI);
  g.fill();
}, 130);
</script></body></html>)";

constexpr const char* kEmptyPage = R"(<!doctype html><html><body style="margin:0;background:transparent"></body></html>)";

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  WebKitWebContext* context = webkit_web_context_new();
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  WebKitWebView* first = nullptr;
  for (int i = 0; i < kWindows; ++i) {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window))) {
      gtk_widget_set_visual(window, visual);
    }
    gtk_widget_set_app_paintable(window, TRUE);
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_default_size(GTK_WINDOW(window), 340, 360);
    auto* view = WEBKIT_WEB_VIEW(first == nullptr
                                     ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings, nullptr)
                                     : g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", first, "settings", settings, nullptr));
    if (first == nullptr) first = view;
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &clear);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    if (i < kLoaded) webkit_web_view_load_html(view, i == 0 ? kDrawingPage : kEmptyPage, "about:blank");
    gtk_widget_show(GTK_WIDGET(view));
    if (i == 0) {
      gtk_widget_show(window);
    } else {
      gtk_widget_realize(window);
    }
  }
  gtk_main();
  return 0;
}
