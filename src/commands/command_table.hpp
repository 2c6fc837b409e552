// The pages' 56 commands: each name with the thread it runs on, the arguments
// it reads from the call's payload in reading order with their types, the
// values the shell injects, and the one window allowed to call it where there
// is one. Fixed when the program is built; handlers are bound separately by
// each feature (see dispatcher.hpp).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

namespace tovik::commands {

enum class Runs {
  ui,     // inside dispatch_command on the UI thread, answered before it returns
  async,  // handed to the asynchronous path, answered later from another thread
};

enum class ArgType {
  string,
  boolean,
  f64,
  i32,
  u32,
  optional_string,     // a missing key or null is none
  optional_hit_band,   // {x, y, width, height} or [x, y, width, height]; missing or null is none
  pet_settings,        // an object or array, read as the settings reader reads a page's record
};

struct ArgSpec {
  std::string_view key;
  ArgType type = ArgType::string;
};

// Values the shell supplies; never read from the payload.
enum Injected : std::uint8_t {
  kNone = 0,
  kApp = 1,    // the application handle
  kState = 2,  // the shared AppState
  kWin = 4,    // the calling window
};

inline constexpr std::size_t kMaxArgs = 5;
inline constexpr std::size_t kCommandCount = 56;

struct CommandSpec {
  std::string_view name;
  Runs runs = Runs::ui;
  std::uint8_t injected = kNone;
  std::array<ArgSpec, kMaxArgs> arg_storage{};
  std::size_t arg_count = 0;
  // When not empty, any other calling window is answered "forbidden" once the
  // arguments have been read.
  std::string_view only_caller;

  std::span<const ArgSpec> args() const { return {arg_storage.data(), arg_count}; }
};

// The table in its documented order.
const std::array<CommandSpec, kCommandCount>& command_table();

// Exact, case-sensitive lookup; null for a name outside the table.
const CommandSpec* find_command(std::string_view name);

// The position of `name` in command_table(), or kCommandCount.
std::size_t command_index(std::string_view name);

}  // namespace tovik::commands
