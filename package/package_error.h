#pragma once
#include <stdexcept>
#include <string>

namespace qiro::package {

// Why unpacking stopped. The values are the stub's exit codes, so the
// update script's console and tests can tell the cases apart.
enum class FailureKind : int {
  kDamaged = 1,      // trailer, digest or index wrong: nothing was written
  kUnsafeEntry = 2,  // an entry would leave the unpack folder or collide: nothing was written
  kSystemError = 3,  // reading, hashing or writing failed; what this run wrote is removed again
};

class PackageError : public std::runtime_error {
 public:
  PackageError(FailureKind kind, const std::string& what) : std::runtime_error(what), kind_(kind) {}
  FailureKind kind() const noexcept { return kind_; }

 private:
  FailureKind kind_;
};

}  // namespace qiro::package
