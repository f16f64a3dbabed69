#pragma once
#include <optional>
#include <string>

#include "logic/os_services.h"
#include "logic/resume_record.h"
#include "logic/text.h"

namespace qiro {

// The record of a kept partial file on disk. It is written beside its place
// and moved over it, so that a crash in the middle of a write leaves the
// previous record, never half of the new one; the checksum inside catches
// what a power cut may still leave.
class ResumeRecordFile {
 public:
  ResumeRecordFile(FileSystem& files, Text path);

  // The record there: none (record unset, refusal empty) when there is no
  // file, the reason when there is one that cannot be used.
  ParsedResumeRecord read(std::string_view expected_package_url, std::uint64_t max_length);
  // Throws OsError when it cannot be written.
  void write(const ResumeRecord& record);
  // Deletes the record and whatever a write left beside it; false when a
  // record stays. Touches nothing when this object knows there is none.
  bool remove() noexcept;

 private:
  Text beside() const;

  FileSystem& files_;
  Text path_;
  // False once this object knows there is none (read found none, remove
  // succeeded): an attempt that never had a record touches no such file.
  bool maybe_there_ = true;
};

}  // namespace qiro
