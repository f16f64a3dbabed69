// The user's proxy settings as Internet Options stores them, written into
// this test prefix's registry (and put back afterwards), read through WinHTTP
// and decided by the proxy rules. PAC scripts come from a loopback server.
#include "win/system_proxy_resolver.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "http/cancellation.h"
#include "http/http_client.h"
#include "http/url.h"
#include "tools/scripted_server/scripted_server.h"
#include "trace/failure_trace.h"
#include "win/unique_handle.h"

namespace qiro::win {
namespace {

using testing::ScriptedReply;
using testing::ScriptedServer;

constexpr wchar_t kInternetSettings[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
constexpr wchar_t kConnections[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";

// One registry value of the current user as it was, put back when the test ends.
class SavedValue {
 public:
  // Asks for the size first, then for the bytes. A value that is absent makes the first call fail,
  // existed_ stays false, and the destructor then deletes whatever the test wrote there.
  // RRF_NOEXPAND keeps a REG_EXPAND_SZ value's variables unexpanded, so it goes back as it was
  // stored.
  SavedValue(const wchar_t* key, const wchar_t* name) : key_(key), name_(name) {
    DWORD size = 0;
    if (RegGetValueW(HKEY_CURRENT_USER, key, name, RRF_RT_ANY | RRF_NOEXPAND, &type_, nullptr, &size) != ERROR_SUCCESS)
      return;
    data_.resize(size);
    if (RegGetValueW(HKEY_CURRENT_USER, key, name, RRF_RT_ANY | RRF_NOEXPAND, &type_, data_.data(), &size) ==
        ERROR_SUCCESS) {
      // The second call sets size to the bytes it really copied, which can be fewer than the first
      // call reported, so the surplus is cut off before the value is written back.
      data_.resize(size);
      existed_ = true;
    }
  }
  // A copy would restore the same value twice, the second time perhaps over settings written
  // since.
  SavedValue(const SavedValue&) = delete;
  SavedValue& operator=(const SavedValue&) = delete;
  ~SavedValue() {
    if (existed_) {
      RegSetKeyValueW(HKEY_CURRENT_USER, key_, name_, type_, data_.data(), static_cast<DWORD>(data_.size()));
    } else {
      RegDeleteKeyValueW(HKEY_CURRENT_USER, key_, name_);
    }
  }

 private:
  // Only the pointers are kept and the destructor uses them again, so both strings must outlive
  // the object. The callers here pass literals and namespace constants.
  const wchar_t* key_;
  const wchar_t* name_;
  DWORD type_ = 0;
  std::vector<std::uint8_t> data_;
  bool existed_ = false;
};

// Settings as the Internet Options dialog writes them.
struct InternetOptions {
  bool auto_detect = false;
  std::string pac_url;  // "Use automatic configuration script"
  std::string proxy;    // "Use a proxy server"
  std::string bypass;
};

// Least significant byte first, whatever the host's order: 0x46 becomes 46 00 00 00.
void append_dword(std::vector<std::uint8_t>& blob, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) blob.push_back(static_cast<std::uint8_t>(value >> shift));
}

// The length counts bytes and no terminator is written, so an empty string is just four zero
// bytes.
void append_counted(std::vector<std::uint8_t>& blob, const std::string& text) {
  append_dword(blob, static_cast<std::uint32_t>(text.size()));
  blob.insert(blob.end(), text.begin(), text.end());
}

// The DefaultConnectionSettings blob: magic, counter, flags (1 direct, 2
// proxy, 4 script, 8 detection), then the proxy, bypass and script strings
// with their lengths, and the zeros Windows writes after them.
std::vector<std::uint8_t> connection_settings_blob(const InternetOptions& options) {
  // The direct bit is set in every case and the others are added to it: a script together with a
  // manual proxy gives 1 + 2 + 4 = 7.
  std::uint32_t flags = 1;
  if (!options.proxy.empty()) flags |= 2;
  if (!options.pac_url.empty()) flags |= 4;
  if (options.auto_detect) flags |= 8;
  std::vector<std::uint8_t> blob;
  append_dword(blob, 0x46);
  append_dword(blob, 1);
  append_dword(blob, flags);
  // The blob's order is proxy, bypass, script, which differs from the member order of
  // InternetOptions, where the script comes before the proxy.
  append_counted(blob, options.proxy);
  append_counted(blob, options.bypass);
  append_counted(blob, options.pac_url);
  blob.resize(blob.size() + 32, 0);
  return blob;
}

// An empty value is deleted rather than stored as an empty string, and the result is ignored
// because the value may not exist. Characters are widened one by one, so the text must be ASCII.
void set_string(const wchar_t* name, const std::string& value) {
  const std::wstring wide(value.begin(), value.end());
  if (value.empty()) {
    RegDeleteKeyValueW(HKEY_CURRENT_USER, kInternetSettings, name);
    return;
  }
  ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, kInternetSettings, name, REG_SZ, wide.c_str(),
                            static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS);
}

// Writes the settings for the test's time and puts the user's back after.
class PrefixProxySettings {
 public:
  // The SavedValue members are initialised before this body runs, so the old values are already
  // read when the first write happens. The same settings go into both the blob and the separate
  // values, so the two forms agree.
  explicit PrefixProxySettings(const InternetOptions& options) {
    const std::vector<std::uint8_t> blob = connection_settings_blob(options);
    EXPECT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, kConnections, L"DefaultConnectionSettings", REG_BINARY, blob.data(),
                              static_cast<DWORD>(blob.size())),
              ERROR_SUCCESS);
    const DWORD enable = options.proxy.empty() ? 0 : 1;
    EXPECT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, kInternetSettings, L"ProxyEnable", REG_DWORD, &enable, sizeof enable),
              ERROR_SUCCESS);
    set_string(L"ProxyServer", options.proxy);
    set_string(L"ProxyOverride", options.bypass);
    set_string(L"AutoConfigURL", options.pac_url);
  }

 private:
  SavedValue blob_{kConnections, L"DefaultConnectionSettings"};
  SavedValue enable_{kInternetSettings, L"ProxyEnable"};
  SavedValue server_{kInternetSettings, L"ProxyServer"};
  SavedValue override_{kInternetSettings, L"ProxyOverride"};
  SavedValue script_{kInternetSettings, L"AutoConfigURL"};
};

