// What the taskbar button is told for each change of ProgressBar1 and the
// status panel, read from the changes the mirror decides.
#include "logic/taskbar_progress.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "logic/progress_scale.h"
#include "logic/download_status.h"

namespace qiro {
namespace {

// The taskbar changes among `changes`, as the button would be told them.
std::vector<std::string> taskbar_calls(const DisplayChanges& changes) {
  std::vector<std::string> calls;
  for (const DisplayChange& change : changes) {
    switch (change.kind) {
      case DisplayChange::Kind::TaskbarState:
        switch (change.taskbar_state) {
          case TaskbarProgressState::None: calls.push_back("none"); break;
          case TaskbarProgressState::Normal: calls.push_back("normal"); break;
          case TaskbarProgressState::Error: calls.push_back("error"); break;
        }
        break;
      case DisplayChange::Kind::TaskbarValue:
        calls.push_back(std::to_string(change.completed) + "/" + std::to_string(change.total));
        break;
      // Other kinds get a text that no case expects, so a change meant for something else fails
      // the comparison.
      default: calls.push_back("not a taskbar change"); break;
    }
  }
  return calls;
}

using Step = std::function<void(TaskbarProgress&, DisplayChanges&)>;

// This and the two builders below make steps that run later, so the lambdas hold their arguments
// by value.
Step status(const DownloadStatus& value) {
  return [value](TaskbarProgress& p, DisplayChanges& changes) { p.status_set(value, changes); };
}
Step bar_max(std::int32_t maximum) {
  return [maximum](TaskbarProgress& p, DisplayChanges& changes) { p.progress_max_set(maximum, changes); };
}
Step bar_position(std::int32_t position) {
  return [position](TaskbarProgress& p, DisplayChanges& changes) { p.progress_position_set(position, changes); };
}
const Step replay = [](TaskbarProgress& p, DisplayChanges& changes) { p.replay(changes); };

constexpr std::int64_t kGiB = std::int64_t{1} << 30;
// 5 GiB is 5368709120, more than the 32-bit maximum a bar takes, so the large case uses the
// scale's own maximum and position.
const ProgressScale kFiveGib(5 * kGiB);

struct Case {
  const char* name;
  // Run in order on one TaskbarProgress, so each step starts from what the earlier ones left.
  std::vector<Step> steps;
  std::vector<std::string> calls;  // what reached the taskbar button, in order
  TaskbarProgressState final_state;
};

// Each row lists steps and the calls expected from them together. A state is listed when it
// changes or on a replay, and a fraction follows normal and error but not none. The total is 100
// until a maximum is set, hence the 0/100 after started().
std::vector<Case> cases() {
  // The announced size adds no call of its own while the state is normal, as the second row shows.
  const DownloadStatus size_text = DownloadStatus::announced_size(1000);
  // Numbers worth tracing: with a maximum of 100, positions 150 and -5 become 100 and 0, and
  // lowering the maximum to 20 pulls 40 down to 20. A maximum of 0 is told as a total of 1, with
  // position 12345 held at 0. In the redirect case position 10 outlives its body, so the new
  // maximum of 1000 gives 10/1000. In the large case half of 5 GiB has to land on half the scaled
  // maximum, rounded down.
  return {
      {"IdleWindowShowsNothing", {replay}, {"none"}, TaskbarProgressState::None},
      {"DownloadFollowsTheBarAndEndsWithoutProgress",
       {status(DownloadStatus::started()), status(size_text), bar_max(1000), bar_position(400), bar_position(1000),
        status(DownloadStatus::completed())},
       {"normal", "0/100", "0/1000", "400/1000", "1000/1000", "none"},
       TaskbarProgressState::None},
      {"CheckingAndReconnectingKeepTheFractionUntilTheOutcome",
       {status(DownloadStatus::started()), bar_max(1000), bar_position(400), status(DownloadStatus::reconnecting()),
        bar_position(1000), status(DownloadStatus::checking()), status(DownloadStatus::failed())},
       {"normal", "0/100", "0/1000", "400/1000", "400/1000", "1000/1000", "1000/1000", "error", "1000/1000"},
       TaskbarProgressState::Error},
      {"LargeFileShowsTheScaledFraction",
       {status(DownloadStatus::started()), bar_max(kFiveGib.maximum()), bar_position(kFiveGib.position(5 * kGiB / 2))},
       {"normal", "0/100", "0/" + std::to_string(kFiveGib.maximum()),
        std::to_string(kFiveGib.maximum() / 2) + "/" + std::to_string(kFiveGib.maximum())},
       TaskbarProgressState::Normal},
      {"BrokenTransferTurnsToErrorOverTheLastFraction",
       {status(DownloadStatus::started()), bar_max(1000), bar_position(300), status(DownloadStatus::completed()),
        status(DownloadStatus::failed())},
       {"normal", "0/100", "0/1000", "300/1000", "none", "error", "300/1000"},
       TaskbarProgressState::Error},
      {"NoAnnouncedLengthIsAnEmptyBar",
       {status(DownloadStatus::started()), bar_max(0), bar_position(12345), status(DownloadStatus::completed())},
       {"normal", "0/100", "0/1", "0/1", "none"},
       TaskbarProgressState::None},
      {"PositionStaysWithinTheRangeAsOnTheBar",
       {bar_max(100), bar_position(150), bar_position(-5), bar_position(40), bar_max(20)},
       {"normal", "0/100", "100/100", "0/100", "40/100", "20/20"},
       TaskbarProgressState::Normal},
      {"RetryAfterFailureShowsTheKeptBarAgain",
       {bar_max(1000), bar_position(250), status(DownloadStatus::failed()), status(DownloadStatus::started())},
       {"normal", "0/1000", "250/1000", "error", "250/1000", "normal", "250/1000"},
       TaskbarProgressState::Normal},
      {"RedirectBodyEndsThenTheRealOneBegins",
       {status(DownloadStatus::started()), bar_max(10), bar_position(10), status(DownloadStatus::completed()),
        status(size_text), bar_max(1000)},
       {"normal", "0/100", "0/10", "10/10", "none", "normal", "10/1000"},
       TaskbarProgressState::Normal},
      {"FailureBeforeAnyBodyShowsErrorOverTheFreshBar",
       {status(DownloadStatus::started()), status(DownloadStatus::failed())},
       {"normal", "0/100", "error", "0/100"},
       TaskbarProgressState::Error},
      {"ReplayShowsStateAndFractionAgain",
       {bar_max(200), bar_position(50), replay, status(DownloadStatus::failed()), replay},
       {"normal", "0/200", "50/200", "normal", "50/200", "error", "50/200", "error", "50/200"},
       TaskbarProgressState::Error},
  };
}

// Failures name the case, not its bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class TaskbarProgressCases : public ::testing::TestWithParam<Case> {};

TEST_P(TaskbarProgressCases, MirrorsBarAndStatus) {
  const Case& c = GetParam();
  TaskbarProgress progress;
  // One list for the whole run, so the order of calls across steps is checked too.
  DisplayChanges changes;
  for (const Step& step : c.steps) step(progress, changes);
  EXPECT_EQ(taskbar_calls(changes), c.calls);
  // The state is asked separately, as the calls show what was sent and not what is remembered.
  EXPECT_EQ(progress.state(), c.final_state);
}

// The names end up in the test names, so two rows may not share one.
INSTANTIATE_TEST_SUITE_P(Window, TaskbarProgressCases, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qiro
