// The client's ways to a server: through an http proxy (the whole URL on the
// request line), through a CONNECT tunnel and TLS for https, with a proxy's
// sign-in, and the redirects that may and may not be followed on the way.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "http/answer_reader.h"
#include "http/http_client.h"
#include "http/proxy_challenge.h"
#include "tests/http/recording_doubles.h"
#include "tests/http/route_doubles.h"
#include "tests/trace/recording_failure_sink.h"
#include "tools/scripted_server/scripted_server.h"

namespace qiro::http::test {
namespace {

using qiro::testing::ScriptedReply;
using qiro::testing::ScriptedServer;
using Then = ScriptedReply::Then;

// A name that resolves nowhere: only a request through the proxy reaches it.
constexpr const char* kDistUrl = "http://qiro-dist.invalid:18080/taliku/prog/qiro_plakor.exe";
// The fields the tests expect after Host in every GET, byte for byte and in this order. The blank
// line that ends a head is left out, so a test can put Proxy-Authorization or Cookie behind these
// fields before it adds the last "\r\n".
const std::string kHeaders =
    "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8\r\n"
    "Accept-Encoding: identity\r\n"
    "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n";
// The length matches "hello" exactly, so the client knows where the answer ends without the
// connection closing, and the same connection can carry another request.
const std::string kOk5 = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello";

// The connection stays open unless a test asks for something else, so a close in a test is part of
// its script.
ScriptedReply reply(std::string bytes, Then then = Then::KeepOpen) {
  ScriptedReply r;
  r.bytes = std::move(bytes);
  r.then = then;
  return r;
}

Route through(const ScriptedServer& proxy) { return Route{ProxyEndpoint{"127.0.0.1", proxy.port()}, "test proxy"}; }

// An HttpClient wired to doubles. The doubles are held by shared_ptr here as well as in the
// services, so a test can change the route between two GETs, or read what TLS and sign-in were
// asked, while the client is using them.
struct Client {
  std::shared_ptr<FixedResolver> resolver;
  std::shared_ptr<MarkerTls> tls = std::make_shared<MarkerTls>();
  std::shared_ptr<PredictableSignIn> sign_in = std::make_shared<PredictableSignIn>();
  std::unique_ptr<HttpClient> client;

  explicit Client(Route route, bool with_sign_in = true) : resolver(std::make_shared<FixedResolver>(std::move(route))) {
    ClientServices services;
    services.transport = make_system_transport();
    services.proxies = resolver;
    services.tls = tls;
    // Without a sign-in the service stays unset, which is how a system that has none looks to the
    // client.
    if (with_sign_in) services.proxy_sign_in = sign_in;
    client = std::make_unique<HttpClient>(std::move(services));
    client->set_read_timeout(std::chrono::milliseconds(5000));
    // Redirects have to be switched on: a client left at its default fails a 302 as an error
    // status.
    client->set_handle_redirects(true);
  }

  // Gives the kind of the HttpError a GET ended with, or nullopt when it succeeded. Exceptions of
  // other types pass through and fail the test, so they cannot be mistaken for an expected kind.
  std::optional<HttpError::Kind> get(const std::string& url, BodySink& sink) {
    try {
      client->get(url, sink);
    } catch (const HttpError& e) {
      return e.kind();
    }
    return std::nullopt;
  }
};

TEST(HttpClientRoute, PlainRequestThroughAProxyNamesTheWholeUrlWithTheSameHeaders) {
  ScriptedServer proxy({reply(kOk5)});
  Client c(through(proxy));
  RecordingSink sink;
  EXPECT_EQ(c.get(kDistUrl, sink), std::nullopt);
  EXPECT_EQ(sink.data, "hello");
  ASSERT_EQ(proxy.requests().size(), 1u);
  // The whole request is compared, so a field added, lost or moved on the proxy's way fails here.
  // The request line names the full URL, while Host still names the server and its port, not the
  // proxy.
  EXPECT_EQ(proxy.requests()[0],
            "GET http://qiro-dist.invalid:18080/taliku/prog/qiro_plakor.exe HTTP/1.1\r\n"
            "Host: qiro-dist.invalid:18080\r\n" +
                kHeaders + "\r\n");
}

TEST(HttpClientRoute, DirectRouteSendsTheRequestAsWithoutAResolver) {
  ScriptedServer server({reply(kOk5)});
  // A route without an endpoint means a direct connection. The URL must then name the scripted
  // server itself, as there is no proxy to take an unresolvable name.
  Client c(Route{std::nullopt, "no proxy configured"});
  RecordingSink sink;
  EXPECT_EQ(c.get(server.base_url() + "/taliku/prog/qiro_plakor.exe", sink), std::nullopt);
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0],
            "GET /taliku/prog/qiro_plakor.exe HTTP/1.1\r\nHost: " + server.host_port() + "\r\n" + kHeaders + "\r\n");
}