// The sink is a plain function with no object to write to, so the lines live in globals. Every
// access takes the mutex.
std::mutex g_lines_mutex;
std::vector<std::string> g_lines;

// Storing a line can throw when memory runs out, and an exception leaving a noexcept function
// would end the program, so the line is dropped instead.
void record_line(const std::string& line) noexcept {
  try {
    const std::lock_guard lock(g_lines_mutex);
    g_lines.push_back(line);
  } catch (...) {
  }
}

// The trace lines written while it lives.
class TraceRecorder {
 public:
  // Clearing drops what an earlier recorder left behind. All recorders share the one list, so only
  // one should live at a time.
  TraceRecorder() : previous_(set_failure_sink(&record_line)) {
    const std::lock_guard lock(g_lines_mutex);
    g_lines.clear();
  }
  ~TraceRecorder() { set_failure_sink(previous_); }
  std::string joined() const {
    const std::lock_guard lock(g_lines_mutex);
    std::string all;
    for (const auto& line : g_lines) all += line + "\n";
    return all;
  }

 private:
  FailureSink previous_;
};

std::string pac_reply(const std::string& script) {
  // Content-Length is computed from the script, so the client knows where the body ends without
  // waiting for the connection to close.
  return "HTTP/1.1 200 OK\r\nContent-Type: application/x-ns-proxy-autoconfig\r\nContent-Length: " +
         std::to_string(script.size()) + "\r\n\r\n" + script;
}

// Makes a new resolver for each call, so no state held in one carries over to the next lookup. The
// signal is never raised, so nothing cancels the lookup.
http::Route route_of(const std::string& url) {
  http::CancelSignal cancel;
  return make_system_proxy_resolver()->route_for(http::parse_http_url(url), cancel);
}

struct SettingsCase {
  const char* name;
  InternetOptions options;
  const char* url;
  const char* proxy;  // nullptr: direct
  const char* reason;
};

