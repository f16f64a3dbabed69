// The length forms the reader takes: DER's shortest form only, so that one
// value has one encoding wherever it is read.
#include "logic/der_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace qiro {
namespace {

struct LengthCase {
  const char* name;
  std::vector<std::uint8_t> header;  // tag and length bytes
  std::size_t contents;              // how many contents bytes follow
  bool accepted;
};

TEST(DerReader, TakesOnlyTheShortestLengthForm) {
  const LengthCase cases[] = {
      {"short form", {kDerOctetString, 0x7F}, 0x7F, true},
      {"long form at 0x80", {kDerOctetString, 0x81, 0x80}, 0x80, true},
      {"two length bytes", {kDerOctetString, 0x82, 0x01, 0x00}, 0x100, true},
      {"long form below 0x80", {kDerOctetString, 0x81, 0x7F}, 0x7F, false},
      {"long form of zero", {kDerOctetString, 0x81, 0x00}, 0, false},
      {"leading zero length byte", {kDerOctetString, 0x82, 0x00, 0x80}, 0x80, false},
      {"indefinite length", {kDerOctetString, 0x80}, 0, false},
      {"five length bytes", {kDerOctetString, 0x85, 0x00, 0x00, 0x00, 0x00, 0x80}, 0x80, false},
      {"contents short by one", {kDerOctetString, 0x81, 0x80}, 0x7F, false},
  };
  for (const LengthCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> bytes = c.header;
    bytes.resize(bytes.size() + c.contents, 0x5A);
    DerReader reader(bytes);
    const auto contents = reader.next(kDerOctetString);
    EXPECT_EQ(contents.has_value(), c.accepted);
    if (contents) {
      EXPECT_EQ(contents->size(), c.contents);
      EXPECT_TRUE(reader.at_end());
    }
    DerReader whole(bytes);
    EXPECT_EQ(whole.next_element().has_value(), c.accepted);
  }
}

// only(tag): a structure that holds exactly one element of the tag and
// nothing after it, as a certificate, an extension value or a timestamp's
// TSTInfo must.
TEST(DerReader, OnlyTakesOneElementOfTheTagThatEndsTheRange) {
  struct OnlyCase {
    const char* name;
    std::vector<std::uint8_t> bytes;
    bool accepted;
  };
  const OnlyCase cases[] = {
      {"the one element", {kDerOctetString, 0x02, 0x11, 0x22}, true},
      {"another tag", {kDerSequence, 0x02, 0x11, 0x22}, false},
      {"a byte after it", {kDerOctetString, 0x02, 0x11, 0x22, 0x00}, false},
      {"a second element", {kDerOctetString, 0x01, 0x11, kDerOctetString, 0x00}, false},
      {"cut short", {kDerOctetString, 0x02, 0x11}, false},
      {"nothing", {}, false},
  };
  for (const OnlyCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto contents = DerReader(c.bytes).only(kDerOctetString);
    ASSERT_EQ(contents.has_value(), c.accepted);
    if (contents) {
      EXPECT_EQ(std::vector<std::uint8_t>(contents->begin(), contents->end()), (std::vector<std::uint8_t>{0x11, 0x22}));
    }
  }
}

}  // namespace
}  // namespace qiro
