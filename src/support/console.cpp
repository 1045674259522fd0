/*
 * Sends each console line to the innermost live Capture, or else to stdout or stderr. One mutex
 * guards both the capture chain and the writes. Captures link to each other through previous_, so
 * they must end in the reverse order of their creation.
 */
#include "support/console.hpp"

#include <cstdio>
#include <mutex>

namespace velmora::console {

namespace {
std::mutex g_mutex;
Capture* g_capture = nullptr;
}  // namespace

Capture::Capture() {
  std::lock_guard lock(g_mutex);
  previous_ = g_capture;
  g_capture = this;
}

Capture::~Capture() {
  std::lock_guard lock(g_mutex);
  g_capture = previous_;
}

std::vector<std::string> Capture::texts(Stream stream) const {
  std::vector<std::string> result;
  for (const auto& line : lines_)
    if (line.stream == stream) result.push_back(line.text);
  return result;
}

void write(Stream stream, std::string_view line) {
  std::lock_guard lock(g_mutex);
  if (g_capture) {
    g_capture->lines_.push_back({stream, std::string(line)});
    return;
  }
  std::FILE* f = stream == Stream::Out ? stdout : stderr;
  std::fwrite(line.data(), 1, line.size(), f);
  std::fputc('\n', f);
  // Each line is flushed at once, so lines on the two streams keep their order.
  std::fflush(f);
}

void out(std::string_view line) { write(Stream::Out, line); }
void err(std::string_view line) { write(Stream::Err, line); }

}  // namespace velmora::console
