// The scripted desktop's dialogs.
#include "shell/dialogs.hpp"

namespace tovik::shell {

// Serves file dialogs from a first-in, first-out queue and records each request, with one mutex
// over all of it so that answers can be queued and records read from other threads than the one
// that asks.
void ScriptedDialogs::answer_next(std::vector<std::string> paths) {
  std::lock_guard hold(mutex_);
  answers_.push_back(std::move(paths));
}

std::vector<FileDialogRequest> ScriptedDialogs::file_requests() const {
  std::lock_guard hold(mutex_);
  return requests_;
}

std::vector<MessageDialogRequest> ScriptedDialogs::messages() const {
  std::lock_guard hold(mutex_);
  return messages_;
}

std::vector<std::string> ScriptedDialogs::pick_files(const FileDialogRequest& request) {
  std::lock_guard hold(mutex_);
  requests_.push_back(request);
  if (answers_.empty()) return {};  // nobody scripted an answer: the user cancelled
  // One answer serves one dialog: after {"a"} is queued, the first pick returns a and the second
  // counts as cancelled.
  auto answer = std::move(answers_.front());
  answers_.pop_front();
  return answer;
}

void ScriptedDialogs::show_message(const MessageDialogRequest& request) {
  std::lock_guard hold(mutex_);
  messages_.push_back(request);
}

}  // namespace tovik::shell
