#include "trace/support_log_writer.h"

#include <string>

namespace qiro {

bool append_support_log_record(SupportLogFile& file, std::string_view record, bool turn_held, std::uint64_t limit) {
  std::optional<std::uint64_t> size = file.size();
  if (!size) return false;
  if (turn_held && plan_support_log_write(*size, record.size(), limit).start_over) {
    if (!file.start_over()) return false;
    // Measured again: the file now open may be the new one, or the old one
    // where it could not be moved aside (someone holds the older file),
    // which then goes on growing rather than losing lines.
    size = file.size();
    if (!size) return false;
  }
  // A writer without the turn never begins a file: the mark would be
  // missing, or a second one would follow it from the writer with the turn.
  if (*size == 0 && !turn_held) return false;
  std::string bytes;
  if (*size == 0) bytes = kUtf8Bom;
  bytes += record;
  if (file.append(bytes) == bytes.size()) return true;
  // The length before the write is where this record began: with the turn
  // nobody else writes meanwhile. Without it another copy's line may have
  // landed in between and goes too, which is better than a torn one.
  // Should the cut itself fail, nothing better is left to try here: the
  // disk that tore the line has no room for a line end either.
  file.cut_back(*size);
  return false;
}

}  // namespace qiro
