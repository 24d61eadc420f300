// Little-endian reads inside a record: a read past the end gives 0 and marks the reader bad, so a
// damaged record is drawn as far as it holds and never read outside its bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

class ByteReader {
public:
  ByteReader(const uint8_t *data, size_t size) : data_(data), size_(size) {}

  bool ok() const { return ok_; }
  size_t size() const { return size_; }
  size_t left() const { return at_ <= size_ ? size_ - at_ : 0; }
  size_t tell() const { return at_; }
  const uint8_t *data() const { return data_; }
  void seek(size_t at) {
    if (at > size_) ok_ = false;
    at_ = at;
  }
  void skip(size_t n) { seek(at_ + n > at_ ? at_ + n : size_ + 1); }
  bool has(size_t n) const { return ok_ && n <= left(); }

  uint8_t u8() { return static_cast<uint8_t>(take(1)); }
  uint16_t u16() { return static_cast<uint16_t>(take(2)); }
  int16_t i16() { return static_cast<int16_t>(take(2)); }
  uint32_t u32() { return static_cast<uint32_t>(take(4)); }
  int32_t i32() { return static_cast<int32_t>(take(4)); }
  float f32() {
    uint32_t bits = u32();
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }

private:
  uint64_t take(unsigned n) {
    if (!has(n)) {
      ok_ = false;
      at_ = size_;
      return 0;
    }
    uint64_t value = 0;
    for (unsigned i = 0; i < n; ++i) value |= static_cast<uint64_t>(data_[at_ + i]) << (8 * i);
    at_ += n;
    return value;
  }

  const uint8_t *data_;
  size_t size_;
  size_t at_ = 0;
  bool ok_ = true;
};
