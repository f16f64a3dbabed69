/*
 * Gets an answer out of another process by making it load a DLL. The DLL's path is copied into
 * that process, a remote thread runs LoadLibraryW on it, and the answer comes back through a file
 * in the driver's folder that carries the target's process id in its name. The driver waits for
 * the load first, then polls for the file and deletes it once read.
 */
#include "probe_injection.h"

#include <vector>

#include "target_window.h"

namespace qiro::e2e {

namespace {

std::wstring driver_folder() {
  wchar_t path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path, length);
  // Keeps the trailing backslash, so a file name can be appended directly.
  folder.erase(folder.find_last_of(L'\\') + 1);
  return folder;
}

std::string read_whole_file(const std::wstring& path) {
  // Sharing reads only makes the open fail while a writer still holds the file, so the polling
  // loop does not pick up a half-written answer.
  OwnedHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) {
    // Gives up the invalid value so that the owner does not close it. The empty string returned
    // means "not ready yet" to the polling loop.
    file.release();
    return {};
  }
  std::string content;
  char buffer[65536];
  DWORD got = 0;
  while (ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr) && got > 0) content.append(buffer, got);
  return content;
}

// Memory in another process, freed again when done.
class RemoteMemory {
 public:
  RemoteMemory(HANDLE process, std::size_t size)
      : process_(process), address_(VirtualAllocEx(process, nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE)) {
    if (address_ == nullptr) throw DriverError(last_error_text("VirtualAllocEx"));
  }
  RemoteMemory(const RemoteMemory&) = delete;
  RemoteMemory& operator=(const RemoteMemory&) = delete;
  ~RemoteMemory() { VirtualFreeEx(process_, address_, 0, MEM_RELEASE); }
  void* get() const { return address_; }

 private:
  HANDLE process_;
  void* address_;
};

}  // namespace

std::string run_probe_in(HWND main_window, long long limit_ms) {
  const DWORD pid = process_id_of(main_window);
  const std::wstring folder = driver_folder();
  const std::wstring dll = folder + L"qiro_e2e_probe.dll";
  const std::wstring result = folder + L"qiro_e2e_probe_" + std::to_wstring(pid) + L".json";
  if (GetFileAttributesW(dll.c_str()) == INVALID_FILE_ATTRIBUTES) throw DriverError("qiro_e2e_probe.dll is missing");
  // A file left by an earlier run with the same process id would otherwise be taken for this run's
  // answer.
  DeleteFileW(result.c_str());

  OwnedHandle process(OpenProcess(
      PROCESS_CREATE_THREAD | PROCESS_VM_OPERATION | PROCESS_VM_WRITE | PROCESS_QUERY_INFORMATION | SYNCHRONIZE, FALSE,
      pid));
  if (process.get() == nullptr) throw DriverError(last_error_text("OpenProcess for the probe"));
  const std::size_t bytes = (dll.size() + 1) * sizeof(wchar_t);
  // Declared after process, so it is destroyed first, while the handle it frees the memory through
  // is still open.
  RemoteMemory remote_path(process.get(), bytes);
  if (!WriteProcessMemory(process.get(), remote_path.get(), dll.c_str(), bytes, nullptr)) {
    throw DriverError(last_error_text("WriteProcessMemory"));
  }
  // kernel32 sits at the same address in every process of the session, so
  // our LoadLibraryW is the target's too.
  auto* load_library = reinterpret_cast<LPTHREAD_START_ROUTINE>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "LoadLibraryW")));
  OwnedHandle thread(CreateRemoteThread(process.get(), nullptr, 0, load_library, remote_path.get(), 0, nullptr));
  if (thread.get() == nullptr) throw DriverError(last_error_text("CreateRemoteThread"));
  if (WaitForSingleObject(thread.get(), static_cast<DWORD>(limit_ms)) != WAIT_OBJECT_0) {
    throw DriverError("the probe did not load in time");
  }
  // The thread's exit code is what LoadLibraryW returned, cut to 32 bits; it serves only as a zero
  // test, not as a module handle.
  DWORD loaded = 0;
  GetExitCodeThread(thread.get(), &loaded);
  if (loaded == 0) throw DriverError("the program could not load the probe");

  // The clock starts afresh here: loading and polling each get limit_ms, so the call can take
  // about twice that.
  const Stopwatch watch;
  for (;;) {
    std::string json = read_whole_file(result);
    if (!json.empty()) {
      DeleteFileW(result.c_str());
      return json;
    }
    if (watch.elapsed_ms() > limit_ms) throw DriverError("the probe wrote no result in time");
    Sleep(20);
  }
}

}  // namespace qiro::e2e
