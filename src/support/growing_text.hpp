#pragma once
// Text written into one anonymous mapping whose address range is reserved up front and made
// writable as the text grows, so a long text is written once and never copied or moved while it
// grows, however long any of its parts is. Only the part made writable counts as memory (a step
// beyond the text at most); the mapping goes back to the system when the text dies. A text longer
// than its reservation moves into a larger one with mremap: the kernel moves the pages, not their
// bytes.
//
// Fresh pages are costly (each is faulted in and zeroed): the mapping of a text that dies is kept
// for the next one, as the heap keeps a freed block, so that answer after answer reuses the same
// pages; a mapping longer than the heap would keep goes back to the system at once.
#include <cstddef>
#include <cstring>
#include <string_view>

namespace velmora {

class GrowingText {
 public:
  GrowingText() = default;
  // A first reservation of `reservation` bytes instead of the usual one.
  explicit GrowingText(std::size_t reservation) : wanted_(reservation) {}
  GrowingText(GrowingText&& other) noexcept
      : data_(other.data_), size_(other.size_), capacity_(other.capacity_),
        reserved_(other.reserved_), wanted_(other.wanted_) {
    other.data_ = nullptr;
    other.size_ = other.capacity_ = other.reserved_ = 0;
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

  // Unmaps the mapping kept for the next text, so that the next one starts from fresh pages.
  static void release_kept();

 private:
  // Room for `more` bytes and the NUL beyond them.
  void grow(std::size_t more);
  void move_to_reservation(std::size_t bytes);
  void start();

  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;  // usable bytes; one more is writable, for the NUL
  std::size_t reserved_ = 0;  // the whole mapping, most of it not writable yet
  std::size_t wanted_ = 0;    // the first reservation, when not the usual one
};

}  // namespace velmora
