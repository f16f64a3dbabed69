#pragma once
#include <cstddef>
#include <cstdint>

namespace qiro::http {

// Where a GET puts the body of the answer it keeps. The client restarts the
// sink after every redirect (unless it resumes a kept body), sizes it to an
// announced length before the body and cuts it back to the bytes received at
// the end. A resumed body keeps the sink's first bytes and goes after them.
class BodySink {
 public:
  virtual ~BodySink() = default;
  // Empties the sink and moves the write position to its start.
  virtual void restart() = 0;
  // Sets the size without moving the write position; throws on failure.
  virtual void set_size(std::uint64_t bytes) = 0;
  // Writes at the write position and advances it; throws on failure.
  virtual void write(const char* data, std::size_t size) = 0;
  // Keeps the first `bytes` bytes, drops whatever follows them and moves the
  // write position right after them; throws when the sink holds fewer bytes
  // (they were never there to keep) or on failure.
  virtual void keep(std::uint64_t bytes) = 0;
};

}  // namespace qiro::http
