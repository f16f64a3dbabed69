#include "http/proxy_rules.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace qiro::http {
namespace {

struct ListCase {
  const char* list;
  const char* url;
  const char* proxy;  // ProxyEndpoint::text(), or nullptr: no proxy
};

TEST(ProxyList, PicksTheFirstUsableEntryForTheScheme) {
  const ListCase table[] = {
      {"proxy.example.jp:8080", "http://a.example.jp/", "proxy.example.jp:8080"},
      {"proxy.example.jp:8080", "https://a.example.jp/", "proxy.example.jp:8080"},
      {"proxy.example.jp", "http://a.example.jp/", "proxy.example.jp:80"},
      {"http://proxy.example.jp:3128", "http://a.example.jp/", "proxy.example.jp:3128"},
      {"HTTP://proxy.example.jp:3128/", "http://a.example.jp/", "proxy.example.jp:3128"},
      {"http=hp:1;https=sp:2", "http://a/", "hp:1"},
      {"http=hp:1;https=sp:2", "https://a/", "sp:2"},
      {"HTTPS=sp:2 http=hp:1", "https://a/", "sp:2"},
      {"http=hp:1", "https://a/", nullptr},
      {"ftp=fp:21;socks=sk:1080", "http://a/", nullptr},
      {"socks=sk:1080;gp:8080", "http://a/", "gp:8080"},
      {"  ;; first:81 ;second:82", "http://a/", "first:81"},
      {"first:81\tsecond:82", "http://a/", "first:81"},
      {"[::1]:3128", "http://a/", "[::1]:3128"},
      {"http=[fe80::1]", "http://a/", "[fe80::1]:80"},
      // unusable entries are skipped
      {"bad:0;good:1", "http://a/", "good:1"},
      {"bad:65536;good:1", "http://a/", "good:1"},
      {"top:65535", "http://a/", "top:65535"},
      {"bad:065535;good:1", "http://a/", "good:1"},
      {"bad:8o;good:1", "http://a/", "good:1"},
      {"socks://sk:1080;good:1", "http://a/", "good:1"},
      {"https://tlsproxy:443;good:1", "http://a/", "good:1"},
      {":8080;good:1", "http://a/", "good:1"},
      {"[::1;good:1", "http://a/", "good:1"},
      {"[::1]x;good:1", "http://a/", "good:1"},
      {"[::g]:1;good:1", "http://a/", "good:1"},
      {"[proxy]:1;good:1", "http://a/", "good:1"},
      {"a:1:2;good:1", "http://a/", "good:1"},
      {"ba\"d:1;good:1", "http://a/", "good:1"},
      {"user:pw@host:1;good:1", "http://a/", "good:1"},
      {"", "http://a/", nullptr},
      {"DIRECT;after:1", "http://a/", nullptr},
      {"first:1;DIRECT", "http://a/", "first:1"},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(std::string(row.list) + " for " + row.url);
    const auto proxy = proxy_for_scheme(row.list, parse_http_url(row.url).scheme);
    if (row.proxy) {
      ASSERT_TRUE(proxy.has_value());
      EXPECT_EQ(proxy->text(), row.proxy);
    } else {
      EXPECT_FALSE(proxy.has_value()) << proxy->text();
    }
  }
}

TEST(ProxyList, ALongerListThanTheBoundIsNotUsed) {
  std::string list = "proxy:8080;";
  list.resize(kMaxProxySettingLength, ' ');
  EXPECT_TRUE(proxy_for_scheme(list, Scheme::Http).has_value());
  list.push_back(' ');
  EXPECT_FALSE(proxy_for_scheme(list, Scheme::Http).has_value());
}

struct BypassCase {
  const char* bypass;
  const char* url;
  const char* entry;  // the entry that matches, or nullptr
};

TEST(BypassList, MatchesAsWindowsDoes) {
  const BypassCase table[] = {
      {"<local>", "http://intranet/x", "<local>"},
      {"<local>", "http://intranet.example.jp/x", nullptr},
      {"<local>", "http://[::1]/x", nullptr},
      {"<LOCAL>", "http://server:8080/x", "<LOCAL>"},
      {"*.example.jp", "http://dist.example.jp/", "*.example.jp"},
      {"*.example.jp", "http://DIST.Example.JP/", "*.example.jp"},
      {"*.example.jp", "http://a.b.example.jp/", "*.example.jp"},
      {"*.example.jp", "http://example.jp/", nullptr},
      {"*.example.jp", "http://dist.example.jp.evil.com/", nullptr},
      {"*.example.jp", "http://badexample.jp/", nullptr},
      {"192.168.*", "http://192.168.1.20/", "192.168.*"},
      {"192.168.*", "http://192.169.1.20/", nullptr},
      {"10.*.*.1", "http://10.2.3.1/", "10.*.*.1"},
      {"10.*.*.1", "http://10.2.3.10/", nullptr},
      {"dist.example.jp", "http://dist.example.jp:8080/", "dist.example.jp"},
      {"dist.example.jp", "http://dist.example.jp.other/", nullptr},
      {"dist.example.jp:8080", "http://dist.example.jp:8080/", "dist.example.jp:8080"},
      {"dist.example.jp:8080", "http://dist.example.jp/", nullptr},
      {"dist.example.jp:443", "https://dist.example.jp/", "dist.example.jp:443"},
      {"dist.example.jp:*", "http://dist.example.jp:81/", "dist.example.jp:*"},
      {"https://dist.example.jp", "https://dist.example.jp/", "https://dist.example.jp"},
      {"https://dist.example.jp", "http://dist.example.jp/", nullptr},
      {"http://*.example.jp:80", "http://dist.example.jp/", "http://*.example.jp:80"},
      {"[::1]", "http://[::1]:8080/", "[::1]"},
      {"[::1]:8080", "http://[::1]:8081/", nullptr},
      {"fe80::*", "http://[fe80::2]/", "fe80::*"},
      {"a.jp; b.jp ;*.c.jp", "http://x.c.jp/", "*.c.jp"},
      {"a.jp;;b.jp", "http://b.jp/", "b.jp"},
      {"*", "http://anything.example/", "*"},
      {"a*b*c", "http://aXbYc/", "a*b*c"},
      {"a*b*c", "http://aXbYcd/", nullptr},
      {"<-loopback>", "http://127.0.0.1/", nullptr},
      {"", "http://a/", nullptr},
      {"dist.example.jp:0", "http://dist.example.jp/", nullptr},
      {"[::1", "http://[::1]/", nullptr},
      {"[::1]x", "http://[::1]/", nullptr},
      {"ftp://dist.example.jp", "http://dist.example.jp/", nullptr},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(std::string(row.bypass) + " for " + row.url);
    const auto entry = matching_bypass_entry(row.bypass, parse_http_url(row.url));
    if (row.entry) {
      ASSERT_TRUE(entry.has_value());
      EXPECT_EQ(*entry, row.entry);
    } else {
      EXPECT_FALSE(entry.has_value()) << *entry;
    }
  }
}

TEST(BypassList, WildcardsOnAHostNoDnsNameCouldHaveMatchNothing) {
  // The URL parser refuses such a host; a URL made another way must not
  // cost the wildcard matching more than the bound allows either.
  HttpUrl url;
  url.host.assign(kMaxMatchedHostLength + 1, 'a');
  EXPECT_FALSE(matching_bypass_entry("*", url).has_value());
  url.host.pop_back();
  EXPECT_TRUE(matching_bypass_entry("*", url).has_value());
}

TEST(Loopback, NamesAndAddressesOfThisMachine) {
  const std::pair<const char*, bool> table[] = {
      {"http://localhost/", true},    {"http://LocalHost:8080/", true}, {"http://127.0.0.1/", true},
      {"http://127.255.3.4/", true},  {"http://[::1]/", true},          {"http://128.0.0.1/", false},
      {"http://127.0.0/", false},     {"http://127.0.0.1.5/", false},   {"http://127.0.0.256/", false},
      {"http://127.example/", false}, {"http://localhost.jp/", false},  {"http://[::2]/", false},
      {"http://127..0.1/", false},    {"http://1127.0.0.1/", false},
  };
  for (const auto& [url, loopback] : table) {
    EXPECT_EQ(is_loopback_host(parse_http_url(url)), loopback) << url;
  }
}

struct RouteCase {
  const char* name;
  ProxySettings settings;
  std::optional<AutoConfigOutcome> auto_config;
  const char* url;
  const char* proxy;  // nullptr: direct
  const char* reason;
};

using Kind = AutoConfigOutcome::Kind;

TEST(ProxyRoute, DecidesAsWindowsStacksDo) {
  const ProxySettings manual{false, "", "proxy:8080", "<local>;*.intra.jp"};
  const ProxySettings pac{false, "http://wpad.intra.jp/proxy.pac", "", ""};
  const ProxySettings pac_and_manual{false, "http://wpad.intra.jp/proxy.pac", "manual:3128", "*.intra.jp"};
  const ProxySettings detect{true, "", "", ""};
  const RouteCase table[] = {
      {"nothing set", {}, std::nullopt, "http://dist.example.jp/", nullptr, "no proxy configured"},
      {"manual", manual, std::nullopt, "http://dist.example.jp/", "proxy:8080", "manual proxy setting"},
      {"manual, https", manual, std::nullopt, "https://dist.example.jp/", "proxy:8080", "manual proxy setting"},
      {"bypass wildcard", manual, std::nullopt, "http://dist.intra.jp/", nullptr, "bypass list entry *.intra.jp"},
      {"bypass local", manual, std::nullopt, "http://dist/", nullptr, "bypass list entry <local>"},
      {"loopback", manual, std::nullopt, "http://127.0.0.1:18080/", nullptr, "loopback address, never sent to a proxy"},
      {"loopback through the proxy",
       {false, "", "proxy:8080", "<-loopback>"},
       std::nullopt,
       "http://localhost/",
       "proxy:8080",
       "manual proxy setting"},
      {"per scheme, none for https",
       {false, "", "http=hp:1", ""},
       std::nullopt,
       "https://dist.example.jp/",
       nullptr,
       "manual proxy setting names no proxy for https"},
      {"PAC picks a proxy", pac, AutoConfigOutcome{Kind::Proxies, "pacproxy:3128", ""}, "http://dist.example.jp/",
       "pacproxy:3128", "PAC script http://wpad.intra.jp/proxy.pac"},
      {"PAC says DIRECT", pac_and_manual, AutoConfigOutcome{Kind::Direct, "", ""}, "http://dist.example.jp/", nullptr,
       "PAC script http://wpad.intra.jp/proxy.pac returned DIRECT"},
      {"PAC decides over the bypass list", pac_and_manual, AutoConfigOutcome{Kind::Proxies, "pacproxy:3128", ""},
       "http://dist.intra.jp/", "pacproxy:3128", "PAC script http://wpad.intra.jp/proxy.pac"},
      {"PAC list says DIRECT", pac_and_manual, AutoConfigOutcome{Kind::Proxies, "DIRECT", ""},
       "http://dist.example.jp/", nullptr, "PAC script http://wpad.intra.jp/proxy.pac returned DIRECT"},
      {"manual list says DIRECT",
       {false, "", "DIRECT", ""},
       std::nullopt,
       "http://dist.example.jp/",
       nullptr,
       "manual proxy setting says DIRECT"},
      {"PAC fails, manual proxy", pac_and_manual, AutoConfigOutcome{Kind::Failed, "", "download failed (12167)"},
       "http://dist.example.jp/", "manual:3128",
       "PAC script http://wpad.intra.jp/proxy.pac failed (download failed (12167)); manual proxy setting"},
      {"PAC fails, bypass", pac_and_manual, AutoConfigOutcome{Kind::Failed, "", "timeout"}, "http://a.intra.jp/",
       nullptr, "PAC script http://wpad.intra.jp/proxy.pac failed (timeout); bypass list entry *.intra.jp"},
      {"PAC fails, nothing else", pac, AutoConfigOutcome{Kind::Failed, "", "timeout"}, "http://dist.example.jp/",
       nullptr, "PAC script http://wpad.intra.jp/proxy.pac failed (timeout); no proxy configured"},
      {"PAC gives nothing usable", pac_and_manual, AutoConfigOutcome{Kind::Proxies, "socks=s:1", ""},
       "http://dist.example.jp/", "manual:3128",
       "PAC script http://wpad.intra.jp/proxy.pac returned no usable proxy; manual proxy setting"},
      {"detection", detect, AutoConfigOutcome{Kind::Proxies, "wpadproxy:80", ""}, "http://dist.example.jp/",
       "wpadproxy:80", "automatic detection"},
      {"detection and PAC",
       {true, "http://wpad/wpad.dat", "", ""},
       AutoConfigOutcome{Kind::Failed, "", "no script"},
       "http://dist.example.jp/",
       nullptr,
       "automatic detection, then PAC script http://wpad/wpad.dat failed (no script); no proxy configured"},
      {"auto config not run", detect, std::nullopt, "http://dist.example.jp/", nullptr,
       "automatic detection not run; no proxy configured"},
      {"PAC URL credentials never in the reason",
       {false, "http://user:secret@wpad.intra.jp/p.pac", "", ""},
       AutoConfigOutcome{Kind::Proxies, "p:1", ""},
       "http://dist.example.jp/",
       "p:1",
       "PAC script http://wpad.intra.jp/p.pac"},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.name);
    const Route route = decide_route(parse_http_url(row.url), row.settings, row.auto_config);
    if (row.proxy) {
      ASSERT_TRUE(route.proxy.has_value());
      EXPECT_EQ(route.proxy->text(), row.proxy);
    } else {
      EXPECT_FALSE(route.proxy.has_value()) << route.proxy->text();
    }
    EXPECT_EQ(route.reason, row.reason);
  }
}