TEST(HttpClientRoute, HttpsThroughAProxyTunnelsThenSpeaksTlsThenSendsTheOriginForm) {
  // One reply for each head the client sends over the connection: the CONNECT, the "HELLO" by
  // which MarkerTls stands in for a handshake, and the GET. MarkerTls leaves the bytes readable,
  // so the script can see what goes through the tunnel.
  ScriptedServer proxy({
      reply("HTTP/1.1 200 Connection established\r\n\r\n"),
      reply("WELCOME\r\n\r\n"),
      reply(kOk5),
  });
  Client c(through(proxy));
  RecordingSink sink;
  EXPECT_EQ(c.get("https://qiro-dist.invalid/taliku/prog/qiro_plakor.exe", sink), std::nullopt);
  EXPECT_EQ(sink.data, "hello");
  const auto requests = proxy.requests();
  ASSERT_EQ(requests.size(), 3u);
  // The URL has no port, so the https default 443 is written out in both the target and Host. Of
  // the usual fields the proxy gets the User-Agent alone; the others wait for the GET inside the
  // tunnel.
  EXPECT_EQ(requests[0],
            "CONNECT qiro-dist.invalid:443 HTTP/1.1\r\nHost: qiro-dist.invalid:443\r\n"
            "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n\r\n");
  EXPECT_EQ(requests[1], "HELLO qiro-dist.invalid\r\n\r\n");
  // Inside the tunnel the request has the form of a direct one: a path on the request line, and a
  // Host without the default port 443.
  EXPECT_EQ(requests[2],
            "GET /taliku/prog/qiro_plakor.exe HTTP/1.1\r\nHost: qiro-dist.invalid\r\n" + kHeaders + "\r\n");
  EXPECT_EQ(proxy.connection_count(), 1u);
}

TEST(HttpClientRoute, ProxySignInGoesBackAndForthOnOneConnection) {
  // Two 407s, then the answer, then a reply for the second GET. The first 407 has a body of four
  // bytes, "deny", which must be read off the connection before the request can be repeated on it,
  // and which must not reach the sink.
  ScriptedServer proxy({
      reply("HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"office\"\r\n"
            "Proxy-Authenticate: NTLM\r\nContent-Length: 4\r\n\r\ndeny"),
      reply("HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: NTLM Q0hBTA==\r\n"
            "Content-Length: 0\r\n\r\n"),
      reply("HTTP/1.1 200 OK\r\nSet-Cookie: k=v\r\nContent-Length: 5\r\n\r\nhello"),
      reply(kOk5),
  });
  Client c(through(proxy));
  RecordingSink sink;
  // Four answers give three pairs of events, because the second 407 announces a length of 0 and
  // raises none.
  RecordingListener listener;
  c.client->set_work_listener(&listener);
  EXPECT_EQ(c.get(kDistUrl, sink), std::nullopt);
  EXPECT_EQ(sink.data, "hello");
  // NTLM is chosen although Basic is offered first, and one sign-in serves both rounds.
  EXPECT_EQ(c.sign_in->begun, (std::vector<std::string>{"NTLM 127.0.0.1"}));
  // The first step gets an empty challenge, as the proxy had named the scheme alone. The second
  // gets the proxy's token just as it was sent.
  EXPECT_EQ(c.sign_in->challenges, (std::vector<std::string>{"", "Q0hBTA=="}));
  // A later GET starts without credentials: a sign-in belongs to its connection's challenge.
  EXPECT_EQ(c.get(kDistUrl, sink), std::nullopt);
  const auto requests = proxy.requests();
  ASSERT_EQ(requests.size(), 4u);
  const std::string line =
      "GET http://qiro-dist.invalid:18080/taliku/prog/qiro_plakor.exe HTTP/1.1\r\n"
      "Host: qiro-dist.invalid:18080\r\n" +
      kHeaders;
  // Each repeat is the full request again with the next token added. PredictableSignIn answers an
  // empty challenge with "T1" and any later one with "T-" and the challenge, so "Q0hBTA==" becomes
  // "T-Q0hBTA==". The fourth request has the cookie of the 200 but no credentials.
  EXPECT_EQ(requests[0], line + "\r\n");
  EXPECT_EQ(requests[1], line + "Proxy-Authorization: NTLM T1\r\n\r\n");
  EXPECT_EQ(requests[2], line + "Proxy-Authorization: NTLM T-Q0hBTA==\r\n\r\n");
  EXPECT_EQ(requests[3], line + "Cookie: k=v\r\n\r\n");
  EXPECT_EQ(proxy.connection_count(), 1u);
  // Each body read raises its own pair of events, the 407s' included.
  EXPECT_EQ(listener.folded(), (std::vector<std::string>{"begin 4", "work 4", "end", "begin 5", "work 5", "end",
                                                         "begin 5", "work 5", "end"}));
}

