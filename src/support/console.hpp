#pragma once
// The program's console lines (progress on standard output, warnings and failures on standard
// error) all pass through this sink, so tests can capture their exact text and stream.
#include <string>
#include <string_view>
#include <vector>

namespace velmora::console {

enum class Stream { Out, Err };

struct Line {
  Stream stream;
  std::string text;
  bool operator==(const Line&) const = default;
};

void out(std::string_view line);
void err(std::string_view line);

// While a Capture lives, lines are collected instead of written (the innermost capture wins).
class Capture {
 public:
  Capture();
  ~Capture();
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

  const std::vector<Line>& lines() const { return lines_; }
  std::vector<std::string> texts(Stream stream) const;
  void clear() { lines_.clear(); }

 private:
  friend void write(Stream, std::string_view);
  std::vector<Line> lines_;
  Capture* previous_ = nullptr;
};

void write(Stream stream, std::string_view line);

}  // namespace velmora::console
