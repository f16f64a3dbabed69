#pragma once
#include <atomic>
#include <cstdint>

namespace qiro {

// Outcome of the latest download, shared by the worker and the UI thread
// through single atomic stores and loads; no lock is taken around them.
// 1 in dl_err_f: the latest transfer failed; 1 in dl_ok_f: a verified package is on disk.
extern std::atomic<std::int32_t> dl_err_f;
extern std::atomic<std::int32_t> dl_ok_f;

}  // namespace qiro
