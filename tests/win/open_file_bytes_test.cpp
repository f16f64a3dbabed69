/*
 * Writes three four-byte marks far apart in a temporary file, then reads them back by offset
 * through the same open handle, last one first, so no read can lean on the position left by the
 * one before.
 */
#include "win/open_file_bytes.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <array>

#include "logic/os_error.h"
#include "tests/support/windows/temp_folder.h"

namespace {

// Bytes at chosen offsets, past 4 GiB too (a sparse file: nothing is written
// in between), and a read beyond the end refused.
TEST(OpenFileBytes, ReadsAtAnyOffsetAndNotBeyondTheEnd) {
  qiro::test::TempFolder temp(u"qiro bytes");
  const qiro::Text path = temp / u"sparse.bin";
  HANDLE file = CreateFileW(reinterpret_cast<const wchar_t*>(path.c_str()), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                            CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  const auto write_at = [&](std::uint64_t at, const char* text) {
    LARGE_INTEGER where{};
    where.QuadPart = static_cast<LONGLONG>(at);
    ASSERT_TRUE(SetFilePointerEx(file, where, nullptr, FILE_BEGIN));
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file, text, 4, &written, nullptr));
  };
  // Equals 21474836483. Cut to 32 bits it would be 3, inside the first mark, so a truncated offset
  // reads the wrong bytes.
  constexpr std::uint64_t kHigh = (std::uint64_t{5} << 32) + 3;
  write_at(0, "head");
  write_at(1000, "mid.");
  write_at(kHigh, "tail");

  const qiro::win::OpenFileBytes bytes(file);
  EXPECT_EQ(bytes.size(), kHigh + 4);
  std::array<std::uint8_t, 4> got{};
  const auto read = [&](std::uint64_t at) {
    bytes.read_exact(at, got);
    return std::string(got.begin(), got.end());
  };
  EXPECT_EQ(read(kHigh), "tail");
  EXPECT_EQ(read(1000), "mid.");
  EXPECT_EQ(read(0), "head");
  // Only three bytes remain from here, one short of the buffer.
  EXPECT_THROW(bytes.read_exact(kHigh + 1, got), qiro::OsError);
  // Adding the length of 4 to this offset wraps round to 3, so a bounds check by plain addition
  // would let it pass.
  EXPECT_THROW(bytes.read_exact(~std::uint64_t{0}, got), qiro::OsError);
  CloseHandle(file);
}

}  // namespace
