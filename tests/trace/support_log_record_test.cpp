/*
 * Checks how a support log record is built and when the log starts over, using strings in place of
 * files and fixed times in place of the clock. support_log_record turns a time and a line into one
 * stamped record, and plan_support_log_write decides from sizes alone whether to move the log
 * aside and whether a BOM is due. The caller carries out that plan in order: start over, BOM,
 * record. The last test runs both together in that way.
 */
#include "trace/support_log_record.h"

#include <gtest/gtest.h>

#include <string>

namespace qiro::testing {
namespace {

TEST(SupportLogRecord, StampsTheLocalTimeToTheMillisecondAndEndsInCrLf) {
  struct Case {
    LocalTime time;
    std::string line;
    std::string record;
  };
  const Case cases[] = {
      {{2026, 12, 16, 10, 23, 45, 123},
       "qiro_download: status 200",
       "2026-12-16 10:23:45.123 qiro_download: status 200\r\n"},
      {{2027, 1, 2, 3, 4, 5, 7}, "x", "2027-01-02 03:04:05.007 x\r\n"},
      {{2026, 12, 31, 23, 59, 59, 999}, "", "2026-12-31 23:59:59.999 \r\n"},
      {{2026, 6, 1, 0, 0, 0, 0}, "キロプラコル", "2026-06-01 00:00:00.000 キロプラコル\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(support_log_record(c.time, c.line), c.record);
  }
}

TEST(SupportLogRecord, ALongLineIsCutAtACharacterAndSaysSo) {
  const LocalTime time{2026, 12, 16, 10, 23, 45, 123};
  // The stamp with its trailing space is 24 bytes, and the line limit does not count it.
  const std::size_t stamp = std::string("2026-12-16 10:23:45.123 ").size();

  const std::string longest(kMaxSupportLogLine, 'a');
  EXPECT_EQ(support_log_record(time, longest).substr(stamp), longest + "\r\n");

  const std::string one_more(kMaxSupportLogLine + 1, 'a');
  const std::string cut = support_log_record(time, one_more);
  // The mark fits inside the line limit and only CR LF comes on top, so " [cut]" costs the line
  // its last 6 bytes of room.
  EXPECT_EQ(cut.size(), stamp + kMaxSupportLogLine + 2);
  EXPECT_EQ(cut.substr(cut.size() - 8), " [cut]\r\n");

  // Three bytes per letter: the cut never splits one.
  std::string japanese;
  while (japanese.size() <= kMaxSupportLogLine) japanese += "キ";
  const std::string record = support_log_record(time, japanese);
  // The 8 bytes taken off the end are " [cut]" and CR LF. With room for 100 bytes before the mark,
  // 99 would be kept, which is 33 whole letters.
  const std::string kept = record.substr(stamp, record.size() - stamp - 8);
  EXPECT_LE(kept.size() + 6, kMaxSupportLogLine);
  EXPECT_EQ(kept.size() % 3, 0u);
  EXPECT_EQ(kept, japanese.substr(0, kept.size()));
  EXPECT_GT(kept.size() + 6 + 3, kMaxSupportLogLine);  // nothing more was dropped than the split letter
}

TEST(SupportLogRecord, ANewFileGetsTheBomAndAFullOneStartsOver) {
  struct Case {
    const char* name;
    std::uint64_t current;
    std::size_t record;
    bool start_over;
    bool bom;
  };
  // The bound is inclusive: limit - 40 plus 40 still fits, limit - 39 plus 40 is one too many. A
  // BOM is due whenever the record will be the first in its file.
  const Case cases[] = {
      {"new file", 0, 40, false, true},
      {"room left", 100, 40, false, false},
      {"ends exactly at the bound", kSupportLogLimit - 40, 40, false, false},
      {"one byte past the bound", kSupportLogLimit - 39, 40, true, true},
      {"already past the bound", kSupportLogLimit + 5, 1, true, true},
      {"an empty file is never moved aside", 0, kSupportLogLimit + 1, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SupportLogWrite write = plan_support_log_write(c.current, c.record);
    EXPECT_EQ(write.start_over, c.start_over);
    EXPECT_EQ(write.bom, c.bom);
  }
}

TEST(SupportLogRecord, AppendingByThePlanKeepsTheNewestLinesAndOneOlderFileWithinTheBound) {
  // Records take 32 bytes, or 33 from number 10 on, and the BOM 3. The first file holds 0 to 5
  // (195 bytes), since a seventh record would make 227. At the end the log holds 37 to 39 and the
  // older file 32 to 36.
  constexpr std::uint64_t kLimit = 200;
  std::string log;
  std::string older;
  std::string last_record;
  for (int i = 0; i < 40; ++i) {
    const std::string record = support_log_record({2026, 12, 16, 10, 0, 0, i}, "line " + std::to_string(i));
    const SupportLogWrite write = plan_support_log_write(log.size(), record.size(), kLimit);
    // Emptying the log here also drops the previous older file, and it must come before the BOM is
    // added.
    if (write.start_over) older = std::exchange(log, {});
    if (write.bom) log += kUtf8Bom;
    log += record;
    last_record = record;
    ASSERT_LE(log.size(), kLimit) << i;
  }
  EXPECT_EQ(log.substr(0, 3), kUtf8Bom);
  EXPECT_EQ(older.substr(0, 3), kUtf8Bom);
  EXPECT_EQ(log.substr(log.size() - last_record.size()), last_record);
  // The older file ends where the newer one begins.
  const std::string first_of_log = log.substr(3, log.find("\r\n") - 3);
  // The number follows the record's last space. Searching with "line " before it and CR LF after
  // it keeps 3 from matching 37.
  const int first_number = std::stoi(first_of_log.substr(first_of_log.rfind(' ') + 1));
  EXPECT_NE(older.find("line " + std::to_string(first_number - 1) + "\r\n"), std::string::npos);
  EXPECT_EQ(older.find("line " + std::to_string(first_number) + "\r\n"), std::string::npos);
}

}  // namespace
}  // namespace qiro::testing