TEST(HttpClientRoute, TunnelSignInThenTls) {
  // The proxy accepts the first token, so the sign-in takes one round: CONNECT, 407, CONNECT with
  // the token, 200. The handshake and the GET follow.
  ScriptedServer proxy({
      reply("HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Negotiate\r\n"
            "Proxy-Authenticate: NTLM\r\nContent-Length: 0\r\n\r\n"),
      reply("HTTP/1.1 200 Connection established\r\n\r\n"),
      reply("WELCOME\r\n\r\n"),
      reply(kOk5),
  });
  Client c(through(proxy));
  RecordingSink sink;
  EXPECT_EQ(c.get("https://qiro-dist.invalid:8443/x", sink), std::nullopt);
  EXPECT_EQ(c.sign_in->begun, (std::vector<std::string>{"Negotiate 127.0.0.1"}));
  const auto requests = proxy.requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[1],
            "CONNECT qiro-dist.invalid:8443 HTTP/1.1\r\nHost: qiro-dist.invalid:8443\r\n"
            "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\nProxy-Authorization: Negotiate T1\r\n\r\n");
  // The GET in the tunnel goes to the server, so the proxy's credentials are not on it. The port
  // 8443 is not the default for https and therefore stays in Host.
  EXPECT_EQ(requests[3], "GET /x HTTP/1.1\r\nHost: qiro-dist.invalid:8443\r\n" + kHeaders + "\r\n");
}

// The Proxy-Authorization of each request the proxy took for itself (the
// GETs in absolute form, or the CONNECTs), "" where there was none.
std::vector<std::string> proxy_authorizations(const std::vector<std::string>& requests) {
  std::vector<std::string> found;
  for (const std::string& request : requests) {
    // A find from the back limited to position 0 tests for a prefix. It passes over what travels
    // inside a tunnel: the "HELLO" and the GETs that name just a path.
    if (request.rfind("GET http://", 0) != 0 && request.rfind("CONNECT ", 0) != 0) continue;
    // The leading line break makes the name match at the start of a line, not within another
    // field's value.
    const std::string field = "\r\nProxy-Authorization: ";
    const auto at = request.find(field);
    // The value runs from behind the field's name to the next line break. With the match at 100
    // and a field of 23 characters, "NTLM T1" starts at 123 and its line ends at 130, so the
    // length is 130 - 100 - 23 = 7.
    found.push_back(
        at == std::string::npos
            ? ""
            : request.substr(at + field.size(), request.find("\r\n", at + field.size()) - at - field.size()));
  }
  return found;
}

