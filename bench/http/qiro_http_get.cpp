// qiro_http_get URL FILE [BUFFER_KIB [WORK_INTERVAL_MS]]
// Downloads URL into FILE with the project's HTTP client, as the download
// worker does (read timeout 20 s, redirects on, a sink sized to the announced
// length), and prints the number of progress events to stderr.
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include "http/client_services.h"
#include "http/http_client.h"

namespace {

#ifdef _WIN32
class FileSink : public qiro::http::BodySink {
 public:
  explicit FileSink(const char* path)
      : file_(CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)) {
    if (file_ == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot create the file");
  }
  ~FileSink() override { CloseHandle(file_); }
  void restart() override {
    seek(0);
    SetEndOfFile(file_);
  }
  void set_size(std::uint64_t bytes) override {
    LARGE_INTEGER here{};
    SetFilePointerEx(file_, LARGE_INTEGER{}, &here, FILE_CURRENT);
    seek(bytes);
    if (!SetEndOfFile(file_)) throw std::runtime_error("cannot size the file");
    seek(static_cast<std::uint64_t>(here.QuadPart));
  }
  void write(const char* data, std::size_t size) override {
    while (size > 0) {
      DWORD piece = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
      DWORD written = 0;
      if (!WriteFile(file_, data, piece, &written, nullptr)) throw std::runtime_error("write failed");
      data += written;
      size -= written;
    }
  }
  void keep(std::uint64_t bytes) override {
    seek(bytes);
    if (!SetEndOfFile(file_)) throw std::runtime_error("cannot cut the file");
  }

 private:
  void seek(std::uint64_t at) {
    LARGE_INTEGER to{};
    to.QuadPart = static_cast<LONGLONG>(at);
    SetFilePointerEx(file_, to, nullptr, FILE_BEGIN);
  }
  HANDLE file_;
};
#else
class FileSink : public qiro::http::BodySink {
 public:
  explicit FileSink(const char* path) : fd_(::open(path, O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0644)) {
    if (fd_ < 0) throw std::runtime_error("cannot create the file");
  }
  ~FileSink() override { ::close(fd_); }
  void restart() override {
    ::lseek(fd_, 0, SEEK_SET);
    if (::ftruncate(fd_, 0) != 0) throw std::runtime_error("cannot empty the file");
  }
  void set_size(std::uint64_t bytes) override {
    if (::ftruncate(fd_, static_cast<off_t>(bytes)) != 0) throw std::runtime_error("cannot size the file");
  }
  void write(const char* data, std::size_t size) override {
    while (size > 0) {
      ssize_t n = ::write(fd_, data, size);
      if (n <= 0) throw std::runtime_error("write failed");
      data += n;
      size -= static_cast<std::size_t>(n);
    }
  }
  void keep(std::uint64_t bytes) override {
    if (::ftruncate(fd_, static_cast<off_t>(bytes)) != 0 || ::lseek(fd_, static_cast<off_t>(bytes), SEEK_SET) < 0)
      throw std::runtime_error("cannot cut the file");
  }

 private:
  int fd_;
};
#endif

class CountingListener : public qiro::http::WorkListener {
 public:
  void on_work_begin(qiro::http::WorkMode, std::int64_t) override { ++begins; }
  void on_work(qiro::http::WorkMode, std::int64_t count) override {
    ++works;
    // Overwritten, not summed: it ends as the count of the latest work event.
    last = count;
  }
  void on_work_end(qiro::http::WorkMode) override { ++ends; }
  long begins = 0, works = 0, ends = 0;
  std::int64_t last = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: qiro_http_get URL FILE [BUFFER_KIB [WORK_INTERVAL_MS]]\n");
    return 2;
  }
  try {
    // The system's services, as the program has them (on Windows: TLS by
    // Schannel for https URLs, and the user's proxy settings, which
    // bench/proxy measures by).
    qiro::http::HttpClient client(qiro::http::make_system_client_services());
    client.set_read_timeout(std::chrono::milliseconds(20000));
    client.set_handle_redirects(true);
    qiro::http::ReceiveTuning tuning;
    // Omitted arguments keep the ReceiveTuning defaults; 256 here gives 262144 bytes.
    if (argc > 3) tuning.buffer_bytes = std::strtoull(argv[3], nullptr, 10) * 1024;
    if (argc > 4) tuning.work_interval = std::chrono::milliseconds(std::strtoll(argv[4], nullptr, 10));
    client.set_receive_tuning(tuning);
    CountingListener listener;
    client.set_work_listener(&listener);
    // Created or emptied before the request goes out, so a failed GET still leaves FILE behind.
    FileSink sink(argv[2]);
    client.get(argv[1], sink);
    std::fprintf(stderr, "events: %ld begin, %ld work, %ld end; last count %lld\n", listener.begins, listener.works,
                 listener.ends, static_cast<long long>(listener.last));
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qiro_http_get: %s\n", e.what());
    return 1;
  }
}
