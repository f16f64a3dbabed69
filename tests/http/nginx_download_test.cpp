// Downloads through the client from a real nginx on loopback, started by the
// test with its own configuration and prefix under the build folder.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include "http/http_client.h"
#include "http/posix_handles.h"
#include "tests/http/recording_doubles.h"

extern char** environ;

namespace qiro::http::test {
namespace {

namespace fs = std::filesystem;

// A port that was free a moment ago (bind port 0, read it back, release it).
std::uint16_t free_port() {
  const UniqueFd fd(::socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(address.sin_port);
}

bool accepts_connections(std::uint16_t port) {
  const UniqueFd fd(::socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  return ::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

// nginx in the foreground, single process, everything under `dir`; stopped by pid.
class Nginx {
 public:
  explicit Nginx(const fs::path& dir) : dir_(dir) {
    for (int attempt = 0; attempt < 5 && pid_ < 0; ++attempt) start(free_port());
  }
  ~Nginx() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
  }
  bool running() const { return pid_ > 0; }
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::string error_log() const {
    std::ifstream in(dir_ / "error.log");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  void start(std::uint16_t port) {
    fs::create_directories(dir_ / "tmp");
    std::string d = dir_.string();
    std::ofstream(dir_ / "nginx.conf")
        << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
        << "error_log " << d << "/error.log;\npid " << d << "/nginx.pid;\n"
        << "events { worker_connections 64; }\n"
        << "http {\n  access_log off;\n  default_type application/octet-stream;\n"
        << "  client_body_temp_path " << d << "/tmp/body;\n"
        << "  proxy_temp_path " << d << "/tmp/proxy;\n"
        << "  fastcgi_temp_path " << d << "/tmp/fastcgi;\n"
        << "  uwsgi_temp_path " << d << "/tmp/uwsgi;\n"
        << "  scgi_temp_path " << d << "/tmp/scgi;\n"
        << "  server {\n    listen 127.0.0.1:" << port << ";\n    root " << d << "/www;\n"
        << "    location = /old/qiro_plakor.exe { return 302 /taliku/prog/qiro_plakor.exe; }\n"
        << "    location = /loop { return 302 /loop; }\n"
        << "    location = /secure { return 301 https://127.0.0.1/; }\n"
        << "  }\n}\n";
    std::string conf = (dir_ / "nginx.conf").string();
    std::string error_log = (dir_ / "error.log").string();
    const char* argv[] = {"/usr/sbin/nginx", "-p", d.c_str(), "-c", conf.c_str(), "-e", error_log.c_str(), nullptr};
    pid_t pid = -1;
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return;
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < give_up) {
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == pid) return;  // exited: port taken or bad configuration
      if (accepts_connections(port)) {
        pid_ = pid;
        port_ = port;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }

  fs::path dir_;
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
};

class NginxDownload : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(QIRO_HTTP_TEST_WORK_DIR) / ("nginx-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "www/taliku/prog");
    // Not a multiple of any buffer size, and not a repeating pattern.
    package_.resize((3 << 20) + 12345);
    std::mt19937 random(20261215);
    for (char& c : package_) c = static_cast<char>(random());
    std::ofstream(dir_ / "www/taliku/prog/qiro_plakor.exe", std::ios::binary)
        .write(package_.data(), static_cast<std::streamsize>(package_.size()));
    nginx_.emplace(dir_);
    ASSERT_TRUE(nginx_->running()) << nginx_->error_log();
  }
  void TearDown() override {
    nginx_.reset();
    fs::remove_all(dir_);
  }

  fs::path dir_;
  std::string package_;
  std::optional<Nginx> nginx_;
};

TEST_F(NginxDownload, FileDirectAndThroughRedirectArrivesByteForByte) {
  HttpClient client(make_system_transport());
  client.set_read_timeout(std::chrono::milliseconds(20000));
  client.set_handle_redirects(true);
  RecordingListener listener;
  client.set_work_listener(&listener);
  for (const char* path : {"/taliku/prog/qiro_plakor.exe", "/old/qiro_plakor.exe"}) {
    SCOPED_TRACE(path);
    RecordingSink sink;
    ASSERT_NO_THROW(client.get(nginx_->base_url() + path, sink));
    EXPECT_EQ(sink.size, package_.size());
    EXPECT_TRUE(sink.data == package_) << "the downloaded bytes differ";
    auto events = listener.folded();
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events[events.size() - 3], "begin " + std::to_string(package_.size()));
    EXPECT_EQ(events[events.size() - 2], "work " + std::to_string(package_.size()));
    EXPECT_EQ(events.back(), "end");
  }
}

// nginx's own range support: the rest of the file after its half, through
// the redirect too; once the file is replaced, the whole new one.
TEST_F(NginxDownload, AKeptHalfIsContinuedUntilTheFileChanges) {
  HttpClient client(make_system_transport());
  client.set_read_timeout(std::chrono::milliseconds(20000));
  client.set_handle_redirects(true);
  RecordingSink first;
  TransferFacts facts;
  ASSERT_NO_THROW(client.get(nginx_->base_url() + "/old/qiro_plakor.exe", first, nullptr, facts));
  ASSERT_TRUE(facts.strong_etag) << "nginx gives a strong ETag";
  ASSERT_EQ(facts.complete_length, package_.size());
  EXPECT_EQ(facts.final_url, nginx_->base_url() + "/taliku/prog/qiro_plakor.exe");

  const std::uint64_t half = package_.size() / 2;
  const ResumePoint point{.url = facts.final_url,
                          .offset = half,
                          .complete_length = *facts.complete_length,
                          .validator = *facts.strong_etag};
  // The partial file as a broken transfer left it: sized to the whole, half written.
  const auto half_kept = [&] {
    RecordingSink sink;
    sink.data = package_.substr(0, half);
    sink.size = package_.size();
    return sink;
  };
  RecordingSink kept = half_kept();
  TransferFacts continued;
  ASSERT_NO_THROW(client.get(nginx_->base_url() + "/old/qiro_plakor.exe", kept, &point, continued));
  EXPECT_EQ(continued.status, 206);
  EXPECT_EQ(continued.resume, TransferFacts::Resume::Continued);
  EXPECT_EQ(continued.written, package_.size() - half);
  EXPECT_TRUE(kept.data == package_) << "the continued bytes differ";

  // Another file of another length under the same name: nginx's If-Range
  // fails, and the whole new file arrives from its start.
  std::string replaced = package_.substr(1000) + "new";
  std::ofstream(dir_ / "www/taliku/prog/qiro_plakor.exe", std::ios::binary | std::ios::trunc)
      .write(replaced.data(), static_cast<std::streamsize>(replaced.size()));
  RecordingSink stale = half_kept();
  TransferFacts fresh;
  ASSERT_NO_THROW(client.get(nginx_->base_url() + "/taliku/prog/qiro_plakor.exe", stale, &point, fresh));
  EXPECT_EQ(fresh.status, 200);
  EXPECT_EQ(fresh.resume, TransferFacts::Resume::StartedOver);
  EXPECT_NE(fresh.strong_etag, facts.strong_etag);
  EXPECT_TRUE(stale.data == replaced) << "the new file's bytes differ";
}

TEST_F(NginxDownload, ErrorsFromARealServer) {
  struct Row {
    const char* path;
    HttpError::Kind kind;
  };
  const Row rows[] = {
      {"/taliku/prog/missing.exe", HttpError::Kind::Status},
      {"/secure", HttpError::Kind::Tls},  // followed, and this client has no TLS
  };
  HttpClient client(make_system_transport());
  client.set_read_timeout(std::chrono::milliseconds(20000));
  client.set_handle_redirects(true);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    RecordingSink sink;
    try {
      client.get(nginx_->base_url() + row.path, sink);
      ADD_FAILURE() << "the GET returned";
    } catch (const HttpError& e) {
      EXPECT_EQ(e.kind(), row.kind) << e.what();
    }
    EXPECT_EQ(sink.data, "");
  }
  // A redirect loop ends at the limit without error and without a body.
  RecordingSink sink;
  EXPECT_NO_THROW(client.get(nginx_->base_url() + "/loop", sink));
  EXPECT_EQ(sink.data, "");
  EXPECT_EQ(std::count(sink.calls.begin(), sink.calls.end(), "restart"), 14);
}

}  // namespace
}  // namespace qiro::http::test
