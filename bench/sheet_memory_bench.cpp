// Peak memory of the two jobs that decode a sprite sheet: importing a package
// that carries the capybara's 6144 x 10240 sheet, and deriving the local API's
// stand-in avatar from it. Each job runs once in a child process; the figure
// is the child's peak resident size above that of a child that did nothing
// (goal: at most 64 MB). The whole-sheet decode the avatar used to need is
// measured beside it for comparison. Report only.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>

#include "core/app_state.hpp"
#include "core/settings_commands.hpp"
#include "http_api/pet_avatar.hpp"
#include "pets/packages/atlas_image.hpp"
#include "pets/packages/package_import.hpp"
#include "platform/data_protector.hpp"

namespace {

using namespace tovik;

const std::filesystem::path kAssets = TOVIK_SOURCE_DIR "/assets/pets/capybara";

std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

struct PlainProtection final : platform::DataProtector {
  Result<std::vector<std::uint8_t>> protect(std::span<const std::uint8_t> plain) override {
    return std::vector<std::uint8_t>(plain.begin(), plain.end());
  }
  Result<std::vector<std::uint8_t>> unprotect(std::span<const std::uint8_t> sealed) override {
    return std::vector<std::uint8_t>(sealed.begin(), sealed.end());
  }
};

struct NoEvents final : core::EventEmitter {
  Status emit(std::string_view, const support::json::Value&) override { return {}; }
};

// Peak resident kilobytes of a child that ran `job`.
long child_peak_kb(const std::function<void()>& job) {
  const pid_t pid = fork();
  if (pid == 0) {
    job();
    _exit(0);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  return usage.ru_maxrss;
}

void report(benchmark::State& state, const std::function<void()>& job) {
  long idle = 0, peak = 0;
  for (auto _ : state) {
    idle = child_peak_kb([] {});
    peak = child_peak_kb(job);
  }
  state.counters["peak_MB_above_idle"] = static_cast<double>(peak - idle) / 1024.0;
}

void BM_AvatarFromCorner(benchmark::State& state) {
  const std::string sheet = slurp(kAssets / "spritesheet.webp");
  report(state, [&] {
    auto corner = pets::decode_atlas_corner(sheet, {http_api::kAvatarSourceMax, http_api::kAvatarSourceMax});
    if (!corner || !http_api::derive_avatar_png(*corner)) _exit(1);
  });
}

void BM_AvatarFromWholeSheet(benchmark::State& state) {
  const std::string sheet = slurp(kAssets / "spritesheet.webp");
  report(state, [&] {
    auto whole = support::decode_image(support::ImageFormat::webp, sheet, pets::kMaxAtlasDecodeBytes);
    if (!whole || !http_api::derive_avatar_png(*whole)) _exit(1);
  });
}

void BM_ImportPackage(benchmark::State& state) {
  const auto base = std::filesystem::temp_directory_path() / ("tovik-sheet-bench-" + std::to_string(std::random_device{}()));
  std::filesystem::create_directories(base);
  const auto package = base / "capybara.tovik-skin";
  {
    int error = 0;
    zip_t* zip = zip_open(package.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    for (const char* name : {"pet.json", "spritesheet.webp"}) {
      auto* bytes = new std::string(slurp(kAssets / name));
      zip_source_t* source = zip_source_buffer(zip, bytes->data(), bytes->size(), 0);
      zip_file_add(zip, name, source, ZIP_FL_OVERWRITE);
    }
    zip_close(zip);
  }
  report(state, [&] {
    PlainProtection protection;
    NoEvents events;
    auto store = core::load_settings(base, core::SettingsServices{.protection = &protection});
    core::AppState app(base, base / "assets", std::move(store), core::IntimacyStore(base / "data" / "intimacy.toml", {}),
                       std::chrono::nanoseconds(0), core::AppStartValues{});
    auto imported = pets::import_pet_package(app, events, package.string(), true);
    if (!imported || !std::filesystem::exists(base / "data" / "pets" / imported->petId / "avatar.png")) _exit(1);
  });
  std::filesystem::remove_all(base);
}

BENCHMARK(BM_AvatarFromCorner)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AvatarFromWholeSheet)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportPackage)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
