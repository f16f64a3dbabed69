#include "http/resume_decision.h"

namespace qiro::http {
namespace {

KeptAnswerPlan refused(std::string why) {
  KeptAnswerPlan plan;
  plan.action = KeptAnswerPlan::Action::Refuse;
  plan.refusal = std::move(why);
  return plan;
}

std::optional<std::string> strong_etag_text(std::string_view text) {
  const std::optional<EntityTag> tag = parse_entity_tag(text);
  if (!tag || tag->weak || tag->opaque.size() > kMaxValidatorBytes) return std::nullopt;
  return tag->opaque;
}

// The rest of the kept body, exactly: from resume.offset to the end of a file
// of the same length, in one range, from the place the kept body came from.
KeptAnswerPlan plan_partial(const AnswerHead& head, std::string_view request_url, const ResumePoint& resume,
                            SystemSeconds now) {
  const std::string at = std::to_string(resume.offset);
  if (request_url != resume.url) return refused("the partial answer comes from another place than the kept file");
  if (head.multipart_byteranges) return refused("the server answered with several ranges (multipart/byteranges)");
  const std::optional<ContentRange> range =
      head.content_range ? parse_content_range(*head.content_range) : std::nullopt;
  if (!range) return refused("the partial answer has no readable Content-Range");
  if (range->first != resume.offset)
    return refused("the partial answer starts at byte " + std::to_string(range->first) + ", not at " + at);
  if (range->complete != resume.complete_length)
    return refused("the file now has " + std::to_string(range->complete) + " bytes, not " +
                   std::to_string(resume.complete_length));
  if (range->last + 1 != range->complete)
    return refused("the partial answer stops at byte " + std::to_string(range->last) + ", before the end");
  if (head.content_length && *head.content_length != range->last - range->first + 1)
    return refused("the partial answer's Content-Length does not fit its Content-Range");

  KeptAnswerPlan plan;
  plan.action = KeptAnswerPlan::Action::Continue;
  plan.body_start = resume.offset;
  plan.complete_length = range->complete;
  plan.validators = validators_of(head, now);
  // A 206 need not repeat the validator; the one its If-Range named still holds.
  if (!plan.validators.strong_etag && !plan.validators.last_modified) {
    if (resume.validator_kind == ResumePoint::ValidatorKind::ETag)
      plan.validators.strong_etag = resume.validator;
    else
      plan.validators.last_modified = resume.validator;
  }
  return plan;
}

}  // namespace

Validators validators_of(const AnswerHead& head, SystemSeconds now) {
  Validators validators;
  if (head.etag) {
    validators.strong_etag = strong_etag_text(*head.etag);
    return validators;
  }
  // (An HTTP-date is far shorter than kMaxValidatorBytes: reading it bounds it.)
  if (!head.last_modified) return validators;
  const std::optional<SystemSeconds> modified = parse_http_date(*head.last_modified, now);
  const std::optional<SystemSeconds> date = head.date ? parse_http_date(*head.date, now) : std::nullopt;
  if (modified && date && *date - *modified >= std::chrono::seconds(1)) validators.last_modified = *head.last_modified;
  return validators;
}

KeptAnswerPlan plan_kept_answer(const AnswerHead& head, std::string_view request_url, const ResumePoint* resume,
                                SystemSeconds now) {
  if (resume && head.status == 416)
    return refused("the server cannot send the file from byte " + std::to_string(resume->offset) + " on (416)");
  if (resume && head.status == 206) return plan_partial(head, request_url, *resume, now);

  KeptAnswerPlan plan;
  plan.action = resume ? KeptAnswerPlan::Action::StartOver : KeptAnswerPlan::Action::WriteWhole;
  // A 206 nobody asked for holds some part of the file: nothing to resume from.
  if (head.status == 206) return plan;
  plan.complete_length = head.content_length;
  plan.validators = validators_of(head, now);
  return plan;
}

std::optional<std::string> resume_point_problem(const ResumePoint& point, SystemSeconds now) {
  if (point.complete_length > static_cast<std::uint64_t>(INT64_MAX)) return "its complete length is out of range";
  if (point.offset >= point.complete_length) return "its offset is not inside the file";
  if (point.validator_kind == ResumePoint::ValidatorKind::ETag ? !strong_etag_text(point.validator)
                                                               : !parse_http_date(point.validator, now))
    return "its validator is not a strong ETag or an HTTP-date";
  return std::nullopt;
}

}  // namespace qiro::http
