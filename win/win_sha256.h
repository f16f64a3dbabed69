#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "logic/os_services.h"

namespace qiro::win {

// SHA-256 through CNG (bcrypt). The factory opens the algorithm provider
// once; every hash it creates shares it. Throws OsError when CNG fails.
class WinSha256Factory final : public Sha256Factory {
 public:
  WinSha256Factory();
  ~WinSha256Factory() override;
  WinSha256Factory(const WinSha256Factory&) = delete;
  WinSha256Factory& operator=(const WinSha256Factory&) = delete;

  std::unique_ptr<Sha256> create() override;

  struct Provider;  // the opened CNG algorithm, shared with the hashes

 private:
  std::shared_ptr<Provider> provider_;
};

// The SHA-256 of a few bytes held in memory (a certificate, a signature).
std::array<std::uint8_t, 32> sha256_of(std::span<const std::uint8_t> bytes);

}  // namespace qiro::win
