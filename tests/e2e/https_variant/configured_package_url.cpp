// The program as a build with QIRO_DIST_SCHEME=https would make it, for a
// TLS server on loopback (QIRO_E2E_HTTPS_HOST): everything else is the
// tree's own program, from the same sources.
#include "app/configured_package_url.h"
#include "logic/package_url.h"

namespace qiro {

std::string configured_package_url() { return package_url_on(QIRO_E2E_HTTPS_HOST, "https"); }

}  // namespace qiro
