#pragma once
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "logic/os_error.h"
#include "logic/os_services.h"

namespace qiro::testing {

// Passes every call on to the real file system and records it, so a test can
// check which folders and files the logic touched, and in which order.
class RecordingFileSystem final : public FileSystem {
 public:
  struct Call {
    std::string operation;  // "create_folder_tree", "delete_file", "create_package_file", ...
    Text path;
    bool succeeded = true;
    bool operator==(const Call&) const = default;
  };

  explicit RecordingFileSystem(std::shared_ptr<FileSystem> inner) : inner_(std::move(inner)) {}

  std::vector<Call> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    calls_.clear();
  }

  void create_folder_tree(const Text& path) noexcept override {
    inner_->create_folder_tree(path);
    record("create_folder_tree", path, true);
  }
  void make_folder_private(const Text& path) override {
    recorded("make_folder_private", path, [&] {
      if (refuse_privacy_) throw OsError("making " + text_to_utf8(path) + " private", 5, "access is denied");
      inner_->make_folder_private(path);
      return 0;
    });
  }
  // From now on make_folder_private fails as on a folder whose ACL we may not change.
  void refuse_privacy() { refuse_privacy_ = true; }
  bool delete_file(const Text& path) noexcept override {
    const bool deleted = inner_->delete_file(path);
    record("delete_file", path, deleted);
    return deleted;
  }
  std::unique_ptr<PackageFile> create_package_file(const Text& path) override {
    return recorded("create_package_file", path, [&] { return inner_->create_package_file(path); });
  }
  void write_file(const Text& path, const std::string& bytes) override {
    recorded("write_file", path, [&] {
      inner_->write_file(path, bytes);
      return 0;
    });
  }
  std::unique_ptr<ByteReader> open_for_reading(const Text& path) override {
    return recorded("open_for_reading", path, [&] { return inner_->open_for_reading(path); });
  }

 private:
  void record(const char* operation, const Text& path, bool succeeded) {
    std::lock_guard lock(mutex_);
    calls_.push_back({operation, path, succeeded});
  }
  template <typename Action>
  auto recorded(const char* operation, const Text& path, Action&& action) -> decltype(action()) {
    try {
      auto result = action();
      record(operation, path, true);
      return result;
    } catch (...) {
      record(operation, path, false);
      throw;
    }
  }

  std::shared_ptr<FileSystem> inner_;
  std::atomic<bool> refuse_privacy_{false};
  mutable std::mutex mutex_;
  std::vector<Call> calls_;
};

}  // namespace qiro::testing
