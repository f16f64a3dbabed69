// The Schannel layer against real TLS servers: nginx on loopback with the
// test PKI's certificates (tests/win/tls_servers.py; the demo root is
// trusted in the test prefix only), and small servers of our own that stop
// answering or hang up in the middle of the handshake.
#include <winsock2.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "http/cancellation.h"
#include "http/http_client.h"
#include "tests/http/recording_doubles.h"
#include "tests/win/tls_failure.h"
#include "tools/scripted_server/native_socket.h"
#include "tools/scripted_server/scripted_server.h"
#include "win/schannel_tls.h"
#include "win/unique_socket.h"

namespace qiro::win {
namespace {

using http::HttpError;
using test::failure_of;
using ::testing::HasSubstr;
using namespace std::chrono_literals;

constexpr std::uint16_t kTrusted = 18441;
constexpr std::uint16_t kExpired = 18442;
constexpr std::uint16_t kWrongName = 18443;
constexpr std::uint16_t kUntrusted = 18444;
constexpr std::uint16_t kTls10Only = 18445;
constexpr std::uint16_t kUntrustedRootSent = 18446;
constexpr std::uint16_t kAsksForClientCertificate = 18447;
constexpr std::uint64_t kPatternBytes = 3 * 1024 * 1024;

std::unique_ptr<http::Connection> open_secure(const std::string& host, std::uint16_t port,
                                              std::chrono::milliseconds read_timeout, http::CancelSignal& cancel) {
  auto inner = http::make_system_transport()->connect(host, port, 5s, cancel);
  return make_schannel_tls()->secure(std::move(inner), host, read_timeout, cancel);
}

std::unique_ptr<http::Connection> open_secure(const std::string& host, std::uint16_t port) {
  http::CancelSignal cancel;
  return open_secure(host, port, 10s, cancel);
}

// The whole answer to a GET of `path`, read until the server closes.
std::string get_over(http::Connection& connection, const std::string& host, const std::string& path,
                     std::size_t read_size) {
  const std::string request = "GET " + path + " HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n";
  connection.send_all(request.data(), request.size());
  std::string answer;
  std::string piece(read_size, '\0');
  for (;;) {
    const std::size_t count = connection.receive(piece.data(), piece.size(), 10s);
    if (count == 0) return answer;
    answer.append(piece, 0, count);
  }
}

std::string body_of(const std::string& answer) {
  const auto end_of_head = answer.find("\r\n\r\n");
  return end_of_head == std::string::npos ? std::string() : answer.substr(end_of_head + 4);
}

HttpError handshake_failure(const std::string& host, std::uint16_t port) {
  return failure_of([&] { open_secure(host, port); });
}

// By its host name: Wine's chain policy matches a name against the
// certificate's DNS names only, not an IP address against its IP entries,
// so the certificate's 127.0.0.1 can be checked on Windows alone. A server
// that asks for a client certificate gets none and goes on.
TEST(SchannelTls, GetOverTlsReturnsTheBody) {
  for (const std::uint16_t port : {kTrusted, kAsksForClientCertificate}) {
    SCOPED_TRACE(port);
    const auto connection = open_secure("localhost", port);
    const std::string answer = get_over(*connection, "localhost", "/hello.txt", 64 * 1024);
    EXPECT_THAT(answer, ::testing::StartsWith("HTTP/1.1 200 OK\r\n"));
    EXPECT_EQ(body_of(answer), "hello over TLS\n");
  }
}

// The offset of the first byte that differs from the served pattern (byte i
// is i % 251); the size when none does.
std::uint64_t first_wrong_byte(const std::string& body) {
  for (std::uint64_t i = 0; i < body.size(); ++i) {
    if (static_cast<unsigned char>(body[i]) != i % 251) return i;
  }
  return body.size();
}

// Many records, read in pieces both smaller and larger than a record: every
// byte arrives once and in order.
TEST(SchannelTls, ALargeBodyArrivesWholeWhateverTheReadSize) {
  for (const std::size_t read_size : {std::size_t{1000}, std::size_t{256 * 1024}}) {
    SCOPED_TRACE(read_size);
    const auto connection = open_secure("localhost", kTrusted);
    const std::string body = body_of(get_over(*connection, "localhost", "/pattern.bin", read_size));
    ASSERT_EQ(body.size(), kPatternBytes);
    EXPECT_EQ(first_wrong_byte(body), kPatternBytes);
  }
}

// Many requests on one connection, sent at once: more than one record's
// worth goes out (a record carries at most 16 KiB), and every answer comes
// back, whatever part of the next one arrived in the same read.
TEST(SchannelTls, AKeptConnectionCarriesManyRequestsSentAtOnce) {
  constexpr int kRequests = 400;
  const auto connection = open_secure("localhost", kTrusted);
  std::string requests;
  for (int i = 1; i < kRequests; ++i) requests += "GET /hello.txt HTTP/1.1\r\nHost: localhost\r\n\r\n";
  requests += "GET /hello.txt HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n";
  ASSERT_GT(requests.size(), 16u * 1024u);
  connection->send_all(requests.data(), requests.size());
  std::string answers;
  char piece[4096];
  while (const std::size_t count = connection->receive(piece, sizeof piece, 10s)) answers.append(piece, count);
  int bodies = 0;
  for (auto at = answers.find("hello over TLS\n"); at != std::string::npos;
       at = answers.find("hello over TLS\n", at + 1))
    ++bodies;
  EXPECT_EQ(bodies, kRequests);
}

struct Refusal {
  const char* name;
  std::string host;
  std::uint16_t port;
  const char* reason;
};

class SchannelTlsRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(SchannelTlsRefusal, FailsAsTlsNamingTheCause) {
  const Refusal& refusal = GetParam();
  const HttpError error = handshake_failure(refusal.host, refusal.port);
  EXPECT_EQ(error.kind(), HttpError::Kind::Tls) << error.what();
  EXPECT_THAT(error.what(), HasSubstr(refusal.reason));
}

INSTANTIATE_TEST_SUITE_P(Servers, SchannelTlsRefusal,
                         ::testing::Values(Refusal{"UnknownCa", "localhost", kUntrusted, "not trusted: no chain"},
                                           Refusal{"UntrustedRootSentAlong", "localhost", kUntrustedRootSent,
                                                   "not trusted: issued by a root this system does not trust"},
                                           Refusal{"Expired", "localhost", kExpired, "expired"},
                                           Refusal{"WrongName", "localhost", kWrongName, "issued for another name"},
                                           Refusal{"Tls10Only", "localhost", kTls10Only,
                                                   "TLS 1.2 or later is required"}),
                         [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

// Accepts one connection, reads what the client sends first (its
// ClientHello) and hangs up, with a FIN or a reset: a handshake cut off.
class HangUpAfterHello {
 public:
  explicit HangUpAfterHello(bool reset) {
    listener_.reset(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    ::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_.get(), 1);
    ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    server_ = std::thread([this, reset] {
      UniqueSocket client(::accept(listener_.get(), nullptr, nullptr));
      char hello[4096];
      ::recv(client.get(), hello, sizeof hello, 0);
      if (reset) {
        // A zero linger time turns the close into a reset; after a pause,
        // so that Wine reads it as one (see NOTES on resets under Wine).
        std::this_thread::sleep_for(200ms);
        const linger abort_on_close{1, 0};
        ::setsockopt(client.get(), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abort_on_close),
                     sizeof abort_on_close);
      }
    });
  }
  ~HangUpAfterHello() { server_.join(); }
  std::uint16_t port() const { return port_; }

 private:
  // Before the first socket: the process may not have started Winsock yet.
  testing::native::WinsockUser winsock_;
  UniqueSocket listener_;
  std::uint16_t port_ = 0;
  std::thread server_;
};

TEST(SchannelTls, AServerThatHangsUpDuringTheHandshakeIsATlsFailure) {
  for (const bool reset : {false, true}) {
    SCOPED_TRACE(reset ? "reset" : "close");
    HangUpAfterHello server(reset);
    const HttpError error = handshake_failure("127.0.0.1", server.port());
    EXPECT_EQ(error.kind(), HttpError::Kind::Tls) << error.what();
    EXPECT_THAT(error.what(), HasSubstr("cut off"));
  }
}

// A scripted server with no replies waits for an HTTP request's blank line,
// which a ClientHello never holds: it accepts and then never answers.
TEST(SchannelTls, TheReadTimeoutBoundsEachHandshakeRead) {
  testing::ScriptedServer silent({});
  http::CancelSignal cancel;
  const HttpError error = failure_of([&] { open_secure("127.0.0.1", silent.port(), 300ms, cancel); });
  EXPECT_EQ(error.kind(), HttpError::Kind::Timeout) << error.what();
}

// Without a read timeout only the cancel can end the wait; the test's time
// limit catches a cancel that does not reach the handshake.
TEST(SchannelTls, ACancelEndsAHandshakeThatWaitsWithoutLimit) {
  testing::ScriptedServer silent({});
  http::CancelSignal cancel;
  auto inner = http::make_system_transport()->connect("127.0.0.1", silent.port(), 5s, cancel);
  std::thread closer([&] {
    while (silent.connection_count() == 0) std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(200ms);  // the handshake is waiting for the server by now
    cancel.raise();
  });
  const HttpError error = failure_of([&] { make_schannel_tls()->secure(std::move(inner), "127.0.0.1", 0ms, cancel); });
  EXPECT_EQ(error.kind(), HttpError::Kind::Cancelled) << error.what();
  closer.join();
}

TEST(SchannelTls, ACancelRaisedBeforeTheHandshakeStartsNone) {
  testing::ScriptedServer silent({});
  http::CancelSignal cancel;
  auto inner = http::make_system_transport()->connect("127.0.0.1", silent.port(), 5s, cancel);
  cancel.raise();
  const HttpError error = failure_of([&] { make_schannel_tls()->secure(std::move(inner), "127.0.0.1", 0ms, cancel); });
  EXPECT_EQ(error.kind(), HttpError::Kind::Cancelled) << error.what();
}

// The program's own client with the Schannel layer as its TLS.
http::ClientServices services_with_tls() {
  http::ClientServices services;
  services.transport = http::make_system_transport();
  services.tls = make_schannel_tls();
  return services;
}

TEST(HttpsClient, GetsABodyOverTls) {
  http::HttpClient client(services_with_tls());
  client.set_read_timeout(10s);
  http::test::RecordingSink sink;
  client.get("https://localhost:" + std::to_string(kTrusted) + "/pattern.bin", sink);
  ASSERT_EQ(sink.data.size(), kPatternBytes);
  EXPECT_EQ(first_wrong_byte(sink.data), kPatternBytes);
}

// As hosting providers answer plain http by default.
TEST(HttpsClient, FollowsARedirectFromHttpToHttps) {
  testing::ScriptedServer plain({{"HTTP/1.1 301 Moved Permanently\r\nLocation: https://localhost:" +
                                  std::to_string(kTrusted) + "/hello.txt\r\nContent-Length: 0\r\n\r\n"}});
  http::HttpClient client(services_with_tls());
  client.set_read_timeout(10s);
  client.set_handle_redirects(true);
  http::test::RecordingSink sink;
  client.get(plain.base_url() + "/taliku/prog/qiro_plakor.exe", sink);
  EXPECT_EQ(sink.data, "hello over TLS\n");
  EXPECT_EQ(plain.requests().size(), 1u);
}

TEST(HttpsClient, ARefusedServerFailsTheGetAsTlsWithNothingWritten) {
  http::HttpClient client(services_with_tls());
  client.set_read_timeout(10s);
  http::test::RecordingSink sink;
  const HttpError error =
      failure_of([&] { client.get("https://localhost:" + std::to_string(kExpired) + "/hello.txt", sink); });
  EXPECT_EQ(error.kind(), HttpError::Kind::Tls) << error.what();
  EXPECT_THAT(error.what(), HasSubstr("expired"));
  EXPECT_EQ(sink.data, "");
}

}  // namespace
}  // namespace qiro::win
