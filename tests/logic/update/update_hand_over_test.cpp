#include "logic/update_hand_over.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <array>
#include <cctype>
#include <functional>
#include <optional>
#include <string_view>

#include "logic/checked_package.h"
#include "logic/download_flags.h"
#include "logic/package_verifier.h"
#include "logic/script_template.h"
#include "tests/logic/recording_verifier.h"
#include "tests/logic/update/test_code_page.h"
#include "tests/logic/update/update_fakes.h"
#include "tests/trace/recording_failure_sink.h"

#ifdef _WIN32
#include "win/win_sha256.h"
using PlatformSha256Factory = qiro::win::WinSha256Factory;
#else
#include "tests/support/host/openssl_sha256.h"
using PlatformSha256Factory = qiro::testing::OpenSslSha256Factory;
#endif

namespace qiro::testing {
namespace {

using FilledLines = std::array<Text, kFilledLineCount>;

// The space makes the quotes in the script's lines matter: without them cmd would split the path
// into two arguments.
const Text kSpacedDesktop = u"C:\\Users\\A B\\Desktop";
const std::string kErrorStatus = "\u00D7ダウンロードエラー";

// The verified package of these tests: "abc", a standard SHA-256 test vector.
const std::string kPackage = "abc";
const char kPackageSha256[] = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

// The root comes without a closing backslash, so a drive is passed as "c:" and gives
// c:\qiro_plakor\_download\qiro_plakor.exe.
Text package_at(const Text& root) { return root + u"\\qiro_plakor\\_download\\qiro_plakor.exe"; }

// The script as the interpreter must find it: the template with `filled` in
// lines 7 to 10, every line ended by CR LF. UTF-8, the code page these tests use.
std::string script_utf8(const FilledLines& filled) {
  std::vector<Text> lines = script_template_lines();
  // Copies over existing lines and adds none, so the template must hold at least kFirstFilledLine
  // + kFilledLineCount lines.
  std::copy(filled.begin(), filled.end(), lines.begin() + kFirstFilledLine);
  std::string bytes;
  for (const Text& line : lines) bytes += text_to_utf8(line) + "\r\n";
  return bytes;
}

// Reads the lines back from the window, where the hand-over fills them in, so they can be checked
// separately from the bytes that reach the file.
FilledLines window_filled_lines(const FakeUpdateWindow& window) {
  FilledLines lines;
  std::copy_n(window.lines.begin() + kFirstFilledLine, kFilledLineCount, lines.begin());
  return lines;
}

// The lines run the package, copy the contents of its folder over the product folder, delete those
// files and then delete the package. The root is inserted as it stands, so the caller has to
// double percent signs first: for a folder named 100% it passes 100%%.
FilledLines lines_for_root(const std::string& root) {
  return {utf8_to_text("\"" + root + "\\qiro_plakor\\_download\\qiro_plakor.exe\""),
          utf8_to_text("xcopy /Y /S /C \"" + root + "\\qiro_plakor\\_download\\qiro_plakor\\*.*\" \"" + root +
                       "\\qiro_plakor\""),
          utf8_to_text("del /Q /F /S \"" + root + "\\qiro_plakor\\_download\\qiro_plakor\""),
          utf8_to_text("del \"" + root + "\\qiro_plakor\\_download\\qiro_plakor.exe\"")};
}

// A case's name as a test name: letters and digits, the rest '_'.
std::string test_name(std::string_view case_name) {
  std::string name;
  // GoogleTest builds test names from letters, digits and underscores, so "C drive" becomes
  // C_drive. Case names that differ only in punctuation would collide. The cast keeps bytes above
  // 0x7F from reaching isalnum as negative values, which is undefined.
  for (const char ch : case_name) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return name;
}

class UpdateHandOverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The flag is a global that outlives each test, so it is cleared before and after: a leftover
    // 1 would start a hand-over on the first tick of another test.
    dl_ok_f.store(0);
    place_verified_packages();
  }
  void TearDown() override { dl_ok_f.store(0); }

  // Every destination holds the verified package, so whichever is selected
  // when the download ends finds it.
  void place_verified_packages() {
    files->packages.clear();
    // Covers the default desktop only; a test that moves the desktop has to place a package at the
    // new path as well, or the check before the script fails.
    for (const Text& root : {kSpacedDesktop, Text(u"c:"), Text(u"d:")}) files->packages[package_at(root)] = kPackage;
  }

  // The download checked the destination's package and put it in place:
  // its file and folder are as the record saw them.
  void record_checked(Destination destination) {
    FakeDesktop same_desktop(desktop->path);
    const InstallLayout layout = install_layout(destination, same_desktop);
    files->identities[layout.package_file] = FileIdentity{1, 10, kPackage.size(), 1000};
    files->identities[layout.download_folder] = FileIdentity{1, 11, 0, 900};
    checked->record(layout, *files);
  }

