#pragma once
#include "logic/os_services.h"
#include "win/excel_controle.h"
#include "win/vbfunc.h"

namespace qiro::win {

// ProcessLauncher through Shell (the update routine's launcher).
class ShellLauncher final : public ProcessLauncher {
 public:
  std::int32_t launch(const Text& command_line, std::int32_t window_style) noexcept override {
    return Shell(command_line, window_style);
  }
};

// ProcessLauncher through ex_Shell (the hidden re-run's launcher).
class ExShellLauncher final : public ProcessLauncher {
 public:
  std::int32_t launch(const Text& command_line, std::int32_t window_style) noexcept override {
    return ex_Shell(command_line, window_style);
  }
};

}  // namespace qiro::win
