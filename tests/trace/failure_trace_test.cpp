/*
 * Checks the wording of failure lines and the path they take to a sink. failure_line returns its
 * text and is compared directly, while lines sent by the trace calls are read back from a
 * RecordingFailureSink, which installs itself when built and restores the earlier sink when
 * destroyed. The installed sink is shared state, so a test that replaces it by hand has to put the
 * former one back. Escaping is checked on escape_controls alone and again through the trace calls,
 * where one call must give one line.
 */
#include "trace/failure_trace.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <system_error>

#include "tests/trace/recording_failure_sink.h"

namespace qiro::testing {
namespace {

TEST(FailureTrace, EachKindOfErrorGivesWhereTextAndCode) {
  struct Case {
    const char* name;
    std::exception_ptr error;
    std::string line;
  };
  // A null exception_ptr holds nothing to rethrow, so it has a fixed wording of its own. Only the
  // system_error case ends in a code.
  const Case cases[] = {
      {"runtime error", std::make_exception_ptr(std::runtime_error("disk full")), "qiro_download: writing: disk full"},
      {"system error with its code",
       std::make_exception_ptr(
           std::system_error(std::make_error_code(std::errc::no_such_file_or_directory), "opening")),
       "qiro_download: writing: opening: " + std::make_error_code(std::errc::no_such_file_or_directory).message() +
           " (code " + std::to_string(static_cast<int>(std::errc::no_such_file_or_directory)) + ")"},
      {"not a standard exception", std::make_exception_ptr(42),
       "qiro_download: writing: an error that is not a standard exception"},
      {"nothing", std::exception_ptr(), "qiro_download: writing: no error recorded"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(failure_line("writing", c.error), c.line);
  }
}

TEST(FailureTrace, CaughtFailuresReachTheSinkAndNothingWithoutOne) {
  {
    RecordingFailureSink sink;
    try {
      throw std::runtime_error("no desktop");
    } catch (...) {
      // No error is passed, so this has to run inside the handler, while the exception is still
      // the current one.
      trace_current_failure("reading the desktop");
    }
    trace_failure("closing", std::system_error(std::make_error_code(std::errc::io_error)));
    trace_failure_text("starting a process", "CreateProcessW failed (error 2)");
    EXPECT_EQ(sink.lines(), (std::vector<std::string>{
                                "qiro_download: reading the desktop: no desktop",
                                "qiro_download: closing: " + std::make_error_code(std::errc::io_error).message() +
                                    " (code " + std::to_string(static_cast<int>(std::errc::io_error)) + ")",
                                "qiro_download: starting a process: CreateProcessW failed (error 2)"}));
  }
  // Without a sink the trace goes nowhere, and says so by not failing.
  const FailureSink previous = set_failure_sink(nullptr);
  trace_failure_text("anywhere", "dropped");
  // The call returns the sink it replaces: null shows that tracing installed nothing, and the
  // earlier sink is back for later tests.
  EXPECT_EQ(set_failure_sink(previous), nullptr);
}

TEST(FailureTrace, NoLineFromOutsideCanEndALineOrForgeOne) {
  struct Case {
    std::string text;
    std::string escaped;
  };
  // The explicit length 3 keeps the zero byte, which would otherwise end the string after "a". CR,
  // LF and tab get short escapes, other controls two upper-case hex digits. Backslashes and UTF-8
  // letters pass unchanged, so escaped text cannot always be turned back into its input.
  const Case cases[] = {
      {"E\r\nqiro_download: package accepted (forged)", "E\\r\\nqiro_download: package accepted (forged)"},
      {std::string("a\0b", 3), "a\\x00b"},
      {"tab\there", "tab\\there"},
      {"\x1b[31m\x7f\x1f", "\\x1B[31m\\x7F\\x1F"},
      {"C:\\qiro_plakor\\_download キロ ~", "C:\\qiro_plakor\\_download キロ ~"},
  };
  for (const Case& c : cases) EXPECT_EQ(escape_controls(c.text), c.escaped);

  RecordingFailureSink sink;
  trace_failure_text("checking the package signature", "signer \"E\r\nqiro_download: package accepted\"");
  // A newline at the very end is escaped too, not trimmed.
  trace_step("status 200\n");
  EXPECT_EQ(sink.lines(),
            (std::vector<std::string>{
                "qiro_download: checking the package signature: signer \"E\\r\\nqiro_download: package accepted\"",
                "qiro_download: status 200\\n"}));
}

}  // namespace
}  // namespace qiro::testing
