#include "logic/progress_keeping_file.h"

namespace qiro {

ProgressKeepingFile::ProgressKeepingFile(std::unique_ptr<PackageFile> file, std::chrono::milliseconds interval,
                                         std::function<void(std::uint64_t written)> save, std::function<void()> forget)
    : file_(std::move(file)), interval_(interval), save_(std::move(save)), forget_(std::move(forget)) {}

void ProgressKeepingFile::restart() {
  touched_ = true;
  forget_();
  written_.reset();
  file_->restart();
  written_ = 0;
}

void ProgressKeepingFile::set_size(std::uint64_t bytes) {
  touched_ = true;
  file_->set_size(bytes);
  // Cut back below the count (the client's end of a broken body): only
  // what is left counts. (At the count itself nothing changes, so > and >=
  // cannot be told apart.)
  if (written_ && *written_ > bytes) written_ = bytes;
}

void ProgressKeepingFile::write(const char* data, std::size_t size) {
  touched_ = true;
  file_->write(data, size);
  // Counted only once the write returned: these bytes are the file's now.
  written_ = written_.value_or(0) + size;
  const auto now = std::chrono::steady_clock::now();
  if (now - last_save_ >= interval_) {
    last_save_ = now;
    save_(*written_);
  }
}

void ProgressKeepingFile::keep(std::uint64_t bytes) {
  touched_ = true;
  file_->keep(bytes);
  written_ = bytes;
}

void ProgressKeepingFile::close() { file_->close(); }

}  // namespace qiro
