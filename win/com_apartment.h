#pragma once
#include <windows.h>
#include <objbase.h>

namespace qiro::win {

// Makes sure COM is initialised on this thread while the guard lives. The
// shell wants an apartment-threaded thread; a thread that already belongs to
// the multithreaded apartment keeps it (COM answers RPC_E_CHANGED_MODE, and
// the shell calls we make work there too). Throws OsError only when COM
// cannot be initialised at all.
class ComApartment {
 public:
  ComApartment();
  ~ComApartment();
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;

 private:
  bool must_uninitialize_ = false;
};

}  // namespace qiro::win
