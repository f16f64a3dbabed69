#include "win/sspi_proxy_sign_in.h"

#define SECURITY_WIN32
#include <windows.h>
#include <security.h>

#include <cstdio>
#include <string>
#include <vector>

#include "http/ascii_text.h"
#include "http/base64.h"
#include "http/http_client.h"
#include "win/wide_text.h"
#include "win/win_error.h"

namespace qiro::win {
namespace {

using http::HttpError;

// Longest challenge token we decode: a proxy's header line is far shorter,
// and SSPI's own tokens stay within a few KiB.
constexpr std::size_t kMaxChallengeLength = 64 * 1024;

[[noreturn]] void fail(const std::string& message) { throw HttpError(HttpError::Kind::ProxySignIn, message); }

std::string status_text(SECURITY_STATUS status) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(status));
  return std::string(hex) + " (" + system_message(static_cast<DWORD>(status)) + ")";
}

// SSPI handles are structures, not pointers, so they get small owners here.
class CredentialsOwner {
 public:
  CredentialsOwner() = default;
  CredentialsOwner(const CredentialsOwner&) = delete;
  CredentialsOwner& operator=(const CredentialsOwner&) = delete;
  ~CredentialsOwner() {
    if (held_) FreeCredentialsHandle(&handle_);
  }
  CredHandle* put() { return &handle_; }
  void mark_held() { held_ = true; }
  CredHandle* get() { return &handle_; }

 private:
  CredHandle handle_{};
  bool held_ = false;
};

class ContextOwner {
 public:
  ContextOwner() = default;
  ContextOwner(const ContextOwner&) = delete;
  ContextOwner& operator=(const ContextOwner&) = delete;
  ~ContextOwner() {
    if (held_) DeleteSecurityContext(&handle_);
  }
  bool held() const { return held_; }
  void mark_held() { held_ = true; }
  CtxtHandle* get() { return &handle_; }

 private:
  CtxtHandle handle_{};
  bool held_ = false;
};

// An output token SSPI allocated (ISC_REQ_ALLOCATE_MEMORY).
class ContextBuffer {
 public:
  explicit ContextBuffer(void* buffer) : buffer_(buffer) {}
  ContextBuffer(const ContextBuffer&) = delete;
  ContextBuffer& operator=(const ContextBuffer&) = delete;
  ~ContextBuffer() {
    if (buffer_) FreeContextBuffer(buffer_);
  }

 private:
  void* buffer_;
};

class SspiExchange : public http::ProxySignIn::Exchange {
 public:
  SspiExchange(const std::wstring& package, const std::string& proxy_host)
      : target_(L"HTTP/" + to_wide(utf8_to_text(proxy_host))) {
    TimeStamp expiry{};
    // No identity: the logged-on user's own credentials, never a password of ours.
    const SECURITY_STATUS status =
        AcquireCredentialsHandleW(nullptr, const_cast<wchar_t*>(package.c_str()), SECPKG_CRED_OUTBOUND, nullptr,
                                  nullptr, nullptr, nullptr, credentials_.put(), &expiry);
    if (status != SEC_E_OK) fail("no credentials of the logged-on user for the proxy: " + status_text(status));
    credentials_.mark_held();
  }

  std::string next_token(std::string_view challenge) override {
    if (complete_) fail("the proxy refused the completed sign-in");
    std::vector<std::uint8_t> challenge_bytes;
    if (context_.held()) {
      // After our first token only the proxy's challenge can take the
      // exchange on; without one the proxy turned the sign-in down.
      if (challenge.empty()) fail("the proxy refused the sign-in");
      if (challenge.size() > kMaxChallengeLength) fail("the proxy's challenge is too long");
      auto decoded = http::base64_decode(challenge);
      if (!decoded || decoded->empty()) fail("the proxy's challenge is not base64");
      challenge_bytes = std::move(*decoded);
    }
    SecBuffer input{static_cast<unsigned long>(challenge_bytes.size()), SECBUFFER_TOKEN, challenge_bytes.data()};
    SecBufferDesc input_desc{SECBUFFER_VERSION, 1, &input};
    SecBuffer output{0, SECBUFFER_TOKEN, nullptr};
    SecBufferDesc output_desc{SECBUFFER_VERSION, 1, &output};
    unsigned long attributes = 0;
    TimeStamp expiry{};
    SECURITY_STATUS status = InitializeSecurityContextW(credentials_.get(), context_.held() ? context_.get() : nullptr,
                                                        target_.data(), ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_CONNECTION, 0,
                                                        SECURITY_NATIVE_DREP, context_.held() ? &input_desc : nullptr,
                                                        0, context_.get(), &output_desc, &attributes, &expiry);
    const ContextBuffer output_owner(output.pvBuffer);
    if (status == SEC_I_CONTINUE_NEEDED || status == SEC_I_COMPLETE_AND_CONTINUE || status == SEC_E_OK ||
        status == SEC_I_COMPLETE_NEEDED) {
      context_.mark_held();
    }
    if (status == SEC_I_COMPLETE_NEEDED || status == SEC_I_COMPLETE_AND_CONTINUE) {
      const SECURITY_STATUS completed = CompleteAuthToken(context_.get(), &output_desc);
      if (completed != SEC_E_OK) fail("completing the sign-in token failed: " + status_text(completed));
      status = status == SEC_I_COMPLETE_NEEDED ? SEC_E_OK : SEC_I_CONTINUE_NEEDED;
    }
    if (status == SEC_E_OK) {
      complete_ = true;
    } else if (status != SEC_I_CONTINUE_NEEDED) {
      fail("the system could not make a sign-in token: " + status_text(status));
    }
    if (output.cbBuffer == 0 || output.pvBuffer == nullptr) fail("the system made no sign-in token to send");
    return http::base64_encode(static_cast<const std::uint8_t*>(output.pvBuffer), output.cbBuffer);
  }

 private:
  std::wstring target_;
  CredentialsOwner credentials_;
  ContextOwner context_;
  bool complete_ = false;
};

class SspiProxySignIn : public http::ProxySignIn {
 public:
  std::unique_ptr<Exchange> begin(std::string_view scheme, const std::string& proxy_host) override {
    if (http::ascii_iequals(scheme, "Negotiate")) return std::make_unique<SspiExchange>(L"Negotiate", proxy_host);
    if (http::ascii_iequals(scheme, "NTLM")) return std::make_unique<SspiExchange>(L"NTLM", proxy_host);
    fail("the proxy asks for a sign-in other than Negotiate or NTLM");
  }
};

}  // namespace

std::shared_ptr<http::ProxySignIn> make_sspi_proxy_sign_in() { return std::make_shared<SspiProxySignIn>(); }

}  // namespace qiro::win
