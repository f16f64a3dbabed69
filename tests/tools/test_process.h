#pragma once
#include <string>

namespace qiro::test {

struct ProcessResult {
  unsigned long exit_code = 0;
  std::string out;  // standard output, as the program wrote it
  std::string err;  // standard error
};

// Runs `program` with no arguments in `current_folder`, waits for it (a
// minute at most: then it is ended and the call throws), and collects what it
// wrote. Throws std::runtime_error when it cannot be started.
ProcessResult run_program(const std::wstring& program, const std::wstring& current_folder);

// The same with a whole command line, e.g. for cmd.exe /c.
ProcessResult run_command(const std::wstring& program, const std::wstring& command_line,
                          const std::wstring& current_folder);

}  // namespace qiro::test
