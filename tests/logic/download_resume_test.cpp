// A transfer that breaks off keeps its bytes and continues them: on the next
// click, or within the same one after a short wait.
#include <gtest/gtest.h>

#include "logic/resume_record.h"
#include "tests/logic/download_controller_fixture.h"
#include "tests/trace/recording_failure_sink.h"

namespace qiro::testing {
namespace {

constexpr char kETag[] = "\"pkg-v1\"";

std::vector<Text> status_sequence(std::initializer_list<Text> texts) { return texts; }

// The first step line that begins "qiro_download: <start>", or empty.
std::string step_line(const RecordingFailureSink& sink, const std::string& start) {
  for (const std::string& line : sink.lines()) {
    if (line.rfind("qiro_download: " + start, 0) == 0) return line;
  }
  return {};
}

class DownloadResumeTest : public DownloadControllerTest {
 protected:
  std::string length() const { return std::to_string(package_.size()); }

  // The package's first `end` bytes of a 200 with a strong ETag, then a reset.
  ScriptedReply broken_whole(std::size_t end, const std::string& etag = kETag) const {
    return {
        "HTTP/1.1 200 OK\r\nETag: " + etag + "\r\nContent-Length: " + length() + "\r\n\r\n" + package_.substr(0, end),
        Then::Reset, std::chrono::milliseconds(300)};
  }
  // The bytes from `from` of a 206 that continues there; all of them, or up
  // to `end` and then a reset.
  ScriptedReply rest(std::size_t from, std::optional<std::size_t> end = std::nullopt) const {
    const std::size_t last = package_.size() - 1;
    ScriptedReply reply{"HTTP/1.1 206 Partial Content\r\nETag: " + std::string(kETag) + "\r\nContent-Range: bytes " +
                        std::to_string(from) + "-" + std::to_string(last) + "/" + length() +
                        "\r\nContent-Length: " + std::to_string(package_.size() - from) + "\r\n\r\n" +
                        package_.substr(from, end ? *end - from : std::string::npos)};
    if (end) {
      reply.then = Then::Reset;
      reply.stall = std::chrono::milliseconds(300);
    }
    return reply;
  }
  ScriptedReply whole_with_etag(const std::string& etag) const {
    return {"HTTP/1.1 200 OK\r\nETag: " + etag + "\r\nContent-Length: " + length() + "\r\n\r\n" + package_};
  }

