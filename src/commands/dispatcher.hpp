// The program's invoke handler: a page's call is looked up in the command
// table, its arguments are read in the table's order, and the handler bound
// to the name runs on the UI thread or, for the sixteen long-running commands,
// on the asynchronous run time.
//
// Binding. The table is fixed; each feature fills in the handlers it owns
// from a registration function in its own folder, called once by the start-up
// routine before the shell starts:
//
//   void bind_intimacy_commands(commands::Dispatcher& d, ...) {
//     d.bind("get_intimacy", [](commands::CommandContext& ctx, commands::Args& args) -> commands::Outcome {
//       return to_value(get_intimacy(ctx.state.intimacy, args.get<std::string>("petId")));
//     });
//   }
//
// A handler gets its arguments already read and checked (by key or position,
// in the types of the table) and answers a JSON value or an error text. Names
// nobody has bound yet answer "Command {} not found", exactly like names
// outside the table.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string_view>

#include "commands/async_runtime.hpp"
#include "commands/command_args.hpp"
#include "commands/command_table.hpp"
#include "shell/command_call.hpp"

namespace tovik::core {
class AppState;
}  // namespace tovik::core

namespace tovik::shell {
class Shell;
}  // namespace tovik::shell

namespace tovik::commands {

// What a handler is given besides its arguments.
struct CommandContext {
  shell::Shell& app;
  core::AppState& state;
  std::string_view window;  // the calling window's label
  // A UI handler that calls this is not answered (restart_app).
  void leave_unanswered() { unanswered = true; }
  bool unanswered = false;
};

using Handler = std::function<Outcome(CommandContext& context, Args& args)>;

class Dispatcher {
 public:
  Dispatcher(shell::Shell& app, std::shared_ptr<core::AppState> state, AsyncRuntime& runtime);

  // Binds the handler of a table command. Fails for a name outside the table
  // and for one bound before. Call before the shell starts serving pages.
  Status bind(std::string_view name, Handler handler);
  bool is_bound(std::string_view name) const;

  // False, without answering, for a name outside the table or not bound;
  // otherwise the call is answered through `reply` (now, or later from a
  // worker for the asynchronous commands) and the result is true.
  // An asynchronous command's arguments move into its task.
  bool dispatch_command(shell::CommandCall call, const shell::CommandReply& reply);

  // dispatch_command in the form the shell takes.
  shell::CommandHandler shell_handler();

  core::AppState& state() { return *state_; }
  const std::shared_ptr<core::AppState>& state_ref() const { return state_; }
  shell::Shell& app() { return app_; }

 private:
  bool dispatch(shell::CommandCall& call, const shell::CommandReply& reply);
  void dispatch_async(const CommandSpec& spec, std::shared_ptr<const Handler> handler, shell::CommandCall& call,
                      const shell::CommandReply& reply);

  shell::Shell& app_;
  std::shared_ptr<core::AppState> state_;
  AsyncRuntime& runtime_;
  std::array<std::shared_ptr<const Handler>, kCommandCount> handlers_;
};

inline constexpr std::string_view kForbidden = "forbidden";

// Wraps a handler's error or a thrown exception the same way for both paths.
Outcome run_handler(const Handler& handler, CommandContext& context, Args& args);

}  // namespace tovik::commands
