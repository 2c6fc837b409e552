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

}  // namespace
}  // namespace tovik::support