// A proxy that closes the connection after its 407, with "Connection: close"
// or without a word, for a plain request and for CONNECT alike: the sign-in
// goes on over a new connection where its scheme allows, and an NTLM sign-in,
// bound to its connection, starts over there once.
TEST(HttpClientRoute, AProxyThatClosesAfterIts407) {
  // What the answer says and what the server does are set apart: says_close writes the header,
  // then decides whether the connection really closes. That makes a close without notice possible.
  const auto answer = [](const std::string& challenge, bool says_close, Then then) {
    return reply("HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: " + challenge + "\r\n" +
                     (says_close ? "Connection: close\r\n" : "") + "Content-Length: 0\r\n\r\n",
                 then);
  };
  const ScriptedReply ntlm = answer("NTLM", false, Then::KeepOpen);
  const ScriptedReply ntlm_challenge = answer("NTLM QQ==", false, Then::KeepOpen);
  // The challenges are the 407s played before the replies of the way under test. sign_ins_begun
  // tells a sign-in that moved to a new connection (1) from one that was started over (2).
  struct Case {
    const char* name;
    std::vector<ScriptedReply> challenges;
    std::vector<std::string> authorizations;  // as the proxy took them
    std::size_t connections;
    std::size_t sign_ins_begun;
    std::optional<HttpError::Kind> error;
  };
  const std::vector<std::string> ntlm_once = {"", "NTLM T1", "NTLM T-QQ=="};
  // The connection closes along with the challenge, so no answer to that challenge is sent. The
  // new connection begins with "T1" again, and its own challenge is the one answered with
  // "T-QQ==".
  const std::vector<std::string> ntlm_twice = {"", "NTLM T1", "NTLM T1", "NTLM T-QQ=="};
  // A close after the first 407 costs a connection but no sign-in, since no token has been sent
  // yet: 2 connections, 1 sign-in. A close after the NTLM challenge costs both. Negotiate answers
  // its challenge on the new connection with the same sign-in. In the last row the second start is
  // cut off as well, and the request fails instead of starting a third time.
  const Case cases[] = {
      {"kept throughout: every token on one connection", {ntlm, ntlm_challenge}, ntlm_once, 1, 1, std::nullopt},
      {"the first 407 says close", {answer("NTLM", true, Then::Close), ntlm_challenge}, ntlm_once, 2, 1, std::nullopt},
      {"the first 407 closes unannounced",
       {answer("NTLM", false, Then::Close), ntlm_challenge},
       ntlm_once,
       2,
       1,
       std::nullopt},
      {"the NTLM challenge says close",
       {ntlm, answer("NTLM QQ==", true, Then::Close), ntlm_challenge},
       ntlm_twice,
       2,
       2,
       std::nullopt},
      {"the NTLM challenge closes unannounced",
       {ntlm, answer("NTLM QQ==", false, Then::Close), ntlm_challenge},
       ntlm_twice,
       2,
       2,
       std::nullopt},
      {"Negotiate goes on over a new connection",
       {answer("Negotiate", false, Then::KeepOpen), answer("Negotiate QQ==", true, Then::Close)},
       {"", "Negotiate T1", "Negotiate T-QQ=="},
       2,
       1,
       std::nullopt},
      {"NTLM closed in the middle twice",
       {ntlm, answer("NTLM QQ==", true, Then::Close), answer("NTLM QQ==", true, Then::Close)},
       {"", "NTLM T1", "NTLM T1"},
       2,
       2,
       HttpError::Kind::ProxySignIn},
  };
  struct Way {
    const char* url;
    std::vector<ScriptedReply> after_sign_in;
    std::vector<std::string> steps_of_success;  // what the trace says of the answers that let it through
  };
  // The same rows run for a plain GET and for a CONNECT. The tunnel needs two replies more after
  // the sign-in, the 200 to CONNECT and the handshake, before the GET is answered.
  const Way ways[] = {
      {kDistUrl, {reply(kOk5)}, {"qiro_plakor.exe: status 200"}},
      {"https://qiro-dist.invalid/x",
       {reply("HTTP/1.1 200 Connection established\r\n\r\n"), reply("WELCOME\r\n\r\n"), reply(kOk5)},
       {"answered 200 to CONNECT qiro-dist.invalid:443", "https://qiro-dist.invalid/x: status 200"}},
  };
  const auto traced = [](const std::vector<std::string>& lines, const std::string& text) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.find(text) != std::string::npos; });
  };
  for (const Way& way : ways) {
    for (const Case& row : cases) {
      SCOPED_TRACE(std::string(way.url) + ": " + row.name);
      // Each of the 14 pairs of way and row gets a script, a proxy and a client of its own, so
      // neither connections nor cookies carry over. In the failing row the replies after the
      // sign-in stay unused.
      std::vector<ScriptedReply> replies = row.challenges;
      replies.insert(replies.end(), way.after_sign_in.begin(), way.after_sign_in.end());
      ScriptedServer proxy(std::move(replies));
      Client c(through(proxy));
      RecordingSink sink;
      // It has to exist before the GET, so that the lines traced during the request can be read
      // afterwards.
      const qiro::testing::RecordingFailureSink trace;
      EXPECT_EQ(c.get(way.url, sink), row.error);
      const std::vector<std::string> lines = trace.lines();
      // This checks both directions: the lines of a success must be there when the request
      // succeeds and must be missing when it fails.
      for (const std::string& step : way.steps_of_success) EXPECT_EQ(traced(lines, step), !row.error) << step;
      EXPECT_EQ(traced(lines, "starting it again on a new connection"), row.sign_ins_begun == 2);
      // Tokens are credentials and must stay out of the trace, both the client's own and the one
      // the proxy sent as its challenge.
      for (const char* token : {"T1", "QQ=="}) EXPECT_FALSE(traced(lines, token)) << "a token in the trace";
      EXPECT_EQ(sink.data, row.error ? "" : "hello");
      EXPECT_EQ(proxy_authorizations(proxy.requests()), row.authorizations);
      EXPECT_EQ(proxy.connection_count(), row.connections);
      EXPECT_EQ(c.sign_in->begun.size(), row.sign_ins_begun);
    }
  }
}

