#include "logic/resume_record_file.h"

#include <exception>

namespace qiro {

ResumeRecordFile::ResumeRecordFile(FileSystem& files, Text path) : files_(files), path_(std::move(path)) {}

Text ResumeRecordFile::beside() const { return path_ + u".new"; }

ParsedResumeRecord ResumeRecordFile::read(std::string_view expected_package_url, std::uint64_t max_length) {
  if (!files_.access_facts(path_)) {
    maybe_there_ = false;
    return {};
  }
  const std::unique_ptr<ByteReader> reader = files_.open_for_reading(path_);
  // One byte past the bound is enough to know it is too large.
  std::string bytes(kMaxResumeRecordBytes + 1, '\0');
  std::size_t size = 0;
  while (size < bytes.size()) {
    const std::size_t got = reader->read(bytes.data() + size, bytes.size() - size);
    if (got == 0) break;
    size += got;
  }
  bytes.resize(size);
  return parse_resume_record(bytes, expected_package_url, max_length);
}

void ResumeRecordFile::write(const ResumeRecord& record) {
  maybe_there_ = true;
  files_.write_file(beside(), format_resume_record(record));
  files_.replace_file(beside(), path_);
}

bool ResumeRecordFile::remove() noexcept {
  if (!maybe_there_) return true;
  files_.delete_file(beside());
  bool gone = files_.delete_file(path_);
  try {
    gone = gone || !files_.access_facts(path_);
  } catch (...) {
  }
  maybe_there_ = !gone;
  return gone;
}

}  // namespace qiro
