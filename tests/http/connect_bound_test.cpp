// Connecting: the order in which a host's addresses are tried, the error that
// names them, the bound on each attempt against a server whose SYNs go
// unanswered, and the cancel that ends such a wait. Runs on Linux and, with
// the Winsock transport, under Wine.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "http/connect_attempts.h"
#include "http/http_client.h"
#include "tests/http/recording_doubles.h"
#include "tests/trace/recording_failure_sink.h"
#include "tools/scripted_server/full_listener.h"
#include "tools/scripted_server/scripted_server.h"

namespace qiro::http::test {
namespace {

using namespace std::chrono_literals;
using qiro::testing::filler;
using qiro::testing::FullListener;
using qiro::testing::ScriptedReply;
using qiro::testing::ScriptedServer;
using Outcome = ConnectOutcome;

struct AddressCase {
  std::string name;
  std::vector<Outcome> outcomes;      // what each address's attempt gives, in resolver order
  std::optional<std::size_t> chosen;  // index that connects; nullopt: the connect fails
  std::size_t attempts;               // how many addresses were tried
  std::string message;                // the error's text when it fails
  std::vector<std::string> steps;     // the trace's line for each address tried
};

std::vector<AddressCase> address_cases() {
  const Outcome v6_timeout = Outcome::timed_out("[2001:db8::1]:80");
  const Outcome v4_timeout = Outcome::timed_out("192.0.2.1:80");
  const Outcome v4_refused = Outcome::failed("192.0.2.2:80", "connection refused");
  const Outcome ok = Outcome::connected("192.0.2.3:80");
  const std::string step = "qiro_download: connect to dl.example:80: ";
  const std::string v6_timeout_step = step + "[2001:db8::1]:80 timed out after 20000 ms";
  const std::string v4_timeout_step = step + "192.0.2.1:80 timed out after 20000 ms";
  const std::string v4_refused_step = step + "192.0.2.2:80: connection refused";
  const std::string ok_step = step + "192.0.2.3:80 connected";
  return {
      {"FirstConnects", {ok, v4_timeout}, 0, 1, "", {ok_step}},
      {"TimeoutMovesOnToNext", {v6_timeout, ok}, 1, 2, "", {v6_timeout_step, ok_step}},
      {"RefusalMovesOnToNext", {v4_refused, v4_timeout, ok}, 2, 3, "", {v4_refused_step, v4_timeout_step, ok_step}},
      {"SingleTimeoutNamesAddress",
       {v4_timeout},
       std::nullopt,
       1,
       "cannot connect to dl.example:80: 192.0.2.1:80 timed out after 20000 ms",
       {v4_timeout_step}},
      {"EveryFailureNamedInOrder",
       {v6_timeout, v4_refused},
       std::nullopt,
       2,
       "cannot connect to dl.example:80: [2001:db8::1]:80 timed out after 20000 ms; "
       "192.0.2.2:80: connection refused",
       {v6_timeout_step, v4_refused_step}},
      {"NoAddress", {}, std::nullopt, 0, "cannot connect to dl.example:80: no address to try", {}},
  };
}

// Failures name the case, not its bytes.
void PrintTo(const AddressCase& c, std::ostream* out) { *out << c.name; }

class ConnectFirst : public ::testing::TestWithParam<AddressCase> {};

TEST_P(ConnectFirst, TriesAddressesInOrderUntilOneConnects) {
  const AddressCase& c = GetParam();
  const qiro::testing::RecordingFailureSink trace;
  std::size_t tried = 0;
  auto attempt = [&](std::size_t i) {
    EXPECT_EQ(i, tried) << "addresses out of order";
    ++tried;
    return c.outcomes.at(i);
  };
  try {
    const std::size_t chosen = connect_first(c.outcomes.size(), attempt, "dl.example:80", 20000ms);
    ASSERT_TRUE(c.chosen.has_value()) << "connected where it must fail";
    EXPECT_EQ(chosen, *c.chosen);
  } catch (const HttpError& e) {
    ASSERT_FALSE(c.chosen.has_value()) << e.what();
    EXPECT_EQ(e.kind(), HttpError::Kind::Connect);
    EXPECT_EQ(std::string(e.what()), c.message);
  }
  EXPECT_EQ(tried, c.attempts);
  EXPECT_EQ(trace.lines(), c.steps);
}

INSTANTIATE_TEST_SUITE_P(Cases, ConnectFirst, ::testing::ValuesIn(address_cases()),
                         [](const auto& info) { return info.param.name; });

TEST(NumericEndpoint, BracketsIpv6Only) {
  EXPECT_EQ(numeric_endpoint("127.0.0.1", 18082), "127.0.0.1:18082");
  EXPECT_EQ(numeric_endpoint("::1", 80), "[::1]:80");
}

// The system's sockets against a listener whose queue is full: a bounded
// connect ends with the connect error naming the address, a bound that is
// longer than the test's own patience would make the test hang instead.
TEST(SystemTransportConnect, UnansweredSynEndsWithErrorNamingAddress) {
  FullListener listener;
  const std::string address = "127.0.0.1:" + std::to_string(listener.port());
  CancelSignal cancel;
  try {
    make_system_transport()->connect("127.0.0.1", listener.port(), 300ms, cancel);
    FAIL() << "connected to a listener whose queue is full";
  } catch (const HttpError& e) {
    EXPECT_EQ(e.kind(), HttpError::Kind::Connect);
    EXPECT_EQ(std::string(e.what()), "cannot connect to " + address + ": " + address + " timed out after 300 ms");
  }
}

// Refused by the system, whether the connect waits with a bound or for the
// system's own timeout: the error names the address and the refusal.
TEST(SystemTransportConnect, RefusedPortIsNamedWithoutTimeout) {
  std::uint16_t closed_port = 0;
  {
    ScriptedServer gone({});
    closed_port = gone.port();
  }
  for (auto bound : {0ms, 5000ms}) {
    SCOPED_TRACE("connect bound " + std::to_string(bound.count()) + " ms");
    CancelSignal cancel;
    try {
      make_system_transport()->connect("127.0.0.1", closed_port, bound, cancel);
      ADD_FAILURE() << "connected to a closed port";
    } catch (const HttpError& e) {
      const std::string text = e.what();
      EXPECT_EQ(e.kind(), HttpError::Kind::Connect);
      EXPECT_NE(text.find("127.0.0.1:" + std::to_string(closed_port) + ": "), std::string::npos) << text;
      EXPECT_NE(text.find("refused"), std::string::npos) << text;
      EXPECT_EQ(text.find("timed out"), std::string::npos) << text;
    }
  }
}

// Closing the window while the server never answers the SYN: the cancel
// wakes the connect's wait, with or without a bound of its own, and the
// connect ends as cancelled instead of trying the next address.
TEST(SystemTransportConnect, CancelWakesAConnectTheServerNeverAnswers) {
  FullListener listener;
  for (auto bound : {0ms, 60000ms}) {
    SCOPED_TRACE("connect bound " + std::to_string(bound.count()) + " ms");
    CancelSignal cancel;
    auto connecting = std::async(std::launch::async, [&]() -> std::optional<HttpError::Kind> {
      try {
        make_system_transport()->connect("127.0.0.1", listener.port(), bound, cancel);
      } catch (const HttpError& e) {
        return e.kind();
      }
      return std::nullopt;
    });
    std::this_thread::sleep_for(300ms);  // so that the connect waits when the cancel comes
    cancel.raise();
    // A guard against hanging, not a timing check: an unwoken connect waits
    // for the system's timeout (over two minutes) or the bound (a minute).
    ASSERT_EQ(connecting.wait_for(20s), std::future_status::ready) << "the cancel did not wake the connect";
    EXPECT_EQ(connecting.get(), HttpError::Kind::Cancelled);
  }
}

TEST(SystemTransportConnect, RaisedCancelConnectsNowhere) {
  ScriptedServer server({});
  CancelSignal cancel;
  cancel.raise();
  try {
    make_system_transport()->connect("127.0.0.1", server.port(), 0ms, cancel);
    FAIL() << "connected after the cancel";
  } catch (const HttpError& e) {
    EXPECT_EQ(e.kind(), HttpError::Kind::Cancelled);
  }
  EXPECT_EQ(server.connection_count(), 0u);
}

TEST(HttpClientConnect, BoundedConnectFailsTheGetWithoutTouchingTheSink) {
  FullListener listener;
  HttpClient client(make_system_transport());
  client.set_read_timeout(5000ms);
  client.set_connect_timeout(300ms);
  RecordingSink sink;
  RecordingListener events;
  client.set_work_listener(&events);
  try {
    client.get(listener.base_url() + "/taliku/prog/qiro_plakor.exe", sink);
    FAIL() << "the GET returned normally";
  } catch (const HttpError& e) {
    EXPECT_EQ(e.kind(), HttpError::Kind::Connect);
    EXPECT_NE(std::string(e.what()).find("timed out after 300 ms"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(sink.calls.empty());
  EXPECT_TRUE(sink.data.empty());
  EXPECT_TRUE(events.folded().empty());
}

// The client's cancel reaches a GET that waits for its connect, as a close of
// the window does while the server never answers.
TEST(HttpClientConnect, CancelEndsAGetWaitingForItsConnect) {
  FullListener listener;
  HttpClient client(make_system_transport());
  client.set_read_timeout(5000ms);
  RecordingSink sink;
  RecordingListener events;
  client.set_work_listener(&events);
  auto getting = std::async(std::launch::async, [&]() -> std::optional<HttpError::Kind> {
    try {
      client.get(listener.base_url() + "/taliku/prog/qiro_plakor.exe", sink);
    } catch (const HttpError& e) {
      return e.kind();
    }
    return std::nullopt;
  });
  std::this_thread::sleep_for(300ms);
  client.cancel();
  ASSERT_EQ(getting.wait_for(20s), std::future_status::ready) << "the cancel did not reach the connect";
  EXPECT_EQ(getting.get(), HttpError::Kind::Cancelled);
  EXPECT_TRUE(sink.calls.empty());
  EXPECT_TRUE(events.folded().empty());
}

// The connect switches the socket to non-blocking for a moment; the reads
// after it must block again with their own timeout, or a body larger than the
// socket buffers breaks off as a "timeout" at once.
TEST(HttpClientConnect, ReadsAfterBoundedConnectBlockAsBefore) {
  for (auto bound : {0ms, 5000ms}) {
    SCOPED_TRACE("connect bound " + std::to_string(bound.count()) + " ms");
    constexpr std::uint64_t kBody = 8u << 20;
    ScriptedReply big;
    big.bytes = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kBody) + "\r\n\r\n";
    big.pad_body_bytes = kBody;
    ScriptedReply stall;
    stall.bytes = "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc";
    stall.then = ScriptedReply::Then::Stall;
    stall.stall = 3000ms;
    ScriptedServer server({big, stall});

    HttpClient client(make_system_transport());
    client.set_read_timeout(1000ms);
    client.set_connect_timeout(bound);
    RecordingSink sink;
    client.get(server.base_url() + "/big", sink);
    ASSERT_EQ(sink.data.size(), kBody);
    EXPECT_EQ(sink.data.substr(kBody - 100), filler(kBody - 100, 100));

    client.disconnect();  // a fresh connection, so the bound applies again
    RecordingSink stalled;
    try {
      client.get(server.base_url() + "/stall", stalled);
      ADD_FAILURE() << "a stalled body returned normally";
    } catch (const HttpError& e) {
      EXPECT_EQ(e.kind(), HttpError::Kind::Timeout) << e.what();
    }
    EXPECT_EQ(stalled.data, "abc");
  }
}

}  // namespace
}  // namespace qiro::http::test
