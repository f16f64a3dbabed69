#pragma once
// A scripted Schannel for the TLS layer's tests: an SSPI function table
// whose "TLS" is a plain framing, so that a test can make the server side
// do what Windows' Schannel does and Wine's never does (SEC_I_RENEGOTIATE
// with and without bytes after it, another certificate after a
// renegotiation, a context without a protection, an old protocol).
//
// A record is one type byte, a two-byte big-endian length and its payload:
//   'H' a handshake message for InitializeSecurityContext: words "done"
//       (the handshake ends: SEC_E_OK), "more" (SEC_I_CONTINUE_NEEDED) or
//       "refuse" (SEC_E_ILLEGAL_MESSAGE, with an alert token to send),
//       then settings for the session from then on: cert=NAME (a
//       certificate of the test PKI, NAME.crt), attributes=HEX, protocol=HEX
//   'D' application data
//   'R' a request to renegotiate (SEC_I_RENEGOTIATE)
//   'C' close_notify as Windows reports it (SEC_I_CONTEXT_EXPIRED)
//   0x15 an alert record that decrypts to nothing, as Wine's Schannel
//       reports a close_notify (SEC_E_OK, no data)
// What the client encrypts goes out as 'D' records.
#include <winsock2.h>
#include <windows.h>
#define SECURITY_WIN32
#include <schannel.h>
#include <security.h>

#include <chrono>
#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "http/transport.h"

namespace qiro::win::test {

std::string record(char type, const std::string& payload);

// What the scripted Schannel grants and has seen. One at a time: the
// table's functions reach the instance that is alive.
struct ScriptedSchannel {
  ScriptedSchannel();
  ~ScriptedSchannel();
  ScriptedSchannel(const ScriptedSchannel&) = delete;
  ScriptedSchannel& operator=(const ScriptedSchannel&) = delete;

  const SecurityFunctionTableW& functions() const { return table; }

  SecurityFunctionTableW table{};
  // The session as the last handshake message left it.
  std::string certificate = "tls_server";
  unsigned long attributes = ISC_RET_SEQUENCE_DETECT | ISC_RET_REPLAY_DETECT | ISC_RET_CONFIDENTIALITY |
                             ISC_RET_ALLOCATED_MEMORY | ISC_RET_STREAM | ISC_RET_EXTENDED_ERROR;
  unsigned long protocol = SP_PROT_TLS1_2_CLIENT;
  // Seen: the size of every token InitializeSecurityContext was given after
  // its first call, credentials acquired and freed, contexts still open.
  std::vector<std::size_t> tokens;
  std::vector<SecHandle> credentials_used;
  int credentials_acquired = 0;
  int credentials_freed = 0;
  int open_contexts = 0;
  int open_buffers = 0;
};

// The server's side of the connection: each receive hands out the next
// chunk (at most as much as asked for); after the last one, a close (0)
// when `then_close`, else a read timeout, as from a server that keeps the
// connection open and says nothing more.
class ScriptedConnection : public http::Connection {
 public:
  // What the client sends goes to `sent`, which outlives the connection.
  ScriptedConnection(std::deque<std::string> chunks, bool then_close, std::shared_ptr<std::string> sent)
      : chunks_(std::move(chunks)), then_close_(then_close), sent_(std::move(sent)) {}
  void send_all(const char* data, std::size_t size) override { sent_->append(data, size); }
  std::size_t receive(char* buffer, std::size_t capacity, std::chrono::milliseconds timeout) override;
  void shut_down() noexcept override {}

 private:
  std::deque<std::string> chunks_;
  bool then_close_;
  std::shared_ptr<std::string> sent_;
};

}  // namespace qiro::win::test