  // Passes on the members as they are at the moment of the call, which is why a verifier or code
  // page is exchanged before it.
  UpdateHandOver make_hand_over() {
    return UpdateHandOver(
        window, UpdateEnvironment{desktop, executable, files, shell, ex_shell, code_page, short_paths, verifier},
        download);
  }

  // A verified download ends on the desktop, and the user clicks the C
  // drive while the window catches up with its events; one watcher tick.
  void tick_with_c_drive_clicked_while_catching_up() {
    window->on_process_messages = [this] {
      window->on_process_messages = nullptr;
      window->selected = Destination::CDrive;
    };
    UpdateHandOver hand_over = make_hand_over();
    dl_ok_f.store(1);
    ASSERT_TRUE(tick_until_settled(hand_over));
  }

  // Describes a window from which the user can try again. The counts run over the whole log, so
  // this has to be called before the log is cleared and after exactly one failed hand-over.
  void expect_error_state() {
    EXPECT_EQ(text_to_utf8(window->status), kErrorStatus);
    EXPECT_TRUE(window->download_enabled);
    EXPECT_TRUE(window->timer_enabled);
    // The timer is running again at this point, so a flag left at 1 would repeat the failed
    // hand-over on the next tick.
    EXPECT_EQ(dl_ok_f.load(), 0);
    EXPECT_EQ(std::count(log->begin(), log->end(), "new http client"), 1);
    EXPECT_EQ(std::count(log->begin(), log->end(), "terminate"), 0);
  }

  // Public: the case tables below arrange them.
 public:
  std::shared_ptr<EventLog> log = std::make_shared<EventLog>();
  std::shared_ptr<FakeUpdateWindow> window = std::make_shared<FakeUpdateWindow>(log);
  // What the download checked and put in place: nothing unless a test says.
  std::shared_ptr<CheckedPackageRecord> checked = std::make_shared<CheckedPackageRecord>();
  // The window's download controller, which shows a failed hand-over's status.
  DownloadController download{std::make_shared<StatusPanelWindow>(log, window),
                              DownloadEnvironment{.checked_packages = checked}};
  std::shared_ptr<FakeDesktop> desktop = std::make_shared<FakeDesktop>(kSpacedDesktop);
  std::shared_ptr<FakeExecutable> executable = std::make_shared<FakeExecutable>(u"E:\\tools\\qiro_download.exe");
  std::shared_ptr<FakeFiles> files = std::make_shared<FakeFiles>(log);
  std::shared_ptr<FakeLauncher> shell = std::make_shared<FakeLauncher>(log, "Shell");
  std::shared_ptr<FakeLauncher> ex_shell = std::make_shared<FakeLauncher>(log, "ex_Shell");
  std::shared_ptr<ScriptCodePage> code_page = make_script_code_page(65001);
  std::shared_ptr<FakeShortPaths> short_paths = std::make_shared<FakeShortPaths>();
  std::shared_ptr<PackageVerifier> verifier =
      std::make_shared<DigestPackageVerifier>(files, std::make_shared<PlatformSha256Factory>(), kPackageSha256);
};

TEST_F(UpdateHandOverTest, WatcherOnlyRepaintsUntilTheDownloadIsDone) {
  UpdateHandOver hand_over = make_hand_over();
  // Only the value 1 means a finished download; 0, another positive number and a negative one must
  // all leave the watcher waiting.
  for (const std::int32_t flag : {0, 2, -1}) {
    SCOPED_TRACE(flag);
    log->clear();
    dl_ok_f.store(flag);
    hand_over.Timer1Timer();
    hand_over.Timer1Timer();
    EXPECT_EQ(*log, (EventLog{"repaint", "repaint"}));
  }
  EXPECT_TRUE(window->timer_enabled);
  EXPECT_EQ(window->lines, script_template_lines());
  // Looking up the desktop can fail, so a waiting watcher must not even ask for it.
  EXPECT_EQ(desktop->lookups, 0);
}

// The destination and the desktop and executable paths are set up; the rest is expected. For the
// desktop the script lies beside the package, for a drive it lies beside the running program.
struct DestinationCase {
  const char* name;
  Destination destination;
  Text desktop;
  Text executable;
  FilledLines lines;
  std::string script_path;
  // The five match the places where the root stands in the lines: once in the first, twice in the
  // xcopy line and once in each of the two del lines. A drive needs no lookup, hence 0.
  int desktop_lookups;  // five for the lines, one for the package and script paths
};

