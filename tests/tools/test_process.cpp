/*
 * Runs a child program with its output and error streams on two pipes and its input on NUL, and
 * returns both texts with the exit code. run_program only builds a command line and hands over to
 * run_command. The order there matters: start the child, drop the parent's write ends, read both
 * pipes at once, then wait and fetch the code.
 */
#include "test_process.h"

#include <windows.h>

#include <stdexcept>
#include <thread>

#include "win/unique_handle.h"

namespace qiro::test {
namespace {

using OwnedHandle = win::UniqueHandle;

// A pipe whose write end the child inherits.
void make_pipe(OwnedHandle& read_end, OwnedHandle& write_end) {
  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  if (!CreatePipe(read_end.put(), write_end.put(), &inherit, 0)) throw std::runtime_error("CreatePipe failed");
  // CreatePipe made both ends inheritable; this takes the read end back, so the child gets only
  // the end it writes to.
  SetHandleInformation(read_end.get(), HANDLE_FLAG_INHERIT, 0);
}

// Reads until the pipe's last write end is closed, when ReadFile fails and the loop ends.
void drain(HANDLE pipe, std::string& into) {
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(pipe, buffer, sizeof(buffer), &got, nullptr) && got > 0) into.append(buffer, got);
}

}  // namespace

ProcessResult run_program(const std::wstring& program, const std::wstring& current_folder) {
  // The quotes keep a program path with spaces together as the first argument.
  return run_command(program, L"\"" + program + L"\"", current_folder);
}

ProcessResult run_command(const std::wstring& program, const std::wstring& command_line_text,
                          const std::wstring& current_folder) {
  OwnedHandle out_read, out_write, err_read, err_write;
  win::UniqueFile null_input;
  make_pipe(out_read, out_write);
  make_pipe(err_read, err_write);
  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  *null_input.put() =
      CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);

  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = null_input.get();
  startup.hStdOutput = out_write.get();
  startup.hStdError = err_write.get();
  std::wstring command_line = command_line_text;  // CreateProcessW may write into it
  PROCESS_INFORMATION info{};
  // Handle inheritance must be on (TRUE), or the child could not use the three standard handles
  // set above.
  if (!CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, current_folder.c_str(),
                      &startup, &info))
    throw std::runtime_error("CreateProcessW failed: " + std::to_string(GetLastError()));
  OwnedHandle process(info.hProcess);
  OwnedHandle thread(info.hThread);
  // Only the child may hold the write ends now, so the reads end with it.
  out_write.reset();
  err_write.reset();

  ProcessResult result;
  // A child blocks once a pipe's buffer is full. Reading the streams one after the other could
  // leave it stuck on the second while we wait on the first.
  std::thread err_reader([&] { drain(err_read.get(), result.err); });
  drain(out_read.get(), result.out);
  const DWORD waited = WaitForSingleObject(process.get(), 60000);
  if (waited != WAIT_OBJECT_0) {
    TerminateProcess(process.get(), 99);
    WaitForSingleObject(process.get(), 5000);
    // Destroying a thread that was not joined ends the whole test program, and this one still
    // writes into `result`, so the join comes before the throw.
    err_reader.join();
    throw std::runtime_error("the program did not end within a minute");
  }
  // Only after this is result.err complete.
  err_reader.join();
  DWORD code = 0;
  GetExitCodeProcess(process.get(), &code);
  result.exit_code = code;
  return result;
}

}  // namespace qiro::test
