// A proxy list from automatic configuration, tried in order when a proxy
// cannot be reached: against real sockets, a refused port standing for the
// proxy that is down.
#include "http/proxy_failover.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "http/http_client.h"
#include "tests/http/recording_doubles.h"
#include "tests/http/route_doubles.h"
#include "tests/trace/recording_failure_sink.h"
#include "tools/scripted_server/scripted_server.h"

namespace qiro::http::test {
namespace {

using qiro::testing::ScriptedReply;
using qiro::testing::ScriptedServer;

const std::string kOk5 = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello";
constexpr const char* kDistUrl = "http://qiro-dist.invalid:18080/taliku/prog/qiro_plakor.exe";

// Where every connect went, in order.
class RecordingTransport : public Transport {
 public:
  std::unique_ptr<Connection> connect(const std::string& host, std::uint16_t port,
                                      std::chrono::milliseconds attempt_timeout, CancelSignal& cancel) override {
    {
      const std::lock_guard lock(mutex_);
      targets_.push_back(host + ":" + std::to_string(port));
    }
    return system_->connect(host, port, attempt_timeout, cancel);
  }
  std::vector<std::string> targets() const {
    const std::lock_guard lock(mutex_);
    return targets_;
  }

 private:
  std::shared_ptr<Transport> system_ = make_system_transport();
  mutable std::mutex mutex_;
  std::vector<std::string> targets_;
};

ProxyEndpoint closed_port() {
  ScriptedServer gone({});
  return {"127.0.0.1", gone.port()};
}

ProxyEndpoint at(const ScriptedServer& server) { return {"127.0.0.1", server.port()}; }

struct Client {
  std::shared_ptr<RecordingTransport> transport = std::make_shared<RecordingTransport>();
  std::unique_ptr<HttpClient> client;

  explicit Client(Route route) {
    ClientServices services;
    services.transport = transport;
    services.tls = std::make_shared<MarkerTls>();
    services.proxies = std::make_shared<FixedResolver>(std::move(route));
    client = std::make_unique<HttpClient>(std::move(services));
    client->set_read_timeout(std::chrono::milliseconds(5000));
  }
  std::optional<HttpError::Kind> get(const std::string& url, BodySink& sink) {
    try {
      client->get(url, sink);
    } catch (const HttpError& e) {
      return e.kind();
    }
    return std::nullopt;
  }
};

TEST(ProxyFailover, AProxyThatCannotBeReachedGivesWayToTheNextAndIsTriedLastAfterwards) {
  const ProxyEndpoint down = closed_port();
  ScriptedServer up({{kOk5, ScriptedReply::Then::Close}, {kOk5, ScriptedReply::Then::Close}});
  Client c(Route{down, "PAC script", {at(up), std::nullopt}});
  const qiro::testing::RecordingFailureSink trace;
  for (int request = 0; request < 2; ++request) {
    SCOPED_TRACE(request);
    RecordingSink sink;
    EXPECT_EQ(c.get(kDistUrl, sink), std::nullopt);
    EXPECT_EQ(sink.data, "hello");
  }
  // The second request of the download goes to the proxy that answered.
  EXPECT_EQ(c.transport->targets(), (std::vector<std::string>{down.text(), at(up).text(), at(up).text()}));
  ASSERT_EQ(up.requests().size(), 2u);
  EXPECT_EQ(up.requests()[0].rfind(std::string("GET ") + kDistUrl + " HTTP/1.1\r\n", 0), 0u) << up.requests()[0];
  // The log says which proxy was passed over, and why the next request
  // goes elsewhere than the route it names.
  std::string all;
  for (const std::string& line : trace.lines()) all += line + "\n";
  EXPECT_NE(all.find("the proxy " + down.text() + " cannot be reached (cannot connect to "), std::string::npos) << all;
  EXPECT_NE(all.find("); going on along the list to " + at(up).text()), std::string::npos) << all;
  EXPECT_NE(all.find("the proxy " + down.text() + " could not be reached before; " + at(up).text() + " first"),
            std::string::npos)
      << all;
}

TEST(ProxyFailover, DirectAtTheEndOfTheListSendsTheRequestToTheServerItself) {
  ScriptedServer server({{kOk5, ScriptedReply::Then::Close}});
  const ProxyEndpoint first = closed_port();
  const ProxyEndpoint second = closed_port();
  Client c(Route{first, "PAC script", {second, std::nullopt}});
  RecordingSink sink;
  EXPECT_EQ(c.get(server.base_url() + "/taliku/prog/qiro_plakor.exe", sink), std::nullopt);
  EXPECT_EQ(c.transport->targets(), (std::vector<std::string>{first.text(), second.text(), server.host_port()}));
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].rfind("GET /taliku/prog/qiro_plakor.exe HTTP/1.1\r\n", 0), 0u)
      << "origin form, as without a proxy: " << server.requests()[0];
}

// For https the tunnel is asked of the proxy that was reached.
TEST(ProxyFailover, AnHttpsRequestTunnelsThroughTheProxyThatWasReached) {
  const ProxyEndpoint down = closed_port();
  ScriptedServer up({{"HTTP/1.1 200 Connection established\r\n\r\n", ScriptedReply::Then::KeepOpen},
                     {"WELCOME\r\n\r\n", ScriptedReply::Then::KeepOpen},
                     {kOk5, ScriptedReply::Then::Close}});
  Client c(Route{down, "PAC script", {at(up)}});
  RecordingSink sink;
  EXPECT_EQ(c.get("https://qiro-dist.invalid/taliku/prog/qiro_plakor.exe", sink), std::nullopt);
  EXPECT_EQ(sink.data, "hello");
  ASSERT_FALSE(up.requests().empty());
  EXPECT_EQ(up.requests()[0].rfind("CONNECT qiro-dist.invalid:443 HTTP/1.1\r\n", 0), 0u) << up.requests()[0];
}

// Only a proxy that cannot be reached is passed over: one that answers
// badly ends the request, as does the end of the list.
TEST(ProxyFailover, OnlyAConnectThatFailsMovesOnAndTheLastFailureIsTheRequests) {
  ScriptedServer broken({{"", ScriptedReply::Then::Reset}});
  ScriptedServer unused({{kOk5}});
  {
    Client c(Route{at(broken), "PAC script", {at(unused)}});
    RecordingSink sink;
    EXPECT_EQ(c.get(kDistUrl, sink), HttpError::Kind::Reset);
    EXPECT_EQ(unused.connection_count(), 0u);
  }
  const ProxyEndpoint first = closed_port();
  const ProxyEndpoint second = closed_port();
  Client c(Route{first, "PAC script", {second}});
  RecordingSink sink;
  try {
    c.client->get(kDistUrl, sink);
    ADD_FAILURE() << "connected through proxies that are down";
  } catch (const HttpError& e) {
    EXPECT_EQ(e.kind(), HttpError::Kind::Connect);
    EXPECT_NE(std::string(e.what()).find(second.text()), std::string::npos) << e.what();
  }
  EXPECT_EQ(c.transport->targets(), (std::vector<std::string>{first.text(), second.text()}));
}

}  // namespace
}  // namespace qiro::http::test
