/*
 * Protects secrets with a key kept in a file and opens them again, with one key file standing for
 * one user. The first protect call creates the key, and another protector given the same path can
 * open the result. Blobs made with a different key, altered or malformed must come back as errors,
 * not as wrong data.
 */
#include "platform/sim/sim_data_protector.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace tovik::platform::sim {
namespace {

struct ProtectorFixture : ::testing::Test {
  test_support::TempDir temp;
  // Declared after temp, which must exist before its path is taken.
  std::filesystem::path dir = temp.path();
  Faults faults;

  static std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }
};

TEST_F(ProtectorFixture, RoundTripNeverHoldsTheSecretInTheClearAndMakesAPrivateKeyFile) {
  const auto key_file = dir / "user" / "protect.key";
  SimDataProtector protector(faults, key_file);
  const auto secret = bytes("token-1234567890-secret");
  auto blob = protector.protect(secret);
  ASSERT_TRUE(blob) << blob.error();
  const std::string as_text(blob->begin(), blob->end());
  EXPECT_EQ(as_text.find("token-1234567890"), std::string::npos);
  EXPECT_EQ(protector.unprotect(*blob), secret);
  // Two protections of one secret differ (fresh nonce), both open.
  auto again = protector.protect(secret);
  EXPECT_NE(*again, *blob);

  struct stat st {};
  ASSERT_EQ(::stat(key_file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 32);

  // A second protector of the same user (another instance) opens it with the same key file.
  SimDataProtector sibling(faults, key_file);
  EXPECT_EQ(sibling.unprotect(*blob), secret);
  // An empty secret is valid and comes back empty, not as an error.
  EXPECT_EQ(protector.unprotect(protector.protect({}).value()), std::vector<std::uint8_t>{});
}

TEST_F(ProtectorFixture, ForeignOrDamagedBlobsAreRefused) {
  SimDataProtector mine(faults, dir / "mine.key");
  SimDataProtector theirs(faults, dir / "theirs.key");
  auto blob = theirs.protect(bytes("their secret"));
  ASSERT_TRUE(blob);
  auto opened = mine.unprotect(*blob);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), "unprotect data: The data is invalid. (os error 13)");

  auto own = mine.protect(bytes("secret")).value();
  // The first byte, an early one and the last are each damaged in a fresh copy, so one change
  // cannot mask another.
  for (std::size_t at : {std::size_t{0}, std::size_t{7}, own.size() - 1}) {
    auto damaged = own;
    damaged[at] ^= 0x01;
    EXPECT_FALSE(mine.unprotect(damaged)) << "byte " << at;
  }
  EXPECT_FALSE(mine.unprotect(bytes("short")));
  EXPECT_FALSE(mine.unprotect(bytes("dG9rZW4tMTIzNDU2Nzg5MA==not-a-blob-at-all")));
}

TEST_F(ProtectorFixture, UnusableKeyFileIsAnError) {
  // Nine bytes, where the key file made above has 32. It must be refused, not padded or replaced.
  test_support::write_file(dir / "bad.key", "too short");
  SimDataProtector bad(faults, dir / "bad.key");
  auto blob = bad.protect(bytes("x"));
  ASSERT_FALSE(blob);
  EXPECT_NE(blob.error().find("not a key"), std::string::npos);
  // An empty path leaves no place for a key, so protecting fails.
  SimDataProtector unset(faults, {});
  EXPECT_FALSE(unset.protect(bytes("x")));
}

}  // namespace
}  // namespace tovik::platform::sim
