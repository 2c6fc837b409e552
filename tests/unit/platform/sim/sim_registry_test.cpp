/*
 * These tests check a registry tree kept in memory, its JSON form and its file-backed mode. Keys
 * must exist before values can be written, and names are matched without regard to ASCII case.
 * Once a file is attached, each change is saved through the file services, where the tests can
 * make a chosen step fail. A failed save is reported to the caller but remembered, so a later
 * write can bring the file up to date.
 */
#include "platform/sim/sim_registry.hpp"

#include <gtest/gtest.h>

#include "platform/sim/faulty_file_services.hpp"
#include "support/temp_dir.hpp"

namespace tovik::platform::sim {
namespace {

constexpr std::string_view kRun = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

TEST(SimRegistry, KeysAndValuesIgnoreAsciiCaseAndNeedTheirKey) {
  Faults faults;
  SimRegistry reg(faults);
  EXPECT_FALSE(reg.set_string(kRun, "TovikFelba", "x"));  // key missing
  // One call creates every missing level of the path. Repeating it for an existing key, as below
  // in another case, is a success and not an error.
  ASSERT_TRUE(reg.create_key(kRun));
  ASSERT_TRUE(reg.create_key("software\\MICROSOFT\\windows\\currentversion\\run"));  // already there
  ASSERT_TRUE(reg.set_string(kRun, "TovikFelba", "\"C:\\a b\\t.exe\""));
  EXPECT_EQ(reg.get_string("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", "tovikfelba"),
            "\"C:\\a b\\t.exe\"");
  ASSERT_TRUE(reg.delete_value(kRun, "TOVIKFELBA"));
  // A missing value is an error like any other.
  EXPECT_FALSE(reg.delete_value(kRun, "TovikFelba"));
  EXPECT_FALSE(reg.get_string(kRun, "TovikFelba"));
}

TEST(SimRegistry, DefaultValueSubkeysAndDeletingATree) {
  Faults faults;
  SimRegistry reg(faults);
  ASSERT_TRUE(reg.create_key("Software\\Classes\\tovikfelba\\shell\\open\\command"));
  // The empty name addresses the key's default value.
  ASSERT_TRUE(reg.set_string("Software\\Classes\\tovikfelba", "", "URL:Tovik Felba Protocol"));
  ASSERT_TRUE(reg.set_string("Software\\Classes\\tovikfelba", "URL Protocol", ""));
  EXPECT_EQ(reg.get_string("Software\\Classes\\tovikfelba", ""), "URL:Tovik Felba Protocol");
  // A value that holds an empty string exists, so the read succeeds with "" where a missing value
  // would fail.
  EXPECT_EQ(reg.get_string("Software\\Classes\\tovikfelba", "URL Protocol"), "");
  // Deleting a key takes its subkeys with it but leaves the parent. A second delete fails because
  // the key is gone, and the empty path, the root, cannot be deleted.
  ASSERT_TRUE(reg.delete_key("Software\\Classes\\tovikfelba"));
  EXPECT_EQ(reg.key_exists("Software\\Classes\\tovikfelba\\shell"), false);
  EXPECT_EQ(reg.key_exists("Software\\Classes"), true);
  EXPECT_FALSE(reg.delete_key("Software\\Classes\\tovikfelba"));
  EXPECT_FALSE(reg.delete_key(""));
}

TEST(SimRegistry, FileFormRoundTripsAndRefusesOtherDocuments) {
  Faults faults;
  SimRegistry reg(faults);
  ASSERT_TRUE(reg.create_key(kRun));
  ASSERT_TRUE(reg.set_string(kRun, "TovikFelba", "\"/opt/tovik felba/tovikfelba\""));
  const std::string text = reg.to_json();

  SimRegistry copy(faults);
  ASSERT_TRUE(copy.load_json(text));
  EXPECT_EQ(copy.get_string(kRun, "TovikFelba"), "\"/opt/tovik felba/tovikfelba\"");
  EXPECT_EQ(copy.to_json(), text);  // names keep their first-written case
  // Valid JSON of the wrong shape is refused just like text that is not JSON. Neither attempt may
  // touch the tree already loaded, which the last check confirms.
  EXPECT_FALSE(copy.load_json("{\"values\": 3}"));
  EXPECT_FALSE(copy.load_json("not json"));
  EXPECT_EQ(copy.get_string(kRun, "TovikFelba"), "\"/opt/tovik felba/tovikfelba\"");  // unchanged
}

TEST(SimRegistry, FileBackedTreeSurvivesARestartAndReportsAFailedSave) {
  test_support::TempDir dir;
  const auto file = dir / "data" / "registry.json";
  FaultyFileServices files;
  Faults faults;
  {
    // The inner scope ends this registry's life, so the next one can know its values only from the
    // file.
    SimRegistry reg(faults);
    ASSERT_TRUE(reg.attach_file(files, file));  // no file yet: an empty registry
    ASSERT_TRUE(reg.create_key(kRun));
    ASSERT_TRUE(reg.set_string(kRun, "TovikFelba", "\"/opt/t\""));
    // Saving ends in a rename, and the fault hits the next one that concerns the registry file. It
    // is used up by that one failure, so later saves work again.
    files.fail_next(FileOp::rename, "registry", IoError::from_os(28));
    auto failed = reg.set_string(kRun, "Other", "1");
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().find("save registry file"), std::string::npos);
    // A failed save must leave no temporary file behind, only the last good one.
    EXPECT_EQ(test_support::list_names(dir / "data"), std::vector<std::string>{"registry.json"});
  }
  SimRegistry again(faults);
  ASSERT_TRUE(again.attach_file(files, file));
  EXPECT_EQ(again.get_string(kRun, "TovikFelba"), "\"/opt/t\"");
  EXPECT_FALSE(again.get_string(kRun, "Other"));  // its save failed

  // Writing what is already there saves nothing, unless an earlier save failed.
  const auto renames = files.calls(FileOp::rename);
  ASSERT_TRUE(again.create_key(kRun));
  ASSERT_TRUE(again.set_string(kRun, "TovikFelba", "\"/opt/t\""));
  EXPECT_EQ(files.calls(FileOp::rename), renames);
  files.fail_next(FileOp::rename, "registry", IoError::from_os(28));
  ASSERT_FALSE(again.set_string(kRun, "Other", "2"));
  ASSERT_TRUE(again.set_string(kRun, "Other", "2"));  // the same data: the lagging file goes out now
  // A fresh registry reads from the file, which proves that the retried write reached the disk and
  // not only memory.
  SimRegistry third(faults);
  ASSERT_TRUE(third.attach_file(files, file));
  EXPECT_EQ(third.get_string(kRun, "Other"), "2");

  // An unreadable file makes attaching fail, while a missing one is accepted as an empty registry.
  test_support::write_file(dir / "broken.json", "{");
  SimRegistry broken(faults);
  EXPECT_FALSE(broken.attach_file(files, dir / "broken.json"));
}

}  // namespace
}  // namespace tovik::platform::sim