// Each row is written to the registry, resolved and compared by both proxy and reason. In the
// wildcard row, Dist.Example.invalid on port 81 must match *.example.invalid, so neither letter
// case nor the port may matter, and the reason names the entry that matched.
TEST(SystemProxyResolver, ReadsInternetOptionsAsWindowsStacksDo) {
  const SettingsCase table[] = {
      {"nothing set", {}, "http://qiro-dist.invalid/", nullptr, "no proxy configured"},
      {"manual",
       {false, "", "127.0.0.1:18781", ""},
       "http://qiro-dist.invalid/",
       "127.0.0.1:18781",
       "manual proxy setting"},
      {"per scheme, http",
       {false, "", "http=127.0.0.1:1;https=127.0.0.2:2", ""},
       "http://qiro-dist.invalid/",
       "127.0.0.1:1",
       "manual proxy setting"},
      {"per scheme, https",
       {false, "", "http=127.0.0.1:1;https=127.0.0.2:2", ""},
       "https://qiro-dist.invalid/",
       "127.0.0.2:2",
       "manual proxy setting"},
      {"bypass wildcard",
       {false, "", "127.0.0.1:1", "*.example.invalid;<local>"},
       "http://Dist.Example.invalid:81/",
       nullptr,
       "bypass list entry *.example.invalid"},
      {"bypass local",
       {false, "", "127.0.0.1:1", "*.example.invalid;<local>"},
       "http://intranet/",
       nullptr,
       "bypass list entry <local>"},
      {"loopback",
       {false, "", "127.0.0.1:1", ""},
       "http://127.0.0.1:18080/",
       nullptr,
       "loopback address, never sent to a proxy"},
      {"loopback through the proxy",
       {false, "", "127.0.0.1:1", "<-loopback>"},
       "http://localhost:18080/",
       "127.0.0.1:1",
       "manual proxy setting"},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.name);
    // Destroyed at the end of each pass, so the user's values are back before the next row saves
    // and replaces them.
    const PrefixProxySettings settings(row.options);
    const http::Route route = route_of(row.url);
    if (row.proxy) {
      ASSERT_TRUE(route.proxy.has_value()) << route.reason;
      EXPECT_EQ(route.proxy->text(), row.proxy);
    } else {
      // The message is evaluated only when the expectation fails, which means a proxy is present,
      // so the dereference is valid there.
      EXPECT_FALSE(route.proxy.has_value()) << route.proxy->text();
    }
    EXPECT_EQ(route.reason, row.reason);
  }
}

TEST(SystemProxyResolver, APacScriptServedOverHttpPicksTheProxy) {
  ScriptedServer pac_server({{pac_reply("function FindProxyForURL(url, host) {\n"
                                        "  if (host == \"qiro-dist.invalid\") return \"PROXY 127.0.0.1:18781\";\n"
                                        "  return \"DIRECT\";\n"
                                        "}\n")},
                             {pac_reply("function FindProxyForURL(url, host) { return \"DIRECT\"; }\n")}});
  // The server is declared before the settings and so outlives them: the registry stops pointing
  // at it before it goes away.
  const std::string pac_url = pac_server.base_url() + "/proxy.pac";
  const PrefixProxySettings settings({false, pac_url, "", ""});
  const http::Route route = route_of("http://qiro-dist.invalid:18080/taliku/prog/qiro_plakor.exe");
  ASSERT_TRUE(route.proxy.has_value()) << route.reason;
  EXPECT_EQ(route.proxy->text(), "127.0.0.1:18781");
  EXPECT_EQ(route.reason, "PAC script " + pac_url);
  // Stops the test before requests()[0] would index an empty list.
  ASSERT_FALSE(pac_server.requests().empty());
  // rfind with position 0 can match only at the start, which makes it a prefix test.
  EXPECT_EQ(pac_server.requests()[0].rfind("GET /proxy.pac ", 0), 0u) << pac_server.requests()[0];
}

TEST(SystemProxyResolver, APacScriptThatCannotBeFetchedFallsBackToTheManualProxyWithTheReason) {
  // Accepts the fetch and closes without an answer.
  ScriptedServer pac_server({});
  const std::string pac_url = pac_server.base_url() + "/proxy.pac";
  // Script, manual proxy and bypass list are all set, so the fallback has both a proxy to choose
  // and an entry that can overrule it.
  const PrefixProxySettings settings({false, pac_url, "127.0.0.1:18781", "*.example.invalid"});
  TraceRecorder trace;
  const http::Route manual = route_of("http://qiro-dist.invalid/");
  ASSERT_TRUE(manual.proxy.has_value()) << manual.reason;
  EXPECT_EQ(manual.proxy->text(), "127.0.0.1:18781");
  // The text stops before the error number, so the test does not depend on which code the failed
  // fetch gives.
  const std::string failed = "PAC script " + pac_url + " failed (error ";
  EXPECT_EQ(manual.reason.rfind(failed, 0), 0u) << manual.reason;
  EXPECT_NE(manual.reason.find("); manual proxy setting"), std::string::npos) << manual.reason;
  EXPECT_NE(trace.joined().find("proxy automatic configuration: error "), std::string::npos) << trace.joined();

  // With the same broken script, a host on the bypass list must go direct: the fallback applies
  // the whole manual setting, not just its proxy.
  const http::Route bypassed = route_of("http://dist.example.invalid/");
  EXPECT_FALSE(bypassed.proxy.has_value());
  EXPECT_NE(bypassed.reason.find("); bypass list entry *.example.invalid"), std::string::npos) << bypassed.reason;
}

