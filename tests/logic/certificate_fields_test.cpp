/*
 * Builds certificates from nested DER pieces and checks what read_certificate_fields returns for
 * them. Attributes go into RDNs, RDNs into a name, and certificate() sets that name and a list of
 * extensions from a Shape into the complete structure. The tests start from the default Shape, a
 * code-signing certificate, and vary a part of it. An empty result means that the reader refused
 * the certificate as a whole.
 */
#include "logic/certificate_fields.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "logic/oids.h"
#include "tests/logic/der_builder.h"

namespace qiro {
namespace {

using test::Bytes;
using test::cat;
using test::der;
using test::text;

// These constants hold only the contents of an OBJECT IDENTIFIER; der(0x06, ...) puts the tag and
// length in front where they are used.
const Bytes kCommonName{0x55, 0x04, 0x03};
const Bytes kOrganisation{0x55, 0x04, 0x0A};
const Bytes kBasicConstraints{0x55, 0x1D, 0x13};
const Bytes kKeyUsage{0x55, 0x1D, 0x0F};
const Bytes kExtendedKeyUsage{0x55, 0x1D, 0x25};
const Bytes kSubjectAltName{0x55, 0x1D, 0x11};
const Bytes kCodeSigning{0x2B, 0x06, 0x01, 0x05, 0x05, 0x07, 0x03, 0x03};
const Bytes kTimeStamping{0x2B, 0x06, 0x01, 0x05, 0x05, 0x07, 0x03, 0x08};
const Bytes kSha256WithRsa{0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x0B};
// Written in Japanese so that the name has to survive the conversion from UTF-8, which a plain
// ASCII name would hardly test.
const std::string kPublisher = "キロプラコル デモ配布元";

// The string tag is a parameter so that one attribute type can be written in different string
// types, or with a tag that is no string at all.
Bytes attribute(const Bytes& type, std::uint8_t string_tag, const Bytes& value) {
  return der(0x30, cat({der(0x06, type), der(string_tag, value)}));
}
Bytes cn(const std::string& utf8) { return attribute(kCommonName, 0x0C, text(utf8)); }
Bytes rdn(std::initializer_list<Bytes> attributes) { return der(0x31, cat(attributes)); }
Bytes name(std::initializer_list<Bytes> rdns) { return der(0x30, cat(rdns)); }

// The critical flag is written only when true, because DER leaves out a value equal to its
// default, here FALSE. The value must already be encoded: it is wrapped in an OCTET STRING as it
// stands.
Bytes extension(const Bytes& oid, bool critical, const Bytes& value) {
  return der(0x30, cat({der(0x06, oid), critical ? der(0x01, {0xFF}) : Bytes{}, der(0x04, value)}));
}
Bytes eku(std::initializer_list<Bytes> purposes, bool critical = false) {
  Bytes list;
  for (const Bytes& purpose : purposes) list = cat({list, der(0x06, purpose)});
  return extension(kExtendedKeyUsage, critical, der(0x30, list));
}
// The first content byte of a BIT STRING counts the unused low bits of its last byte. With 5
// unused bits, 0xA0 (1010 0000) says that bits 0 and 2 are set; bit 0 is digitalSignature and bit
// 2 is keyEncipherment.
Bytes key_usage(std::uint8_t unused_bits, const Bytes& bits) {
  return extension(kKeyUsage, true, der(0x03, cat({Bytes{unused_bits}, bits})));
}
// Empty contents are valid and mean "not a CA", since the cA flag defaults to FALSE.
Bytes basic_constraints(const Bytes& contents) { return extension(kBasicConstraints, true, der(0x30, contents)); }

// Built at start-up from the OID constants above, so it has to stay below them: objects in one
// source file are initialised in the order of their definitions.
const Bytes kCodeSigningExtensions[] = {basic_constraints({}), key_usage(7, {0x80}), eku({kCodeSigning})};

// The parts of a certificate that the tests vary. Left at its defaults, as in certificate({}), it
// describes a leaf with one common name that may sign code.
struct Shape {
  Bytes subject = name({rdn({cn(kPublisher)})});
  std::vector<Bytes> extensions{std::begin(kCodeSigningExtensions), std::end(kCodeSigningExtensions)};
  // False leaves out the whole extensions element. An empty `extensions` vector with this still
  // true writes the element with an empty list inside, which is a different encoding.
  bool with_extensions = true;
  // Goes between the public key and the extensions, and adds no bytes while empty.
  Bytes after_key;  // unique identifiers, or junk
};

// A certificate's structure with made-up contents where the reader does not
// look (serial, validity, key, signature).
Bytes certificate(const Shape& shape) {
  // Used three times: inside the signed part, in the public key, and beside the signature, where
  // X.509 wants the same algorithm as in the signed part.
  const Bytes algorithm = der(0x30, cat({der(0x06, kSha256WithRsa), der(0x05, {})}));
  Bytes extensions;
  for (const Bytes& e : shape.extensions) extensions = cat({extensions, e});
  // The order of the fields is fixed by X.509: version, serial, algorithm, issuer, validity,
  // subject, key, then the optional parts. The issuer has a common name of its own, so a reader
  // that mixed up issuer and subject would return the wrong name.
  const Bytes tbs =
      der(0x30,
          cat({der(0xA0, der(0x02, {0x02})), der(0x02, {0x10, 0x01}), algorithm, name({rdn({cn("Qiro Demo Root CA")})}),
               der(0x30, cat({der(0x17, text("260101000000Z")), der(0x17, text("360101000000Z"))})), shape.subject,
               der(0x30, cat({algorithm, der(0x03, Bytes(33, 0x01))})), shape.after_key,
               shape.with_extensions ? der(0xA3, der(0x30, extensions)) : Bytes{}}));
  return der(0x30, cat({tbs, algorithm, der(0x03, Bytes(65, 0x02))}));
}

TEST(CertificateFields, ReadsNameAndUsagesOfACodeSigningCertificate) {
  const auto fields = read_certificate_fields(certificate({}));
  ASSERT_TRUE(fields.has_value());
  EXPECT_EQ(fields->subject_common_names, std::vector<Text>{utf8_to_text(kPublisher)});
  EXPECT_FALSE(fields->is_ca);
  // The field is an optional bool, so this fails for an absent key usage as well as for one
  // without the bit.
  EXPECT_EQ(fields->allows_digital_signature, true);
  EXPECT_TRUE(fields->has_extended_key_usage);
  EXPECT_FALSE(fields->extended_key_usage_critical);
  EXPECT_EQ(fields->extended_key_usages, std::vector<std::string>{kOidCodeSigning});
}

// An empty `names` with `readable` left true is a certificate that is accepted but has no common
// name, which is not the same as a refused one.
struct NameCase {
  const char* what;
  Bytes subject;
  std::vector<Text> names;  // empty with `readable` false: the certificate is refused
  bool readable = true;
};

TEST(CertificateFields, ReadsEveryCommonNameWhole) {
  const Text publisher = utf8_to_text(kPublisher);
  // The NUL rows give explicit lengths because a literal would otherwise end at the NUL: "\0evil"
  // is 5 characters. The name must come back with that tail, or it would compare equal to the
  // publisher's. Names are listed in the order they are encoded, within an RDN and across RDNs.
  // One value that cannot be decoded refuses the whole certificate; 0xC0 0x80, for example, is an
  // overlong form that UTF-8 forbids.
  const NameCase cases[] = {
      {"NUL and more after the name",
       name({rdn({cn(kPublisher + std::string("\0evil", 5))})}),
       {publisher + Text(u"\0evil", 5)}},
      {"two CNs in two RDNs", name({rdn({cn(kPublisher)}), rdn({cn("Other")})}), {publisher, u"Other"}},
      {"two CNs in one RDN", name({rdn({cn("Other"), cn(kPublisher)})}), {u"Other", publisher}},
      {"organisation only", name({rdn({attribute(kOrganisation, 0x0C, text(kPublisher))})}), {}},
      {"empty subject", name({}), {}},
      {"CN beside an organisation",
       name({rdn({attribute(kOrganisation, 0x13, text("Qiro"))}), rdn({cn("Qiro KK")})}),
       {u"Qiro KK"}},
      {"trailing space kept", name({rdn({cn("Qiro KK ")})}), {u"Qiro KK "}},
      {"PrintableString", name({rdn({attribute(kCommonName, 0x13, text("Qiro KK"))})}), {u"Qiro KK"}},
      {"BMPString",
       name({rdn({attribute(kCommonName, 0x1E, {0x30, 0xAD, 0x00, 0x00, 0x30, 0xED})})}),
       {Text(u"キ\0ロ", 3)}},
      {"UniversalString beyond the BMP",
       name({rdn({attribute(kCommonName, 0x1C, {0x00, 0x00, 0x00, 0x51, 0x00, 0x01, 0xF6, 0x00})})}),
       {u"Q😀"}},
      {"TeletexString in ASCII", name({rdn({attribute(kCommonName, 0x14, text("Qiro KK"))})}), {u"Qiro KK"}},
      {"TeletexString beyond ASCII", name({rdn({attribute(kCommonName, 0x14, {0x51, 0xE9})})}), {}, false},
      {"PrintableString beyond ASCII", name({rdn({attribute(kCommonName, 0x13, {0x51, 0xE9})})}), {}, false},
      {"UTF8String that is not UTF-8", name({rdn({attribute(kCommonName, 0x0C, {0x51, 0xC0, 0x80})})}), {}, false},
      {"BMPString of odd length", name({rdn({attribute(kCommonName, 0x1E, {0x00, 0x51, 0x00})})}), {}, false},
      {"UniversalString past U+10FFFF",
       name({rdn({attribute(kCommonName, 0x1C, {0x00, 0x11, 0x00, 0x00})})}),
       {},
       false},
      {"CN as an OCTET STRING", name({rdn({attribute(kCommonName, 0x04, text("Qiro"))})}), {}, false},
      {"empty RDN", name({der(0x31, {})}), {}, false},
      // An OID whose last byte says more follows: the subject cannot be read
      // to its end, so no name in it counts, the CN after it included.
      {"attribute type not a whole OID",
       name({rdn({attribute({0x55, 0x84}, 0x0C, text("x"))}), rdn({cn("Qiro KK")})}),
       {},
       false},
      {"attribute with a third element",
       name({rdn({der(0x30, cat({der(0x06, kCommonName), der(0x0C, text("a")), der(0x0C, text("b"))}))})}),
       {},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Shape shape;
    shape.subject = c.subject;
    const auto fields = read_certificate_fields(certificate(shape));
    ASSERT_EQ(fields.has_value(), c.readable);
    if (fields) {
      EXPECT_EQ(fields->subject_common_names, c.names);
    }
  }
}

TEST(CertificateFields, NeverTakesTheAlternativeNameForTheSubject) {
  Shape shape;
  // The subject has no common name here, so one that turned up in the result could only come from
  // the alternative name.
  shape.subject = name({rdn({attribute(kOrganisation, 0x0C, text(kPublisher))})});
  // dNSName and a directoryName holding the publisher's CN.
  shape.extensions.push_back(
      extension(kSubjectAltName, false,
                der(0x30, cat({der(0x82, text("qiro.example.jp")), der(0xA4, name({rdn({cn(kPublisher)})}))}))));
  const auto fields = read_certificate_fields(certificate(shape));
  ASSERT_TRUE(fields.has_value());
  EXPECT_TRUE(fields->subject_common_names.empty());
}

struct UsageCase {
  const char* what;
  std::vector<Bytes> extensions;
  bool readable;
  bool is_ca = false;
  // Three states: empty when there is no key usage extension, false when there is one without the
  // digitalSignature bit, true when the bit is set.
  std::optional<bool> digital_signature;
  bool has_eku = false;
  bool eku_critical = false;
  std::vector<std::string> usages;
};

TEST(CertificateFields, ReadsBasicConstraintsAndUsages) {
  // A repeated extension is refused, so a second basic constraints cannot contradict the first.
  // DER allows only 00 and FF in a BOOLEAN, and the unused bit count of a BIT STRING runs from 0
  // to 7 and must be 0 when no byte follows. A key usage with no bits is readable and yields
  // false, not empty.
  const UsageCase cases[] = {
      {"no extensions", {}, true},
      {"CA", {basic_constraints(der(0x01, {0xFF}))}, true, true},
      {"CA with a path length", {basic_constraints(cat({der(0x01, {0xFF}), der(0x02, {0x00})}))}, true, true},
      {"CA FALSE written out", {basic_constraints(der(0x01, {0x00}))}, true, false},
      {"keyEncipherment only", {key_usage(5, {0x20})}, true, false, false},
      {"digitalSignature among others", {key_usage(5, {0xA0})}, true, false, true},
      {"key usage with no bits", {key_usage(0, {})}, true, false, false},
      {"extended key usage critical, two purposes",
       {eku({kTimeStamping, kCodeSigning}, true)},
       true,
       false,
       std::nullopt,
       true,
       true,
       {kOidTimeStamping, kOidCodeSigning}},
      {"basic constraints twice", {basic_constraints({}), basic_constraints(der(0x01, {0xFF}))}, false},
      {"extended key usage twice", {eku({kCodeSigning}), eku({kCodeSigning})}, false},
      {"BOOLEAN other than 00 or FF", {basic_constraints(der(0x01, {0x01}))}, false},
      {"BOOLEAN of two bytes", {basic_constraints(der(0x01, {0xFF, 0xFF}))}, false},
      {"empty extended key usage", {extension(kExtendedKeyUsage, false, der(0x30, {}))}, false},
      {"extended key usage that is no OID", {extension(kExtendedKeyUsage, false, der(0x30, der(0x02, {0x01})))}, false},
      {"key usage with 8 unused bits", {key_usage(8, {0x80})}, false},
      {"key usage with unused bits and no byte", {key_usage(1, {})}, false},
      {"key usage not a BIT STRING", {extension(kKeyUsage, true, der(0x04, {0x80}))}, false},
      {"basic constraints with junk after", {basic_constraints(cat({der(0x01, {0xFF}), der(0x04, {})}))}, false},
      {"extension without a value", {der(0x30, der(0x06, kKeyUsage))}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Shape shape;
    // Replaces the default extensions instead of adding to them, so each row holds just what it
    // lists.
    shape.extensions = c.extensions;
    const auto fields = read_certificate_fields(certificate(shape));
    ASSERT_EQ(fields.has_value(), c.readable);
    if (!fields) continue;
    EXPECT_EQ(fields->is_ca, c.is_ca);
    EXPECT_EQ(fields->allows_digital_signature, c.digital_signature);
    EXPECT_EQ(fields->has_extended_key_usage, c.has_eku);
    EXPECT_EQ(fields->extended_key_usage_critical, c.eku_critical);
    EXPECT_EQ(fields->extended_key_usages, c.usages);
  }
}

TEST(CertificateFields, ReadsAVersion1CertificateWithoutExtensions) {
  Shape shape;
  shape.with_extensions = false;
  const auto fields = read_certificate_fields(certificate(shape));
  ASSERT_TRUE(fields.has_value());
  EXPECT_FALSE(fields->has_extended_key_usage);
  // Empty, not false: without extensions the certificate says nothing about how its key may be
  // used.
  EXPECT_EQ(fields->allows_digital_signature, std::nullopt);
}

TEST(CertificateFields, SkipsUniqueIdentifiersButNothingElse) {
  Shape with_ids;
  // Context tags 1 and 2, the issuer and subject unique identifiers that X.509 permits at this
  // place.
  with_ids.after_key = cat({der(0x81, {0x00, 0x01}), der(0x82, {0x00, 0x02})});
  EXPECT_TRUE(read_certificate_fields(certificate(with_ids)).has_value());
  Shape with_junk;
  // An OCTET STRING in the same place must be refused, not skipped on the way to the extensions.
  with_junk.after_key = der(0x04, {0x00});
  EXPECT_FALSE(read_certificate_fields(certificate(with_junk)).has_value());
}

TEST(CertificateFields, RefusesEveryTruncationAndAnythingAppended) {
  const Bytes whole = certificate({});
  // Tries each proper prefix, from no bytes up to all but the last one. The whole certificate is
  // left out by the `<`, since it is readable.
  for (std::size_t size = 0; size < whole.size(); ++size) {
    EXPECT_FALSE(read_certificate_fields(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size))))
        << size;
  }
  Bytes appended = whole;
  // A single zero after the outer SEQUENCE is enough: the certificate has to end exactly where the
  // input does.
  appended.push_back(0);
  EXPECT_FALSE(read_certificate_fields(appended).has_value());
}

}  // namespace
}  // namespace qiro
