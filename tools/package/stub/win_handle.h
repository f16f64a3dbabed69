#pragma once
#include <windows.h>
#include <bcrypt.h>

#include <utility>

// Move-only owners for the few handle kinds the stub holds. Closing keeps
// GetLastError, so an owner going out of scope does not hide the failure
// that is about to be reported.
namespace qiro::package {

template <typename Traits>
class UniqueHandle {
 public:
  using Value = typename Traits::Value;

  UniqueHandle() noexcept = default;
  explicit UniqueHandle(Value value) noexcept : value_(value) {}
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  UniqueHandle(UniqueHandle&& other) noexcept : value_(other.release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  ~UniqueHandle() { reset(); }

  Value get() const noexcept { return value_; }
  bool valid() const noexcept { return value_ != Traits::invalid(); }
  Value release() noexcept { return std::exchange(value_, Traits::invalid()); }
  Value* put() noexcept {
    reset();
    return &value_;
  }
  void reset(Value value = Traits::invalid()) noexcept {
    const Value old = std::exchange(value_, value);
    if (old != Traits::invalid()) {
      const DWORD saved_error = GetLastError();
      Traits::close(old);
      SetLastError(saved_error);
    }
  }

 private:
  Value value_ = Traits::invalid();
};

// CreateFileW reports failure as INVALID_HANDLE_VALUE, not NULL.
struct FileTraits {
  using Value = HANDLE;
  static Value invalid() noexcept { return INVALID_HANDLE_VALUE; }
  static void close(Value value) noexcept { CloseHandle(value); }
};
struct AlgorithmTraits {
  using Value = BCRYPT_ALG_HANDLE;
  static Value invalid() noexcept { return nullptr; }
  static void close(Value value) noexcept { BCryptCloseAlgorithmProvider(value, 0); }
};
struct HashTraits {
  using Value = BCRYPT_HASH_HANDLE;
  static Value invalid() noexcept { return nullptr; }
  static void close(Value value) noexcept { BCryptDestroyHash(value); }
};

using UniqueFile = UniqueHandle<FileTraits>;
using UniqueAlgorithm = UniqueHandle<AlgorithmTraits>;
using UniqueHash = UniqueHandle<HashTraits>;

}  // namespace qiro::package
