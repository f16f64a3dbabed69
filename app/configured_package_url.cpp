/*
 * Builds the package URL from the host and scheme set in build_settings.
 */
#include "app/configured_package_url.h"

#include "build_settings.h"
#include "logic/package_url.h"

namespace qiro {

std::string configured_package_url() { return package_url_on(build_settings::kDistHost, build_settings::kDistScheme); }

}  // namespace qiro