// Two cases spell their lines out in full and the others use lines_for_root, so a slip in that
// helper shows up against the literal ones. An executable path without a folder leaves the bare
// name update.bat.
const DestinationCase kDestinationCases[] = {
    {"desktop with a space",
     Destination::Desktop,
     kSpacedDesktop,
     u"E:\\tools\\qiro_download.exe",
     {u"\"C:\\Users\\A B\\Desktop\\qiro_plakor\\_download\\qiro_plakor.exe\"",
      u"xcopy /Y /S /C \"C:\\Users\\A B\\Desktop\\qiro_plakor\\_download\\qiro_plakor\\*.*\" "
      u"\"C:\\Users\\A B\\Desktop\\qiro_plakor\"",
      u"del /Q /F /S \"C:\\Users\\A B\\Desktop\\qiro_plakor\\_download\\qiro_plakor\"",
      u"del \"C:\\Users\\A B\\Desktop\\qiro_plakor\\_download\\qiro_plakor.exe\""},
     "C:\\Users\\A B\\Desktop\\qiro_plakor\\_download\\update.bat",
     6},
    {"desktop with Japanese letters", Destination::Desktop, u"C:\\Users\\山田 太郎\\デスクトップ",
     u"E:\\tools\\qiro_download.exe", lines_for_root("C:\\Users\\山田 太郎\\デスクトップ"),
     "C:\\Users\\山田 太郎\\デスクトップ\\qiro_plakor\\_download\\update.bat", 6},
    // cmd expands %...% even between quotes: the script must double them,
    // while the file itself keeps the folder's real name.
    {"desktop with percent signs", Destination::Desktop, u"C:\\Users\\100%\\%USERNAME%",
     u"E:\\tools\\qiro_download.exe", lines_for_root("C:\\Users\\100%%\\%%USERNAME%%"),
     "C:\\Users\\100%\\%USERNAME%\\qiro_plakor\\_download\\update.bat", 6},
    {"C drive",
     Destination::CDrive,
     kSpacedDesktop,
     u"E:\\tools\\qiro_download.exe",
     {u"\"c:\\qiro_plakor\\_download\\qiro_plakor.exe\"",
      u"xcopy /Y /S /C \"c:\\qiro_plakor\\_download\\qiro_plakor\\*.*\" \"c:\\qiro_plakor\"",
      u"del /Q /F /S \"c:\\qiro_plakor\\_download\\qiro_plakor\"",
      u"del \"c:\\qiro_plakor\\_download\\qiro_plakor.exe\""},
     "E:\\tools\\update.bat",
     0},
    {"D drive, program folder with a space", Destination::DDrive, kSpacedDesktop,
     u"C:\\Program Files\\qiro\\qiro_download.exe", lines_for_root("d:"), "C:\\Program Files\\qiro\\update.bat", 0},
    {"C drive, executable path without a folder", Destination::CDrive, kSpacedDesktop, u"qiro_download.exe",
     lines_for_root("c:"), "update.bat", 0},
};

// Test names and failure messages show the case by its name.
void PrintTo(const DestinationCase& c, std::ostream* os) { *os << c.name; }

// Adds a parameter to the fixture, so every case gets a fresh window, log and set of fakes.
class UpdateHandOverDestination : public UpdateHandOverTest, public ::testing::WithParamInterface<DestinationCase> {};

TEST_P(UpdateHandOverDestination, WritesAndStartsTheScriptOfTheSelectedDestination) {
  const DestinationCase& c = GetParam();
  window->selected = c.destination;
  desktop->path = c.desktop;
  files->packages[package_at(c.desktop)] = kPackage;
  executable->path = c.executable;
  UpdateHandOver hand_over = make_hand_over();
  RecordingFailureSink sink;
  const Text root = c.destination == Destination::Desktop  ? c.desktop
                    : c.destination == Destination::CDrive ? Text(u"c:")
                                                           : Text(u"d:");

  dl_ok_f.store(1);
  ASSERT_TRUE(tick_until_settled(hand_over));

  EXPECT_EQ(sink.lines(), (std::vector<std::string>{
                              "qiro_download: update: checking the package again before its script runs: " +
                                  text_to_utf8(package_at(root)),
                              "qiro_download: package digest: accepted (sha256 " + std::string(kPackageSha256) + ")",
                              "qiro_download: update script written: " + c.script_path,
                              "qiro_download: update script started: process id 4242"}));
  EXPECT_EQ(window_filled_lines(*window), c.lines);
  ASSERT_EQ(files->written.size(), 1u);
  EXPECT_EQ(text_to_utf8(files->written[0].path), c.script_path);
  EXPECT_EQ(files->written[0].bytes, script_utf8(c.lines));
  // The timer runs while the package is checked; it stops once the script
  // started, right before the end.
  EXPECT_EQ(without_repaints(*log), (EventLog{"write " + c.script_path, "messages",
                                              "Shell \"" + c.script_path + "\" style 1", "timer off", "terminate"}));
  EXPECT_FALSE(window->timer_enabled);
  EXPECT_EQ(desktop->lookups, c.desktop_lookups);
}

