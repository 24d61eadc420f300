/*
 * Checks PNG files and decodes them to RGBA. pngIsWhole walks the chunks and their checksums
 * without unpacking a pixel. decodePng gathers the header, palette, transparency and pixel chunks
 * in one pass, inflates the joined pixel data in one go, then undoes the row filters and widens
 * each pixel to four bytes. With `asFarAsItGoes`, most damage ends the reading early instead of
 * failing, and the rows decoded so far are kept.
 */
#include "png_reader.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include <zlib.h>

namespace {

// Checked before the buffers are sized from the file's width and height: 67,108,864 pixels, or 256
// MiB of RGBA.
constexpr uint64_t MAX_PIXELS = 64ull << 20;

uint32_t be32(const uint8_t *p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

} // namespace

bool pngIsWhole(const uint8_t *bytes, size_t size) {
  if (size < 8 || std::memcmp(bytes, "\x89PNG\r\n\x1a\n", 8) != 0) return false;
  // A chunk is 4 bytes of length, 4 of type, the data and a 4-byte checksum, so 12 bytes besides
  // the data. The loop condition also keeps `size - at - 12` from wrapping below zero.
  for (size_t at = 8; at + 12 <= size;) {
    const uint32_t length = be32(bytes + at);
    if (length > size - at - 12) return false;
    if (crc32(0, bytes + at + 4, length + 4) != be32(bytes + at + 8 + length)) return false;
    if (std::memcmp(bytes + at + 4, "IEND", 4) == 0) return true;
    at += 12 + length;
  }
  return false;
}

std::optional<Raster> decodePng(const uint8_t *bytes, size_t size, bool asFarAsItGoes) {
  if (size < 8 || std::memcmp(bytes, "\x89PNG\r\n\x1a\n", 8) != 0) return std::nullopt;
  uint32_t width = 0, height = 0;
  int depth = 0, type = -1;
  std::string packed, palette, transparency;
  for (size_t at = 8; at + 12 <= size;) {
    uint32_t length = be32(bytes + at);
    if (length > size - at - 12) {
      if (!asFarAsItGoes) return std::nullopt;
      // Takes all that follows length and type, perhaps part of a checksum. The step at the loop's
      // end then lands past `size` and stops the walk.
      length = static_cast<uint32_t>(size - at - 8); // the chunk as far as the file goes
    }
    // Damaged pixel chunks are let through, as inflate can still give the rows ahead of the
    // damage.
    if (asFarAsItGoes && at + 8 + length + 4 <= size && crc32(0, bytes + at + 4, length + 4) != be32(bytes + at + 8 + length) &&
        std::memcmp(bytes + at + 4, "IDAT", 4) != 0)
      break; // a damaged chunk other than the pixels': what came before it is all there is
    const uint8_t *data = bytes + at + 8;
    const std::string kind(reinterpret_cast<const char *>(bytes + at + 4), 4);
    if (kind == "IHDR" && length >= 13) {
      width = be32(data), height = be32(data + 4), depth = data[8], type = data[9];
      if (data[12] != 0) return std::nullopt; // interlaced
    } else if (kind == "PLTE") {
      palette.assign(reinterpret_cast<const char *>(data), length);
    } else if (kind == "tRNS") {
      transparency.assign(reinterpret_cast<const char *>(data), length);
    } else if (kind == "IDAT") {
      packed.append(reinterpret_cast<const char *>(data), length);
    } else if (kind == "IEND") {
      break;
    }
    at += 12 + length;
  }
  const int channels = type == 0 ? 1 : type == 2 ? 3 : type == 3 ? 1 : type == 4 ? 2 : type == 6 ? 4 : 0;
  if (!channels || !width || !height || uint64_t(width) * height > MAX_PIXELS) return std::nullopt;
  if (type == 3 ? (depth != 1 && depth != 2 && depth != 4 && depth != 8) : depth != 8) return std::nullopt;
  // Rows are padded to whole bytes: 10 pixels of 1 bit take 2 bytes. The filters look back by
  // whole bytes, hence at least 1 for `bpp`.
  const size_t stride = (size_t(width) * channels * depth + 7) / 8;
  const size_t bpp = std::max<size_t>(1, size_t(channels) * depth / 8);
  std::string raw((stride + 1) * height, '\0');
  size_t rawSize = 0;
  {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return std::nullopt;
    z.next_in = reinterpret_cast<Bytef *>(packed.data());
    z.avail_in = static_cast<uInt>(packed.size());
    z.next_out = reinterpret_cast<Bytef *>(raw.data());
    z.avail_out = static_cast<uInt>(raw.size());
    // One call is enough, as `raw` has room for every row and its filter byte. After an error,
    // `rawSize` still tells how much was written.
    const int result = inflate(&z, Z_FINISH);
    rawSize = raw.size() - z.avail_out;
    inflateEnd(&z);
    if (result != Z_STREAM_END && !asFarAsItGoes) return std::nullopt;
  }
  // The rows the data holds whole; with asFarAsItGoes, the others stay transparent.
  const uint32_t rows = static_cast<uint32_t>(std::min<size_t>(height, rawSize / (stride + 1)));
  if (rows < height && !asFarAsItGoes) return std::nullopt;
  if (!rows) return std::nullopt;

  Raster out;
  out.width = static_cast<int>(width);
  out.height = static_cast<int>(height);
  out.rgba.resize(size_t(width) * height * 4);
  // The row above the first counts as zeros.
  std::string previous(stride, '\0'), row(stride, '\0');
  for (uint32_t y = 0; y < rows; ++y) {
    const uint8_t filter = raw[y * (stride + 1)];
    if (filter > 4) {
      if (!asFarAsItGoes) return std::nullopt;
      break; // damaged from here on
    }
    const uint8_t *src = reinterpret_cast<const uint8_t *>(raw.data()) + y * (stride + 1) + 1;
    for (size_t i = 0; i < stride; ++i) {
      const int a = i >= bpp ? uint8_t(row[i - bpp]) : 0, b = uint8_t(previous[i]),
                c = i >= bpp ? uint8_t(previous[i - bpp]) : 0;
      int p = 0;
      switch (filter) {
      case 0: break;
      case 1: p = a; break;
      case 2: p = b; break;
      case 3: p = (a + b) / 2; break;
      case 4: {
        // The neighbour nearest to a + b - c wins, ties going to a, then b: for 10, 20 and 15 the
        // estimate is 15, so c is taken.
        const int e = a + b - c, pa = std::abs(e - a), pb = std::abs(e - b), pc = std::abs(e - c);
        p = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
        break;
      }
      }
      // The sum wraps at 256: 250 + 10 gives 4.
      row[i] = static_cast<char>(src[i] + p);
    }
    const uint8_t *line = reinterpret_cast<const uint8_t *>(row.data());
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t *to = &out.rgba[(size_t(y) * width + x) * 4];
      switch (type) {
      case 0: to[0] = to[1] = to[2] = line[x], to[3] = 255; break;
      case 4: to[0] = to[1] = to[2] = line[2 * x], to[3] = line[2 * x + 1]; break;
      case 2: to[0] = line[3 * x], to[1] = line[3 * x + 1], to[2] = line[3 * x + 2], to[3] = 255; break;
      case 6: std::memcpy(to, line + 4 * x, 4); break;
      case 3: {
        const size_t bit = size_t(x) * depth;
        // Pixels are packed from the high bit down: at depth 2, pixel 5 starts at bit 10, so byte
        // 1 is shifted right by 4.
        const unsigned index = (line[bit / 8] >> (8 - depth - bit % 8)) & ((1u << depth) - 1);
        if (3 * index + 2 >= palette.size()) return std::nullopt;
        to[0] = uint8_t(palette[3 * index]), to[1] = uint8_t(palette[3 * index + 1]), to[2] = uint8_t(palette[3 * index + 2]);
        to[3] = index < transparency.size() ? uint8_t(transparency[index]) : 255;
        break;
      }
      }
    }
    previous.swap(row);
  }
  return out;
}
