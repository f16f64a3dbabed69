#pragma once
#include <string>

namespace qiro {

// The package URL on the distribution server this program was built for
// (QIRO_DIST_SCHEME and QIRO_DIST_HOST).
std::string configured_package_url();

}  // namespace qiro
