#pragma once
#include <chrono>
#include <memory>

#include "http/proxy.h"
#include "http/proxy_rules.h"

// The current user's proxy settings, found as Windows' own stacks find them:
// WinHTTP reads Internet Options' settings and runs automatic detection and
// PAC scripts; the portable rules turn them into a route. WinHTTP is loaded
// at run time, so the program still starts (and goes direct) where it is
// missing; it never speaks HTTP for us.
namespace qiro::win {

// A PAC script's fetch waits for the server as long as a download waits for
// data, and its run may take as long again.
inline constexpr std::chrono::milliseconds kScriptFetchLimit{20000};
inline constexpr std::chrono::milliseconds kAutoConfigLimit = 2 * kScriptFetchLimit;

// Reads the settings anew for every URL, so a change in Internet Options
// applies to the next request. Automatic detection and the PAC script that
// give no answer within `auto_config_limit` count as failed.
std::shared_ptr<http::ProxyResolver> make_system_proxy_resolver(
    std::chrono::milliseconds auto_config_limit = kAutoConfigLimit);

}  // namespace qiro::win
