// CERT_CHAIN_PARA carries dwUrlRetrievalTimeout only with this switch.
#define CERT_CHAIN_PARA_HAS_EXTRA_FIELDS
#include "win/certificate_chain.h"

#include <span>

#include "win/unique_handle.h"
#include "win/win_error.h"
#include "win/win_sha256.h"

namespace qiro::win {

ChainRequest chain_request(IssuerRetrieval retrieval) {
  switch (retrieval) {
    case IssuerRetrieval::CacheOnly: return {CERT_CHAIN_CACHE_ONLY_URL_RETRIEVAL, 0};
    // Without CACHE_ONLY the engine fetches a missing issuer through the
    // system's own retrieval (WinINet, with the user's proxy), as it does
    // for WinHTTP and the browsers. 10 s per fetch leaves room for one more
    // inside the whole build's bound (kServerChainLimit). No other flag:
    // none of revocation (nobody waits on a list), and the one left,
    // CERT_CHAIN_CACHE_END_CERT, only keeps the leaf in the engine's cache.
    case IssuerRetrieval::Network: return {0, 10000};
  }
  return {CERT_CHAIN_CACHE_ONLY_URL_RETRIEVAL, 0};
}

UniqueCertChain build_chain(PCCERT_CONTEXT certificate, const FILETIME* as_of, HCERTSTORE extra_certificates,
                            const char* usage_oid, IssuerRetrieval retrieval) {
  const ChainRequest request = chain_request(retrieval);
  LPSTR usages[] = {const_cast<LPSTR>(usage_oid)};
  CERT_CHAIN_PARA parameters{};
  parameters.cbSize = sizeof parameters;
  parameters.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
  parameters.RequestedUsage.Usage.cUsageIdentifier = 1;
  parameters.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
  parameters.dwUrlRetrievalTimeout = request.url_retrieval_timeout_ms;
  PCCERT_CHAIN_CONTEXT built = nullptr;
  if (!CertGetCertificateChain(nullptr, certificate, const_cast<FILETIME*>(as_of), extra_certificates, &parameters,
                               request.flags, nullptr, &built)) {
    return UniqueCertChain();
  }
  return UniqueCertChain(built);
}

ChainFacts examine_chain(PCCERT_CONTEXT certificate, FILETIME as_of, HCERTSTORE extra_certificates,
                         const char* usage_oid) {
  const UniqueCertChain chain =
      build_chain(certificate, &as_of, extra_certificates, usage_oid, IssuerRetrieval::CacheOnly);
  if (!chain) throw_last_error("building a certificate chain");
  ChainFacts facts;
  facts.error_status = chain.get()->TrustStatus.dwErrorStatus;
  // The first simple chain is the one from the certificate to its root;
  // further ones appear only with certificate trust lists, which we do not use.
  if (chain.get()->cChain > 0) {
    const CERT_SIMPLE_CHAIN& simple = *chain.get()->rgpChain[0];
    for (DWORD i = 1; i < simple.cElement; ++i) {
      const CERT_CONTEXT& issuer = *simple.rgpElement[i]->pCertContext;
      const std::span<const std::uint8_t> der(issuer.pbCertEncoded, issuer.cbCertEncoded);
      facts.ca_fingerprints.push_back(sha256_of(der));
      if (i + 1 < simple.cElement) facts.intermediate_cas.push_back(read_certificate_fields(der));
    }
  }
  return facts;
}

}  // namespace qiro::win
