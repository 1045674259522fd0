#pragma once
// Text written into one anonymous mapping that grows with mremap: the kernel moves the pages, not
// their bytes, so a long text is written once and never copied while it grows, however long any
// of its parts is. Pages count only once they are written, and the mapping goes back to the
// system when the text dies.
#include <cstddef>
#include <cstring>
#include <string_view>

namespace velmora {

class GrowingText {
 public:
  GrowingText() = default;
  GrowingText(GrowingText&& other) noexcept
      : data_(other.data_), size_(other.size_), capacity_(other.capacity_) {
    other.data_ = nullptr;
    other.size_ = other.capacity_ = 0;
  }
  GrowingText& operator=(GrowingText&& other) noexcept;
  GrowingText(const GrowingText&) = delete;
  GrowingText& operator=(const GrowingText&) = delete;
  ~GrowingText();

  // The appends of std::string that the writers use.
  void push_back(char c) {
    if (size_ == capacity_) grow(1);
    data_[size_++] = c;
  }
  GrowingText& operator+=(char c) {
    push_back(c);
    return *this;
  }
  GrowingText& operator+=(std::string_view text) { return append(text.data(), text.size()); }
  GrowingText& append(const char* text, std::size_t n) {
    if (capacity_ - size_ < n) grow(n);
    if (n != 0) std::memcpy(data_ + size_, text, n);
    size_ += n;
    return *this;
  }
  GrowingText& append(std::size_t n, char c) {
    if (capacity_ - size_ < n) grow(n);
    if (n != 0) std::memset(data_ + size_, c, n);
    size_ += n;
    return *this;
  }
  void pop_back() { --size_; }

  char* data() { return data_; }
  const char* data() const { return data_; }
  std::size_t size() const { return size_; }
  std::string_view view() const { return {data_, size_}; }
  // The bytes followed by a NUL, which is kept outside the size: there is always room for it.
  const char* c_str() const;

 private:
  // Room for `more` bytes and the NUL beyond them.
  void grow(std::size_t more);

  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;  // usable bytes; the mapping is one byte longer
};

}  // namespace velmora
