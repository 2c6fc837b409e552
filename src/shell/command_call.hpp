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
  support::json::Value args;  // an object
  std::string window_label;   // the calling window
};

using CommandReply = std::function<void(Result<support::json::Value>)>;
// The program's dispatcher. Returns false for a name it does not know; otherwise
// it calls `reply` once, at once or later from any thread.
using CommandHandler = std::function<bool(const CommandCall& call, CommandReply reply)>;

}  // namespace tovik::shell
