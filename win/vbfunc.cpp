/*
 * Passes both arguments and the result of launch_with_window_style straight through.
 */
#include "win/vbfunc.h"

namespace qiro::win {

std::int32_t Shell(const Text& PathName, std::int32_t WindowStyle) noexcept {
  return launch_with_window_style(PathName, WindowStyle);
}

}  // namespace qiro::win
