#include "logic/package_url.h"

#include "build_settings.h"

namespace qiro {

std::string package_url_on(std::string_view host) { return "http://" + std::string(host) + kPackageUrlPath; }

std::string package_url() { return package_url_on(build_settings::kDistHost); }

}  // namespace qiro
