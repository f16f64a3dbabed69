/*
 * Builds one-line reports of failures and steps and passes them to one process-wide sink. The
 * trace functions put a common prefix before their text and hand the line to write, which escapes
 * it before calling the sink, so callers pass raw text. With no sink set, the lines are dropped.
 * The trace functions swallow their own exceptions, so they can be called inside catch blocks.
 */
#include "trace/failure_trace.h"

#include <atomic>
#include <system_error>

namespace qiro {
namespace {

std::atomic<FailureSink> g_sink{nullptr};

void write(const std::string& line) noexcept {
  // One load serves both the test and the call, so a concurrent set_failure_sink cannot turn the
  // pointer null in between.
  const FailureSink sink = g_sink.load();
  if (!sink) return;
  try {
    sink(escape_controls(line));
  } catch (...) {
    // Out of memory while escaping: the line is lost, nothing else is.
  }
}

}  // namespace

FailureSink set_failure_sink(FailureSink sink) noexcept { return g_sink.exchange(sink); }

std::string escape_controls(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // Where char is signed, UTF-8 bytes from 0x80 up would compare as negative and be escaped; as
    // unsigned values they pass unchanged.
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '\r': out += "\\r"; continue;
      case '\n': out += "\\n"; continue;
      case '\t': out += "\\t"; continue;
      default: break;
    }
    // Two hex digits are always written: 0x1B gives \x1B, from 1 and 11.
    if (byte < 0x20 || byte == 0x7F) {
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    } else {
      out += c;
    }
  }
  return out;
}

std::string failure_line(std::string_view where, const std::exception_ptr& error) {
  std::string line = "qiro_download: ";
  line += where;
  line += ": ";
  try {
    // Rethrowing recovers the type for the handlers below, where system_error must precede its
    // base class exception. A null pointer must not be rethrown.
    if (error) std::rethrow_exception(error);
    line += "no error recorded";
  } catch (const std::system_error& e) {
    line += e.what();
    line += " (code " + std::to_string(e.code().value()) + ")";
  } catch (const std::exception& e) {
    // Our own errors (OsError, HttpError...) already name their code in the text.
    line += e.what();
  } catch (...) {
    line += "an error that is not a standard exception";
  }
  return line;
}

void trace_failure(std::string_view where, const std::exception_ptr& error) noexcept {
  try {
    write(failure_line(where, error));
  } catch (...) {
    // Out of memory while building the line: nothing is left to write it with.
  }
}

void trace_failure(std::string_view where, const std::exception& error) noexcept {
  try {
    std::string line = "qiro_download: ";
    line += where;
    line += ": ";
    line += error.what();
    if (const auto* system = dynamic_cast<const std::system_error*>(&error)) {
      line += " (code " + std::to_string(system->code().value()) + ")";
    }
    write(line);
  } catch (...) {
    // As above.
  }
}

// Outside a catch block current_exception is null, and the line says "no error recorded".
void trace_current_failure(std::string_view where) noexcept { trace_failure(where, std::current_exception()); }

void trace_step(std::string_view text) noexcept {
  try {
    std::string line = "qiro_download: ";
    line += text;
    write(line);
  } catch (...) {
    // As above.
  }
}

void trace_failure_text(std::string_view where, std::string_view text) noexcept {
  try {
    std::string line = "qiro_download: ";
    line += where;
    line += ": ";
    line += text;
    write(line);
  } catch (...) {
    // As above.
  }
}

}  // namespace qiro
