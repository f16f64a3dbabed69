#include "logic/status_texts.h"

#include <string>

namespace qiro {

Text size_status_text(std::int64_t announced_size) {
  const std::string digits = std::to_string(announced_size);
  return u"ファイルサイズ:" + Text(digits.begin(), digits.end()) + u" Byte";
}

}  // namespace qiro
