#pragma once
// Sink and listener doubles that record what the client did to them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "http/body_sink.h"
#include "http/work_listener.h"

namespace qiro::http::test {

// Behaves like a file opened for writing, without holding announced sizes in
// memory: `data` holds the bytes written, `size` the size the file would have.
class RecordingSink : public BodySink {
 public:
  void restart() override {
    calls.push_back("restart");
    data.clear();
    size = 0;
  }
  void set_size(std::uint64_t bytes) override {
    calls.push_back("set_size " + std::to_string(bytes));
    if (fail_set_size) throw std::runtime_error("disk full");
    size = bytes;
    if (bytes < data.size()) data.resize(bytes);
  }
  void write(const char* bytes, std::size_t count) override {
    if (data.size() + count > fail_writes_after) throw std::runtime_error("write failed");
    data.append(bytes, count);
    size = std::max<std::uint64_t>(size, data.size());
  }
  void keep(std::uint64_t bytes) override {
    calls.push_back("keep " + std::to_string(bytes));
    if (bytes > size) throw std::runtime_error("fewer bytes than kept");
    // A file sized beyond what was written holds zeros there.
    data.resize(bytes, '\0');
    size = bytes;
  }

  std::string data;
  std::uint64_t size = 0;
  std::vector<std::string> calls;  // restart, set_size and keep, in order
  bool fail_set_size = false;
  std::uint64_t fail_writes_after = UINT64_MAX;
};

// Records begin/work/end. Runs of work events are folded into their last
// count after checking that the counts never go down, so traces do not
// depend on how the bytes happened to arrive.
class RecordingListener : public WorkListener {
 public:
  void on_work_begin(WorkMode mode, std::int64_t max) override {
    check_mode(mode);
    fold();
    trace.push_back("begin " + std::to_string(max));
    awaiting_first_ = true;
    if (throw_on_begin) throw std::range_error("range");
  }
  void on_work(WorkMode mode, std::int64_t count) override {
    check_mode(mode);
    if (pending_work_ >= 0) {
      EXPECT_GE(count, pending_work_) << "work counts went down";
    }
    pending_work_ = count;
    ++work_events;
    if (awaiting_first_) first_counts.push_back(count);
    awaiting_first_ = false;
  }
  void on_work_end(WorkMode mode) override {
    check_mode(mode);
    fold();
    trace.push_back("end");
  }
  // The trace with the last run of work events folded too.
  std::vector<std::string> folded() {
    fold();
    return trace;
  }

  std::vector<std::string> trace;
  int work_events = 0;
  std::vector<std::int64_t> first_counts;  // the first work count of each body (the trace folds them away)
  bool throw_on_begin = false;

 private:
  void check_mode(WorkMode mode) { EXPECT_EQ(mode, WorkMode::Read); }
  void fold() {
    if (pending_work_ >= 0) trace.push_back("work " + std::to_string(pending_work_));
    pending_work_ = -1;
  }
  std::int64_t pending_work_ = -1;
  bool awaiting_first_ = false;
};

}  // namespace qiro::http::test
