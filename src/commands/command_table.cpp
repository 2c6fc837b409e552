// The command table.
#include "commands/command_table.hpp"

#include <algorithm>
#include <unordered_map>

namespace tovik::commands {

namespace {

using enum ArgType;

// Builds one row at compile time. The arguments are stored in the order given, which is the order
// they are read in and the index Args::at takes: set_window_geometry ends with arg_count 5, label
// at 0 and height at 4. A row with more arguments than arg_storage holds does not compile, since
// writing past the end is not allowed in a constant expression.
constexpr CommandSpec cmd(std::string_view name, Runs runs, std::uint8_t injected,
                          std::initializer_list<ArgSpec> args, std::string_view only_caller = {}) {
  CommandSpec spec{.name = name, .runs = runs, .injected = injected};
  for (const ArgSpec& a : args) spec.arg_storage[spec.arg_count++] = a;
  spec.only_caller = only_caller;
  return spec;
}

constexpr Runs UI = Runs::ui;
constexpr Runs ASYNC = Runs::async;
// Bits that can be combined, for the many rows that name both the application and the state.
constexpr std::uint8_t AS = kApp | kState;

// A row's place is the index command_index returns, so moving rows changes those indices. More
// rows than kCommandCount do not compile, but fewer do and leave value-initialized entries at the
// end, so the constant must change together with the rows. The keys and types must match what the
// handlers ask Args for, because a mismatch shows only when the command is called. The trailing
// "settings" and "share" on the two file commands fill only_caller, which stays empty for the
// others.
constexpr std::array<CommandSpec, kCommandCount> kTable = {{
    // Settings, application and logs.
    cmd("get_settings", UI, kState, {}),
    cmd("set_settings", UI, AS, {{"settings", pet_settings}}),
    cmd("reset_settings", UI, AS, {}),
    cmd("quit_app", UI, kApp, {}),
    cmd("restart_app", UI, kApp, {}),
    cmd("frontend_dbg", UI, kNone, {{"msg", string}}),
    cmd("log_frontend_error", UI, kState, {{"msg", string}}),
    // Windows, watchdog, links and the dispatcher's own.
    cmd("open_settings", UI, kApp, {}),
    cmd("open_share", UI, kApp, {}),
    cmd("open_login", UI, AS, {{"entry", optional_string}}),
    cmd("get_login_entry", UI, kState, {}),
    cmd("menu_z_order", UI, kApp, {{"open", boolean}}),
    cmd("set_window_geometry", UI, kApp, {{"label", string}, {"x", i32}, {"y", i32}, {"width", u32}, {"height", u32}}),
    cmd("show_pet", UI, AS, {}),
    cmd("hide_pet", UI, AS, {}),
    cmd("toggle_pet_visibility", UI, AS, {}),
    cmd("window_alive", UI, kState, {{"label", string}}),
    cmd("open_external_url", UI, kNone, {{"url", string}}),
    cmd("open_official_site", UI, kNone, {}),
    cmd("get_runtime_snapshot", UI, kState, {}),
    cmd("get_builtin_pets", UI, kNone, {}),
    cmd("is_dance_active", UI, kNone, {}),
    cmd("set_dance_active", UI, kNone, {{"active", boolean}}),
    // Pet content.
    cmd("get_all_pets", UI, kState, {}),
    cmd("get_pet_manifest", UI, kState, {{"id", string}}),
    cmd("remove_imported_pet", UI, AS, {{"petId", string}}),
    cmd("get_intimacy", UI, kState, {{"petId", string}}),
    cmd("set_intimacy_score", UI, kState, {{"petId", string}, {"score", f64}}),
    cmd("add_intimacy", ASYNC, kState, {{"petId", string}, {"kind", string}}),
    cmd("get_identities", UI, kState, {}),
    cmd("get_identity_lines", UI, kState, {{"id", string}}),
    cmd("list_dances", UI, kState, {{"pet", string}}),
    cmd("read_dance_data_url", UI, kState, {{"pet", string}, {"file", string}}),
    cmd("sync_dance_library", ASYNC, kState, {}),
    cmd("import_pet_package", ASYNC, AS, {{"path", string}, {"overwrite", boolean}}),
    // Desktop input.
    cmd("set_boss_mode", UI, AS, {{"enabled", boolean}}),
    cmd("get_window_top_anchor", UI, kNone, {}),
    cmd("get_foreground_app", UI, kNone, {}),
    cmd("set_pet_hit_band", UI, kState, {{"band", optional_hit_band}}),
    cmd("set_pet_hit_mask", UI, kState, {{"maskBase64", optional_string}}),
    cmd("get_cursor_hit_context", UI, kState, {}),
    cmd("is_gate_modifier_pressed", UI, kState, {}),
    // Files, account and feedback.
    cmd("read_file_data_url", ASYNC, kWin, {{"path", string}}, "settings"),
    cmd("write_binary_file", ASYNC, kWin, {{"path", string}, {"dataBase64", string}}, "share"),
    cmd("auth_logout", UI, AS, {}),
    cmd("auth_me", ASYNC, AS, {}),
    cmd("auth_sms_captcha", ASYNC, kNone, {}),
    cmd("auth_sms_send_code", ASYNC, kNone, {{"phone", string}, {"captchaId", string}, {"captchaText", string}}),
    cmd("auth_sms_login", ASYNC, AS, {{"phone", string}, {"code", string}}),
    cmd("auth_register", ASYNC, AS, {{"phone", string}, {"code", string}, {"password", string}}),
    cmd("auth_password_login", ASYNC, AS, {{"phone", string}, {"password", string}}),
    cmd("auth_bind_phone", ASYNC, AS, {{"phone", string}, {"code", string}}),
    cmd("auth_reset_password", ASYNC, kNone, {{"phone", string}, {"code", string}, {"password", string}}),
    cmd("auth_wechat_qr", ASYNC, kNone, {}),
    cmd("auth_wechat_poll", ASYNC, AS, {{"stateParam", string}}),
    cmd("submit_feedback", ASYNC, kState, {{"fbType", string}, {"content", string}}),
}};

// Evaluated by the compiler for the assertion below; it costs nothing at run time.
constexpr std::size_t count_async() {
  std::size_t n = 0;
  for (const auto& c : kTable) n += c.runs == Runs::async ? 1 : 0;
  return n;
}
// The sum is three for pet content, two for files, ten for the account and one for feedback.
// Adding an async row, or changing a row's Runs, stops the build until this number is changed too.
static_assert(count_async() == 16, "sixteen commands run off the UI thread");

// Built on the first lookup; the initialization of a local static is thread-safe, and the map is
// only read afterwards. It is never deleted, so lookups still work while other statics are being
// destroyed at exit. The keys are views of the names in kTable, which live as long as the program.
// emplace keeps the first entry, so a name listed twice would resolve to its earlier row.
const std::unordered_map<std::string_view, std::size_t>& index_by_name() {
  static const auto* map = [] {
    auto* m = new std::unordered_map<std::string_view, std::size_t>();
    for (std::size_t i = 0; i < kTable.size(); ++i) m->emplace(kTable[i].name, i);
    return m;
  }();
  return *map;
}

}  // namespace

const std::array<CommandSpec, kCommandCount>& command_table() { return kTable; }

// An unknown name gives kCommandCount, one past the last row, so the result must be compared with
// it before it is used as an index.
std::size_t command_index(std::string_view name) {
  const auto& map = index_by_name();
  auto it = map.find(name);
  return it == map.end() ? kCommandCount : it->second;
}

// The pointer refers to the constant table and stays valid for the whole run, which lets Args keep
// it without owning it. An unknown name gives nullptr.
const CommandSpec* find_command(std::string_view name) {
  const std::size_t i = command_index(name);
  return i == kCommandCount ? nullptr : &kTable[i];
}

}  // namespace tovik::commands
