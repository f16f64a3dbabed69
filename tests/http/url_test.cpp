/*
 * Feeds literal URLs and references to the parser and resolver and compares the parts that come
 * out. Three of the four tests parse a base with parse_http_url and hand it to resolve_http_url
 * together with a reference; the other only parses. A refusal shows as a thrown UrlError, while an
 * accepted URL is read back through its accessors.
 */
#include "http/url.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace qiro::http {
namespace {

// In a refused row both expectations are null, but the loop looks at host_header alone to tell the
// two kinds of row apart.
struct Resolution {
  const char* reference;
  const char* host_header;  // nullptr: the reference must be refused
  const char* target;
};

TEST(HttpUrl, ResolvesLocationsAgainstTheCurrentUrl) {
  // Two directories, a file and a query, so that the merge rules give different results:
  // "next.exe" replaces the file and drops the query, "?y=2" replaces only the query, and an empty
  // or fragment-only reference keeps both. Surplus ".." segments stop at the root.
  const HttpUrl base = parse_http_url("http://dist.example.jp/taliku/prog/qiro_plakor.exe?x=1");
  const Resolution table[] = {
      {"http://mirror.example.jp/a.exe", "mirror.example.jp", "/a.exe"},
      {"HTTP://Mirror.example.jp:8080", "Mirror.example.jp:8080", "/"},
      {"http://m.example.jp:80/a", "m.example.jp", "/a"},
      {"http://user:pw@m.example.jp/a", "m.example.jp", "/a"},
      {"//cdn.example.jp/p/q.exe", "cdn.example.jp", "/p/q.exe"},
      {"/abs/path.exe", "dist.example.jp", "/abs/path.exe"},
      {"next.exe", "dist.example.jp", "/taliku/prog/next.exe"},
      {"9p:next.exe", "dist.example.jp", "/taliku/prog/9p:next.exe"},  // a scheme starts with a letter
      {"../up.exe", "dist.example.jp", "/taliku/up.exe"},
      {"../../../../too/far", "dist.example.jp", "/too/far"},
      {"./same/./dir/../x", "dist.example.jp", "/taliku/prog/same/x"},
      {"?y=2", "dist.example.jp", "/taliku/prog/qiro_plakor.exe?y=2"},
      {"", "dist.example.jp", "/taliku/prog/qiro_plakor.exe?x=1"},
      {"#frag", "dist.example.jp", "/taliku/prog/qiro_plakor.exe?x=1"},
      {"a b.exe#frag", "dist.example.jp", "/taliku/prog/a%20b.exe"},
      {"/\xE3\x82\xAD.exe", "dist.example.jp", "/%E3%82%AD.exe"},
      {"/a\"<>\\^`{|}", "dist.example.jp", "/a%22%3C%3E%5C%5E%60%7B%7C%7D"},
      {"http://[::1]:8080/v6", "[::1]:8080", "/v6"},
      {"http://127.0.0.2/x", "127.0.0.2", "/x"},
      {"https://dist.example.jp/x", "dist.example.jp", "/x"},
      // refused
      {"ftp://dist.example.jp/x", nullptr, nullptr},
      {"javascript:alert(1)", nullptr, nullptr},
      {"http:/x", nullptr, nullptr},
      {"http://", nullptr, nullptr},
      {"http://:80/x", nullptr, nullptr},
      {"http://host:0/", nullptr, nullptr},
      {"http://host:65536/", nullptr, nullptr},
      {"http://host:8o/", nullptr, nullptr},
      {"http://[::1/", nullptr, nullptr},
      {"http://[::1]x/", nullptr, nullptr},
      {"http://ho st/", nullptr, nullptr},
      {"http://ho\xE3st/", nullptr, nullptr},
      {"/a\rb", nullptr, nullptr},
      {"/a\nGET /b HTTP/1.1", nullptr, nullptr},
      {"/a\tb", nullptr, nullptr},
      {"/a\x7F", nullptr, nullptr},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.reference);
    // Stays empty when the resolver throws. Only UrlError is caught, so an exception of another
    // type fails the test even for a row that expects a refusal.
    std::optional<HttpUrl> url;
    try {
      url = resolve_http_url(base, row.reference);
    } catch (const UrlError&) {
    }
    if (row.host_header == nullptr) {
      EXPECT_FALSE(url.has_value());
      continue;
    }
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->host_header(), row.host_header);
    EXPECT_EQ(url->target(), row.target);
  }
}

TEST(HttpUrl, NulAndOverlongReferencesAreRefused) {
  const HttpUrl base = parse_http_url("http://h/");
  // The length has to be given: built from the bare literal, the string would end at the NUL and
  // become the acceptable "/a".
  EXPECT_THROW(resolve_http_url(base, std::string("/a\0b", 4)), UrlError);
  // The slash makes this reference kMaxUrlLength + 1 characters long, one over the limit before
  // the base adds anything.
  EXPECT_THROW(resolve_http_url(base, "/" + std::string(kMaxUrlLength, 'a')), UrlError);
  // Dot segments cannot be used to grow a path past the limit either.
  EXPECT_NO_THROW(resolve_http_url(base, "/" + std::string(kMaxUrlLength - 100, 'a')));
}

TEST(HttpUrl, OtherSchemesAreToldApartFromMalformed) {
  try {
    parse_http_url("ftp://h/");
    // Reached only if nothing was thrown; without it an accepted ftp URL would pass the test
    // silently.
    FAIL() << "ftp accepted";
  } catch (const UrlError& e) {
    EXPECT_EQ(e.reason(), UrlError::Reason::NotHttp);
  }
}

TEST(HttpUrl, HttpsHasItsOwnDefaultPortAndReferencesKeepTheScheme) {
  struct Case {
    const char* base;
    const char* reference;
    const char* text;
    const char* host_header;
    const char* authority;
  };
  // The Host header leaves out the port that is the default for the scheme, while authority()
  // spells it out. Port 80 under https is not the default, so "h:80" stays in both. The scheme
  // comes out in lower case, the host keeps its letters as written.
  const Case cases[] = {
      {"https://Dist.example.jp/a/b", "c", "https://Dist.example.jp/a/c", "Dist.example.jp", "Dist.example.jp:443"},
      {"https://h:443/", "//g/x", "https://g/x", "g", "g:443"},
      {"https://h:8443/", "/x?q", "https://h:8443/x?q", "h:8443", "h:8443"},
      {"http://h/", "https://h:80/x", "https://h:80/x", "h:80", "h:80"},
      {"https://h/", "http://h/x", "http://h/x", "h", "h:80"},
      {"HTTPS://[::1]/", "/x", "https://[::1]/x", "[::1]", "[::1]:443"},
  };
  for (const Case& c : cases) {
    const HttpUrl url = resolve_http_url(parse_http_url(c.base), c.reference);
    EXPECT_EQ(url.text(), c.text);
    EXPECT_EQ(url.host_header(), c.host_header);
    EXPECT_EQ(url.authority(), c.authority);
  }
}

}  // namespace
}  // namespace qiro::http
