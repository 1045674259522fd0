#include "support/growing_text.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <new>
#include <utility>

namespace velmora {

namespace {

// Address space only: the reservation is neither memory nor counted against the commit limit
// until a part of it is made writable.
constexpr std::size_t kReservation = std::size_t{1} << 30;
// How far the writable part runs ahead of the text: an eighth of what is written, within these
// bounds, so the memory beyond the text stays small next to it.
constexpr std::size_t kSmallestStep = std::size_t{4} << 10;
constexpr std::size_t kLargestStep = std::size_t{128} << 10;

std::size_t page_size() {
  static const std::size_t size = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  return size;
}

std::size_t whole_pages(std::size_t bytes) {
  return (bytes + page_size() - 1) / page_size() * page_size();
}

// A longer text's mapping is unmapped when it dies: no more than the heap would keep for reuse
// (the largest block malloc serves from its heap) stays held between answers.
constexpr std::size_t kLargestKept = std::size_t{32} << 20;

// The mapping of the last text that died, its writable part already faulted in.
struct Kept {
  char* data = nullptr;
  std::size_t writable = 0;
  std::size_t reserved = 0;
};
std::mutex kept_mutex;
Kept kept;

Kept take_kept() {
  std::lock_guard lock(kept_mutex);
  return std::exchange(kept, Kept{});
}

char* reserve(std::size_t bytes) {
  void* pages = ::mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  return pages == MAP_FAILED ? nullptr : static_cast<char*>(pages);
}

}  // namespace

GrowingText& GrowingText::operator=(GrowingText&& other) noexcept {
  if (this != &other) {
    GrowingText gone(std::move(*this));
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    reserved_ = std::exchange(other.reserved_, 0);
  }
  return *this;
}

GrowingText::~GrowingText() {
  if (!data_) return;
  const std::size_t writable = capacity_ + 1;
  if (writable <= kLargestKept && wanted_ == 0) {
    // Kept as they are: pages marked for lazy freeing cost nearly a fresh fault again when
    // they are written.
    Kept mine{data_, writable, reserved_};
    {
      std::lock_guard lock(kept_mutex);
      std::swap(kept, mine);
    }
    if (!mine.data) return;
    ::munmap(mine.data, mine.reserved);
    return;
  }
  ::munmap(data_, reserved_);
}

void GrowingText::release_kept() {
  const Kept gone = take_kept();
  if (gone.data) ::munmap(gone.data, gone.reserved);
}

void GrowingText::start() {
  if (wanted_ == 0) {
    if (const Kept reuse = take_kept(); reuse.data) {
      data_ = reuse.data;
      reserved_ = reuse.reserved;
      capacity_ = reuse.writable - 1;
      return;
    }
  }
  move_to_reservation(wanted_ ? whole_pages(wanted_) : kReservation);
  capacity_ = 0;
}

const char* GrowingText::c_str() const {
  if (!data_) return "";
  data_[size_] = '\0';
  return data_;
}

void GrowingText::move_to_reservation(std::size_t bytes) {
  char* pages = reserve(bytes);
  if (!pages) throw std::bad_alloc();
  const std::size_t writable = data_ && capacity_ ? capacity_ + 1 : 0;
  if (writable > 0) {
    // The written pages go over the start of the new range as they are.
    if (::mremap(data_, writable, writable, MREMAP_MAYMOVE | MREMAP_FIXED, pages) == MAP_FAILED) {
      ::munmap(pages, bytes);
      throw std::bad_alloc();
    }
    ::munmap(data_ + writable, reserved_ - writable);
  } else if (data_) {
    ::munmap(data_, reserved_);
  }
  data_ = pages;
  reserved_ = bytes;
}

void GrowingText::grow(std::size_t more) {
  if (more > SIZE_MAX / 4 - size_) throw std::bad_alloc();
  if (!data_) {
    start();
    if (capacity_ - size_ >= more) return;
  }
  const std::size_t needed = whole_pages(size_ + more + 1);
  if (needed > reserved_) move_to_reservation(std::max(needed, reserved_ * 2));
  const std::size_t writable = capacity_ ? capacity_ + 1 : 0;
  const std::size_t step = std::clamp(writable / 8, kSmallestStep, kLargestStep);
  const std::size_t target = std::min(reserved_, std::max(needed, whole_pages(writable + step)));
  char* start = data_ + writable;
  if (::mprotect(start, target - writable, PROT_READ | PROT_WRITE) != 0) throw std::bad_alloc();
  // Faulting the new pages in at once is cheaper than one fault for each; where the kernel
  // cannot, they fault in as they are written.
  (void)::madvise(start, target - writable, MADV_POPULATE_WRITE);
  capacity_ = target - 1;
}

}  // namespace velmora
