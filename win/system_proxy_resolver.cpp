#include "win/system_proxy_resolver.h"

#include <windows.h>
#include <winhttp.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <string>

#include "http/cancellation.h"
#include "trace/failure_trace.h"
#include "win/proxy_settings_call.h"
#include "win/unique_handle.h"
#include "win/wide_text.h"
#include "win/win_error.h"

namespace qiro::win {
namespace {

using http::AutoConfigOutcome;
using http::ProxySettings;
using http::Route;

// Strings WinHTTP allocates for its caller, which frees them with GlobalFree.
inline void free_global_text(wchar_t* text) noexcept { GlobalFree(text); }
using UniqueGlobalText = UniqueAny<wchar_t*, &free_global_text>;

std::string utf8(const UniqueGlobalText& text) {
  return text ? wide_to_utf8(std::wstring_view(text.get())) : std::string();
}

std::wstring wide(const std::string& utf8_text) { return to_wide(utf8_to_text(utf8_text)); }

// The few WinHTTP entry points we use, from the system's own winhttp.dll.
// Shared with every call that may be abandoned, so the module stays loaded
// until the last of them has returned.
struct WinHttpApi {
  UniqueModule module;
  decltype(&WinHttpGetIEProxyConfigForCurrentUser) get_ie_proxy_config = nullptr;
  decltype(&WinHttpOpen) open = nullptr;
  decltype(&WinHttpCloseHandle) close_handle = nullptr;
  decltype(&WinHttpGetProxyForUrl) get_proxy_for_url = nullptr;
  decltype(&WinHttpSetTimeouts) set_timeouts = nullptr;
};

template <typename Function>
bool load_entry(HMODULE module, const char* name, Function& entry) {
  entry = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  return entry != nullptr;
}

std::shared_ptr<const WinHttpApi> load_winhttp() {
  auto api = std::make_shared<WinHttpApi>();
  // Only the system folder: a winhttp.dll beside the program must never be loaded.
  api->module.reset(LoadLibraryExW(L"winhttp.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
  if (!api->module) {
    trace_failure(std::string("loading winhttp.dll for the proxy settings"),
                  os_error_from_win32("LoadLibraryExW", GetLastError()));
    return nullptr;
  }
  const HMODULE module = api->module.get();
  if (!load_entry(module, "WinHttpGetIEProxyConfigForCurrentUser", api->get_ie_proxy_config) ||
      !load_entry(module, "WinHttpOpen", api->open) || !load_entry(module, "WinHttpCloseHandle", api->close_handle) ||
      !load_entry(module, "WinHttpGetProxyForUrl", api->get_proxy_for_url) ||
      !load_entry(module, "WinHttpSetTimeouts", api->set_timeouts)) {
    trace_failure_text("loading winhttp.dll for the proxy settings", "an entry point is missing");
    return nullptr;
  }
  return api;
}

// The one session handle the PAC and detection calls share.
class WinHttpSession {
 public:
  explicit WinHttpSession(std::shared_ptr<const WinHttpApi> api) : api_(std::move(api)) {
    // No proxy for WinHTTP's own fetch of the script, as Windows fetches it.
    handle_ =
        api_->open(L"qiro_download", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
    open_error_ = handle_ ? 0 : GetLastError();
    // The script's fetch waits no longer than our own downloads do, where
    // WinHTTP takes its timeouts from this session (Windows' WinHTTP does;
    // Wine's fetches with a session of its own, so the run's own limit in
    // route_for is what bounds it there). Failing to set them leaves
    // WinHTTP's defaults, which that limit bounds too.
    const int fetch_ms = static_cast<int>(kScriptFetchLimit.count());
    if (handle_ && !api_->set_timeouts(handle_, 0, fetch_ms, fetch_ms, fetch_ms)) {
      trace_failure("setting the timeouts of the PAC script's fetch",
                    os_error_from_win32("WinHttpSetTimeouts", GetLastError()));
    }
  }
  WinHttpSession(const WinHttpSession&) = delete;
  WinHttpSession& operator=(const WinHttpSession&) = delete;
  ~WinHttpSession() {
    if (handle_) api_->close_handle(handle_);
  }

  HINTERNET handle() const { return handle_; }
  DWORD open_error() const { return open_error_; }
  const WinHttpApi& api() const { return *api_; }

 private:
  std::shared_ptr<const WinHttpApi> api_;
  HINTERNET handle_ = nullptr;
  DWORD open_error_ = 0;
};

std::string winhttp_error_text(DWORD code) {
  const char* meaning = nullptr;
  switch (code) {
    case ERROR_WINHTTP_UNABLE_TO_DOWNLOAD_SCRIPT: meaning = "the script could not be downloaded"; break;
    case ERROR_WINHTTP_BAD_AUTO_PROXY_SCRIPT: meaning = "the script could not be run"; break;
    case ERROR_WINHTTP_AUTODETECTION_FAILED: meaning = "no automatic configuration found"; break;
    case ERROR_WINHTTP_LOGIN_FAILURE: meaning = "sign-in for the script refused"; break;
    case ERROR_WINHTTP_TIMEOUT: meaning = "timed out"; break;
    default: break;
  }
  const std::string number = "error " + std::to_string(code);
  return meaning ? number + ": " + meaning : number + ": " + system_message(code);
}

// Everything one detection or script run touches, owned by it, so that a
// run abandoned on a close finishes later on its own.
struct AutoConfigRun {
  std::shared_ptr<const WinHttpSession> session;
  std::wstring url;
  std::wstring pac_url;
  bool auto_detect = false;
  AutoConfigOutcome outcome;
  std::atomic<bool> finished{false};

  void run() noexcept {
    try {
      outcome = ask();
    } catch (...) {
      outcome = AutoConfigOutcome{AutoConfigOutcome::Kind::Failed, "", "out of memory"};
    }
    finished.store(true);
  }

 private:
  AutoConfigOutcome ask() const {
    if (!session->handle()) {
      return {AutoConfigOutcome::Kind::Failed, "", "WinHttpOpen " + winhttp_error_text(session->open_error())};
    }
    WINHTTP_AUTOPROXY_OPTIONS options{};
    if (auto_detect) {
      options.dwFlags |= WINHTTP_AUTOPROXY_AUTO_DETECT;
      options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
    }
    if (!pac_url.empty()) {
      options.dwFlags |= WINHTTP_AUTOPROXY_CONFIG_URL;
      options.lpszAutoConfigUrl = pac_url.c_str();
    }
    // A script behind a signing-in server is fetched with the logged-on
    // user's credentials, as Windows fetches it; we never see them.
    options.fAutoLogonIfChallenged = TRUE;
    WINHTTP_PROXY_INFO info{};
    const BOOL found = session->api().get_proxy_for_url(session->handle(), url.c_str(), &options, &info);
    const DWORD error = found ? 0 : GetLastError();
    const UniqueGlobalText proxy(info.lpszProxy);
    const UniqueGlobalText bypass(info.lpszProxyBypass);
    if (!found) return {AutoConfigOutcome::Kind::Failed, "", winhttp_error_text(error)};
    if (info.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY && proxy) {
      return {AutoConfigOutcome::Kind::Proxies, utf8(proxy), ""};
    }
    return {AutoConfigOutcome::Kind::Direct, "", ""};
  }
};

struct SettingsRead {
  ProxySettings settings;
  std::optional<std::string> failure;  // set when they could not be read
};

SettingsRead read_user_settings(const WinHttpApi& api) {
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
  const BOOL read = api.get_ie_proxy_config(&config);
  const DWORD error = read ? 0 : GetLastError();
  const UniqueGlobalText pac_url(config.lpszAutoConfigUrl);
  const UniqueGlobalText proxy(config.lpszProxy);
  const UniqueGlobalText bypass(config.lpszProxyBypass);
  switch (classify_proxy_settings_call(read, error)) {
    case ProxySettingsCall::Unreadable:
      return {{}, "WinHttpGetIEProxyConfigForCurrentUser " + winhttp_error_text(error)};
    case ProxySettingsCall::NoneStored: return {ProxySettings{}, std::nullopt};
    case ProxySettingsCall::Read: break;
  }
  return {ProxySettings{config.fAutoDetect != FALSE, utf8(pac_url), utf8(proxy), utf8(bypass)}, std::nullopt};
}

class SystemProxyResolver : public http::ProxyResolver {
 public:
  explicit SystemProxyResolver(std::chrono::milliseconds auto_config_limit) : auto_config_limit_(auto_config_limit) {}

  // The client traces the route with its reason; here only what failed on
  // the way is traced.
  Route route_for(const http::HttpUrl& url, http::CancelSignal& cancel) override {
    // WinHTTP is loaded when the first download needs a route, not when the
    // program starts: loading a system DLL costs every start time (measured
    // 0.3 to 0.5 s for secur32.dll under Wine), and most starts download once.
    std::call_once(loaded_, [this] {
      api_ = load_winhttp();
      if (api_) session_ = std::make_shared<const WinHttpSession>(api_);
    });
    if (!api_) return Route{std::nullopt, "proxy settings unreadable (winhttp.dll not loaded)"};
    const SettingsRead read = read_user_settings(*api_);
    if (read.failure) {
      trace_failure_text("reading the proxy settings", *read.failure);
      return Route{std::nullopt, "proxy settings unreadable (" + *read.failure + ")"};
    }
    std::optional<AutoConfigOutcome> auto_config;
    if (http::wants_auto_config(read.settings)) {
      auto_config = run_auto_config(url, read.settings, cancel);
      if (auto_config->kind == AutoConfigOutcome::Kind::Failed) {
        trace_failure_text("proxy automatic configuration", auto_config->failure);
      }
    }
    return http::decide_route(url, read.settings, auto_config);
  }

 private:
  AutoConfigOutcome run_auto_config(const http::HttpUrl& url, const ProxySettings& settings,
                                    http::CancelSignal& cancel) {
    const auto run = std::make_shared<AutoConfigRun>();
    run->session = session_;
    run->url = wide(url.text());
    run->pac_url = wide(settings.pac_url);
    run->auto_detect = settings.auto_detect;
    const std::string no_answer = "no answer within " + std::to_string(auto_config_limit_.count()) + " ms";
    // The next URL of a redirect chain, or the next click, would wait as long
    // again for the same server and leave one more thread stuck in WinHTTP.
    {
      const std::lock_guard lock(overdue_mutex_);
      if (overdue_ && !overdue_->finished.load() && overdue_->pac_url == run->pac_url &&
          overdue_->auto_detect == run->auto_detect) {
        return {AutoConfigOutcome::Kind::Failed, "", no_answer + ", and the run before still has none"};
      }
    }
    // Detection and the script wait on the network with WinHTTP's own
    // timeouts, which a server that accepts and never answers outlasts: a
    // close abandons the run at once, and our limit abandons it too, after
    // which the route falls back as Windows' stacks fall back from a script
    // that cannot be fetched (the manual proxy, else direct).
    if (!http::run_abandonable_within([run] { run->run(); }, cancel, auto_config_limit_)) {
      const std::lock_guard lock(overdue_mutex_);
      overdue_ = run;
      return {AutoConfigOutcome::Kind::Failed, "", no_answer};
    }
    return run->outcome;
  }

  std::mutex overdue_mutex_;
  std::shared_ptr<const AutoConfigRun> overdue_;  // the last run given up on, which may still be waiting

  const std::chrono::milliseconds auto_config_limit_;
  std::once_flag loaded_;
  std::shared_ptr<const WinHttpApi> api_;
  std::shared_ptr<const WinHttpSession> session_;
};

}  // namespace

std::shared_ptr<http::ProxyResolver> make_system_proxy_resolver(std::chrono::milliseconds auto_config_limit) {
  return std::make_shared<SystemProxyResolver>(auto_config_limit);
}

}  // namespace qiro::win
