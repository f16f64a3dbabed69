#include "win/certificate_chain.h"

#include "win/unique_handle.h"
#include "win/win_error.h"

namespace qiro::win {

DWORD chain_error_status(PCCERT_CONTEXT certificate, FILETIME as_of, HCERTSTORE extra_certificates,
                         const char* usage_oid) {
  LPSTR usages[] = {const_cast<LPSTR>(usage_oid)};
  CERT_CHAIN_PARA parameters{};
  parameters.cbSize = sizeof parameters;
  parameters.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
  parameters.RequestedUsage.Usage.cUsageIdentifier = 1;
  parameters.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
  PCCERT_CHAIN_CONTEXT built = nullptr;
  if (!CertGetCertificateChain(nullptr, certificate, &as_of, extra_certificates, &parameters,
                               CERT_CHAIN_CACHE_ONLY_URL_RETRIEVAL, nullptr, &built)) {
    throw_last_error("building a certificate chain");
  }
  const UniqueCertChain chain(built);
  return chain.get()->TrustStatus.dwErrorStatus;
}

}  // namespace qiro::win
