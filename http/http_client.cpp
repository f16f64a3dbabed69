#include "http/http_client.h"
// Placeholder until the client lands.
namespace qiro::http {
class HttpClient::Impl {};
HttpClient::HttpClient(std::shared_ptr<Transport>) : impl_(std::make_unique<Impl>()) {}
HttpClient::~HttpClient() = default;
void HttpClient::set_read_timeout(std::chrono::milliseconds) {}
void HttpClient::set_handle_redirects(bool) {}
void HttpClient::set_work_listener(WorkListener*) {}
void HttpClient::get(std::string_view, BodySink&) { throw HttpError(HttpError::Kind::Connect, "not built yet"); }
void HttpClient::disconnect() noexcept {}
}  // namespace qiro::http
