#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "logic/os_services.h"

namespace qiro {

// The partial file as the HTTP client writes it, counting the bytes that
// really reached the file from its start: not the size the file was enlarged
// to, which a killed program leaves behind in full. Every `interval` of
// writing, and whenever asked, it hands that count to `save`, so that a
// record on disk never claims a byte the file was not given.
class ProgressKeepingFile final : public PackageFile {
 public:
  // `save` runs on the writing thread; `forget` runs before the file is
  // emptied, so that no record outlives the bytes it describes.
  ProgressKeepingFile(std::unique_ptr<PackageFile> file, std::chrono::milliseconds interval,
                      std::function<void(std::uint64_t written)> save, std::function<void()> forget);

  void restart() override;
  void set_size(std::uint64_t bytes) override;
  void write(const char* data, std::size_t size) override;
  void keep(std::uint64_t bytes) override;
  void close() override;

  // The bytes good from the file's start; nullopt before the client began a
  // body here (the file holds what it held when it was opened).
  std::optional<std::uint64_t> written() const { return written_; }
  // Whether the client changed the file since begin_try(): a try that
  // failed before its body left the file, and its record, as they were.
  void begin_try() { touched_ = false; }
  bool touched() const { return touched_; }

 private:
  std::unique_ptr<PackageFile> file_;
  std::chrono::milliseconds interval_;
  std::function<void(std::uint64_t)> save_;
  std::function<void()> forget_;
  std::optional<std::uint64_t> written_;
  bool touched_ = false;
  std::chrono::steady_clock::time_point last_save_ = std::chrono::steady_clock::now();
};

}  // namespace qiro
