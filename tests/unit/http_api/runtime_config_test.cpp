#include "http_api/runtime_config.hpp"

#include <gtest/gtest.h>

#include <cerrno>

#include "platform/sim/faulty_file_services.hpp"

#include <map>

#include "http_api/request.hpp"
#include "support/temp_dir.hpp"

namespace tovik::http_api {
namespace {

using test_support::TempDir;

// The map moves into the closure, which lets callers pass temporaries. An absent name gives
// nullopt, which differs from a variable that is set but empty.
EnvironmentLookup environment(std::map<std::string, std::string> values) {
  return [values = std::move(values)](std::string_view name) -> std::optional<std::string> {
    auto found = values.find(std::string(name));
    if (found == values.end()) return std::nullopt;
    return found->second;
  };
}

TEST(RuntimeConfig, ListenHostNormalisation) {
  struct Case {
    std::string_view in, out;
  } cases[] = {
      {"localhost", "localhost"},   {"LocalHost", "LocalHost"},     {"127.0.0.1", "127.0.0.1"},
      {"127.0.0.2", "127.0.0.2"},   {"127.255.1.9", "127.255.1.9"}, {"::1", "::1"},
      {"0:0:0:0:0:0:0:1", "0:0:0:0:0:0:0:1"},
      {"", "127.0.0.1"},            {"0.0.0.0", "127.0.0.1"},       {"192.168.1.10", "127.0.0.1"},
      {"[::1]", "127.0.0.1"},       {"::ffff:127.0.0.1", "127.0.0.1"}, {"example.com", "127.0.0.1"},
      {" localhost", "127.0.0.1"},  {"localhost.", "127.0.0.1"},    {"::1%lo", "127.0.0.1"},
      {"128.0.0.1", "127.0.0.1"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalise_listen_host(c.in), c.out) << c.in;
}

// A leading plus and leading zeros are allowed, so 017632 is decimal 17632, while a trailing space
// is not. 65535 is the largest 16-bit port; 65536 must give nullopt, not wrap to 0.
TEST(RuntimeConfig, PortText) {
  struct Case {
    std::string_view in;
    std::optional<std::uint16_t> out;
  } cases[] = {
      {"17700", 17700}, {"+17700", 17700}, {"017632", 17632}, {"0", 0}, {"65535", 65535},
      {"65536", std::nullopt}, {"70000", std::nullopt}, {"17700 ", std::nullopt}, {"-1", std::nullopt},
      {"abc", std::nullopt},   {"", std::nullopt},      {"+", std::nullopt},      {"-", std::nullopt},
      {"99999999999999999999", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_port_text(c.in), c.out) << c.in;
}

TEST(RuntimeConfig, FileReading) {
  struct Case {
    const char* text;
    RuntimeConfig expected;
  } cases[] = {
      {"listenAddress = \"localhost\"\nport = 17632\n", {"localhost", 17632}},
      {"listenAddress = \"127.0.0.2\"\n", {"127.0.0.2", 17631}},
      {"port = 80\nother = [1, 2]\n[table]\nx = 1\n", {"127.0.0.1", 80}},
      {"listenAddress = \"localhost\"\nport = \"17632\"\n", {"127.0.0.1", 17631}},
      {"listenAddress = \"localhost\"\nport = 70000\n", {"127.0.0.1", 17631}},
      {"port = -1\n", {"127.0.0.1", 17631}},
      {"listenAddress = 5\n", {"127.0.0.1", 17631}},
      {"port = 17632.0\n", {"127.0.0.1", 17631}},
      {"not toml at all [", {"127.0.0.1", 17631}},
      {"listenAddress = \"0.0.0.0\"\nport = 17635\n", {"127.0.0.1", 17635}},
      {"listenAddress = \"::1\"\n", {"::1", 17631}},
      {"Port = 17632\n", {"127.0.0.1", 17631}},
  };
  for (const auto& c : cases) {
    TempDir base;
    std::filesystem::create_directories(base / "data");
    test_support::write_file(runtime_config_path(base.path()), c.text);
    EXPECT_EQ(load_runtime_config(base.path(), environment({})), c.expected) << c.text;
  }
  TempDir missing;
  EXPECT_EQ(load_runtime_config(missing.path(), environment({})), RuntimeConfig{});

  // A read that fails leaves the defaults, like a missing file.
  TempDir unreadable;
  std::filesystem::create_directories(unreadable / "data");
  test_support::write_file(runtime_config_path(unreadable.path()), "port = 17632\n");
  platform::sim::FaultyFileServices files;
  files.fail_next(platform::sim::FileOp::read_file, "runtime-config", platform::IoError::from_os(EIO));
  EXPECT_EQ(load_runtime_config(unreadable.path(), environment({}), files), RuntimeConfig{});
  // The injected fault applied to one read only; the same file now loads, which shows that the
  // defaults above came from the failed read.
  EXPECT_EQ(load_runtime_config(unreadable.path(), environment({}), files).port, 17632);

  TempDir not_utf8;
  std::filesystem::create_directories(not_utf8 / "data");
  // Byte 0xff cannot occur in UTF-8. Here it sits in a TOML comment, yet the valid port before it
  // is dropped too.
  test_support::write_file(runtime_config_path(not_utf8.path()), "port = 17632\n# \xff\n");
  EXPECT_EQ(load_runtime_config(not_utf8.path(), environment({})), RuntimeConfig{});
}

TEST(RuntimeConfig, EnvironmentOverrides) {
  TempDir base;
  std::filesystem::create_directories(base / "data");
  test_support::write_file(runtime_config_path(base.path()), "listenAddress = \"127.0.0.3\"\nport = 17633\n");
  struct Case {
    std::map<std::string, std::string> env;
    RuntimeConfig expected;
  } cases[] = {
      {{}, {"127.0.0.3", 17633}},
      {{{"TOVIKFELBA_RUNTIME_HOST", ""}}, {"127.0.0.3", 17633}},
      {{{"TOVIKFELBA_RUNTIME_HOST", "localhost"}}, {"localhost", 17633}},
      {{{"TOVIKFELBA_RUNTIME_HOST", " localhost"}}, {"127.0.0.1", 17633}},
      {{{"TOVIKFELBA_RUNTIME_HOST", "10.0.0.1"}}, {"127.0.0.1", 17633}},
      {{{"TOVIKFELBA_RUNTIME_PORT", "+17700"}}, {"127.0.0.3", 17700}},
      {{{"TOVIKFELBA_RUNTIME_PORT", "17700 "}}, {"127.0.0.3", 17633}},
      {{{"TOVIKFELBA_RUNTIME_PORT", ""}}, {"127.0.0.3", 17633}},
      {{{"TOVIKFELBA_RUNTIME_PORT", "0"}}, {"127.0.0.3", 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(load_runtime_config(base.path(), environment(c.env)), c.expected)
        << (c.env.empty() ? "none" : c.env.begin()->first + "=" + c.env.begin()->second);
  }
}

// Without the port variable, 17631 and 17641 are kept as the edges of the range, and a base
// outside it returns to 17631: 17642 does not go to the nearer edge.
TEST(RuntimeConfig, BasePortClamp) {
  EXPECT_EQ(choose_base_port(17631, false), 17631);
  EXPECT_EQ(choose_base_port(17641, false), 17641);
  EXPECT_EQ(choose_base_port(17642, false), 17631);
  EXPECT_EQ(choose_base_port(80, false), 17631);
  EXPECT_EQ(choose_base_port(80, true), 80) << "any base once the port variable is set";
  EXPECT_EQ(choose_base_port(0, true), 0);
}

TEST(RuntimeConfig, WrittenFileReadsBack) {
  auto text = serialize_runtime_config({"localhost", 17632});
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text, "listenAddress = 'localhost'\nport = 17632\n");
  auto back = deserialize_runtime_config(*text);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, (RuntimeConfig{"localhost", 17632}));
}

// The start must be a number, but the end is lenient: in 5-abc and 5-6-7 it is dropped and the
// range stays open. A suffix form such as -500 is refused. 18446744073709551616 is 2^64, one more
// than 64 bits hold, so it is refused as well.
TEST(RangeValue, Parsing) {
  struct Case {
    std::string_view value;
    std::optional<ByteRange> range;
  } cases[] = {
      {"bytes=0-", ByteRange{0, std::nullopt}},
      {"bytes=100-199", ByteRange{100, 199}},
      {"bytes=500", ByteRange{500, std::nullopt}},
      {"bytes=5-abc", ByteRange{5, std::nullopt}},
      {"bytes=5-6-7", ByteRange{5, std::nullopt}},
      {"bytes=5-+7", ByteRange{5, 7}},
      {"bytes=-500", std::nullopt},
      {"Bytes=0-1", std::nullopt},
      {"bytes =0-1", std::nullopt},
      {"bytes=x-1", std::nullopt},
      {"bytes=18446744073709551616-", std::nullopt},
      {"items=0-1", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_range_value(c.value), c.range) << c.value;
}

}  // namespace
}  // namespace tovik::http_api
