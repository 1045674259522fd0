#include "support/growing_text.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <new>
#include <utility>

namespace velmora {

namespace {

constexpr std::size_t kFirstMapping = std::size_t{64} << 10;

std::size_t page_size() {
  static const std::size_t size = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  return size;
}

}  // namespace

GrowingText& GrowingText::operator=(GrowingText&& other) noexcept {
  if (this != &other) {
    GrowingText gone(std::move(*this));
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

GrowingText::~GrowingText() {
  if (data_) ::munmap(data_, capacity_ + 1);
}

const char* GrowingText::c_str() const {
  if (!data_) return "";
  data_[size_] = '\0';
  return data_;
}

void GrowingText::grow(std::size_t more) {
  if (more > SIZE_MAX / 2 - size_) throw std::bad_alloc();
  // Doubling keeps the number of remaps logarithmic in the text's length.
  std::size_t mapping = data_ ? (capacity_ + 1) * 2 : kFirstMapping;
  while (mapping < size_ + more + 1) mapping *= 2;
  mapping = (mapping + page_size() - 1) / page_size() * page_size();
  void* pages = data_ ? ::mremap(data_, capacity_ + 1, mapping, MREMAP_MAYMOVE)
                      : ::mmap(nullptr, mapping, PROT_READ | PROT_WRITE,
                               MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (pages == MAP_FAILED) throw std::bad_alloc();
  data_ = static_cast<char*>(pages);
  capacity_ = mapping - 1;
}

}  // namespace velmora
