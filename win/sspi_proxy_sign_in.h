#pragma once
#include <memory>

#include "http/proxy_sign_in.h"

// A proxy's Negotiate or NTLM sign-in with the logged-on user's own
// credentials through SSPI, as Windows' stacks answer a 407 without asking.
// No password is asked for or kept, and no token is ever written anywhere.
namespace qiro::win {

std::shared_ptr<http::ProxySignIn> make_sspi_proxy_sign_in();

}  // namespace qiro::win
