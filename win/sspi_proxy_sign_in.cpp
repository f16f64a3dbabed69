/*
 * Answers a proxy's sign-in challenges with tokens that SSPI makes for the logged-on user.
 * SspiProxySignIn picks the security package and begins an SspiExchange, whose next_token takes a
 * base64 challenge and returns the base64 token to send back. The security context carries the
 * state from one round to the next, so all rounds of a sign-in must go through the same exchange,
 * in order. Refusals and SSPI errors are reported as HttpError of kind ProxySignIn.
 */
#include "win/sspi_proxy_sign_in.h"

#include <cstdio>
#include <string>
#include <vector>

#include "http/ascii_text.h"
#include "http/base64.h"
#include "http/http_client.h"
#include "win/sspi_handles.h"
#include "win/wide_text.h"
#include "win/win_error.h"

namespace qiro::win {
namespace {

using http::HttpError;

// Longest challenge token we decode: a proxy's header line is far shorter,
// and SSPI's own tokens stay within a few KiB.
constexpr std::size_t kMaxChallengeLength = 64 * 1024;

[[noreturn]] void fail(const std::string& message) { throw HttpError(HttpError::Kind::ProxySignIn, message); }

// Gives the code and the system's text for it, such as 0x8009030C followed by the message in
// parentheses. The ten characters and the terminator fit in `hex`.
std::string status_text(SECURITY_STATUS status) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(status));
  return std::string(hex) + " (" + system_message(static_cast<DWORD>(status)) + ")";
}

class SspiExchange : public http::ProxySignIn::Exchange {
 public:
  // The target is the proxy's service name, HTTP/ and the host, which Kerberos under Negotiate
  // needs to find a ticket. The function table is kept by reference and must outlive the exchange.
  SspiExchange(const SecurityFunctionTableW& sspi, const std::wstring& package, const std::string& proxy_host)
      : sspi_(sspi), target_(L"HTTP/" + to_wide(utf8_to_text(proxy_host))) {
    TimeStamp expiry{};
    SspiHandle credentials;
    // No identity: the logged-on user's own credentials, never a password of ours.
    const SECURITY_STATUS status =
        sspi_.AcquireCredentialsHandleW(nullptr, const_cast<wchar_t*>(package.c_str()), SECPKG_CRED_OUTBOUND, nullptr,
                                        nullptr, nullptr, nullptr, &credentials.handle, &expiry);
    if (status != SEC_E_OK) fail("no credentials of the logged-on user for the proxy: " + status_text(status));
    // Set only after success, so a failed acquire leaves no handle to free.
    credentials.held = true;
    credentials_.reset(credentials);
  }

