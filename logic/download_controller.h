#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "http/http_client.h"
#include "logic/download_window.h"
#include "logic/os_services.h"

namespace qiro {

// Outcome of the latest download, shared by the worker and the UI thread.
// 1 in dl_err_f: the latest transfer failed; 1 in dl_ok_f: a verified package is on disk.
extern std::atomic<std::int32_t> dl_err_f;
extern std::atomic<std::int32_t> dl_ok_f;

class PackageVerifier;

// What a download needs besides the window and the HTTP client.
struct DownloadEnvironment {
  std::shared_ptr<DesktopFolderSource> desktop;
  std::shared_ptr<FileSystem> files;
  std::shared_ptr<PackageVerifier> verifier;
  std::string package_url;  // http://<host>/taliku/prog/qiro_plakor.exe
};

// The download button's start action, the worker and the progress handlers.
// The window owns the controller; a running worker shares ownership of what
// it uses, so closing the window while it runs never leaves it dangling.
class DownloadController {
 public:
  DownloadController(std::shared_ptr<DownloadWindow> window, DownloadEnvironment environment);
  ~DownloadController();
  DownloadController(const DownloadController&) = delete;
  DownloadController& operator=(const DownloadController&) = delete;

  // The start action (UI thread): returns at once, the download runs on a worker.
  void start(std::shared_ptr<http::HttpClient> client);

  // The progress handlers' bodies, raised on the worker's thread by the client.
  void work_begin(std::int64_t work_count_max);
  void work(std::int64_t work_count);
  void work_end();

  // Blocks until no worker runs (tests; never called on the UI thread while a
  // worker may wait on a hand-off).
  void wait_until_idle();

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

}  // namespace qiro