// The package is checked again before its script runs, against what is
// installed in the same destination's product folder.
TEST_F(UpdateHandOverTest, ChecksThePackageAgainstItsOwnProductFolder) {
  for (const auto& [destination, root] :
       {std::pair{Destination::Desktop, kSpacedDesktop}, std::pair{Destination::DDrive, Text(u"d:")}}) {
    SCOPED_TRACE(text_to_utf8(root));
    window->selected = destination;
    auto recording = std::make_shared<RecordingVerifier>(verifier);
    verifier = recording;
    UpdateHandOver hand_over = make_hand_over();
    hand_over.btn_prog_updateClick();
    ASSERT_TRUE(tick_until_settled(hand_over));
    EXPECT_EQ(recording->calls(), (std::vector<RecordingVerifier::Call>{{package_at(root), root + u"\\qiro_plakor"}}));
    verifier =
        std::make_shared<DigestPackageVerifier>(files, std::make_shared<PlatformSha256Factory>(), kPackageSha256);
  }
}

INSTANTIATE_TEST_SUITE_P(Destinations, UpdateHandOverDestination, ::testing::ValuesIn(kDestinationCases),
                         [](const ::testing::TestParamInfo<DestinationCase>& info) {
                           return test_name(info.param.name);
                         });

TEST_F(UpdateHandOverTest, DestinationClickedWhileTheWindowCatchesUpGetsItsOwnScript) {
  tick_with_c_drive_clicked_while_catching_up();

  const std::string desktop_script = "C:\\Users\\A B\\Desktop\\qiro_plakor\\_download\\update.bat";
  EXPECT_EQ(without_repaints(*log),
            (EventLog{"write " + desktop_script, "messages", "Shell \"" + desktop_script + "\" style 1",
                      "write E:\\tools\\update.bat", "messages", "Shell \"E:\\tools\\update.bat\" style 1", "timer off",
                      "terminate"}));
  ASSERT_EQ(files->written.size(), 2u);
  EXPECT_EQ(files->written[0].bytes, script_utf8(lines_for_root("C:\\Users\\A B\\Desktop")));
  EXPECT_EQ(files->written[1].bytes, script_utf8(lines_for_root("c:")));
  EXPECT_EQ(window_filled_lines(*window), lines_for_root("c:"));  // the template is not restored
}

TEST_F(UpdateHandOverTest, DestinationClickedWithoutItsPackageGetsNoScript) {
  files->packages.erase(package_at(u"c:"));
  tick_with_c_drive_clicked_while_catching_up();

  // The desktop's verified script already runs; the C drive's turn stops
  // before its script and the window shows the failed hand-over.
  const std::string desktop_script = "C:\\Users\\A B\\Desktop\\qiro_plakor\\_download\\update.bat";
  EXPECT_EQ(without_repaints(*log),
            (EventLog{"write " + desktop_script, "messages", "Shell \"" + desktop_script + "\" style 1",
                      "new http client", "status", "download on", "timer on"}));
  ASSERT_EQ(files->written.size(), 1u);
  expect_error_state();
}

TEST_F(UpdateHandOverTest, DesktopTheCodePageCannotSpellIsNamedByItsShortForm) {
  code_page = make_script_code_page(932);
  desktop->path = u"C:\\Users\\Łukasz\\Desktop";
  short_paths->forms[desktop->path] = u"C:\\Users\\UKASZ~1\\Desktop";
  files->packages[package_at(desktop->path)] = kPackage;
  UpdateHandOver hand_over = make_hand_over();
  dl_ok_f.store(1);
  ASSERT_TRUE(tick_until_settled(hand_over));

  EXPECT_EQ(window_filled_lines(*window), lines_for_root("C:\\Users\\UKASZ~1\\Desktop"));
  const std::string script = "C:\\Users\\Łukasz\\Desktop\\qiro_plakor\\_download\\update.bat";
  ASSERT_EQ(files->written.size(), 1u);
  EXPECT_EQ(text_to_utf8(files->written[0].path), script);
  EXPECT_EQ(log->back(), "terminate");
  EXPECT_EQ(std::count(log->begin(), log->end(), "Shell \"" + script + "\" style 1"), 1);
}

// The last member tells how far a case gets: 0 when it fails before the script is written, 1 when
// the script is written but does not start.
struct FailureCase {
  const char* name;
  std::function<void(UpdateHandOverTest&)> arrange;  // on top of the fixture's working defaults
  std::size_t scripts_written;
};