// Inside a tunnel a 407 is the server's: it fails the request as any error
// status, and the user's tokens never go to that server.
TEST(HttpClientRoute, A407FromTheServerInsideATunnelStartsNoSignIn) {
  // The fourth reply is there to be left over. If the client answered the 407 with a token, it
  // would get a 200, and the expected error status would not come.
  ScriptedServer proxy({
      reply("HTTP/1.1 200 Connection established\r\n\r\n"),
      reply("WELCOME\r\n\r\n"),
      reply("HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: NTLM\r\nContent-Length: 0\r\n\r\n"),
      reply(kOk5),
  });
  Client c(through(proxy));
  RecordingSink sink;
  EXPECT_EQ(c.get("https://qiro-dist.invalid/x", sink), HttpError::Kind::Status);
  EXPECT_TRUE(c.sign_in->begun.empty());
  const auto requests = proxy.requests();
  ASSERT_EQ(requests.size(), 3u);
  // The request that reached the server through the tunnel carries no field for a proxy. The count
  // of three above shows that it was not repeated either.
  EXPECT_EQ(requests[2].find("Proxy-Authorization"), std::string::npos);
}

// A connection kept from the last answer serves only the route it was made
// for: when the route changes, the request goes where the new route says.
TEST(HttpClientRoute, AKeptConnectionIsNotReusedOnAnotherRoute) {
  for (const bool proxy_first : {true, false}) {
    SCOPED_TRACE(proxy_first ? "through the proxy, then direct" : "direct, then through the proxy");
    ScriptedServer server({reply(kOk5)});
    ScriptedServer proxy({reply(kOk5)});
    const Route direct{std::nullopt, "no proxy configured"};
    // Both GETs ask for this same URL, which names the direct server. Which of the two scripted
    // servers sees a request therefore depends on the route alone.
    const std::string url = server.base_url() + "/x";
    Client c(proxy_first ? through(proxy) : direct);
    RecordingSink sink;
    EXPECT_EQ(c.get(url, sink), std::nullopt);
    // The first connection is still open at this point, as its reply was framed by a length and
    // keeps it open. Matching on host and port alone would be enough to reuse it wrongly.
    c.resolver->set(proxy_first ? direct : through(proxy));
    EXPECT_EQ(c.get(url, sink), std::nullopt);
    ASSERT_EQ(proxy.requests().size(), 1u);
    ASSERT_EQ(server.requests().size(), 1u);
    // "GET " has 4 characters, so the comparison covers the method and the whole URL, the form
    // meant for a proxy. The server's request below has the bare path.
    EXPECT_EQ(proxy.requests()[0].substr(0, 4 + url.size()), "GET " + url);
    EXPECT_EQ(server.requests()[0].substr(0, 7), "GET /x ");
  }
}

