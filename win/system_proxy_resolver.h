#pragma once
#include <memory>

#include "http/proxy.h"
#include "http/proxy_rules.h"

// The current user's proxy settings, found as Windows' own stacks find them:
// WinHTTP reads Internet Options' settings and runs automatic detection and
// PAC scripts; the portable rules turn them into a route. WinHTTP is loaded
// at run time, so the program still starts (and goes direct) where it is
// missing; it never speaks HTTP for us.
namespace qiro::win {

// Reads the settings anew for every URL, so a change in Internet Options
// applies to the next request.
std::shared_ptr<http::ProxyResolver> make_system_proxy_resolver();

}  // namespace qiro::win
