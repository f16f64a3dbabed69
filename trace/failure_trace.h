#pragma once
#include <exception>
#include <string>
#include <string_view>

// Nothing fails without a trace: every place that absorbs an error the user
// never sees writes one line saying where it happened and what the error
// said. Portable: the platform side chooses where the lines go (on Windows
// the debugger's output, which a debug-output viewer and Wine's debug
// channel show).
namespace qiro {

// Receives one finished line, UTF-8, without a line end. Must not throw.
using FailureSink = void (*)(const std::string& line) noexcept;

// Replaces where the lines go (null: nowhere); returns the previous sink.
// Set once at start-up, before any worker runs; tests swap in a recorder.
FailureSink set_failure_sink(FailureSink sink) noexcept;

// The line for `error` caught at `where`: "qiro_download: <where>: <text>",
// the text ending in the error's code where the error carries one.
std::string failure_line(std::string_view where, const std::exception_ptr& error);

// Writes the line for `error` (or, inside a catch block, for the exception
// being handled) to the sink. Never throws.
void trace_failure(std::string_view where, const std::exception_ptr& error) noexcept;
void trace_failure(std::string_view where, const std::exception& error) noexcept;
void trace_current_failure(std::string_view where) noexcept;
// For a failure that is a returned code rather than an exception.
void trace_failure_text(std::string_view where, std::string_view text) noexcept;

// One step of an attempt that went as it should, for the support log
// ("qiro_download: <text>"): the route taken, each address tried, the status,
// the check's verdict. Never a cookie, a credential or a token.
void trace_step(std::string_view text) noexcept;

// `text` with every control character (U+0000 to U+001F and U+007F) written
// as \r, \n, \t or \xHH and every backslash doubled, so that nothing that
// came from outside can end a line or forge one. Every line a sink receives
// has been through it.
std::string escape_controls(std::string_view text);

}  // namespace qiro
