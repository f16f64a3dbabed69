#pragma once
#include <cstdint>

namespace qiro::http {

enum class WorkMode { Read, Write };

// Progress of one body transfer, raised on the thread that runs the GET.
// An exception thrown by a handler ends the GET with that exception.
class WorkListener {
 public:
  virtual ~WorkListener() = default;
  // work_count_max: the announced body length; 0 for chunked or read-until-close.
  virtual void on_work_begin(WorkMode mode, std::int64_t work_count_max) = 0;
  // work_count: raw bytes taken in so far for this body (chunk framing included).
  virtual void on_work(WorkMode mode, std::int64_t work_count) = 0;
  virtual void on_work_end(WorkMode mode) = 0;
};

}  // namespace qiro::http