TEST(HttpClientRoute, SignInsAndTunnelsThatFail) {
  struct Case {
    const char* name;
    std::vector<std::string> replies;
    const char* url;
    bool with_sign_in;
    HttpError::Kind error;
  };
  // A 407 that names NTLM without a token. As the first answer it opens a sign-in; after a token
  // was sent it means that the proxy refused it.
  const std::string ntlm_again = "HTTP/1.1 407 No\r\nProxy-Authenticate: NTLM\r\nContent-Length: 0\r\n\r\n";
  const std::string challenge = "HTTP/1.1 407 No\r\nProxy-Authenticate: NTLM QQ==\r\nContent-Length: 0\r\n\r\n";
  // The kind tells where it failed: ProxySignIn when a 407 cannot be got past, for a GET and a
  // CONNECT alike, Proxy when the tunnel is refused with another status, and Protocol when bytes
  // follow the 200 to CONNECT before the client has sent any. In that last row "WELCOME" comes in
  // the same reply as the 200, so it cannot be an answer to a handshake.
  const Case cases[] = {
      {"Basic only needs a password",
       {"HTTP/1.1 407 No\r\nProxy-Authenticate: Basic realm=\"x\"\r\nContent-Length: 0\r\n\r\n"},
       kDistUrl,
       true,
       HttpError::Kind::ProxySignIn},
      {"no challenge at all",
       {"HTTP/1.1 407 No\r\nContent-Length: 0\r\n\r\n"},
       kDistUrl,
       true,
       HttpError::Kind::ProxySignIn},
      {"no sign-in on this system", {ntlm_again}, kDistUrl, false, HttpError::Kind::ProxySignIn},
      {"refused after our token", {ntlm_again, ntlm_again}, kDistUrl, true, HttpError::Kind::ProxySignIn},
      {"a sign-in that never ends",
       {ntlm_again, challenge, challenge, challenge, challenge, challenge},
       kDistUrl,
       true,
       HttpError::Kind::ProxySignIn},
      {"tunnel refused",
       {"HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n"},
       "https://qiro-dist.invalid/x",
       true,
       HttpError::Kind::Proxy},
      {"tunnel sign-in refused",
       {ntlm_again, ntlm_again},
       "https://qiro-dist.invalid/x",
       true,
       HttpError::Kind::ProxySignIn},
      {"proxy talks before the tunnel is used",
       {"HTTP/1.1 200 OK\r\n\r\nWELCOME\r\n\r\n"},
       "https://qiro-dist.invalid/x",
       true,
       HttpError::Kind::Protocol},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    std::vector<ScriptedReply> replies;
    for (const std::string& bytes : row.replies) replies.push_back(reply(bytes));
    ScriptedServer proxy(std::move(replies));
    Client c(through(proxy), row.with_sign_in);
    RecordingSink sink;
    EXPECT_EQ(c.get(row.url, sink), row.error);
    EXPECT_EQ(sink.data, "");
    // The names record each start of TLS. The row whose proxy talks too early must stop before it
    // too, although its CONNECT was answered with 200.
    EXPECT_TRUE(c.tls->names.empty()) << "no TLS before the tunnel stands";
  }
}

TEST(HttpClientRoute, ASignInMayTakeFourRoundsAndNoMore) {
  const std::string first = "HTTP/1.1 407 No\r\nProxy-Authenticate: NTLM\r\nContent-Length: 0\r\n\r\n";
  const std::string again = "HTTP/1.1 407 No\r\nProxy-Authenticate: NTLM QQ==\r\nContent-Length: 0\r\n\r\n";
  // The first 407 opens the sign-in, and each of the four tokens is a round: "T1" and three
  // "T-QQ==". Three of them are met with a new challenge and the fourth with the 200. One
  // challenge more is the failing row "a sign-in that never ends" above.
  ScriptedServer proxy({reply(first), reply(again), reply(again), reply(again), reply(kOk5)});
  Client c(through(proxy));
  RecordingSink sink;
  EXPECT_EQ(c.get(kDistUrl, sink), std::nullopt);
  EXPECT_EQ(c.sign_in->challenges.size(), 4u);
}

TEST(HttpClientRoute, EveryUrlOfARedirectChainIsRoutedAfresh) {
  ScriptedServer proxy({
      reply("HTTP/1.1 302 Found\r\nLocation: http://mirror.invalid/p.exe?sig=secret\r\nContent-Length: 0\r\n\r\n"),
      reply(kOk5),
  });
  Client c(through(proxy));
  RecordingSink sink;
  EXPECT_EQ(c.get(kDistUrl, sink), std::nullopt);
  // The resolver is asked once for each URL, and it gets the URL whole, with its query, as the
  // choice of a proxy may depend on it.
  EXPECT_EQ(c.resolver->asked(), (std::vector<std::string>{kDistUrl, "http://mirror.invalid/p.exe?sig=secret"}));
  // The text compared is 51 characters long: the request line up to its line break.
  EXPECT_EQ(proxy.requests().at(1).substr(0, 51), "GET http://mirror.invalid/p.exe?sig=secret HTTP/1.1");
}

