// The proxy sign-in through SSPI with the logged-on user's credentials. Under
// Wine, NTLM goes through winbind's ntlm_auth helper.
#include "win/sspi_proxy_sign_in.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "http/base64.h"
#include "http/http_client.h"

namespace qiro::win {
namespace {

using http::HttpError;

std::optional<HttpError::Kind> failure_of(const std::function<void()>& step) {
  try {
    step();
  } catch (const HttpError& error) {
    return error.kind();
  }
  return std::nullopt;
}

TEST(SspiProxySignIn, OnlyNegotiateAndNtlmAreAnswered) {
  const auto sign_in = make_sspi_proxy_sign_in();
  for (const char* scheme : {"Basic", "Digest", "Kerberos", ""}) {
    EXPECT_EQ(failure_of([&] { sign_in->begin(scheme, "proxy.example.invalid"); }), HttpError::Kind::ProxySignIn)
        << scheme;
  }
}

// An NTLM type-2 challenge (MS-NLMP 2.2.1.2) with the given flags and no
// target information: enough for a client to answer with a type-3 message.
std::string ntlm_challenge() {
  std::vector<std::uint8_t> message = {'N', 'T', 'L', 'M', 'S', 'S', 'P', 0, 2, 0, 0, 0};
  const std::uint8_t empty_target_name[8] = {0, 0, 0, 0, 48, 0, 0, 0};
  message.insert(message.end(), std::begin(empty_target_name), std::end(empty_target_name));
  const std::uint32_t flags = 0x00000001 | 0x00000200 | 0x00008000 | 0x00080000;  // unicode, NTLM, sign always, NTLM2
  for (int shift = 0; shift < 32; shift += 8) message.push_back(static_cast<std::uint8_t>(flags >> shift));
  const std::uint8_t server_challenge[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  message.insert(message.end(), std::begin(server_challenge), std::end(server_challenge));
  message.resize(48, 0);  // reserved, and empty target information
  return http::base64_encode(message.data(), message.size());
}

std::uint32_t ntlm_message_type(const std::string& token) {
  const auto bytes = http::base64_decode(token);
  if (!bytes || bytes->size() < 12 || std::string(bytes->begin(), bytes->begin() + 8) != std::string("NTLMSSP\0", 8))
    return 0;
  return (*bytes)[8] | ((*bytes)[9] << 8) | ((*bytes)[10] << 16) | ((*bytes)[11] << 24);
}

// The first message needs no credentials beyond the logon itself, so it is
// made wherever NTLM is (under Wine through winbind's ntlm_auth, which the
// test machine has): a first token that cannot be made is the fault of our
// request to SSPI, and fails here.
std::string first_ntlm_token(http::ProxySignIn::Exchange& exchange) {
  std::string first;
  std::string reason;
  try {
    first = exchange.next_token("");
  } catch (const HttpError& error) {
    reason = error.what();
  }
  EXPECT_EQ(reason, "");
  return first;
}

// The exchange gives a type-1 message, answers the proxy's type-2 with a
// type-3, and takes no further challenge.
TEST(SspiProxySignIn, AnNtlmExchangeRunsItsThreeMessages) {
  const auto sign_in = make_sspi_proxy_sign_in();
  const std::unique_ptr<http::ProxySignIn::Exchange> exchange = sign_in->begin("NTLM", "127.0.0.1");
  const std::string first = first_ntlm_token(*exchange);
  ASSERT_EQ(ntlm_message_type(first), 1u) << first;
  std::string answer;
  const auto answer_failed = failure_of([&] { answer = exchange->next_token(ntlm_challenge()); });
  if (answer_failed) {
    // Wine's NTLM asks winbind's ntlm_auth, which makes the first message
    // but, without a domain logon whose credentials winbindd caches, asks
    // for a password ("PW") to answer the challenge: Wine gives none.
    EXPECT_EQ(*answer_failed, HttpError::Kind::ProxySignIn);
    GTEST_SKIP() << "the system cannot answer an NTLM challenge with the logged-on user's credentials here";
  }
  EXPECT_EQ(ntlm_message_type(answer), 3u) << answer;
  EXPECT_EQ(failure_of([&] { exchange->next_token(ntlm_challenge()); }), HttpError::Kind::ProxySignIn);
}

TEST(SspiProxySignIn, AChallengeThatIsMissingOrNotBase64EndsTheSignIn) {
  const auto sign_in = make_sspi_proxy_sign_in();
  for (const char* challenge : {"", "not base64!", "TlRMTVNTUAACAAAA\r\nAAAA"}) {
    const std::unique_ptr<http::ProxySignIn::Exchange> exchange = sign_in->begin("NTLM", "127.0.0.1");
    ASSERT_EQ(ntlm_message_type(first_ntlm_token(*exchange)), 1u);
    EXPECT_EQ(failure_of([&] { exchange->next_token(challenge); }), HttpError::Kind::ProxySignIn) << challenge;
  }
}

}  // namespace
}  // namespace qiro::win