// What automatic configuration lists is kept whole, for the client to go on
// to the next route when a proxy cannot be reached.
TEST(ProxyRoute, AListFromAutomaticConfigurationKeepsEveryRouteInOrderUpToDirect) {
  const ProxySettings pac{false, "http://wpad.intra.jp/proxy.pac", "manual:3128", ""};
  struct Case {
    const char* list;
    const char* url;
    std::vector<std::string> routes;  // the route, then its fallbacks; "DIRECT" for a direct one
  };
  const Case table[] = {
      {"a:8080;b:8080;DIRECT", "http://dist.example.jp/", {"a:8080", "b:8080", "DIRECT"}},
      {"a:8080 b:8081", "http://dist.example.jp/", {"a:8080", "b:8081"}},
      {"a:1;DIRECT;b:2", "http://dist.example.jp/", {"a:1", "DIRECT"}},
      {"socks=x:1;a:1;https://t:443;b:2", "http://dist.example.jp/", {"a:1", "b:2"}},
      {"http=h:1;https=s:2;any:3", "https://dist.example.jp/", {"s:2", "any:3"}},
      {"DIRECT;a:1", "http://dist.example.jp/", {"DIRECT"}},
      {"a:1", "http://dist.example.jp/", {"a:1"}},
      {"10.0.0.8:8080;proxy2.intra.jp:3128", "http://dist.example.jp/", {"10.0.0.8:8080", "proxy2.intra.jp:3128"}},
  };
  const auto text = [](const std::optional<ProxyEndpoint>& route) { return route ? route->text() : "DIRECT"; };
  for (const Case& row : table) {
    SCOPED_TRACE(row.list);
    const Route route = decide_route(parse_http_url(row.url), pac, AutoConfigOutcome{Kind::Proxies, row.list, ""});
    std::vector<std::string> routes{text(route.proxy)};
    for (const auto& fallback : route.fallbacks) routes.push_back(text(fallback));
    EXPECT_EQ(routes, row.routes);
  }
}

