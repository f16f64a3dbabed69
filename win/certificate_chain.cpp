/*
 * Builds a certificate's chain through the Windows certificate API and reduces it to error bits
 * and issuer hashes. examine_chain turns an empty result from build_chain into an exception, and
 * chain_error_status goes through examine_chain, so it throws in the same cases.
 */
#include "win/certificate_chain.h"

#include <span>

#include "win/unique_handle.h"
#include "win/win_error.h"
#include "win/win_sha256.h"

namespace qiro::win {

UniqueCertChain build_chain(PCCERT_CONTEXT certificate, const FILETIME* as_of, HCERTSTORE extra_certificates,
                            const char* usage_oid) {
  LPSTR usages[] = {const_cast<LPSTR>(usage_oid)};
  CERT_CHAIN_PARA parameters{};
  parameters.cbSize = sizeof parameters;
  parameters.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
  parameters.RequestedUsage.Usage.cUsageIdentifier = 1;
  parameters.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
  PCCERT_CHAIN_CONTEXT built = nullptr;
  // Success means only that a chain was built: an expired certificate or an untrusted root still
  // succeeds here and shows up in TrustStatus.
  if (!CertGetCertificateChain(nullptr, certificate, const_cast<FILETIME*>(as_of), extra_certificates, &parameters,
                               CERT_CHAIN_CACHE_ONLY_URL_RETRIEVAL, nullptr, &built)) {
    return UniqueCertChain();
  }
  return UniqueCertChain(built);
}

ChainFacts examine_chain(PCCERT_CONTEXT certificate, FILETIME as_of, HCERTSTORE extra_certificates,
                         const char* usage_oid) {
  const UniqueCertChain chain = build_chain(certificate, &as_of, extra_certificates, usage_oid);
  // Keep this check right after build_chain, since another system call in between could overwrite
  // the last error it reports.
  if (!chain) throw_last_error("building a certificate chain");
  ChainFacts facts;
  facts.error_status = chain.get()->TrustStatus.dwErrorStatus;
  // The first simple chain is the one from the certificate to its root;
  // further ones appear only with certificate trust lists, which we do not use.
  if (chain.get()->cChain > 0) {
    const CERT_SIMPLE_CHAIN& simple = *chain.get()->rgpChain[0];
    // Element 0 is the certificate itself, so a leaf, intermediate and root give two fingerprints,
    // and a lone self-signed certificate gives none.
    for (DWORD i = 1; i < simple.cElement; ++i) {
      const CERT_CONTEXT& issuer = *simple.rgpElement[i]->pCertContext;
      facts.ca_fingerprints.push_back(
          sha256_of(std::span<const std::uint8_t>(issuer.pbCertEncoded, issuer.cbCertEncoded)));
    }
  }
  return facts;
}

DWORD chain_error_status(PCCERT_CONTEXT certificate, FILETIME as_of, HCERTSTORE extra_certificates,
                         const char* usage_oid) {
  return examine_chain(certificate, as_of, extra_certificates, usage_oid).error_status;
}

}  // namespace qiro::win