  Text partial() { return partial_path(Destination::CDrive); }
  Text record_path() { return resume_record_file(partial()); }
  std::optional<ResumeRecord> record_on_disk() {
    const auto bytes = services_.read_file(record_path());
    if (!bytes) return std::nullopt;
    return parse_resume_record(*bytes, package_url_on(server_->host_port()), max_package_bytes_).record;
  }
  // A partial file with these bytes and a valid record that names `written`
  // of them, as a broken attempt leaves them.
  void leave_a_kept_partial(const std::string& bytes, std::uint64_t written) {
    services_.files->create_folder_tree(u"c:\\qiro_plakor\\_download");
    services_.files->write_file(partial(), bytes);
    ResumeRecord record;
    record.package_url = package_url_on(server_->host_port());
    record.point.url = record.package_url;
    record.point.offset = written;
    record.point.complete_length = package_.size();
    record.point.validator = kETag;
    services_.files->write_file(record_path(), format_resume_record(record));
  }
  std::string request(std::size_t index) const {
    const auto requests = server_->requests();
    return index < requests.size() ? requests[index] : std::string();
  }
  static bool asks_for_range_from(const std::string& request, std::size_t offset) {
    return request.find("\r\nRange: bytes=" + std::to_string(offset) + "-\r\nIf-Range: " + kETag + "\r\n") !=
           std::string::npos;
  }
  Text size_text() const { return size_status_text(static_cast<std::int64_t>(package_.size())); }
};

TEST_F(DownloadResumeTest, ABrokenTransferIsKeptAndTheNextClickFetchesOnlyTheRest) {
  RecordingFailureSink sink;
  retry_schedule_.delays = {};  // the first click ends with the break
  prepare({broken_whole(1000), rest(1000)}, Destination::CDrive);
  download();
  expect_failed();
  // What arrived, and a record that names exactly that much.
  EXPECT_EQ(services_.read_file(partial()), package_.substr(0, 1000));
  const auto record = record_on_disk();
  ASSERT_TRUE(record) << "no valid record beside the partial file";
  EXPECT_EQ(record->point.offset, 1000u);
  EXPECT_EQ(record->point.complete_length, package_.size());
  EXPECT_EQ(record->point.validator, kETag);
  EXPECT_EQ(record->point.url, package_url_on(server_->host_port()));

  download();
  expect_done(package_path(Destination::CDrive));
  EXPECT_FALSE(asks_for_range_from(request(0), 0)) << request(0);
  EXPECT_TRUE(asks_for_range_from(request(1), 1000)) << request(1);
  EXPECT_FALSE(services_.exists(record_path())) << "a finished download leaves nothing to continue";
  EXPECT_EQ(step_line(sink, "continuing"),
            "qiro_download: continuing the kept file at byte 1000 of " + length() + " (If-Range ETag)");
  EXPECT_EQ(step_line(sink, "the server continues"), "qiro_download: the server continues the kept file at byte 1000");
  // The size shown is the whole package's, also when only the rest comes.
  EXPECT_EQ(window_->statuses().back(), kStatusCompleted);
  const auto maxima = window_->events_of(Call::SetProgressMax);
  ASSERT_EQ(maxima.size(), 2u);
  EXPECT_EQ(maxima[1].value, static_cast<std::int64_t>(package_.size()));
}

TEST_F(DownloadResumeTest, ABrokenTransferWithoutAValidatorIsNotKeptAndNotTriedAgain) {
  RecordingFailureSink sink;
  prepare({{"HTTP/1.1 200 OK\r\nContent-Length: " + length() + "\r\n\r\n" + package_.substr(0, 1000), Then::Reset,
            std::chrono::milliseconds(300)},
           ok_reply(package_)},
          Destination::CDrive);
  download();
  expect_failed();
  EXPECT_EQ(server_->requests().size(), 1u);
  expect_no_package_at(Destination::CDrive);
  EXPECT_FALSE(services_.exists(record_path()));
  EXPECT_EQ(sink.line_about("keeping the partial download"),
            "qiro_download: keeping the partial download: the transfer cannot be continued later (the server gave "
            "neither a strong ETag nor a strong Last-Modified); the partial file is deleted");
}

// What a killed program leaves: the record written while the body arrived,
// naming the bytes that reached the file, never the length it was enlarged to.
TEST_F(DownloadResumeTest, WhileTheBodyArrivesTheRecordFollowsTheBytesWritten) {
  resume_record_interval_ = std::chrono::milliseconds(0);
  prepare({{"HTTP/1.1 200 OK\r\nETag: " + std::string(kETag) + "\r\nContent-Length: " + length() + "\r\n\r\n" +
                package_.substr(0, 1000),
            Then::Stall, std::chrono::milliseconds(60000)}},
          Destination::CDrive, std::chrono::milliseconds(60000));
  window_->run_on_ui([&] { controller_->start(window_->client()); });
  ASSERT_TRUE(eventually([&] {
    const auto record = record_on_disk();
    return record && record->point.offset == 1000;
  })) << "no record of the bytes so far while the body arrives";
  EXPECT_TRUE(window_->events_of(Call::SetDownloadEnabled).size() == 1) << "the attempt still runs";
  controller_->stop();
}

// A kept partial whose server sends a new whole file and breaks off before
// its first byte: the file was emptied, so neither it nor a record stays.
TEST_F(DownloadResumeTest, AStartOverThatBreaksOffAtOnceLeavesNothingToContinue) {
  prepare({{"HTTP/1.1 200 OK\r\nETag: \"pkg-v2\"\r\nTransfer-Encoding: chunked\r\n\r\n", Then::Reset,
            std::chrono::milliseconds(300)}},
          Destination::CDrive);
  leave_a_kept_partial(package_.substr(0, 3000), 3000);
  download();
  expect_failed();
  EXPECT_TRUE(asks_for_range_from(request(0), 3000)) << request(0);
  expect_no_package_at(Destination::CDrive);
  EXPECT_FALSE(services_.exists(record_path()));
}

TEST_F(DownloadResumeTest, RetriesWithinOneClickContinueWhereEachTryStopped) {
  RecordingFailureSink sink;
  retry_schedule_.delays = {std::chrono::milliseconds(1), std::chrono::milliseconds(2), std::chrono::milliseconds(3)};
  prepare({broken_whole(1000), rest(1000, 2500), rest(2500, 4000), rest(4000)}, Destination::CDrive);
  download();

  expect_done(package_path(Destination::CDrive));
  ASSERT_EQ(server_->requests().size(), 4u);
  EXPECT_TRUE(asks_for_range_from(request(1), 1000)) << request(1);
  EXPECT_TRUE(asks_for_range_from(request(2), 2500)) << request(2);
  EXPECT_TRUE(asks_for_range_from(request(3), 4000)) << request(3);
  EXPECT_EQ(window_->statuses(),
            status_sequence({kStatusStarted, size_text(), kStatusReconnecting, size_text(), kStatusReconnecting,
                             size_text(), kStatusReconnecting, size_text(), kStatusChecking, kStatusCompleted}));
  EXPECT_EQ(window_->events_of(Call::SetDownloadEnabled).size(), 1u) << "the button stays disabled while it waits";
  EXPECT_EQ(step_line(sink, "download: try 2"),
            "qiro_download: download: try 2 in 1 ms (the transfer broke off, from byte 1000)");
  EXPECT_EQ(step_line(sink, "download: try 4"),
            "qiro_download: download: try 4 in 3 ms (the transfer broke off, from byte 4000)");
}

TEST_F(DownloadResumeTest, ThreeRetriesAreTheMostOneClickMakes) {
  retry_schedule_.delays = {std::chrono::milliseconds(1), std::chrono::milliseconds(1), std::chrono::milliseconds(1)};
  prepare({broken_whole(1000), rest(1000, 2000), rest(2000, 3000), rest(3000, 4000), rest(4000)}, Destination::CDrive);
  download();
  expect_failed();
  EXPECT_EQ(server_->requests().size(), 4u);
  EXPECT_EQ(services_.read_file(partial()), package_.substr(0, 4000))
      << "the fourth try's bytes stay for the next click";
  ASSERT_TRUE(record_on_disk());
  EXPECT_EQ(record_on_disk()->point.offset, 4000u);
}

TEST_F(DownloadResumeTest, ABusyGatewayIsAskedAgainAfterTheWaitItNames) {
  RecordingFailureSink sink;
  retry_schedule_.delays = {std::chrono::milliseconds(1)};
  prepare({{"HTTP/1.1 503 Service Unavailable\r\nRetry-After: 1\r\nContent-Length: 0\r\n\r\n"}, ok_reply(package_)},
          Destination::CDrive);
  download();
  expect_done(package_path(Destination::CDrive));
  EXPECT_EQ(step_line(sink, "download: try 2"), "qiro_download: download: try 2 in 1000 ms (the server answered 503)");
  EXPECT_EQ(window_->statuses(),
            status_sequence({kStatusStarted, kStatusReconnecting, size_text(), kStatusChecking, kStatusCompleted}));
}

TEST_F(DownloadResumeTest, AServerThatSendsTheWholeFileAgainStartsItOver) {
  RecordingFailureSink sink;
  prepare({ok_reply(package_)}, Destination::CDrive);
  leave_a_kept_partial(package_.substr(0, 3000), 3000);
  download();
  expect_done(package_path(Destination::CDrive));
  EXPECT_TRUE(asks_for_range_from(request(0), 3000)) << request(0);
  EXPECT_EQ(step_line(sink, "the server sends"), "qiro_download: the server sends the whole file again (200)");
}

TEST_F(DownloadResumeTest, ARefusedResumeFetchesTheWholeFileOnceMore) {
  RecordingFailureSink sink;
  prepare(
      {{"HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */" + length() + "\r\nContent-Length: 0\r\n\r\n",
        Then::KeepOpen},
       ok_reply(package_)},
      Destination::CDrive);
  leave_a_kept_partial(package_.substr(0, 3000), 3000);
  download();
  expect_done(package_path(Destination::CDrive));
  ASSERT_EQ(server_->requests().size(), 2u);
  EXPECT_EQ(request(1).find("Range:"), std::string::npos) << request(1);
  EXPECT_NE(sink.line_about("continuing the partial download").find("the whole file is fetched again"),
            std::string::npos);
}

TEST_F(DownloadResumeTest, ARefusedResumeIsAskedAgainOnlyOnce) {
  // The first 416 answers the resume, the second the request for the whole
  // file, which the client does not see as a refusal: it fails as any error.
  const ScriptedReply refused{
      "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */" + length() + "\r\nContent-Length: 0\r\n\r\n",
      Then::KeepOpen};
  prepare({refused, refused, ok_reply(package_)}, Destination::CDrive);
  leave_a_kept_partial(package_.substr(0, 3000), 3000);
  download();
  expect_failed();
  EXPECT_EQ(server_->requests().size(), 2u);
  EXPECT_FALSE(services_.exists(record_path()));
}

// A partial file whose bytes are not the package's (a disk fault, or
// somebody who wrote there): the check refuses the whole, both files go, and
// the next click fetches it all.
TEST_F(DownloadResumeTest, APoisonedPartialIsRefusedAndGoesWithItsRecord) {
  prepare({rest(3000), ok_reply(package_)}, Destination::CDrive);
  leave_a_kept_partial(std::string(3000, 'X'), 3000);
  download();
  expect_failed();
  EXPECT_EQ(verifier_->calls().size(), 1u);
  expect_no_package_at(Destination::CDrive);
  EXPECT_FALSE(services_.exists(record_path()));

  download();
  expect_done(package_path(Destination::CDrive));
  EXPECT_EQ(request(1).find("Range:"), std::string::npos) << request(1);
}

TEST_F(DownloadResumeTest, ClosingWhileItWaitsEndsTheWaitAndKeepsTheBytes) {
  // A wait no test could outlast: only the close can end it.
  retry_schedule_.delays = {std::chrono::minutes(10)};
  prepare({broken_whole(1000), rest(1000)}, Destination::CDrive);
  window_->run_on_ui([&] { controller_->start(window_->client()); });
  ASSERT_TRUE(eventually([&] {
    const auto statuses = window_->statuses();
    return !statuses.empty() && statuses.back() == kStatusReconnecting;
  }));
  window_->begin_closing();
  window_->run_on_ui([&] { controller_->stop(); });
  controller_.reset();
  EXPECT_EQ(server_->requests().size(), 1u);
  EXPECT_EQ(services_.read_file(partial()), package_.substr(0, 1000));
  ASSERT_TRUE(record_on_disk());
  EXPECT_EQ(record_on_disk()->point.offset, 1000u);
}

// --- A kept partial file that cannot be continued ---------------------------

struct UnusableCase {
  const char* name;
  // What lies beside the partial file of 3000 good bytes.
  std::function<std::string(const std::string& good_record)> record;
  std::uint64_t file_bytes;
  const char* reason;
};

void PrintTo(const UnusableCase& c, std::ostream* os) { *os << c.name; }

class UnusablePartial : public DownloadResumeTest, public ::testing::WithParamInterface<UnusableCase> {};

TEST_P(UnusablePartial, StartsOverFromByteZeroAndSaysWhy) {
  const UnusableCase& c = GetParam();
  RecordingFailureSink sink;
  prepare({ok_reply(package_)}, Destination::CDrive);
  leave_a_kept_partial(package_.substr(0, c.file_bytes), 3000);
  services_.files->write_file(record_path(), c.record(*services_.read_file(record_path())));
  download();
  expect_done(package_path(Destination::CDrive));
  EXPECT_EQ(request(0).find("Range:"), std::string::npos) << request(0);
  EXPECT_FALSE(services_.exists(record_path()));
  EXPECT_NE(sink.line_about("keeping the partial download").find(c.reason), std::string::npos)
      << ::testing::PrintToString(sink.lines());
}

std::string same(const std::string& record) { return record; }

INSTANTIATE_TEST_SUITE_P(Records, UnusablePartial,
                         ::testing::Values(UnusableCase{"Damaged",
                                                        [](const std::string& r) { return r.substr(0, r.size() / 2); },
                                                        3000, "cut short"},
                                           UnusableCase{"Edited",
                                                        [](const std::string& r) {
                                                          std::string edited = r;
                                                          edited[edited.find("written=3000") + 8] = '2';
                                                          return edited;
                                                        },
                                                        3000, "checksum"},
                                           UnusableCase{"Foreign",
                                                        [](const std::string& r) {
                                                          std::string body = r.substr(0, r.rfind("checksum="));
                                                          body.replace(body.find("package=http://") + 15, 0, "other.");
                                                          return with_resume_checksum(body);
                                                        },
                                                        3000, "another package URL"},
                                           UnusableCase{"FileShorterThanItsRecord", same, 2000, "fewer than the 3000"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qiro::testing
