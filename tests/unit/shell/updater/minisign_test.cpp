// The installer check against files the real minisign tool made
// (tests/fixtures/minisign: a key pair's public half, a file with a prehashed
// and a legacy signature, and a foreign key). Every case is checked by our
// verifier and by the tool itself: both must give the verdict the table
// records.
#include "shell/updater/minisign.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "support/base64.hpp"
#include "support/temp_dir.hpp"

namespace tovik::shell {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::TempDir;

// The build passes the fixtures folder in as a macro, so the tests do not depend on the working
// directory.
const fs::path kFixtures = fs::path(TOVIK_FIXTURES_DIR) / "minisign";

std::string fixture(const char* name) { return read_file(kFixtures / name); }

// The n-th line (from 0) of a text with "\n" line ends, replaced by `f` of it.
std::string edit_line(const std::string& text, std::size_t n, const std::function<std::string(std::string)>& f) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // A final "\n" does not produce an extra empty line: "a\nb\n" gives two lines. If the last line
  // has no "\n", `substr` cuts the oversized length down to the end of the text.
  while (start < text.size()) {
    const auto end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    start = end == std::string::npos ? text.size() : end + 1;
  }
  // `at` throws if the line is missing, so a case cannot pass with its text unedited.
  lines.at(n) = f(lines.at(n));
  std::string out;
  for (const auto& line : lines) out += line + "\n";
  return out;
}

// Writes 'A', or 'B' where an 'A' already stands. The text therefore differs in every case yet
// stays valid base64, and the damage is found by the signature check instead of the decoder.
std::string flip_char(std::string text, std::size_t at) {
  text.at(at) = text.at(at) == 'A' ? 'B' : 'A';
  return text;
}

