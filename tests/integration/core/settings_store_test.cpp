/*
 * Tests the settings store over real files, with a failure injected at chosen file operations.
 * load_settings turns whatever is on disk into usable settings, and update_settings applies a
 * change, saves the result and only then lets readers see it. Many tests set modification times by
 * hand, because age decides which leftover of an unfinished write is restored, kept or removed.
 * The last two tests use threads to check that updates run one after another and that readers are
 * not held up by a save.
 */
#include "core/settings_store.hpp"

#include <atomic>
#include <condition_variable>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "core/data_files.hpp"
#include "core/settings_toml.hpp"
#include "platform/posix_file_services.hpp"
#include "support/settings_fixture.hpp"

namespace tovik::core {
namespace {

using test_support::list_names;
using test_support::read_file;

void write_file(const std::filesystem::path& path, std::string_view content) {
  std::filesystem::create_directories(path.parent_path());
  test_support::write_file(path, content);
}

class SettingsStoreTest : public ::testing::Test, protected testing::SettingsFixture {
 protected:
  // Stands for a fresh start of the program: each call reads the folder again and knows nothing of
  // earlier stores.
  SettingsStore load() { return load_settings(base.path(), services()); }
};

TEST_F(SettingsStoreTest, MissingFileGivesTheDefaultsAndWritesNothing) {
  auto store = load();
  EXPECT_EQ(snapshot_settings(store), default_settings());
  // Not even the data folder is created by loading.
  EXPECT_FALSE(std::filesystem::exists(base / "data"));
}

TEST_F(SettingsStoreTest, ClampsInMemoryAndLeavesTheFileUntilTheNextUpdate) {
  write_file(settings_path(), "opacityPct = 5\nlanguage = \"en\"\n");
  auto store = load();
  EXPECT_EQ(snapshot_settings(store).opacityPct, 20u);
  EXPECT_EQ(snapshot_settings(store).language, "en");
  EXPECT_EQ(read_file(settings_path()), "opacityPct = 5\nlanguage = \"en\"\n");

  auto updated = update_settings(store, [](PetSettings& s) { s.petName = "Mimi"; });
  ASSERT_TRUE(updated.has_value()) << updated.error();
  const auto on_disk = deserialize_settings_toml(read_file(settings_path()), protection).value();
  EXPECT_EQ(on_disk.opacityPct, 20u);
  EXPECT_EQ(on_disk.petName, "Mimi");
  // update_settings returns the settings it saved, after sanitising, so they match the file
  // exactly.
  EXPECT_EQ(on_disk, *updated);
  EXPECT_EQ(list_names(base / "data"), std::vector<std::string>{"settings.toml"});
  EXPECT_TRUE(diagnostics().empty());
}

TEST_F(SettingsStoreTest, RestoresAFileLostInAnInterruptedWrite) {
  // Only the temporary file exists, as after a write that stopped before its rename. Loading must
  // move it into place, which is why settings.toml is the sole name left.
  write_file(base / "data" / "settings.tmp-7-0", "petName = \"restored\"\n");
  auto store = load();
  EXPECT_EQ(snapshot_settings(store).petName, "restored");
  EXPECT_EQ(list_names(base / "data"), std::vector<std::string>{"settings.toml"});
}

TEST_F(SettingsStoreTest, KeepsAnUnreadableFileAsideBeforeTheFirstSave) {
  // Each content is refused for its own reason: it does not parse, it holds a fraction where a
  // whole number belongs, it has bytes that are not UTF-8, or it is too large. The last is
  // otherwise valid TOML, since the padding sits in a comment, so only the size limit can reject
  // it.
  const struct {
    const char* name;
    std::string content;
  } cases[] = {
      {"syntax error", "petName = = \"x\"\n"},
      {"wrong kind", "opacityPct = 85.0\ncustomLines = [\"mine\"]\n"},
      {"not UTF-8", "petName = \"\xff\xfe\"\n"},
      {"larger than a data file may be", "petName = \"big\"\n#" + std::string(kMaxDataFileBytes, 'x') + "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The kept-aside name has the same number in each round, and the name count below expects two
    // files, so the previous round's files must go first.
    std::filesystem::remove_all(base / "data");
    write_file(settings_path(), c.content);
    auto store = load();
    EXPECT_EQ(snapshot_settings(store), default_settings());
    EXPECT_EQ(read_file(settings_path()), c.content) << "loading never writes";

    ASSERT_TRUE(update_settings(store, [](PetSettings& s) { s.petName = "new"; }).has_value());
    const auto aside = base / "data" / "settings.toml.unreadable-1700000000123";
    EXPECT_EQ(read_file(aside), c.content);
    EXPECT_EQ(deserialize_settings_toml(read_file(settings_path()), protection).value().petName, "new");
    ASSERT_FALSE(diagnostics().empty());
    EXPECT_EQ(diagnostics().back(), "[tovik] settings file could not be read; kept it as " + aside.string());

    // Only the first save moves anything.
    const auto before = diagnostics().size();
    ASSERT_TRUE(update_settings(store, [](PetSettings& s) { s.petName = "newer"; }).has_value());
    EXPECT_EQ(diagnostics().size(), before);
    // These are settings.toml and the copy kept aside; a second copy would make three.
    EXPECT_EQ(list_names(base / "data").size(), 2u);
  }
}

TEST_F(SettingsStoreTest, AFailedFirstSaveAfterAnUnreadableFileLeavesThatFileInPlace) {
  const std::string damaged = "petName = = \"x\"\n";
  write_file(settings_path(), damaged);
  {
    // The inner scope ends this store before the next load, as a restart would.
    auto store = load();
    // The flush fails after the temporary file was created but before it could replace
    // settings.toml, so the damaged original must still be there.
    files.fail_next(platform::sim::FileOp::flush_to_disk, "settings", platform::IoError::from_os(EIO));
    ASSERT_FALSE(update_settings(store, [](PetSettings& s) { s.petName = "refused"; }).has_value());
    EXPECT_EQ(read_file(settings_path()), damaged);
  }
  // The next start does not take the failed write's leftover for the settings.
  auto store = load();
  // Defaults, because the damaged file is still the one that counts. Had the leftover been
  // restored, the name would be "refused".
  EXPECT_EQ(snapshot_settings(store), default_settings());
  EXPECT_EQ(read_file(settings_path()), damaged);
}

TEST_F(SettingsStoreTest, AKeptAsideFileIsCopiedWhereLinksCannotBeMade) {
  const std::string damaged = "petName = = \"x\"\n";
  write_file(settings_path(), damaged);
  auto store = load();
  // One refused hard link must not stop the save: the old content is then preserved by copying it.
  files.fail_next(platform::sim::FileOp::hard_link, "settings", platform::IoError::from_os(EPERM));
  ASSERT_TRUE(update_settings(store, [](PetSettings& s) { s.petName = "new"; }).has_value());
  EXPECT_EQ(read_file(base / "data" / "settings.toml.unreadable-1700000000123"), damaged);
  EXPECT_EQ(deserialize_settings_toml(read_file(settings_path()), protection).value().petName, "new");
}

TEST_F(SettingsStoreTest, OnlyALeftoverThatReadsInFullIsRestored) {
  const auto data = base / "data";
  // A kill before the write's first byte left an empty, newer copy beside an older whole one.
  write_file(data / "settings.tmp-7-0", "petName = \"whole\"\n");
  // Makes the whole copy the older one; the empty file written next keeps its current time. An
  // empty document is valid TOML, so picking simply the newest that parses would give the defaults
  // and lose "whole".
  test_support::set_modified_time(data / "settings.tmp-7-0", 1'700'000'000);
  write_file(data / "settings.tmp-9-0", "");
  {
    auto store = load();
    EXPECT_EQ(snapshot_settings(store).petName, "whole");
  }
  std::filesystem::remove_all(data);

  // With no whole copy the newest one is an unreadable file: kept aside, not taken as the defaults of an empty document.
  write_file(data / "settings.tmp-9-0", "");
  write_file(data / "settings.tmp-9-1", "petName = \"cut sh");
  // Back-dates the empty file so that the cut-off one is the newest, and it is the cut-off text
  // that must be found aside.
  test_support::set_modified_time(data / "settings.tmp-9-0", 1'700'000'000);
  auto store = load();
  EXPECT_EQ(snapshot_settings(store), default_settings());
  ASSERT_TRUE(update_settings(store, [](PetSettings& s) { s.petName = "new"; }).has_value());
  EXPECT_EQ(read_file(data / "settings.toml.unreadable-1700000000123"), "petName = \"cut sh");
  // The single entry belongs to the file just kept aside; restoring "whole" earlier reported
  // nothing.
  EXPECT_EQ(diagnostics().size(), 1u);
}

TEST_F(SettingsStoreTest, LeftoversOlderThanAGoodFileDoNotPileUp) {
  const auto data = base / "data";
  write_file(settings_path(), "petName = \"current\"\n");
  // Five leftovers get times from 1'700'000'000 to 1'700'000'004, all before the time that
  // settings.toml is given below.
  for (int i = 0; i < 5; ++i) {
    write_file(data / fmt::format("settings.tmp-{}-0", 100 + i), "petName = \"old\"\n");
    test_support::set_modified_time(data / fmt::format("settings.tmp-{}-0", 100 + i), 1'700'000'000 + i);
  }
  // Another instance's write in flight is newer than the file and stays.
  write_file(data / "settings.tmp-200-0", "petName = \"in flight\"\n");
  // Places the good file between the two groups: later than the five old leftovers, but earlier
  // than settings.tmp-200-0, which keeps the time of its actual writing.
  test_support::set_modified_time(settings_path(), 1'700'001'000);
  auto store = load();
  EXPECT_EQ(snapshot_settings(store).petName, "current");
  EXPECT_EQ(list_names(data), (std::vector<std::string>{"settings.tmp-200-0", "settings.toml"}));

  // A save clears what failed writes leave behind once they are older than it.
  files.fail_next(platform::sim::FileOp::flush_to_disk, "settings", platform::IoError::from_os(EIO));
  ASSERT_FALSE(update_settings(store, [](PetSettings& s) { s.petName = "failed"; }).has_value());
  // Three names: settings.toml, the other instance's file and the leftover of the save that just
  // failed.
  EXPECT_EQ(list_names(data).size(), 3u);
  // Ages both temporary files, the other instance's included, so the next saved file is newer than
  // they are and clears them.
  for (const auto& name : list_names(data)) {
    if (name != "settings.toml") test_support::set_modified_time(data / name, 1'700'000'000);
  }
  ASSERT_TRUE(update_settings(store, [](PetSettings& s) { s.petName = "saved"; }).has_value());
  EXPECT_EQ(list_names(data), std::vector<std::string>{"settings.toml"});
}

TEST_F(SettingsStoreTest, AFailedSaveChangesNeitherMemoryNorFile) {
  auto store = load();
  // Saves a value first, so the failed update has something other than the defaults to leave
  // untouched.
  ASSERT_TRUE(update_settings(store, [](PetSettings& s) { s.petName = "first"; }).has_value());
  const std::string file_before = read_file(settings_path());

  files.fail_next(platform::sim::FileOp::flush_to_disk, "settings", platform::IoError::from_os(EIO));
  auto failed = update_settings(store, [](PetSettings& s) { s.petName = "second"; });
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), platform::IoError::from_os(EIO).text());
  EXPECT_EQ(snapshot_settings(store).petName, "first");
  EXPECT_EQ(read_file(settings_path()), file_before);

  files.fail_next(platform::sim::FileOp::create_directories, "", platform::IoError::from_os(EACCES));
  // The change does nothing and the update still fails, so a save is attempted even when no value
  // differs.
  EXPECT_EQ(update_settings(store, [](PetSettings&) {}).error(), "Permission denied (os error 13)");
}

TEST_F(SettingsStoreTest, TakesTheLocksOverAfterAFailedHolder) {
  auto store = load();
  // The exception does not leave update_settings. It comes back as an error with its text, and the
  // lock it was thrown under is marked poisoned.
  auto failed = update_settings(store, [](PetSettings&) { throw std::runtime_error("boom"); });
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), "update settings: boom");
  EXPECT_TRUE(store.saveLock.is_poisoned());
  EXPECT_EQ(snapshot_settings(store), default_settings());
  // A poisoned lock can still be taken. If it could not, one failed change would block every later
  // save until a restart.
  auto next = update_settings(store, [](PetSettings& s) { s.petName = "after"; });
  ASSERT_TRUE(next.has_value()) << next.error();
  EXPECT_EQ(snapshot_settings(store).petName, "after");
}

TEST_F(SettingsStoreTest, ConcurrentUpdatesLoseNothingAndTheFileIsAlwaysComplete) {
  auto store = load();
  constexpr int kThreads = 12;
  constexpr int kUpdatesEach = 25;
  std::atomic<bool> done{false};
  std::atomic<int> reads{0};
  std::vector<std::string> bad_reads;

  // Watches the file while the updates run: every read must parse.
  std::thread watcher([&] {
    while (!done.load()) {
      auto text = platform::default_file_services().read_file(settings_path());
      // A read that fails is skipped and not counted; only text that was read but does not parse
      // is evidence of a half-written file.
      if (!text) continue;
      ++reads;
      if (!deserialize_settings_toml(*text, protection)) bad_reads.push_back(*text);
    }
  });
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([&, t] {
      for (int i = 0; i < kUpdatesEach; ++i) {
        auto r = update_settings(store, [t](PetSettings& s) {
          // Each thread counts in its own entry, from "1" on the first update to "25" on the last.
          // An update that started from outdated settings would lose a step and end lower.
          auto& count = s.petNames["thread-" + std::to_string(t)];
          count = std::to_string(count.empty() ? 1 : std::stoi(count) + 1);
          // All threads append to this one list, so it must end with 12 * 25 = 300 entries.
          s.customLines.push_back(std::to_string(t));
        });
        ASSERT_TRUE(r.has_value()) << r.error();
        (void)snapshot_settings(store);
      }
    });
  }
  for (auto& w : writers) w.join();
  // Set only after the writers have ended, so the watcher covers the whole run. Its join must come
  // before bad_reads is examined, because that vector has no lock.
  done = true;
  watcher.join();

  const auto final_settings = snapshot_settings(store);
  EXPECT_EQ(final_settings.customLines.size(), static_cast<std::size_t>(kThreads * kUpdatesEach));
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(final_settings.petNames.at("thread-" + std::to_string(t)), std::to_string(kUpdatesEach));
  }
  EXPECT_TRUE(bad_reads.empty()) << bad_reads.size() << " incomplete reads of " << reads.load();
  EXPECT_EQ(deserialize_settings_toml(read_file(settings_path()), protection).value(), final_settings);
}


TEST_F(SettingsStoreTest, ReadersNeverWaitForTheDiskAndUpdatesNeverOverlap) {
  // Holds a save inside create_for_writing until the test opens it, and passes the other calls on
  // to the real file services.
  struct Gate final : platform::FileServices {
    platform::FileServices& inner = platform::default_file_services();
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool open = false;
    int writers_inside = 0;
    int most_inside = 0;

    platform::IoStatus create_directories(const std::filesystem::path& p) override { return inner.create_directories(p); }
    platform::IoResult<std::unique_ptr<platform::WritableFile>> create_for_writing(const std::filesystem::path& p) override {
      std::unique_lock hold(mutex);
      // Counts this writer in and remembers the highest count. Two overlapping updates would both
      // be in here and raise most_inside to 2.
      most_inside = std::max(most_inside, ++writers_inside);
      entered = true;
      changed.notify_all();
      // Waiting releases the mutex, so a second writer could come in and be counted. Once open is
      // set, later writers pass without waiting.
      changed.wait(hold, [&] { return open; });
      --writers_inside;
      // Released before the real file is created, so the gate's mutex is not held during disk
      // work.
      hold.unlock();
      return inner.create_for_writing(p);
    }
    platform::IoResult<std::unique_ptr<platform::WritableFile>> open_for_append(const std::filesystem::path& p) override {
      return inner.open_for_append(p);
    }
    platform::IoStatus rename(const std::filesystem::path& a, const std::filesystem::path& b) override { return inner.rename(a, b); }
    platform::IoStatus remove_file(const std::filesystem::path& p) override { return inner.remove_file(p); }
    platform::IoResult<std::string> read_file(const std::filesystem::path& p) override { return inner.read_file(p); }
    platform::IoResult<platform::FileMetadata> metadata(const std::filesystem::path& p) override { return inner.metadata(p); }
    platform::IoResult<std::vector<std::string>> list_directory(const std::filesystem::path& p) override {
      return inner.list_directory(p);
    }
    std::uint32_t process_id() override { return inner.process_id(); }
  } gate;

  SettingsServices gated = services();
  // The gate is declared before the store that uses it and so is destroyed after it.
  gated.files = &gate;
  SettingsStore store = load_settings(base.path(), gated);

  std::thread first([&] { ASSERT_TRUE(update_settings(store, [](PetSettings& s) { s.petName = "one"; })); });
  {
    std::unique_lock hold(gate.mutex);
    // The condition also covers a first thread that got inside before this wait began, when its
    // notification would otherwise be missed.
    gate.changed.wait(hold, [&] { return gate.entered; });
  }
  // The first update is inside its write: a reader gets the old settings at once.
  EXPECT_EQ(snapshot_settings(store).petName, default_settings().petName);
  std::atomic<bool> second_done{false};
  std::thread second([&] {
    ASSERT_TRUE(update_settings(store, [](PetSettings& s) { s.opacityPct = 50; }));
    second_done = true;
  });
  {
    std::lock_guard hold(gate.mutex);
    // Set under the mutex, so the change cannot fall between a writer's check of open and its
    // going to sleep, which would leave it asleep.
    gate.open = true;
  }
  gate.changed.notify_all();
  first.join();
  second.join();
  EXPECT_EQ(gate.most_inside, 1);
  // The second update started from the first one's result.
  EXPECT_EQ(snapshot_settings(store).petName, "one");
  EXPECT_EQ(snapshot_settings(store).opacityPct, 50u);
}

}  // namespace
}  // namespace tovik::core
