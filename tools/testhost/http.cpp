/*
 * Reads one HTTP request from a connected socket, writes one response, and opens a listening
 * socket on 127.0.0.1. read_request buffers bytes until the blank line that ends the header block,
 * splits the request line at its first and last space, stores headers under lower-cased names,
 * then reads exactly Content-Length body bytes. A failed read, a timeout or an oversized header or
 * body gives nothing. write_response sends a fixed set of headers before the body.
 */
#include "http.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>

namespace velmora::testhost {

namespace {

// Checked before each recv, so the buffered header can pass this by up to one 16384-byte read
// before it is refused.
constexpr std::size_t kMaxHeader = 64 * 1024;
constexpr std::size_t kMaxBody = 64 * 1024 * 1024;

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

std::string trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return std::string(s);
}

const char* reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    default: return "Error";
  }
}

bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    // A return of 0 or -1 ends the write. MSG_NOSIGNAL makes a peer that has gone away fail the
    // send instead of raising SIGPIPE.
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::optional<HttpRequest> read_request(int fd) {
  // Ten seconds without data makes recv fail, which ends the request as broken rather than
  // blocking the thread.
  timeval timeout{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  std::string data;
  char buf[16384];
  std::size_t header_end;
  while ((header_end = data.find("\r\n\r\n")) == std::string::npos) {
    if (data.size() > kMaxHeader) return std::nullopt;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return std::nullopt;
    data.append(buf, static_cast<std::size_t>(n));
  }
  HttpRequest r;
  std::string_view head(data.data(), header_end);
  auto line_end = head.find("\r\n");
  std::string_view first = head.substr(0, line_end);
  // For "GET /x?q=1 HTTP/1.1", the method is "GET" and the target is "/x?q=1". A line with a
  // single space gives sp2 == sp1 and is refused.
  auto sp1 = first.find(' '), sp2 = first.rfind(' ');
  if (sp1 == std::string_view::npos || sp2 == sp1) return std::nullopt;
  r.method = std::string(first.substr(0, sp1));
  r.target = std::string(first.substr(sp1 + 1, sp2 - sp1 - 1));
  std::size_t pos = line_end == std::string_view::npos ? head.size() : line_end + 2;
  while (pos < head.size()) {
    auto end = head.find("\r\n", pos);
    if (end == std::string_view::npos) end = head.size();
    std::string_view line = head.substr(pos, end - pos);
    if (auto colon = line.find(':'); colon != std::string_view::npos)
      r.headers[lower(std::string(line.substr(0, colon)))] = trim(line.substr(colon + 1));
    pos = end + 2;
  }
  std::size_t length = 0;
  if (auto it = r.headers.find("content-length"); it != r.headers.end()) {
    auto [p, ec] = std::from_chars(it->second.data(), it->second.data() + it->second.size(), length);
    if (ec != std::errc() || length > kMaxBody) return std::nullopt;
  }
  // Bytes read past the blank line are already the start of the body.
  r.body = data.substr(header_end + 4);
  while (r.body.size() < length) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return std::nullopt;
    r.body.append(buf, static_cast<std::size_t>(n));
  }
  // Drops anything received beyond the declared length.
  r.body.resize(length);
  return r;
}

void write_response(int fd, const HttpResponse& response) {
  std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " + reason(response.status) +
                     "\r\nContent-Type: " + response.content_type +
                     "\r\nContent-Length: " + std::to_string(response.body.size()) +
                     "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n";
  if (write_all(fd, head.data(), head.size()))
    write_all(fd, response.body.data(), response.body.size());
}

std::optional<std::pair<int, int>> listen_loopback(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0) {
    ::close(fd);
    return std::nullopt;
  }
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  return std::pair{fd, static_cast<int>(ntohs(addr.sin_port))};
}

}  // namespace velmora::testhost
