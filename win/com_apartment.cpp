#include "win/com_apartment.h"

#include "win/win_error.h"

namespace qiro::win {

ComApartment::ComApartment() {
  const HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  if (hr == RPC_E_CHANGED_MODE) return;
  if (FAILED(hr)) throw_hresult(hr, "initialising COM");
  // S_OK and S_FALSE (already initialised) both need a matching uninitialise.
  must_uninitialize_ = true;
}

ComApartment::~ComApartment() {
  if (must_uninitialize_) CoUninitialize();
}

}  // namespace qiro::win
