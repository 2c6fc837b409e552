// A page's command call as the shell hands it to the program, and the reply
// it waits for: all that a command binder needs of the shell.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "support/json.hpp"
#include "support/result.hpp"

namespace tovik::shell {

// "Command {name} not found": the answer for a name outside the program's table.
std::string command_not_found(std::string_view name);

struct CommandCall {
  std::string name;
  // Normally an object; whatever the page sent, the command's own argument
  // rules decide what to make of it.
  support::json::Value args;
  std::string window_label;  // the calling window
};

using CommandReply = std::function<void(Result<support::json::Value>)>;
// The program's dispatcher. Returns false for a name it does not know, leaving
// the call as it was; otherwise it calls `reply` once, at once or later from
// any thread, and may have moved the arguments out of the call (a large
// payload is handed on, never copied on the UI thread).
using CommandHandler = std::function<bool(CommandCall& call, CommandReply reply)>;

// How the transports read a page's message: strict JSON, refusing a key given
// twice in one object, so no reader of the arguments sees one of two values.
support::json::ParseOptions ipc_parse_options();

}  // namespace tovik::shell
