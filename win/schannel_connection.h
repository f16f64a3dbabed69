#pragma once
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "http/cancellation.h"
#include "http/transport.h"
#include "win/sspi_handles.h"

namespace qiro::win {

// One TLS session over an open connection, by Schannel. Made, then
// handshake() once; afterwards it carries the request and the answer.
// Received bytes are decrypted in place in one large buffer, so a download
// costs no allocation per record.
class SchannelConnection : public http::Connection {
 public:
  // `functions` is the SSPI table (the system's, or a scripted one in
  // tests) and must outlive the connection; `credentials` are shared by
  // every connection of one client, so that Schannel resumes its sessions.
  SchannelConnection(std::unique_ptr<http::Connection> inner, const SecurityFunctionTableW& functions,
                     std::shared_ptr<const UniqueCredentials> credentials, std::string server_name);

  // Runs the handshake with SNI = the server name, refuses a protocol
  // older than TLS 1.2 or a context without the protections asked for, and
  // checks the server's certificate. Each read waits at most
  // `read_timeout`. Throws HttpError: Kind::Tls for a refusal or a server
  // that closes meanwhile, the inner connection's kinds for its own
  // failures, Kind::Cancelled when shut_down() ended the certificate check.
  void handshake(std::chrono::milliseconds read_timeout);
  // Whether Schannel resumed an earlier session of these credentials
  // rather than running a full handshake; nothing where it cannot say.
  std::optional<bool> resumed_session() const { return resumed_; }

  void send_all(const char* data, std::size_t size) override;
  // Returns 0 for the server's close_notify, or its FIN between records;
  // a FIN inside a record throws Kind::Reset.
  std::size_t receive(char* buffer, std::size_t capacity, std::chrono::milliseconds timeout) override;
  // Also abandons a certificate check that waits on the network.
  void shut_down() noexcept override {
    closing_.raise();
    inner_->shut_down();
  }

 private:
  void negotiate(std::chrono::milliseconds read_timeout, bool first);
  // What every handshake must have given, the first one and each
  // renegotiation alike: the protections, the protocol, the certificate.
  void check_session();
  // Decrypts the next record of the pending bytes; false when they do not
  // yet hold a whole one.
  bool decrypt_next(std::chrono::milliseconds timeout);
  // Reads more bytes from the inner connection after the pending ones;
  // false when the server closed.
  bool read_more(std::chrono::milliseconds timeout);
  std::size_t pending() const { return used_ - pending_begin_; }
  [[noreturn]] void cut_off() const;

  std::unique_ptr<http::Connection> inner_;
  const SecurityFunctionTableW& functions_;
  std::shared_ptr<const UniqueCredentials> credentials_;
  UniqueSecurityContext context_;
  std::string server_name_;
  std::wstring target_name_;
  http::CancelSignal closing_;    // raised by shut_down()
  unsigned long attributes_ = 0;  // what the last handshake step granted
  std::optional<bool> resumed_;
  std::size_t header_bytes_ = 0;
  std::size_t trailer_bytes_ = 0;
  std::size_t max_message_bytes_ = 0;
  std::vector<char> outgoing_;  // one record being encrypted
  // Received bytes: plaintext already decrypted in place but not yet handed
  // out at [plain_begin_, plain_end_), then the encrypted bytes not yet
  // decrypted at [pending_begin_, used_).
  std::vector<char> incoming_;
  std::size_t plain_begin_ = 0;
  std::size_t plain_end_ = 0;
  std::size_t pending_begin_ = 0;
  std::size_t used_ = 0;
  bool closed_ = false;  // close_notify came
};

}  // namespace qiro::win
