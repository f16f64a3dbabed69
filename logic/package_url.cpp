/*
 * Joins scheme, host and the fixed package path, checking none.
 */
#include "logic/package_url.h"

namespace qiro {

std::string package_url_on(std::string_view host, std::string_view scheme) {
  return std::string(scheme) + "://" + std::string(host) + kPackageUrlPath;
}

}  // namespace qiro
