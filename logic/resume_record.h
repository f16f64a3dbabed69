#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "http/resume.h"

namespace qiro {

// What a kept partial file needs so that the next attempt can continue it:
// a few key=value lines beside it, with a checksum line last, so that a
// record cut short by a crash or a full disk is never taken for a whole one.
struct ResumeRecord {
  std::string package_url;  // the URL this build fetches: a record made for another is foreign
  http::ResumePoint point;  // where the kept answer came from, its validator, length and good bytes

  friend bool operator==(const ResumeRecord& a, const ResumeRecord& b) {
    return a.package_url == b.package_url && a.point.url == b.point.url && a.point.offset == b.point.offset &&
           a.point.complete_length == b.point.complete_length && a.point.validator_kind == b.point.validator_kind &&
           a.point.validator == b.point.validator;
  }
};

// The largest record file read; a real one is a few hundred bytes.
inline constexpr std::size_t kMaxResumeRecordBytes = 4096;
// The longest URL a record keeps.
inline constexpr std::size_t kMaxResumeUrlBytes = 1024;

// The record's bytes. Throws std::invalid_argument for a record that
// parse_resume_record would refuse, so that nothing is ever written that the
// next attempt cannot read back.
std::string format_resume_record(const ResumeRecord& record);

// `body` (the record's lines, each ended by LF) with its checksum line.
std::string with_resume_checksum(std::string_view body);

// The record those bytes hold, or the reason they are refused ("the checksum
// does not match", "the validator holds a control character", ...).
struct ParsedResumeRecord {
  std::optional<ResumeRecord> record;
  std::string refusal;  // empty when record is set
};
// `expected_package_url`: a record for another URL is refused as foreign.
// `max_length`: the largest package accepted.
ParsedResumeRecord parse_resume_record(std::string_view bytes, std::string_view expected_package_url,
                                       std::uint64_t max_length);

// The record for the answer a transfer keeps, once `written` bytes of it are
// in the file; nullopt with the reason when that answer cannot be continued
// later (no strong validator, no complete length, a URL that must not lie on
// disk). A URL with a query or a user name is not kept: what it carries may
// be a token, and it would rarely be the same next time.
struct ResumeRecordFor {
  std::optional<ResumeRecord> record;
  std::string refusal;
};
ResumeRecordFor resume_record_for(const http::TransferFacts& facts, std::string_view package_url, std::uint64_t written,
                                  std::uint64_t max_length);

}  // namespace qiro
