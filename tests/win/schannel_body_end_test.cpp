// How a body that the server ends early reaches the reader over TLS: the
// servers of tests/win/tls_body_end_server.py send half the announced body,
// then end it in one way each and keep the TCP connection open until we
// close it, so a reader that waits for more waits for its read timeout.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "http/cancellation.h"
#include "http/http_client.h"
#include "win/schannel_tls.h"

namespace qiro::win {
namespace {

using http::HttpError;
using namespace std::chrono_literals;

constexpr std::uint16_t kCloseNotify = 18448;
constexpr std::uint16_t kFinBetweenRecords = 18449;
constexpr std::uint16_t kFinInsideRecord = 18450;
constexpr std::size_t kHalfBody = 100 * 1000;

struct Outcome {
  std::string received;  // the answer's bytes up to the end
  bool clean = false;    // receive returned 0
  HttpError::Kind error = HttpError::Kind::Protocol;
};

// As the client reads a body: with the read timeout of a download, until
// the connection ends one way or another.
Outcome read_to_the_end(std::uint16_t port) {
  http::CancelSignal cancel;
  auto inner = http::make_system_transport()->connect("localhost", port, 5s, cancel);
  const auto connection = make_schannel_tls()->secure(std::move(inner), "localhost", 10s, cancel);
  const std::string request = "GET /pattern.bin HTTP/1.1\r\nHost: localhost\r\n\r\n";
  connection->send_all(request.data(), request.size());
  Outcome outcome;
  char piece[64 * 1024];
  try {
    while (const std::size_t count = connection->receive(piece, sizeof piece, 20s))
      outcome.received.append(piece, count);
    outcome.clean = true;
  } catch (const HttpError& error) {
    outcome.error = error.kind();
  }
  return outcome;
}

std::size_t body_bytes(const std::string& answer) {
  const auto end_of_head = answer.find("\r\n\r\n");
  return end_of_head == std::string::npos ? 0 : answer.size() - end_of_head - 4;
}

// The close_notify and the FIN between records end the read as a clean
// close at once (the HTTP layer then finds the body short of its length);
// a timeout here means the reader waited for data after the close.
TEST(SchannelBodyEnd, ACloseBetweenRecordsIsACleanCloseAtOnce) {
  for (const std::uint16_t port : {kCloseNotify, kFinBetweenRecords}) {
    SCOPED_TRACE(port);
    const Outcome outcome = read_to_the_end(port);
    EXPECT_TRUE(outcome.clean) << "ended by error kind " << static_cast<int>(outcome.error);
    EXPECT_EQ(body_bytes(outcome.received), kHalfBody);
  }
}

// Half a record is no data at all: the cut is a broken connection, never
// a clean end (which a body without a length would take as complete).
TEST(SchannelBodyEnd, AFinInsideARecordIsAReset) {
  const Outcome outcome = read_to_the_end(kFinInsideRecord);
  EXPECT_FALSE(outcome.clean);
  EXPECT_EQ(outcome.error, HttpError::Kind::Reset);
  EXPECT_EQ(body_bytes(outcome.received), kHalfBody);
}

}  // namespace
}  // namespace qiro::win
