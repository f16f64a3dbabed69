#pragma once
#include "logic/os_services.h"

namespace qiro::win {

// GetShortPathNameW; nullopt when the path does not exist or the system
// cannot give its short form.
class WinShortPathSource final : public ShortPathSource {
 public:
  std::optional<Text> short_path(const Text& path) override;
};

}  // namespace qiro::win
