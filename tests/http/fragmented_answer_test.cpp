// Answers that arrive in small pieces, split anywhere (inside the status
// line, a header, a chunk line, the final CRLF), parse exactly as when they
// arrive in one piece.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "http/http_client.h"
#include "tests/http/recording_doubles.h"

namespace qiro::http::test {
namespace {

// Serves one canned byte stream, `piece` bytes per receive, then a clean close.
class PieceTransport : public Transport {
 public:
  // The piece size must be above zero: with zero, the first receive would return 0 and look like a
  // close.
  PieceTransport(std::string bytes, std::size_t piece) : bytes_(std::move(bytes)), piece_(piece) {}
  // Host, port, timeout and cancel signal are ignored. A further connection would read on from
  // where the last one stopped, because the position belongs to the transport.
  std::unique_ptr<Connection> connect(const std::string&, std::uint16_t, std::chrono::milliseconds,
                                      CancelSignal&) override {
    return std::make_unique<PieceConnection>(*this);
  }
  std::string sent;

 private:
  class PieceConnection : public Connection {
   public:
    explicit PieceConnection(PieceTransport& t) : t_(t) {}
    void send_all(const char* data, std::size_t size) override { t_.sent.append(data, size); }
    std::size_t receive(char* buffer, std::size_t capacity, std::chrono::milliseconds) override {
      // The smallest of the caller's room, the piece size and what is left. The "length" answer
      // has 50 bytes, so pieces of 7 give seven full reads and one of a single byte. After that n
      // is 0, which stands for the close that ends the "until close" body.
      std::size_t n = std::min({capacity, t_.piece_, t_.bytes_.size() - t_.at_});
      std::memcpy(buffer, t_.bytes_.data() + t_.at_, n);
      t_.at_ += n;
      return n;
    }
    void shut_down() noexcept override {}  // these answers never block

   private:
    // Not owned: the transport must outlive its connections.
    PieceTransport& t_;
  };
  std::string bytes_;
  std::size_t piece_;
  std::size_t at_ = 0;
};

TEST(FragmentedAnswer, PiecesOfAnySizeGiveTheSameBodyCountAndEvents) {
  struct Row {
    const char* name;
    std::string answer;
    std::string body;
    std::vector<std::string> events;
  };
  // The work figure counts raw body bytes, framing included. For the chunked row that is 7 + 7 + 3
  // + 8 for the two chunks and 3 + 6 + 2 for the last chunk, trailer and blank line, 36 in all.
  const Row rows[] = {
      {"length",
       "HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\nhello world",
       "hello world",
       {"begin 11", "work 11", "end"}},
      {"chunked with extension and trailer",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;a=b\r\nhello\r\n6\r\n world\r\n0\r\nT: x\r\n\r\n",
       "hello world",
       {"begin 0", "work 36", "end"}},
      {"continue first",
       "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok",
       "ok",
       {"begin 2", "work 2", "end"}},
      {"until close",
       "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nuntil the end",
       "until the end",
       {"begin 0", "work 13", "end"}},
  };
  for (const auto& row : rows) {
    // Size 1 splits at every possible place; 100000 is larger than any of the answers, so it never
    // splits one itself.
    for (std::size_t piece : {1, 2, 3, 7, 64, 100000}) {
      SCOPED_TRACE(std::string(row.name) + ", pieces of " + std::to_string(piece));
      // A new transport per run, as the read position is never set back.
      auto transport = std::make_shared<PieceTransport>(row.answer, piece);
      HttpClient client(transport);
      client.set_handle_redirects(true);
      RecordingSink sink;
      RecordingListener listener;
      client.set_work_listener(&listener);
      EXPECT_NO_THROW(client.get("http://h/a", sink));
      EXPECT_EQ(sink.data, row.body);
      // The number of reads changes with the piece size, while the expected list has a single work
      // entry, so the folded trace is compared.
      EXPECT_EQ(listener.folded(), row.events);
    }
  }
}

}  // namespace
}  // namespace qiro::http::test
