#include "logic/background_check.h"

#include <thread>

namespace qiro {

// What the check's thread owns with its starter, which may let go first.
struct BackgroundCheck::Shared {
  std::thread thread;
  // Written by the check's thread before `ended`, read after it.
  bool passed = false;
  std::atomic<bool> ended{false};
};

BackgroundCheck::BackgroundCheck(std::shared_ptr<const PackageVerifier> verifier, Text package_path,
                                 Text product_folder, std::shared_ptr<http::CancelSignal> cancel)
    : shared_(std::make_shared<Shared>()) {
  shared_->thread = std::thread([shared = shared_, verifier = std::move(verifier), package = std::move(package_path),
                                 folder = std::move(product_folder), cancel = std::move(cancel)] {
    // verify() throws nothing: whatever goes wrong is a failed check.
    shared->passed = verifier->verify(package, folder, *cancel);
    shared->ended.store(true);
  });
}

BackgroundCheck::~BackgroundCheck() {
  if (!shared_->thread.joinable()) return;
  if (shared_->ended.load()) {
    shared_->thread.join();
  } else {
    shared_->thread.detach();
  }
}

std::optional<bool> BackgroundCheck::verdict() {
  if (!shared_->ended.load()) return std::nullopt;
  return shared_->passed;
}

}  // namespace qiro
