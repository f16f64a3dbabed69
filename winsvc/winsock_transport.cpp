#include "http/transport.h"
#include <stdexcept>
// Placeholder until the client lands.
namespace qiro::http {
std::shared_ptr<Transport> make_system_transport() { throw std::logic_error("not built yet"); }
}
