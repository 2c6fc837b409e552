// File chooser and message box over GTK.
#include "shell/desktop/gtk_dialogs.hpp"

#include <gtk/gtk.h>

namespace tovik::shell::desktop {

// Runs GTK's file chooser and message box and turns the user's answer into plain values. Both
// calls find the parent window by passing the request's label to parent_of_, then block in a
// nested GTK main loop until the dialog is answered, so other main-loop callbacks can run
// meanwhile. Each dialog is built, run and released within one call.
GtkDialogs::GtkDialogs(std::function<GtkWindow*(std::string_view)> parent_of) : parent_of_(std::move(parent_of)) {}

std::vector<std::string> GtkDialogs::pick_files(const FileDialogRequest& request) {
  const bool save = request.kind == FileDialogRequest::Kind::save;
  // Saving takes precedence: the directory flag counts only when the request is not a save.
  const GtkFileChooserAction action = save                ? GTK_FILE_CHOOSER_ACTION_SAVE
                                      : request.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                          : GTK_FILE_CHOOSER_ACTION_OPEN;
  const std::string title = request.title.value_or(save ? "Save" : "Open");
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(title.c_str(), parent_of_(request.window_label), action, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  // GTK does not allow multiple selection in save mode, so the flag is dropped there.
  gtk_file_chooser_set_select_multiple(chooser, request.multiple && !save);
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  if (request.default_path) {
    if (save) {
      gtk_file_chooser_set_current_name(chooser, request.default_path->c_str());
    } else {
      gtk_file_chooser_set_filename(chooser, request.default_path->c_str());
    }
  }
  for (const auto& f : request.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const auto& ext : f.extensions) {
      // "*" stands for any file; other patterns match the extension in either case.
      std::string pattern = ext == "*" ? std::string("*") : "*." + ext;
      gtk_file_filter_add_pattern(filter, pattern.c_str());
      if (ext != "*") {
        // Glob patterns are case-sensitive, so "png" adds both "*.png" and "*.PNG".
        std::string upper = pattern;
        for (auto& c : upper) c = static_cast<char>(g_ascii_toupper(c));
        gtk_file_filter_add_pattern(filter, upper.c_str());
      }
    }
    gtk_file_chooser_add_filter(chooser, filter);  // the chooser takes the filter
  }
  std::vector<std::string> paths;
  // Any other response, such as cancelling, leaves the result empty.
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    // The caller owns both the list and its strings; g_slist_free releases only the nodes, so each
    // name is copied and freed in the loop first.
    GSList* files = gtk_file_chooser_get_filenames(chooser);
    for (GSList* it = files; it != nullptr; it = it->next) {
      paths.emplace_back(static_cast<char*>(it->data));
      g_free(it->data);
    }
    g_slist_free(files);
  }
  // A native chooser is a plain object rather than a widget, so dropping this reference releases
  // it.
  g_object_unref(dialog);
  return paths;
}

void GtkDialogs::show_message(const MessageDialogRequest& request) {
  const GtkMessageType type = request.kind == "error"     ? GTK_MESSAGE_ERROR
                              : request.kind == "warning" ? GTK_MESSAGE_WARNING
                                                          : GTK_MESSAGE_INFO;
  // The message goes in as an argument to "%s", so a percent sign in it is not read as a format.
  GtkWidget* dialog = gtk_message_dialog_new(parent_of_(request.window_label), GTK_DIALOG_MODAL, type,
                                             GTK_BUTTONS_OK, "%s", request.message.c_str());
  if (request.title) gtk_window_set_title(GTK_WINDOW(dialog), request.title->c_str());
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}

}  // namespace tovik::shell::desktop
