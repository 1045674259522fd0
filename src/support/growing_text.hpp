#pragma once
// Text written into one anonymous mapping that grows with it, so a long text is written once and
// its bytes are never copied while it grows, however long any of its parts is. A text starts in
// a small mapping; a text longer than its mapping moves into one twice as long with mremap, which
// moves the pages, not their bytes. The mapping stays a single mapping all its life (no part of
// it ever changes its protection), so that the kernel moves it whole; kernels before 6.17 refuse
// to move a range that spans several. Only the pages written count as memory: they are faulted
// in a step ahead of the text at most; the mapping goes back to the system when the text dies.
//
// Fresh pages are costly (each is faulted in and zeroed): the mapping of a text that dies is kept
// for the next one, as the heap keeps a freed block, so that answer after answer reuses the same
// pages; a mapping longer than the heap would keep goes back to the system at once.
#include <cstddef>
#include <cstring>
#include <string_view>
#include <utility>

namespace velmora {

class GrowingText {
 public:
  GrowingText() = default;
  // A first mapping of `reservation` bytes instead of the usual one.
  explicit GrowingText(std::size_t reservation) : wanted_(reservation) {}
  GrowingText(GrowingText&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)),
        capacity_(std::exchange(other.capacity_, 0)), reserved_(std::exchange(other.reserved_, 0)),
        wanted_(other.wanted_) {}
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

  // Unmaps the mapping kept for the next text, so that the next one starts from fresh pages.
  static void release_kept();

 private:
  // Room for `more` bytes and the NUL beyond them.
  void grow(std::size_t more);
  void move_to_mapping(std::size_t bytes);
  void start();

  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;  // usable bytes faulted in; one more is, for the NUL
  std::size_t reserved_ = 0;  // the whole mapping, most of it not faulted in yet
  std::size_t wanted_ = 0;    // the first mapping's length, when not the usual one
};

}  // namespace velmora
