// The package stub finds its own file by the path Windows gives the running
// program: the whole path and nothing after it, whatever buffer it took.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "tools/package/stub/self_file.h"

namespace qiro::package {
namespace {

TEST(StubSelfFile, TheRunningProgramsPathIsWholeWithNothingAfterIt) {
  const std::wstring path = running_program_path();
  EXPECT_EQ(path.find(L'\0'), std::wstring::npos);
  EXPECT_TRUE(path.ends_with(L"\\stub_parts_tests.exe"));
  EXPECT_NE(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(SelfFile::open_running_program().path(), path);
}

}  // namespace
}  // namespace qiro::package
