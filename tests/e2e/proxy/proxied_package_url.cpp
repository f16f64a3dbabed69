// The program as built for a distribution host that no resolver knows: only
// a request through the test proxy, whose own hosts file maps the name to
// loopback, can reach the server behind it.
#include "app/configured_package_url.h"
#include "logic/package_url.h"

namespace qiro {

std::string configured_package_url() { return package_url_on("qiro-dist.invalid:18080"); }

}  // namespace qiro
