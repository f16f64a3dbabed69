#pragma once
#include <string>
#include <string_view>

namespace qiro {

// Path of the package on the distribution server.
inline constexpr char kPackageUrlPath[] = "/taliku/prog/qiro_plakor.exe";

// The package URL on the given server ("host" or "host:port"), by `scheme`
// ("http" or "https").
std::string package_url_on(std::string_view host, std::string_view scheme = "http");

}  // namespace qiro
