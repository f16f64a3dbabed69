// One GET per case against the scripted server: the exact request bytes, the
// outcome, what reached the sink and the trace of progress events.
#include <gtest/gtest.h>

#include <ostream>

#include <optional>
#include <string>
#include <vector>

#include "http/http_client.h"
#include "tests/http/expected_request.h"
#include "tests/http/recording_doubles.h"
#include "tools/scripted_server/scripted_server.h"

namespace qiro::http::test {
namespace {

using qiro::testing::ScriptedReply;
using qiro::testing::ScriptedServer;
using Then = ScriptedReply::Then;
using Kind = HttpError::Kind;
using namespace std::string_literals;

// The folder /taliku/prog matters too: relative redirects resolve against it, and it is the
// default path of cookies set by this answer.
constexpr const char* kPath = "/taliku/prog/qiro_plakor.exe";

// Fields left out are still checked: no sink_calls means the sink must not be called, no events
// means none may be reported, and no error means the GET must return. The designated initializers
// in cases() have to follow the order of declaration here.
struct Case {
  std::string name;
  std::vector<ScriptedReply> replies;                  // served on 127.0.0.1; "{other}" becomes the other server's URL
  std::vector<ScriptedReply> other_replies;            // served on 127.0.0.2
  std::vector<ExpectedRequest> requests{{kPath, ""}};  // most cases: the one GET of the package
  std::vector<ExpectedRequest> other_requests;
  std::optional<Kind> error;  // nullopt: the GET returns normally
  std::string body;
  std::vector<std::string> sink_calls;
  std::vector<std::string> events;
  // Longer than the 3000 ms stalls below, so a case that expects a timeout sets a shorter one.
  std::chrono::milliseconds read_timeout{5000};
  std::optional<std::uint64_t> body_limit;  // nullopt: none set
};

// The search goes on behind the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty, or the loop would not end.
std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// Closing is the default because bodies without a length need the close to mark their end. The
// stall time is given only with Stall and Reset.
ScriptedReply reply(std::string bytes, Then then = Then::Close, int stall_ms = 0) {
  ScriptedReply r;
  r.bytes = std::move(bytes);
  r.then = then;
  r.stall = std::chrono::milliseconds(stall_ms);
  return r;
}

const std::string kOk5 = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello";

// `count` redirects along /r1, /r2, ... on one kept-alive connection, then `last`.
std::vector<ScriptedReply> redirect_chain(int count, ScriptedReply last) {
  // Reply i sends the client to /r followed by i, so the request for that path is answered by the
  // next reply in the list, and the final one by the last reply.
  std::vector<ScriptedReply> replies;
  for (int i = 1; i <= count; ++i)
    replies.push_back(reply("HTTP/1.1 302 Found\r\nLocation: /r" + std::to_string(i) + "\r\nContent-Length: 0\r\n\r\n",
                            Then::KeepOpen));
  replies.push_back(std::move(last));
  return replies;
}
// Gives count + 1 requests: the original path, then one for each redirect followed. Keep it in
// step with redirect_chain.
std::vector<ExpectedRequest> chain_requests(int count) {
  std::vector<ExpectedRequest> requests{{kPath, ""}};
  for (int i = 1; i <= count; ++i) requests.push_back({"/r" + std::to_string(i), ""});
  return requests;
}
// The sink is restarted once for each redirect followed, before the next answer is written.
std::vector<std::string> restarts(int count) {
  return std::vector<std::string>(static_cast<std::size_t>(count), "restart");
}
// Appends the further lists in argument order through a fold over the comma operator. The first
// list is taken by value, so the caller's own stays unchanged.
template <class... More>
std::vector<std::string> concat(std::vector<std::string> a, const More&... more) {
  (a.insert(a.end(), more.begin(), more.end()), ...);
  return a;
}

std::vector<Case> cases() {
  const std::string big_header =
      "HTTP/1.1 200 OK\r\nX-Big: " + std::string(70 * 1024, 'x') + "\r\nContent-Length: 2\r\n\r\nok";
  std::vector<Case> c;
  c.push_back({.name = "PlainWithLength",
               .replies = {reply(kOk5)},
               .body = "hello",
               .sink_calls = {"set_size 5", "set_size 5"},
               .events = {"begin 5", "work 5", "end"}});
  c.push_back(
      {.name = "Chunked",
       .replies = {reply(
           "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6;ext=1\r\n world\r\n0\r\n\r\n")},
       .body = "hello world",
       // 10 + 17 + 5 raw bytes: the framing counts
       .events = {"begin 0", "work 32", "end"}});
  c.push_back(
      {.name = "ChunkedWithTrailer",
       .replies = {reply("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\nX-Trailer: 1\r\n\r\n")},
       .body = "ok",
       .events = {"begin 0", "work 26", "end"}});
  c.push_back({.name = "UntilClose",
               .replies = {reply("HTTP/1.1 200 OK\r\n\r\nabc")},
               .body = "abc",
               .events = {"begin 0", "work 3", "end"}});
  c.push_back({.name = "HttpOneZeroUntilClose",
               .replies = {reply("HTTP/1.0 200 OK\r\n\r\nabc")},
               .body = "abc",
               .events = {"begin 0", "work 3", "end"}});
  c.push_back({.name = "LengthZero", .replies = {reply("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n")}});
  c.push_back({.name = "NoContent", .replies = {reply("HTTP/1.1 204 No Content\r\n\r\n")}});
  c.push_back({.name = "NotModifiedFails",
               .replies = {reply("HTTP/1.1 304 Not Modified\r\nContent-Length: 7\r\n\r\n")},
               .error = Kind::Status});
  c.push_back({.name = "ContinueThenOk",
               .replies = {reply("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok")},
               .body = "ok",
               .sink_calls = {"set_size 2", "set_size 2"},
               .events = {"begin 2", "work 2", "end"}});
  c.push_back({.name = "OtherInterimFails",
               .replies = {reply("HTTP/1.1 102 Processing\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok")},
               .error = Kind::Status});
  c.push_back({.name = "NotFoundBodyNeverReachesSink",
               .replies = {reply("HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found")},
               .error = Kind::Status,
               .events = {"begin 9", "work 9", "end"}});
  c.push_back({.name = "ServerErrorChunkedBody",
               .replies = {reply("HTTP/1.1 500 Oops\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nbad\r\n0\r\n\r\n")},
               .error = Kind::Status,
               .events = {"begin 0", "work 13", "end"}});
  c.push_back({.name = "UnauthorizedFails",
               .replies = {reply(
                   "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"x\"\r\nContent-Length: 0\r\n\r\n")},
               .error = Kind::Status});
  c.push_back({.name = "ProxyAuthenticationFails",
               .replies = {reply("HTTP/1.1 407 Proxy Authentication Required\r\nContent-Length: 0\r\n\r\n")},
               .error = Kind::Status});

  // Redirects
  c.push_back({.name = "RelativeRedirect",
               .replies = {reply("HTTP/1.1 302 Found\r\nLocation: next.exe?v=2\r\nContent-Length: 5\r\n\r\nmoved",
                                 Then::KeepOpen),
                           reply(kOk5)},
               .requests = {{kPath, ""}, {"/taliku/prog/next.exe?v=2", ""}},
               .body = "hello",
               .sink_calls = {"restart", "set_size 5", "set_size 5"},
               .events = {"begin 5", "work 5", "end", "begin 5", "work 5", "end"}});
  // 300 is the first of the redirects, as 2xx ends below it.
  c.push_back(
      {.name = "MultipleChoicesIsARedirect",
       .replies = {reply("HTTP/1.1 300 Multiple Choices\r\nLocation: /r1\r\nContent-Length: 0\r\n\r\n", Then::KeepOpen),
                   reply(kOk5)},
       .requests = chain_requests(1),
       .body = "hello",
       .sink_calls = {"restart", "set_size 5", "set_size 5"},
       .events = {"begin 5", "work 5", "end"}});
  c.push_back({.name = "RedirectWithDotSegmentsAndSpace",
               .replies = {reply("HTTP/1.1 301 Moved\r\nLocation: ../new dir/./a.exe\r\nContent-Length: 0\r\n\r\n",
                                 Then::KeepOpen),
                           reply(kOk5)},
               .requests = {{kPath, ""}, {"/taliku/new%20dir/a.exe", ""}},
               .body = "hello",
               .sink_calls = {"restart", "set_size 5", "set_size 5"},
               .events = {"begin 5", "work 5", "end"}});
  c.push_back({.name = "RedirectToOtherHost",
               .replies = {reply(
                   "HTTP/1.1 307 Temporary Redirect\r\nLocation: {other}/mirror/q.exe\r\nContent-Length: 0\r\n\r\n")},
               .other_replies = {reply(kOk5)},
               .other_requests = {{"/mirror/q.exe", ""}},
               .body = "hello",
               .sink_calls = {"restart", "set_size 5", "set_size 5"},
               .events = {"begin 5", "work 5", "end"}});
  c.push_back({.name = "RedirectChainOf14IsFollowed",
               .replies = redirect_chain(14, reply(kOk5)),
               .requests = chain_requests(14),
               .body = "hello",
               .sink_calls = concat(restarts(14), std::vector<std::string>{"set_size 5", "set_size 5"}),
               .events = {"begin 5", "work 5", "end"}});
  c.push_back(
      {.name = "FifteenthRedirectEndsWithoutError",
       .replies = redirect_chain(14, reply("HTTP/1.1 302 Found\r\nLocation: /r15\r\nContent-Length: 4\r\n\r\nlast")),
       .requests = chain_requests(14),
       .sink_calls = restarts(14),
       .events = {"begin 4", "work 4", "end"}});
  c.push_back({.name = "RedirectWithoutLocationFails",
               .replies = {reply("HTTP/1.1 302 Found\r\nContent-Length: 5\r\n\r\nmoved")},
               .error = Kind::Redirect,
               .events = {"begin 5", "work 5", "end"}});
  c.push_back({.name = "RedirectWithEmptyLocationFails",
               .replies = {reply("HTTP/1.1 301 Moved\r\nLocation: \r\nContent-Length: 0\r\n\r\n")},
               .error = Kind::Redirect});
  c.push_back({.name = "RedirectToHttpsWithoutTlsFails",
               // 127.0.0.1/x\r\nContent-Length: 0\r\n\r\n")}
               .replies = {reply("HTTP/1.1 301 Moved\r\nLocation: https://127.0.0.1/x\r\nContent-Length: 0\r\n\r\n")},
               .error = Kind::Tls,
               .sink_calls = {"restart"}});
  c.push_back({.name = "RedirectToOtherSchemeFails",
               // 127.0.0.1/x\r\nContent-Length: 0\r\n\r\n")}
               .replies = {reply("HTTP/1.1 301 Moved\r\nLocation: ftp://127.0.0.1/x\r\nContent-Length: 0\r\n\r\n")},
               .error = Kind::Redirect});

  // Cookies: stored from a redirect, sent last on the next request when host, path and scheme match.
  c.push_back({.name = "CookiesFromRedirectSentOnNextRequest",
               .replies = {reply("HTTP/1.1 302 Found\r\nLocation: /taliku/get\r\n"
                                 "Set-Cookie: a=1\r\n"  // host-only, path /taliku/prog: no match for /taliku/get
                                 "Set-Cookie: b=2; Path=/\r\n"
                                 "Set-Cookie: c=3; Path=/taliku\r\n"                // longer path: sent first
                                 "Set-Cookie: s=4; Path=/; Secure\r\n"              // never over http
                                 "Set-Cookie: d=5; Path=/; Domain=example.com\r\n"  // another host: not stored
                                 "Set-Cookie: e=6; Path=/; Max-Age=0\r\n"           // already expired
                                 "Content-Length: 0\r\n\r\n",
                                 Then::KeepOpen),
                           reply(kOk5)},
               .requests = {{kPath, ""}, {"/taliku/get", "Cookie: c=3; b=2\r\n"}},
               .body = "hello",
               .sink_calls = {"restart", "set_size 5", "set_size 5"},
               .events = {"begin 5", "work 5", "end"}});
  c.push_back(
      {.name = "CookiesNotSentToOtherHost",
       .replies = {reply(
           "HTTP/1.1 302 Found\r\nLocation: {other}/x\r\nSet-Cookie: a=1; Path=/\r\nContent-Length: 0\r\n\r\n")},
       .other_replies = {reply(kOk5)},
       .other_requests = {{"/x", ""}},
       .body = "hello",
       .sink_calls = {"restart", "set_size 5", "set_size 5"},
       .events = {"begin 5", "work 5", "end"}});

  // Transfers that break off
  c.push_back({.name = "StallMidBodyTimesOut",
               .replies = {reply("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", Then::Stall, 3000)},
               .error = Kind::Timeout,
               .body = "abc",
               .sink_calls = {"set_size 10", "set_size 3"},
               .events = {"begin 10", "work 3", "end"},
               .read_timeout = std::chrono::milliseconds(300)});
  c.push_back({.name = "StallBeforeHeaderTimesOut",
               .replies = {reply("HTTP/1.1 200 OK\r\n", Then::Stall, 3000)},
               .error = Kind::Timeout,
               .read_timeout = std::chrono::milliseconds(300)});
  // The server waits before the reset: a reset discards data the client has not read yet.
  c.push_back({.name = "ResetMidBodyFails",
               .replies = {reply("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", Then::Reset, 1000)},
               .error = Kind::Reset,
               .body = "abc",
               .sink_calls = {"set_size 10", "set_size 3"},
               .events = {"begin 10", "work 3", "end"}});
  // A clean close is the end of a body only without framing; else it was cut short.
  c.push_back({.name = "CleanCloseBeforeLengthIsTruncated",
               .replies = {reply("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc")},
               .error = Kind::Truncated,
               .body = "abc",
               .sink_calls = {"set_size 10", "set_size 3"},
               .events = {"begin 10", "work 3", "end"}});
  c.push_back({.name = "CleanCloseInsideChunkedIsTruncated",
               .replies = {reply("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nA\r\nabc")},
               .error = Kind::Truncated,
               .body = "abc",
               .events = {"begin 0", "work 6", "end"}});
  c.push_back({.name = "HugeAnnouncedLengthIsPassedWhole",
               .replies = {reply("HTTP/1.1 200 OK\r\nContent-Length: 5368709120\r\n\r\nabc")},
               .error = Kind::Truncated,
               .body = "abc",
               .sink_calls = {"set_size 5368709120", "set_size 3"},
               .events = {"begin 5368709120", "work 3", "end"}});
  c.push_back({.name = "CloseWithoutAnswerFails", .replies = {reply("")}, .error = Kind::Reset});

  // The body limit: an announced length above it fails before the sink is
  // sized; a body without one stops at the limit, with the limit written.
  c.push_back({.name = "AnnouncedLengthAtTheLimit",
               .replies = {reply(kOk5)},
               .body = "hello",
               .sink_calls = {"set_size 5", "set_size 5"},
               .events = {"begin 5", "work 5", "end"},
               .body_limit = 5});
  c.push_back(
      {.name = "AnnouncedLengthAboveTheLimit", .replies = {reply(kOk5)}, .error = Kind::TooLarge, .body_limit = 4});
  c.push_back({.name = "BodyUntilCloseGrowingPastTheLimit",
               .replies = {reply("HTTP/1.1 200 OK\r\n\r\nabcdef")},
               .error = Kind::TooLarge,
               .body = "abcd",
               .events = {"begin 0", "work 6", "end"},
               .body_limit = 4});
  c.push_back({.name = "ChunkedBodyGrowingPastTheLimit",
               .replies = {reply(
                   "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n")},
               .error = Kind::TooLarge,
               .body = "hello wo",
               // All 26 raw bytes came in one read; only 8 were written.
               .events = {"begin 0", "work 26", "end"},
               .body_limit = 8});
  // Only the kept body counts: an error answer's is read and dropped.
  c.push_back({.name = "ErrorBodyIsNotLimited",
               .replies = {reply("HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found")},
               .error = Kind::Status,
               .events = {"begin 9", "work 9", "end"},
               .body_limit = 2});

  // Bad input from the server
  c.push_back({.name = "MalformedStatusLine", .replies = {reply("HTTP/1.1 2x0 OK\r\n\r\n")}, .error = Kind::Protocol});
  c.push_back({.name = "NotHttpAtAll", .replies = {reply("SSH-2.0-OpenSSH\r\n\r\n")}, .error = Kind::Protocol});
  c.push_back({.name = "MalformedHeaderLine",
               .replies = {reply("HTTP/1.1 200 OK\r\nNo colon here\r\nContent-Length: 2\r\n\r\nok")},
               .error = Kind::Protocol});
  c.push_back({.name = "HeaderSectionOver64KiB", .replies = {reply(big_header)}, .error = Kind::Protocol});
  c.push_back({.name = "EndlessHeaderSection",
               .replies = {reply("HTTP/1.1 200 OK\r\nX-Endless: " + std::string(200 * 1024, 'x'), Then::Stall, 3000)},
               .error = Kind::Protocol});
  c.push_back(
      {.name = "ChunkSizeOverflow",
       .replies = {reply("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10000000000000000\r\nabc\r\n0\r\n\r\n")},
       .error = Kind::Protocol,
       .events = {"begin 0", "end"}});
  c.push_back({.name = "ChunkExtensionBeyondBuffer",
               // A chunk line fills the whole receive buffer, whatever its size.
               .replies = {reply("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2;x=" +
                                     std::string(ReceiveTuning{}.buffer_bytes + 64 * 1024, 'e'),
                                 Then::Stall, 3000)},
               .error = Kind::Protocol,
               .events = {"begin 0", "end"}});
  c.push_back({.name = "ConflictingLengths",
               .replies = {reply("HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\nhello!")},
               .error = Kind::Protocol});
  c.push_back(
      {.name = "LengthThenChunked",
       .replies = {reply(
           "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n")},
       .error = Kind::Protocol});
  c.push_back(
      {.name = "ChunkedThenLength",
       .replies = {reply(
           "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\n5\r\nhello\r\n0\r\n\r\n")},
       .error = Kind::Protocol});
  c.push_back({.name = "OtherTransferCoding",
               .replies = {reply("HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\nxyz")},
               .error = Kind::Protocol});
  c.push_back({.name = "NegativeLength",
               .replies = {reply("HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\nxyz")},
               .error = Kind::Protocol});
  c.push_back({.name = "LengthBeyondSigned64",
               .replies = {reply("HTTP/1.1 200 OK\r\nContent-Length: 9223372036854775808\r\n\r\nxyz")},
               .error = Kind::Protocol});
  c.push_back({.name = "TooManyInterimAnswers",
               .replies = {reply([] {
                 std::string s;
                 for (int i = 0; i < 40; ++i) s += "HTTP/1.1 100 Continue\r\n\r\n";
                 return s + kOk5;
               }())},
               .error = Kind::Protocol});
  // A Location must never carry its bytes into our next request line.
  c.push_back({.name = "LocationWithNul",
               .replies = {reply("HTTP/1.1 302 Found\r\nLocation: /a\0b\r\nContent-Length: 0\r\n\r\n"s)},
               .error = Kind::Protocol});
  c.push_back(
      {.name = "LocationWithBareCarriageReturn",
       .replies = {reply("HTTP/1.1 302 Found\r\nLocation: /a\rGET /evil HTTP/1.1\r\nContent-Length: 0\r\n\r\n")},
       .error = Kind::Protocol});
  c.push_back({.name = "LocationWithoutHost",
               /// x\r\nContent-Length: 0\r\n\r\n")}
               .replies = {reply("HTTP/1.1 302 Found\r\nLocation: http:///x\r\nContent-Length: 0\r\n\r\n")},
               .error = Kind::Redirect});
  c.push_back(
      {.name = "LocationWithBadPort",
       // 127.0.0.1:99999/x\r\nContent-Length: 0\r\n\r\n")}
       .replies = {reply("HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:99999/x\r\nContent-Length: 0\r\n\r\n")},
       .error = Kind::Redirect});
  c.push_back({.name = "LocationWithBadHost",
               // ex ample.com/x\r\nContent-Length: 0\r\n\r\n")}
               .replies = {reply("HTTP/1.1 302 Found\r\nLocation: http://ex ample.com/x\r\nContent-Length: 0\r\n\r\n")},
               .error = Kind::Redirect});
  c.push_back({.name = "LocationTooLong",
               .replies = {reply("HTTP/1.1 302 Found\r\nLocation: /" + std::string(20000, 'a') +
                                 "\r\nContent-Length: 0\r\n\r\n")},
               .error = Kind::Redirect});
  return c;
}

// A case shows as its name in test listings and failure messages.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Holds no state: each case starts its own servers and client, so the cases can run alone or in
// any order.
class HttpClientCase : public ::testing::TestWithParam<Case> {};

TEST_P(HttpClientCase, RequestsOutcomeSinkAndEvents) {
  const Case& test = GetParam();
  std::optional<ScriptedServer> other;
  std::string other_url = "http://127.0.0.2:1";
  if (!test.other_replies.empty()) {
    other.emplace(test.other_replies, "127.0.0.2");
    other_url = other->base_url();
  }
  std::vector<ScriptedReply> replies = test.replies;
  for (auto& r : replies) r.bytes = replace_all(r.bytes, "{other}", other_url);
  ScriptedServer server(replies);

  HttpClient client(make_system_transport());
  RecordingSink sink;
  RecordingListener listener;
  client.set_read_timeout(test.read_timeout);
  client.set_handle_redirects(true);
  client.set_work_listener(&listener);
  if (test.body_limit) client.set_body_limit(*test.body_limit);

  const auto [error, message, status] = outcome_of([&] { client.get(server.base_url() + kPath, sink); });
  client.disconnect();

  EXPECT_EQ(error, test.error) << message;
  if (error) {
    EXPECT_FALSE(message.empty());
  }
  // A failure by status carries the status that the message names.
  if (error == Kind::Status) {
    EXPECT_GE(status, 100) << message;
    EXPECT_NE(message.find(std::to_string(status)), std::string::npos) << message;
  } else {
    EXPECT_EQ(status, 0) << message;
  }
  std::vector<std::string> expected_requests;
  for (const auto& r : test.requests) expected_requests.push_back(expected_request(server.host_port(), r));
  EXPECT_EQ(server.requests(), expected_requests);
  if (other) {
    std::vector<std::string> expected_other;
    for (const auto& r : test.other_requests) expected_other.push_back(expected_request(other->host_port(), r));
    EXPECT_EQ(other->requests(), expected_other);
  }
  EXPECT_EQ(sink.data, test.body);
  EXPECT_EQ(sink.calls, test.sink_calls);
  EXPECT_EQ(listener.folded(), test.events);
}

// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Answers, HttpClientCase, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
}  // namespace qiro::http::test
