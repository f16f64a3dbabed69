#include "ui/contrast_theme.h"

#include <windows.h>

#include <atomic>

namespace qiro::ui {
namespace {

enum class Override { None, Off, On };
std::atomic<Override> test_override{Override::None};

}  // namespace

bool contrast_theme_on() noexcept {
  switch (test_override.load()) {
    case Override::On: return true;
    case Override::Off: return false;
    case Override::None: break;
  }
  HIGHCONTRASTW contrast{};
  contrast.cbSize = sizeof contrast;
  if (!SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof contrast, &contrast, 0)) return false;
  return (contrast.dwFlags & HCF_HIGHCONTRASTON) != 0;
}

void set_contrast_theme_for_tests(std::optional<bool> on) noexcept {
  test_override.store(!on ? Override::None : *on ? Override::On : Override::Off);
}

}  // namespace qiro::ui
