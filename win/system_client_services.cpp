// The HTTP client's services on Windows: Winsock, the user's proxy settings
// as WinHTTP reads them, Schannel and SSPI.
#include "http/client_services.h"
#include "win/schannel_tls.h"

namespace qiro::http {

ClientServices make_system_client_services() {
  ClientServices services;
  services.transport = make_system_transport();
  services.tls = win::make_schannel_tls();
  return services;
}

}  // namespace qiro::http
