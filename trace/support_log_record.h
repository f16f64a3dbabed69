#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// What one line of the support log looks like on disk, and when the file
// starts over. Portable: the platform side reads the clock and the file's
// size, writes the bytes and renames the file.
namespace qiro {

// Notepad takes a file for UTF-8 without guessing when it starts with this.
inline constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// Once the log would grow past this, it becomes the one older file and a new
// one starts: the newest lines and one older file stay, about 2 MiB at most.
inline constexpr std::uint64_t kSupportLogLimit = 1024 * 1024;

// A line longer than this is cut: no single line may outgrow the file's
// bound, and nothing a server sends makes the log unreadable.
inline constexpr std::size_t kMaxSupportLogLine = 4096;

// The local wall-clock time a line is stamped with.
struct LocalTime {
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
};

// "YYYY-MM-DD hh:mm:ss.mmm <line>\r\n". `line` arrives from the trace with
// its controls escaped already; one longer than kMaxSupportLogLine bytes is
// cut at a character boundary and ends in " [cut]".
std::string support_log_record(const LocalTime& time, std::string_view line);

// How to append a record of `record_bytes` to a log holding `current_bytes`.
struct SupportLogWrite {
  bool start_over = false;  // move the log aside as the older file first
  bool bom = false;         // the file is new: the BOM goes before the record
};
SupportLogWrite plan_support_log_write(std::uint64_t current_bytes, std::size_t record_bytes,
                                       std::uint64_t limit = kSupportLogLimit);

}  // namespace qiro
