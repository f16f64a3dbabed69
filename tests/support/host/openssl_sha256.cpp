/*
 * Computes SHA-256 over one libcrypto context per object: the constructor starts the digest,
 * update feeds it piece by piece, and finish ends it. Nothing restarts the context afterwards, so
 * another hash needs another object from the factory. A failing libcrypto call becomes a
 * std::runtime_error.
 */
#include "tests/support/host/openssl_sha256.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace qiro::testing {
namespace {

class OpenSslSha256 final : public Sha256 {
 public:
  OpenSslSha256() : context_(EVP_MD_CTX_new()) {
    if (!context_ || EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) != 1) {
      throw std::runtime_error("libcrypto could not start a SHA-256");
    }
  }
  void update(const char* data, std::size_t size) override {
    if (EVP_DigestUpdate(context_.get(), data, size) != 1) throw std::runtime_error("libcrypto SHA-256 update failed");
  }
  std::array<std::uint8_t, 32> finish() override {
    std::array<std::uint8_t, 32> digest{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context_.get(), digest.data(), &length) != 1 || length != digest.size()) {
      throw std::runtime_error("libcrypto SHA-256 final failed");
    }
    return digest;
  }

 private:
  // Lets unique_ptr free the context, also when the constructor throws after allocating it.
  struct Free {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
  };
  std::unique_ptr<EVP_MD_CTX, Free> context_;
};

}  // namespace

std::unique_ptr<Sha256> OpenSslSha256Factory::create() { return std::make_unique<OpenSslSha256>(); }

}  // namespace qiro::testing
