#pragma once
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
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
    Text to = {};  // replace_file's target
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
  void create_folder(const Text& path, FolderAccess access) override {
    recorded("create_folder", path, [&] {
      inner_->create_folder(path, access);
      return 0;
    });
  }
  std::optional<AccessFacts> access_facts(const Text& path) override {
    return recorded("access_facts", path, [&]() -> std::optional<AccessFacts> {
      {
        std::lock_guard lock(mutex_);
        if (const auto pretended = pretended_facts_.find(path); pretended != pretended_facts_.end())
          return pretended->second;
      }
      return inner_->access_facts(path);
    });
  }
  void set_folder_access(const Text& path, FolderAccess access) override {
    recorded("set_folder_access", path, [&] {
      if (refuse_privacy_) throw OsError("setting the permissions of " + text_to_utf8(path), 5, "access is denied");
      inner_->set_folder_access(path, access);
      return 0;
    });
  }
  void empty_folder(const Text& path) override {
    recorded("empty_folder", path, [&] {
      inner_->empty_folder(path);
      return 0;
    });
  }
  // From now on set_folder_access fails as on a folder whose ACL we may not change.
  void refuse_privacy() { refuse_privacy_ = true; }
  // From now on replace_file fails, as when another program opened the
  // target in the meantime.
  void refuse_replacing() { refuse_replacing_ = true; }
  // From now on access_facts answers `facts` for `path`, whatever is there
  // (and whatever set_folder_access did): an owner or access entries that the
  // platform cannot make for real.
  void pretend_facts(const Text& path, AccessFacts facts) {
    std::lock_guard lock(mutex_);
    pretended_facts_[path] = std::move(facts);
  }
  // From now on closing a package file fails, as when a full disk refuses
  // the last bytes.
  void refuse_closing() { sizes_->refuse_closing = true; }
  // From now on delete_file and delete_if_present leave `path` where it is
  // and say so, as when a running program holds it.
  void refuse_deleting(const Text& path) {
    std::lock_guard lock(mutex_);
    undeletable_ = path;
  }
  void delete_if_present(const Text& path) override {
    bool refused = false;
    {
      std::lock_guard lock(mutex_);
      refused = undeletable_ == path;
    }
    recorded("delete_if_present", path, [&] {
      // As a running program's file: a plain access denied, never waited for.
      if (refused) throw OsError("deleting " + text_to_utf8(path), 5, "access is denied");
      inner_->delete_if_present(path);
      return 0;
    });
  }
  std::optional<FileIdentity> file_identity(const Text& path) noexcept override { return inner_->file_identity(path); }
  bool delete_file(const Text& path) noexcept override {
    bool refused = false;
    {
      std::lock_guard lock(mutex_);
      refused = undeletable_ == path;
    }
    const bool deleted = !refused && inner_->delete_file(path);
    record("delete_file", path, deleted);
    return deleted;
  }
  // The next `tries` moves fail as when another program holds the file
  // for a moment.
  void hold_replacing(int tries) { held_replaces_ = tries; }
  void replace_file(const Text& from, const Text& to) override {
    try {
      if (refuse_replacing_) throw OsError("moving " + text_to_utf8(from), 32, "in use");
      if (held_replaces_.fetch_sub(1) > 0) {
        throw OsError("moving " + text_to_utf8(from), 32, "in use", FileHold::HeldByAnother);
      }
      inner_->replace_file(from, to);
      record("replace_file", from, true, to);
    } catch (...) {
      record("replace_file", from, false, to);
      throw;
    }
  }
  std::unique_ptr<PackageFile> create_package_file(const Text& path) override {
    return recorded("create_package_file", path, [&]() -> std::unique_ptr<PackageFile> {
      return std::make_unique<RecordingPackageFile>(inner_->create_package_file(path), sizes_);
    });
  }
  ContinuedFile open_package_file_to_continue(const Text& path) override {
    return recorded("open_package_file_to_continue", path, [&]() -> ContinuedFile {
      ContinuedFile continued = inner_->open_package_file_to_continue(path);
      continued.file = std::make_unique<RecordingPackageFile>(std::move(continued.file), sizes_);
      return continued;
    });
  }
  // Every size a package file was given (an announced length, then the
  // bytes received), in order.
  std::vector<std::uint64_t> sizes_set() const {
    std::lock_guard lock(sizes_->mutex);
    return sizes_->sizes;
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
  // What the package files share with the file system that made them.
  struct Sizes {
    std::mutex mutex;
    std::vector<std::uint64_t> sizes;
    std::atomic<bool> refuse_closing{false};
  };
  class RecordingPackageFile final : public PackageFile {
   public:
    RecordingPackageFile(std::unique_ptr<PackageFile> inner, std::shared_ptr<Sizes> sizes)
        : inner_(std::move(inner)), sizes_(std::move(sizes)) {}
    void restart() override { inner_->restart(); }
    void set_size(std::uint64_t bytes) override {
      {
        std::lock_guard lock(sizes_->mutex);
        sizes_->sizes.push_back(bytes);
      }
      inner_->set_size(bytes);
    }
    void write(const char* data, std::size_t size) override { inner_->write(data, size); }
    void keep(std::uint64_t bytes) override { inner_->keep(bytes); }
    void close() override {
      inner_->close();
      if (sizes_->refuse_closing) throw OsError("closing the file", 112, "there is not enough space on the disk");
    }

   private:
    std::unique_ptr<PackageFile> inner_;
    std::shared_ptr<Sizes> sizes_;
  };

  void record(const char* operation, const Text& path, bool succeeded, const Text& to = {}) {
    std::lock_guard lock(mutex_);
    calls_.push_back({operation, path, succeeded, to});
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
  std::atomic<bool> refuse_replacing_{false};
  std::atomic<int> held_replaces_{0};
  mutable std::mutex mutex_;
  std::map<Text, AccessFacts> pretended_facts_;
  std::optional<Text> undeletable_;
  std::shared_ptr<Sizes> sizes_ = std::make_shared<Sizes>();
  std::vector<Call> calls_;
};

}  // namespace qiro::testing
