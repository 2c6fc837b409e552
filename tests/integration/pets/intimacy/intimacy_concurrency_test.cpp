// add_intimacy from many threads at once: every change reaches memory and the
// file, and saves never overlap, so an older copy of the map can never land
// over a newer one.
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "pets/intimacy/intimacy_commands.hpp"
#include "core/intimacy_store.hpp"
#include "platform/sim/manual_clock.hpp"
#include "support/temp_dir.hpp"

namespace tovik::pets {
namespace {

namespace fs = std::filesystem;

// Real file services that count how many temporary copies of intimacy.toml
// are being written at the same moment (from their creation to their rename).
class OverlapCountingFiles final : public platform::FileServices {
 public:
  platform::IoStatus create_directories(const fs::path& path) override { return inner_.create_directories(path); }
  platform::IoResult<std::unique_ptr<platform::WritableFile>> create_for_writing(const fs::path& path) override {
    const int now = ++in_flight_;
    int seen = max_in_flight_.load();
    while (now > seen && !max_in_flight_.compare_exchange_weak(seen, now)) {
    }
    temp_names_.fetch_add(1);
    // Give another saver every chance to start its own write meanwhile.
    std::this_thread::yield();
    return inner_.create_for_writing(path);
  }
  platform::IoResult<std::unique_ptr<platform::WritableFile>> open_for_append(const fs::path& path) override {
    return inner_.open_for_append(path);
  }
  platform::IoStatus rename(const fs::path& from, const fs::path& to) override {
    std::this_thread::yield();
    auto done = inner_.rename(from, to);
    --in_flight_;
    return done;
  }
  platform::IoStatus remove_file(const fs::path& path) override { return inner_.remove_file(path); }
  platform::IoResult<std::string> read_file(const fs::path& path) override { return inner_.read_file(path); }
  platform::IoResult<platform::FileMetadata> metadata(const fs::path& path) override {
    return inner_.metadata(path);
  }
  platform::IoResult<std::vector<std::string>> list_directory(const fs::path& path) override {
    return inner_.list_directory(path);
  }
  std::uint32_t process_id() override { return inner_.process_id(); }

  int max_in_flight() const { return max_in_flight_.load(); }
  int writes() const { return temp_names_.load(); }

 private:
  platform::FileServices& inner_ = platform::default_file_services();
  std::atomic<int> in_flight_{0};
  std::atomic<int> max_in_flight_{0};
  std::atomic<int> temp_names_{0};
};

TEST(IntimacyConcurrency, ManyThreadsLoseNothingAndSavesNeverOverlap) {
  test_support::TempDir dir;
  OverlapCountingFiles files;
  platform::sim::ManualClock clock(1'709'985'600'000);
  core::IntimacyStore store = core::load_intimacy(dir.path(), {.files = &files, .clock = &clock});

  constexpr int kThreads = 8;
  std::atomic<int> failures{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      const std::string own = "pet-" + std::to_string(t);
      for (int i = 0; i < 12; ++i) {
        // Two more events than each cap lets through, and a pet all threads share.
        for (const char* kind : {"hover", "line"}) {
          if (!add_intimacy(store, own, kind)) ++failures;
        }
        if (!add_intimacy(store, "shared", "accompany")) ++failures;
      }
    });
  }
  go = true;
  for (auto& thread : threads) thread.join();

  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(files.max_in_flight(), 1) << "two saves wrote at the same time";
  EXPECT_EQ(files.writes(), kThreads * 12 * 3);

  core::IntimacyMap expected;
  for (int t = 0; t < kThreads; ++t) {
    expected["pet-" + std::to_string(t)] =
        core::PetIntimacy{.score = 15, .dayCounts = {{"hover", 10}, {"line", 5}}, .lastDay = "2024-03-09"};
  }
  expected["shared"] = core::PetIntimacy{.score = 8, .dayCounts = {{"accompany", 8}}, .lastDay = "2024-03-09"};
  EXPECT_EQ(*store.intimacy.lock_ignoring_poison(), expected);

  // The file holds the newest copy, and no temporary copy was left behind.
  core::IntimacyStore reloaded = core::load_intimacy(dir.path());
  EXPECT_EQ(*reloaded.intimacy.lock_ignoring_poison(), expected);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.path() / "data")) names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"intimacy.toml"});
}

}  // namespace
}  // namespace tovik::pets
