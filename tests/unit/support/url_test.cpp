#include "support/url.hpp"

#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/url/form_urlencoded.hpp"
#include "support/url/host.hpp"

namespace tovik::support {
namespace {

// Every case of the corpus was run through node's URL by
// tools/url_corpus/generate.mjs; the parser must give the same members, or fail
// where node throws.
TEST(Url, AgreesWithTheReferenceOnTheWholeCorpus) {
  std::ifstream file(TOVIK_FIXTURES_DIR "/url/corpus.json");
  ASSERT_TRUE(file) << "corpus missing";
  const auto corpus = nlohmann::json::parse(file);
  ASSERT_GE(corpus.size(), 300u);

  int mismatches = 0;
  for (const auto& entry : corpus) {
    const std::string input = entry.at("input");
    const bool has_base = entry.contains("base");
    const auto url = has_base ? Url::parse(input, entry.at("base").get<std::string>()) : Url::parse(input);
    std::ostringstream where;
    where << nlohmann::json(input).dump();
    if (has_base) where << " against " << entry.at("base").dump();

    if (entry.contains("failure")) {
      if (url) {
        ++mismatches;
        ADD_FAILURE() << where.str() << " parsed as " << url->href() << ", reference fails";
      }
      continue;
    }
    if (!url) {
      ++mismatches;
      ADD_FAILURE() << where.str() << " failed with \"" << url.error() << "\", reference gives "
                    << entry.at("href").dump();
      continue;
    }
    const std::pair<const char*, std::string> seen[] = {
        {"href", url->href()},
        {"protocol", url->protocol()},
        {"username", std::string(url->username())},
        {"password", std::string(url->password())},
        {"host", url->host()},
        {"hostname", std::string(url->hostname())},
        {"port", url->port_string()},
        {"pathname", std::string(url->pathname())},
        {"search", url->search()},
        {"hash", url->hash()},
    };
    for (const auto& [field, value] : seen) {
      if (entry.at(field).get<std::string>() != value) {
        ++mismatches;
        ADD_FAILURE() << where.str() << ": " << field << " is " << nlohmann::json(value).dump()
                      << ", reference " << entry.at(field).dump();
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

// The texts reach the pages as "invalid url: {}".
TEST(Url, NamesWhyATextIsNoUrl) {
  struct Case {
    std::string input, error;
  };
  for (const Case& c : {
           Case{"", "relative URL without a base"},
           Case{"example.com/x", "relative URL without a base"},
           Case{"http://", "missing host"},
           Case{"http://user@/x", "missing host"},
           Case{"http://h:99999/", "port out of range"},
           Case{"http://h:8o/", "invalid port"},
           Case{"http://[::1/", "invalid ipv6 address"},
           Case{"http://[1::2::3]/", "invalid ipv6 address"},
           Case{"http://1.2.3.256/", "invalid ipv4 address"},
           Case{"http://a b/", "forbidden host code point"},
           Case{"sc://a^b/", "forbidden host code point"},
           Case{"http://xn--a/", "invalid domain name"},
           Case{"http://%C2%AD/", "empty host"},
       }) {
    auto url = Url::parse(c.input);
    ASSERT_FALSE(url.has_value()) << c.input << " parsed as " << url->href();
    EXPECT_EQ(url.error(), c.error) << c.input;
  }
  auto relative = Url::parse("x", "not a url");
  ASSERT_FALSE(relative.has_value());
  EXPECT_EQ(relative.error(), "invalid base: relative URL without a base");
  auto opaque = Url::parse("x", "about:blank");
  ASSERT_FALSE(opaque.has_value());
  EXPECT_EQ(opaque.error(), "relative URL with an opaque base");
}

// Bytes that are no UTF-8 arrive from files and command lines; they are read as
// U+FFFD, never copied through.
TEST(Url, ReadsIllFormedUtf8AsReplacementCharacters) {
  auto url = Url::parse("http://h/a\xFF" "b?\xC3#\xED\xA0\x80");
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->href(), "http://h/a%EF%BF%BDb?%EF%BF%BD#%EF%BF%BD%EF%BF%BD%EF%BF%BD");
  EXPECT_FALSE(Url::parse("http://\xFF.com/").has_value());
}

TEST(Url, KeepsTheNonSpecialHostAsWrittenForLinkSchemes) {
  auto url = Url::parse("TovikFelba://IMPORT/?url=https%3A%2F%2Fh%2Fp.zip&x=1");
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->scheme(), "tovikfelba");
  EXPECT_EQ(url->host_text(), "IMPORT");
  EXPECT_EQ(url->pathname(), "/");
  EXPECT_EQ(url->query(), "url=https%3A%2F%2Fh%2Fp.zip&x=1");
  EXPECT_FALSE(url->is_special());
  EXPECT_EQ(Url::parse("tovikfelba:import")->host_text(), std::nullopt);
}

TEST(FormUrlencoded, ParsesPairsTheWayFormsAndQueriesAreRead) {
  using Pairs = std::vector<url::QueryPair>;
  EXPECT_EQ(url::parse_form_urlencoded(""), Pairs{});
  EXPECT_EQ(url::parse_form_urlencoded("a=1&&b=2&"), (Pairs{{"a", "1"}, {"b", "2"}}));
  EXPECT_EQ(url::parse_form_urlencoded("url=a+b%20c%2B&url=second"),
            (Pairs{{"url", "a b c+"}, {"url", "second"}}));
  EXPECT_EQ(url::parse_form_urlencoded("=v&k&k2=&a=b=c"),
            (Pairs{{"", "v"}, {"k", ""}, {"k2", ""}, {"a", "b=c"}}));
  EXPECT_EQ(url::parse_form_urlencoded("%zz=%4&%E4%B8%AD=%FF"),
            (Pairs{{"%zz", "%4"}, {"\xE4\xB8\xAD", "\xEF\xBF\xBD"}}));
}

TEST(FormUrlencoded, SerialisesWithBlanksAsPlusAndOnlyUnreservedBytesBare) {
  EXPECT_EQ(url::serialize_form_urlencoded({{"a b", "c+d&e=f"}, {"", ""}, {"*-._~!", "\xC3\xA9"}}),
            "a+b=c%2Bd%26e%3Df&=&*-._%7E%21=%C3%A9");
  const std::vector<url::QueryPair> pairs = {{"url", "https://h/p?q=1&r=#f"}, {"x y", "\xE4\xB8\xAD"}};
  EXPECT_EQ(url::parse_form_urlencoded(url::serialize_form_urlencoded(pairs)), pairs);
}

TEST(UrlHost, SerialisesIpv6WithTheFirstLongestZeroRunCompressed) {
  struct Case {
    std::string input, serialised;
  };
  for (const Case& c : {Case{"0:0:0:0:0:0:0:0", "::"}, Case{"1:0:0:2:0:0:0:3", "1:0:0:2::3"},
                        Case{"1:0:0:2:0:0:3:4", "1::2:0:0:3:4"}, Case{"1:0:2:3:4:5:6:7", "1:0:2:3:4:5:6:7"},
                        Case{"::ffff:1.2.3.4", "::ffff:102:304"}, Case{"ABCD::", "abcd::"}}) {
    auto address = url::parse_ipv6(c.input);
    ASSERT_TRUE(address.has_value()) << c.input;
    EXPECT_EQ(url::serialize_ipv6(*address), c.serialised);
  }
}

}  // namespace
}  // namespace tovik::support
