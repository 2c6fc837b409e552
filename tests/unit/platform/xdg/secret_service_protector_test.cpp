/*
 * Checks where SecretServiceProtector keeps its key and what happens to sealed tokens when that
 * place changes. The fixture owns a keyring in memory and a key file on disk, and each call of
 * protector() builds a new protector over both, as a restarted program would. Sealing uses the
 * keyring's key, stores one if there is none, and turns to the key file with one reported line
 * when the keyring does not answer. Opening follows the kind of blob it is given.
 */
#include "platform/xdg/secret_service_protector.hpp"

#include <gtest/gtest.h>

#include "core/account_token.hpp"
#include "platform/sim/sim_data_protector.hpp"
#include "support/temp_dir.hpp"

namespace tovik::platform::xdg {
namespace {

// A keyring in memory that can be told not to answer.
struct MemoryKeyring {
  // Empty means that the keyring answers but holds no key, which is not the same as not answering.
  std::optional<std::string> secret;
  bool answers = true;
  int stores = 0;
};

// Holds a reference to the ring and no state of its own, so the secret survives when the protector
// that owns this object is destroyed.
class FakeKeyring final : public Keyring {
 public:
  explicit FakeKeyring(MemoryKeyring& ring) : ring_(ring) {}
  Result<std::optional<std::string>> load() override {
    // A failure sends the protector to its key file, while an empty success makes it create and
    // store a key.
    if (!ring_.answers) return fail("The name org.freedesktop.secrets was not provided by any .service files");
    return ring_.secret;
  }
  Status store(std::string_view secret) override {
    if (!ring_.answers) return fail("no answer");
    // Counted after the check above, so a refused store does not show.
    ++ring_.stores;
    ring_.secret = std::string(secret);
    return {};
  }

 private:
  MemoryKeyring& ring_;
};

struct SecretServiceProtectorTest : ::testing::Test {
  test_support::TempDir temp;
  sim::Faults faults;
  // The order of the members matters: the path needs the temporary folder, and the key file object
  // below needs both the faults and this path.
  std::filesystem::path key_file = temp / "data" / "user-key";
  sim::SimDataProtector key_files{faults, key_file};
  MemoryKeyring ring;
  std::vector<std::string> lines;

  // The protectors share one list of lines, so a test sees the reports of all the protectors it
  // made.
  std::unique_ptr<SecretServiceProtector> protector() {
    return std::make_unique<SecretServiceProtector>(std::make_unique<FakeKeyring>(ring), key_files,
                                                    [this](std::string_view line) { lines.emplace_back(line); });
  }
};

TEST_F(SecretServiceProtectorTest, WithAKeyringTheKeyLivesThereAndTheTokenOpensAfterARestart) {
  // The protector is a temporary that ends with this statement. What opens the token later can
  // only come from the ring.
  const std::string sealed = core::protect_account_token("tok-secret-42", *protector()).value();
  EXPECT_EQ(sealed.find("tok-secret-42"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(key_file));
  EXPECT_EQ(ring.stores, 1);
  // A new process: a new protector over the same keyring.
  auto restarted = protector();
  EXPECT_EQ(core::open_account_token(sealed, *restarted), "tok-secret-42");
  (void)core::protect_account_token("again", *restarted);
  // Still one store: the second protector found the key and did not replace it.
  EXPECT_EQ(ring.stores, 1);
  EXPECT_TRUE(lines.empty());
}

TEST_F(SecretServiceProtectorTest, WithoutAKeyringTheKeyFileSealsAndOneLineSaysSo) {
  ring.answers = false;
  auto p = protector();
  const std::string first = core::protect_account_token("tok-a", *p).value();
  const std::string second = core::protect_account_token("tok-b", *p).value();
  EXPECT_TRUE(std::filesystem::exists(key_file));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("[tovik] no Secret Service answers on the session bus (")) << lines[0];
  // The keyring answers after the restart: what the key file sealed still opens, and new seals go to the keyring.
  ring.answers = true;
  auto restarted = protector();
  EXPECT_EQ(core::open_account_token(first, *restarted), "tok-a");
  const std::string moved = core::protect_account_token("tok-b", *restarted).value();
  // Opened by yet another protector, so the new seal rests on the key in the ring and not on one
  // held in memory.
  EXPECT_EQ(core::open_account_token(moved, *protector()), "tok-b");
  EXPECT_NE(moved.substr(0, 6), second.substr(0, 6));  // the blobs' headers tell the two apart
}

TEST_F(SecretServiceProtectorTest, ATokenThatNoLongerOpensIsSignedOutAndAPlainOneStaysAToken) {
  const std::string sealed = core::protect_account_token("tok-c", *protector()).value();
  struct Case {
    const char* what;
    std::function<void()> change;
  };
  // The last two cases assign a whole new ring, which answers: once with another key, once with
  // none.
  const std::vector<Case> cases = {
      {"keyring gone quiet", [&] { ring.answers = false; }},
      {"key replaced", [&] { ring = MemoryKeyring{.secret = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA="}; }},
      {"key removed", [&] { ring = MemoryKeyring{}; }},
  };
  for (const auto& c : cases) {
    // Restored after each case, so that every case starts from the key that sealed the token.
    const MemoryKeyring saved = ring;
    c.change();
    // A blob that cannot be opened gives an empty token, neither an error nor the sealed text.
    EXPECT_EQ(core::open_account_token(sealed, *protector()), "") << c.what;
    ring = saved;
  }
  EXPECT_EQ(core::open_account_token("plain-token", *protector()), "plain-token");
  // Text that merely looks like base64 is not taken for a sealed blob and comes back unchanged.
  EXPECT_EQ(core::open_account_token("dG9rZW4tMTIzNDU2Nzg5MA==", *protector()), "dG9rZW4tMTIzNDU2Nzg5MA==");
}

}  // namespace
}  // namespace tovik::platform::xdg
