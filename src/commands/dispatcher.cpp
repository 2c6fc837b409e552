// Dispatching one call.
#include "commands/dispatcher.hpp"

#include <fmt/format.h>

namespace tovik::commands {

namespace json = support::json;

Dispatcher::Dispatcher(shell::Shell& app, std::shared_ptr<core::AppState> state, AsyncRuntime& runtime)
    : app_(app), state_(std::move(state)), runtime_(runtime) {}

Status Dispatcher::bind(std::string_view name, Handler handler) {
  const std::size_t i = command_index(name);
  if (i == kCommandCount) return fail(fmt::format("bind {}: not a command of the table", name));
  if (handlers_[i]) return fail(fmt::format("bind {}: bound twice", name));
  if (!handler) return fail(fmt::format("bind {}: no handler", name));
  handlers_[i] = std::make_shared<const Handler>(std::move(handler));
  return {};
}

bool Dispatcher::is_bound(std::string_view name) const {
  const std::size_t i = command_index(name);
  return i != kCommandCount && handlers_[i] != nullptr;
}

Outcome run_handler(const Handler& handler, CommandContext& context, Args& args) {
  // A handler that throws is a bug; the page gets a text and the loop lives on.
  try {
    return handler(context, args);
  } catch (const std::exception& e) {
    return fail(fmt::format("command failed: {}", e.what()));
  } catch (...) {
    return fail("command failed");
  }
}

bool Dispatcher::dispatch_command(shell::CommandCall call, const shell::CommandReply& reply) {
  return dispatch(call, reply);
}

bool Dispatcher::dispatch(shell::CommandCall& call, const shell::CommandReply& reply) {
  const std::size_t i = command_index(call.name);
  if (i == kCommandCount || !handlers_[i]) return false;
  const CommandSpec& spec = command_table()[i];
  if (spec.runs == Runs::async) {
    dispatch_async(spec, handlers_[i], call, reply);
    return true;
  }
  const Handler& handler = *handlers_[i];
  auto args = read_arguments(spec, call.args);
  if (!args) {
    reply(fail(std::move(args.error())));
    return true;
  }
  CommandContext context{app_, *state_, call.window_label};
  Outcome outcome = run_handler(handler, context, *args);
  if (!context.unanswered) reply(std::move(outcome));
  return true;
}

void Dispatcher::dispatch_async(const CommandSpec& spec, std::shared_ptr<const Handler> handler,
                                shell::CommandCall& call, const shell::CommandReply& reply) {
  // Everything the call needs moves into the task, the payload (up to a whole
  // export) without a copy; the UI thread returns at once.
  // The task holds no reference to the dispatcher: it may outlive it.
  runtime_.spawn([app = &app_, runtime = &runtime_, &spec, handler = std::move(handler), payload = std::move(call.args),
                  window = call.window_label, reply, state = state_]() mutable {
    auto args = take_arguments(spec, payload);
    payload = json::Value();
    if (!args) {
      reply(fail(std::move(args.error())));
      return;
    }
    // Byte for byte: no case folding, no trimming.
    if (!spec.only_caller.empty() && window != spec.only_caller) {
      reply(fail(std::string(kForbidden)));
      return;
    }
    runtime->run_blocking(
        [app, handler = std::move(handler), args = std::make_shared<Args>(std::move(*args)),
         window = std::move(window), state = std::move(state)]() mutable -> Outcome {
          CommandContext context{*app, *state, window};
          // An exception here is the body failing abnormally: the run time turns it into "join: ...".
          return (*handler)(context, *args);
        },
        [reply](Outcome outcome) { reply(std::move(outcome)); });
  });
}

shell::CommandHandler Dispatcher::shell_handler() {
  return [this](shell::CommandCall& call, shell::CommandReply reply) { return dispatch(call, reply); };
}

}  // namespace tovik::commands
