#pragma once
#include <string>
#include <string_view>

namespace qiro {

// Path of the package on the distribution server.
inline constexpr char kPackageUrlPath[] = "/taliku/prog/qiro_plakor.exe";

// The package URL on the given server ("host" or "host:port").
std::string package_url_on(std::string_view host);

// The package URL on the distribution server this program was built for.
std::string package_url();

}  // namespace qiro
