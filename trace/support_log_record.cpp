#include "trace/support_log_record.h"

#include <cstdio>

namespace qiro {
namespace {

constexpr std::string_view kCutMark = " [cut]";

// The longest prefix of `line` within `limit` bytes that does not end inside
// a UTF-8 sequence (continuation bytes are 10xxxxxx).
std::string_view cut_at_character(std::string_view line, std::size_t limit) {
  if (line.size() <= limit) return line;
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(line[end]) & 0xC0) == 0x80) --end;
  return line.substr(0, end);
}

}  // namespace

std::string support_log_record(const LocalTime& time, std::string_view line) {
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d.%03d ", time.year, time.month, time.day, time.hour,
                time.minute, time.second, time.millisecond);
  const bool cut = line.size() > kMaxSupportLogLine;
  if (cut) line = cut_at_character(line, kMaxSupportLogLine - kCutMark.size());
  std::string record = stamp;
  record += line;
  if (cut) record += kCutMark;
  record += "\r\n";
  return record;
}

SupportLogWrite plan_support_log_write(std::uint64_t current_bytes, std::size_t record_bytes, std::uint64_t limit) {
  SupportLogWrite write;
  // An empty file is never moved aside: there is nothing older to keep.
  write.start_over = current_bytes > 0 && current_bytes + record_bytes > limit;
  write.bom = current_bytes == 0 || write.start_over;
  return write;
}

}  // namespace qiro
