#include "logic/certificate_fields.h"

#include <algorithm>
#include <set>
#include <stdexcept>
#include <string_view>

#include "logic/der_reader.h"
#include "logic/oids.h"
#include "package/utf8.h"

namespace qiro {
namespace {

using Bytes = std::span<const std::uint8_t>;

// One byte per character, for string types that hold ASCII only.
std::optional<Text> ascii_text(Bytes bytes) {
  Text text;
  for (const std::uint8_t byte : bytes) {
    if (byte >= 0x80) return std::nullopt;
    text.push_back(static_cast<char16_t>(byte));
  }
  return text;
}

std::optional<Text> utf16_big_endian(Bytes bytes) {
  if (bytes.size() % 2 != 0) return std::nullopt;
  Text text;
  for (std::size_t i = 0; i < bytes.size(); i += 2)
    text.push_back(static_cast<char16_t>((bytes[i] << 8) | bytes[i + 1]));
  return text;
}

std::optional<Text> ucs4_big_endian(Bytes bytes) {
  if (bytes.size() % 4 != 0) return std::nullopt;
  Text text;
  for (std::size_t i = 0; i < bytes.size(); i += 4) {
    const char32_t code = (static_cast<char32_t>(bytes[i]) << 24) | (static_cast<char32_t>(bytes[i + 1]) << 16) |
                          (static_cast<char32_t>(bytes[i + 2]) << 8) | bytes[i + 3];
    if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return std::nullopt;
    package::append_utf16(code, text);
  }
  return text;
}

// A DirectoryString as the characters it stands for; nullopt for a type
// or an encoding whose characters cannot be told exactly (a Teletex string
// beyond ASCII has no single agreed reading).
std::optional<Text> directory_string(std::uint8_t tag, Bytes contents) {
  switch (tag) {
    case kDerUtf8String:
      try {
        return utf8_to_text(std::string_view(reinterpret_cast<const char*>(contents.data()), contents.size()));
      } catch (const std::invalid_argument&) {
        return std::nullopt;
      }
    case kDerPrintableString:
    case kDerIa5String:
    case kDerTeletexString: return ascii_text(contents);
    case kDerBmpString: return utf16_big_endian(contents);
    case kDerUniversalString: return ucs4_big_endian(contents);
    default: return std::nullopt;
  }
}

// Name ::= SEQUENCE OF SET OF SEQUENCE { type OID, value ANY }
bool read_subject(Bytes name, CertificateFields& fields) {
  DerReader names(name);
  while (!names.at_end()) {
    const auto rdn = names.next(kDerSet);
    if (!rdn || rdn->empty()) return false;
    DerReader attributes(*rdn);
    while (!attributes.at_end()) {
      const auto attribute = attributes.next(kDerSequence);
      if (!attribute) return false;
      DerReader parts(*attribute);
      const auto type = parts.next(kDerOid);
      const auto tag = parts.peek_tag();
      const auto value = parts.next_element();
      if (!type || !tag || !value || !parts.at_end()) return false;
      const auto oid = dotted_oid(*type);
      if (!oid) return false;
      if (*oid != kOidCommonName) continue;
      const auto contents = DerReader(*value).only(*tag);
      if (!contents) return false;
      auto text = directory_string(*tag, *contents);
      if (!text) return false;
      fields.subject_common_names.push_back(std::move(*text));
    }
  }
  return true;
}

// The next element when it is a BOOLEAN (DER writes one byte, 0x00 or
// 0xFF): true when it was there and well formed, with its value in `value`;
// an absent one leaves `value` alone.
bool optional_boolean(DerReader& reader, bool& value) {
  if (reader.peek_tag() != kDerBoolean) return true;
  const auto contents = reader.next(kDerBoolean);
  if (!contents || contents->size() != 1 || ((*contents)[0] != 0x00 && (*contents)[0] != 0xFF)) return false;
  value = (*contents)[0] == 0xFF;
  return true;
}

// BasicConstraints ::= SEQUENCE { cA BOOLEAN DEFAULT FALSE, pathLenConstraint INTEGER OPTIONAL }
bool read_basic_constraints(Bytes value, CertificateFields& fields) {
  const auto sequence = DerReader(value).only(kDerSequence);
  if (!sequence) return false;
  DerReader parts(*sequence);
  if (!optional_boolean(parts, fields.is_ca)) return false;
  if (parts.peek_tag() == kDerInteger && !parts.next(kDerInteger)) return false;
  return parts.at_end();
}

// KeyUsage ::= BIT STRING { digitalSignature (0), ... }
bool read_key_usage(Bytes value, CertificateFields& fields) {
  const auto bits = DerReader(value).only(kDerBitString);
  if (!bits || bits->empty() || (*bits)[0] > 7) return false;
  if (bits->size() == 1 && (*bits)[0] != 0) return false;  // unused bits in no byte
  fields.allows_digital_signature = bits->size() > 1 && ((*bits)[1] & 0x80) != 0;
  return true;
}

// ExtKeyUsageSyntax ::= SEQUENCE SIZE (1..MAX) OF KeyPurposeId
bool read_extended_key_usage(Bytes value, CertificateFields& fields) {
  const auto sequence = DerReader(value).only(kDerSequence);
  if (!sequence || sequence->empty()) return false;
  DerReader purposes(*sequence);
  while (!purposes.at_end()) {
    const auto purpose = purposes.next(kDerOid);
    if (!purpose) return false;
    auto oid = dotted_oid(*purpose);
    if (!oid) return false;
    fields.extended_key_usages.push_back(std::move(*oid));
  }
  fields.has_extended_key_usage = true;
  return true;
}

// Extensions ::= SEQUENCE OF SEQUENCE { extnID OID, critical BOOLEAN DEFAULT FALSE, extnValue OCTET STRING }
bool read_extensions(Bytes extensions, CertificateFields& fields) {
  const auto list = DerReader(extensions).only(kDerSequence);
  if (!list) return false;
  DerReader items(*list);
  std::set<std::string> seen;
  while (!items.at_end()) {
    const auto extension = items.next(kDerSequence);
    if (!extension) return false;
    DerReader parts(*extension);
    const auto id = parts.next(kDerOid);
    if (!id) return false;
    bool critical = false;
    if (!optional_boolean(parts, critical)) return false;
    const auto value = parts.next(kDerOctetString);
    const auto oid = dotted_oid(*id);
    if (!value || !parts.at_end() || !oid) return false;
    // Each extension at most once (RFC 5280, 4.2): a second basic
    // constraints or usage would leave it open which one counts.
    if (!seen.insert(*oid).second) return false;
    if (*oid == kOidBasicConstraints) {
      if (!read_basic_constraints(*value, fields)) return false;
    } else if (*oid == kOidKeyUsage) {
      if (!read_key_usage(*value, fields)) return false;
    } else if (*oid == kOidExtendedKeyUsage) {
      if (!read_extended_key_usage(*value, fields)) return false;
      fields.extended_key_usage_critical = critical;
    }
  }
  return true;
}

}  // namespace

std::optional<CertificateFields> read_certificate_fields(std::span<const std::uint8_t> der) {
  const auto certificate = DerReader(der).only(kDerSequence);
  if (!certificate) return std::nullopt;
  DerReader parts(*certificate);
  const auto tbs = parts.next(kDerSequence);
  if (!tbs) return std::nullopt;

  DerReader fields_reader(*tbs);
  if (fields_reader.peek_tag() == der_context(0) && !fields_reader.next(der_context(0))) return std::nullopt;
  const auto serial = fields_reader.next(kDerInteger);
  const auto signature = fields_reader.next(kDerSequence);
  const auto issuer = fields_reader.next(kDerSequence);
  const auto validity = fields_reader.next(kDerSequence);
  const auto subject = fields_reader.next(kDerSequence);
  const auto key = fields_reader.next(kDerSequence);
  if (!serial || !signature || !issuer || !validity || !subject || !key) return std::nullopt;
  // issuerUniqueID [1] and subjectUniqueID [2], IMPLICIT BIT STRINGs: skipped.
  for (const std::uint8_t unique_id : {std::uint8_t{0x81}, std::uint8_t{0x82}}) {
    if (fields_reader.peek_tag() == unique_id && !fields_reader.next(unique_id)) return std::nullopt;
  }

  CertificateFields fields;
  if (!read_subject(*subject, fields)) return std::nullopt;
  if (fields_reader.peek_tag() == der_context(3)) {
    const auto extensions = fields_reader.next(der_context(3));
    if (!extensions || !read_extensions(*extensions, fields)) return std::nullopt;
  }
  if (!fields_reader.at_end()) return std::nullopt;
  return fields;
}

}  // namespace qiro
