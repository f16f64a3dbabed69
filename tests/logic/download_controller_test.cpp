#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <thread>

#include "logic/download_worker.h"
#include "tests/http/recording_doubles.h"
#include "tests/logic/download_controller_fixture.h"
#include "tests/trace/recording_failure_sink.h"

namespace qiro {
// Test names and failure messages show the destination by name.
inline void PrintTo(Destination destination, std::ostream* os) {
  *os << (destination == Destination::Desktop ? "Desktop" : destination == Destination::CDrive ? "CDrive" : "DDrive");
}
}  // namespace qiro

namespace qiro::testing {
namespace {

constexpr std::int64_t kGiB = std::int64_t{1} << 30;

std::vector<Text> status_sequence(std::initializer_list<Text> texts) { return texts; }

// --- Where the package goes --------------------------------------------------

class SuccessfulDownload : public DownloadControllerTest, public ::testing::WithParamInterface<Destination> {};

TEST_P(SuccessfulDownload, PutsTheVerifiedPackageIntoTheDestination) {
  const Destination destination = GetParam();
  RecordingFailureSink sink;
  prepare({ok_reply(package_)}, destination);
  download();

  const Text package = package_path(destination);
  expect_done(package);
  // The support log names what was fetched to where, once, and the check's verdict.
  std::vector<std::string> attempts;
  for (const std::string& line : sink.lines()) {
    if (line.rfind("qiro_download: download: ", 0) == 0) attempts.push_back(line);
  }
  EXPECT_EQ(attempts, std::vector<std::string>{"qiro_download: download: " + package_url_on(server_->host_port()) +
                                               " to " + text_to_utf8(package)});
  EXPECT_EQ(sink.line_about("package digest"),
            "qiro_download: package digest: accepted (sha256 " + digest_hex(package_) + ")");
  EXPECT_EQ(window_->statuses(),
            status_sequence({kStatusStarted, size_status_text(static_cast<std::int64_t>(package_.size())),
                             kStatusChecking, kStatusCompleted}));
  const auto maxima = window_->events_of(Call::SetProgressMax);
  ASSERT_EQ(maxima.size(), 1u);
  EXPECT_EQ(maxima[0].value, static_cast<std::int64_t>(package_.size()));
  const auto positions = window_->events_of(Call::SetProgressPosition);
  ASSERT_FALSE(positions.empty());
  EXPECT_EQ(positions.back().value, static_cast<std::int64_t>(package_.size()));

  // Folders made and checked, old files gone, the body into its own file,
  // which is checked and only then moved into place.
  std::vector<RecordingFileSystem::Call> expected_calls = fresh_attempt_calls(destination);
  expected_calls.push_back({"open_for_reading", partial_path(destination)});
  expected_calls.push_back({"replace_file", partial_path(destination), true, package});
  EXPECT_EQ(files_->calls(), expected_calls);
  // The check is told the destination's product folder, whose installed
  // release it compares with.
  const Text product_folder = package.substr(0, package.rfind(u"\\_download\\"));
  EXPECT_EQ(verifier_->calls(), (std::vector<RecordingVerifier::Call>{{partial_path(destination), product_folder}}));
  // The desktop is asked once: the folders made ready and the file fetched
  // into them come from that one answer, even if the desktop moves meanwhile.
  EXPECT_EQ(desktop_.source->calls(), destination == Destination::Desktop ? 1 : 0);

  const auto requests = server_->requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].rfind("GET /taliku/prog/qiro_plakor.exe HTTP/1.1\r\n", 0), 0u) << requests[0];
}

INSTANTIATE_TEST_SUITE_P(Destinations, SuccessfulDownload, ::testing::Values(Destination::Desktop, Destination::CDrive),
                         [](const auto& info) { return info.param == Destination::Desktop ? "Desktop" : "CDrive"; });

TEST_F(DownloadControllerTest, SelectionChangedBetweenTwoReadsMakesBothApplyAndTheLaterWin) {
  prepare({ok_reply(package_)}, Destination::Desktop);
  window_->select_after_read(Destination::Desktop, Destination::CDrive);
  download();

  expect_done(package_path(Destination::CDrive));
  const auto reads = window_->events_of(Call::IsDestinationSelected);
  ASSERT_EQ(reads.size(), 3u);
  EXPECT_EQ(reads[0].value, static_cast<int>(Destination::Desktop));
  EXPECT_EQ(reads[1].value, static_cast<int>(Destination::CDrive));
  EXPECT_EQ(reads[2].value, static_cast<int>(Destination::DDrive));
  const auto calls = files_->calls();
  ASSERT_GE(calls.size(), 9u);
  const std::vector<RecordingFileSystem::Call> folder_calls(calls.begin(), calls.begin() + 9);
  const Text desktop_product = desktop_.path + u"\\qiro_plakor";
  const std::vector<RecordingFileSystem::Call> expected_folder_calls{
      {"create_folder_tree", desktop_.path},
      {"create_folder", desktop_product},
      {"access_facts", desktop_product},
      {"create_folder", desktop_product + u"\\_download"},
      {"access_facts", desktop_product + u"\\_download"},
      {"create_folder", u"c:\\qiro_plakor"},
      {"access_facts", u"c:\\qiro_plakor"},
      {"create_folder", u"c:\\qiro_plakor\\_download"},
      {"access_facts", u"c:\\qiro_plakor\\_download"},
  };
  EXPECT_EQ(folder_calls, expected_folder_calls);
  EXPECT_TRUE(services_.folder_exists(desktop_.path + u"\\qiro_plakor\\_download"));
  EXPECT_FALSE(services_.exists(package_path(Destination::Desktop)));
}

// --- What the server answers -------------------------------------------------

struct TransferCase {
  const char* name;
  std::vector<ScriptedReply> replies;
  bool succeeds;
  std::vector<Text> statuses;
  // The package file afterwards; nullopt: none. Only a package that passed
  // the check is there; nothing is left under the partial file's name.
  std::optional<std::string> file_after;
  std::int32_t last_progress_max = -1;  // -1: no work-begin event
  std::chrono::milliseconds read_timeout = kDownloadReadTimeout;
  // What the window may show instead when the system reads the server's
  // abortive close as a clean one (Wine may): the check then refuses.
  std::optional<std::vector<Text>> statuses_if_read_as_closed = std::nullopt;
};

void PrintTo(const TransferCase& c, std::ostream* os) { *os << c.name; }