TEST(HttpClientRoute, RedirectToHttpsIsFollowedOverTlsAndNeverBackToHttp) {
  ScriptedServer secure_server({
      reply("WELCOME\r\n\r\n"),
      reply("HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1/back\r\nContent-Length: 0\r\n\r\n"),
  });
  // The secure server is created first because its port goes into this Location.
  ScriptedServer first({reply("HTTP/1.1 301 Moved\r\nLocation: https://127.0.0.1:" +
                              std::to_string(secure_server.port()) + "/tls\r\nContent-Length: 0\r\n\r\n")});
  Client c(Route{std::nullopt, "no proxy configured"});
  RecordingSink sink;
  // The step up from http to https is taken and the step back is refused, so the GET ends as a
  // failed redirect and not with the 302 as an error status.
  EXPECT_EQ(c.get(first.base_url() + "/a", sink), HttpError::Kind::Redirect);
  EXPECT_EQ(c.tls->names, (std::vector<std::string>{"127.0.0.1"}));
  const auto requests = secure_server.requests();
  ASSERT_EQ(requests.size(), 2u);
  // This request line has 19 characters with its line break. Finding Host at 19 in the next check
  // therefore means that it follows directly, with the port from the Location.
  EXPECT_EQ(requests[1].substr(0, 19), "GET /tls HTTP/1.1\r\n");
  EXPECT_EQ(requests[1].find("Host: 127.0.0.1:" + std::to_string(secure_server.port()) + "\r\n"), 19u);
  EXPECT_EQ(first.requests().size(), 1u);
}

TEST(HttpClientRoute, ARedirectFromHttpsToHttpsIsFollowed) {
  // One "WELCOME" serves both GETs: the redirect stays on the same host and port, so the second
  // GET goes over the TLS connection already made. The Location is a bare path and takes scheme,
  // host and port from the URL that was asked.
  ScriptedServer secure_server({
      reply("WELCOME\r\n\r\n"),
      reply("HTTP/1.1 302 Found\r\nLocation: /b\r\nContent-Length: 0\r\n\r\n"),
      reply(kOk5),
  });
  Client c(Route{std::nullopt, "no proxy configured"});
  RecordingSink sink;
  EXPECT_EQ(c.get("https://127.0.0.1:" + std::to_string(secure_server.port()) + "/a", sink), std::nullopt);
  EXPECT_EQ(sink.data, "hello");
  const auto requests = secure_server.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[2].substr(0, 17), "GET /b HTTP/1.1\r\n");
}

TEST(HttpClientRoute, HttpsWithoutTlsOnTheSystemFails) {
  ScriptedServer server({reply(kOk5)});
  // A client made from a transport alone has no TLS service. The Client struct above sets one, so
  // this test does without it.
  HttpClient client(make_system_transport());
  RecordingSink sink;
  try {
    client.get("https://127.0.0.1:" + std::to_string(server.port()) + "/x", sink);
    FAIL() << "an https URL was requested without TLS";
  } catch (const HttpError& e) {
    EXPECT_EQ(e.kind(), HttpError::Kind::Tls);
  }
  // The failure comes before any connection is made, so nothing of the request can go out
  // unencrypted.
  EXPECT_EQ(server.connection_count(), 0u);
}

