/*
 * Computes SHA-256 digests with CNG, in pieces or in one call. The factory opens the algorithm
 * provider and each hash holds a share of it, so a hash can outlive its factory. Data goes in
 * through repeated update calls, and after one successful finish both methods throw.
 */
#include "win/win_sha256.h"

#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <vector>

#include "win/unique_handle.h"
#include "win/win_error.h"

namespace qiro::win {

// The algorithm provider; hashes keep it alive through a shared_ptr.
struct WinSha256Factory::Provider {
  UniqueAlgorithm handle;
  DWORD object_length = 0;

  Provider() {
    NTSTATUS status = BCryptOpenAlgorithmProvider(handle.put(), BCRYPT_SHA256_ALGORITHM, nullptr, 0);
    if (!BCRYPT_SUCCESS(status)) throw_ntstatus(status, "opening the SHA-256 provider");
    DWORD got = 0;
    // CNG reports how many bytes of working memory one hash needs; WinSha256 sizes its buffer from
    // this.
    status = BCryptGetProperty(handle.get(), BCRYPT_OBJECT_LENGTH, reinterpret_cast<PUCHAR>(&object_length),
                               sizeof object_length, &got, 0);
    if (!BCRYPT_SUCCESS(status)) throw_ntstatus(status, "opening the SHA-256 provider");
  }
};

namespace {

class WinSha256 final : public Sha256 {
 public:
  explicit WinSha256(std::shared_ptr<WinSha256Factory::Provider> provider)
      : provider_(std::move(provider)), object_(provider_->object_length) {
    // The caller supplies the hash object's memory, which works on every
    // Windows version that has CNG.
    const NTSTATUS status = BCryptCreateHash(provider_->handle.get(), hash_.put(), object_.data(),
                                             static_cast<ULONG>(object_.size()), nullptr, 0, 0);
    if (!BCRYPT_SUCCESS(status)) throw_ntstatus(status, "starting a SHA-256 hash");
  }

  void update(const char* data, std::size_t size) override {
    if (finished_) throw_win32_error("hashing the package", ERROR_INVALID_STATE);
    // BCryptHashData takes a 32-bit length.
    constexpr std::size_t kMaxPiece = 1u << 30;
    // A size of 0 makes no call and leaves the hash unchanged. 2.5 GiB goes in as 1 GiB, 1 GiB and
    // 0.5 GiB.
    while (size > 0) {
      const ULONG piece = static_cast<ULONG>(std::min(size, kMaxPiece));
      const NTSTATUS status = BCryptHashData(hash_.get(), reinterpret_cast<PUCHAR>(const_cast<char*>(data)), piece, 0);
      if (!BCRYPT_SUCCESS(status)) throw_ntstatus(status, "hashing the package");
      data += piece;
      size -= piece;
    }
  }

  std::array<std::uint8_t, 32> finish() override {
    if (finished_) throw_win32_error("finishing a SHA-256 hash", ERROR_INVALID_STATE);
    std::array<std::uint8_t, 32> digest{};
    const NTSTATUS status = BCryptFinishHash(hash_.get(), digest.data(), static_cast<ULONG>(digest.size()), 0);
    if (!BCRYPT_SUCCESS(status)) throw_ntstatus(status, "finishing a SHA-256 hash");
    // Set only after success. The hash was created without CNG's reusable flag, so its handle
    // cannot take another message.
    finished_ = true;
    return digest;
  }

 private:
  // Declared first: object_ takes its size from it during construction, and the provider must stay
  // open until hash_ is destroyed.
  std::shared_ptr<WinSha256Factory::Provider> provider_;
  std::vector<UCHAR> object_;
  UniqueHash hash_;  // after object_: destroyed before the memory it lives in
  bool finished_ = false;
};

}  // namespace

WinSha256Factory::WinSha256Factory() : provider_(std::make_shared<Provider>()) {}
WinSha256Factory::~WinSha256Factory() = default;

std::unique_ptr<Sha256> WinSha256Factory::create() { return std::make_unique<WinSha256>(provider_); }

// An empty span gives the digest of zero bytes. Each call opens its own provider, so repeated
// hashing is cheaper through one factory.
std::array<std::uint8_t, 32> sha256_of(std::span<const std::uint8_t> bytes) {
  WinSha256Factory factory;
  const auto hash = factory.create();
  hash->update(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return hash->finish();
}

}  // namespace qiro::win
