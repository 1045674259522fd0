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

// The first mapping of a text: address space for a short answer, of which only the pages
// written become memory. Mapped without reserving swap (MAP_NORESERVE), so that the pages not
// written yet are not counted against the commit limit either (where the kernel overcommits at
// all; under strict accounting it counts the whole mapping).
constexpr std::size_t kFirstMapping = std::size_t{1} << 20;
// How far the faulted-in part runs ahead of the text: an eighth of what is written, within these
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

// The mapping of the last text that died, its first `ready` bytes already faulted in.
struct Kept {
  char* data = nullptr;
  std::size_t ready = 0;
  std::size_t reserved = 0;
};
std::mutex kept_mutex;
Kept kept;

Kept take_kept() {
  std::lock_guard lock(kept_mutex);
  return std::exchange(kept, Kept{});
}

}  // namespace

GrowingText& GrowingText::operator=(GrowingText&& other) noexcept {
  if (this != &other) {
    GrowingText gone(std::move(*this));
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    reserved_ = std::exchange(other.reserved_, 0);
    wanted_ = other.wanted_;
  }
  return *this;
}

GrowingText::~GrowingText() {
  if (!data_) return;
  const std::size_t ready = capacity_ ? capacity_ + 1 : 0;
  if (ready <= kLargestKept && wanted_ == 0) {
    // Kept as they are: pages marked for lazy freeing cost nearly a fresh fault again when
    // they are written.
    Kept mine{data_, ready, reserved_};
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
      capacity_ = reuse.ready ? reuse.ready - 1 : 0;
      return;
    }
  }
  const std::size_t bytes = wanted_ ? whole_pages(wanted_) : kFirstMapping;
  void* pages =
      ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (pages == MAP_FAILED) throw std::bad_alloc();
  data_ = static_cast<char*>(pages);
  reserved_ = bytes;
  capacity_ = 0;
}

const char* GrowingText::c_str() const {
  if (!data_) return "";
  data_[size_] = '\0';
  return data_;
}

// The one mapping moves whole, its pages with it: the text's bytes stay where they are in it.
void GrowingText::move_to_mapping(std::size_t bytes) {
  void* moved = ::mremap(data_, reserved_, bytes, MREMAP_MAYMOVE);
  if (moved == MAP_FAILED) throw std::bad_alloc();
  data_ = static_cast<char*>(moved);
  reserved_ = bytes;
}

void GrowingText::grow(std::size_t more) {
  if (more > SIZE_MAX / 4 - size_) throw std::bad_alloc();
  if (!data_) {
    start();
    if (capacity_ - size_ >= more) return;
  }
  const std::size_t needed = whole_pages(size_ + more + 1);
  const std::size_t ready = capacity_ ? capacity_ + 1 : 0;
  const std::size_t step = std::clamp(ready / 8, kSmallestStep, kLargestStep);
  const std::size_t target = std::max(needed, whole_pages(ready + step));
  if (target > reserved_) move_to_mapping(std::max(target, reserved_ * 2));
  // Faulting the new pages in at once is cheaper than one fault for each; where the kernel
  // cannot, they fault in as they are written.
  (void)::madvise(data_ + ready, target - ready, MADV_POPULATE_WRITE);
  capacity_ = target - 1;
}

}  // namespace velmora
