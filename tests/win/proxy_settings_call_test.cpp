// What a read of the user's proxy settings told, from the call's result and
// its error alone: real Windows answers "none stored" for a user who never
// set any, which Wine never does, and that must not count as a failure.
#include "win/proxy_settings_call.h"

#include <windows.h>
#include <winhttp.h>

#include <gtest/gtest.h>

namespace qiro::win {
namespace {

TEST(ProxySettingsCall, NoneStoredIsNoFailure) {
  struct Case {
    BOOL succeeded;
    DWORD last_error;
    ProxySettingsCall expected;
  };
  const Case table[] = {
      {TRUE, 0, ProxySettingsCall::Read},
      // A success leaves whatever error came before it.
      {TRUE, ERROR_WINHTTP_INTERNAL_ERROR, ProxySettingsCall::Read},
      {FALSE, ERROR_FILE_NOT_FOUND, ProxySettingsCall::NoneStored},
      {FALSE, ERROR_WINHTTP_INTERNAL_ERROR, ProxySettingsCall::Unreadable},
      {FALSE, ERROR_NOT_ENOUGH_MEMORY, ProxySettingsCall::Unreadable},
      {FALSE, ERROR_PATH_NOT_FOUND, ProxySettingsCall::Unreadable},
  };
  for (const Case& row : table) {
    SCOPED_TRACE(testing::Message() << row.succeeded << " " << row.last_error);
    EXPECT_EQ(classify_proxy_settings_call(row.succeeded, row.last_error), row.expected);
  }
}

}  // namespace
}  // namespace qiro::win
