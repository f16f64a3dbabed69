#pragma once
#include <windows.h>
#define SECURITY_WIN32
#include <security.h>

namespace qiro::win {

// SSPI's functions (secur32.dll), loaded from the system folder the first
// time TLS is needed. Importing secur32.dll made every start of the program
// under Wine about 0.3 to 0.5 s slower (measured; the library sets up all of
// its security packages when it loads), a cost a plain http download must
// not pay. Stays loaded until the process ends. Throws HttpError
// (Kind::Tls) when the system has no SSPI; once it returned, it never throws.
const SecurityFunctionTableW& sspi_functions();

}  // namespace qiro::win