std::vector<TransferCase> transfer_cases() {
  const std::string package = test_package();
  const std::string size = std::to_string(package.size());
  const Text size_text = size_status_text(static_cast<std::int64_t>(package.size()));
  std::string wrong = package;
  wrong[100] ^= 0x20;
  std::vector<ScriptedReply> fifteen_redirects;
  for (int i = 1; i <= 15; ++i) fifteen_redirects.push_back(redirect_reply("/hop/" + std::to_string(i)));
  fifteen_redirects.push_back(ok_reply(package));  // never asked for
  const std::string head = package.substr(0, 1000);
  return {
      {"Plain",
       {ok_reply(package)},
       true,
       {kStatusStarted, size_text, kStatusChecking, kStatusCompleted},
       package,
       static_cast<std::int32_t>(package.size())},
      {"NoAnnouncedLength",
       {{"HTTP/1.1 200 OK\r\n\r\n" + package}},
       true,
       {kStatusStarted, u"ファイルサイズ:0 Byte", kStatusChecking, kStatusCompleted},
       package,
       0},
      {"RedirectFollowed",
       {redirect_reply("/mirror/qiro_plakor.exe"), ok_reply(package)},
       true,
       {kStatusStarted, size_text, kStatusChecking, kStatusCompleted},
       package,
       static_cast<std::int32_t>(package.size())},
      {"NotFound",
       {{"HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found"}},
       false,
       {kStatusStarted, u"ファイルサイズ:9 Byte", kStatusFailed},
       std::nullopt,
       9},
      // The GET ends without a body, and the check of the empty file refuses it.
      {"FifteenRedirects", fifteen_redirects, false, {kStatusStarted, kStatusChecking, kStatusFailed}, std::nullopt},
      {"DigestMismatch",
       {ok_reply(wrong)},
       false,
       {kStatusStarted, size_text, kStatusChecking, kStatusFailed},
       std::nullopt,
       static_cast<std::int32_t>(package.size())},
      // From 2 GiB up the size text shows the whole number and the bar is
      // scaled; the short body then fails the attempt as cut short, before
      // any check. Above the
      // largest package (4 GiB unless the build says otherwise) the attempt
      // fails before the file is enlarged, so no size is shown.
      {"ThreeGibAnnounced",
       {{"HTTP/1.1 200 OK\r\nContent-Length: 3221225472\r\n\r\n" + head}},
       false,
       {kStatusStarted, u"ファイルサイズ:3221225472 Byte", kStatusFailed},
       std::nullopt,
       static_cast<std::int32_t>(3 * kGiB / 2)},
      {"FiveGibAnnounced",
       {{"HTTP/1.1 200 OK\r\nContent-Length: 5368709120\r\n\r\n" + head}},
       false,
       {kStatusStarted, kStatusFailed},
       std::nullopt},
      {"StallInTheBody",
       {{"HTTP/1.1 200 OK\r\nContent-Length: " + size + "\r\n\r\n" + head, Then::Stall,
         std::chrono::milliseconds(10000)}},
       false,
       {kStatusStarted, size_text, kStatusFailed},
       std::nullopt,
       static_cast<std::int32_t>(package.size()),
       std::chrono::milliseconds(300)},
      // (Under Wine the server's abortive close may reach the client as a
      // clean close of a short body: that fails as a body cut short.)
      {"ResetInTheBody",
       {{"HTTP/1.1 200 OK\r\nContent-Length: " + size + "\r\n\r\n" + head, Then::Reset}},
       false,
       {kStatusStarted, size_text, kStatusFailed},
       std::nullopt,
       static_cast<std::int32_t>(package.size()),
       kDownloadReadTimeout,
       std::vector<Text>{kStatusStarted, size_text, kStatusChecking, kStatusFailed}},
  };
}

class Transfer : public DownloadControllerTest, public ::testing::WithParamInterface<TransferCase> {};

