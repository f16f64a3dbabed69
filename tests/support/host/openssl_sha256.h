#pragma once
#include <memory>

#include "logic/os_services.h"

namespace qiro::testing {

// SHA-256 through libcrypto's EVP interface, for host tests.
class OpenSslSha256Factory final : public Sha256Factory {
 public:
  std::unique_ptr<Sha256> create() override;
};

}  // namespace qiro::testing
