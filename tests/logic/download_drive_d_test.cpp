// The D: destination on a machine that has a d: drive. Under Wine this runs
// in its own executable, whose test run maps d: to a folder of the build.
#include <gtest/gtest.h>

#include "tests/logic/download_controller_fixture.h"

namespace qiro::testing {
namespace {

class DriveDDownload : public DownloadControllerTest {
 protected:
  void SetUp() override {
#ifndef _WIN32
    services_.host().mount('d');
#endif
    DownloadControllerTest::SetUp();
  }
};

TEST_F(DriveDDownload, PutsTheVerifiedPackageUnderDQiroPlakor) {
  ASSERT_TRUE(services_.folder_exists(u"d:\\")) << "this test needs a d: drive";
  prepare({ok_reply(package_)}, Destination::DDrive);
  download();

  expect_done(u"d:\\qiro_plakor\\_download\\qiro_plakor.exe");
  EXPECT_EQ(window_->statuses(),
            (std::vector<Text>{kStatusStarted, size_status_text(static_cast<std::int64_t>(package_.size())),
                               kStatusChecking, kStatusCompleted}));
  EXPECT_EQ(desktop_.source->calls(), 0);
}

}  // namespace
}  // namespace qiro::testing
