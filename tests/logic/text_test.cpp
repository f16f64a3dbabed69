/*
 * Converts between UTF-8 and UTF-16 in both directions and pins which byte strings the decoder has
 * to refuse by throwing. A table pairs each byte string with its expected UTF-16, or with nullopt
 * for a refusal. Each accepted row is also encoded back, so the two functions must undo each other
 * at the edges of every sequence length.
 */
#include "logic/text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace qiro {
namespace {

TEST(TextConversion, RoundTripsJapaneseAndAstralCharacters) {
  const std::string utf8 = "C:\\Users\\山田 太郎\\Desktop\xF0\x9F\x93\xA6";
  const Text text = utf8_to_text(utf8);
  // U+1F4E6 lies above U+FFFF, so the four bytes F0 9F 93 A6 become two UTF-16 units, D83D and
  // DCE6, which have to come back as one four-byte sequence.
  EXPECT_EQ(text, u"C:\\Users\\山田 太郎\\Desktop\U0001F4E6");
  EXPECT_EQ(text_to_utf8(text), utf8);
}

TEST(TextConversion, RejectsMalformedUtf8) {
  // E3 announces three bytes but only two are there; below, FF can start no sequence, and the 41
  // after E3 is no continuation byte (80 to BF).
  EXPECT_THROW(utf8_to_text("\xE3\x81"), std::invalid_argument);
  EXPECT_THROW(utf8_to_text("\xFF"), std::invalid_argument);
  EXPECT_THROW(utf8_to_text("\xE3\x41\x41"), std::invalid_argument);
}

TEST(TextConversion, RefusesWhatStrictUtf8DoesNotAllowAndTakesItsEdges) {
  const struct {
    const char* name;
    std::string utf8;
    std::optional<Text> text;  // nullopt: refused
  } cases[] = {
      {"overlong slash, two bytes", "\xC0\xAF", std::nullopt},
      {"overlong NUL, two bytes", "\xC1\x80", std::nullopt},
      {"overlong slash, three bytes", "\xE0\x80\xAF", std::nullopt},
      {"overlong U+07FF, three bytes", "\xE0\x9F\xBF", std::nullopt},
      {"overlong U+FFFF, four bytes", "\xF0\x8F\xBF\xBF", std::nullopt},
      {"first high surrogate", "\xED\xA0\x80", std::nullopt},
      {"last low surrogate", "\xED\xBF\xBF", std::nullopt},
      {"past U+10FFFF", "\xF4\x90\x80\x80", std::nullopt},
      {"five-byte lead", "\xF8\x88\x80\x80\x80", std::nullopt},
      {"lone continuation byte", "\x80", std::nullopt},
      {"smallest two-byte", "\xC2\x80", Text(1, char16_t(0x80))},
      {"smallest three-byte", "\xE0\xA0\x80", Text(1, char16_t(0x800))},
      {"just below the surrogates", "\xED\x9F\xBF", Text(1, char16_t(0xD7FF))},
      {"just above the surrogates", "\xEE\x80\x80", Text(1, char16_t(0xE000))},
      {"smallest four-byte", "\xF0\x90\x80\x80", Text{char16_t(0xD800), char16_t(0xDC00)}},
      {"largest value", "\xF4\x8F\xBF\xBF", Text{char16_t(0xDBFF), char16_t(0xDFFF)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.text) {
      EXPECT_EQ(utf8_to_text(c.utf8), *c.text);
      // The edges of each length hold for the way back too.
      EXPECT_EQ(text_to_utf8(*c.text), c.utf8);
    } else {
      EXPECT_THROW(utf8_to_text(c.utf8), std::invalid_argument);
    }
  }
}

}  // namespace
}  // namespace qiro
