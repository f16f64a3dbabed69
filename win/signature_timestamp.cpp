#include "win/signature_timestamp.h"

#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "logic/certificate_fields.h"
#include "logic/certificate_usage.h"
#include "logic/timestamp_token.h"
#include "trace/failure_trace.h"
#include "win/certificate_chain.h"
#include "win/unique_handle.h"
#include "win/win_sha256.h"

namespace qiro::win {
namespace {

constexpr DWORD kEncoding = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;
// The unauthenticated attribute that carries an RFC 3161 timestamp token.
constexpr char kOidRfc3161CounterSign[] = "1.3.6.1.4.1.311.3.3.1";
constexpr char kOidSha256[] = "2.16.840.1.101.3.4.2.1";
constexpr char kOidMessageDigest[] = "1.2.840.113549.1.9.4";

std::string sha256_text(const BYTE* data, std::size_t size) {
  const auto digest = sha256_of(std::span<const std::uint8_t>(data, size));
  return std::string(digest.begin(), digest.end());
}

std::vector<BYTE> message_param(HCRYPTMSG message, DWORD type) {
  DWORD size = 0;
  if (!CryptMsgGetParam(message, type, 0, nullptr, &size)) return {};
  std::vector<BYTE> buffer(size);
  if (!CryptMsgGetParam(message, type, 0, buffer.data(), &size)) return {};
  buffer.resize(size);
  return buffer;
}

// The DER OCTET STRING of a messageDigest attribute value, unwrapped.
std::optional<std::string> octet_string(const CRYPT_ATTR_BLOB& value) {
  const BYTE* p = value.pbData;
  const DWORD n = value.cbData;
  if (n < 2 || p[0] != 0x04 || p[1] >= 0x80 || p[1] != n - 2) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(p + 2), n - 2);
}

// The token's own signer: SHA-256, and a message digest attribute equal to
// the SHA-256 of the TSTInfo it signs.
bool token_signer_covers(HCRYPTMSG token, std::span<const std::uint8_t> tst_info) {
  const std::vector<BYTE> buffer = message_param(token, CMSG_SIGNER_INFO_PARAM);
  if (buffer.empty()) return false;
  const auto* token_signer = reinterpret_cast<const CMSG_SIGNER_INFO*>(buffer.data());
  if (token_signer->HashAlgorithm.pszObjId == nullptr ||
      std::strcmp(token_signer->HashAlgorithm.pszObjId, kOidSha256) != 0) {
    return false;
  }
  const std::string content_digest = sha256_text(tst_info.data(), tst_info.size());
  for (DWORD i = 0; i < token_signer->AuthAttrs.cAttr; ++i) {
    const CRYPT_ATTRIBUTE& attribute = token_signer->AuthAttrs.rgAttr[i];
    if (std::strcmp(attribute.pszObjId, kOidMessageDigest) != 0 || attribute.cValue != 1) continue;
    const auto digest = octet_string(attribute.rgValue[0]);
    return digest && *digest == content_digest;
  }
  return false;
}

std::optional<FILETIME> time_of_token(const CRYPT_ATTR_BLOB& token_bytes, const CMSG_SIGNER_INFO& signer) {
  UniqueCryptMsg token(CryptMsgOpenToDecode(kEncoding, 0, 0, 0, nullptr, nullptr));
  if (!token || !CryptMsgUpdate(token.get(), token_bytes.pbData, token_bytes.cbData, TRUE)) return std::nullopt;

  const std::vector<BYTE> content = message_param(token.get(), CMSG_CONTENT_PARAM);
  const auto tst_info = without_octet_string_wrapper(std::span<const std::uint8_t>(content.data(), content.size()));
  const auto info = parse_tst_info(tst_info);
  if (!info || info->hash_algorithm_oid != qiro::kOidSha256) return std::nullopt;
  // The authority vouched for this very signature, not for another one.
  if (info->hashed_message != sha256_text(signer.EncryptedHash.pbData, signer.EncryptedHash.cbData)) return std::nullopt;
  if (!token_signer_covers(token.get(), tst_info)) return std::nullopt;

  const std::vector<BYTE> cert_info = message_param(token.get(), CMSG_SIGNER_CERT_INFO_PARAM);
  if (cert_info.empty()) return std::nullopt;
  UniqueCertStore certificates(CertOpenStore(CERT_STORE_PROV_MSG, kEncoding, 0, 0, token.get()));
  if (!certificates) return std::nullopt;
  UniqueCertContext authority(CertGetSubjectCertificateFromStore(
      certificates.get(), kEncoding, reinterpret_cast<CERT_INFO*>(const_cast<BYTE*>(cert_info.data()))));
  if (!authority) return std::nullopt;
  CMSG_CTRL_VERIFY_SIGNATURE_EX_PARA verify{};
  verify.cbSize = sizeof verify;
  verify.dwSignerIndex = 0;
  verify.dwSignerType = CMSG_VERIFY_SIGNER_CERT;
  verify.pvSigner = const_cast<CERT_CONTEXT*>(authority.get());
  if (!CryptMsgControl(token.get(), 0, CMSG_CTRL_VERIFY_SIGNATURE_EX, &verify)) return std::nullopt;
  // Whose word it is: a certificate made for time stamping and nothing
  // else. Wine's chain engine passes one without any usage, and a CA (the
  // root itself) as well.
  const auto fields = read_certificate_fields(
      std::span<const std::uint8_t>(authority.get()->pbCertEncoded, authority.get()->cbCertEncoded));
  const char* const problem = fields ? time_stamping_problem(*fields) : "its certificate cannot be read";
  if (problem) {
    trace_failure_text("reading the package signature's timestamp",
                       std::string("the time-stamping authority does not count: ") + problem);
    return std::nullopt;
  }

  const FILETIME when = filetime_from_unix(info->unix_seconds);
  if (chain_error_status(authority.get(), when, certificates.get(), kOidTimeStamping) != 0) return std::nullopt;
  return when;
}

}  // namespace

FILETIME filetime_from_unix(std::int64_t unix_seconds) {
  // FILETIME counts 100 ns from 1601-01-01; 11644473600 s lie between the epochs.
  const std::uint64_t ticks = static_cast<std::uint64_t>(unix_seconds + 11644473600LL) * 10000000ULL;
  FILETIME time;
  time.dwLowDateTime = static_cast<DWORD>(ticks);
  time.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return time;
}

std::optional<FILETIME> verified_timestamp(const CMSG_SIGNER_INFO& signer) {
  try {
    for (DWORD i = 0; i < signer.UnauthAttrs.cAttr; ++i) {
      const CRYPT_ATTRIBUTE& attribute = signer.UnauthAttrs.rgAttr[i];
      if (std::strcmp(attribute.pszObjId, kOidRfc3161CounterSign) != 0) continue;
      for (DWORD j = 0; j < attribute.cValue; ++j) {
        if (auto when = time_of_token(attribute.rgValue[j], signer)) return when;
      }
    }
  } catch (...) {
    // A timestamp we cannot read does not count; the signature is then
    // judged at the current time, the stricter answer.
    trace_current_failure("reading the package signature's timestamp");
  }
  return std::nullopt;
}

}  // namespace qiro::win
