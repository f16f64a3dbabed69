// What the chain engine is told for each use: the package check must never
// wait on the network (its verdict comes from what the machine holds), a
// TLS server's chain may be completed from it, each fetch within the
// bound of the whole check.
#include <gtest/gtest.h>

#include "win/certificate_chain.h"
#include "win/server_certificate_check.h"

namespace qiro::win {
namespace {

TEST(ChainRequest, OnlyAServerChainMayBeCompletedFromTheNetwork) {
  const ChainRequest package = chain_request(IssuerRetrieval::CacheOnly);
  EXPECT_NE(package.flags & CERT_CHAIN_CACHE_ONLY_URL_RETRIEVAL, 0u);
  const ChainRequest server = chain_request(IssuerRetrieval::Network);
  EXPECT_EQ(server.flags & (CERT_CHAIN_CACHE_ONLY_URL_RETRIEVAL | CERT_CHAIN_DISABLE_AIA), 0u);
  EXPECT_GT(server.url_retrieval_timeout_ms, 0u);
  EXPECT_LT(server.url_retrieval_timeout_ms, static_cast<DWORD>(kServerChainLimit.count()));
}

}  // namespace
}  // namespace qiro::win