  // With NTLM, the first call has no context yet, ignores `challenge` and yields the opening
  // token. The second feeds in the proxy's challenge, yields the answer and sets complete_. A
  // third call means the proxy asked again after the final token, so it throws.
  std::string next_token(std::string_view challenge) override {
    if (complete_) fail("the proxy refused the completed sign-in");
    std::vector<std::uint8_t> challenge_bytes;
    const bool started = context_.valid();
    if (started) {
      // After our first token only the proxy's challenge can take the
      // exchange on; without one the proxy turned the sign-in down.
      if (challenge.empty()) fail("the proxy refused the sign-in");
      // Checked before decoding to bound the allocation: 65536 base64 characters decode to at most
      // 49152 bytes.
      if (challenge.size() > kMaxChallengeLength) fail("the proxy's challenge is too long");
      auto decoded = http::base64_decode(challenge);
      if (!decoded || decoded->empty()) fail("the proxy's challenge is not base64");
      challenge_bytes = std::move(*decoded);
    }
    SecBuffer input{static_cast<unsigned long>(challenge_bytes.size()), SECBUFFER_TOKEN, challenge_bytes.data()};
    SecBufferDesc input_desc{SECBUFFER_VERSION, 1, &input};
    // Starts out null because ISC_REQ_ALLOCATE_MEMORY makes SSPI allocate the token itself.
    SecBuffer output{0, SECBUFFER_TOKEN, nullptr};
    SecBufferDesc output_desc{SECBUFFER_VERSION, 1, &output};
    unsigned long attributes = 0;
    TimeStamp expiry{};
    SspiHandle credentials = credentials_.get();
    SspiHandle context = context_.get();
    SECURITY_STATUS status = sspi_.InitializeSecurityContextW(
        &credentials.handle, started ? &context.handle : nullptr, target_.data(),
        ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_CONNECTION, 0, SECURITY_NATIVE_DREP, started ? &input_desc : nullptr, 0,
        &context.handle, &output_desc, &attributes, &expiry);
    // Takes ownership before any status is looked at, so the buffer is freed on each throw below
    // as well as after encoding.
    const UniqueContextBuffer output_owner(output.pvBuffer);
    // The first call makes the context; later calls keep it in place.
    if (!started && (status == SEC_I_CONTINUE_NEEDED || status == SEC_I_COMPLETE_AND_CONTINUE || status == SEC_E_OK ||
                     status == SEC_I_COMPLETE_NEEDED)) {
      // Only these statuses leave a new context behind; after an error on the first call there is
      // none to delete.
      context.held = true;
      context_.reset(context);
    }
    if (status == SEC_I_COMPLETE_NEEDED || status == SEC_I_COMPLETE_AND_CONTINUE) {
      // May still change the token in output_desc, so it has to run before the token is encoded.
      // The status is then reduced to done or continue, the two outcomes accepted below.
      const SECURITY_STATUS completed = sspi_.CompleteAuthToken(&context.handle, &output_desc);
      if (completed != SEC_E_OK) fail("completing the sign-in token failed: " + status_text(completed));
      status = status == SEC_I_COMPLETE_NEEDED ? SEC_E_OK : SEC_I_CONTINUE_NEEDED;
    }
    if (status == SEC_E_OK) {
      complete_ = true;
    } else if (status != SEC_I_CONTINUE_NEEDED) {
      fail("the system could not make a sign-in token: " + status_text(status));
    }
    // Even a finished exchange needs a token here, since the caller has to send the proxy
    // something.
    if (output.cbBuffer == 0 || output.pvBuffer == nullptr) fail("the system made no sign-in token to send");
    return http::base64_encode(static_cast<const std::uint8_t*>(output.pvBuffer), output.cbBuffer);
  }

 private:
  const SecurityFunctionTableW& sspi_;
  std::wstring target_;
  UniqueCredentials credentials_;
  UniqueSecurityContext context_;
  bool complete_ = false;
};

class SspiProxySignIn : public http::ProxySignIn {
 public:
  std::unique_ptr<Exchange> begin(std::string_view scheme, const std::string& proxy_host) override {
    // HTTP scheme names ignore case, so "ntlm" matches too; SSPI gets the fixed spelling.
    const wchar_t* package = http::ascii_iequals(scheme, "Negotiate") ? L"Negotiate"
                             : http::ascii_iequals(scheme, "NTLM")    ? L"NTLM"
                                                                      : nullptr;
    if (!package) fail("the proxy asks for a sign-in other than Negotiate or NTLM");
    return std::make_unique<SspiExchange>(loaded_sspi(), package, proxy_host);
  }

 private:
  // SSPI is loaded only when a proxy first asks for a sign-in, so that no
  // other start of the program pays for loading it.
  static const SecurityFunctionTableW& loaded_sspi() {
    try {
      return sspi_functions();
    } catch (const HttpError& error) {
      // Changes the kind from Tls to ProxySignIn, so that the caller sees a failed sign-in and not
      // a failed TLS connection.
      fail(std::string("the system offers no sign-in: ") + error.what());
    }
  }
};

}  // namespace

// The object has no state of its own, so one can serve many sign-ins; each exchange holds its own
// handles.
std::shared_ptr<http::ProxySignIn> make_sspi_proxy_sign_in() { return std::make_shared<SspiProxySignIn>(); }

}  // namespace qiro::win
