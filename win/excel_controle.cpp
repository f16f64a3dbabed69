/*
 * Starts a command line by passing both arguments unchanged to launch_with_window_style.
 */
#include "win/excel_controle.h"

namespace qiro::win {

std::int32_t ex_Shell(const Text& PathName, std::int32_t WindowStyle) noexcept {
  return launch_with_window_style(PathName, WindowStyle);
}

}  // namespace qiro::win