TEST(SystemProxyResolver, ACloseAbandonsAPacScriptThatDoesNotCome) {
  ScriptedServer pac_server({{"", ScriptedReply::Then::Stall, std::chrono::milliseconds(20000)}});
  const PrefixProxySettings settings({false, pac_server.base_url() + "/proxy.pac", "", ""});
  http::CancelSignal cancel;
  // route_for blocks this thread, so the signal has to come from another one. The 300 ms delay
  // gives the script fetch time to begin.
  std::thread closer([&cancel] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    cancel.raise();
  });
  // Stays empty if route_for returns normally, which the ASSERT below then reports.
  std::optional<http::HttpError::Kind> failure;
  const auto started = std::chrono::steady_clock::now();
  try {
    make_system_proxy_resolver()->route_for(http::parse_http_url("http://qiro-dist.invalid/"), cancel);
  } catch (const http::HttpError& error) {
    failure = error.kind();
  }
  // Taken before the join, so only the time spent in route_for is measured.
  const auto waited = std::chrono::steady_clock::now() - started;
  // Joined before the first ASSERT, which returns from the test on failure; destroying a thread
  // that is still joinable ends the program.
  closer.join();
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(*failure, http::HttpError::Kind::Cancelled);
  // Far below the script's 20 s stall: the run was abandoned, not waited for.
  EXPECT_LT(waited, std::chrono::seconds(10));
}

// A PAC server that accepts and never answers: once the limit has passed,
// the route is the manual proxy (else direct) with the reason, well before
// the server's 20 s stall ends.
TEST(SystemProxyResolver, APacServerThatNeverAnswersFallsBackOnceTheLimitHasPassed) {
  constexpr auto kLimit = std::chrono::milliseconds(1500);
  for (const std::string manual_proxy : {"127.0.0.1:18781", ""}) {
    SCOPED_TRACE(manual_proxy);
    ScriptedServer pac_server({{"", ScriptedReply::Then::Stall, std::chrono::milliseconds(20000)}});
    const std::string pac_url = pac_server.base_url() + "/proxy.pac";
    const PrefixProxySettings settings({false, pac_url, manual_proxy, ""});
    TraceRecorder trace;
    http::CancelSignal cancel;
    const auto started = std::chrono::steady_clock::now();
    const http::Route route =
        make_system_proxy_resolver(kLimit)->route_for(http::parse_http_url("http://qiro-dist.invalid/"), cancel);
    // A guard against waiting for the stall, not a timing check.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    const std::string failed = "PAC script " + pac_url + " failed (no answer within 1500 ms); ";
    if (manual_proxy.empty()) {
      EXPECT_FALSE(route.proxy.has_value());
      EXPECT_EQ(route.reason, failed + "no proxy configured");
    } else {
      ASSERT_TRUE(route.proxy.has_value()) << route.reason;
      EXPECT_EQ(route.proxy->text(), manual_proxy);
      EXPECT_EQ(route.reason, failed + "manual proxy setting");
    }
    // That failure and nothing else: making the session failed in nothing.
    EXPECT_EQ(trace.joined(), "qiro_download: proxy automatic configuration: no answer within 1500 ms\n");
  }
}

// The next URL (a redirect, another click) while the script's server still
// gives no answer: no second wait for it, no second fetch.
TEST(SystemProxyResolver, ThePacServerThatGaveNoAnswerIsNotWaitedForAgainWhileItStillGivesNone) {
  ScriptedServer pac_server({{"", ScriptedReply::Then::Stall, std::chrono::milliseconds(20000)},
                             {"", ScriptedReply::Then::Stall, std::chrono::milliseconds(20000)}});
  const std::string pac_url = pac_server.base_url() + "/proxy.pac";
  const PrefixProxySettings settings({false, pac_url, "127.0.0.1:18781", ""});
  const auto resolver = make_system_proxy_resolver(std::chrono::milliseconds(1500));
  http::CancelSignal cancel;
  const http::Route first = resolver->route_for(http::parse_http_url("http://qiro-dist.invalid/"), cancel);
  EXPECT_EQ(first.reason, "PAC script " + pac_url + " failed (no answer within 1500 ms); manual proxy setting");
  const http::Route next = resolver->route_for(http::parse_http_url("http://qiro-dist.invalid/next"), cancel);
  ASSERT_TRUE(next.proxy.has_value()) << next.reason;
  EXPECT_EQ(next.proxy->text(), "127.0.0.1:18781");
  EXPECT_EQ(next.reason, "PAC script " + pac_url +
                             " failed (no answer within 1500 ms, and the run before still has none); manual proxy "
                             "setting");
  EXPECT_EQ(pac_server.connection_count(), 1u);
}

}  // namespace
}  // namespace qiro::win
