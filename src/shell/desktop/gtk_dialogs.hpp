// The shell's file and message dialogs as GTK shows them: the native file
// chooser (the desktop portal's where one runs) and a message box, each modal
// over the window that asked. Called on the main thread.
#pragma once

#include <functional>
#include <string_view>

#include "shell/dialogs.hpp"

typedef struct _GtkWindow GtkWindow;

namespace tovik::shell::desktop {

class GtkDialogs final : public Dialogs {
 public:
  // `parent_of` names the GTK window of a label (null when it has none).
  explicit GtkDialogs(std::function<GtkWindow*(std::string_view label)> parent_of);

  std::vector<std::string> pick_files(const FileDialogRequest& request) override;
  void show_message(const MessageDialogRequest& request) override;

 private:
  std::function<GtkWindow*(std::string_view)> parent_of_;
};

}  // namespace tovik::shell::desktop
