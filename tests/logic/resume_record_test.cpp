/*
 * Checks the small text record that lets a broken-off download continue. format_resume_record and
 * parse_resume_record are run against each other, the parser is given damaged or unfitting
 * records, and resume_record_for is asked which answers of a server are worth a record. The
 * refused records mostly start from etag_record and change one thing, with the checksum computed
 * anew where a rule other than the checksum is meant. The tests look for a part of the refusal
 * text, which shows that the intended rule was the one that refused.
 */
#include "logic/resume_record.h"

#include <gtest/gtest.h>

#include <string>

namespace qiro {
namespace {

constexpr char kPackageUrl[] = "http://dist.example.jp/taliku/prog/qiro_plakor.exe";
constexpr std::uint64_t kMaxLength = 1u << 30;

// A download stopped halfway: 135044 of 270088 bytes. The refused cases search for these literal
// values, so a change here has to be made there too. The quotes are part of the ETag.
ResumeRecord etag_record() {
  ResumeRecord record;
  record.package_url = kPackageUrl;
  record.point.url = "http://cdn.example.jp/files/qiro_plakor.exe";
  record.point.offset = 135044;
  record.point.complete_length = 270088;
  record.point.validator_kind = http::ResumePoint::ValidatorKind::ETag;
  record.point.validator = "\"5f3a-41f08\"";
  return record;
}

ResumeRecord date_record() {
  ResumeRecord record = etag_record();
  record.point.validator_kind = http::ResumePoint::ValidatorKind::LastModified;
  record.point.validator = "Sun, 03 Jan 2027 10:23:45 GMT";
  return record;
}

// The record's lines without the checksum, and the bytes with a checksum
// computed for them: a case that changes a line gets a record whose
// checksum matches, so that the rule it breaks is the one refused.
std::string body_of(const ResumeRecord& record) {
  std::string bytes = format_resume_record(record);
  return bytes.substr(0, bytes.rfind("checksum="));
}
std::string with_checksum(const std::string& body) { return with_resume_checksum(body); }
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  // Just the first match is replaced. Text that is not found fails the check instead of quietly
  // leaving the record as it was.
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST(ResumeRecord, ReadsBackWhatItWrote) {
  for (const ResumeRecord& record : {etag_record(), date_record()}) {
    const std::string bytes = format_resume_record(record);
    const ParsedResumeRecord parsed = parse_resume_record(bytes, kPackageUrl, kMaxLength);
    ASSERT_TRUE(parsed.record) << parsed.refusal << "\n" << bytes;
    EXPECT_EQ(*parsed.record, record);
  }
}

TEST(ResumeRecord, SaysWhatItHoldsInPlainLines) {
  // Pins the keys, their order and the line ends; a round trip alone would not notice if writer
  // and reader changed together.
  EXPECT_EQ(body_of(etag_record()),
            "qiro_download resume record 1\n"
            "package=http://dist.example.jp/taliku/prog/qiro_plakor.exe\n"
            "url=http://cdn.example.jp/files/qiro_plakor.exe\n"
            "etag=\"5f3a-41f08\"\n"
            "length=270088\n"
            "written=135044\n");
}

struct RefusedCase {
  // Also the last part of the test's name, so it has to be unique and free of spaces and
  // punctuation.
  const char* name;
  std::string bytes;
  std::string refusal;  // a part of the reason given
};

// GoogleTest finds this by its name and prints the case with it, so a failure does not dump the
// record's bytes.
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class RefusedRecord : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedRecord, StartsOverWithTheReason) {
  const ParsedResumeRecord parsed = parse_resume_record(GetParam().bytes, kPackageUrl, kMaxLength);
  EXPECT_FALSE(parsed.record);
  EXPECT_NE(parsed.refusal.find(GetParam().refusal), std::string::npos) << parsed.refusal;
}

std::vector<RefusedCase> refused_cases() {
  const std::string whole = format_resume_record(etag_record());
  const std::string body = body_of(etag_record());
  // For rules other than the checksum: the changed body gets a checksum that matches. Cases that
  // edit whole keep the old one.
  const auto edited = [&](const std::string& from, const std::string& to) {
    return with_checksum(replaced(body, from, to));
  };
  // Some near misses: without its last five bytes the record lacks the final line end, while the
  // body alone ends cleanly but is a line short. CrLfLines keeps its old checksum and must still
  // be refused for the control character, so the characters have to be looked at before the
  // checksum. Among the counts, 270089 is one above the length, 18446744073709551616 is 2 to the
  // 64th, one more than 64 bits hold, and 0x20f84 is 135044 written in hex.
  return {
      {"Empty", "", "cut short"},
      {"TornInTheChecksumLine", whole.substr(0, whole.size() - 5), "cut short"},
      {"TornBeforeTheChecksum", body, "lines"},
      {"OneByteChanged", replaced(whole, "135044", "135045"), "checksum"},
      {"ChecksumOfOtherBytes", with_checksum(body) + "\n", "lines"},
      {"TooLarge", std::string(kMaxResumeRecordBytes + 1, 'a'), "larger than"},
      {"CrLfLines", replaced(whole, "\n", "\r\n"), "control character"},
      {"AnotherProgramsFile", edited("qiro_download resume record 1", "other resume record 1"), "not a resume record"},
      {"ANewerFormat", edited("record 1", "record 2"), "not a resume record"},
      {"Foreign", edited("package=http://dist.example.jp/", "package=http://other.example.jp/"), "another package URL"},
      {"KeysSwapped", edited("length=270088\nwritten=135044", "written=135044\nlength=270088"), "keys"},
      {"NoValidator", edited("etag=", "tag="), "keys"},
      {"WeakETag", edited("etag=\"5f3a", "etag=W/\"5f3a"), "ETag"},
      {"ETagWithoutQuotes", edited("\"5f3a-41f08\"", "5f3a-41f08"), "ETag"},
      {"ETagWithAQuoteInside", edited("\"5f3a-41f08\"", "\"5f3a\"41f08\""), "ETag"},
      {"ETagWithASpace", edited("\"5f3a-41f08\"", "\"5f3a 41f08\""), "ETag"},
      {"ETagTooLong", edited("\"5f3a-41f08\"", "\"" + std::string(http::kMaxValidatorBytes, 'a') + "\""), "ETag"},
      {"ValidatorWithATab", edited("\"5f3a-41f08\"", "\"5f3a\t41f08\""), "control character"},
      {"ValidatorWithAnEscape", edited("\"5f3a-41f08\"", "\"5f3a\x1b[2J\""), "control character"},
      {"ValidatorBeyondAscii", edited("\"5f3a-41f08\"", "\"5f3a\xc3\xa9\""), "beyond ASCII"},
      {"DateNotImfFixdate", edited("etag=\"5f3a-41f08\"", "last-modified=Sunday, 03-Jan-27 10:23:45 GMT"), "HTTP date"},
      {"DateWithAWrongDay", edited("etag=\"5f3a-41f08\"", "last-modified=Sux, 03 Jan 2027 10:23:45 GMT"), "HTTP date"},
      {"UrlWithAQuery", edited("qiro_plakor.exe\netag", "qiro_plakor.exe?token=s3cr3t\netag"), "query"},
      {"UrlWithAUser", edited("url=http://cdn", "url=http://user:pw@cdn"), "user"},
      {"UrlOfAnotherScheme", edited("url=http://cdn", "url=file://cdn"), "not http"},
      {"UrlWithASpace", edited("files/qiro", "files /qiro"), "space"},
      {"WrittenAboveLength", edited("written=135044", "written=270089"), "more bytes written"},
      {"LengthZero", edited("length=270088\nwritten=135044", "length=0\nwritten=0"), "complete length is 0"},
      {"LengthAboveTheLargestPackage", edited("length=270088", "length=" + std::to_string(kMaxLength + 1)),
       "largest package"},
      {"NegativeCount", edited("written=135044", "written=-1"), "plain decimal"},
      {"LeadingZero", edited("written=135044", "written=0135044"), "plain decimal"},
      {"CountWithASign", edited("written=135044", "written=+135044"), "plain decimal"},
      {"CountOverflowing", edited("written=135044", "written=18446744073709551616"), "plain decimal"},
      {"CountWithTrailingText", edited("written=135044", "written=135044 bytes"), "plain decimal"},
      {"HexCount", edited("written=135044", "written=0x20f84"), "plain decimal"},
  };
}

// The lambda makes the case's name the end of the test name, as in
// Bounds/RefusedRecord.StartsOverWithTheReason/Empty.
INSTANTIATE_TEST_SUITE_P(Bounds, RefusedRecord, ::testing::ValuesIn(refused_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ResumeRecord, AcceptsTheBoundsThemselves) {
  ResumeRecord record = etag_record();
  record.point.complete_length = kMaxLength;
  // A written count equal to the length is still accepted; one more is what WrittenAboveLength has
  // refused.
  record.point.offset = kMaxLength;
  // The two quotes count towards the limit, hence the 2 taken off.
  record.point.validator = "\"" + std::string(http::kMaxValidatorBytes - 2, '!') + "\"";
  const ParsedResumeRecord parsed = parse_resume_record(format_resume_record(record), kPackageUrl, kMaxLength);
  ASSERT_TRUE(parsed.record) << parsed.refusal;
  EXPECT_EQ(*parsed.record, record);
}

TEST(ResumeRecord, IsNeverWrittenWhenItWouldBeRefused) {
  ResumeRecord record = etag_record();
  // The line break would add a line of its own to the record, so formatting throws instead of
  // writing it.
  record.point.validator = "\"a\r\nInjected: 1\"";
  EXPECT_THROW(format_resume_record(record), std::invalid_argument);
}

// --- The record for a transfer's kept answer ---------------------------------

struct FactsCase {
  const char* name;
  http::TransferFacts facts;
  bool kept;
  // Compared for kept cases alone; the default means that a case with a date beside the ETag
  // expects the ETag.
  http::ResumePoint::ValidatorKind kind = http::ResumePoint::ValidatorKind::ETag;
};

void PrintTo(const FactsCase& c, std::ostream* os) { *os << c.name; }

http::TransferFacts facts(int status, std::optional<std::string> etag, std::optional<std::string> date,
                          std::optional<std::uint64_t> length, std::string url = "http://cdn.example.jp/f.exe") {
  http::TransferFacts f;
  f.final_url = std::move(url);
  f.status = status;
  f.strong_etag = std::move(etag);
  f.last_modified = std::move(date);
  f.complete_length = length;
  return f;
}

class RecordFor : public ::testing::TestWithParam<FactsCase> {};

TEST_P(RecordFor, KeepsOnlyWhatCanBeContinued) {
  const FactsCase& c = GetParam();
  const ResumeRecordFor made = resume_record_for(c.facts, kPackageUrl, 1000, kMaxLength);
  // Has to stop here on a mismatch, since the lines below read the record.
  ASSERT_EQ(made.record.has_value(), c.kept) << made.refusal;
  if (!c.kept) {
    EXPECT_FALSE(made.refusal.empty());
    return;
  }
  EXPECT_EQ(made.record->package_url, kPackageUrl);
  EXPECT_EQ(made.record->point.url, c.facts.final_url);
  EXPECT_EQ(made.record->point.offset, 1000u);
  EXPECT_EQ(made.record->point.complete_length, *c.facts.complete_length);
  EXPECT_EQ(made.record->point.validator_kind, c.kind);
  // A record that is made must also be readable, or a later attempt to continue would refuse it.
  EXPECT_TRUE(parse_resume_record(format_resume_record(*made.record), kPackageUrl, kMaxLength).record);
}

const std::string kDate = "Sun, 03 Jan 2027 10:23:45 GMT";

// Each refused answer breaks one rule and is otherwise complete: the 503, for one, has an ETag and
// a length. The control character is 0x7f, which a test for bytes below 0x20 would miss.
INSTANTIATE_TEST_SUITE_P(
    Answers, RecordFor,
    ::testing::Values(
        FactsCase{"WholeFileWithETag", facts(200, "\"a\"", std::nullopt, 5000), true},
        FactsCase{"ContinuedWithETag", facts(206, "\"a\"", std::nullopt, 5000), true},
        FactsCase{"ETagPreferredToDate", facts(200, "\"a\"", kDate, 5000), true},
        FactsCase{"LastModifiedOnly", facts(200, std::nullopt, kDate, 5000), true,
                  http::ResumePoint::ValidatorKind::LastModified},
        FactsCase{"NoValidator", facts(200, std::nullopt, std::nullopt, 5000), false},
        FactsCase{"NoLength", facts(200, "\"a\"", std::nullopt, std::nullopt), false},
        FactsCase{"AnErrorAnswer", facts(503, "\"a\"", std::nullopt, 5000), false},
        FactsCase{"LengthAboveTheLargestPackage", facts(200, "\"a\"", std::nullopt, kMaxLength + 1), false},
        FactsCase{"ETagWithAControlCharacter", facts(200, "\"a\x7f\"", std::nullopt, 5000), false},
        FactsCase{"UrlWithAToken", facts(200, "\"a\"", std::nullopt, 5000, "https://cdn.example.jp/f.exe?sig=abc"),
                  false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qiro
