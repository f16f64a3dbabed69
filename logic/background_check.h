#pragma once
#include <atomic>
#include <memory>
#include <optional>

#include "http/cancellation.h"
#include "logic/package_verifier.h"
#include "logic/text.h"

namespace qiro {

// One package check on a thread of its own, so that the thread that asked
// (the UI thread) never waits on it: it looks for the verdict instead.
class BackgroundCheck {
 public:
  // Starts the check of `package_path` against `product_folder`; a raise of
  // `cancel` ends its waits and, where the check can be cut short, the check
  // itself. Throws std::system_error when no thread can be started.
  BackgroundCheck(std::shared_ptr<const PackageVerifier> verifier, Text package_path, Text product_folder,
                  std::shared_ptr<http::CancelSignal> cancel);
  // Joins a check that has ended. One still running (the signature form
  // cannot be cut short) is let go: it owns all it touches, its verdict is
  // dropped, and a closing program does not wait for it.
  ~BackgroundCheck();
  BackgroundCheck(const BackgroundCheck&) = delete;
  BackgroundCheck& operator=(const BackgroundCheck&) = delete;

  // The verdict once the check has ended (true: passed); nullopt before.
  std::optional<bool> verdict();

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

}  // namespace qiro
