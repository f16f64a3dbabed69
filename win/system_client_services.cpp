// The HTTP client's services on Windows: Winsock, the user's proxy settings
// as WinHTTP reads them, Schannel and SSPI.
#include "http/client_services.h"
#include "win/schannel_tls.h"
#include "win/sspi_proxy_sign_in.h"
#include "win/system_proxy_resolver.h"

namespace qiro::http {

ClientServices make_system_client_services() {
  ClientServices services;
  services.transport = make_system_transport();
  services.proxies = win::make_system_proxy_resolver();
  services.proxy_sign_in = win::make_sspi_proxy_sign_in();
  services.tls = win::make_schannel_tls();
  return services;
}

}  // namespace qiro::http