TEST(ProxyRoute, AManualProxyLongerThanTheBoundIsNotUsed) {
  ProxySettings settings{false, "", "proxy:8080", ""};
  settings.proxy.resize(kMaxProxySettingLength + 1, ' ');
  const Route route = decide_route(parse_http_url("http://dist.example.jp/"), settings, std::nullopt);
  EXPECT_FALSE(route.proxy.has_value());
  EXPECT_EQ(route.reason, "manual proxy setting longer than 32768 bytes, not used");
}

TEST(ProxyRoute, ABypassListLongerThanTheBoundIsNotUsed) {
  ProxySettings settings{false, "", "proxy:8080", "<-loopback>;*.intra.jp;"};
  settings.bypass.resize(kMaxProxySettingLength + 1, ' ');
  const Route route = decide_route(parse_http_url("http://a.intra.jp/"), settings, std::nullopt);
  ASSERT_TRUE(route.proxy.has_value()) << route.reason;
  const Route loopback = decide_route(parse_http_url("http://127.0.0.1/"), settings, std::nullopt);
  EXPECT_FALSE(loopback.proxy.has_value()) << loopback.proxy->text();
}

TEST(ProxyRoute, WantsAutoConfigForDetectionOrAScript) {
  EXPECT_FALSE(wants_auto_config({false, "", "p:1", "x"}));
  EXPECT_TRUE(wants_auto_config({true, "", "", ""}));
  EXPECT_TRUE(wants_auto_config({false, "http://wpad/wpad.dat", "", ""}));
}

TEST(UrlForLog, DropsUserAndPassword) {
  const std::pair<const char*, const char*> table[] = {
      {"http://u:p@host/x.pac", "http://host/x.pac"},
      {"http://u:p@x@host:81/a@b", "http://host:81/a@b"},
      {"http://host/a@b?c@d", "http://host/a@b?c@d"},
      {"http://host", "http://host"},
      {"u@host/x", "host/x"},
  };
  for (const auto& [url, shown] : table) EXPECT_EQ(url_without_credentials(url), shown) << url;
}

}  // namespace
}  // namespace qiro::http
