// Native file and message dialogs. The desktop answers them; the scripted
// desktop of the tests answers from a queue and records what was asked.
#pragma once

#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tovik::shell {

struct DialogFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot
};

struct FileDialogRequest {
  enum class Kind { open, save };
  Kind kind = Kind::open;
  std::string window_label;
  std::optional<std::string> title;
  std::vector<DialogFilter> filters;
  std::optional<std::string> default_path;  // save: the proposed file name
  bool multiple = false;
  bool directory = false;
};

struct MessageDialogRequest {
  std::string window_label;
  std::string message;
  std::optional<std::string> title;
  std::string kind = "info";  // info, warning, error
};

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // The chosen paths; empty when cancelled.
  virtual std::vector<std::string> pick_files(const FileDialogRequest& request) = 0;
  virtual void show_message(const MessageDialogRequest& request) = 0;
};

class ScriptedDialogs final : public Dialogs {
 public:
  // The next file dialog answers with these paths (empty = cancel).
  void answer_next(std::vector<std::string> paths);
  std::vector<FileDialogRequest> file_requests() const;
  std::vector<MessageDialogRequest> messages() const;

  std::vector<std::string> pick_files(const FileDialogRequest& request) override;
  void show_message(const MessageDialogRequest& request) override;

 private:
  mutable std::mutex mutex_;
  std::deque<std::vector<std::string>> answers_;
  std::vector<FileDialogRequest> requests_;
  std::vector<MessageDialogRequest> messages_;
};

}  // namespace tovik::shell
