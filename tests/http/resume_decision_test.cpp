// What a GET does with the answer it keeps, from the header alone: continue
// the kept body, start over, or refuse; and which validator it keeps.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "http/resume_decision.h"

namespace qiro::http::test {
namespace {

using Action = KeptAnswerPlan::Action;

// A fixed clock, midnight UTC on 3 January 2027, handed to each function under test, so that no
// result depends on the day the tests run. It lies after the dates of 2 January 2027 used in the
// tables below.
const SystemSeconds kNow{std::chrono::sys_days{std::chrono::year{2027} / 1 / 3}.time_since_epoch()};
// Both the URL of the kept file and the default request URL, so a case is about another place only
// when it sets request_url itself.
const std::string kUrl = "http://dist.example.jp/taliku/prog/qiro_plakor.exe";

// 400 bytes kept of a 1000-byte file. The validator kind is left at the default of ResumePoint;
// tests that depend on the kind set it themselves.
ResumePoint resume_point() {
  ResumePoint point;
  point.url = kUrl;
  point.offset = 400;
  point.complete_length = 1000;
  point.validator = "\"v1\"";
  return point;
}

// The default length fits "bytes 400-999/1000": 999 - 400 + 1 = 600. Range and length are set
// independently and not checked against each other, so a case can make them disagree. A length of
// nullopt stands for an answer without Content-Length, such as a chunked one.
AnswerHead partial(const std::string& content_range, std::optional<std::uint64_t> length = 600) {
  AnswerHead head;
  head.status = 206;
  head.content_range = content_range;
  head.content_length = length;
  head.has_body = true;
  return head;
}

// The default length equals the complete length of resume_point(), so a 200 has to start over even
// when the size has not changed.
AnswerHead whole(std::optional<std::uint64_t> length = 1000) {
  AnswerHead head;
  head.status = 200;
  head.content_length = length;
  head.has_body = true;
  return head;
}

// Takes the head by value, changes that copy and returns it, so a table row can adjust a field the
// builders have no parameter for within a single expression.
template <class Change>
AnswerHead with(AnswerHead head, Change change) {
  change(head);
  return head;
}

// Optional fields and body_start that a row leaves out are still compared unless the action is
// Refuse: body_start must then be 0 and the optionals empty. The action has no default, so each
// row has to name it. Designated initializers must follow the order of these members.
struct PlanCase {
  std::string name;
  AnswerHead head;
  bool asked = true;  // the request carried resume_point()
  std::string request_url = kUrl;
  Action action;
  std::uint64_t body_start = 0;
  std::optional<std::uint64_t> complete_length;
  std::optional<std::string> strong_etag;
  // No row sets this, so a plan that is not refused must keep no date here.
  std::optional<std::string> last_modified;
};
// Found by googletest through the namespace of PlanCase; without it a failing case would be
// printed as raw bytes.
void PrintTo(const PlanCase& c, std::ostream* os) { *os << c.name; }

// Rows with Action::Refuse give no further expectations, since the test stops after checking the
// refusal. The refused partials each break one condition of the first row: start at 400, end at
// 999, complete length 1000, and a body length of 600 where one is given.
std::vector<PlanCase> plan_cases() {
  // The inner lambda copies the value, because the parameter it comes from is gone once the outer
  // lambda has returned.
  const auto etag = [](std::string value) { return [value](AnswerHead& h) { h.etag = value; }; };
  return {
      {.name = "MatchingPartial",
       .head = with(partial("bytes 400-999/1000"), etag("\"v1\"")),
       .action = Action::Continue,
       .body_start = 400,
       .complete_length = 1000,
       .strong_etag = "\"v1\""},
      // A 206 need not repeat the validator that its If-Range named.
      {.name = "MatchingPartialWithoutValidator",
       .head = partial("bytes 400-999/1000"),
       .action = Action::Continue,
       .body_start = 400,
       .complete_length = 1000,
       .strong_etag = "\"v1\""},
      {.name = "MatchingChunkedPartial",
       .head = partial("bytes 400-999/1000", std::nullopt),
       .action = Action::Continue,
       .body_start = 400,
       .complete_length = 1000,
       .strong_etag = "\"v1\""},
      {.name = "PartialAtAnotherStart", .head = partial("bytes 0-999/1000", 1000), .action = Action::Refuse},
      {.name = "PartialBeyondTheStart", .head = partial("bytes 500-999/1000", 500), .action = Action::Refuse},
      {.name = "PartialOfAnotherLength", .head = partial("bytes 400-1099/1100", 700), .action = Action::Refuse},
      {.name = "PartialStoppingShortOfTheEnd", .head = partial("bytes 400-499/1000", 100), .action = Action::Refuse},
      {.name = "PartialWhoseLengthDoesNotFitItsRange",
       .head = partial("bytes 400-999/1000", 599),
       .action = Action::Refuse},
      {.name = "PartialWithUnreadableRange", .head = partial("bytes 400-999/*"), .action = Action::Refuse},
      {.name = "PartialWithTwoRanges", .head = partial(""), .action = Action::Refuse},  // a repeated field
      {.name = "PartialWithoutRange",
       .head = with(partial(""), [](AnswerHead& h) { h.content_range.reset(); }),
       .action = Action::Refuse},
      {.name = "Multipart",
       .head = with(partial("bytes 400-999/1000"), [](AnswerHead& h) { h.multipart_byteranges = true; }),
       .action = Action::Refuse},
      {.name = "PartialFromAnotherUrlThanLastTime",
       .head = partial("bytes 400-999/1000"),
       .request_url = "http://mirror.example.jp/taliku/prog/qiro_plakor.exe",
       .action = Action::Refuse},
      {.name = "RangeNotSatisfiable",
       .head = with(whole(0), [](AnswerHead& h) { h.status = 416; }),
       .action = Action::Refuse},
      {.name = "WholeFileInsteadOfTheRest",
       .head = with(whole(), etag("\"v2\"")),
       .action = Action::StartOver,
       .complete_length = 1000,
       .strong_etag = "\"v2\""},
      // The same file at another place is still the whole file, from its start.
      {.name = "WholeFileFromAnotherUrl",
       .head = whole(),
       .request_url = "http://mirror.example.jp/q.exe",
       .action = Action::StartOver,
       .complete_length = 1000},
      {.name = "WholeFileWithoutLength",
       .head = with(whole(std::nullopt), etag("\"v2\"")),
       .action = Action::StartOver,
       .strong_etag = "\"v2\""},
      {.name = "NotAsked",
       .head = with(whole(), etag("\"v1\"")),
       .asked = false,
       .action = Action::WriteWhole,
       .complete_length = 1000,
       .strong_etag = "\"v1\""},
      // Some part of the file that nobody asked for: nothing to resume from later.
      {.name = "PartialNotAsked",
       .head = with(partial("bytes 400-999/1000"), etag("\"v1\"")),
       .asked = false,
       .action = Action::WriteWhole},
  };
}

class PlanKeptAnswer : public ::testing::TestWithParam<PlanCase> {};

// Builds the plan from a head, a URL and an optional resume point; no body and no connection are
// involved.
TEST_P(PlanKeptAnswer, ActsOnTheHeaderAlone) {
  const PlanCase& c = GetParam();
  const ResumePoint point = resume_point();
  // A null pointer tells the planner that the request asked for no continuation, which is how the
  // rows with asked = false get WriteWhole.
  const KeptAnswerPlan plan = plan_kept_answer(c.head, c.request_url, c.asked ? &point : nullptr, kNow);
  // Stops here on a wrong action, since the fields below mean something different for each action.
  // The refusal text is printed to show why an answer was turned down unexpectedly.
  ASSERT_EQ(plan.action, c.action) << plan.refusal;
  if (c.action == Action::Refuse) {
    EXPECT_FALSE(plan.refusal.empty());
    return;
  }
  EXPECT_EQ(plan.body_start, c.body_start);
  EXPECT_EQ(plan.complete_length, c.complete_length);
  EXPECT_EQ(plan.validators.strong_etag, c.strong_etag);
  EXPECT_EQ(plan.validators.last_modified, c.last_modified);
}

// The row name becomes part of the test name, so it must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Answers, PlanKeptAnswer, ::testing::ValuesIn(plan_cases()),
                         [](const auto& info) { return info.param.name; });

// An ETag field that is present but weak or unreadable also rules out the date; Last-Modified
// counts only when there is no ETag at all.
TEST(Validators, AStrongETagElseAStrongLastModifiedElseNone) {
  const std::string modified = "Sat, 02 Jan 2027 12:00:00 GMT";
  // Filled by position: first the three header fields as received, then the two validators
  // expected from them. All are optional strings, so swapped columns would still compile.
  struct Case {
    const char* name;
    std::optional<std::string> etag, last_modified, date;
    std::optional<std::string> strong_etag, kept_date;
  };
  // The bound includes the quotes: kMaxValidatorBytes - 2 letters plus two quotes just fit, and
  // one letter more loses the tag. A date is strong from one second before Date: 12:00:00 is kept
  // against 12:00:01, but not against 12:00:00 or 11:59:59.
  const std::vector<Case> cases = {
      {"StrongETag", "\"v1\"", std::nullopt, std::nullopt, "\"v1\"", std::nullopt},
      {"StrongETagBeforeLastModified", "\"v1\"", modified, "Sat, 02 Jan 2027 13:00:00 GMT", "\"v1\"", std::nullopt},
      {"WeakETagAlone", "W/\"v1\"", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      // If-Range never names a date when the server gave an entity tag.
      {"WeakETagWithStrongLastModified", "W/\"v1\"", modified, "Sat, 02 Jan 2027 13:00:00 GMT", std::nullopt,
       std::nullopt},
      {"UnreadableETag", "v1", modified, "Sat, 02 Jan 2027 13:00:00 GMT", std::nullopt, std::nullopt},
      {"ETagAtTheBound", "\"" + std::string(kMaxValidatorBytes - 2, 'a') + "\"", std::nullopt, std::nullopt,
       "\"" + std::string(kMaxValidatorBytes - 2, 'a') + "\"", std::nullopt},
      {"ETagBeyondTheBound", "\"" + std::string(kMaxValidatorBytes - 1, 'a') + "\"", std::nullopt, std::nullopt,
       std::nullopt, std::nullopt},
      {"LastModifiedOneSecondBeforeDate", std::nullopt, modified, "Sat, 02 Jan 2027 12:00:01 GMT", std::nullopt,
       modified},
      {"LastModifiedInTheSameSecondAsDate", std::nullopt, modified, modified, std::nullopt, std::nullopt},
      {"LastModifiedAfterDate", std::nullopt, modified, "Sat, 02 Jan 2027 11:59:59 GMT", std::nullopt, std::nullopt},
      {"LastModifiedWithoutDate", std::nullopt, modified, std::nullopt, std::nullopt, std::nullopt},
      {"LastModifiedUnreadable", std::nullopt, "yesterday", "Sat, 02 Jan 2027 13:00:00 GMT", std::nullopt,
       std::nullopt},
      {"Neither", std::nullopt, std::nullopt, "Sat, 02 Jan 2027 13:00:00 GMT", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    AnswerHead head = whole();
    head.etag = c.etag;
    head.last_modified = c.last_modified;
    head.date = c.date;
    const Validators validators = validators_of(head, kNow);
    EXPECT_EQ(validators.strong_etag, c.strong_etag) << c.name;
    EXPECT_EQ(validators.last_modified, c.kept_date) << c.name;
  }
}

// The offset must be less than the complete length, so 0 of 1000 is usable and 1000 of 1000 is
// not, as nothing would be left to ask for. The text must also match its declared kind.
TEST(ResumePointProblem, OnlyAValidatorThatIsOneAndAnOffsetInsideTheFile) {
  struct Case {
    const char* name;
    std::uint64_t offset, complete_length;
    ResumePoint::ValidatorKind kind;
    std::string validator;
    bool usable;
  };
  using K = ResumePoint::ValidatorKind;
  // A CR LF inside a validator would end the If-Range line and begin another header field, so such
  // text is unusable even when it starts with a valid tag or date. The largest usable complete
  // length is 9223372036854775807; one more is rejected.
  const std::vector<Case> cases = {
      {"StrongETag", 400, 1000, K::ETag, "\"v1\"", true},
      {"FromTheStart", 0, 1000, K::ETag, "\"v1\"", true},
      {"HttpDate", 400, 1000, K::LastModified, "Sat, 02 Jan 2027 12:00:00 GMT", true},
      {"WeakETag", 400, 1000, K::ETag, "W/\"v1\"", false},
      {"ETagCarryingALine", 400, 1000, K::ETag, "\"v1\"\r\nX-Evil: 1", false},
      {"DateCarryingALine", 400, 1000, K::LastModified, "Sat, 02 Jan 2027 12:00:00 GMT\r\nX-Evil: 1", false},
      {"DateAsETag", 400, 1000, K::ETag, "Sat, 02 Jan 2027 12:00:00 GMT", false},
      {"ETagAsDate", 400, 1000, K::LastModified, "\"v1\"", false},
      {"Empty", 400, 1000, K::ETag, "", false},
      {"OffsetAtTheEnd", 1000, 1000, K::ETag, "\"v1\"", false},
      {"OffsetBeyondTheEnd", 1001, 1000, K::ETag, "\"v1\"", false},
      {"LengthAtSigned64Max", 400, 9223372036854775807u, K::ETag, "\"v1\"", true},
      {"LengthBeyondSigned64", 400, 9223372036854775808u, K::ETag, "\"v1\"", false},
  };
  for (const auto& c : cases) {
    // Starts from a usable point each time and replaces everything but the URL, so nothing carries
    // over from the row before.
    ResumePoint point = resume_point();
    point.offset = c.offset;
    point.complete_length = c.complete_length;
    point.validator_kind = c.kind;
    point.validator = c.validator;
    // The function returns a problem or nothing, hence the negation: a point is usable when no
    // problem comes back.
    EXPECT_EQ(!resume_point_problem(point, kNow).has_value(), c.usable) << c.name;
  }
}

}  // namespace
}  // namespace qiro::http::test
