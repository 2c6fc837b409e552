#include "http_api/origin_gate.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovik::http_api {
namespace {

TEST(OriginGate, FixedAndAddedPageOriginsPassAndOthersDoNot) {
  EXPECT_TRUE(origin_passes("tovik://localhost"));
  EXPECT_TRUE(origin_passes("HTTP://TOVIK.LOCALHOST"));
  EXPECT_TRUE(origin_passes("http://127.0.0.1:40123"));  // loopback on the allow-list
  for (const char* refused : {"null", "", "http://pages.example:8080", "http://127.0.0.1:40123/path"}) {
    EXPECT_FALSE(origin_passes(refused)) << refused;
  }

  // An origin known only at run time, passed in once the pages' server listens.
  const std::vector<std::string> page_origins = {"http://pages.example:8080"};
  EXPECT_TRUE(origin_passes("http://pages.example:8080", page_origins));
  EXPECT_TRUE(origin_passes("http://PAGES.example:8080", page_origins));
  EXPECT_FALSE(origin_passes("http://pages.example:8081", page_origins));
  EXPECT_FALSE(origin_passes("http://pages.example:8080/", page_origins));
  EXPECT_FALSE(origin_passes("http://pages.example:8080"));
}

}  // namespace
}  // namespace tovik::http_api
