/*
 * Looks through a signer's unauthenticated attributes for RFC 3161 tokens and returns the time of
 * the first one that counts. verified_timestamp passes each token to collect_timestamp, which
 * fills in facts step by step and returns early with what it has when a step fails; the verdict is
 * then taken on those facts. The order matters: the token must be decoded before its parts can be
 * read, and the authority's chain is examined at the time the token itself states.
 */
#include "win/signature_timestamp.h"

#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "logic/certificate_fields.h"
#include "logic/der_reader.h"
#include "logic/oids.h"
#include "logic/timestamp_token.h"
#include "logic/timestamp_verdict.h"
#include "trace/failure_trace.h"
#include "win/certificate_chain.h"
#include "win/unique_handle.h"
#include "win/win_sha256.h"

namespace qiro::win {
namespace {

constexpr DWORD kEncoding = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;

std::string sha256_text(const BYTE* data, std::size_t size) {
  const auto digest = sha256_of(std::span<const std::uint8_t>(data, size));
  return std::string(digest.begin(), digest.end());
}

// The first call asks for the size and the second fills the buffer; an empty vector stands for
// failure. For structure parameters the buffer also holds the data the structure points to, so it
// must outlive every use of that structure.
std::vector<BYTE> message_param(HCRYPTMSG message, DWORD type) {
  DWORD size = 0;
  if (!CryptMsgGetParam(message, type, 0, nullptr, &size)) return {};
  std::vector<BYTE> buffer(size);
  if (!CryptMsgGetParam(message, type, 0, buffer.data(), &size)) return {};
  buffer.resize(size);
  return buffer;
}

// The token's own signer: its digest algorithm and the value of its one
// message digest attribute, the contents of one DER OCTET STRING.
void read_token_signer(HCRYPTMSG token, TimestampFacts& facts) {
  const std::vector<BYTE> buffer = message_param(token, CMSG_SIGNER_INFO_PARAM);
  if (buffer.empty()) return;
  const auto* token_signer = reinterpret_cast<const CMSG_SIGNER_INFO*>(buffer.data());
  if (token_signer->HashAlgorithm.pszObjId) facts.token_digest_algorithm_oid = token_signer->HashAlgorithm.pszObjId;
  for (DWORD i = 0; i < token_signer->AuthAttrs.cAttr; ++i) {
    const CRYPT_ATTRIBUTE& attribute = token_signer->AuthAttrs.rgAttr[i];
    if (std::strcmp(attribute.pszObjId, kOidMessageDigest) != 0 || attribute.cValue != 1) continue;
    const auto digest =
        DerReader(std::span<const std::uint8_t>(attribute.rgValue[0].pbData, attribute.rgValue[0].cbData))
            .only(kDerOctetString);
    if (digest) facts.token_message_digest = std::string(digest->begin(), digest->end());
    // The first matching attribute settles it: if its value is not a lone OCTET STRING, the digest
    // stays untouched and later attributes are not tried.
    return;
  }
}

// Everything the timestamp's verdict looks at, as far as the token lets it
// be read; the decision is judge_timestamp's.
struct CollectedTimestamp {
  TimestampFacts facts;
  FILETIME when{};
};

CollectedTimestamp collect_timestamp(const CRYPT_ATTR_BLOB& token_bytes, const CMSG_SIGNER_INFO& signer) {
  CollectedTimestamp collected;
  TimestampFacts& facts = collected.facts;
  // The timestamp is made over the signature value, not over the signed file, so EncryptedHash is
  // what gets hashed.
  facts.signature_digest = sha256_text(signer.EncryptedHash.pbData, signer.EncryptedHash.cbData);
  UniqueCryptMsg token(CryptMsgOpenToDecode(kEncoding, 0, 0, 0, nullptr, nullptr));
  if (!token || !CryptMsgUpdate(token.get(), token_bytes.pbData, token_bytes.cbData, TRUE)) return collected;

  const std::vector<BYTE> content = message_param(token.get(), CMSG_CONTENT_PARAM);
  const auto tst_info = without_octet_string_wrapper(std::span<const std::uint8_t>(content.data(), content.size()));
  facts.info = parse_tst_info(tst_info);
  // Hashed from the same bytes that were parsed, and without the OCTET STRING tag and length,
  // because a CMS message digest covers only the contents.
  facts.tst_info_digest = sha256_text(tst_info.data(), tst_info.size());
  read_token_signer(token.get(), facts);

  // Holds the issuer and serial number by which the certificate is looked up below, among those
  // the token itself carries.
  const std::vector<BYTE> cert_info = message_param(token.get(), CMSG_SIGNER_CERT_INFO_PARAM);
  if (cert_info.empty()) return collected;
  UniqueCertStore certificates(CertOpenStore(CERT_STORE_PROV_MSG, kEncoding, 0, 0, token.get()));
  if (!certificates) return collected;
  UniqueCertContext authority(CertGetSubjectCertificateFromStore(
      certificates.get(), kEncoding, reinterpret_cast<CERT_INFO*>(const_cast<BYTE*>(cert_info.data()))));
  if (!authority) return collected;
  facts.authority = read_certificate_fields(
      std::span<const std::uint8_t>(authority.get()->pbCertEncoded, authority.get()->cbCertEncoded));
  CMSG_CTRL_VERIFY_SIGNATURE_EX_PARA verify{};
  verify.cbSize = sizeof verify;
  verify.dwSignerIndex = 0;
  verify.dwSignerType = CMSG_VERIFY_SIGNER_CERT;
  verify.pvSigner = const_cast<CERT_CONTEXT*>(authority.get());
  // Proves only that this certificate's key signed the token; whether the authority is trusted is
  // a matter for its chain, examined below.
  facts.token_signature_verified = CryptMsgControl(token.get(), 0, CMSG_CTRL_VERIFY_SIGNATURE_EX, &verify) != FALSE;

  // Without a parsed TSTInfo there is no time to examine the chain at, so the chain facts keep
  // their defaults and `when` stays zero.
  if (!facts.info) return collected;
  collected.when = filetime_from_unix(facts.info->unix_seconds);
  ChainFacts chain = examine_chain(authority.get(), collected.when, certificates.get(), kOidTimeStamping);
  facts.authority_chain_status = chain.error_status;
  facts.authority_intermediate_cas = std::move(chain.intermediate_cas);
  return collected;
}

}  // namespace

// Unix second 0 becomes 116444736000000000 ticks, and each further second adds 10000000. The sum
// is cast to unsigned, so times before 1601 are outside the range this can convert.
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
        const CollectedTimestamp collected = collect_timestamp(attribute.rgValue[j], signer);
        const TimestampVerdict verdict = judge_timestamp(collected.facts);
        // A refused token is traced and the next value tried, whereas an exception leaves both
        // loops and ends the search.
        if (verdict == TimestampVerdict::kCounted) return collected.when;
        trace_failure_text("reading the package signature's timestamp", describe(verdict, collected.facts));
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