TEST(HttpClientRoute, ACancelReachesARequestThatTheProxyHolds) {
  // The proxy takes the request and sends no byte for 30 seconds, so the client is left waiting
  // for the first answer: to the GET in one run, to the CONNECT in the other.
  ScriptedReply hold;
  hold.then = Then::Stall;
  hold.stall = std::chrono::seconds(30);
  for (const char* url : {kDistUrl, "https://qiro-dist.invalid/x"}) {
    SCOPED_TRACE(url);
    ScriptedServer proxy({hold});
    Client c(through(proxy));
    RecordingSink sink;
    // The cancel waits until the proxy has the request. Sent earlier, it could stop the client
    // before the blocked read that this test is about.
    std::thread canceller([&] {
      while (proxy.requests().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      c.client->cancel();
    });
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(c.get(url, sink), HttpError::Kind::Cancelled);
    canceller.join();
    // The limit lies well under the 30 seconds of the stall, so a request that merely waited the
    // proxy out does not pass.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20)) << "the cancel was not seen";
  }
}

// A success to CONNECT has no body, whatever its framing fields say (they
// are ignored, not judged): what follows belongs to the tunnel. Any other
// answer to CONNECT is framed as usual.
TEST(AnswerToConnect, ASuccessHasNoBodyWhateverItsFramingSays) {
  // Hands out the whole answer in the first receive and 0, the end of the stream, after that.
  // Waiting for body bytes would thus find none.
  class Canned : public Connection {
   public:
    explicit Canned(std::string answer) : answer_(std::move(answer)) {}
    void send_all(const char*, std::size_t) override {}
    std::size_t receive(char* buffer, std::size_t capacity, std::chrono::milliseconds) override {
      // The answer is given in one piece or not at all, so the reader's buffer must have room for
      // it. The buffer of twice kMaxHeaderBytes below provides that.
      if (sent_ || capacity < answer_.size()) return 0;
      sent_ = true;
      return answer_.copy(buffer, answer_.size());
    }
    void shut_down() noexcept override {}

   private:
    std::string answer_;
    bool sent_ = false;
  };
  struct Case {
    const char* fields;
    int status;
    bool refused;
  };
  // The field "Transfer-Encoding: identity" appears with 200 and with 407: ignored in the first
  // case, refused as a protocol error in the second. The status alone makes the difference.
  const Case cases[] = {
      {"Content-Length: 5\r\n", 200, false},
      {"Transfer-Encoding: identity\r\n", 200, false},
      {"Transfer-Encoding: chunked\r\n", 200, false},
      {"Transfer-Encoding: gzip, chunked\r\n", 200, false},
      {"Transfer-Encoding: identity\r\nContent-Length: 5\r\n", 200, false},
      {"Transfer-Encoding: identity\r\nTransfer-Encoding: chunked\r\n", 200, false},
      {"Transfer-Encoding: identity\r\n", 407, true},
      {"Transfer-Encoding: identity\r\nContent-Length: 0\r\n", 403, true},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(std::to_string(row.status) + " with " + row.fields);
    Canned connection("HTTP/1.1 " + std::to_string(row.status) + " X\r\n" + row.fields + "\r\n");
    std::vector<char> buffer(2 * kMaxHeaderBytes);
    AnswerReader reader(connection, buffer, std::chrono::milliseconds(1000));
    std::optional<AnswerHead> head;
    try {
      head = reader.read_connect_head();
    } catch (const HttpError& e) {
      EXPECT_TRUE(row.refused) << e.what();
      EXPECT_EQ(e.kind(), HttpError::Kind::Protocol);
      continue;
    }
    // Reaching this line means that the head was accepted, so a row that should have been refused
    // fails here.
    EXPECT_FALSE(row.refused);
    ASSERT_TRUE(head.has_value());
    EXPECT_EQ(head->status, row.status);
    EXPECT_FALSE(head->has_body);
    EXPECT_FALSE(head->content_length.has_value());
    // The body counts as done at once, so that the next bytes on the connection are left for the
    // tunnel.
    EXPECT_TRUE(reader.body_done());
  }
}

TEST(ProxyChallenge, NegotiateBeforeNtlmAndNothingThatNeedsAPassword) {
  struct Case {
    std::vector<std::string> values;
    std::optional<ProxyChallenge> chosen;
    const char* offered;
  };
  // Commas split the offers, except inside quotes: realm="a, NTLM" offers no NTLM, the ntlm behind
  // it does. Schemes match in any case; the choice has the usual spelling, the list of offers
  // keeps the proxy's. "NTLM a b" is not a single token, so the challenge stays empty. The line
  // break in "Bad\r\nLine" becomes two question marks, which keeps the text on one line.
  const Case cases[] = {
      {{"NTLM", "Negotiate"}, ProxyChallenge{"Negotiate", ""}, "NTLM, Negotiate"},
      {{"Basic realm=\"a, NTLM\", ntlm"}, ProxyChallenge{"NTLM", ""}, "Basic, ntlm"},
      {{"NTLM TlRMTVNTUAACAAAA=="}, ProxyChallenge{"NTLM", "TlRMTVNTUAACAAAA=="}, "NTLM"},
      {{"negotiate YII="}, ProxyChallenge{"Negotiate", "YII="}, "negotiate"},
      {{"Basic realm=\"office\"", "Digest realm=\"x\", nonce=\"1\", qop=\"auth\""}, std::nullopt, "Basic, Digest"},
      {{}, std::nullopt, "none"},
      {{"NTLM a b"}, ProxyChallenge{"NTLM", ""}, "NTLM"},
      {{"Bad\r\nLine"}, std::nullopt, "Bad??Line"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(choose_proxy_challenge(c.values), c.chosen) << offered_schemes(c.values);
    EXPECT_EQ(offered_schemes(c.values), c.offered);
  }
}

}  // namespace
}  // namespace qiro::http::test
