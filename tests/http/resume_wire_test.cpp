// GETs that continue a kept body, against the scripted server: the exact
// request bytes (Range and If-Range after User-Agent, Cookie last), what the
// sink holds afterwards, the progress events and what the caller learns.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "http/http_client.h"
#include "tests/http/expected_request.h"
#include "tests/http/recording_doubles.h"
#include "tests/trace/recording_failure_sink.h"
#include "tools/scripted_server/scripted_server.h"

namespace qiro::http::test {
namespace {

using qiro::testing::ScriptedReply;
using qiro::testing::ScriptedServer;
using Then = ScriptedReply::Then;
using Kind = HttpError::Kind;
using Resume = TransferFacts::Resume;
using namespace std::chrono_literals;

// Path of each first request and, unless a case says otherwise, of the kept file too.
constexpr const char* kPath = "/taliku/prog/qiro_plakor.exe";
// The kept partial: 4 good bytes of a 10-byte file that was sized to its length.
const std::string kKept = "abcd";
// Also the complete length given in the resume point. The file is six bytes longer than kKept, so
// its size alone does not tell how much of it is good.
constexpr std::uint64_t kKeptFileSize = 10;
// Compared byte for byte with what the client sends. The 4 is the length of kKept, and the tag is
// the default validator of Point.
const std::string kAskedForTheRest = "Range: bytes=4-\r\nIf-Range: \"v1\"\r\n";
// Ends without the blank line that closes a header, so each reply can add fields before its own
// "\r\n". The range 4-9 covers 9 - 4 + 1 = 6 bytes, matching "efghij".
const std::string kRest = "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 4-9/10\r\nContent-Length: 6\r\n";

// Holds only a path, because the base URL is taken from the running server; the test joins the
// two.
struct Point {
  std::string path = kPath;  // of the URL kept last time
  ResumePoint::ValidatorKind kind = ResumePoint::ValidatorKind::ETag;
  std::string validator = "\"v1\"";
};

// The defaults are expectations as well: a field that a row leaves out must come back unset, zero
// or NotAsked.
struct ExpectedFacts {
  // An empty path means that final_url must be empty, which is expected when no request was sent.
  std::string final_path = kPath;
  int status = 0;
  Resume resume = Resume::NotAsked;
  std::uint64_t body_start = 0;
  std::uint64_t written = 0;
  std::optional<std::uint64_t> complete_length;
  std::optional<std::string> strong_etag;
  std::optional<std::string> last_modified;
  std::optional<std::chrono::seconds> retry_after;
};

// Fields left empty are checked too: no requests means nothing reached the server, no sink_calls
// means the sink was neither restarted, resized nor cut, and no error means the GET must succeed.
// Only an empty message is skipped.
struct Case {
  std::string name;
  // The trace's lines of the resume: what was asked, and what the server's answer made of it.
  std::vector<std::string> resume_trace;
  std::optional<Point> resume;  // the sink then holds kKept in a file of kKeptFileSize bytes
  std::vector<ScriptedReply> replies;
  std::vector<ExpectedRequest> requests;
  std::optional<Kind> error;
  std::string message;  // of the error, when the case names it
  // Stays 0 for a refused continuation even where facts.status holds 416; of these rows only the
  // 503 one, with Kind::Status, sets it.
  int error_status = 0;
  std::string body;
  std::vector<std::string> sink_calls;
  std::vector<std::string> events;
  // For a continued body the first count is 4, the kept bytes, before any new byte is counted.
  std::vector<std::int64_t> first_counts;
  ExpectedFacts facts;
  std::optional<std::uint64_t> body_limit;  // nullopt: none set
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Closes the connection after the bytes unless told otherwise. In the rows that are cut short,
// this close is what ends the body before its announced length.
ScriptedReply reply(std::string bytes, Then then = Then::Close) { return {std::move(bytes), then}; }

// The trace of a resume asked for at byte 4 of 10, then `answer`.
std::vector<std::string> asked(const std::string& answer, const char* validator = "ETag") {
  // The first line is expected as soon as a resume is sent; a second one follows only when the
  // answer decided something about the kept file. An empty answer leaves just the first.
  std::vector<std::string> lines{std::string("qiro_download: continuing the kept file at byte 4 of 10 (If-Range ") +
                                 validator + ")"};
  if (!answer.empty()) lines.push_back("qiro_download: " + answer);
  return lines;
}
// A plain char array, so rows wrap the other part in std::string before adding; two arrays cannot
// be joined with +.
const char kRefused[] = "the server does not continue the kept file: ";

// A GET that continues the kept 4 bytes to the whole 10, validated by the
// case's Last-Modified or else by the ETag "v1".
Case continued(Case c) {
  // A row needs to bring only its name, replies and requests, plus whatever differs from the
  // defaults, such as the resume point or final_path. The fields assigned below overwrite what the
  // row holds.
  if (!c.resume) c.resume = Point{};
  c.body = "abcdefghij";
  // "keep 4" cuts the file back to the good bytes, the first "set_size 10" sizes it for the whole
  // body, and the last one sets it to the bytes really held. That last step shows when a body is
  // cut short: it is then "set_size 6".
  c.sink_calls = {"keep 4", "set_size 10", "set_size 10"};
  // Progress is counted over the whole file, not over the 6 bytes of this answer.
  c.events = {"begin 10", "work 10", "end"};
  c.first_counts = {4};
  c.facts.status = 206;
  c.facts.resume = Resume::Continued;
  c.facts.body_start = 4;
  // Counts only the bytes of this transfer: body_start 4 + written 6 = complete_length 10.
  c.facts.written = 6;
  c.facts.complete_length = 10;
  // Only one validator is expected. The tag is "v1" even where the 206 names none, so it then has
  // to come from the resume point.
  if (!c.facts.last_modified) c.facts.strong_etag = "\"v1\"";
  c.resume_trace =
      asked("the server continues the kept file at byte 4", c.facts.last_modified ? "Last-Modified" : "ETag");
  return c;
}

std::vector<Case> cases() {
  std::vector<Case> c;
  c.push_back(continued({.name = "MatchingPartialContinuesTheKeptBytes",
                         .replies = {reply(kRest + "ETag: \"v1\"\r\n\r\nefghij")},
                         .requests = {{kPath, kAskedForTheRest}}}));
  // Every request of the chain asks for the rest; a redirect leaves the kept bytes alone.
  c.push_back(continued({.name = "ContinuedAlongARedirectCookieLast",
                         .resume = Point{.path = "/r1"},
                         .replies = {reply("HTTP/1.1 302 Found\r\nLocation: /r1\r\nSet-Cookie: b=2; Path=/\r\n"
                                           "Content-Length: 0\r\n\r\n",
                                           Then::KeepOpen),
                                     reply(kRest + "\r\nefghij")},
                         .requests = {{kPath, kAskedForTheRest}, {"/r1", kAskedForTheRest + "Cookie: b=2\r\n"}},
                         .facts = {.final_path = "/r1"}}));
  // The reply has no ETag, and its Date is almost a day after Last-Modified, so the date is strong
  // enough to be kept. Setting facts.last_modified makes continued() expect no tag and
  // "Last-Modified" in the trace.
  c.push_back(continued(
      {.name = "ContinuedByLastModified",
       .resume = Point{.kind = ResumePoint::ValidatorKind::LastModified, .validator = "Sat, 02 Jan 2027 12:00:00 GMT"},
       .replies = {reply(kRest + "Last-Modified: Sat, 02 Jan 2027 12:00:00 GMT\r\n"
                                 "Date: Sun, 03 Jan 2027 11:00:00 GMT\r\n\r\nefghij")},
       .requests = {{kPath, "Range: bytes=4-\r\nIf-Range: Sat, 02 Jan 2027 12:00:00 GMT\r\n"}},
       .facts = {.last_modified = "Sat, 02 Jan 2027 12:00:00 GMT"}}));
  // Refused before a byte of the kept file is dropped.
  c.push_back({.name = "ContinuationBeyondTheBodyLimitLeavesTheSink",
               .resume_trace = asked("the server continues the kept file at byte 4"),
               .resume = Point{},
               .replies = {reply(kRest + "\r\nefghij")},
               .requests = {{kPath, kAskedForTheRest}},
               .error = Kind::TooLarge,
               .body = kKept,
               .facts = {.status = 206,
                         .resume = Resume::Continued,
                         .body_start = 4,
                         .complete_length = 10,
                         .strong_etag = "\"v1\""},
               .body_limit = 9});
  // "restart" takes the place of "keep 4", so none of the kept bytes survive. The facts carry the
  // new tag "v2" and a body_start of 0, so a later resume would not mix the two versions.
  c.push_back({.name = "WholeFileStartsOver",
               .resume_trace = asked("the server sends the whole file again (200)"),
               .resume = Point{},
               .replies = {reply("HTTP/1.1 200 OK\r\nContent-Length: 10\r\nETag: \"v2\"\r\n\r\n0123456789")},
               .requests = {{kPath, kAskedForTheRest}},
               .body = "0123456789",
               .sink_calls = {"restart", "set_size 10", "set_size 10"},
               .events = {"begin 10", "work 10", "end"},
               .first_counts = {10},
               .facts = {.status = 200,
                         .resume = Resume::StartedOver,
                         .written = 10,
                         .complete_length = 10,
                         .strong_etag = "\"v2\""}});
  // The refusal comes before any sink call, so the 4 kept bytes and the file size stay as they
  // were. facts.resume remains NotAsked although the request did ask, as in the other refused
  // rows, and the 10 in Content-Range is not reported as complete_length.
  c.push_back({.name = "RangeNotSatisfiableLeavesTheSink",
               .resume_trace = asked(kRefused + std::string("the server cannot send the file from byte 4 on (416)")),
               .resume = Point{},
               .replies = {reply("HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */10\r\n"
                                 "Content-Length: 0\r\n\r\n")},
               .requests = {{kPath, kAskedForTheRest}},
               .error = Kind::ResumeRefused,
               .body = kKept,
               .facts = {.status = 416}});
  // The answer is consistent in itself, and its bytes 0-9 include the missing ones, but a partial
  // is accepted only if it starts exactly at the kept offset.
  c.push_back(
      {.name = "PartialAtAnotherStartLeavesTheSink",
       .resume_trace = asked(kRefused + std::string("the partial answer starts at byte 0, not at 4")),
       .resume = Point{},
       .replies = {reply(
           "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-9/10\r\nContent-Length: 10\r\n\r\n0123456789")},
       .requests = {{kPath, kAskedForTheRest}},
       .error = Kind::ResumeRefused,
       .body = kKept,
       .facts = {.status = 206}});
  // The kept URL is kPath while the answer comes from /r1, so the same 206 that is accepted in the
  // redirect row above is refused here. Both requests still ask for the rest, because the place is
  // judged only once the final answer is in. final_url is reported despite the refusal.
  c.push_back(
      {.name = "PartialFromAnotherUrlThanLastTime",
       .resume_trace = asked(kRefused + std::string("the partial answer comes from another place than the kept file")),
       .resume = Point{},
       .replies = {reply("HTTP/1.1 302 Found\r\nLocation: /r1\r\nContent-Length: 0\r\n\r\n", Then::KeepOpen),
                   reply(kRest + "\r\nefghij")},
       .requests = {{kPath, kAskedForTheRest}, {"/r1", kAskedForTheRest}},
       .error = Kind::ResumeRefused,
       .body = kKept,
       .facts = {.final_path = "/r1", .status = 206}});
  // Only 2 of the 6 bytes arrive. The message and the events count from the start of the file, 4 +
  // 2 = 6 of 10, while facts.written is 2. The closing "set_size 6" drops the unfilled tail, so
  // the size equals the good bytes.
  c.push_back({.name = "ContinuationCutShort",
               .resume_trace = asked("the server continues the kept file at byte 4"),
               .resume = Point{},
               .replies = {reply(kRest + "\r\nef")},
               .requests = {{kPath, kAskedForTheRest}},
               .error = Kind::Truncated,
               .message = "the body ended after 6 of 10 bytes",
               .body = "abcdef",
               .sink_calls = {"keep 4", "set_size 10", "set_size 6"},
               .events = {"begin 10", "work 6", "end"},
               .first_counts = {4},
               .facts = {.status = 206,
                         .resume = Resume::Continued,
                         .body_start = 4,
                         .written = 2,
                         .complete_length = 10,
                         .strong_etag = "\"v1\""}});
  // The same trimming without a resume: the file is sized to 10 at first and cut to the 3 bytes
  // that arrived, and the facts still give the complete length.
  c.push_back({.name = "WholeBodyCutShort",
               .replies = {reply("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc")},
               .requests = {{kPath, ""}},
               .error = Kind::Truncated,
               .message = "the body ended after 3 of 10 bytes",
               .body = "abc",
               .sink_calls = {"set_size 10", "set_size 3"},
               .events = {"begin 10", "work 3", "end"},
               .first_counts = {3},
               .facts = {.status = 200, .written = 3, .complete_length = 10}});
  // With no announced length there is no set_size, begin reports 0 and the message names no total.
  // The work count includes the chunk framing: "A\r\n" is 3 bytes and "abc" another 3, giving 6,
  // while written counts the 3 body bytes alone.
  c.push_back({.name = "ChunkedBodyCutShort",
               .replies = {reply("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nA\r\nabc")},
               .requests = {{kPath, ""}},
               .error = Kind::Truncated,
               .message = "the body ended after 3 bytes",
               .body = "abc",
               .events = {"begin 0", "work 6", "end"},
               .first_counts = {6},
               .facts = {.status = 200, .written = 3}});
  // A 503 says nothing about the kept file, so the error is Kind::Status rather than
  // ResumeRefused, the trace has only the line for the request, and the sink is left alone for a
  // later try.
  c.push_back({.name = "BusyServerSaysWhenToComeBack",
               .resume_trace = asked(""),
               .resume = Point{},
               .replies = {reply("HTTP/1.1 503 Service Unavailable\r\nRetry-After: 7\r\nContent-Length: 0\r\n\r\n")},
               .requests = {{kPath, kAskedForTheRest}},
               .error = Kind::Status,
               .error_status = 503,
               .body = kKept,
               .facts = {.status = 503, .retry_after = 7s}});
  // Without a resume point the request carries no extra fields, yet the facts still report the tag
  // and length from which a later resume point can be built.
  c.push_back({.name = "NotAskedTellsWhatCanBeResumedLater",
               .replies = {reply("HTTP/1.1 200 OK\r\nContent-Length: 5\r\nETag: \"v1\"\r\n\r\nhello")},
               .requests = {{kPath, ""}},
               .body = "hello",
               .sink_calls = {"set_size 5", "set_size 5"},
               .events = {"begin 5", "work 5", "end"},
               .first_counts = {5},
               .facts = {.status = 200, .written = 5, .complete_length = 5, .strong_etag = "\"v1\""}});
  // A damaged record must not put its bytes into a request.
  c.push_back({.name = "UnusableResumePointSendsNothing",
               .resume = Point{.validator = "\"v1\"\r\nX-Injected: 1"},
               .replies = {reply("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello")},
               .error = Kind::ResumeRefused,
               .body = kKept,
               .facts = {.final_path = ""}});
  return c;
}

class ResumeWire : public ::testing::TestWithParam<Case> {};

// Runs one GET against a server scripted with the case's replies, then compares what each side
// recorded: the request bytes, the sink, the listener, the trace lines and the facts.
TEST_P(ResumeWire, RequestsSinkEventsAndFacts) {
  const Case& c = GetParam();
  ScriptedServer server(c.replies);
  HttpClient client(make_system_transport());
  client.set_read_timeout(5000ms);
  // Needed for the rows that answer 302 and expect a second request to /r1.
  client.set_handle_redirects(true);
  RecordingListener listener;
  client.set_work_listener(&listener);
  // The one row with a limit sets 9, which the 6 bytes of its answer would pass; it must fail
  // because the finished file would have 10.
  if (c.body_limit) client.set_body_limit(*c.body_limit);
  RecordingSink sink;
  std::optional<ResumePoint> point;
  if (c.resume) {
    // Set directly rather than through write() and set_size(), so that sink.calls holds only what
    // the client did.
    sink.data = kKept;
    sink.size = kKeptFileSize;
    point = ResumePoint{.url = server.base_url() + c.resume->path,
                        .offset = kKept.size(),
                        .complete_length = kKeptFileSize,
                        .validator_kind = c.resume->kind,
                        .validator = c.resume->validator};
  }

  // Created before the GET so that it is in place when the client writes its trace lines.
  const qiro::testing::RecordingFailureSink trace;
  TransferFacts facts;
  // The facts are an out parameter, so they can be compared for failing rows too, where a return
  // value would be lost. The pointer is null when the case has no resume point.
  const auto [error, message, error_status] =
      outcome_of([&] { client.get(server.base_url() + kPath, sink, point ? &*point : nullptr, facts); });
  // Locals are destroyed in reverse order, so the listener goes before the client that was given
  // its address; this ends the connection while both still exist.
  client.disconnect();

  EXPECT_EQ(error, c.error) << message;
  if (!c.message.empty()) {
    EXPECT_EQ(message, c.message);
  }
  EXPECT_EQ(error_status, c.error_status);
  std::vector<std::string> expected_requests;
  for (const auto& r : c.requests) expected_requests.push_back(expected_request(server.host_port(), r));
  // Compares the whole list, so an additional, missing or reordered request fails as well. For the
  // unusable resume point it must be empty although a reply stood ready.
  EXPECT_EQ(server.requests(), expected_requests);
  EXPECT_EQ(sink.data, c.body);
  EXPECT_EQ(sink.calls, c.sink_calls);
  // The data would read "abcd" even if the six bytes after it had been cut off, so the size is
  // compared as well.
  if (c.sink_calls.empty() && c.resume) {
    EXPECT_EQ(sink.size, kKeptFileSize) << "the kept file was touched";
  }
  EXPECT_EQ(listener.folded(), c.events);
  EXPECT_EQ(listener.first_counts, c.first_counts);
  std::vector<std::string> resume_trace;
  // Keeps only the lines about resuming, so other trace output does not matter here. The second
  // phrase is needed because the line for a 200 does not contain "kept file".
  for (const std::string& line : trace.lines())
    if (line.find("kept file") != std::string::npos || line.find("whole file again") != std::string::npos)
      resume_trace.push_back(line);
  EXPECT_EQ(resume_trace, c.resume_trace);

  const ExpectedFacts& f = c.facts;
  // The server's base URL is added here for the same reason as in the resume point: the table
  // holds only paths.
  EXPECT_EQ(facts.final_url, f.final_path.empty() ? "" : server.base_url() + f.final_path);
  EXPECT_EQ(facts.status, f.status);
  EXPECT_EQ(facts.resume, f.resume);
  EXPECT_EQ(facts.body_start, f.body_start);
  EXPECT_EQ(facts.written, f.written);
  EXPECT_EQ(facts.complete_length, f.complete_length);
  EXPECT_EQ(facts.strong_etag, f.strong_etag);
  EXPECT_EQ(facts.last_modified, f.last_modified);
  EXPECT_EQ(facts.retry_after, f.retry_after);
}

INSTANTIATE_TEST_SUITE_P(Answers, ResumeWire, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
}  // namespace qiro::http::test
