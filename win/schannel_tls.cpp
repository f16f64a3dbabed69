/*
 * Secures an open connection with TLS and returns it only once its handshake has succeeded.
 * Credentials are acquired anew on each call, and cancellation is checked before, during and after
 * the handshake.
 */
#include "win/schannel_tls.h"

#include <utility>

#include "http/http_client.h"
#include "win/schannel_connection.h"
#include "win/schannel_credentials.h"

namespace qiro::win {
namespace {

using http::HttpError;

class SchannelTls : public http::TlsLayer {
 public:
  std::unique_ptr<http::Connection> secure(std::unique_ptr<http::Connection> inner, const std::string& server_name,
                                           std::chrono::milliseconds read_timeout,
                                           http::CancelSignal& cancel) override {
    if (cancel.raised()) throw http::cancelled_error();
    auto connection =
        std::make_unique<SchannelConnection>(std::move(inner), acquire_schannel_credentials(), server_name);
    {
      // A close reaches the handshake as it reaches a connect: the
      // connection is shut down under the blocked read, which then fails.
      const auto registration = cancel.on_raise([raw = connection.get()] { raw->shut_down(); });
      try {
        connection->handshake(read_timeout);
      } catch (const HttpError& error) {
        // A raised cancel breaks the read and surfaces here as a network error, so this test comes
        // first; otherwise a cancel would be reported as a TLS failure.
        if (cancel.raised()) throw http::cancelled_error();
        if (error.kind() == HttpError::Kind::Reset)
          throw HttpError(HttpError::Kind::Tls,
                          "the TLS handshake with " + server_name + " was cut off: " + error.what());
        throw;
      }
    }
    // A raise after the handshake's last read makes nothing fail, so it is caught here before the
    // connection is handed over.
    if (cancel.raised()) throw http::cancelled_error();
    return connection;
  }
};

}  // namespace

std::shared_ptr<http::TlsLayer> make_schannel_tls() { return std::make_shared<SchannelTls>(); }

}  // namespace qiro::win
