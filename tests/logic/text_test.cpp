#include "logic/text.h"

#include <gtest/gtest.h>

namespace qiro {
namespace {

TEST(TextConversion, RoundTripsJapaneseAndAstralCharacters) {
  const std::string utf8 = "C:\\Users\\山田 太郎\\Desktop\xF0\x9F\x93\xA6";
  const Text text = utf8_to_text(utf8);
  EXPECT_EQ(text, u"C:\\Users\\山田 太郎\\Desktop\U0001F4E6");
  EXPECT_EQ(text_to_utf8(text), utf8);
}

TEST(TextConversion, RejectsMalformedUtf8) {
  EXPECT_THROW(utf8_to_text("\xE3\x81"), std::invalid_argument);
  EXPECT_THROW(utf8_to_text("\xFF"), std::invalid_argument);
  EXPECT_THROW(utf8_to_text("\xE3\x41\x41"), std::invalid_argument);
}

}  // namespace
}  // namespace qiro
