#pragma once
#include <cerrno>
#include <cstdint>
#include <type_traits>
#include <utility>

// The one move-only owner for an OS resource, on every platform: the value's
// type, the call that releases it and the value that means "none" are
// template arguments, so each kind is a one-line alias, e.g.
//   using UniqueFd = http::UniqueAny<int, &::close, -1>;
// Releasing never changes the thread's last error: the `KeepError` policy
// saves it before the release call and puts it back after, so an owner going
// out of scope on an error path does not overwrite the code the caller is
// about to report. It lives here, in the lowest portable layer, so that the
// HTTP client, the Windows services and the test support share it without
// any of them including the others' system headers.
namespace qiro {

namespace unique_resource_detail {

// "None" as the API spells it: an integer stands in for a pointer-typed
// value that is not null (INVALID_HANDLE_VALUE is -1 cast to a pointer, which
// cannot be a template argument itself).
template <typename Value, auto kInvalid>
Value invalid_value() noexcept {
  if constexpr (std::is_pointer_v<Value> && std::is_integral_v<decltype(kInvalid)>) {
    return reinterpret_cast<Value>(static_cast<std::intptr_t>(kInvalid));
  } else {
    return static_cast<Value>(kInvalid);
  }
}

}  // namespace unique_resource_detail

template <typename KeepError, typename ValueType, auto kRelease, auto kInvalid>
class UniqueResource {
 public:
  using Value = ValueType;

  static Value invalid() noexcept { return unique_resource_detail::invalid_value<Value, kInvalid>(); }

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
  bool valid() const noexcept { return value_ != invalid(); }
  explicit operator bool() const noexcept { return valid(); }

  // Gives up ownership without releasing.
  Value release() noexcept { return std::exchange(value_, invalid()); }

  void reset(Value value = invalid()) noexcept {
    const Value old = std::exchange(value_, value);
    if (old != invalid()) {
      const KeepError keep_error;
      kRelease(old);
    }
  }

  // For out-parameters: releases what is held and hands out the slot.
  Value* put() noexcept {
    reset();
    return &value_;
  }

 private:
  Value value_ = invalid();
};

// The error-keeping policy: reads the thread's last error when made and
// writes it back when gone.
template <typename Code, auto kRead, auto kWrite>
class KeepError {
 public:
  KeepError() noexcept : saved_(kRead()) {}
  ~KeepError() { kWrite(saved_); }
  KeepError(const KeepError&) = delete;
  KeepError& operator=(const KeepError&) = delete;

 private:
  Code saved_;
};

namespace http {

// The POSIX policy: errno survives the release.
inline int read_errno() noexcept { return errno; }
inline void write_errno(int code) noexcept { errno = code; }
using KeepErrno = KeepError<int, &read_errno, &write_errno>;

template <typename Value, auto kRelease, auto kInvalid = Value{}>
using UniqueAny = UniqueResource<KeepErrno, Value, kRelease, kInvalid>;

}  // namespace http
}  // namespace qiro
