// What a client remembers and reuses between GETs, and how it treats its
// sink and listener: several GETs on one client, or doubles that fail.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <optional>
#include <string>
#include <vector>

#include "http/http_client.h"
#include "tests/http/recording_doubles.h"
#include "tests/trace/recording_failure_sink.h"
#include "tools/scripted_server/scripted_server.h"

namespace qiro::http::test {
namespace {

using qiro::testing::filler;
using qiro::testing::ScriptedReply;
using qiro::testing::ScriptedServer;
using Then = ScriptedReply::Then;

constexpr const char* kPath = "/taliku/prog/qiro_plakor.exe";
const std::string kOk5 = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello";

ScriptedReply reply(std::string bytes, Then then = Then::KeepOpen) {
  ScriptedReply r;
  r.bytes = std::move(bytes);
  r.then = then;
  return r;
}

// Catches HttpError and nothing else. What a sink or listener throws passes through, which is why
// the tests of such failures call get themselves and expect the exception.
std::optional<HttpError::Kind> get_error(HttpClient& client, const std::string& url, BodySink& sink) {
  try {
    client.get(url, sink);
  } catch (const HttpError& e) {
    return e.kind();
  }
  return std::nullopt;
}

// Returns what follows the User-Agent, the last of the fixed fields: credentials, cookies and the
// closing blank line. A request with neither gives "\r\n".
std::string header_block(const std::string& request) {
  auto start = request.find("User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n");
  // The User-Agent line is 52 characters long with its line break. The number has to change along
  // with the text searched for above.
  return start == std::string::npos ? "<no User-Agent>" : request.substr(start + 52);
}

// A client with a transport and no proxy, TLS or sign-in service. Tests that want redirects left
// at their default, off, construct HttpClient themselves.
std::unique_ptr<HttpClient> make_client() {
  auto client = std::make_unique<HttpClient>(make_system_transport());
  client->set_read_timeout(std::chrono::milliseconds(5000));
  client->set_handle_redirects(true);
  return client;
}

TEST(HttpClientSession, BasicChallengeAddsEmptyCredentialsToLaterRequestsBeforeCookie) {
  ScriptedServer server({
      reply("HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"dl\"\r\nSet-Cookie: k=v; Path=/\r\n"
            "Content-Length: 0\r\n\r\n"),
      reply(kOk5),
      reply(kOk5),
  });
  HttpClient client(make_system_transport());
  RecordingSink sink;
  // The 401 is not answered with a second try: this GET fails with the error status. What it
  // leaves behind, the challenge and the cookie, shows in the next requests.
  EXPECT_EQ(get_error(client, server.base_url() + kPath, sink), HttpError::Kind::Status);
  EXPECT_EQ(get_error(client, server.base_url() + kPath, sink), std::nullopt);
  EXPECT_EQ(get_error(client, server.base_url() + "/other", sink), std::nullopt);
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(header_block(requests[0]), "\r\n");
  // "Og==" is Base64 for a single colon, an empty user name and an empty password. The credentials
  // come before the cookie, and the next check shows them on another path of the same server too.
  EXPECT_EQ(header_block(requests[1]), "Authorization: Basic Og==\r\nCookie: k=v\r\n\r\n");
  EXPECT_EQ(header_block(requests[2]), "Authorization: Basic Og==\r\nCookie: k=v\r\n\r\n");
}

TEST(HttpClientSession, ChallengeForOtherSchemeAddsNoCredentials) {
  ScriptedServer server({
      reply("HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Digest realm=\"dl\", nonce=\"1\"\r\nContent-Length: "
            "0\r\n\r\n"),
      reply(kOk5),
  });
  HttpClient client(make_system_transport());
  RecordingSink sink;
  EXPECT_EQ(get_error(client, server.base_url() + kPath, sink), HttpError::Kind::Status);
  EXPECT_EQ(get_error(client, server.base_url() + kPath, sink), std::nullopt);
  ASSERT_EQ(server.requests().size(), 2u);
  // Digest is not answered, so the second request looks just like the first.
  EXPECT_EQ(header_block(server.requests()[1]), "\r\n");
}

TEST(HttpClientSession, CookiesAreKeptReplacedAndDeletedAcrossGets) {
  // The second answer gives a new value for a and deletes b by an Expires date in the past; the
  // value "gone" must not be sent back.
  ScriptedServer server({
      reply("HTTP/1.1 200 OK\r\nSet-Cookie: a=1; Path=/\r\nSet-Cookie: b=1; Path=/\r\nContent-Length: 0\r\n\r\n"),
      reply("HTTP/1.1 200 OK\r\nSet-Cookie: a=2; Path=/\r\n"
            "Set-Cookie: b=gone; Path=/; Expires=Thu, 01 Jan 1970 00:00:01 GMT\r\nContent-Length: 0\r\n\r\n"),
      reply("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"),
  });
  auto client_owner = make_client();
  HttpClient& client = *client_owner;
  RecordingSink sink;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(get_error(client, server.base_url() + kPath, sink), std::nullopt);
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(header_block(requests[0]), "\r\n");
  // Both cookies go in one field, in the order they were set. After the second answer, a=2 alone
  // is left.
  EXPECT_EQ(header_block(requests[1]), "Cookie: a=1; b=1\r\n\r\n");
  EXPECT_EQ(header_block(requests[2]), "Cookie: a=2\r\n\r\n");
}

TEST(HttpClientSession, KeptAliveConnectionIsReusedUntilDisconnect) {
  ScriptedServer server({reply(kOk5), reply(kOk5), reply(kOk5)});
  auto client_owner = make_client();
  HttpClient& client = *client_owner;
  RecordingSink sink;
  EXPECT_EQ(get_error(client, server.base_url() + kPath, sink), std::nullopt);
  EXPECT_EQ(get_error(client, server.base_url() + kPath, sink), std::nullopt);
  // Two GETs and one connection so far. After disconnect the third GET has to open another, which
  // makes two.
  EXPECT_EQ(server.connection_count(), 1u);
  client.disconnect();
  EXPECT_EQ(get_error(client, server.base_url() + kPath, sink), std::nullopt);
  EXPECT_EQ(server.connection_count(), 2u);
  EXPECT_EQ(server.requests().size(), 3u);
}

// A connection that cannot carry the next request is replaced, the second
// GET none the wiser: the server closed or reset it although the answer
// allowed keep-alive, said it closes, or sent bytes beyond the answer, which belong
// to no request (a reused connection would hand them to the next GET as its
// answer).
TEST(HttpClientSession, ConnectionThatCannotCarryTheNextRequestIsReplaced) {
  struct Row {
    const char* name;
    ScriptedReply first;
  };
  // The four rows differ in what the client can know. "Connection: close" is announced in the
  // head, the close and the reset are not, and in the last row the connection looks usable but
  // still holds a complete answer that nobody asked for.
  const Row rows[] = {
      {"closed by the server", reply(kOk5, Then::Close)},
      {"reset by the server", reply(kOk5, Then::Reset)},
      {"Connection: close", reply("HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 5\r\n\r\nhello")},
      {"bytes left after the answer", reply(kOk5 + "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nstale")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScriptedServer server({row.first, reply(kOk5, Then::Close)});
    auto client_owner = make_client();
    HttpClient& client = *client_owner;
    RecordingSink sink;
    EXPECT_EQ(get_error(client, server.base_url() + kPath, sink), std::nullopt);
    // What the server does after its answer reaches the client first, so
    // that a reset makes the next request's send fail, not only its read.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(get_error(client, server.base_url() + kPath, sink), std::nullopt);
    // The sink is started afresh for the second GET, so it holds one "hello" and not two. Had the
    // leftover bytes been taken for the answer, it would hold "stale".
    EXPECT_EQ(sink.data, "hello");
    EXPECT_EQ(server.connection_count(), 2u);
    // Each request arrived once, so replacing the connection did not send one twice.
    EXPECT_EQ(server.requests().size(), 2u);
  }
}

TEST(HttpClientSession, RedirectsNotFollowedWhenSwitchedOff) {
  ScriptedServer server({reply("HTTP/1.1 302 Found\r\nLocation: /b\r\nContent-Length: 5\r\n\r\nmoved")});
  // Built without make_client, because redirects are off until they are switched on.
  HttpClient client(make_system_transport());
  RecordingSink sink;
  EXPECT_EQ(get_error(client, server.base_url() + kPath, sink), HttpError::Kind::Status);
  // The body of an answer that fails the GET does not reach the sink: "moved" is dropped.
  EXPECT_EQ(sink.data, "");
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST(HttpClientSession, NoServerListeningFailsToConnect) {
  std::string url;
  {
    // The server lives just long enough to be given a port. When the block ends it is gone, and
    // the URL points to a port where nothing listens.
    ScriptedServer gone({});
    url = gone.base_url() + kPath;
  }
  auto client_owner = make_client();
  HttpClient& client = *client_owner;
  RecordingSink sink;
  EXPECT_EQ(get_error(client, url, sink), HttpError::Kind::Connect);
}

TEST(HttpClientSession, UrlsThatCannotBeRequestedFail) {
  auto client_owner = make_client();
  HttpClient& client = *client_owner;
  // In order: a scheme that is not http or https, no host, no scheme, a space in the host, port 0,
  // and a line break that would put a header field of its own into the request.
  for (const char* url : {"ftp://127.0.0.1/x", "http://", "127.0.0.1/x", "http://a b/x", "http://127.0.0.1:0/x",
                          "http://127.0.0.1/\r\nX: y"}) {
    RecordingSink sink;
    EXPECT_EQ(get_error(client, url, sink), HttpError::Kind::Url) << url;
  }
}

TEST(HttpClientSession, Ipv6Loopback) {
  // Held in an optional because the constructor throws where ::1 cannot be used. That skips the
  // test instead of failing it.
  std::optional<ScriptedServer> server;
  try {
    server.emplace(std::vector<ScriptedReply>{reply(kOk5)}, "::1");
  } catch (const std::exception&) {
    GTEST_SKIP() << "no IPv6 loopback here";
  }
  auto client_owner = make_client();
  HttpClient& client = *client_owner;
  RecordingSink sink;
  EXPECT_EQ(get_error(client, server->base_url() + kPath, sink), std::nullopt);
  EXPECT_EQ(sink.data, "hello");
  ASSERT_EQ(server->requests().size(), 1u);
  // An IPv6 address stands in brackets in Host; without them its colons could not be told from the
  // one before the port.
  EXPECT_NE(server->requests()[0].find("\r\nHost: [::1]:" + std::to_string(server->port()) + "\r\n"),
            std::string::npos);
}

TEST(HttpClientSession, FailureToSizeTheSinkFailsBeforeAnyEvent) {
  ScriptedServer server({reply("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n0123456789")});
  auto client_owner = make_client();
  HttpClient& client = *client_owner;
  RecordingSink sink;
  // The sink notes the call and then throws, so "set_size 10" is in its list although the size was
  // not set.
  sink.fail_set_size = true;
  RecordingListener listener;
  client.set_work_listener(&listener);
  EXPECT_THROW(client.get(server.base_url() + kPath, sink), std::runtime_error);
  EXPECT_EQ(sink.data, "");
  EXPECT_EQ(sink.calls, std::vector<std::string>{"set_size 10"});
  // The sink is sized before the begin event, so a listener hears nothing of a body that could not
  // be started.
  EXPECT_TRUE(listener.folded().empty());
}

// A body that breaks off in a file that cannot be cut back: the GET fails
// as the break-off it is, and the file's failure goes to the trace.
TEST(HttpClientSession, ABrokenOffBodyWhoseFileCannotBeCutBackFailsAsBrokenOff) {
  ScriptedReply cut = reply("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", Then::Reset);
  cut.stall = std::chrono::milliseconds(500);  // the client reads "abc" before the reset
  ScriptedServer server({cut});
  // The first set_size, for the announced 10 bytes, succeeds and arms the failure. The second,
  // which should cut the file to the 3 bytes received, then throws.
  class SizedOnce : public RecordingSink {
    void set_size(std::uint64_t bytes) override {
      RecordingSink::set_size(bytes);
      fail_set_size = true;
    }
  } sink;
  const qiro::testing::RecordingFailureSink trace;
  auto client = make_client();
  // The reset is the cause and is what the caller gets to know. The sink's own exception must not
  // take its place.
  EXPECT_EQ(get_error(*client, server.base_url() + kPath, sink), HttpError::Kind::Reset);
  EXPECT_EQ(sink.calls, (std::vector<std::string>{"set_size 10", "set_size 3"}));
  EXPECT_NE(trace.line_about("cutting the body's file back to the bytes received"), "");
}

TEST(HttpClientSession, ListenerExceptionEndsTheGetAndLeavesTheAnnouncedSize) {
  // The length is 3 GiB, above what a signed 32-bit number can hold, so the size has to pass
  // through sink and listener in a wider type.
  ScriptedServer server({reply("HTTP/1.1 200 OK\r\nContent-Length: 3221225472\r\n\r\nabc")});
  auto client_owner = make_client();
  HttpClient& client = *client_owner;
  RecordingSink sink;
  RecordingListener listener;
  listener.throw_on_begin = true;
  client.set_work_listener(&listener);
  EXPECT_THROW(client.get(server.base_url() + kPath, sink), std::range_error);
  // There is no second set_size: after an exception from the listener the sink is not cut back,
  // unlike after a body that broke off.
  EXPECT_EQ(sink.calls, std::vector<std::string>{"set_size 3221225472"});
  EXPECT_EQ(sink.size, 3221225472u);
  EXPECT_EQ(listener.folded(), std::vector<std::string>{"begin 3221225472"});
  // The next attempt raises its events again.
  ScriptedServer second({reply(kOk5)});
  // The same client and listener go on with another server. The list still starts with the begin
  // of the failed GET, which has no end, and the complete set of the new one follows.
  listener.throw_on_begin = false;
  RecordingSink next;
  EXPECT_EQ(get_error(client, second.base_url() + kPath, next), std::nullopt);
  EXPECT_EQ(listener.folded(), (std::vector<std::string>{"begin 3221225472", "begin 5", "work 5", "end"}));
}

TEST(HttpClientSession, WriteFailureIsNotReportedAndTheSinkIsCutToWhatWasWritten) {
  // 4 MiB are sent and the sink fails after 1 MiB, so the failure comes while much of the body is
  // still to be received.
  constexpr std::uint64_t kBody = 4 << 20;
  ScriptedReply big = reply("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kBody) + "\r\n\r\n");
  big.pad_body_bytes = kBody;
  ScriptedServer server({big});
  auto client_owner = make_client();
  HttpClient& client = *client_owner;
  RecordingSink sink;
  sink.fail_writes_after = 1 << 20;
  RecordingListener listener;
  client.set_work_listener(&listener);
  const qiro::testing::RecordingFailureSink trace;
  // The GET counts as a success although the file is incomplete. A caller cannot learn of the
  // failure from the result, only from the trace.
  EXPECT_EQ(get_error(client, server.base_url() + kPath, sink), std::nullopt);
  EXPECT_NE(trace.line_about("writing the body to its file"), "") << "a failure the user never sees is traced";
  EXPECT_LE(sink.data.size(), 1u << 20);
  // What was written is an unbroken start of the body: after the failed write, no later piece is
  // put behind the gap.
  EXPECT_EQ(sink.data, filler(0, sink.data.size()));
  EXPECT_EQ(sink.calls, (std::vector<std::string>{"set_size " + std::to_string(kBody),
                                                  "set_size " + std::to_string(sink.data.size())}));
  auto events = listener.folded();
  EXPECT_EQ(events.back(), "end");
  // The count goes up to the full length, not to what was written: the client reads the body to
  // its end even though it no longer stores it.
  EXPECT_EQ(events[events.size() - 2], "work " + std::to_string(kBody));
}

TEST(HttpClientSession, LargeBodyArrivesWholeAndWorkEventsFollowTheInterval) {
  constexpr std::uint64_t kBody = 24 << 20;
  // With an interval of 0 each receive raises an event. An hour does not pass during the test,
  // which leaves the final one alone.
  for (auto interval : {std::chrono::milliseconds(0), std::chrono::milliseconds(3600 * 1000)}) {
    ScriptedReply big = reply("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kBody) + "\r\n\r\n");
    big.pad_body_bytes = kBody;
    ScriptedServer server({big});
    auto client_owner = make_client();
    HttpClient& client = *client_owner;
    ReceiveTuning tuning;
    tuning.work_interval = interval;
    client.set_receive_tuning(tuning);
    RecordingSink sink;
    RecordingListener listener;
    client.set_work_listener(&listener);
    EXPECT_EQ(get_error(client, server.base_url() + kPath, sink), std::nullopt);
    // Compared inside EXPECT_TRUE so that a difference does not print two bodies of 24 MiB.
    EXPECT_TRUE(sink.data == filler(0, kBody)) << "body differs";
    // folded() joins work events that follow each other and keeps the last count, so both
    // intervals must give the same list. How many there were is counted in work_events.
    EXPECT_EQ(listener.folded(),
              (std::vector<std::string>{"begin " + std::to_string(kBody), "work " + std::to_string(kBody), "end"}));
    if (interval.count() == 0) {
      // one event per receive: a 24 MiB body does not fit one 256 KiB buffer
      EXPECT_GT(listener.work_events, 1);
    } else {
      EXPECT_EQ(listener.work_events, 1);  // only the final, exact count
    }
  }
}

// Closing the window cancels a running GET from the UI thread: the blocked
// read returns at once, the GET fails as cancelled, the sink keeps the
// announced size it was given, and the client refuses every later GET.
TEST(HttpClientSession, CancelEndsABlockedReadAndKeepsTheAnnouncedSize) {
  // 10 of 100 bytes arrive, then the server falls silent. Stall and read timeout are both 60
  // seconds, so neither ends the read before the cancel does.
  ScriptedReply stalled = reply("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789", Then::Stall);
  stalled.stall = std::chrono::milliseconds(60000);
  ScriptedServer server({stalled, reply(kOk5)});
  auto client = make_client();
  client->set_read_timeout(std::chrono::milliseconds(60000));
  ReceiveTuning every_receive;
  // With an interval of 0 the first 10 bytes are reported when they arrive. The "work 10" expected
  // below depends on that, as no final count follows a cancel.
  every_receive.work_interval = std::chrono::milliseconds(0);
  client->set_receive_tuning(every_receive);
  RecordingSink sink;
  RecordingListener listener;
  client->set_work_listener(&listener);
  std::atomic<bool> body_started{false};
  // Passes each call on to the recording sink and reports the first write to the test's thread.
  struct StartSignal : BodySink {
    RecordingSink& inner;
    std::atomic<bool>& started;
    StartSignal(RecordingSink& i, std::atomic<bool>& s) : inner(i), started(s) {}
    void restart() override { inner.restart(); }
    void set_size(std::uint64_t bytes) override { inner.set_size(bytes); }
    void keep(std::uint64_t bytes) override { inner.keep(bytes); }
    void write(const char* data, std::size_t size) override {
      inner.write(data, size);
      // Set after the inner write, so that the 10 bytes are in the sink by the time the test
      // cancels.
      started.store(true);
    }
  } signalling{sink, body_started};

  std::optional<HttpError::Kind> outcome;
  // The worker alone writes the outcome, and the test reads it after the join, so it needs no
  // lock.
  std::thread worker([&] { outcome = get_error(*client, server.base_url() + kPath, signalling); });
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!body_started.load() && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(body_started.load()) << "the first bytes never arrived";
  client->cancel();
  worker.join();  // would wait out the 60 s stall without the cancel

  EXPECT_EQ(outcome, HttpError::Kind::Cancelled);
  EXPECT_EQ(sink.data, "0123456789");
  EXPECT_EQ(sink.size, 100u) << "not cut back to the bytes received";
  // One call in the list: a cancel does not cut the sink back to 10 bytes, whereas a reset does
  // ask for the shorter size.
  EXPECT_EQ(sink.calls, (std::vector<std::string>{"set_size 100"}));
  // The begin event came; no end event follows a cancel (nobody listens).
  EXPECT_EQ(listener.folded(), (std::vector<std::string>{"begin 100", "work 10"}));

  RecordingSink later;
  // The cancel is final for this client. The second scripted reply is ready, but the request for
  // it is never sent.
  EXPECT_EQ(get_error(*client, server.base_url() + kPath, later), HttpError::Kind::Cancelled);
  EXPECT_EQ(server.requests().size(), 1u) << "a cancelled client sends nothing more";
}

}  // namespace
}  // namespace qiro::http::test
