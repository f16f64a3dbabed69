// The stub unpacks beside itself into qiro_plakor, always through a path in
// the \\?\ form so that deep package trees pass MAX_PATH on Windows. Wine
// does not enforce MAX_PATH, so no package run here shows a wrong form: the
// rules are checked on the function itself.
#include <gtest/gtest.h>

#include <string>

#include "tools/package/stub/unpacker.h"

namespace qiro::package {
namespace {

TEST(StubUnpackFolder, IsBesideTheProgramInItsLongPathForm) {
  const struct {
    const wchar_t* program;
    const wchar_t* folder;
  } cases[] = {
      {L"C:\\Users\\山田\\Desktop\\qiro_plakor.exe", L"\\\\?\\C:\\Users\\山田\\Desktop\\qiro_plakor"},
      {L"\\\\server\\share\\dl\\qiro_plakor.exe", L"\\\\?\\UNC\\server\\share\\dl\\qiro_plakor"},
      {L"\\\\?\\D:\\deep\\qiro_plakor.exe", L"\\\\?\\D:\\deep\\qiro_plakor"},
      {L"\\\\?\\UNC\\server\\share\\qiro_plakor.exe", L"\\\\?\\UNC\\server\\share\\qiro_plakor"},
  };
  for (const auto& c : cases) EXPECT_EQ(unpack_folder_for(c.program), c.folder) << "program: " << c.program;
}

}  // namespace
}  // namespace qiro::package
