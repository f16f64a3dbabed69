// A server that leaves out its intermediate certificate (nginx with the
// leaf alone, tests/win/tls_servers.py): the chain engine fetches it from
// the address in the leaf's AIA extension, as Windows does for a web
// server, within a bound, and the log says what came or why nothing did.
#include <winsock2.h>
#include <wininet.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "http/cancellation.h"
#include "http/http_client.h"
#include "tests/trace/recording_failure_sink.h"
#include "tests/win/tls_failure.h"
#include "tools/scripted_server/native_socket.h"
#include "win/schannel_tls.h"
#include "win/unique_socket.h"

namespace qiro::win {
namespace {

using http::HttpError;
using ::testing::HasSubstr;
using namespace std::chrono_literals;

constexpr std::uint16_t kIssuerServed = 18451;
constexpr std::uint16_t kIssuerAddressDown = 18452;
constexpr std::uint16_t kIssuerAddressStalled = 18453;
constexpr std::uint16_t kStalledIssuerPort = 18458;  // named in tls_via_aia_stalled's AIA
const wchar_t kIssuerAddress[] = L"http://127.0.0.1:18456/tls_issuing_ca.cer";

std::unique_ptr<http::Connection> open_secure(std::uint16_t port, http::CancelSignal& cancel) {
  auto inner = http::make_system_transport()->connect("localhost", port, 5s, cancel);
  return make_schannel_tls()->secure(std::move(inner), "localhost", 10s, cancel);
}

HttpError failure_of(std::uint16_t port, http::CancelSignal& cancel) {
  return test::failure_of([&] { open_secure(port, cancel); });
}

bool any_line_has(const testing::RecordingFailureSink& trace, const std::string& text) {
  for (const std::string& line : trace.lines()) {
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

TEST(SchannelIssuerFetch, TheIntermediateTheServerLeftOutIsFetched) {
  // Wine's chain engine keeps what it fetched in the URL cache of the
  // prefix, where a later run would find it without asking the network.
  DeleteUrlCacheEntryW(kIssuerAddress);
  testing::RecordingFailureSink trace;
  http::CancelSignal cancel;
  const auto connection = open_secure(kIssuerServed, cancel);
  const std::string request = "GET /hello.txt HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n";
  connection->send_all(request.data(), request.size());
  std::string answer;
  char piece[4096];
  while (const std::size_t count = connection->receive(piece, sizeof piece, 10s)) answer.append(piece, count);
  EXPECT_THAT(answer, HasSubstr("hello over TLS\n"));
  EXPECT_TRUE(any_line_has(trace, "was completed from the network: \"Qiro TLS Issuing CA\""))
      << ::testing::PrintToString(trace.lines());
}

TEST(SchannelIssuerFetch, AnIssuerNothingCanBeFetchedForIsRefusedNamingItsAddress) {
  testing::RecordingFailureSink trace;
  http::CancelSignal cancel;
  const HttpError error = failure_of(kIssuerAddressDown, cancel);
  EXPECT_EQ(error.kind(), HttpError::Kind::Tls) << error.what();
  EXPECT_THAT(error.what(), HasSubstr("not trusted: no chain"));
  EXPECT_THAT(error.what(), HasSubstr("the network gave no issuer for \"localhost\" (from "
                                      "http://127.0.0.1:18457/tls_issuing_ca.cer)"));
  EXPECT_TRUE(any_line_has(trace, "nothing fetched for the issuer of \"localhost\""));
}

// Accepts connections into its queue and never answers them.
class SilentListener {
 public:
  explicit SilentListener(std::uint16_t port) {
    listener_.reset(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    bound_ = ::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
             ::listen(listener_.get(), 8) == 0;
  }
  bool listening() const { return bound_; }

 private:
  testing::native::WinsockUser winsock_;
  UniqueSocket listener_;
  bool bound_ = false;
};

// One for the whole run: the port is named in a certificate, and a second
// listener might not get it while the first one's connections wind down.
const SilentListener& stalled_issuer() {
  static const SilentListener listener(kStalledIssuerPort);
  return listener;
}

// The system's retrieval gives up only after its own timeouts (Wine's
// ignores the one asked for), so the whole fetch has a bound of ours.
TEST(SchannelIssuerFetch, AnIssuerAddressThatNeverAnswersFailsAtTheBound) {
  ASSERT_TRUE(stalled_issuer().listening());
  http::CancelSignal cancel;
  const HttpError error = failure_of(kIssuerAddressStalled, cancel);
  EXPECT_EQ(error.kind(), HttpError::Kind::Tls) << error.what();
  EXPECT_THAT(error.what(), HasSubstr("fetching the issuer of \"localhost\" (from "
                                      "http://127.0.0.1:18458/tls_issuing_ca.cer) took longer than 15 s"));
}

// A close while the fetch waits ends the handshake as cancelled, not at
// the bound (whose refusal would name it).
TEST(SchannelIssuerFetch, ACloseAbandonsTheFetch) {
  ASSERT_TRUE(stalled_issuer().listening());
  http::CancelSignal cancel;
  std::thread closer([&] {
    std::this_thread::sleep_for(1s);  // the fetch is waiting by now
    cancel.raise();
  });
  const HttpError error = failure_of(kIssuerAddressStalled, cancel);
  closer.join();
  EXPECT_EQ(error.kind(), HttpError::Kind::Cancelled) << error.what();
}

}  // namespace
}  // namespace qiro::win
