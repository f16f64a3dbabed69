#pragma once
#include <memory>

#include "http/http_client.h"
#include "logic/download_controller.h"
#include "logic/download_window.h"
#include "logic/os_services.h"

namespace qiro {

// One download attempt: the worker body, run once on its own thread. Holds
// the worker state (Self, fname, AStream) for its lifetime.
class DownloadWorker {
 public:
  DownloadWorker(std::shared_ptr<DownloadWindow> self, DownloadEnvironment environment,
                 std::shared_ptr<http::HttpClient> client);

  // Steps 1 to 10. Never throws: whatever goes wrong ends the attempt as a
  // failed download (error status, button enabled again).
  void run() noexcept;

 private:
  void prepare();           // timeout and redirects, destination, old package, new file
  void read_destination();  // fname from the radio buttons, download folders created
  void transfer() noexcept; // GET into AStream, then close it
  void verify() noexcept;
  void finish_failed() noexcept;
  void finish_succeeded();

  std::shared_ptr<DownloadWindow> Self;
  DownloadEnvironment environment_;
  std::shared_ptr<http::HttpClient> client_;
  Text fname;
  std::unique_ptr<PackageFile> AStream;
};

}  // namespace qiro
