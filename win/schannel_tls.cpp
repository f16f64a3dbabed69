#include "win/schannel_tls.h"

#include <mutex>
#include <optional>
#include <utility>

#include "http/http_client.h"
#include "trace/failure_trace.h"
#include "win/schannel_connection.h"
#include "win/schannel_credentials.h"

namespace qiro::win {
namespace {

using http::HttpError;

class SchannelTls : public http::TlsLayer {
 public:
  // Null: the system's SSPI, loaded at the first handshake, so that a
  // plain http download never pays for loading it.
  explicit SchannelTls(const SecurityFunctionTableW* functions) : injected_(functions) {}

  std::unique_ptr<http::Connection> secure(std::unique_ptr<http::Connection> inner, const std::string& server_name,
                                           std::chrono::milliseconds read_timeout,
                                           http::CancelSignal& cancel) override {
    if (cancel.raised()) throw http::cancelled_error();
    const SecurityFunctionTableW& functions = injected_ ? *injected_ : sspi_functions();
    auto connection =
        std::make_unique<SchannelConnection>(std::move(inner), functions, credentials(functions), server_name);
    {
      // A close reaches the handshake as it reaches a connect: the
      // connection is shut down under the blocked read, which then fails,
      // and a certificate check that waits on the network is abandoned.
      const auto registration = cancel.on_raise([raw = connection.get()] { raw->shut_down(); });
      try {
        connection->handshake(read_timeout);
      } catch (const HttpError& error) {
        if (cancel.raised()) throw http::cancelled_error();
        if (error.kind() == HttpError::Kind::Reset)
          throw HttpError(HttpError::Kind::Tls,
                          "the TLS handshake with " + server_name + " was cut off: " + error.what());
        throw;
      }
    }
    if (cancel.raised()) throw http::cancelled_error();
    const std::optional<bool> resumed = connection->resumed_session();
    trace_step("TLS with " + server_name + ": " +
               (!resumed   ? "the system does not say whether it resumed a session"
                : *resumed ? "an earlier session resumed"
                           : "a full handshake"));
    return connection;
  }

 private:
  // Made once; a failure is not kept, so the next connection asks again.
  std::shared_ptr<const UniqueCredentials> credentials(const SecurityFunctionTableW& functions) {
    const std::lock_guard lock(mutex_);
    if (!credentials_)
      credentials_ = std::make_shared<const UniqueCredentials>(acquire_schannel_credentials(functions));
    return credentials_;
  }

  const SecurityFunctionTableW* injected_;
  std::mutex mutex_;
  std::shared_ptr<const UniqueCredentials> credentials_;
};

}  // namespace

std::shared_ptr<http::TlsLayer> make_schannel_tls() { return std::make_shared<SchannelTls>(nullptr); }

std::shared_ptr<http::TlsLayer> make_schannel_tls(const SecurityFunctionTableW& functions) {
  return std::make_shared<SchannelTls>(&functions);
}

}  // namespace qiro::win
