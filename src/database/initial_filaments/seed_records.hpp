#pragma once
// The records of a seed bundle, in seed order, appended while the files are read. They are kept
// in blocks of a fixed size and never move: a vector grown as it goes would hold its old and new
// arrays at once (twice the records), one of exactly the right size needs every file counted
// first (read twice), and a deque allocates each record of this size on its own.
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <utility>
#include <vector>

#include "database/initial_filaments/template_data.hpp"

namespace velmora::database {

class SeedRecords {
  template <typename Owner, typename Record>
  class Cursor {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = TemplateData;
    using difference_type = std::ptrdiff_t;
    using pointer = Record*;
    using reference = Record&;

    Cursor() = default;
    Cursor(Owner* owner, std::size_t index) : owner_(owner), index_(index) {}
    Record& operator*() const { return (*owner_)[index_]; }
    Record* operator->() const { return &(*owner_)[index_]; }
    Cursor& operator++() {
      ++index_;
      return *this;
    }
    Cursor operator++(int) {
      Cursor before = *this;
      ++index_;
      return before;
    }
    bool operator==(const Cursor& other) const { return index_ == other.index_; }

   private:
    Owner* owner_ = nullptr;
    std::size_t index_ = 0;
  };

 public:
  using iterator = Cursor<SeedRecords, TemplateData>;
  using const_iterator = Cursor<const SeedRecords, const TemplateData>;

  SeedRecords() = default;
  SeedRecords(std::initializer_list<TemplateData> records) {
    for (const auto& record : records) push_back(record);
  }

  void push_back(TemplateData record) {
    if (size_ % kBlockSize == 0) blocks_.emplace_back().reserve(kBlockSize);
    blocks_.back().push_back(std::move(record));
    ++size_;
  }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  TemplateData& operator[](std::size_t i) { return blocks_[i / kBlockSize][i % kBlockSize]; }
  const TemplateData& operator[](std::size_t i) const {
    return blocks_[i / kBlockSize][i % kBlockSize];
  }

  iterator begin() { return {this, 0}; }
  iterator end() { return {this, size_}; }
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size_}; }

 private:
  // About 80 KB of records a block: small beside a bundle, large beside the block list.
  static constexpr std::size_t kBlockSize = 256;
  std::vector<std::vector<TemplateData>> blocks_;
  std::size_t size_ = 0;
};

}  // namespace velmora::database
