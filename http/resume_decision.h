#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "http/answer_fields.h"
#include "http/answer_reader.h"
#include "http/resume.h"

// What a GET does with the answer it keeps when it may have asked for the
// rest of a kept body (RFC 9110, sections 13.1.5 and 14): decided from the
// answer's header alone, before a byte of the sink is touched.
namespace qiro::http {

// The validator a later request can name in If-Range: a strong ETag, else a
// Last-Modified that is a strong validator (the answer's Date at least one
// second after it, RFC 9110 section 8.8.2.2), else none. An answer with any
// other ETag offers none: If-Range never carries a weak tag, nor a date when
// the server gave an entity tag.
struct Validators {
  std::optional<std::string> strong_etag;
  std::optional<std::string> last_modified;
};
Validators validators_of(const AnswerHead& head, SystemSeconds now);

struct KeptAnswerPlan {
  enum class Action {
    WriteWhole,  // no resume was asked: the body is written from the sink's start, as always
    StartOver,   // the server sent the whole file (the file changed, or it ignores ranges): empty the sink first
    Continue,    // the rest of the kept body: keep the sink's first body_start bytes and write after them
    Refuse,      // the server will not continue where the kept body stopped: the sink stays as it is
  };
  Action action = Action::WriteWhole;
  std::string refusal;  // why, for Refuse
  std::uint64_t body_start = 0;
  // What the sink holds once the body is complete; only for a body that can
  // be resumed from (a 2xx with the whole file and a length, or a continued one).
  std::optional<std::uint64_t> complete_length;
  Validators validators;
};

// For a 2xx answer, or a 416 to a request that asked for a range, received
// for `request_url`; `resume` is what the request asked for (null: nothing).
KeptAnswerPlan plan_kept_answer(const AnswerHead& head, std::string_view request_url, const ResumePoint* resume,
                                SystemSeconds now);

// Why `point` cannot be asked for (a validator that is not one, an offset
// outside the file); nullopt when it can. Its validator goes into a request
// line, so nothing else may pass.
std::optional<std::string> resume_point_problem(const ResumePoint& point, SystemSeconds now);

}  // namespace qiro::http
