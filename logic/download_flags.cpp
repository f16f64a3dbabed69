/*
 * Defines the two download outcome flags, both zero at startup.
 */
#include "logic/download_flags.h"

namespace qiro {

std::atomic<std::int32_t> dl_err_f{0};
std::atomic<std::int32_t> dl_ok_f{0};

}  // namespace qiro
