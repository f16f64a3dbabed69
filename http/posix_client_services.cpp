// A POSIX host has sockets only: the program itself runs on Windows, where
// the user's proxy, TLS and proxy sign-in come from the system.
#include "http/client_services.h"

namespace qiro::http {

ClientServices make_system_client_services() {
  ClientServices services;
  services.transport = make_system_transport();
  return services;
}

}  // namespace qiro::http
