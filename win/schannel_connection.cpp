#include "win/schannel_connection.h"

#include <schannel.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "http/http_client.h"
#include "win/hex_code.h"
#include "win/server_certificate_check.h"
#include "win/win_error.h"

namespace qiro::win {
namespace {

using http::HttpError;

// Several records at once: bench/tls measured the download with this size
// (a record is at most about 16 KiB; a handshake flight with a long
// certificate chain fits too).
constexpr std::size_t kIncomingBytes = 512 * 1024;

constexpr ULONG kRequest = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT | ISC_REQ_CONFIDENTIALITY |
                           ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_STREAM | ISC_REQ_EXTENDED_ERROR |
                           ISC_REQ_USE_SUPPLIED_CREDS;
// What the context must grant of those, as curl's Schannel client demands:
// a context without one of them would carry the download unprotected in
// that respect, and nothing else would notice. Integrity is what sequence
// and replay detection stand for on a TLS stream (each record's MAC or
// AEAD tag covers its sequence number); Schannel does not report
// ISC_RET_INTEGRITY for a stream context it was not asked for (Wine grants
// 0xc19c), so that flag is not required.
constexpr ULONG kRequired = ISC_RET_SEQUENCE_DETECT | ISC_RET_REPLAY_DETECT | ISC_RET_CONFIDENTIALITY | ISC_RET_STREAM;

// The first byte of a TLS record's header: its content type.
constexpr unsigned char kAlertRecord = 21;

std::string status_text(SECURITY_STATUS status) {
  const auto code = static_cast<DWORD>(status);
  return hex_code(code) + ", " + system_message(code);
}

std::string handshake_reason(SECURITY_STATUS status) {
  switch (status) {
    case SEC_E_ALGORITHM_MISMATCH:
    case SEC_E_UNSUPPORTED_FUNCTION: return "no protocol version or cipher in common (TLS 1.2 or later is required)";
    case SEC_E_ILLEGAL_MESSAGE: return "the server sent a message that breaks the protocol, or an alert";
    case SEC_E_MESSAGE_ALTERED:
    case SEC_E_DECRYPT_FAILURE: return "a handshake message was altered";
    default: return "Schannel refused the handshake";
  }
}

SecBuffer* find_buffer(SecBuffer* buffers, ULONG count, ULONG type) {
  for (ULONG i = 0; i < count; ++i) {
    if (buffers[i].BufferType == type) return &buffers[i];
  }
  return nullptr;
}

}  // namespace

SchannelConnection::SchannelConnection(std::unique_ptr<http::Connection> inner, const SecurityFunctionTableW& functions,
                                       std::shared_ptr<const UniqueCredentials> credentials, std::string server_name)
    : inner_(std::move(inner)),
      functions_(functions),
      credentials_(std::move(credentials)),
      server_name_(std::move(server_name)),
      target_name_(server_name_.begin(), server_name_.end()),
      incoming_(kIncomingBytes) {}

void SchannelConnection::handshake(std::chrono::milliseconds read_timeout) {
  negotiate(read_timeout, true);
  check_session();
}

// The token exchange of InitializeSecurityContext: the first call makes the
// ClientHello, later ones take the server's flights from the pending bytes.
// Also runs again after DecryptMessage asks for it (SEC_I_RENEGOTIATE: a
// TLS 1.3 message after the handshake, such as a new session ticket, or a
// TLS 1.2 renegotiation).
void SchannelConnection::negotiate(std::chrono::milliseconds read_timeout, bool first) {
  bool asked_for_client_certificate = false;
  // A token of nothing gives Schannel nothing to work on: the server's
  // message is still on its way.
  if (!first && pending() == 0 && !read_more(read_timeout)) cut_off();
  for (;;) {
    SecBuffer input[2] = {{static_cast<ULONG>(pending()), SECBUFFER_TOKEN, incoming_.data() + pending_begin_},
                          {0, SECBUFFER_EMPTY, nullptr}};
    SecBufferDesc input_description{SECBUFFER_VERSION, 2, input};
    SecBuffer output[1] = {{0, SECBUFFER_TOKEN, nullptr}};
    SecBufferDesc output_description{SECBUFFER_VERSION, 1, output};
    ULONG attributes = 0;  // written by every call; 0 only keeps it defined
    SecHandle credentials = credentials_->get().handle;
    SspiHandle context = context_.get();
    // Reserved1 and TargetDataRep are 0: Schannel reads neither, so no
    // value of them changes anything.
    const SECURITY_STATUS status = functions_.InitializeSecurityContextW(
        &credentials, first ? nullptr : &context.handle, target_name_.data(), kRequest, 0, 0,
        first ? nullptr : &input_description, 0, &context.handle, &output_description, &attributes, nullptr);
    const UniqueContextBuffer token(ContextBuffer(output[0].pvBuffer, &functions_));
    if (first && (status == SEC_I_CONTINUE_NEEDED || status == SEC_E_OK)) {
      context.held = true;
      context.functions = &functions_;
      context_.reset(context);
    }
    if (token && output[0].cbBuffer > 0) {
      if (!FAILED(status)) {
        inner_->send_all(static_cast<const char*>(token.get().memory), output[0].cbBuffer);
      } else {
        // An alert that tells the server why we stop; it may be gone already.
        try {
          inner_->send_all(static_cast<const char*>(token.get().memory), output[0].cbBuffer);
        } catch (const HttpError&) {
        }
      }
    }
    if (status == SEC_E_INCOMPLETE_MESSAGE) {
      if (!read_more(read_timeout)) cut_off();
      continue;
    }
    if (status == SEC_I_INCOMPLETE_CREDENTIALS && !asked_for_client_certificate) {
      // The server asks for a client certificate; we have none and go on
      // without, as a browser does.
      asked_for_client_certificate = true;
      continue;
    }
    if (status != SEC_E_OK && status != SEC_I_CONTINUE_NEEDED)
      throw HttpError(HttpError::Kind::Tls, "the TLS handshake with " + server_name_ + " failed: " +
                                                handshake_reason(status) + " (" + status_text(status) + ")");
    // What the call did not use is the start of the next message.
    const SecBuffer* extra = first ? nullptr : find_buffer(input, 2, SECBUFFER_EXTRA);
    pending_begin_ = used_ - (extra ? std::min<std::size_t>(extra->cbBuffer, pending()) : 0);
    if (status == SEC_E_OK) {
      attributes_ = attributes;
      return;
    }
    first = false;
    if (pending() == 0 && !read_more(read_timeout)) cut_off();
  }
}

void SchannelConnection::cut_off() const {
  throw HttpError(HttpError::Kind::Tls,
                  "the TLS handshake with " + server_name_ + " was cut off: the server closed the connection");
}

void SchannelConnection::check_session() {
  if ((attributes_ & kRequired) != kRequired)
    throw HttpError(HttpError::Kind::Tls, "the TLS session with " + server_name_ +
                                              " lacks a protection that was asked for (granted " +
                                              hex_code(static_cast<DWORD>(attributes_)) + ", required " +
                                              hex_code(static_cast<DWORD>(kRequired)) + ")");
  SecHandle context = context_.get().handle;
  SecPkgContext_ConnectionInfo info{};
  SECURITY_STATUS status = functions_.QueryContextAttributesW(&context, SECPKG_ATTR_CONNECTION_INFO, &info);
  if (status != SEC_E_OK)
    throw HttpError(HttpError::Kind::Tls,
                    "the TLS session with " + server_name_ + " cannot be read: " + status_text(status));
  // The credentials already ask for TLS 1.2 and later; a system that does
  // not honour that must still not carry the download over an older one
  // (nor over a version this program does not know).
  if (info.dwProtocol != SP_PROT_TLS1_2_CLIENT && info.dwProtocol != SP_PROT_TLS1_3_CLIENT)
    throw HttpError(HttpError::Kind::Tls,
                    "the TLS handshake with " + server_name_ +
                        " failed: the server offers only a protocol older than TLS 1.2 (negotiated " +
                        hex_code(info.dwProtocol) + "; TLS 1.2 or later is required)");

  PCCERT_CONTEXT presented = nullptr;
  status = functions_.QueryContextAttributesW(&context, SECPKG_ATTR_REMOTE_CERT_CONTEXT, &presented);
  const UniqueCertContext certificate(presented);
  if (status != SEC_E_OK || !certificate)
    throw HttpError(HttpError::Kind::Tls,
                    "the server " + server_name_ + " presented no certificate (" + status_text(status) + ")");
  // Validation is ours (SCH_CRED_MANUAL_CRED_VALIDATION), so a renegotiation
  // that brings another certificate is checked as the first one was.
  check_server_certificate(certificate.get(), server_name_, closing_);

  SecPkgContext_SessionInfo session{};
  resumed_.reset();
  if (functions_.QueryContextAttributesW(&context, SECPKG_ATTR_SESSION_INFO, &session) == SEC_E_OK)
    resumed_ = (session.dwFlags & SSL_SESSION_RECONNECT) != 0;

  SecPkgContext_StreamSizes sizes{};
  status = functions_.QueryContextAttributesW(&context, SECPKG_ATTR_STREAM_SIZES, &sizes);
  if (status != SEC_E_OK)
    throw HttpError(HttpError::Kind::Tls, "the TLS record sizes cannot be read: " + status_text(status));
  header_bytes_ = sizes.cbHeader;
  trailer_bytes_ = sizes.cbTrailer;
  max_message_bytes_ = sizes.cbMaximumMessage;
  outgoing_.resize(header_bytes_ + max_message_bytes_ + trailer_bytes_);
}

void SchannelConnection::send_all(const char* data, std::size_t size) {
  SecHandle context = context_.get().handle;
  while (size > 0) {
    const std::size_t piece = std::min(size, max_message_bytes_);
    char* record = outgoing_.data();
    std::memcpy(record + header_bytes_, data, piece);
    SecBuffer buffers[4] = {
        {static_cast<ULONG>(header_bytes_), SECBUFFER_STREAM_HEADER, record},
        {static_cast<ULONG>(piece), SECBUFFER_DATA, record + header_bytes_},
        {static_cast<ULONG>(trailer_bytes_), SECBUFFER_STREAM_TRAILER, record + header_bytes_ + piece},
        {0, SECBUFFER_EMPTY, nullptr},
    };
    SecBufferDesc description{SECBUFFER_VERSION, 4, buffers};
    const SECURITY_STATUS status = functions_.EncryptMessage(&context, 0, &description, 0);
    if (status != SEC_E_OK)
      throw HttpError(HttpError::Kind::Tls, "encrypting the request failed: " + status_text(status));
    inner_->send_all(record, std::size_t{buffers[0].cbBuffer} + buffers[1].cbBuffer + buffers[2].cbBuffer);
    data += piece;
    size -= piece;
  }
}

std::size_t SchannelConnection::receive(char* buffer, std::size_t capacity, std::chrono::milliseconds timeout) {
  // Fills the caller's buffer with every record already received, waiting
  // on the network only while it holds nothing: one call per record would
  // cost the reader a parse and a write per 16 KiB (bench/tls measured the
  // download about 1.5 times as long as plain http that way).
  std::size_t copied = 0;
  for (;;) {
    if (plain_begin_ < plain_end_) {
      const std::size_t count = std::min(capacity - copied, plain_end_ - plain_begin_);
      std::memcpy(buffer + copied, incoming_.data() + plain_begin_, count);
      plain_begin_ += count;
      copied += count;
      if (copied == capacity) return copied;
      continue;
    }
    if (closed_) return copied;
    if (pending() > 0 && decrypt_next(timeout)) continue;
    if (copied > 0) return copied;
    if (!read_more(timeout)) {
      if (pending() > 0)
        throw HttpError(HttpError::Kind::Reset,
                        "the connection broke off: the server closed it in the middle of a TLS record");
      closed_ = true;
      return 0;
    }
  }
}

bool SchannelConnection::decrypt_next(std::chrono::milliseconds timeout) {
  const bool alert_record = static_cast<unsigned char>(incoming_[pending_begin_]) == kAlertRecord;
  SecBuffer buffers[4] = {{static_cast<ULONG>(pending()), SECBUFFER_DATA, incoming_.data() + pending_begin_},
                          {0, SECBUFFER_EMPTY, nullptr},
                          {0, SECBUFFER_EMPTY, nullptr},
                          {0, SECBUFFER_EMPTY, nullptr}};
  SecBufferDesc description{SECBUFFER_VERSION, 4, buffers};
  SecHandle context = context_.get().handle;
  const SECURITY_STATUS status = functions_.DecryptMessage(&context, &description, 0, nullptr);
  if (status == SEC_E_INCOMPLETE_MESSAGE) return false;
  if (status != SEC_E_OK && status != SEC_I_RENEGOTIATE && status != SEC_I_CONTEXT_EXPIRED)
    throw HttpError(HttpError::Kind::Tls, "decrypting the answer failed: " + status_text(status));
  const SecBuffer* plain = find_buffer(buffers, 4, SECBUFFER_DATA);
  const SecBuffer* extra = find_buffer(buffers, 4, SECBUFFER_EXTRA);
  const std::size_t extra_bytes = extra ? std::min<std::size_t>(extra->cbBuffer, pending()) : 0;
  const bool has_data = plain && plain->cbBuffer > 0;
  if (has_data) {
    // Decrypted in place: the plaintext lies inside the record just read.
    const char* at = static_cast<const char*>(plain->pvBuffer);
    const char* record_begin = incoming_.data() + pending_begin_;
    const char* record_end = incoming_.data() + used_ - extra_bytes;
    if (at < record_begin || at + plain->cbBuffer > record_end)
      throw HttpError(HttpError::Kind::Tls, "Schannel put the decrypted data outside the record");
    plain_begin_ = static_cast<std::size_t>(at - incoming_.data());
    plain_end_ = plain_begin_ + plain->cbBuffer;
  }
  pending_begin_ = used_ - extra_bytes;
  // The server's close_notify: Windows says so; Wine's Schannel takes the
  // alert record in silence, and a fatal alert would have been an error, so
  // an alert that leaves nothing is the close as well. Either way nothing
  // more comes, and waiting for it would last the read timeout.
  if (status == SEC_I_CONTEXT_EXPIRED || (status == SEC_E_OK && alert_record && !has_data)) closed_ = true;
  if (status == SEC_I_RENEGOTIATE) {
    // The handshake messages are in the pending bytes; a plaintext still
    // to be handed out stays before them, untouched by the exchange.
    negotiate(timeout, false);
    check_session();
  }
  return true;
}

bool SchannelConnection::read_more(std::chrono::milliseconds timeout) {
  // Only the bytes not yet decrypted move to the front (less than a
  // record), and only when no plaintext waits in front of them.
  if (plain_begin_ >= plain_end_ && pending_begin_ > 0) {
    std::memmove(incoming_.data(), incoming_.data() + pending_begin_, pending());
    used_ = pending();
    pending_begin_ = 0;
    plain_begin_ = plain_end_ = 0;
  }
  if (used_ == incoming_.size())
    throw HttpError(HttpError::Kind::Tls, "a TLS message from " + server_name_ + " is larger than " +
                                              std::to_string(incoming_.size()) + " bytes");
  const std::size_t count = inner_->receive(incoming_.data() + used_, incoming_.size() - used_, timeout);
  used_ += count;
  return count > 0;
}

}  // namespace qiro::win
