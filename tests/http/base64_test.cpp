/*
 * Checks base64_encode and base64_decode against each other over a table of pairs, then checks
 * that the decoder gives no value for malformed or non-canonical text.
 */
#include "http/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace qiro::http {
namespace {

std::string encode(std::string_view bytes) {
  return base64_encode(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

TEST(Base64, EncodesAndDecodesTheRfcVectors) {
  // The binary rows give their length explicitly, because one starts with a NUL that would
  // otherwise end it.
  const std::pair<std::string_view, const char*> table[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string_view("\0\xFF\xFE", 3), "AP/+"},
      {std::string_view("\x6B\x30\x19\xD3\xDF\xBF", 6), "azAZ09+/"},  // both ends of every range of the alphabet
  };
  for (const auto& [bytes, text] : table) {
    EXPECT_EQ(encode(bytes), text);
    const auto decoded = base64_decode(text);
    // Stops the test here, since the next line dereferences the optional.
    ASSERT_TRUE(decoded.has_value()) << text;
    EXPECT_EQ(std::string(decoded->begin(), decoded->end()), bytes) << text;
  }
}

TEST(Base64, RefusesWhatIsNotCanonical) {
  // "Zh==" has valid characters and padding, but h is 33 (100001) and its low four bits belong to
  // no byte; only zeros there, as in "Zg==", are canonical.
  for (const char* text : {"Zg=", "Zg", "Z===", "Zh==", "Zm9=", "Zm=v", "=Zm9", "Zm9v\r\n", "Zm 9", "Zm9v====", "Zm-v",
                           "Zm_v", "Zg==Zg=="}) {
    EXPECT_FALSE(base64_decode(text).has_value()) << text;
  }
}

}  // namespace
}  // namespace qiro::http