TEST_P(Transfer, EndsInTheRightStateWithTheRightFile) {
  const TransferCase& c = GetParam();
  prepare(c.replies, Destination::CDrive, c.read_timeout);
  download();

  const Text package = package_path(Destination::CDrive);
  if (c.succeeds) {
    expect_done(package);
  } else {
    expect_failed();
  }
  if (!c.statuses_if_read_as_closed || window_->statuses() != *c.statuses_if_read_as_closed) {
    EXPECT_EQ(window_->statuses(), c.statuses);
  }
  std::string file_calls;
  for (const auto& call : files_->calls()) file_calls += call.operation + (call.succeeded ? " ok\n" : " failed\n");
  EXPECT_EQ(services_.read_file(package), c.file_after) << file_calls;
  EXPECT_FALSE(services_.exists(partial_path(Destination::CDrive))) << file_calls;
  const auto maxima = window_->events_of(Call::SetProgressMax);
  if (c.last_progress_max < 0) {
    EXPECT_TRUE(maxima.empty());
  } else {
    ASSERT_FALSE(maxima.empty());
    EXPECT_EQ(maxima.back().value, c.last_progress_max);
  }
  // Each bar position lies within the range last set and never goes back.
  std::int64_t maximum = 0;
  std::int64_t last_position = 0;
  for (const auto& event : window_->events()) {
    if (event.call == Call::SetProgressMax) {
      maximum = event.value;
      last_position = 0;
    } else if (event.call == Call::SetProgressPosition) {
      EXPECT_GE(event.value, last_position);
      if (maximum > 0) {
        EXPECT_LE(event.value, maximum);
      }
      last_position = event.value;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(ServerAnswers, Transfer, ::testing::ValuesIn(transfer_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DownloadControllerTest, ARetryAfterAFailureStartsAfreshAndCanSucceed) {
  prepare({{"HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n"}, ok_reply(package_)},
          Destination::CDrive);
  const Text package = package_path(Destination::CDrive);
  download();
  expect_failed();
  EXPECT_FALSE(services_.exists(package));
  EXPECT_FALSE(services_.exists(partial_path(Destination::CDrive)));
  // An error answer without a body raises no work events.
  const std::vector<Text> failed_attempt = status_sequence({kStatusStarted, kStatusFailed});
  EXPECT_EQ(window_->statuses(), failed_attempt);

  files_->clear();
  download();
  expect_done(package);
  // The failure of the first attempt must not colour the second one's end.
  std::vector<Text> both_attempts = failed_attempt;
  for (const Text& status : {Text(kStatusStarted), size_status_text(static_cast<std::int64_t>(package_.size())),
                             Text(kStatusChecking), Text(kStatusCompleted)})
    both_attempts.push_back(status);
  EXPECT_EQ(window_->statuses(), both_attempts);
}

// The user clicks the button the moment a failed attempt enables it again,
// before that attempt's worker has even returned from the hand-off: the
// click starts the next attempt, and nothing waits on the other.
TEST_F(DownloadControllerTest, AClickTheMomentTheButtonIsEnabledAgainStartsTheNextAttempt) {
  prepare({{"HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n"}, ok_reply(package_)},
          Destination::CDrive);
  window_->then_on_ui(Call::SetDownloadEnabled, 1, [&] { controller_->start(window_->client()); });
  window_->run_on_ui([&] { controller_->start(window_->client()); });
  ASSERT_TRUE(eventually([&] { return dl_ok_f.load() == 1; })) << "the second click started nothing";

  expect_done(package_path(Destination::CDrive));
  EXPECT_EQ(server_->requests().size(), 2u);
  EXPECT_EQ(window_->statuses(), status_sequence({kStatusStarted, kStatusFailed, kStatusStarted,
                                                  size_status_text(static_cast<std::int64_t>(package_.size())),
                                                  kStatusChecking, kStatusCompleted}));
}

// Right after that click, while the failed attempt is still winding down,
// a further start (a click sent from outside to the disabled button) is a
// start while the newest attempt downloads: it starts nothing, whatever the
// older attempt has reached.
TEST_F(DownloadControllerTest, AStartRightAfterTheNextAttemptBeganStartsNothing) {
  prepare({{"HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n"}, ok_reply(package_), ok_reply(package_)},
          Destination::CDrive);
  window_->then_on_ui(Call::SetDownloadEnabled, 1, [&] {
    controller_->start(window_->client());
    controller_->start(window_->client());
  });
  window_->run_on_ui([&] { controller_->start(window_->client()); });
  ASSERT_TRUE(eventually([&] { return dl_ok_f.load() == 1; }));
  controller_->stop();

  expect_done(package_path(Destination::CDrive));
  EXPECT_EQ(server_->requests().size(), 2u) << "a third worker fetched the same file";
  EXPECT_EQ(window_->statuses(), status_sequence({kStatusStarted, kStatusFailed, kStatusStarted,
                                                  size_status_text(static_cast<std::int64_t>(package_.size())),
                                                  kStatusChecking, kStatusCompleted}));
}

// A start while the worker downloads (a click sent from outside to the
// disabled button) starts no second worker and no second request.
TEST_F(DownloadControllerTest, AStartWhileTheWorkerDownloadsStartsNothing) {
  const std::string head = package_.substr(0, 1000);
  prepare({{"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(package_.size()) + "\r\n\r\n" + head, Then::Stall,
            std::chrono::milliseconds(10000)},
           ok_reply(package_)},
          Destination::CDrive, std::chrono::milliseconds(500));
  window_->run_on_ui([&] { controller_->start(window_->client()); });
  ASSERT_TRUE(eventually([&] { return !window_->events_of(Call::SetProgressMax).empty(); }));
  window_->run_on_ui([&] { controller_->start(window_->client()); });
  ASSERT_TRUE(eventually([&] { return attempt_ended(); }));  // the read timeout ends the first
  controller_.reset();

  expect_failed();
  EXPECT_EQ(server_->requests().size(), 1u);
  const auto button_changes = window_->events_of(Call::SetDownloadEnabled);
  ASSERT_EQ(button_changes.size(), 2u);
  EXPECT_EQ(button_changes[0].value, 0);
  EXPECT_EQ(button_changes[1].value, 1);
}

// stop() is for good: a start that comes after it (the window is going)
// changes nothing and fetches nothing.
TEST_F(DownloadControllerTest, AStartAfterStopStartsNothing) {
  prepare({ok_reply(package_)}, Destination::CDrive);
  window_->run_on_ui([&] {
    controller_->stop();
    controller_->start(window_->client());
  });
  controller_.reset();

  EXPECT_TRUE(window_->events().empty());
  EXPECT_TRUE(window_->download_enabled());
  EXPECT_TRUE(server_->requests().empty());
}

// A start that arrives after a successful download (a click sent from
// outside to the disabled button) starts nothing: dl_ok_f stays set for the
// hand-over, and nothing more is fetched.
TEST_F(DownloadControllerTest, AStartAfterASuccessfulDownloadStartsNothing) {
  prepare({ok_reply(package_), ok_reply(package_)}, Destination::CDrive);
  download();
  expect_done(package_path(Destination::CDrive));
  const std::size_t events_after_done = window_->events().size();
  ASSERT_TRUE(eventually([&] { return worker_let_go_of_the_window(); }));

  auto other_client = std::make_shared<http::HttpClient>(http::make_system_transport());
  window_->run_on_ui([&] { controller_->start(other_client); });
  controller_.reset();

  EXPECT_EQ(dl_ok_f.load(), 1);
  EXPECT_EQ(window_->events().size(), events_after_done);
  EXPECT_EQ(server_->requests().size(), 1u);
}

// The controller cancels only a transfer that still runs: the client that a
// failed attempt leaves with the window serves whoever uses it next.
TEST_F(DownloadControllerTest, StoppingAfterAFailedAttemptLeavesTheClientUsable) {
  prepare({{"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"}, ok_reply("the next answer")}, Destination::CDrive);
  download();
  expect_failed();
  controller_.reset();

  http::test::RecordingSink sink;
  window_->client()->set_work_listener(nullptr);  // its handlers went with the controller
  window_->client()->get(package_url_on(server_->host_port()), sink);
  EXPECT_EQ(sink.data, "the next answer");
}

// --- What stands at the package path ----------------------------------------
// Each way an attempt ends, after an earlier update left its package and a
// killed attempt its partial file: only a package that passed the check ever
// stands at the package path, and no unchecked bytes stay behind.

enum class AttemptEnd { Pass, Refused, GetError, Reset, Close, Cancel };

struct AttemptEndCase {
  const char* name;
  AttemptEnd end;
  bool package_after;  // the new package at the package path; else nothing there
};

void PrintTo(const AttemptEndCase& c, std::ostream* os) { *os << c.name; }

class PartialFile : public DownloadControllerTest, public ::testing::WithParamInterface<AttemptEndCase> {};

TEST_P(PartialFile, LeavesOnlyACheckedPackageAtThePackagePath) {
  const AttemptEndCase& c = GetParam();
  const std::string head = package_.substr(0, 1000);
  const std::string length = std::to_string(package_.size());
  ScriptedReply reply = ok_reply(package_);
  switch (c.end) {
    case AttemptEnd::Pass: break;
    case AttemptEnd::Refused: reply = ok_reply(package_.substr(1)); break;
    case AttemptEnd::GetError: reply = {"HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found"}; break;
    case AttemptEnd::Reset:
      // The pause lets the client read the bytes before the reset, so that
      // the break-off is seen as such under Wine too.
      reply = {"HTTP/1.1 200 OK\r\nContent-Length: " + length + "\r\n\r\n" + head, Then::Reset,
               std::chrono::milliseconds(300)};
      break;
    case AttemptEnd::Close:
    case AttemptEnd::Cancel:
      reply = {"HTTP/1.1 200 OK\r\nContent-Length: " + length + "\r\n\r\n" + head, Then::Stall,
               std::chrono::milliseconds(60000)};
      break;
  }
  prepare({reply}, Destination::CDrive, std::chrono::milliseconds(60000));
  const Text package = package_path(Destination::CDrive);
  const Text partial = partial_path(Destination::CDrive);
  services_.files->create_folder_tree(u"c:\\qiro_plakor\\_download");
  services_.files->write_file(package, "the package of an earlier update");
  services_.files->write_file(partial, "what a killed attempt left");

  window_->run_on_ui([&] { controller_->start(window_->client()); });
  if (c.end == AttemptEnd::Close || c.end == AttemptEnd::Cancel) {
    ASSERT_TRUE(eventually([&] { return !window_->events_of(Call::SetProgressMax).empty(); }));
    // Closing the window stops the controller too; a controller dropped by a
    // window that stays open only cancels the transfer.
    if (c.end == AttemptEnd::Close) {
      window_->begin_closing();
      window_->run_on_ui([&] { controller_->stop(); });
    } else {
      controller_->stop();  // not on the UI thread, which still carries out the worker's hand-offs
    }
  } else {
    ASSERT_TRUE(eventually([&] { return attempt_ended(); }));
  }
  controller_.reset();

  EXPECT_EQ(services_.read_file(package), c.package_after ? std::optional(package_) : std::nullopt);
  EXPECT_FALSE(services_.exists(partial));
  const auto calls = files_->calls();
  const auto first_create = std::find_if(calls.begin(), calls.end(),
                                         [](const auto& call) { return call.operation == "create_package_file"; });
  ASSERT_NE(first_create, calls.end());
  EXPECT_EQ(first_create->path, partial) << "the body never goes to the package path";
  const std::vector<RecordingFileSystem::Call> deleted_first{{"delete_if_present", package}, {"delete_file", partial}};
  EXPECT_EQ(std::vector(first_create - 2, first_create), deleted_first) << "the old files go first";
}

INSTANTIATE_TEST_SUITE_P(Ends, PartialFile,
                         ::testing::Values(AttemptEndCase{"Pass", AttemptEnd::Pass, true},
                                           AttemptEndCase{"Refused", AttemptEnd::Refused, false},
                                           AttemptEndCase{"GetError", AttemptEnd::GetError, false},
                                           AttemptEndCase{"Reset", AttemptEnd::Reset, false},
                                           AttemptEndCase{"Close", AttemptEnd::Close, false},
                                           AttemptEndCase{"Cancel", AttemptEnd::Cancel, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The checked file cannot be put in place (something took the package path
// meanwhile): the attempt fails, says why, and the checked file goes too.
TEST_F(DownloadControllerTest, ACheckedPackageThatCannotBePutInPlaceFailsTheAttempt) {
  RecordingFailureSink sink;
  prepare({ok_reply(package_)}, Destination::CDrive);
  files_->refuse_replacing();
  download();

  expect_failed();
  EXPECT_EQ(window_->statuses(),
            status_sequence({kStatusStarted, size_status_text(static_cast<std::int64_t>(package_.size())),
                             kStatusChecking, kStatusFailed}));
  EXPECT_NE(sink.line_about("putting the checked package in place").find("in use"), std::string::npos)
      << ::testing::PrintToString(sink.lines());
  expect_no_package_at(Destination::CDrive);
}

// The window closes the moment the last byte arrived: nobody waits for the
// package any more, so it is neither checked nor put in place, and its
// unchecked bytes go. (The worker alone, with a stop request the test sets
// from the transfer's last event.)
TEST_F(DownloadControllerTest, AStopRequestedAfterTheTransferPutsNothingInPlace) {
  prepare({ok_reply(package_)}, Destination::CDrive);
  http::CancelSignal stop_requested;
  struct StopAtTheEnd final : http::WorkListener {
    explicit StopAtTheEnd(http::CancelSignal& stop) : stop(stop) {}
    void on_work_begin(http::WorkMode, std::int64_t) override {}
    void on_work(http::WorkMode, std::int64_t) override {}
    void on_work_end(http::WorkMode) override { stop.raise(); }
    http::CancelSignal& stop;
  } stop_at_the_end{stop_requested};
  window_->client()->set_work_listener(&stop_at_the_end);
  DownloadDisplay display;
  DownloadWorker worker(window_, display,
                        DownloadEnvironment{.desktop = desktop_.source,
                                            .files = files_,
                                            .verifier = std::make_shared<DigestPackageVerifier>(
                                                files_, services_.sha256, digest_hex(package_)),
                                            .package_url = package_url_on(server_->host_port())},
                        window_->client(), stop_requested, [] {});
  worker.run();

  EXPECT_EQ(dl_ok_f.load(), 0);
  expect_no_package_at(Destination::CDrive);
  for (const auto& call : files_->calls()) {
    EXPECT_NE(call.operation, "open_for_reading") << "no check";
    EXPECT_NE(call.operation, "replace_file") << "nothing put in place";
  }
}

// The window closes while the check waits for a file another program holds:
// the check gives up without a verdict, and the log says the close ended it,
// not that the package was refused.
TEST_F(DownloadControllerTest, AStopDuringTheCheckIsNoVerdictOnThePackage) {
  RecordingFailureSink sink;
  prepare({ok_reply(package_)}, Destination::CDrive);
  http::CancelSignal stop_requested;
  struct ClosedWhileWaiting final : PackageVerifier {
    bool verify(const Text&, const Text&, http::CancelSignal& cancel) const noexcept override {
      cancel.raise();
      return false;
    }
  };
  DownloadDisplay display;
  DownloadWorker worker(window_, display,
                        DownloadEnvironment{.desktop = desktop_.source,
                                            .files = files_,
                                            .verifier = std::make_shared<ClosedWhileWaiting>(),
                                            .package_url = package_url_on(server_->host_port())},
                        window_->client(), stop_requested, [] {});
  worker.run();

  EXPECT_EQ(dl_ok_f.load(), 0);
  expect_no_package_at(Destination::CDrive);
  const std::string line = sink.line_about("verifying the package");
  EXPECT_NE(line.find("the window closed before the check ended"), std::string::npos) << line;
  EXPECT_EQ(line.find("did not pass"), std::string::npos) << line;
}

// A build without a package check must never count that as a pass.
TEST_F(DownloadControllerTest, AnAttemptWithoutAVerifierFailsAndKeepsNothing) {
  prepare({ok_reply(package_)}, Destination::CDrive);
  controller_ = std::make_unique<DownloadController>(
      window_, DownloadEnvironment{.desktop = desktop_.source,
                                   .files = files_,
                                   .verifier = nullptr,
                                   .package_url = package_url_on(server_->host_port())});
  download();

  expect_failed();
  expect_no_package_at(Destination::CDrive);
}

// --- The largest package -------------------------------------------------------

TEST_F(DownloadControllerTest, AnAnnouncedLengthAboveTheLimitFailsBeforeTheFileIsEnlarged) {
  const auto size = static_cast<std::uint64_t>(package_.size());
  for (const std::uint64_t limit : {size, size - 1}) {
    SCOPED_TRACE(limit);
    RecordingFailureSink sink;
    files_ = std::make_shared<RecordingFileSystem>(services_.files);
    max_package_bytes_ = limit;
    prepare({ok_reply(package_)}, Destination::CDrive);
    download();
    if (limit == size) {
      expect_done(package_path(Destination::CDrive));
      EXPECT_EQ(files_->sizes_set(), (std::vector<std::uint64_t>{size, size}));
    } else {
      expect_failed();
      EXPECT_EQ(window_->statuses(), status_sequence({kStatusStarted, kStatusFailed}));
      EXPECT_TRUE(window_->events_of(Call::SetProgressMax).empty());
      EXPECT_TRUE(files_->sizes_set().empty()) << "the file was never sized to the announced length";
      EXPECT_NE(sink.line_about("downloading the package").find("more than the limit"), std::string::npos)
          << ::testing::PrintToString(sink.lines());
      expect_no_package_at(Destination::CDrive);
    }
    controller_.reset();
    remove_drive_folders();
  }
}

// A body without an announced length is stopped at the limit, even when the
// server would keep sending (here: it would stall for a minute after it).
TEST_F(DownloadControllerTest, ABodyGrowingPastTheLimitStopsTheTransfer) {
  RecordingFailureSink sink;
  max_package_bytes_ = package_.size() - 1;
  prepare({{"HTTP/1.1 200 OK\r\n\r\n" + package_, Then::Stall, std::chrono::milliseconds(60000)}}, Destination::CDrive,
          std::chrono::milliseconds(60000));
  download();

  expect_failed();
  EXPECT_EQ(window_->statuses(), status_sequence({kStatusStarted, u"ファイルサイズ:0 Byte", kStatusFailed}));
  EXPECT_NE(sink.line_about("downloading the package").find("grows past the limit"), std::string::npos)
      << ::testing::PrintToString(sink.lines());
  expect_no_package_at(Destination::CDrive);
}

// --- Attempts that cannot even start the transfer ------------------------------
// They end as a failed download (error text, button enabled) instead of
// leaving the window disabled at the start text.

// Held for longer than the wait's bound (shortened here), the old package
// fails the attempt, and the log says which file, why and for how long.
TEST_F(DownloadControllerTest, PackageFileHeldOpenElsewhereFailsTheAttempt) {
  RecordingFailureSink sink;
  hold_wait_bound_ = std::chrono::milliseconds(300);
  prepare({ok_reply(package_)}, Destination::CDrive);
  const Text package = package_path(Destination::CDrive);
  services_.files->create_folder_tree(u"c:\\qiro_plakor\\_download");
  auto other_handle = services_.files->create_package_file(package);
  other_handle->write("old", 3);
  download();

  expect_failed();
  EXPECT_EQ(window_->statuses(), status_sequence({kStatusStarted, kStatusFailed}));
  EXPECT_TRUE(server_->requests().empty()) << "nothing is fetched without a file to put it in";
  const std::string began = sink.line_about("deleting the old package");
  EXPECT_NE(began.find(text_to_utf8(package)), std::string::npos) << began;
  EXPECT_NE(began.find("(code 32); waiting up to 300 ms"), std::string::npos) << began;
  bool gave_up = false;
  for (const std::string& line : sink.lines()) gave_up = gave_up || line.find("giving up") != std::string::npos;
  EXPECT_TRUE(gave_up) << ::testing::PrintToString(sink.lines());
  other_handle->close();
  EXPECT_EQ(services_.read_file(package), "old");
}

// A scanner's glance at a file the download must delete or move: the step
// waits until the file is let go, and the package is installed.
TEST_F(DownloadControllerTest, AFileHeldForAMomentIsWaitedOut) {
  for (const bool old_package_held : {true, false}) {
    SCOPED_TRACE(old_package_held ? "the old package held" : "the checked package's move held");
    RecordingFailureSink sink;
    files_ = std::make_shared<RecordingFileSystem>(services_.files);
    prepare({ok_reply(package_)}, Destination::CDrive);
    const Text package = package_path(Destination::CDrive);
    std::unique_ptr<PackageFile> other_handle;
    if (old_package_held) {
      services_.files->create_folder_tree(u"c:\\qiro_plakor\\_download");
      other_handle = services_.files->create_package_file(package);
    } else {
      files_->hold_replacing(3);
    }
    std::thread lets_go([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      if (other_handle) other_handle->close();
    });
    download();
    lets_go.join();

    expect_done(package);
    EXPECT_NE(sink.line_about(old_package_held ? "deleting the old package" : "putting the checked package in place")
                  .find("waiting up to 30000 ms"),
              std::string::npos)
        << ::testing::PrintToString(sink.lines());
    controller_.reset();
    remove_drive_folders();
  }
}

// A close ends the wait at once: the attempt is over long before the bound.
TEST_F(DownloadControllerTest, AClosingWindowEndsTheWaitForAHeldFile) {
  RecordingFailureSink sink;
  prepare({ok_reply(package_)}, Destination::CDrive);
  const Text package = package_path(Destination::CDrive);
  services_.files->create_folder_tree(u"c:\\qiro_plakor\\_download");
  auto other_handle = services_.files->create_package_file(package);
  window_->run_on_ui([&] { controller_->start(window_->client()); });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // well into the wait
  controller_->stop();
  EXPECT_NE(sink.line_about("deleting the old package").find("waiting up to 30000 ms"), std::string::npos);
  bool ended_by_the_close = false;
  for (const std::string& line : sink.lines()) {
    ended_by_the_close = ended_by_the_close || line.find("ms: the window is closing") != std::string::npos;
  }
  EXPECT_TRUE(ended_by_the_close) << ::testing::PrintToString(sink.lines());
  EXPECT_TRUE(server_->requests().empty());
  EXPECT_EQ(dl_ok_f.load(), 0);
}

// A download folder whose permissions cannot be narrowed could let another
// user swap the checked package before it runs: nothing is fetched into it.
TEST_F(DownloadControllerTest, DownloadFolderThatCannotBeMadePrivateFailsTheAttempt) {
  prepare({ok_reply(package_)}, Destination::CDrive);
  // As one made by an earlier version under the drive root.
  files_->pretend_facts(u"c:\\qiro_plakor", AccessFacts{.is_folder = true,
                                                        .owner = Principal::User,
                                                        .entries = {{Principal::Other, true, access_rights::kModify}}});
  files_->refuse_privacy();
  download();

  expect_failed();
  EXPECT_EQ(window_->statuses(), status_sequence({kStatusStarted, kStatusFailed}));
  EXPECT_TRUE(server_->requests().empty());
  const std::vector<RecordingFileSystem::Call> expected_calls{
      {"create_folder", u"c:\\qiro_plakor"},
      {"access_facts", u"c:\\qiro_plakor"},
      {"set_folder_access", u"c:\\qiro_plakor", false},
  };
  EXPECT_EQ(files_->calls(), expected_calls);
  EXPECT_FALSE(services_.exists(package_path(Destination::CDrive)));
}

// A folder that is not ours (a junction here) ends the attempt before
// anything is fetched, with one trace line naming it and the reason.
TEST_F(DownloadControllerTest, ARefusedFolderFailsTheAttemptWithItsReasonInTheTrace) {
  RecordingFailureSink sink;
  prepare({ok_reply(package_)}, Destination::CDrive);
  files_->pretend_facts(u"c:\\qiro_plakor\\_download",
                        AccessFacts{.is_folder = true, .reparse_point = true, .owner = Principal::User});
  download();

  expect_failed();
  EXPECT_EQ(window_->statuses(), status_sequence({kStatusStarted, kStatusFailed}));
  EXPECT_TRUE(server_->requests().empty());
  EXPECT_EQ(sink.line_about("preparing the package file"),
            "qiro_download: preparing the package file: the folder \"c:\\qiro_plakor\\_download\" is not used: it "
            "is a reparse point (a junction or a symbolic link)");
  EXPECT_EQ(sink.lines().size(), 1u) << ::testing::PrintToString(sink.lines());
}

#ifndef _WIN32
// Permissions are modelled by the host stand-in only.
TEST_F(DownloadControllerTest, PackageFileWithoutPermissionFailsTheAttempt) {
  prepare({ok_reply(package_)}, Destination::CDrive);
  services_.host().refuse_creating(partial_path(Destination::CDrive));
  download();

  expect_failed();
  EXPECT_EQ(window_->statuses(), status_sequence({kStatusStarted, kStatusFailed}));
  EXPECT_TRUE(server_->requests().empty());
}
#endif

TEST_F(DownloadControllerTest, DesktopLookupFailureFailsTheAttempt) {
  auto failing = std::make_shared<FakeDesktopFolderSource>();
  failing->set_failing();
  desktop_source_ = failing;
  prepare({ok_reply(package_)}, Destination::Desktop);
  download();

  expect_failed();
  EXPECT_EQ(window_->statuses(), status_sequence({kStatusStarted, kStatusFailed}));
  EXPECT_EQ(failing->calls(), 1);
  EXPECT_TRUE(server_->requests().empty());
  EXPECT_TRUE(files_->calls().empty());
}

// The desktop moves while an attempt runs: the package still goes into the
// folders made ready for it, never into one nobody made ready or checked.
TEST_F(DownloadControllerTest, ADesktopThatMovesDuringTheAttemptKeepsThePackageWhereTheFoldersWereMadeReady) {
  class MovingDesktop final : public DesktopFolderSource {
   public:
    MovingDesktop(Text first, Text later) : first_(std::move(first)), later_(std::move(later)) {}
    Text desktop_folder() override { return calls_++ == 0 ? first_ : later_; }

   private:
    Text first_;
    Text later_;
    std::atomic<int> calls_{0};
  };
  const Text moved = desktop_.path + u" moved";
  desktop_source_ = std::make_shared<MovingDesktop>(desktop_.path, moved);
  prepare({ok_reply(package_)}, Destination::Desktop);
  download();

  expect_done(package_path(Destination::Desktop));
  for (const auto& call : files_->calls()) {
    EXPECT_EQ(call.path.find(moved), Text::npos) << call.operation << " " << text_to_utf8(call.path);
    EXPECT_EQ(call.to.find(moved), Text::npos) << call.operation << " " << text_to_utf8(call.to);
  }
}

TEST_F(DownloadControllerTest, MissingDriveDFailsTheAttempt) {
  ASSERT_FALSE(services_.folder_exists(u"d:\\")) << "this test needs a machine without d:";
  prepare({ok_reply(package_)}, Destination::DDrive);
  download();

  expect_failed();
  EXPECT_EQ(window_->statuses(), status_sequence({kStatusStarted, kStatusFailed}));
  EXPECT_TRUE(server_->requests().empty());
}

// --- What the window says beside the error status ------------------------------

// The publisher's package, but older than the installed release.
class OlderReleaseVerifier final : public PackageVerifier {
 public:
  bool verify(const Text&, const Text&, http::CancelSignal&) const noexcept override { return false; }
  PackageCheck check(const Text&, const Text&, http::CancelSignal&) const noexcept override {
    return {false, PackageRefusal::OlderRelease};
  }
};

// How each row's attempt fails.
enum class FailingStep {
  ErrorAnswer,
  StallInTheBody,
  OtherPackage,
  OlderRelease,
  TooLarge,
  HeldWhilePutInPlace,
  HeldBeforeTheAttempt,
};

struct ReasonCase {
  const char* name;
  FailingStep step;
  Text sentence;
};

void PrintTo(const ReasonCase& c, std::ostream* os) { *os << c.name; }

class FailureReasonShown : public DownloadControllerTest, public ::testing::WithParamInterface<ReasonCase> {
 protected:
  void arrange(FailingStep step) {
    switch (step) {
      case FailingStep::ErrorAnswer:
        prepare({{"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"}}, Destination::CDrive);
        break;
      case FailingStep::StallInTheBody:
        prepare({{"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", Then::Stall, std::chrono::milliseconds(10000)}},
                Destination::CDrive, std::chrono::milliseconds(300));
        break;
      case FailingStep::OtherPackage: prepare({ok_reply("another package")}, Destination::CDrive); break;
      case FailingStep::OlderRelease:
        inner_verifier_ = std::make_shared<OlderReleaseVerifier>();
        prepare({ok_reply(package_)}, Destination::CDrive);
        break;
      case FailingStep::TooLarge:
        max_package_bytes_ = package_.size() - 1;
        prepare({ok_reply(package_)}, Destination::CDrive);
        break;
      case FailingStep::HeldWhilePutInPlace:
        prepare({ok_reply(package_)}, Destination::CDrive);
        files_->refuse_replacing();
        break;
      case FailingStep::HeldBeforeTheAttempt:
        hold_wait_bound_ = std::chrono::milliseconds(300);  // the hold outlasts the wait
        prepare({ok_reply(package_)}, Destination::CDrive);
        services_.files->create_folder_tree(u"c:\\qiro_plakor\\_download");
        held_ = services_.files->create_package_file(package_path(Destination::CDrive));
        break;
    }
  }
  void TearDown() override {
    if (held_) held_->close();
    DownloadControllerTest::TearDown();
  }

  std::unique_ptr<PackageFile> held_;  // another program's handle on the package
};

TEST_P(FailureReasonShown, WithTheErrorStatusUntilTheNextAttempt) {
  const ReasonCase& c = GetParam();
  arrange(c.step);
  download();
  expect_failed();
  EXPECT_EQ(window_->last_status_detail(), c.sentence + u"\r\n" + kSupportLogHint);

  // The next attempt's first status takes the reason away.
  const std::size_t shown_before = window_->statuses().size();
  download();
  const auto shown = window_->events_of(Call::SetStatus);
  ASSERT_GT(shown.size(), shown_before);
  EXPECT_EQ(shown[shown_before].text, kStatusStarted);
  EXPECT_EQ(shown[shown_before].detail, Text());
}

INSTANTIATE_TEST_SUITE_P(
    Failures, FailureReasonShown,
    ::testing::Values(
        ReasonCase{"ErrorAnswer", FailingStep::ErrorAnswer, u"サーバーがエラーを返しました（404）。"},
        ReasonCase{"StallInTheBody", FailingStep::StallInTheBody, u"通信が途切れました。"},
        ReasonCase{"OtherPackage", FailingStep::OtherPackage,
                   u"ダウンロードしたファイルの署名を確認できませんでした。"},
        ReasonCase{"OlderRelease", FailingStep::OlderRelease, u"インストール済みの版より古いため更新しませんでした。"},
        ReasonCase{"TooLarge", FailingStep::TooLarge, u"ファイルが大きすぎます。"},
        ReasonCase{"HeldWhilePutInPlace", FailingStep::HeldWhilePutInPlace, u"ファイルが他のプログラムで使用中です。"},
        ReasonCase{"HeldBeforeTheAttempt", FailingStep::HeldBeforeTheAttempt,
                   u"ファイルが他のプログラムで使用中です。"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Hand-offs to the UI thread ------------------------------------------------

struct HandOffFailure {
  const char* name;
  Call call;
  int nth;
  bool reaches_server;
};

void PrintTo(const HandOffFailure& c, std::ostream* os) { *os << c.name; }

class FailingHandOff : public DownloadControllerTest, public ::testing::WithParamInterface<HandOffFailure> {};

TEST_P(FailingHandOff, ReachesTheWorkerAndFailsTheAttemptCleanly) {
  const HandOffFailure& c = GetParam();
  prepare({ok_reply(package_)}, Destination::CDrive);
  window_->throw_on(c.call, c.nth);
  download();

  expect_failed();
  EXPECT_EQ(server_->requests().size(), c.reaches_server ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Calls, FailingHandOff,
                         ::testing::Values(HandOffFailure{"ReadingARadioButton", Call::IsDestinationSelected, 2, false},
                                           // like the progress bar refusing a range: raised inside the GET
                                           HandOffFailure{"SettingTheProgressRange", Call::SetProgressMax, 1, true},
                                           HandOffFailure{"MovingTheProgressBar", Call::SetProgressPosition, 1, true},
                                           HandOffFailure{"RepaintingTheWindow", Call::RepaintWindow, 1, true},
                                           HandOffFailure{"ReleasingTheClient", Call::ReleaseHttpClient, 1, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DownloadControllerTest, FailingErrorTextStillEnablesTheButton) {
  prepare({{"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"}}, Destination::CDrive);
  window_->throw_on(Call::SetStatus, 2);  // 1: the start text, 2: the error text
  download();

  EXPECT_EQ(dl_err_f.load(), 1);
  EXPECT_EQ(dl_ok_f.load(), 0);
  EXPECT_TRUE(window_->download_enabled());
  EXPECT_EQ(window_->events().back().call, Call::SetDownloadEnabled);
}

// Holds the first digest update until opened, so a test can close the
// window while the package is being verified.
class GatedSha256Factory final : public Sha256Factory {
 public:
  explicit GatedSha256Factory(std::shared_ptr<Sha256Factory> inner) : inner_(std::move(inner)) {}
  std::unique_ptr<Sha256> create() override { return std::make_unique<Gated>(*this, inner_->create()); }
  void wait_until_entered() { entered_future_.wait(); }
  void open() { gate_.set_value(); }

 private:
  class Gated final : public Sha256 {
   public:
    Gated(GatedSha256Factory& owner, std::unique_ptr<Sha256> inner) : owner_(owner), inner_(std::move(inner)) {}
    void update(const char* data, std::size_t size) override {
      if (!waited_) {
        waited_ = true;
        owner_.entered_.set_value();
        owner_.gate_future_.wait();
      }
      inner_->update(data, size);
    }
    std::array<std::uint8_t, 32> finish() override { return inner_->finish(); }

   private:
    GatedSha256Factory& owner_;
    std::unique_ptr<Sha256> inner_;
    bool waited_ = false;
  };
  std::shared_ptr<Sha256Factory> inner_;
  std::promise<void> entered_;
  std::shared_future<void> entered_future_ = entered_.get_future().share();
  std::promise<void> gate_;
  std::shared_future<void> gate_future_ = gate_.get_future().share();
};

// Closing the window at each stage of an attempt. The window cancels its
// hand-offs, then the controller cancels the transfer and joins the worker:
// stop() returns, no control changes once closing began, and only a package
// that passed its check stays.
enum class CloseStage { BeforeTheClick, MidBody, WhileAHandOffWaits, DuringVerification };

class ClosingTheWindow : public DownloadControllerTest, public ::testing::WithParamInterface<CloseStage> {};

TEST_P(ClosingTheWindow, StopsTheWorkerAndLeavesThePackageAsTheDesignSays) {
  const std::string head = package_.substr(0, 1000);
  const std::size_t announced = package_.size();
  const CloseStage stage = GetParam();
  std::vector<ScriptedReply> replies;
  if (stage == CloseStage::DuringVerification) {
    replies.push_back(ok_reply(package_));
  } else {
    // The body stalls far longer than any test waits: only a cancelled read ends it.
    replies.push_back({"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(announced) + "\r\n\r\n" + head,
                       Then::Stall, std::chrono::milliseconds(60000)});
  }
  prepare(std::move(replies), Destination::CDrive, std::chrono::milliseconds(60000));
  auto gated = std::make_shared<GatedSha256Factory>(services_.sha256);
  if (stage == CloseStage::DuringVerification) {
    // The same controller, but with a verifier that can be held.
    controller_ = std::make_unique<DownloadController>(
        window_,
        DownloadEnvironment{.desktop = desktop_.source,
                            .files = files_,
                            .verifier = std::make_shared<DigestPackageVerifier>(files_, gated, digest_hex(package_)),
                            .package_url = package_url_on(server_->host_port())});
  }
  const auto close = [&] {
    window_->begin_closing();
    controller_->stop();
  };

  std::size_t events_when_closing = 0;
  switch (stage) {
    case CloseStage::BeforeTheClick:
      window_->run_on_ui(close);
      // A click that still arrives starts nothing.
      window_->run_on_ui([&] { controller_->start(window_->client()); });
      break;
    case CloseStage::MidBody:
      window_->run_on_ui([&] { controller_->start(window_->client()); });
      ASSERT_TRUE(eventually([&] { return !window_->events_of(Call::SetProgressMax).empty(); }));
      // Counted on the UI thread as the close begins: a progress hand-off
      // may still be carried out before that.
      window_->run_on_ui([&] {
        events_when_closing = window_->events().size();
        close();
      });
      break;
    case CloseStage::WhileAHandOffWaits:
      // The UI thread is busy when the worker's first hand-off (reading the
      // radio buttons) arrives, and closes the window before handling it.
      window_->run_on_ui([&] {
        controller_->start(window_->client());
        ASSERT_TRUE(eventually([&] { return window_->queued_hand_offs() > 0; }));
        events_when_closing = window_->events().size();
        close();
      });
      break;
    case CloseStage::DuringVerification: {
      window_->run_on_ui([&] { controller_->start(window_->client()); });
      gated->wait_until_entered();
      events_when_closing = window_->events().size();
      window_->begin_closing();
      // Verification is not cut short: it ends once the gate opens, and stop() waits for it.
      std::thread opener([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        gated->open();
      });
      window_->run_on_ui([&] { controller_->stop(); });
      opener.join();
      break;
    }
  }

  EXPECT_TRUE(worker_let_go_of_the_window()) << "stop() returned only once the worker had ended";
  EXPECT_EQ(window_->events().size(), events_when_closing) << "no control changed after closing began";
  EXPECT_EQ(dl_err_f.load() == 0 && dl_ok_f.load() == 1, stage == CloseStage::DuringVerification);
  const auto file = services_.read_file(package_path(Destination::CDrive));
  switch (stage) {
    case CloseStage::BeforeTheClick:
    case CloseStage::WhileAHandOffWaits:
      EXPECT_TRUE(server_->requests().empty());
      EXPECT_FALSE(file.has_value()) << "no destination was read, so no file was made";
      break;
    case CloseStage::MidBody:
      // The unchecked bytes go with the attempt.
      EXPECT_FALSE(file.has_value());
      EXPECT_FALSE(services_.exists(partial_path(Destination::CDrive)));
      break;
    case CloseStage::DuringVerification: EXPECT_EQ(file, package_) << "a package that verified stays"; break;
  }
}

INSTANTIATE_TEST_SUITE_P(Stages, ClosingTheWindow,
                         ::testing::Values(CloseStage::BeforeTheClick, CloseStage::MidBody,
                                           CloseStage::WhileAHandOffWaits, CloseStage::DuringVerification),
                         [](const auto& info) {
                           switch (info.param) {
                             case CloseStage::BeforeTheClick: return std::string("BeforeTheClick");
                             case CloseStage::MidBody: return std::string("MidBody");
                             case CloseStage::WhileAHandOffWaits: return std::string("WhileAHandOffWaits");
                             case CloseStage::DuringVerification: return std::string("DuringVerification");
                           }
                           return std::string();
                         });

// Holds the worker where the body has ended (its work-end event), until
// opened: the transfer is complete and the check has not begun.
class WorkEndGate final : public http::WorkListener {
 public:
  explicit WorkEndGate(std::shared_ptr<http::WorkListener> inner) : inner_(std::move(inner)) {}
  void on_work_begin(http::WorkMode mode, std::int64_t total) override { inner_->on_work_begin(mode, total); }
  void on_work(http::WorkMode mode, std::int64_t count) override { inner_->on_work(mode, count); }
  void on_work_end(http::WorkMode mode) override {
    entered_.set_value();
    opened_.wait();
    inner_->on_work_end(mode);
  }
  void wait_until_entered() { entered_.get_future().wait(); }
  void open() { gate_.set_value(); }

 private:
  std::shared_ptr<http::WorkListener> inner_;
  std::promise<void> entered_;
  std::promise<void> gate_;
  std::shared_future<void> opened_ = gate_.get_future().share();
};

// A close that comes after the transfer and before the check: nobody waits
// for the package any more, so it is neither checked nor handed over.
TEST_F(DownloadControllerTest, ClosingBetweenTheTransferAndTheCheckSkipsTheCheck) {
  prepare({ok_reply(package_)}, Destination::CDrive);
  WorkEndGate gate(work_listener_);
  window_->client()->set_work_listener(&gate);
  window_->run_on_ui([&] { controller_->start(window_->client()); });
  gate.wait_until_entered();
  window_->begin_closing();
  std::thread opener([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    gate.open();
  });
  window_->run_on_ui([&] { controller_->stop(); });
  opener.join();

  EXPECT_TRUE(worker_let_go_of_the_window()) << "stop() returned only once the worker had ended";
  EXPECT_EQ(dl_ok_f.load(), 0) << "a package nobody waits for was handed over";
  for (const auto& call : files_->calls())
    EXPECT_NE(call.operation, "open_for_reading") << "the package was checked after the close";
}

TEST_F(DownloadControllerTest, ClosingTheWindowMidTransferStopsEveryControlChange) {
  const std::string head = package_.substr(0, 1000);
  prepare({{"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(package_.size()) + "\r\n\r\n" + head, Then::Stall,
            std::chrono::milliseconds(10000)}},
          Destination::CDrive, std::chrono::milliseconds(500));
  window_->run_on_ui([&] { controller_->start(window_->client()); });
  ASSERT_TRUE(eventually([&] { return !window_->events_of(Call::SetProgressMax).empty(); }));
  window_->begin_closing();
  const std::size_t events_when_closing = window_->events().size();
  // The read timeout ends the transfer; the worker then runs to its end.
  ASSERT_TRUE(eventually([&] { return dl_err_f.load() == 1; }));
  controller_.reset();

  EXPECT_EQ(window_->events().size(), events_when_closing);
  EXPECT_EQ(dl_ok_f.load(), 0);
  EXPECT_EQ(dl_err_f.load(), 1);
  EXPECT_NE(window_->client(), nullptr);
}

TEST_F(DownloadControllerTest, TheWindowMayDropTheControllerWhileTheWorkerRuns) {
  prepare({{"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n12345", Then::Stall, std::chrono::milliseconds(10000)}},
          Destination::CDrive, std::chrono::milliseconds(300));
  window_->run_on_ui([&] { controller_->start(window_->client()); });
  ASSERT_TRUE(eventually([&] { return !window_->events_of(Call::SetProgressMax).empty(); }));
  // Dropping the controller cancels the transfer and joins the worker; a
  // window that has not begun closing still sees the attempt end as failed.
  controller_.reset();
  EXPECT_TRUE(window_->download_enabled());
  EXPECT_EQ(window_->statuses().back(), kStatusFailed);
  // The worker and the controller let go of the window in the end: only
  // the test holds it then.
  EXPECT_TRUE(eventually([&] { return window_.use_count() == 1; }));
}

// Nothing fails without a trace: each failing step of an attempt leaves a
// line naming the step and the error's text.
TEST_F(DownloadControllerTest, EachFailingStepLeavesItsLineInTheTrace) {
  struct Row {
    const char* name;
    std::vector<ScriptedReply> replies;
    std::string where;
    std::string text;  // part of the line after "where: "
    std::function<void(RecordingFileSystem&, const Text& partial)> arrange = nullptr;
    std::function<void(FakeDownloadWindow&)> arrange_window = nullptr;
  };
  const Row rows[] = {
      {"error answer",
       {{"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"}},
       "downloading the package",
       "the server answered 404"},
      {"package that is not the publisher's: the check's own reason",
       {ok_reply("not the package")},
       "checking the package digest",
       "package digest: refused (sha256 "},
      {"package that is not the publisher's: what happens to it",
       {ok_reply("not the package")},
       "verifying the package",
       "the package did not pass the check; it is deleted"},
      {"package file that cannot be closed",
       {ok_reply(package_)},
       "closing the package file",
       "there is not enough space on the disk",
       [](RecordingFileSystem& files, const Text&) { files.refuse_closing(); }},
      {"refused package that cannot be deleted",
       {ok_reply("not the package")},
       "deleting the unchecked package file",
       "it stays on disk under its own name",
       [](RecordingFileSystem& files, const Text& partial) { files.refuse_deleting(partial); }},
      {"window that cannot take the client back",
       {ok_reply(package_)},
       "handing the HTTP client back to the window",
       "hand-off failed on the UI thread",
       nullptr,
       [](FakeDownloadWindow& window) { window.throw_on(Call::ReleaseHttpClient, 1); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RecordingFailureSink sink;
    files_ = std::make_shared<RecordingFileSystem>(services_.files);
    if (row.arrange) row.arrange(*files_, partial_path(Destination::CDrive));
    prepare(row.replies, Destination::CDrive);
    if (row.arrange_window) row.arrange_window(*window_);
    download();
    expect_failed();
    const std::string line = sink.line_about(row.where);
    EXPECT_NE(line.find(row.text), std::string::npos) << "line: " << line;
    controller_.reset();
    remove_drive_folders();
  }
}

TEST_F(DownloadControllerTest, AnAttemptWithoutADestinationLeavesItsLineInTheTrace) {
  RecordingFailureSink sink;
  prepare({ok_reply(package_)}, Destination::CDrive);
  window_->select_after_read(Destination::Desktop, Destination::Desktop);
  window_->throw_on(Call::IsDestinationSelected, 1);
  download();
  expect_failed();
  EXPECT_NE(sink.line_about("preparing the package file").find("hand-off failed on the UI thread"), std::string::npos)
      << ::testing::PrintToString(sink.lines());
}

}  // namespace
}  // namespace qiro::testing
