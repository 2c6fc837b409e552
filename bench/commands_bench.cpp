// Cost of a page's command through the dispatcher: get_settings (the reply
// written out as the page receives it) beside a bare dump of the same settings,
// and a call carrying a 64 KiB argument. Time per call; report only.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>

#include "bench_program.hpp"
#include "commands/async_runtime.hpp"
#include "commands/command_bindings.hpp"
#include "commands/dispatcher.hpp"
#include "config/app_config.hpp"
#include "config/capability.hpp"
#include "core/settings_json.hpp"
#include "platform/sim/sim_desktop.hpp"
#include "platform/sim/sim_instance.hpp"

namespace {

using namespace tovik;
namespace json = support::json;

struct Program : bench::BenchProgram {
  Program() : BenchProgram("tovik-commands-bench", {.workers = 1, .blocking_threads = 1}) { (void)shell.start(); }
};

Program& program() {
  static Program p;
  return p;
}

void BM_BareSettingsDump(benchmark::State& s) {
  auto& p = program();
  for (auto _ : s) {
    std::string text = json::to_compact(core::settings_to_frontend_json(core::snapshot_settings(p.state->settings)));
    benchmark::DoNotOptimize(text.data());
  }
}
BENCHMARK(BM_BareSettingsDump);

void BM_DispatchGetSettings(benchmark::State& s) {
  auto& p = program();
  const shell::CommandCall call{"get_settings", json::Value::object(), "settings"};
  std::string text;
  const shell::CommandReply reply = [&text](Result<json::Value> r) { text = json::to_compact(*r); };
  for (auto _ : s) {
    p.dispatcher->dispatch_command(call, reply);
    benchmark::DoNotOptimize(text.data());
  }
}
BENCHMARK(BM_DispatchGetSettings);

void BM_Dispatch64KiBArgument(benchmark::State& s) {
  auto& p = program();
  // frontend_dbg with the debug log off: the cost is reading the argument.
  const shell::CommandCall call{"frontend_dbg", json::Value{{"msg", std::string(64 * 1024, 'm')}}, "pet"};
  bool ok = false;
  const shell::CommandReply reply = [&ok](Result<json::Value> r) { ok = r.has_value(); };
  for (auto _ : s) {
    p.dispatcher->dispatch_command(call, reply);
    benchmark::DoNotOptimize(ok);
  }
}
BENCHMARK(BM_Dispatch64KiBArgument);

}  // namespace
