// How a record reaches the log file, against a file in memory that can be
// made full, hold lines of another copy, or refuse to be moved aside.
#include "trace/support_log_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>

namespace qiro::testing {
namespace {

const std::string kRecord = "2027-01-03 09:21:07.123 qiro_download: status 200\r\n";

// A disk with room for `capacity` bytes of the log in all.
class MemoryLogFile : public SupportLogFile {
 public:
  std::string bytes;
  std::string older;
  std::uint64_t capacity = UINT64_MAX;
  bool moves = true;               // false: the older file is held, the log cannot be moved
  std::string written_by_another;  // lands in the new file as soon as it exists
  bool cuts = true;

  int sizes_told = INT_MAX;  // how many times the size can be told before the file fails to

  std::optional<std::uint64_t> size() override {
    if (sizes_told-- <= 0) return std::nullopt;
    return bytes.size();
  }
  std::uint64_t append(std::string_view data) override {
    const std::uint64_t room = capacity > bytes.size() ? capacity - bytes.size() : 0;
    const std::size_t taken = static_cast<std::size_t>(std::min<std::uint64_t>(room, data.size()));
    bytes.append(data.substr(0, taken));
    return taken;
  }
  bool cut_back(std::uint64_t length) override {
    if (!cuts) return false;
    if (length < bytes.size()) bytes.resize(static_cast<std::size_t>(length));
    return true;
  }
  bool start_over() override {
    if (!moves) return true;
    older = std::move(bytes);
    bytes = written_by_another;
    return true;
  }
};

bool ends_on_line_end(const std::string& bytes) {
  return bytes.size() >= 2 && bytes.substr(bytes.size() - 2) == "\r\n";
}

// A full disk with room for any count of bytes: the file keeps all of the
// record or none of it, so it ends on a line end (or holds nothing, not even
// a mark without a line), and the next line once there is room stands on a
// line of its own.
TEST(SupportLogWriter, ARecordAgainstAFullDiskLeavesNoFragment) {
  for (const std::string& before : {std::string(), std::string(kUtf8Bom) + kRecord}) {
    const std::size_t whole = before.size() + (before.empty() ? kUtf8Bom.size() : 0) + kRecord.size();
    for (std::size_t capacity = before.size(); capacity <= whole; ++capacity) {
      SCOPED_TRACE(::testing::Message() << before.size() << " bytes before, room for " << capacity);
      MemoryLogFile file;
      file.bytes = before;
      file.capacity = capacity;
      const bool written = append_support_log_record(file, kRecord, true);
      EXPECT_EQ(written, capacity == whole);
      EXPECT_EQ(file.bytes, written ? before + (before.empty() ? std::string(kUtf8Bom) : "") + kRecord : before);

      file.capacity = UINT64_MAX;
      ASSERT_TRUE(append_support_log_record(file, kRecord, true));
      EXPECT_TRUE(ends_on_line_end(file.bytes));
      EXPECT_EQ(file.bytes.rfind(kRecord), file.bytes.size() - kRecord.size());
      EXPECT_EQ(file.bytes.substr(0, kUtf8Bom.size()), kUtf8Bom);
      EXPECT_EQ(file.bytes.find(kUtf8Bom, 1), std::string::npos);
    }
  }
}

// The mark is decided from the file as it is once moved aside, not before.
TEST(SupportLogWriter, TheMarkGoesOnlyBeforeTheFirstRecordOfAFileWhateverHappensInTheMove) {
  struct Case {
    const char* name;
    bool moves;
    std::string written_by_another;
    std::string expected;
    std::string expected_older;
  };
  const std::string full = std::string(kUtf8Bom) + std::string(200, 'x') + "\r\n";
  const std::string other = "2027-01-03 09:21:07.100 another copy\r\n";
  const Case table[] = {
      {"moved", true, "", std::string(kUtf8Bom) + kRecord, full},
      {"not moved: the same file goes on", false, "", full + kRecord, ""},
      {"another copy's line came first", true, std::string(kUtf8Bom) + other, std::string(kUtf8Bom) + other + kRecord,
       full},
  };
  for (const Case& row : table) {
    SCOPED_TRACE(row.name);
    MemoryLogFile file;
    file.bytes = full;
    file.moves = row.moves;
    file.written_by_another = row.written_by_another;
    EXPECT_TRUE(append_support_log_record(file, kRecord, true, full.size() + 10));
    EXPECT_EQ(file.bytes, row.expected);
    EXPECT_EQ(file.older, row.expected_older);
  }
}

// A file whose length cannot be told, before the record or once moved
// aside: nothing is written, and the record is reported as lost.
TEST(SupportLogWriter, AFileWhoseSizeCannotBeToldGetsNothing) {
  const std::string full = std::string(kUtf8Bom) + std::string(200, 'x') + "\r\n";
  for (const int sizes_told : {0, 1}) {
    SCOPED_TRACE(sizes_told);
    MemoryLogFile file;
    file.bytes = full;
    file.sizes_told = sizes_told;
    EXPECT_FALSE(append_support_log_record(file, kRecord, true, full.size() + 10));
    EXPECT_EQ(file.bytes + file.older, full);
  }
}

// Without the turn another copy may be moving the file or beginning a new
// one: the record is appended to a file that has begun, and nothing more.
TEST(SupportLogWriter, WithoutTheTurnAFileIsNeitherMovedNorBegun) {
  const std::string full = std::string(kUtf8Bom) + std::string(200, 'x') + "\r\n";
  MemoryLogFile file;
  file.bytes = full;
  EXPECT_TRUE(append_support_log_record(file, kRecord, false, full.size() + 10));
  EXPECT_EQ(file.bytes, full + kRecord);
  EXPECT_EQ(file.older, "");

  MemoryLogFile empty;
  EXPECT_FALSE(append_support_log_record(empty, kRecord, false));
  EXPECT_EQ(empty.bytes, "");
}

}  // namespace
}  // namespace qiro::testing
