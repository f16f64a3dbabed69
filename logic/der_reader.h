#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>

// Reading DER (the distinguished encoding of ASN.1) with every bound checked:
// one element after another inside a range, each refused unless it has the
// expected tag and fits. Enough for the small structures the package check
// reads itself (certificate fields, timestamp contents); signatures over
// them are checked by the system.
namespace qiro {

inline constexpr std::uint8_t kDerBoolean = 0x01;
inline constexpr std::uint8_t kDerInteger = 0x02;
inline constexpr std::uint8_t kDerBitString = 0x03;
inline constexpr std::uint8_t kDerOctetString = 0x04;
inline constexpr std::uint8_t kDerNull = 0x05;
inline constexpr std::uint8_t kDerOid = 0x06;
inline constexpr std::uint8_t kDerUtf8String = 0x0C;
inline constexpr std::uint8_t kDerPrintableString = 0x13;
inline constexpr std::uint8_t kDerTeletexString = 0x14;
inline constexpr std::uint8_t kDerIa5String = 0x16;
inline constexpr std::uint8_t kDerGeneralizedTime = 0x18;
inline constexpr std::uint8_t kDerUniversalString = 0x1C;
inline constexpr std::uint8_t kDerBmpString = 0x1E;
inline constexpr std::uint8_t kDerSequence = 0x30;
inline constexpr std::uint8_t kDerSet = 0x31;
// Context-specific, constructed: [0], [1], ... as in "[3] EXPLICIT Extensions".
constexpr std::uint8_t der_context(unsigned number) { return static_cast<std::uint8_t>(0xA0 | number); }

class DerReader {
 public:
  explicit DerReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  bool at_end() const { return position_ == bytes_.size(); }

  // The tag of the next element, or nullopt at the end.
  std::optional<std::uint8_t> peek_tag() const;

  // The contents of the next element if it has the tag and fits; nullopt
  // otherwise, and then the reader stays where it was.
  std::optional<std::span<const std::uint8_t>> next(std::uint8_t tag);

  // The contents of the next element if it has the tag, fits and is the last
  // one in the range: a structure that must hold exactly this element and
  // nothing after it. nullopt otherwise.
  std::optional<std::span<const std::uint8_t>> only(std::uint8_t tag);

  // The whole next element (tag, length and contents), whatever its tag
  // (low-tag-number form); nullopt when it does not fit.
  std::optional<std::span<const std::uint8_t>> next_element();

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t position_ = 0;
};

// An OBJECT IDENTIFIER's contents in dotted form ("2.5.4.3"); nullopt when
// malformed.
std::optional<std::string> dotted_oid(std::span<const std::uint8_t> contents);

}  // namespace qiro
