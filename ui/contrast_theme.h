#pragma once
#include <optional>

namespace qiro::ui {

// Whether the user's contrast theme is on (SPI_GETHIGHCONTRAST reports
// HCF_HIGHCONTRASTON): the window then draws every text and background in
// the system's colours. Asked again at every WM_SYSCOLORCHANGE and
// WM_SETTINGCHANGE.
bool contrast_theme_on() noexcept;

// For tests: Wine has no contrast themes (SPI_SETHIGHCONTRAST fails, and
// SPI_GETHIGHCONTRAST always answers off), so a test says "on" or "off"
// here instead; nullopt gives the system's answer again.
void set_contrast_theme_for_tests(std::optional<bool> on) noexcept;

}  // namespace qiro::ui
