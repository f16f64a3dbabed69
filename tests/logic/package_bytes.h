#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "logic/random_access_bytes.h"
#include "tests/package/pe_headers.h"

// Packages built in memory for the readers' tests, in the layout of
// tools/package/FORMAT.md: PE headers standing in for the stub, the index,
// the file data, the trailer and, when signed, a certificate table. The
// payload digest is left zero: the release reader trusts the signature for it.
namespace qiro::test {

struct PackedFile {
  std::string name;
  std::string data;
};

inline void append_uint(Bytes& bytes, std::uint64_t value, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// table_size: a certificate table of that many bytes after the trailer, its
// WIN_CERTIFICATE length equal to its size.
inline Bytes package_of(const std::vector<PackedFile>& files, std::optional<std::uint32_t> table_size = std::nullopt) {
  Bytes payload;
  append_uint(payload, files.size(), 4);
  for (const auto& file : files) {
    append_uint(payload, file.name.size(), 4);
    payload.insert(payload.end(), file.name.begin(), file.name.end());
    append_uint(payload, file.data.size(), 8);
  }
  const std::uint64_t index_size = payload.size();
  for (const auto& file : files) payload.insert(payload.end(), file.data.begin(), file.data.end());

  PeShape shape;
  const std::uint64_t data_end = kHeaderRoom + payload.size() + 64;
  if (table_size) {
    shape.table_offset = static_cast<std::uint32_t>(data_end);
    shape.table_size = *table_size;
  }
  Bytes file = pe_headers(shape);
  file.insert(file.end(), payload.begin(), payload.end());
  for (const char c : std::string("QIROPKG1")) file.push_back(static_cast<std::uint8_t>(c));
  append_uint(file, kHeaderRoom, 8);
  append_uint(file, payload.size(), 8);
  append_uint(file, index_size, 8);
  file.resize(file.size() + 32, 0);
  if (table_size) {
    Bytes table(*table_size, 0x5A);
    for (std::size_t i = 0; i < 4 && i < table.size(); ++i)
      table[i] = static_cast<std::uint8_t>(*table_size >> (8 * i));
    file.insert(file.end(), table.begin(), table.end());
  }
  return file;
}

// A file in memory; `size` may claim more than `bytes` holds, for a table
// that is only named, never read. Counts what it was asked for.
class MemoryBytes final : public RandomAccessBytes {
 public:
  explicit MemoryBytes(Bytes bytes, std::optional<std::uint64_t> claimed_size = std::nullopt)
      : bytes_(std::move(bytes)), size_(claimed_size.value_or(bytes_.size())) {}

  std::uint64_t size() const override { return size_; }
  void read_exact(std::uint64_t offset, std::span<std::uint8_t> out) const override {
    bytes_asked_ += out.size();
    if (fail_reads_) throw std::runtime_error("the disk said no");
    if (offset > bytes_.size() || out.size() > bytes_.size() - offset) throw std::out_of_range("past the end");
    std::copy(bytes_.begin() + static_cast<std::ptrdiff_t>(offset),
              bytes_.begin() + static_cast<std::ptrdiff_t>(offset + out.size()), out.begin());
  }

  void fail_reads() { fail_reads_ = true; }
  std::uint64_t bytes_asked() const { return bytes_asked_; }

 private:
  Bytes bytes_;
  std::uint64_t size_;
  bool fail_reads_ = false;
  mutable std::uint64_t bytes_asked_ = 0;
};

}  // namespace qiro::test
