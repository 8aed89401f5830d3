// Support for fuzz targets: reading a target's choices and arguments from its input. Header
// only, so fuzz programs need no test library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace quillon {

// Reads the input a byte at a time; zeros once it runs out.
class fuzz_input {
 public:
  fuzz_input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool done() const { return at_ >= size_; }
  std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  // The next `count` bytes (at most 8) as one number, first byte highest.
  std::uint64_t bits(int count) {
    std::uint64_t bits = 0;
    for (int i = 0; i < count; ++i) bits = bits << 8 | byte();
    return bits;
  }
  // Any double at all (NaN, infinities, huge), from 8 bytes.
  double any_double() {
    const std::uint64_t b = bits(8);
    double d;
    std::memcpy(&d, &b, sizeof d);
    return d;
  }
  // Up to `count` bytes, any bytes, NULs included; fewer where the input ends.
  std::string bytes(std::size_t count) {
    std::string s;
    while (count-- > 0 && !done()) s.push_back(static_cast<char>(byte()));
    return s;
  }
  // A text string as callers hand it over: up to `count` bytes, closed by four NULs so that it
  // ends whether it is 8-bit or UTF-16 (after FE FF), whatever the pairing.
  std::string text(std::size_t count) { return bytes(count).append(4, '\0'); }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// The input as a file open for reading, over a copy of exactly its size; no file (null) for an
// empty input or when it cannot be opened.
class fuzz_file {
 public:
  fuzz_file(const std::uint8_t* data, std::size_t size) : copy_(data, data + size) {
    if (!copy_.empty()) file_ = fmemopen(copy_.data(), copy_.size(), "rb");
  }
  ~fuzz_file() {
    if (file_) std::fclose(file_);
  }
  fuzz_file(const fuzz_file&) = delete;
  fuzz_file& operator=(const fuzz_file&) = delete;
  std::FILE* get() const { return file_; }

 private:
  std::vector<std::uint8_t> copy_;
  std::FILE* file_ = nullptr;
};

}  // namespace quillon
