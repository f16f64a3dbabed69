#include "logic/resume_record.h"

#include <array>
#include <stdexcept>
#include <vector>

namespace qiro {
namespace {

constexpr std::string_view kHeaderLine = "qiro_download resume record 1";
constexpr std::string_view kPackageKey = "package";
constexpr std::string_view kUrlKey = "url";
constexpr std::string_view kETagKey = "etag";
constexpr std::string_view kLastModifiedKey = "last-modified";
constexpr std::string_view kLengthKey = "length";
constexpr std::string_view kWrittenKey = "written";
constexpr std::string_view kChecksumKey = "checksum";
constexpr std::size_t kChecksumDigits = 16;

// FNV-1a: a torn or half-flushed write, not an attacker, is what it catches
// (the package check judges the bytes themselves).
std::uint64_t checksum_of(std::string_view bytes) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (const char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

std::string hex16(std::uint64_t value) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text(kChecksumDigits, '0');
  for (std::size_t i = kChecksumDigits; i-- > 0; value >>= 4) text[i] = kDigits[value & 0xf];
  return text;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A record's number: plain decimal, no sign, no leading zero, no overflow.
std::optional<std::uint64_t> parse_count(std::string_view text) {
  if (text.empty() || text.size() > 20 || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (!is_digit(c)) return std::nullopt;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// A strong entity tag as it goes back into If-Range: quoted, visible ASCII
// without a quote inside (RFC 9110 etagc less obs-text, which no server we
// know sends and which would not survive the trip through the log as it is).
bool is_strong_etag(std::string_view tag) {
  if (tag.size() < 2 || tag.size() > http::kMaxValidatorBytes || tag.front() != '"' || tag.back() != '"') return false;
  for (const char c : tag.substr(1, tag.size() - 2)) {
    if (c < 0x21 || c > 0x7e || c == '"') return false;
  }
  return true;
}

// IMF-fixdate, the only HTTP-date a sender may generate:
// "Sun, 06 Nov 1994 08:49:37 GMT".
bool is_http_date(std::string_view date) {
  static constexpr std::array<std::string_view, 7> kDays = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
  static constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  static constexpr std::string_view kShape = "ddd, 00 mmm 0000 00:00:00 GMT";
  if (date.size() != kShape.size()) return false;
  for (std::size_t i = 0; i < kShape.size(); ++i) {
    const char want = kShape[i];
    if (want == '0' ? !is_digit(date[i]) : (want != 'd' && want != 'm' && date[i] != want)) return false;
  }
  bool day = false, month = false;
  for (const auto name : kDays) day = day || date.substr(0, 3) == name;
  for (const auto name : kMonths) month = month || date.substr(8, 3) == name;
  return day && month;
}

// A URL that may lie on disk and go back into a request: http or https,
// visible ASCII, no user name, no query, no fragment.
std::string url_refusal(std::string_view url) {
  if (url.size() > kMaxResumeUrlBytes) return "the URL is longer than " + std::to_string(kMaxResumeUrlBytes) + " bytes";
  const std::string_view rest = url.starts_with("http://")    ? url.substr(7)
                                : url.starts_with("https://") ? url.substr(8)
                                                              : std::string_view{};
  if (rest.empty()) return "the URL is not http or https";
  for (const char c : url) {
    if (c < 0x21 || c > 0x7e) return "the URL holds a space or a control character";
  }
  if (url.find('?') != std::string_view::npos || url.find('#') != std::string_view::npos) return "the URL has a query";
  if (rest.substr(0, rest.find('/')).find('@') != std::string_view::npos) return "the URL names a user";
  return {};
}

std::string validator_refusal(const http::ResumePoint& point) {
  switch (point.validator_kind) {
    case http::ResumePoint::ValidatorKind::ETag:
      return is_strong_etag(point.validator) ? std::string() : "the ETag is not a strong one of visible ASCII";
    case http::ResumePoint::ValidatorKind::LastModified:
      return is_http_date(point.validator) ? std::string() : "the Last-Modified date is not an HTTP date";
  }
  return "no validator";
}

std::string counts_refusal(const http::ResumePoint& point, std::uint64_t max_length) {
  if (point.complete_length == 0) return "the complete length is 0";
  if (point.complete_length > max_length)
    return "the complete length " + std::to_string(point.complete_length) + " is above the largest package accepted";
  if (point.offset > point.complete_length) return "more bytes written than the complete length";
  return {};
}

std::string record_refusal(const ResumeRecord& record, std::uint64_t max_length) {
  if (std::string refusal = url_refusal(record.package_url); !refusal.empty()) return "package: " + refusal;
  if (std::string refusal = url_refusal(record.point.url); !refusal.empty()) return refusal;
  if (std::string refusal = validator_refusal(record.point); !refusal.empty()) return refusal;
  return counts_refusal(record.point, max_length);
}

std::string body_of(const ResumeRecord& record) {
  const bool etag = record.point.validator_kind == http::ResumePoint::ValidatorKind::ETag;
  std::string body;
  const auto line = [&](std::string_view key, std::string_view value) {
    body.append(key).append("=").append(value).append("\n");
  };
  body.append(kHeaderLine).append("\n");
  line(kPackageKey, record.package_url);
  line(kUrlKey, record.point.url);
  line(etag ? kETagKey : kLastModifiedKey, record.point.validator);
  line(kLengthKey, std::to_string(record.point.complete_length));
  line(kWrittenKey, std::to_string(record.point.offset));
  return body;
}

ParsedResumeRecord refused(std::string reason) { return {std::nullopt, std::move(reason)}; }

}  // namespace

std::string with_resume_checksum(std::string_view body) {
  std::string bytes(body);
  bytes.append(kChecksumKey).append("=").append(hex16(checksum_of(body))).append("\n");
  return bytes;
}

std::string format_resume_record(const ResumeRecord& record) {
  // No bound on the length here: the writer knows no limit but the reader's.
  if (const std::string refusal = record_refusal(record, UINT64_MAX); !refusal.empty())
    throw std::invalid_argument("a resume record that would be refused: " + refusal);
  std::string bytes = with_resume_checksum(body_of(record));
  if (bytes.size() > kMaxResumeRecordBytes) throw std::invalid_argument("a resume record above its size bound");
  return bytes;
}

ParsedResumeRecord parse_resume_record(std::string_view bytes, std::string_view expected_package_url,
                                       std::uint64_t max_length) {
  if (bytes.size() > kMaxResumeRecordBytes)
    return refused("larger than " + std::to_string(kMaxResumeRecordBytes) + " bytes");
  if (bytes.empty() || bytes.back() != '\n') return refused("cut short (no line end at its end)");
  for (const char c : bytes) {
    if (c != '\n' && (c < 0x20 || c > 0x7e)) return refused("holds a control character or a byte beyond ASCII");
  }
  std::vector<std::string_view> lines;
  for (std::size_t start = 0; start < bytes.size();) {
    const std::size_t end = bytes.find('\n', start);
    lines.push_back(bytes.substr(start, end - start));
    start = end + 1;
  }
  constexpr std::size_t kLines = 7;
  if (lines.size() != kLines) return refused("has " + std::to_string(lines.size()) + " lines, not 7");
  if (lines[0] != kHeaderLine) return refused("not a resume record of this program");
  // The value of line `index` if its key is `key`.
  const auto value = [&](std::size_t index, std::string_view key) -> std::optional<std::string_view> {
    const std::string_view line = lines[index];
    if (line.size() <= key.size() || !line.starts_with(key) || line[key.size()] != '=') return std::nullopt;
    return line.substr(key.size() + 1);
  };
  const auto checksum = value(kLines - 1, kChecksumKey);
  const std::size_t body_size = bytes.size() - lines.back().size() - 1;
  if (!checksum || *checksum != hex16(checksum_of(bytes.substr(0, body_size))))
    return refused("the checksum does not match");

  ResumeRecord record;
  const auto package = value(1, kPackageKey);
  const auto url = value(2, kUrlKey);
  const auto etag = value(3, kETagKey);
  const auto last_modified = value(3, kLastModifiedKey);
  const auto length = value(4, kLengthKey);
  const auto written = value(5, kWrittenKey);
  if (!package || !url || !(etag || last_modified) || !length || !written)
    return refused("its keys are not package, url, etag or last-modified, length, written");
  if (*package != expected_package_url) return refused("made for another package URL");
  record.package_url = std::string(*package);
  record.point.url = std::string(*url);
  record.point.validator_kind =
      etag ? http::ResumePoint::ValidatorKind::ETag : http::ResumePoint::ValidatorKind::LastModified;
  record.point.validator = std::string(etag ? *etag : *last_modified);
  const auto complete = parse_count(*length);
  const auto offset = parse_count(*written);
  if (!complete || !offset) return refused("a count that is not a plain decimal number");
  record.point.complete_length = *complete;
  record.point.offset = *offset;
  if (std::string refusal = record_refusal(record, max_length); !refusal.empty()) return refused(std::move(refusal));
  return {std::move(record), {}};
}

ResumeRecordFor resume_record_for(const http::TransferFacts& facts, std::string_view package_url, std::uint64_t written,
                                  std::uint64_t max_length) {
  if (facts.status != 200 && facts.status != 206) return {std::nullopt, "no body was kept"};
  if (!facts.complete_length) return {std::nullopt, "the server announced no complete length"};
  if (!facts.strong_etag && !facts.last_modified)
    return {std::nullopt, "the server gave neither a strong ETag nor a strong Last-Modified"};
  ResumeRecord record;
  record.package_url = std::string(package_url);
  record.point.url = facts.final_url;
  record.point.offset = written;
  record.point.complete_length = *facts.complete_length;
  // A strong ETag first, as RFC 9110 prefers it to a date.
  if (facts.strong_etag) {
    record.point.validator_kind = http::ResumePoint::ValidatorKind::ETag;
    record.point.validator = *facts.strong_etag;
  } else {
    record.point.validator_kind = http::ResumePoint::ValidatorKind::LastModified;
    record.point.validator = *facts.last_modified;
  }
  if (std::string refusal = record_refusal(record, max_length); !refusal.empty()) return {std::nullopt, refusal};
  return {std::move(record), {}};
}

}  // namespace qiro
