/*
 * Checks which cookies a CookieJar takes from Set-Cookie lines and which it sends back, and in
 * what order. Most cases are rows of a table: a row stores its lines from one URL into a jar of
 * its own, then compares the header value built for a second URL. Two further tests cover the cap
 * on stored cookies and expiry. The jar is handed the time on each store and each read, so a test
 * moves the clock by arithmetic and never waits.
 */
#include "http/cookie_jar.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qiro::http {
namespace {

using Clock = CookieJar::Clock;

// The lines in set_cookies are stored in list order, which the rows on ordering, replacing and
// deleting depend on. An empty expected_header means that no cookie may be sent.
struct JarCase {
  const char* name;
  const char* origin;
  std::vector<std::string> set_cookies;
  const char* request;
  const char* expected_header;
};

TEST(CookieJar, StoresAndMatchesByHostPathAndScheme) {
  const Clock::time_point now = Clock::now();
  // Where paths tie, storing order decides: for /p/q the row with a, b and c gives b first for its
  // longer path /p, then a before c, both on "/".
  const JarCase table[] = {
      {"host only", "http://a.example.jp/x/y", {"k=v"}, "http://a.example.jp/x/z", "k=v"},
      {"host only not for subdomain", "http://example.jp/", {"k=v"}, "http://a.example.jp/", ""},
      {"domain covers subdomains",
       "http://www.example.jp/",
       {"k=v; Domain=.Example.JP"},
       "http://dl.example.jp/",
       "k=v"},
      {"domain of another host refused", "http://www.example.jp/", {"k=v; Domain=other.jp"}, "http://other.jp/", ""},
      {"domain that is a longer host refused",
       "http://example.jp/",
       {"k=v; Domain=a.example.jp"},
       "http://a.example.jp/",
       ""},
      {"domain suffix not at a dot refused",
       "http://badexample.jp/",
       {"k=v; Domain=example.jp"},
       "http://badexample.jp/",
       ""},
      {"domain cookie not sent to a host that merely ends alike",
       "http://example.jp/",
       {"k=v; Domain=example.jp"},
       "http://badexample.jp/",
       ""},
      {"domain suffix on an ip refused", "http://127.0.0.1/", {"k=v; Domain=0.0.1"}, "http://127.0.0.1/", ""},
      {"default path is the folder", "http://h/taliku/prog/file.exe", {"k=v"}, "http://h/taliku/other", ""},
      {"path prefix must end at a slash", "http://h/", {"k=v; Path=/tal"}, "http://h/taliku", ""},
      {"path match", "http://h/", {"k=v; Path=/taliku"}, "http://h/taliku/prog/a.exe", "k=v"},
      {"relative path attribute means default", "http://h/a/b", {"k=v; Path=x"}, "http://h/a/c", "k=v"},
      {"secure never sent over http", "http://h/", {"k=v; Secure"}, "http://h/", ""},
      {"secure from https sent over https", "https://h/", {"k=v; Secure"}, "https://h/", "k=v"},
      {"secure from https never sent over http", "https://h/", {"k=v; Secure"}, "http://h/", ""},
      {"secure set over http not taken", "http://h/", {"k=v; Secure"}, "https://h/", ""},
      {"plain cookie from http goes over https to the same host", "http://h/", {"k=v"}, "https://h/", "k=v"},
      {"longer path first, then older",
       "http://h/",
       {"a=1; Path=/", "b=2; Path=/p", "c=3; Path=/"},
       "http://h/p/q",
       "b=2; a=1; c=3"},
      {"same name, domain and path replaces in place",
       "http://h/",
       {"a=1; Path=/", "b=2; Path=/", "a=3; Path=/"},
       "http://h/",
       "a=3; b=2"},
      {"same name, other path is another cookie",
       "http://h/",
       {"a=1; Path=/", "a=2; Path=/p"},
       "http://h/p",
       "a=2; a=1"},
      {"max-age zero deletes", "http://h/", {"a=1; Path=/", "a=x; Path=/; Max-Age=0"}, "http://h/", ""},
      {"past expiry deletes",
       "http://h/",
       {"a=1; Path=/", "a=x; Path=/; expires=Wed, 09 Jun 2021 10:18:14 GMT"},
       "http://h/",
       ""},
      {"max-age wins over expires",
       "http://h/",
       {"a=1; Path=/; Max-Age=60; Expires=Thu, 01 Jan 1970 00:00:00 GMT"},
       "http://h/",
       "a=1"},
      {"future expiry kept", "http://h/", {"a=1; Path=/; Expires=Fri, 31 Dec 2999 23:59:59 GMT"}, "http://h/", "a=1"},
      {"expiry before the clock's range deletes",
       "http://h/",
       {"a=1; Path=/", "a=1; Path=/; Expires=Mon, 01 Jan 1601 00:00:00 GMT"},
       "http://h/",
       ""},
      {"blanks trimmed, empty value kept", "http://h/", {"  a = 1 ;Path=/", "e=; Path=/"}, "http://h/", "a=1; e="},
      {"tabs trimmed like spaces", "http://h/", {"\ta\t=\t1\t;Path=/"}, "http://h/", "a=1"},
      {"no equals sign ignored", "http://h/", {"novalue; Path=/"}, "http://h/", ""},
      {"empty name ignored", "http://h/", {"=v; Path=/"}, "http://h/", ""},
      {"control character ignored", "http://h/", {std::string("a=b\x01; Path=/")}, "http://h/", ""},
      {"oversized cookie ignored",
       "http://h/",
       {"big=" + std::string(4096, 'x') + "; Path=/", "ok=1; Path=/"},
       "http://h/",
       "ok=1"},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.name);
    // A new jar for each row, since many rows share the host h and would otherwise see each
    // other's cookies.
    CookieJar jar;
    const HttpUrl origin = parse_http_url(row.origin);
    // Storing and reading use the same instant, so Max-Age=60 cannot run out on a slow machine.
    for (const auto& set_cookie : row.set_cookies) jar.store(origin, set_cookie, now);
    EXPECT_EQ(jar.header_value(parse_http_url(row.request), now), row.expected_header);
  }
}

