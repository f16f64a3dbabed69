#pragma once
#include "logic/os_services.h"

namespace qiro::win {

// The full path of the running executable (long paths included).
Text executable_path();

class WinExecutablePathSource final : public ExecutablePathSource {
 public:
  Text executable_path() override { return win::executable_path(); }
};

}  // namespace qiro::win
