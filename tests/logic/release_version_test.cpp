/*
 * Checks how dotted release numbers are parsed, ordered and written back. Each ordered pair is
 * compared in both directions, so a compare that ignores one side fails, and malformed texts must
 * give an empty optional instead of a version.
 */
#include "logic/release_version.h"

#include <gtest/gtest.h>

namespace qiro {
namespace {

struct OrderCase {
  const char* lower;
  const char* higher;
};

TEST(ReleaseVersion, ComparesNumberByNumber) {
  // 1.9.0 is below 1.10.0 because 9 is less than 10 as a number, though not as text. In 1.2
  // against 1.2.1 the absent third number counts as 0.
  const OrderCase cases[] = {
      {"1.0.0", "1.1.0"}, {"1.9.0", "1.10.0"}, {"1.1.0", "1.2.0"},     {"0.9", "1"},
      {"1.2", "1.2.1"},   {"2", "10"},         {"1.999999999", "2.0"}, {"0.0.0.0.0.0.0.1", "0.0.0.0.0.0.0.2"},
      {"9.99", "10.0"},   {"1.0.9", "1.0.10"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.lower) + " < " + c.higher);
    const auto lower = ReleaseVersion::parse(c.lower);
    const auto higher = ReleaseVersion::parse(c.higher);
    // Stops the test here, since the lines below dereference both optionals.
    ASSERT_TRUE(lower && higher);
    EXPECT_LT(lower->compare(*higher), 0);
    EXPECT_GT(higher->compare(*lower), 0);
  }
}

TEST(ReleaseVersion, EqualWhenOnlyTrailingZerosDiffer) {
  const char* equal[][2] = {{"1.1.0", "1.1.0"}, {"1.2", "1.2.0"}, {"1", "1.0.0.0"}, {"0", "0.0"}};
  for (const auto& pair : equal) {
    SCOPED_TRACE(std::string(pair[0]) + " == " + pair[1]);
    EXPECT_EQ(ReleaseVersion::parse(pair[0])->compare(*ReleaseVersion::parse(pair[1])), 0);
    EXPECT_EQ(ReleaseVersion::parse(pair[1])->compare(*ReleaseVersion::parse(pair[0])), 0);
  }
  // Zeros that do not matter to compare are still kept in the text.
  EXPECT_EQ(ReleaseVersion::parse("1.10.0")->text(), "1.10.0");
}

TEST(ReleaseVersion, RefusesEverythingButDottedNumbers) {
  // Several entries lie one step past a bound: nine numbers where eight pass, ten digits where
  // nine pass. A leading zero is refused, as in 01 or 00, but a lone 0 is a number.
  const char* malformed[] = {
      "",           ".",
      "1.",         ".1",
      "1..2",       "1.2.",
      "v1.2",       "1.2a",
      "1.2-beta",   " 1.2",
      "1.2 ",       "1,2",
      "-1.2",       "+1",
      "01.2",       "1.02",
      "1.00",       "1.2.3.4.5.6.7.8.9",
      "1234567890", "1.9999999999",
      "１.２",      "1\n",
      "1.2\r",      "1/2",
  };
  for (const char* text : malformed) {
    EXPECT_FALSE(ReleaseVersion::parse(text).has_value()) << '"' << text << '"';
  }
  // The largest of each bound still passes.
  EXPECT_TRUE(ReleaseVersion::parse("1.2.3.4.5.6.7.8").has_value());
  EXPECT_TRUE(ReleaseVersion::parse("999999999.0").has_value());
  EXPECT_TRUE(ReleaseVersion::parse("0.10.0").has_value());
}

}  // namespace
}  // namespace qiro