// Each case spoils one thing the hand-over depends on. A missing verifier counts as a failed
// check, so no script is written without one; a process id of 0 from the launcher means that
// nothing was started.
const FailureCase kFailureCases[] = {
    {"script not writable",
     [](UpdateHandOverTest& t) {
       // The fake logs the attempt and then throws without keeping the bytes, which is why this
       // case expects 0 scripts.
       t.files->unwritable.insert(u"C:\\Users\\A B\\Desktop\\qiro_plakor\\_download\\update.bat");
     },
     0},
    {"script not started", [](UpdateHandOverTest& t) { t.shell->process_id = 0; }, 1},
    {"desktop not readable", [](UpdateHandOverTest& t) { t.desktop->fails = true; }, 0},
    {"desktop the code page cannot spell, without a short form",
     [](UpdateHandOverTest& t) {
       t.code_page = make_script_code_page(932);
       t.desktop->path = u"C:\\Users\\Łukasz\\Desktop";
       // With the package in place the digest check can pass, so the spelling of the folder is
       // what fails.
       t.files->packages[package_at(t.desktop->path)] = kPackage;
     },
     0},
    {"short form the code page cannot spell either",
     [](UpdateHandOverTest& t) {
       t.code_page = make_script_code_page(932);
       t.desktop->path = u"C:\\Users\\Łukasz\\Desktop";
       t.files->packages[package_at(t.desktop->path)] = kPackage;
       // The short form holds the same letter that 932 lacks, so no spelling is left to fall back
       // on.
       t.short_paths->forms[t.desktop->path] = u"C:\\Users\\Ł~1\\Desktop";
     },
     0},
    {"no destination selected", [](UpdateHandOverTest& t) { t.window->selected.reset(); }, 0},
    // The download went to the desktop; the user picked another place
    // meanwhile, whose package this run never fetched nor checked.
    {"destination changed to one without the package",
     [](UpdateHandOverTest& t) {
       t.window->selected = Destination::CDrive;
       // SetUp places a package on the C drive too, so it has to be taken away for this case.
       t.files->packages.erase(package_at(u"c:"));
     },
     0},
    {"destination changed to one holding another package",
     [](UpdateHandOverTest& t) {
       t.window->selected = Destination::DDrive;
       // Other content gives another digest than kPackageSha256: a file at the right path is not
       // enough.
       t.files->packages[package_at(u"d:")] = "planted";
     },
     0},
    {"no package check at hand", [](UpdateHandOverTest& t) { t.verifier.reset(); }, 0},
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class UpdateHandOverFailure : public UpdateHandOverTest, public ::testing::WithParamInterface<FailureCase> {};

// Instead of leaving "download complete" on screen with nothing happening, or
// ending without having started anything, a failed hand-over reads as a
// failed download that the user can start again.
TEST_P(UpdateHandOverFailure, FailedHandOverShowsTheDownloadErrorAndStaysOpen) {
  const FailureCase& c = GetParam();
  c.arrange(*this);
  UpdateHandOver hand_over = make_hand_over();

  dl_ok_f.store(1);
  ASSERT_TRUE(tick_until_settled(hand_over));

  expect_error_state();
  EXPECT_EQ(files->written.size(), c.scripts_written);
  // Only a written script is ever handed to Shell.
  EXPECT_EQ(std::count_if(log->begin(), log->end(), [](const std::string& e) { return e.rfind("Shell ", 0) == 0; }),
            static_cast<std::ptrdiff_t>(c.scripts_written));
  EXPECT_EQ(std::count(log->begin(), log->end(), "timer off"), 0) << "the watcher never stops";
  EXPECT_EQ(log->back(), "timer on");
  // The watcher is back at its post: it waits quietly for the next download.
  log->clear();
  hand_over.Timer1Timer();
  EXPECT_EQ(*log, EventLog{"repaint"});
}

INSTANTIATE_TEST_SUITE_P(Failures, UpdateHandOverFailure, ::testing::ValuesIn(kFailureCases),
                         [](const ::testing::TestParamInfo<FailureCase>& info) { return test_name(info.param.name); });

TEST_F(UpdateHandOverTest, NextDownloadAfterAFailedHandOverUpdates) {
  const Text script = u"C:\\Users\\A B\\Desktop\\qiro_plakor\\_download\\update.bat";
  files->unwritable.insert(script);
  UpdateHandOver hand_over = make_hand_over();
  dl_ok_f.store(1);
  ASSERT_TRUE(tick_until_settled(hand_over));
  ASSERT_EQ(dl_ok_f.load(), 0);

  files->unwritable.clear();  // the folder is back
  dl_ok_f.store(1);           // the next download succeeded
  log->clear();
  ASSERT_TRUE(tick_until_settled(hand_over));
  ASSERT_EQ(files->written.size(), 1u);
  EXPECT_EQ(files->written[0].path, script);
  EXPECT_EQ(log->back(), "terminate");
}

// A bar that cannot be repainted costs the tick its repaint, not the update,
// and says so in the log.
TEST_F(UpdateHandOverTest, AFailedRepaintLeavesItsLineAndTheUpdateRunsAllTheSame) {
  window->repaint_fails = true;
  RecordingFailureSink sink;
  UpdateHandOver hand_over = make_hand_over();
  dl_ok_f.store(1);
  ASSERT_TRUE(tick_until_settled(hand_over));
  ASSERT_EQ(files->written.size(), 1u);
  EXPECT_EQ(log->back(), "terminate");
  EXPECT_NE(sink.line_about("repainting ProgressBar1 at the watcher's tick").find("cannot be repainted"),
            std::string::npos)
      << ::testing::PrintToString(sink.lines());
}

TEST_F(UpdateHandOverTest, UpdateRoutineLetsItsErrorsReachItsCaller) {
  files->unwritable.insert(u"C:\\Users\\A B\\Desktop\\qiro_plakor\\_download\\update.bat");
  record_checked(Destination::Desktop);  // no check to wait for: the write follows at once
  UpdateHandOver hand_over = make_hand_over();
  EXPECT_THROW(hand_over.btn_prog_updateClick(), OsError);
  EXPECT_EQ(std::count(log->begin(), log->end(), "messages"), 0);
  EXPECT_EQ(std::count(log->begin(), log->end(), "terminate"), 0);
}

// --- No check on the UI thread ----------------------------------------------

// The package this run checked and put in place, still the same file, runs
// without a second hashing: one tick hands it over.
TEST_F(UpdateHandOverTest, ThePackageThisRunCheckedIsNotCheckedAgain) {
  auto recording = std::make_shared<RecordingVerifier>(verifier);
  verifier = recording;
  record_checked(Destination::Desktop);
  RecordingFailureSink sink;
  UpdateHandOver hand_over = make_hand_over();
  dl_ok_f.store(1);
  hand_over.Timer1Timer();

  EXPECT_TRUE(recording->calls().empty());
  EXPECT_FALSE(hand_over.busy());
  EXPECT_EQ(log->back(), "terminate");
  EXPECT_EQ(sink.lines().at(0),
            "qiro_download: update: the package this run checked stands unchanged; it is not checked again: " +
                text_to_utf8(package_at(kSpacedDesktop)));
  // Another destination's package, never checked by this run, is.
  log->clear();
  window->selected = Destination::CDrive;
  UpdateHandOver next = make_hand_over();
  ASSERT_TRUE(tick_until_settled(next));
  EXPECT_EQ(recording->calls(), (std::vector<RecordingVerifier::Call>{{package_at(u"c:"), Text(u"c:\\qiro_plakor")}}));
  EXPECT_EQ(log->back(), "terminate");
}

// Holds every check until the test opens it, as a very large package holds
// its check for seconds.
class GateVerifier final : public PackageVerifier {
 public:
  explicit GateVerifier(std::shared_ptr<PackageVerifier> inner) : inner_(std::move(inner)) {}
  bool verify(const Text& package_path, const Text& product_folder,
              http::CancelSignal& cancel) const noexcept override {
    entered_.store(true);
    ++checks_;
    opened_.wait();
    return inner_->verify(package_path, product_folder, cancel);
  }
  bool entered() const { return entered_.load(); }
  int checks() const { return checks_.load(); }
  void open() { open_.set_value(); }

 private:
  std::shared_ptr<PackageVerifier> inner_;
  mutable std::atomic<bool> entered_{false};
  mutable std::atomic<int> checks_{0};
  std::promise<void> open_;
  std::shared_future<void> opened_ = open_.get_future().share();
};

bool eventually(const std::function<bool()>& condition) {
  for (int i = 0; i < 5000; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return condition();
}

// The ticks return while the check runs: the window goes on handling its
// events, and a later tick hands the package over once it passed.
TEST_F(UpdateHandOverTest, ThePackageIsCheckedWhileTheTicksReturn) {
  auto gate = std::make_shared<GateVerifier>(verifier);
  verifier = gate;
  UpdateHandOver hand_over = make_hand_over();
  dl_ok_f.store(1);
  hand_over.Timer1Timer();
  ASSERT_TRUE(eventually([&] { return gate->entered(); }));
  for (int tick = 0; tick < 3; ++tick) hand_over.Timer1Timer();
  EXPECT_TRUE(hand_over.busy());
  EXPECT_TRUE(files->written.empty());
  EXPECT_TRUE(window->timer_enabled) << "the ticks look for the verdict";
  hand_over.btn_prog_updateClick();  // the hidden button meanwhile: no second routine

  gate->open();
  ASSERT_TRUE(tick_until_settled(hand_over));
  EXPECT_EQ(gate->checks(), 1);
  EXPECT_EQ(files->written.size(), 1u);
  EXPECT_EQ(without_repaints(*log).back(), "terminate");
}

struct CloseCase {
  const char* name;
  bool hand_over_destroyed;  // the window's object goes while the check still runs
};

// A close while the package is checked: no script is written or started,
// nothing fails on screen, and the application is not asked to end (the
// close does that); a check still running is not waited for.
TEST_F(UpdateHandOverTest, AClosedWindowGetsNoScriptAfterTheCheck) {
  for (const CloseCase c : {CloseCase{"ticks after the close", false}, CloseCase{"window gone", true}}) {
    SCOPED_TRACE(c.name);
    log->clear();
    files->written.clear();
    auto gate = std::make_shared<GateVerifier>(
        std::make_shared<DigestPackageVerifier>(files, std::make_shared<PlatformSha256Factory>(), kPackageSha256));
    verifier = gate;
    auto hand_over = std::make_unique<UpdateHandOver>(
        window, UpdateEnvironment{desktop, executable, files, shell, ex_shell, code_page, short_paths, verifier},
        download);
    dl_ok_f.store(1);
    hand_over->Timer1Timer();
    ASSERT_TRUE(eventually([&] { return gate->entered(); }));
    hand_over->window_closing();
    if (c.hand_over_destroyed) hand_over.reset();  // returns with the check still held
    gate->open();
    if (hand_over) {
      for (int tick = 0; tick < 20 && hand_over->busy(); ++tick) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        hand_over->Timer1Timer();
      }
    }
    EXPECT_TRUE(files->written.empty());
    EXPECT_EQ(without_repaints(*log), EventLog{});
    hand_over.reset();
  }
}

// update.bat held for a moment by another program: the write waits, the
// window handles its events meanwhile, and the script then starts.
TEST_F(UpdateHandOverTest, AHeldScriptFileIsWaitedOutWhileTheWindowAnswers) {
  record_checked(Destination::Desktop);
  files->held_writes = 2;
  UpdateHandOver hand_over = make_hand_over();
  dl_ok_f.store(1);
  hand_over.Timer1Timer();

  const std::string script = "C:\\Users\\A B\\Desktop\\qiro_plakor\\_download\\update.bat";
  const EventLog events = without_repaints(*log);
  EXPECT_EQ(std::count(events.begin(), events.end(), "write " + script), 3);
  EXPECT_GE(std::count(events.begin(), events.end(), "messages"), 3) << "events handled during both pauses";
  EXPECT_EQ(files->written.size(), 1u);
  EXPECT_EQ(events.back(), "terminate");
}

// A close while the write waits ends the wait: no script, no failure shown.
TEST_F(UpdateHandOverTest, AClosedWindowEndsTheWaitForTheScriptFile) {
  record_checked(Destination::Desktop);
  files->held_writes = 1000;
  UpdateHandOver hand_over = make_hand_over();
  window->on_process_messages = [&] { hand_over.window_closing(); };
  dl_ok_f.store(1);
  hand_over.Timer1Timer();

  EXPECT_TRUE(files->written.empty());
  const EventLog events = without_repaints(*log);
  EXPECT_EQ(std::count(events.begin(), events.end(), "terminate"), 0);
  EXPECT_EQ(std::count(events.begin(), events.end(), "new http client"), 0) << "no failure shown to a closed window";
  EXPECT_FALSE(hand_over.busy());
}

// --- The hidden re-run -------------------------------------------------------

const Text kRerunProduct = u"C:\\qiro_plakor";
// The re-run uses these fixed paths whatever destination is selected and wherever the desktop
// lies.
const Text kRerunDownload = u"C:\\qiro_plakor\\_download";
const Text kRerunScript = u"C:\\qiro_plakor\\_download\\update.bat";

// Others may read and execute, which does not stand in the way of the re-run; only rights to
// change things do. The flag tells a folder from a file, because the check expects two folders and
// one script.
AccessFacts users_own(bool folder) {
  return AccessFacts{.is_folder = folder,
                     .owner = Principal::User,
                     .entries = {{Principal::User, true, access_rights::kFullAccess},
                                 {Principal::Other, true, access_rights::kReadAndExecute}}};
}

// The script and both folders as the user's own.
void place_users_own_rerun_script(FakeFiles& files) {
  // All three entries are needed: the fake reports a path without facts as not there, and one
  // missing entry is enough for a refusal.
  files.facts[kRerunProduct] = users_own(true);
  files.facts[kRerunDownload] = users_own(true);
  files.facts[kRerunScript] = users_own(false);
}

TEST_F(UpdateHandOverTest, HiddenRerunStartsTheUsersOwnScriptAndNothingElse) {
  place_users_own_rerun_script(*files);
  // The outcome of the launch is not looked at: with 0, meaning not started, the window, the flag
  // and the trace must stay the same as with 4242.
  for (const std::int32_t process_id : {4242, 0}) {
    SCOPED_TRACE(process_id);
    RecordingFailureSink sink;
    log->clear();
    ex_shell->process_id = process_id;
    // Set to 1 to show that a double click leaves the flag alone; at 0 a stray reset would go
    // unnoticed.
    dl_ok_f.store(1);
    make_hand_over().Label4DblClick();
    // A single entry: no repaint, no write and no end of the program, and the start goes through
    // ex_Shell instead of Shell.
    EXPECT_EQ(*log, EventLog{"ex_Shell \"C:\\qiro_plakor\\_download\\update.bat\" style 1"});
    EXPECT_TRUE(files->written.empty());
    EXPECT_EQ(window->lines, script_template_lines());
    EXPECT_EQ(text_to_utf8(window->status), "ダウンロード完了");
    EXPECT_EQ(dl_ok_f.load(), 1);
    EXPECT_TRUE(sink.lines().empty()) << ::testing::PrintToString(sink.lines());
  }
}

// Facts that cannot be read start nothing either, and the trace says so.
TEST_F(UpdateHandOverTest, HiddenRerunStartsNothingWhenTheFolderCannotBeLookedAt) {
  place_users_own_rerun_script(*files);
  // The facts of all three paths were placed first, so the one that throws is the only obstacle.
  // The exception must not leave the click handler.
  files->unreadable_facts.insert(kRerunDownload);
  RecordingFailureSink sink;
  make_hand_over().Label4DblClick();
  EXPECT_TRUE(log->empty()) << ::testing::PrintToString(*log);
  // Asserted before the line is indexed, so a silent refusal ends the test here instead of reading
  // past the end.
  ASSERT_EQ(sink.lines().size(), 1u) << ::testing::PrintToString(sink.lines());
  EXPECT_EQ(sink.lines()[0].rfind("qiro_download: starting the script at the fixed place: ", 0), 0u) << sink.lines()[0];
  EXPECT_NE(sink.lines()[0].find("access denied"), std::string::npos) << sink.lines()[0];
}

// The path is used twice: it picks the entry to replace and it must appear in the expected trace
// line, so a refusal that blames another path fails the test.
struct RerunRefusal {
  const char* name;
  Text path;                         // what differs from the user's own script and folders
  std::optional<AccessFacts> facts;  // nullopt: nothing there
  std::string reason;
};

void PrintTo(const RerunRefusal& c, std::ostream* os) { *os << c.name; }

// Takes the facts by value and returns the edited copy, which lets a case describe its one
// difference inside the parameter list.
AccessFacts changed(AccessFacts facts, const std::function<void(AccessFacts&)>& change) {
  change(facts);
  return facts;
}

class HiddenRerunRefused : public UpdateHandOverTest, public ::testing::WithParamInterface<RerunRefusal> {};

// A script this program never writes runs only when nobody but the user,
// SYSTEM and the administrators can have put it there: otherwise nothing
// starts and one trace line says why.
TEST_P(HiddenRerunRefused, StartsNothingAndSaysWhy) {
  const RerunRefusal& c = GetParam();
  place_users_own_rerun_script(*files);
  if (c.facts) {
    files->facts[c.path] = *c.facts;
  } else {
    // No facts for a path is how the fake says that nothing is there.
    files->facts.erase(c.path);
  }
  RecordingFailureSink sink;
  make_hand_over().Label4DblClick();
  EXPECT_TRUE(log->empty()) << ::testing::PrintToString(*log);
  ASSERT_EQ(sink.lines().size(), 1u) << ::testing::PrintToString(sink.lines());
  EXPECT_EQ(sink.lines()[0], "qiro_download: starting the script at the fixed place: not started: \"" +
                                 text_to_utf8(c.path) + "\": " + c.reason);
}

// Each case changes one path and leaves the other two in order, so the script and both folders are
// shown to be checked one by one. With the product folder missing, for instance, the facts of the
// script still look right and the re-run is refused all the same.
INSTANTIATE_TEST_SUITE_P(
    Cases, HiddenRerunRefused,
    ::testing::Values(RerunRefusal{"NoScript", kRerunScript, std::nullopt, "it does not exist"},
                      RerunRefusal{"NoFolder", kRerunProduct, std::nullopt, "it does not exist"},
                      RerunRefusal{"ScriptOthersMayChange", kRerunScript,
                                   changed(users_own(false),
                                           [](AccessFacts& f) {
                                             // The entry is added after a harmless one for the
                                             // same principal, so a check that stops at the first
                                             // entry for other accounts would miss it.
                                             f.entries.push_back({Principal::Other, true, access_rights::kModify});
                                           }),
                                   "other accounts may change it"},
                      RerunRefusal{"FolderEveryoneMayWriteInto", kRerunDownload,
                                   changed(users_own(true),
                                           [](AccessFacts& f) {
                                             // On Windows the right to write data to a folder
                                             // allows adding files to it, so the script's own
                                             // entries alone do not settle who can put a script
                                             // there.
                                             f.entries.push_back({Principal::Other, true, access_rights::kWriteData});
                                           }),
                                   "other accounts may change it"},
                      RerunRefusal{"ScriptOfAnotherUser", kRerunScript,
                                   changed(users_own(false), [](AccessFacts& f) { f.owner = Principal::Other; }),
                                   "it is owned by another account than the user, SYSTEM or the administrators"},
                      RerunRefusal{"DownloadFolderIsAJunction", kRerunDownload,
                                   changed(users_own(true), [](AccessFacts& f) { f.reparse_point = true; }),
                                   "it is a reparse point (a junction or a symbolic link)"},
                      RerunRefusal{"ProductFolderIsAFile", kRerunProduct, users_own(false), "it is not a folder"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qiro::testing