// The first base64 character's bits change, so the key id or algorithm does.
std::string with_decoded(const std::string& line, const std::function<void(std::vector<std::uint8_t>&)>& change) {
  auto bytes = support::base64_decode(line);
  EXPECT_TRUE(bytes.has_value());
  // The change edits bytes in place; as long as it keeps their number, the line keeps its length
  // and still parses.
  change(*bytes);
  return support::base64_encode(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

// `file`, `signature` and `key` hold whole file contents, not paths. `valid` is the verdict
// expected from both verifiers.
struct Case {
  std::string name;
  std::string file;
  std::string signature;
  std::string key;
  bool valid;
};

bool ours_accepts(const Case& c) {
  auto key = parse_minisign_public_key(c.key);
  auto signature = parse_minisign_signature(c.signature);
  // A key or signature that does not parse counts as a rejection, just as the tool reports both
  // kinds of failure by its exit status.
  if (!key || !signature) return false;
  const std::span bytes(reinterpret_cast<const std::uint8_t*>(c.file.data()), c.file.size());
  const bool whole = verify_minisign(*key, *signature, bytes).has_value();
  // The updater feeds the downloaded file in pieces; that must not change the verdict.
  MinisignVerifier pieces(*key, *signature);
  // The last piece may be shorter: 10 bytes go in as 7 and 3. For the empty file the loop does not
  // run, and `finish` is called without any `update`.
  for (std::size_t at = 0; at < bytes.size(); at += 7) pieces.update(bytes.subspan(at, std::min<std::size_t>(7, bytes.size() - at)));
  EXPECT_EQ(pieces.finish().has_value(), whole) << c.name;
  return whole;
}

// Builds 13 cases for each of the two signature kinds and 3 that mix up algorithm or key id. Apart
// from the unchanged pair, each case alters one input, so a wrong verdict points at the check
// concerned.
std::vector<Case> agreement_cases() {
  const std::string file = fixture("file.bin");
  const std::string prehashed = fixture("file.bin.prehashed.minisig");
  const std::string legacy = fixture("file.bin.legacy.minisig");
  const std::string key = fixture("key.pub");
  const std::string foreign = fixture("foreign.pub");
  std::string flipped = file;
  flipped[3] ^= 0x01;
  const auto comment = [](std::string line) { return line + " "; };
  // Replaces the last character with a different one, so the comment changes but keeps its length.
  const auto tc_text = [](std::string line) {
    line.back() = line.back() == 'd' ? 'e' : 'd';
    return line;
  };
  // The decoded line starts with two algorithm bytes, followed by the eight bytes of the key id;
  // index 2 is the first of those.
  const auto key_id = [](std::vector<std::uint8_t>& bytes) { bytes.at(2) ^= 0x01; };
  // The second algorithm byte tells the kinds apart: "Ed" is legacy, "ED" is prehashed.
  const auto algorithm_to_legacy = [](std::vector<std::uint8_t>& bytes) { bytes.at(1) = 'd'; };
  const auto algorithm_to_prehashed = [](std::vector<std::uint8_t>& bytes) { bytes.at(1) = 'D'; };
  std::vector<Case> cases;
  for (const auto& [kind, signature] : {std::pair{"prehashed", prehashed}, std::pair{"legacy", legacy}}) {
    const std::string k = kind;
    cases.push_back({k + " as made", file, signature, key, true});
    cases.push_back({k + ", one bit of the file flipped", flipped, signature, key, false});
    cases.push_back({k + ", file cut by a byte", file.substr(0, file.size() - 1), signature, key, false});
    cases.push_back({k + ", a byte appended to the file", file + "x", signature, key, false});
    cases.push_back({k + ", empty file", "", signature, key, false});
    cases.push_back({k + ", foreign key", file, signature, foreign, false});
    // The trusted comment is covered by the global signature on the last line, so changing it must
    // fail although the file itself still matches.
    cases.push_back({k + ", trusted comment changed", file, edit_line(signature, 2, tc_text), key, false});
    cases.push_back({k + ", trusted comment emptied", file, edit_line(signature, 2, [](std::string) { return std::string("trusted comment: "); }), key, false});
    cases.push_back({k + ", global signature changed", file, edit_line(signature, 3, [](std::string l) { return flip_char(l, 5); }), key, false});
    // Character 20 holds bits 120 to 125, which lie in byte 15. That is past the ten bytes of
    // algorithm and key id, so the signature itself is damaged.
    cases.push_back({k + ", signature changed", file, edit_line(signature, 1, [](std::string l) { return flip_char(l, 20); }), key, false});
    // The signature bytes still fit the file and the key here; the differing id alone has to cause
    // the rejection.
    cases.push_back({k + ", key id of the signature changed", file, edit_line(signature, 1, [&](std::string l) { return with_decoded(l, key_id); }), key, false});
    // No signature covers the untrusted comments, so this case and the next must stay valid.
    cases.push_back({k + ", untrusted comment changed", file, edit_line(signature, 0, comment), key, true});
    cases.push_back({k + ", key's untrusted comment changed", file, signature, edit_line(key, 0, comment), true});
  }
  // A prehashed signature is made over the file's BLAKE2b hash, a legacy one over the file itself.
  // With the label swapped, the verifier checks against the wrong message.
  cases.push_back({"prehashed signature claimed as legacy", file,
                   edit_line(prehashed, 1, [&](std::string l) { return with_decoded(l, algorithm_to_legacy); }), key, false});
  cases.push_back({"legacy signature claimed as prehashed", file,
                   edit_line(legacy, 1, [&](std::string l) { return with_decoded(l, algorithm_to_prehashed); }), key, false});
  cases.push_back({"key id of the public key changed", file, prehashed,
                   edit_line(key, 1, [&](std::string l) { return with_decoded(l, key_id); }), false});
  return cases;
}

// Keeps a path with spaces as one shell word; the path itself must not contain a single quote.
std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

TEST(MinisignTest, AgreesWithTheMinisignToolOnSignaturesItMade) {
  // scripts/packages.extra installs the tool.
  ASSERT_EQ(std::system("command -v minisign >/dev/null 2>&1"), 0) << "minisign is not installed";
  TempDir dir;
  const auto cases = agreement_cases();
  // 2 * 13 + 3 = 29. The fixed count guards against cases dropping out of the table unnoticed, and
  // has to change when one is added.
  ASSERT_EQ(cases.size(), 29u);
  for (const auto& c : cases) {
    EXPECT_EQ(ours_accepts(c), c.valid) << c.name;
    // Each case overwrites the same three files, so all of them must be written before the tool
    // runs.
    test_support::write_file(dir / "file", c.file);
    test_support::write_file(dir / "file.minisig", c.signature);
    test_support::write_file(dir / "key.pub", c.key);
    const std::string command = "minisign -V -q -m " + quoted(dir / "file") + " -x " + quoted(dir / "file.minisig") +
                                " -p " + quoted(dir / "key.pub") + " >/dev/null 2>&1";
    // Only the exit status counts, as the output is discarded: zero means accepted, anything else
    // rejected.
    EXPECT_EQ(std::system(command.c_str()) == 0, c.valid) << "minisign on: " << c.name;
  }
}

TEST(MinisignTest, TheFixturesKeyReadsInTheFormTheBuildStoresIt) {
  const std::string key_text = fixture("key.pub");
  // The stored form is the whole key file, comment line included, in base64 once more. Its key
  // line is thus encoded twice, and decoding must lead to the same key as parsing the text
  // directly.
  auto stored = decode_minisign_public_key(support::base64_encode(key_text));
  auto direct = parse_minisign_public_key(key_text);
  ASSERT_TRUE(stored.has_value()) << stored.error();
  ASSERT_TRUE(direct.has_value()) << direct.error();
  EXPECT_EQ(stored->key, direct->key);
  // The id belongs to the fixture key, so a new key pair in the fixtures needs a new value here.
  EXPECT_EQ(key_id_text(direct->key_id), "6B0B225C95AD8216");
}

}  // namespace
}  // namespace tovik::shell
