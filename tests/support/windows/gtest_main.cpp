// The main() of the Windows test programs. A crash must fail the run: under
// Wine the crash debugger that an unhandled exception starts lets the
// process end with status 0 about as often as not, and a test program that
// crashed halfway would count as passed. Our filter comes before that
// debugger: it names the exception and ends the process with a failing
// status.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>

namespace {

constexpr UINT kCrashedStatus = 3;  // what abort() gives, never 0 in any number of bits

LONG WINAPI end_the_run(EXCEPTION_POINTERS* exception) {
  const EXCEPTION_RECORD& record = *exception->ExceptionRecord;
  std::fprintf(stderr, "\ntest program: unhandled exception 0x%08lx at %p; the run fails\n",
               static_cast<unsigned long>(record.ExceptionCode), record.ExceptionAddress);
  std::fflush(stderr);
  TerminateProcess(GetCurrentProcess(), kCrashedStatus);
  return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

int main(int argc, char** argv) {
  SetUnhandledExceptionFilter(end_the_run);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
