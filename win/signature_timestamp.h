#pragma once
#include <windows.h>
#include <wincrypt.h>

#include <cstdint>
#include <optional>

namespace qiro::win {

// The time that an RFC 3161 timestamp on a code signature vouches for: the
// moment a time-stamping authority saw the signature. A signature made while
// the publisher's certificate was valid stays good after it expires, so the
// signer's chain is then judged at this time instead of now.
//
// Counted only when judge_timestamp counts what this reads of the token (its
// TSTInfo, its signer and signature, the authority's certificate and its
// chain at that time); each refused token is named in the support trace.
// nullopt otherwise, and when the signature carries no RFC 3161 timestamp.
// Windows checks the same in WinVerifyTrust; Wine reads only the older
// Authenticode countersignature, and takes its time without checking it, so
// the package check reads the time here, the same way on both.
std::optional<FILETIME> verified_timestamp(const CMSG_SIGNER_INFO& signer);

// Unix seconds (UTC) as a FILETIME.
FILETIME filetime_from_unix(std::int64_t unix_seconds);

}  // namespace qiro::win
