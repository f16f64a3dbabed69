#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

#include "trace/support_log_record.h"

// How one record reaches the support log: when the file starts over, when
// it gets its byte-order mark, and what is left of a record that did not fit
// (a full disk). Portable: the platform side opens, measures, writes, cuts
// and renames the file, and takes the writers' turn.
namespace qiro {

// The log file as one writer has it open for appending.
class SupportLogFile {
 public:
  virtual ~SupportLogFile() = default;
  // The file's length now; nullopt when it cannot be told.
  virtual std::optional<std::uint64_t> size() = 0;
  // Appends at the file's end; the count of bytes that reached the file,
  // fewer than `bytes` when it stopped part way (a full disk).
  virtual std::uint64_t append(std::string_view bytes) = 0;
  // Cuts the file back to `length`, never lengthening it; false when it
  // could not.
  virtual bool cut_back(std::uint64_t length) = 0;
  // Moves the file aside as the older log and opens whatever file is then
  // at the log's name (a new one, or the same when it could not be moved);
  // false when none could be opened.
  virtual bool start_over() = 0;
};

// Appends `record` (from support_log_record) to `file`. `turn_held`: this
// writer holds the turn that every copy of the program takes for one line.
// Only with the turn is the file moved aside or a new file begun, and the
// byte-order mark goes before a record exactly when the file is empty at the
// write, so every file holds one mark, at its start, whatever the copies
// do in between. A record that does not reach the file whole is cut back
// out of it, so the next line is never glued to a fragment. False when the
// record is not in the file.
bool append_support_log_record(SupportLogFile& file, std::string_view record, bool turn_held,
                               std::uint64_t limit = kSupportLogLimit);

}  // namespace qiro
