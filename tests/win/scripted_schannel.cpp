/*
 * Stands in for Schannel in-process: a filled SSPI function table whose entries parse and write
 * plain framed records, and a connection that plays back prepared chunks. A handshake record's
 * words change the session state held by the live instance, and later queries answer from that
 * state. The table's functions also count what the client opens, uses and releases there, so a
 * test can check both afterwards. The instance must exist before the first call through the table
 * and outlive the last one.
 */
#include "tests/win/scripted_schannel.h"

#include <wincrypt.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

#include "http/http_client.h"

namespace qiro::win::test {
namespace {

// SSPI signatures have no room for a user pointer, so the table's functions find their state here.
// The constructor sets it and the destructor clears it.
ScriptedSchannel* current = nullptr;

constexpr std::size_t kHeader = 3;

struct Record {
  bool whole = false;
  char type = 0;
  char* payload = nullptr;
  std::size_t length = 0;
  std::size_t size = 0;  // header and payload
};

// The bytes 'D', 1, 2 give length 258 and size 261, and the record is whole once 261 bytes are
// there. With fewer than three bytes the payload stays null. Otherwise it points into the caller's
// buffer, not to a copy.
Record read_record(void* bytes, std::size_t size) {
  Record found;
  if (size < kHeader) return found;
  auto* at = static_cast<unsigned char*>(bytes);
  found.type = static_cast<char>(at[0]);
  found.length = (std::size_t{at[1]} << 8) | at[2];
  found.size = kHeader + found.length;
  found.whole = size >= found.size;
  found.payload = reinterpret_cast<char*>(at) + kHeader;
  return found;
}

void set_buffer(SecBuffer& buffer, unsigned long type, void* at, std::size_t size) {
  buffer.BufferType = type;
  buffer.pvBuffer = at;
  buffer.cbBuffer = static_cast<unsigned long>(size);
}

// The token a handshake step sends, allocated as ISC_REQ_ALLOCATE_MEMORY asks.
void give_token(PSecBufferDesc output, const std::string& token) {
  char* memory = new char[token.size()];
  std::memcpy(memory, token.data(), token.size());
  // Balanced in free_buffer, so a token the client forgets to hand back leaves the count above
  // zero.
  ++current->open_buffers;
  set_buffer(output->pBuffers[0], SECBUFFER_TOKEN, memory, token.size());
}

// Applies a handshake message's words: what the step returns.
SECURITY_STATUS apply_handshake(const std::string& words) {
  std::istringstream in(words);
  std::string word;
  // "more" needs no branch below, since continuing is the default. Where several status words
  // appear, the last one wins.
  SECURITY_STATUS status = SEC_I_CONTINUE_NEEDED;
  while (in >> word) {
    if (word == "done") status = SEC_E_OK;
    if (word == "refuse") status = SEC_E_ILLEGAL_MESSAGE;
    if (word.rfind("cert=", 0) == 0) current->certificate = word.substr(5);
    if (word.rfind("attributes=", 0) == 0) current->attributes = std::stoul(word.substr(11), nullptr, 16);
    if (word.rfind("protocol=", 0) == 0) current->protocol = std::stoul(word.substr(9), nullptr, 16);
  }
  return status;
}

SECURITY_STATUS WINAPI acquire(SEC_WCHAR*, SEC_WCHAR*, unsigned long, void*, void*, SEC_GET_KEY_FN, void*,
                               PCredHandle credentials, PTimeStamp) {
  ++current->credentials_acquired;
  credentials->dwLower = 0x5c;
  // Numbers the handles 1, 2 and so on, so that credentials_used shows which acquisition a
  // handshake step ran with.
  credentials->dwUpper = static_cast<ULONG_PTR>(current->credentials_acquired);
  return SEC_E_OK;
}

SECURITY_STATUS WINAPI free_credentials(PCredHandle) {
  ++current->credentials_freed;
  return SEC_E_OK;
}

SECURITY_STATUS WINAPI initialize(PCredHandle credentials, PCtxtHandle context, SEC_WCHAR*, unsigned long,
                                  unsigned long, unsigned long, PSecBufferDesc input, unsigned long,
                                  PCtxtHandle new_context, PSecBufferDesc output, unsigned long* attributes,
                                  PTimeStamp) {
  current->credentials_used.push_back(*credentials);
  *attributes = current->attributes;
  // No context yet means the first call: it opens one and sends the greeting without looking at
  // the input.
  if (!context) {
    ++current->open_contexts;
    new_context->dwLower = 0xc0;
    new_context->dwUpper = 1;
    give_token(output, "hello");
    return SEC_I_CONTINUE_NEEDED;
  }
  SecBuffer& token = input->pBuffers[0];
  // Noted before the checks, so empty and incomplete tokens show up in the list too.
  current->tokens.push_back(token.cbBuffer);
  // Schannel has nothing to work on in an empty token.
  if (token.cbBuffer == 0) return SEC_E_INVALID_TOKEN;
  const Record message = read_record(token.pvBuffer, token.cbBuffer);
  if (!message.whole) return SEC_E_INCOMPLETE_MESSAGE;
  if (message.type != 'H') return SEC_E_ILLEGAL_MESSAGE;
  // For a 7-byte "done" record in a 10-byte token this reports 3 bytes left over. Only the count
  // is given: the client finds them at the end of its own input.
  if (token.cbBuffer > message.size)
    set_buffer(input->pBuffers[1], SECBUFFER_EXTRA, nullptr, token.cbBuffer - message.size);
  const SECURITY_STATUS status = apply_handshake(std::string(message.payload, message.length));
  *attributes = current->attributes;
  if (status == SEC_I_CONTINUE_NEEDED) give_token(output, "flight");
  if (status == SEC_E_ILLEGAL_MESSAGE) give_token(output, "alert");
  return status;
}

SECURITY_STATUS WINAPI delete_context(PCtxtHandle) {
  --current->open_contexts;
  return SEC_E_OK;
}

SECURITY_STATUS WINAPI free_buffer(void* memory) {
  --current->open_buffers;
  delete[] static_cast<char*>(memory);
  return SEC_E_OK;
}

// A certificate of the test PKI, as the server would have presented it.
PCCERT_CONTEXT load_certificate(const std::string& name) {
  std::ifstream in(std::string(QIRO_PKI) + "/" + name + ".crt", std::ios::binary);
  const std::string pem((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  DWORD size = 0;
  // The first call only asks for the decoded size; the second fills the buffer.
  if (!CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER, nullptr, &size,
                            nullptr, nullptr))
    return nullptr;
  std::vector<BYTE> der(size);
  CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER, der.data(), &size,
                       nullptr, nullptr);
  // The context keeps its own copy of the encoded bytes, so the local buffer may go. The caller
  // has to free the context.
  return CertCreateCertificateContext(X509_ASN_ENCODING, der.data(), size);
}

SECURITY_STATUS WINAPI query(PCtxtHandle, unsigned long attribute, void* out) {
  switch (attribute) {
    case SECPKG_ATTR_CONNECTION_INFO: {
      auto* info = static_cast<SecPkgContext_ConnectionInfo*>(out);
      *info = {};
      info->dwProtocol = current->protocol;
      return SEC_E_OK;
    }
    case SECPKG_ATTR_REMOTE_CERT_CONTEXT:
      *static_cast<PCCERT_CONTEXT*>(out) = load_certificate(current->certificate);
      return SEC_E_OK;
    case SECPKG_ATTR_STREAM_SIZES: {
      auto* sizes = static_cast<SecPkgContext_StreamSizes*>(out);
      *sizes = {};
      sizes->cbHeader = kHeader;
      // Fits the two length bytes of a record header. The trailer size stays zero from the reset
      // above.
      sizes->cbMaximumMessage = 16 * 1024;
      sizes->cBuffers = 4;
      return SEC_E_OK;
    }
    default: return SEC_E_UNSUPPORTED_FUNCTION;
  }
}

SECURITY_STATUS WINAPI encrypt(PCtxtHandle, unsigned long, PSecBufferDesc message, unsigned long) {
  auto* header = static_cast<unsigned char*>(message->pBuffers[0].pvBuffer);
  // Expects header, data and trailer in that order. The payload stays as it is; a length of 300 is
  // written as 1, 44.
  const std::size_t length = message->pBuffers[1].cbBuffer;
  header[0] = 'D';
  header[1] = static_cast<unsigned char>(length >> 8);
  header[2] = static_cast<unsigned char>(length);
  message->pBuffers[2].cbBuffer = 0;
  return SEC_E_OK;
}

SECURITY_STATUS WINAPI decrypt(PCtxtHandle, PSecBufferDesc message, unsigned long, unsigned long*) {
  SecBuffer* buffers = message->pBuffers;
  const std::size_t size = buffers[0].cbBuffer;
  const Record found = read_record(buffers[0].pvBuffer, size);
  if (!found.whole) return SEC_E_INCOMPLETE_MESSAGE;
  char* begin = static_cast<char*>(buffers[0].pvBuffer);
  const bool data = found.type == 'D';
  set_buffer(buffers[0], SECBUFFER_STREAM_HEADER, begin, kHeader);
  // Records of other types report no data, whatever payload they carry.
  set_buffer(buffers[1], SECBUFFER_DATA, found.payload, data ? found.length : 0);
  set_buffer(buffers[2], SECBUFFER_STREAM_TRAILER, begin + found.size, 0);
  // With 12 bytes given and a first record of 8, the extra buffer points at the ninth byte and
  // holds 4.
  if (size > found.size) set_buffer(buffers[3], SECBUFFER_EXTRA, begin + found.size, size - found.size);
  // The buffers are already filled in, so bytes behind a renegotiation request are reported along
  // with its status.
  switch (found.type) {
    case 'D':
    case '\x15': return SEC_E_OK;
    case 'R': return SEC_I_RENEGOTIATE;
    case 'C': return SEC_I_CONTEXT_EXPIRED;
    default: return SEC_E_DECRYPT_FAILURE;
  }
}

}  // namespace

std::string record(char type, const std::string& payload) {
  // The inverse of read_record: 'H' with "done" becomes 'H', 0, 4 and the four letters.
  return std::string{type, static_cast<char>(payload.size() >> 8), static_cast<char>(payload.size() & 0xff)} + payload;
}

ScriptedSchannel::ScriptedSchannel() {
  current = this;
  table.dwVersion = SECURITY_SUPPORT_PROVIDER_INTERFACE_VERSION;
  table.AcquireCredentialsHandleW = &acquire;
  table.FreeCredentialsHandle = &free_credentials;
  table.InitializeSecurityContextW = &initialize;
  table.DeleteSecurityContext = &delete_context;
  table.FreeContextBuffer = &free_buffer;
  table.QueryContextAttributesW = &query;
  table.EncryptMessage = &encrypt;
  table.DecryptMessage = &decrypt;
}

ScriptedSchannel::~ScriptedSchannel() { current = nullptr; }

std::size_t ScriptedConnection::receive(char* buffer, std::size_t capacity, std::chrono::milliseconds timeout) {
  if (chunks_.empty()) {
    if (then_close_) return 0;
    // Thrown at once, without waiting, so timeout tests take no real time.
    throw http::HttpError(http::HttpError::Kind::Timeout,
                          "no data from the server for " + std::to_string(timeout.count()) + " ms");
  }
  std::string& next = chunks_.front();
  // One call never joins two chunks, so a test decides where reads break. A 10-byte chunk read
  // with capacity 4 arrives as 4, 4 and 2.
  const std::size_t count = std::min(capacity, next.size());
  std::memcpy(buffer, next.data(), count);
  next.erase(0, count);
  if (next.empty()) chunks_.pop_front();
  return count;
}

}  // namespace qiro::win::test
