#pragma once
// A minimal HTTP/1.1 exchange over one connection: read one request, write one response, close.
#include <map>
#include <optional>
#include <string>

namespace velmora::testhost {

struct HttpRequest {
  std::string method;
  std::string target;                        // path with query, as sent
  std::map<std::string, std::string> headers;  // names lower-cased
  std::string body;
};

struct HttpResponse {
  int status = 200;
  std::string content_type = "text/plain; charset=utf-8";
  std::string body;
};

// Reads one request from the socket; nothing on a broken or oversized request.
std::optional<HttpRequest> read_request(int fd);
void write_response(int fd, const HttpResponse& response);

// Listens on 127.0.0.1:port (0 = any free port); gives the socket and the port.
std::optional<std::pair<int, int>> listen_loopback(int port);

}  // namespace velmora::testhost
