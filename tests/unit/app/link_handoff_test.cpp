/*
 * Checks how a link given on the command line is found and parsed, and which ports are listed for
 * a handoff. Finding looks only at the prefix, while parsing decides whether the link is a usable
 * import, so a link can be found and still yield nothing.
 */
#include "app/link_handoff.hpp"

#include <gtest/gtest.h>

#include <array>

namespace tovik::app {
namespace {

TEST(LinkArgumentTest, TheFirstArgumentWithTheSchemePrefixIsTakenWhateverFollows) {
  EXPECT_TRUE(is_link_argument("tovikfelba://"));
  EXPECT_TRUE(is_link_argument("TovikFelba://import?url=x"));
  // The prefix needs both slashes, at the very start of the argument, in either letter case.
  EXPECT_FALSE(is_link_argument("tovikfelba:/"));
  EXPECT_FALSE(is_link_argument("tovikfelba:import"));
  EXPECT_FALSE(is_link_argument("xtovikfelba://import"));

  const std::array<std::string, 4> args{"C:\\tovikfelba.exe", "word", "TOVIKFELBA://IMPORT/?url=first",
                                        "tovikfelba://import?url=second"};
  EXPECT_EQ(find_link_argument(args), "TOVIKFELBA://IMPORT/?url=first");
  // A malformed first link still ends the search.
  const std::array<std::string, 3> malformed{"prog", "tovikfelba://other?url=a", "tovikfelba://import?url=b"};
  EXPECT_EQ(find_link_argument(malformed), "tovikfelba://other?url=a");
  // The valid link after it is not used as a fallback.
  EXPECT_EQ(parse_deep_link(*find_link_argument(malformed)), std::nullopt);
  const std::array<std::string, 2> none{"prog", "--flag"};
  EXPECT_EQ(find_link_argument(none), std::nullopt);
}

TEST(ParseDeepLinkTest, PackageLinkOrNone) {
  struct Case {
    const char* argument;
    std::optional<std::string> expected;
  };
  // Scheme and host ignore letter case, but the parameter name doesn't: "URL=" yields none. The
  // first url wins, "+" and %20 both become spaces, and a url without a value gives an empty
  // string rather than none. A lone slash after the host is accepted, a longer path is not.
  const Case cases[] = {
      {"tovikfelba://import?url=https%3A%2F%2Fexample.test%2Fa%20b.tovik-skin",
       "https://example.test/a b.tovik-skin"},
      {"TOVIKFELBA://IMPORT/?name=x&url=first&url=second", "first"},
      {"tovikfelba://import?url=a+b", "a b"},
      {"tovikfelba://import?url=", ""},
      {"tovikfelba://import?url", ""},
      {"tovikfelba://import/?x=1", std::nullopt},
      {"tovikfelba://import?URL=https%3A%2F%2Fx", std::nullopt},
      {"tovikfelba://import/extra?url=x", std::nullopt},
      {"tovikfelba://other?url=x", std::nullopt},
      {"tovikfelba://imports?url=x", std::nullopt},
      {"tovikfelba://import", std::nullopt},
      {"tovikfelba://imp ort?url=x", std::nullopt},
      {"tovikfelba://[::1?url=x", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_deep_link(c.argument), c.expected) << c.argument;
}

TEST(HandoffPortsTest, TheConfiguredPortComesLastAndOnlyOnce) {
  const auto fixed = default_handoff_ports();
  // 17631 to 17641 with both ends included makes 11 ports.
  ASSERT_EQ(fixed.size(), 11u);
  EXPECT_EQ(fixed.front(), 17631);
  EXPECT_EQ(fixed.back(), 17641);
  // 17635 is already in the range, so the list stays as it was; 20000 is outside and becomes the
  // twelfth entry.
  EXPECT_EQ(handoff_ports(fixed, 17635), fixed);
  auto with_outside = handoff_ports(fixed, 20000);
  ASSERT_EQ(with_outside.size(), 12u);
  EXPECT_EQ(with_outside.back(), 20000);
}

}  // namespace
}  // namespace tovik::app
