// The UI thread while the share page saves a 256 MiB export: a page keeps
// calling a UI command (get_settings) through the shell while another page's
// write_binary_file call is handed over and its body runs on the pool. The
// figure is the worst latency of one UI command during the export (the goal
// is at most 5 ms), beside the worst over as long a time without an export.
// Report only.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <random>
#include <thread>

#include "bench_program.hpp"
#include "commands/async_runtime.hpp"
#include "commands/command_bindings.hpp"
#include "commands/dispatcher.hpp"
#include "config/app_config.hpp"
#include "config/capability.hpp"
#include "core/settings_store.hpp"
#include "platform/sim/sim_desktop.hpp"
#include "platform/sim/sim_instance.hpp"
#include "support/base64.hpp"

namespace {

using namespace tovik;
namespace json = support::json;
using Clock = std::chrono::steady_clock;

// The shell's event loop on a thread of its own.
struct Program : bench::BenchProgram {
  Program() : BenchProgram("tovik-ui-latency-bench") {
    shell.set_command_handler(dispatcher->shell_handler());
    std::promise<void> started;
    loop = std::thread([&] {
      (void)shell.start();
      started.set_value();
      shell.loop().run();
    });
    started.get_future().wait();
  }
  ~Program() {
    shell.exit(0);
    loop.join();
  }

  Result<json::Value> call(std::string label, std::string cmd, json::Value args) {
    std::promise<Result<json::Value>> answered;
    auto answer = answered.get_future();
    std::atomic<bool> once{false};
    shell.invoke(shell::CommandCall{std::move(cmd), std::move(args), std::move(label)},
                 [&](Result<json::Value> r) {
                   if (!once.exchange(true)) answered.set_value(std::move(r));
                 });
    return answer.get();
  }

  std::thread loop;
};

// The worst latency of get_settings called back to back for `span`, nothing else running:
// what the machine itself adds (a shared machine preempts now and then).
double worst_idle_ms(Program& p, std::chrono::milliseconds span) {
  double worst = 0;
  const auto end = Clock::now() + span;
  while (Clock::now() < end) {
    const auto t0 = Clock::now();
    (void)p.call("pet", "get_settings", json::Value::object());
    worst = std::max(worst, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  return worst;
}

void BM_WorstUiCommandDuring256MiBExport(benchmark::State& s) {
  Program p;
  double idle_ms = 0;
  const std::string export_base64 = support::base64_encode(std::string(256u * 1024 * 1024, '\x5a'));
  const std::string target = (p.base / "card.gif").string();
  double worst_ms = 0;
  double export_ms = 0;
  std::size_t probes = 0;
  for (auto _ : s) {
    // The share page's arguments exist before the call, as in the page.
    json::Value args{{"path", target}, {"dataBase64", export_base64}};
    std::atomic<bool> exporting{true};
    std::atomic<double> worst{0};
    std::atomic<std::size_t> calls{0};
    std::promise<void> probing;
    std::thread pet([&] {
      probing.set_value();
      while (exporting.load()) {
        const auto t0 = Clock::now();
        (void)p.call("pet", "get_settings", json::Value::object());
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        if (ms > worst.load()) worst.store(ms);
        calls.fetch_add(1);
      }
    });
    probing.get_future().wait();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto t0 = Clock::now();
    auto saved = p.call("share", "write_binary_file", std::move(args));
    export_ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    exporting.store(false);
    pet.join();
    if (!saved) s.SkipWithError(saved.error().c_str());
    worst_ms = std::max(worst_ms, worst.load());
    probes += calls.load();
    idle_ms = std::max(idle_ms, worst_idle_ms(p, std::chrono::milliseconds(static_cast<long>(export_ms))));
  }
  s.counters["worst_idle_ui_ms"] = idle_ms;
  s.counters["worst_ui_ms"] = worst_ms;
  s.counters["export_ms"] = export_ms;
  s.counters["ui_calls"] = static_cast<double>(probes);
}
BENCHMARK(BM_WorstUiCommandDuring256MiBExport)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
