// The protector against a real Secret Service: run by ctest inside
// tests/support/with-test-keyring (a private session bus with a fresh,
// unlocked gnome-keyring), and once more on a bus address that nothing answers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "core/settings_store.hpp"
#include "platform/sim/sim_data_protector.hpp"
#include "platform/xdg/secret/libsecret_keyring.hpp"
#include "support/child_process.hpp"
#include "support/temp_dir.hpp"

namespace tovik::platform::xdg {
namespace {

// A text distinctive enough that finding it in a file means the token was written unsealed.
constexpr const char* kToken = "tok-keyring-7f3a9c";
// Carries the base folder to the child process. When it is unset, the reading test skips itself.
constexpr const char* kDataVariable = "TOVIK_KEYRING_TEST_BASE";

// One run of the program. Members are built in this order and destroyed in reverse, so the faults
// exist before the key file that uses them, and the key file and lines outlive the protector. The
// protector's callback holds this object's address, so a Program must stay where it was built.
struct Program {
  sim::Faults faults;
  sim::SimDataProtector key_file;
  std::vector<std::string> lines;
  SecretServiceProtector protector;

  explicit Program(const std::filesystem::path& base)
      : key_file(faults, base / "data" / "user-key"),
        protector(make_secret_service_keyring("org.tovikfelba.Test", "Tovik Felba test key"), key_file,
                  [this](std::string_view line) { lines.emplace_back(line); }) {}

  // The settings' own diagnostics are dropped, so that lines holds just what the protector
  // reports.
  core::SettingsStore load(const std::filesystem::path& base) {
    return core::load_settings(base, {.protection = &protector, .diagnostic = [](std::string_view) {}});
  }
};

// Every file below `folder` that holds `text`.
std::vector<std::string> files_holding(const std::filesystem::path& folder, const std::string& text) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file() && test_support::read_file(entry.path()).find(text) != std::string::npos) {
      found.push_back(entry.path().string());
    }
  }
  return found;
}

// Returns void because ASSERT_TRUE needs it. A failed save ends this helper but not the test that
// called it.
void save_token(const std::filesystem::path& base, Program& program) {
  core::PetSettings settings = core::default_settings();
  settings.accountToken = kToken;
  ASSERT_TRUE(core::save_settings(core::settings_file_path(base), settings, {.protection = &program.protector}));
}

// Runs this test binary again, as a restarted program does, on the same base folder.
int run_again(const std::string& filter, const std::filesystem::path& base) {
  // The child starts from this process's environment, through which it reaches the same session
  // bus and so the same keyring.
  auto env = test_support::current_environment();
  env[kDataVariable] = base.string();
  // The link /proc/self/exe names the running binary whatever the working folder or the first
  // argument was.
  const pid_t pid = test_support::spawn_child({std::filesystem::read_symlink("/proc/self/exe").string(),
                                               "--gtest_filter=" + filter},
                                              {.environment = std::move(env)})
                        .pid;
  // No exit code within two minutes becomes -1, which a caller expecting 0 sees as a failure.
  return test_support::wait_child(pid, std::chrono::minutes(2)).value_or(-1);
}

TEST(SecretServiceKeyring, TheTokenIsSealedUnderTheKeyringsKeyAndReadAfterARestart) {
  test_support::TempDir base;
  {
    Program program(base.path());
    save_token(base.path(), program);
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(program.lines.empty()) << program.lines.front();
  }
  // No key file means that the key came from the keyring.
  EXPECT_FALSE(std::filesystem::exists(base / "data" / "user-key"));
  EXPECT_TRUE(files_holding(base.path(), kToken).empty());
  // A skipped test also exits with 0, so this result counts because run_again sets the variable
  // that keeps the child from skipping.
  EXPECT_EQ(run_again("SecretServiceKeyring.ReadsTheTokenBack", base.path()), 0);
}

// The second half of the test above, in the process it starts.
TEST(SecretServiceKeyring, ReadsTheTokenBack) {
  const char* base = std::getenv(kDataVariable);
  if (base == nullptr) GTEST_SKIP() << "started by the test above";
  Program program(base);
  auto store = program.load(base);
  EXPECT_EQ(core::snapshot_settings(store).accountToken, kToken);
  EXPECT_TRUE(program.lines.empty());
}

// Has a suite name of its own, so a filter can run it apart from the tests that need a keyring.
TEST(NoSecretService, TheKeyFileSealsAndOneLineSaysSo) {
  test_support::TempDir base;
  Program program(base.path());
  save_token(base.path(), program);
  save_token(base.path(), program);
  // Two saves through one protector give one line: the fallback is reported once, not at each
  // seal.
  ASSERT_EQ(program.lines.size(), 1u);
  EXPECT_TRUE(program.lines[0].starts_with("[tovik] no Secret Service answers on the session bus")) << program.lines[0];
  EXPECT_TRUE(std::filesystem::exists(base / "data" / "user-key"));
  EXPECT_TRUE(files_holding(base.path(), kToken).empty());
  // A second protector has no key in memory yet and must take it from the key file.
  Program restarted(base.path());
  auto store = restarted.load(base.path());
  EXPECT_EQ(core::snapshot_settings(store).accountToken, kToken);
}

}  // namespace
}  // namespace tovik::platform::xdg
