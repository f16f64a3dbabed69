#pragma once
#include <mutex>
#include <string>
#include <vector>

#include "trace/failure_trace.h"

namespace qiro::testing {

// Collects the failure trace's lines while it lives (one at a time), and
// puts the previous sink back afterwards.
class RecordingFailureSink {
 public:
  RecordingFailureSink() : previous_(set_failure_sink(&record)) {
    const std::lock_guard lock(mutex());
    lines_storage().clear();
  }
  ~RecordingFailureSink() { set_failure_sink(previous_); }
  RecordingFailureSink(const RecordingFailureSink&) = delete;
  RecordingFailureSink& operator=(const RecordingFailureSink&) = delete;

  std::vector<std::string> lines() const {
    const std::lock_guard lock(mutex());
    return lines_storage();
  }
  // The first line that starts with "qiro_download: <where>: ", or empty.
  std::string line_about(const std::string& where) const {
    const std::string prefix = "qiro_download: " + where + ": ";
    for (const std::string& line : lines()) {
      if (line.rfind(prefix, 0) == 0) return line;
    }
    return {};
  }

 private:
  static void record(const std::string& line) noexcept {
    try {
      const std::lock_guard lock(mutex());
      lines_storage().push_back(line);
    } catch (...) {
      // A test double out of memory: the assertion on the line will fail.
    }
  }
  static std::mutex& mutex() {
    static std::mutex instance;
    return instance;
  }
  static std::vector<std::string>& lines_storage() {
    static std::vector<std::string> instance;
    return instance;
  }
  FailureSink previous_;
};

}  // namespace qiro::testing