// Stores c0 to c59, ten more than the jar keeps, so c0 to c9 must go and c10 becomes the oldest
// left.
TEST(CookieJar, KeepsAtMostFiftyDroppingTheOldest) {
  CookieJar jar;
  const auto now = Clock::now();
  const HttpUrl origin = parse_http_url("http://h/");
  for (int i = 0; i < 60; ++i) {
    std::string set_cookie = "c";
    // About 4004 bytes per cookie, below the 4096-byte value that the table expects to be ignored,
    // so only the cap on the count can remove one.
    set_cookie.append(std::to_string(i)).append(1, '=').append(4000, 'v').append("; Path=/");
    jar.store(origin, set_cookie, now);
  }
  EXPECT_EQ(jar.size(), CookieJar::kMaxCookies);
  std::string header = jar.header_value(origin, now);
  // The values hold nothing but the letter v and "c59=" does not contain "c9=", so this text can
  // only come from the tenth cookie.
  EXPECT_EQ(header.find("c9="), std::string::npos);
  // rfind with position 0 looks only at the start of the header. All paths are equal, so the
  // oldest cookie left comes first.
  EXPECT_EQ(header.rfind("c10=", 0), 0u);
  EXPECT_NE(header.find("c59="), std::string::npos);
}

TEST(CookieJar, ExpiresWithTime) {
  CookieJar jar;
  const auto now = Clock::now();
  const HttpUrl origin = parse_http_url("http://h/");
  jar.store(origin, "a=1; Max-Age=10", now);
  // The two reads lie one second either side of the ten-second lifetime; what happens at exactly
  // ten seconds is left open.
  EXPECT_EQ(jar.header_value(origin, now + std::chrono::seconds(9)), "a=1");
  EXPECT_EQ(jar.header_value(origin, now + std::chrono::seconds(11)), "");
}

}  // namespace
}  // namespace qiro::http
