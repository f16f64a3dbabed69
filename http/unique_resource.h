#pragma once
#include <cerrno>
#include <utility>

// The portable twin of the Windows side's owner template: a move-only owner
// for one OS resource, its "invalid" value and its release call given by a
// traits type. Releasing never changes errno, so an owner going out of scope
// on an error path does not overwrite the code the caller is about to report.
namespace qiro::http {

template <typename Traits>
class UniqueResource {
 public:
  using Value = typename Traits::Value;

  UniqueResource() noexcept = default;
  explicit UniqueResource(Value value) noexcept : value_(value) {}
  UniqueResource(const UniqueResource&) = delete;
  UniqueResource& operator=(const UniqueResource&) = delete;
  UniqueResource(UniqueResource&& other) noexcept : value_(other.release()) {}
  UniqueResource& operator=(UniqueResource&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  ~UniqueResource() { reset(); }

  Value get() const noexcept { return value_; }
  bool valid() const noexcept { return value_ != Traits::invalid(); }
  explicit operator bool() const noexcept { return valid(); }

  // Gives up ownership without releasing.
  Value release() noexcept { return std::exchange(value_, Traits::invalid()); }

  void reset(Value value = Traits::invalid()) noexcept {
    const Value old = std::exchange(value_, value);
    if (old != Traits::invalid()) {
      const int saved_errno = errno;
      Traits::close(old);
      errno = saved_errno;
    }
  }

  // For out-parameters: releases what is held and hands out the slot.
  Value* put() noexcept {
    reset();
    return &value_;
  }

 private:
  Value value_ = Traits::invalid();
};

}  // namespace qiro::http
