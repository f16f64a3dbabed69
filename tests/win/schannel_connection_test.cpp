// The Schannel layer over a scripted Schannel (tests/win/scripted_schannel.h):
// what Windows' Schannel does and Wine's never does. The certificates are
// the test PKI's and are checked for real (the demo root is trusted in the
// test prefix only).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>

#include "http/cancellation.h"
#include "http/http_client.h"
#include "tests/win/scripted_schannel.h"
#include "tests/win/tls_failure.h"
#include "win/schannel_tls.h"

namespace qiro::win {
namespace {

using http::HttpError;
using test::failure_of;
using test::record;
using ::testing::HasSubstr;
using namespace std::chrono_literals;

const std::string kDone = record('H', "done");

std::unique_ptr<http::Connection> secure_over(http::TlsLayer& layer, std::deque<std::string> chunks,
                                              bool then_close = false,
                                              std::shared_ptr<std::string> sent = std::make_shared<std::string>()) {
  http::CancelSignal cancel;
  return layer.secure(std::make_unique<test::ScriptedConnection>(std::move(chunks), then_close, std::move(sent)),
                      "localhost", 1s, cancel);
}

std::string read_to_the_end(http::Connection& connection) {
  std::string received;
  char piece[4096];
  while (const std::size_t count = connection.receive(piece, sizeof piece, 1s)) received.append(piece, count);
  return received;
}

struct Renegotiation {
  const char* name;
  std::deque<std::string> after_handshake;  // the server's chunks, one per read
};

class SchannelRenegotiation : public ::testing::TestWithParam<Renegotiation> {};

// Windows 11 asks for this after every TLS 1.3 session ticket; the body
// goes on after it, and Schannel is never handed an empty token.
TEST_P(SchannelRenegotiation, TheBodyGoesOnAfterIt) {
  test::ScriptedSchannel schannel;
  const auto layer = make_schannel_tls(schannel.functions());
  std::deque<std::string> chunks = GetParam().after_handshake;
  chunks.push_front(kDone);
  const auto connection = secure_over(*layer, chunks, true);
  EXPECT_EQ(read_to_the_end(*connection), "the body");
  EXPECT_THAT(schannel.tokens, ::testing::Not(::testing::Contains(0u)));
}

INSTANTIATE_TEST_SUITE_P(
    Schannel, SchannelRenegotiation,
    ::testing::Values(Renegotiation{"WithItsMessageInTheSameRead", {record('R', "") + kDone + record('D', "the body")}},
                      Renegotiation{"WithNothingAfterIt", {record('R', ""), kDone + record('D', "the body")}},
                      Renegotiation{"AfterPlaintextInTheSameRead",
                                    {record('D', "the ") + record('R', ""), kDone + record('D', "body")}},
                      Renegotiation{"OverTwoFlights",
                                    {record('R', "") + record('H', "more"), kDone + record('D', "the body")}}),
    [](const ::testing::TestParamInfo<Renegotiation>& info) { return std::string(info.param.name); });

struct Refusal {
  const char* name;
  std::string settings;  // the words of the handshake message that ends a handshake
  const char* reason;
};

// The settings of every row, applied at the first handshake and at a
// renegotiation: both refuse, since validation and the session check are
// ours each time.
const Refusal kRefusals[] = {
    {"AnotherNameAfterwards", "cert=tls_wrong_name", "issued for another name"},
    {"AnUntrustedCertificate", "cert=tls_untrusted", "not trusted"},
    {"AnExpiredCertificate", "cert=tls_expired", "expired"},
    {"NoConfidentiality", "attributes=0x810c", "lacks a protection"},
    {"NoReplayDetection", "attributes=0x8118", "lacks a protection"},
    {"NoSequenceDetection", "attributes=0x8114", "lacks a protection"},
    {"NotAStream", "attributes=0x011c", "lacks a protection"},
    {"Ssl3", "protocol=0x20", "TLS 1.2 or later is required"},
    {"Tls10", "protocol=0x80", "TLS 1.2 or later is required"},
    {"Tls11", "protocol=0x200", "TLS 1.2 or later is required"},
};

class SchannelSessionRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(SchannelSessionRefusal, AtTheHandshake) {
  test::ScriptedSchannel schannel;
  const auto layer = make_schannel_tls(schannel.functions());
  const HttpError error = failure_of([&] { secure_over(*layer, {record('H', "done " + GetParam().settings)}); });
  EXPECT_EQ(error.kind(), HttpError::Kind::Tls) << error.what();
  EXPECT_THAT(error.what(), HasSubstr(GetParam().reason));
}

TEST_P(SchannelSessionRefusal, AtARenegotiationNothingAfterItIsHandedOut) {
  test::ScriptedSchannel schannel;
  const auto layer = make_schannel_tls(schannel.functions());
  const auto connection =
      secure_over(*layer, {kDone, record('R', "") + record('H', "done " + GetParam().settings) + record('D', "x")});
  char piece[64];
  const HttpError error = failure_of([&] { connection->receive(piece, sizeof piece, 1s); });
  EXPECT_EQ(error.kind(), HttpError::Kind::Tls) << error.what();
  EXPECT_THAT(error.what(), HasSubstr(GetParam().reason));
}

INSTANTIATE_TEST_SUITE_P(Schannel, SchannelSessionRefusal, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

// The server learns why the handshake ends: Schannel's alert goes out
// before the failure is reported.
TEST(SchannelSession, ARefusedHandshakeSendsSchannelsAlert) {
  test::ScriptedSchannel schannel;
  const auto layer = make_schannel_tls(schannel.functions());
  const auto sent = std::make_shared<std::string>();
  const HttpError error = failure_of([&] { secure_over(*layer, {record('H', "refuse")}, false, sent); });
  EXPECT_EQ(error.kind(), HttpError::Kind::Tls) << error.what();
  EXPECT_EQ(*sent,
            "hello"
            "alert");
}

TEST(SchannelSession, Tls13IsTakenAsTls12Is) {
  test::ScriptedSchannel schannel;
  const auto layer = make_schannel_tls(schannel.functions());
  const auto connection = secure_over(*layer, {record('H', "done protocol=0x2000") + record('D', "ok")}, true);
  EXPECT_EQ(read_to_the_end(*connection), "ok");
}

struct Ending {
  const char* name;
  std::string records;
  bool then_close;  // else the server keeps the connection and says nothing
  std::string received;
  bool clean;  // else a reset
};

class SchannelBodyEnding : public ::testing::TestWithParam<Ending> {};

TEST_P(SchannelBodyEnding, EndsAsItCame) {
  test::ScriptedSchannel schannel;
  const auto layer = make_schannel_tls(schannel.functions());
  const Ending& ending = GetParam();
  const auto connection = secure_over(*layer, {kDone, ending.records}, ending.then_close);
  std::string received;
  char piece[4096];
  try {
    while (const std::size_t count = connection->receive(piece, sizeof piece, 1s)) received.append(piece, count);
    EXPECT_TRUE(ending.clean) << "a clean close";
  } catch (const HttpError& error) {
    EXPECT_FALSE(ending.clean) << error.what();
    EXPECT_EQ(error.kind(), HttpError::Kind::Reset) << error.what();
  }
  EXPECT_EQ(received, ending.received);
}

INSTANTIATE_TEST_SUITE_P(
    Schannel, SchannelBodyEnding,
    ::testing::Values(
        Ending{"CloseNotifyAsWindowsSaysIt", record('D', "half") + record('C', ""), false, "half", true},
        Ending{"CloseNotifyAsWineSaysIt", record('D', "half") + record('\x15', "alert"), false, "half", true},
        // An empty record of data is no close: the body goes on.
        Ending{"AnEmptyRecordOfData", record('D', "") + record('D', "half"), true, "half", true},
        Ending{"FinBetweenRecords", record('D', "half"), true, "half", true},
        Ending{"FinInsideARecord", record('D', "half") + record('D', "rest").substr(0, 4), true, "half", false}),
    [](const ::testing::TestParamInfo<Ending>& info) { return std::string(info.param.name); });

// One credentials handle for every connection of a client, so that
// Schannel can resume the session on the next one (a redirect's next hop,
// a reconnect); freed once, when the layer and its connections are gone.
TEST(SchannelCredentials, OneHandleForEveryConnectionOfALayer) {
  test::ScriptedSchannel schannel;
  {
    const auto layer = make_schannel_tls(schannel.functions());
    const auto first = secure_over(*layer, {kDone});
    const auto second = secure_over(*layer, {kDone});
    EXPECT_EQ(schannel.credentials_acquired, 1);
    ASSERT_FALSE(schannel.credentials_used.empty());
    for (const SecHandle& used : schannel.credentials_used) {
      EXPECT_EQ(used.dwLower, schannel.credentials_used.front().dwLower);
      EXPECT_EQ(used.dwUpper, schannel.credentials_used.front().dwUpper);
    }
    EXPECT_EQ(schannel.credentials_freed, 0);
  }
  EXPECT_EQ(schannel.credentials_freed, 1);
  EXPECT_EQ(schannel.open_contexts, 0);
  EXPECT_EQ(schannel.open_buffers, 0);
}

}  // namespace
}  // namespace qiro::win
