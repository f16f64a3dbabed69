#pragma once
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "logic/package_verifier.h"

namespace qiro::testing {

// Passes every check on to another verifier and remembers what it was asked
// about: which package, and which product folder's installed release.
class RecordingVerifier final : public PackageVerifier {
 public:
  using Call = std::pair<Text, Text>;  // package path, product folder

  explicit RecordingVerifier(std::shared_ptr<PackageVerifier> inner) : inner_(std::move(inner)) {}

  bool verify(const Text& package_path, const Text& product_folder,
              http::CancelSignal& cancel) const noexcept override {
    return check(package_path, product_folder, cancel).passed;
  }
  PackageCheck check(const Text& package_path, const Text& product_folder,
                     http::CancelSignal& cancel) const noexcept override {
    try {
      const std::lock_guard<std::mutex> lock(mutex_);
      calls_.emplace_back(package_path, product_folder);
    } catch (...) {
      return {};
    }
    return inner_->check(package_path, product_folder, cancel);
  }

  std::vector<Call> calls() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }

 private:
  std::shared_ptr<PackageVerifier> inner_;
  mutable std::mutex mutex_;
  mutable std::vector<Call> calls_;
};

}  // namespace qiro::testing
