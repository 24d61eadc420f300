/*
 * Turns the bitmap inside a metafile record into something drawable, by one of two ways. Both
 * begin with readHeader: compression 4 or 5 means the rows are already a JPEG or PNG file, which
 * embeddedDibFile passes on byte for byte, while decodeDib expands packed pixels into an opaque
 * RGBA raster, top row first. Such a raster can then be reduced to one colour by averageColour or
 * packed with zlib by encodePng. The functions share no state; failure is an empty optional, or an
 * empty string when zlib reports an error.
 */
#include "dib.h"

#include <zlib.h>

#include "byte_reader.h"

namespace {

// Beyond this the picture is not drawn: 64 million pixels is a 256 MB raster.
constexpr uint64_t MAX_PIXELS = 64ull << 20;

// Both header layouts in one shape. A negative height means the top row is stored first,
// headerSize is where decodeDib looks for the colour table, and core marks the 12-byte layout,
// whose table entries take 3 bytes instead of 4.
struct DibHeader {
  int32_t width = 0, height = 0;
  uint16_t bitCount = 0;
  uint32_t compression = 0, colours = 0;
  uint32_t masks[4] = {0, 0, 0, 0};
  size_t headerSize = 0;
  bool core = false;
};

// The first field is the header's own size and picks the layout: 12 has 16-bit dimensions, 40 and
// up has 32-bit ones, and other sizes are refused.
std::optional<DibHeader> readHeader(const uint8_t *info, size_t infoSize) {
  ByteReader in(info, infoSize);
  DibHeader h;
  h.headerSize = in.u32();
  if (h.headerSize == 12) {
    h.core = true;
    h.width = in.u16();
    h.height = in.i16();
    in.u16();
    h.bitCount = in.u16();
  } else if (h.headerSize >= 40) {
    h.width = in.i32();
    h.height = in.i32();
    in.u16();
    h.bitCount = in.u16();
    h.compression = in.u32();
    in.u32(); // image size
    in.u32();
    in.u32();
    h.colours = in.u32();
    in.u32();
    if (h.compression == 3 || h.compression == 6) {
      // The masks follow a 40-byte header, or are part of a larger one.
      ByteReader masks(info + 40, infoSize > 40 ? infoSize - 40 : 0);
      // A 40-byte header with compression 3 is followed by three masks, so the info must hold 52
      // bytes; compression 6 or a larger header adds a fourth, making it 56.
      for (int i = 0; i < (h.compression == 6 || h.headerSize > 40 ? 4 : 3); ++i) h.masks[i] = masks.u32();
      if (!masks.ok()) return std::nullopt;
    }
  } else {
    return std::nullopt;
  }
  // INT32_MIN is refused because its negation does not fit an int32_t, and embeddedDibFile negates
  // the height of top-down bitmaps.
  if (!in.ok() || h.width <= 0 || h.height == 0 || h.height == INT32_MIN) return std::nullopt;
  return h;
}

int shiftOf(uint32_t mask) {
  int s = 0;
  while (mask && !(mask & 1)) {
    mask >>= 1;
    ++s;
  }
  return s;
}

// Stretches a field of a few bits to 0..255: pixel 0x4000 under mask 0x7c00 is 16 of at most 31,
// giving 16 * 255 / 31 = 131. A zero mask must leave early, or max would be 0 and the division
// would fail.
uint8_t channel(uint32_t pixel, uint32_t mask) {
  if (!mask) return 0;
  const int s = shiftOf(mask);
  const uint32_t max = mask >> s;
  return static_cast<uint8_t>(((pixel & mask) >> s) * 255 / max);
}

} // namespace

std::optional<EncodedPicture> embeddedDibFile(const uint8_t *info, size_t infoSize, const uint8_t *bits,
                                              size_t bitsSize) {
  const auto h = readHeader(info, infoSize);
  if (!h || (h->compression != 4 && h->compression != 5) || !bitsSize) return std::nullopt;
  EncodedPicture picture;
  picture.mime = h->compression == 4 ? "image/jpeg" : "image/png";
  picture.bytes.assign(reinterpret_cast<const char *>(bits), bitsSize);
  picture.width = h->width;
  picture.height = h->height < 0 ? -h->height : h->height;
  return picture;
}

std::optional<Raster> decodeDib(const uint8_t *info, size_t infoSize, const uint8_t *bits, size_t bitsSize) {
  const auto found = readHeader(info, infoSize);
  if (!found) return std::nullopt;
  const DibHeader &h = *found;
  const bool topDown = h.height < 0;
  const uint64_t width = static_cast<uint64_t>(h.width);
  const uint64_t height = topDown ? -static_cast<int64_t>(h.height) : h.height;
  // Both factors are below 2^32, so the 64-bit product cannot wrap before it is compared.
  if (width * height > MAX_PIXELS) return std::nullopt;
  const unsigned bpp = h.bitCount;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return std::nullopt;
  // BI_RGB, BI_BITFIELDS and BI_ALPHABITFIELDS; run-length bitmaps are not drawn.
  if (h.compression != 0 && h.compression != 3 && h.compression != 6) return std::nullopt;

  // The colour table follows the header (and the masks of a 40-byte BI_BITFIELDS header).
  std::vector<uint32_t> palette;
  if (bpp <= 8) {
    // A count of 0, or one too large for the depth, means the full table: 4 bits per pixel gives
    // 16 entries, but a count of 10 gives 10.
    const size_t entries = h.colours && h.colours < (1u << bpp) ? h.colours : (1u << bpp);
    const size_t entrySize = h.core ? 3 : 4;
    ByteReader table(info, infoSize);
    table.seek(h.headerSize);
    for (size_t i = 0; i < entries; ++i) {
      const uint8_t b = table.u8(), g = table.u8(), r = table.u8();
      if (entrySize == 4) table.u8();
      // A table cut short keeps the entries read whole so far; pixels that point past them come
      // out black.
      if (!table.ok()) break;
      palette.push_back(r | (g << 8) | (b << 16));
    }
    if (palette.empty()) {
      // DIB_PAL_COLORS bitmaps and damaged tables: a grey ramp keeps the shapes visible.
      for (unsigned i = 0; i < (1u << bpp); ++i) {
        const uint32_t v = i * 255 / ((1u << bpp) - 1);
        palette.push_back(v | (v << 8) | (v << 16));
      }
    }
  }
  uint32_t masks[3] = {0x7c00, 0x03e0, 0x001f};
  if (bpp == 32) masks[0] = 0xff0000, masks[1] = 0xff00, masks[2] = 0xff;
  if (h.compression == 3 || h.compression == 6) {
    if (bpp != 16 && bpp != 32) return std::nullopt;
    masks[0] = h.masks[0], masks[1] = h.masks[1], masks[2] = h.masks[2];
  }

  const uint64_t stride = ((width * bpp + 31) / 32) * 4;
  // Rows are padded to 4 bytes: 5 pixels of 24 bits fill 15 bytes and take a stride of 16, so here
  // the data may be 1 byte short in all.
  if (stride * height > bitsSize) {
    // Some writers cut the last row's padding: accept a bitmap short of at most one row's pad.
    if (stride * height - bitsSize > stride - (width * bpp + 7) / 8) return std::nullopt;
  }
  Raster out;
  out.width = static_cast<int>(width);
  out.height = static_cast<int>(height);
  out.rgba.resize(width * height * 4);
  for (uint64_t row = 0; row < height; ++row) {
    const uint64_t sourceRow = topDown ? row : height - 1 - row;
    const uint8_t *line = bits + sourceRow * stride;
    const uint64_t lineBytes = std::min<uint64_t>(stride, bitsSize - std::min<uint64_t>(bitsSize, sourceRow * stride));
    uint8_t *to = &out.rgba[row * width * 4];
    for (uint64_t x = 0; x < width; ++x, to += 4) {
      uint32_t colour = 0;
      const uint64_t bit = x * bpp;
      // Pixels whose bytes would lie past the data become opaque black instead of being read.
      if (bit / 8 + (bpp + 7) / 8 > lineBytes) {
        to[0] = to[1] = to[2] = 0, to[3] = 255;
        continue;
      }
      switch (bpp) {
      case 1: case 4: case 8: {
        // The leftmost pixel sits in the high bits: at 4 bits, x = 0 shifts by 4 and x = 1 by 0.
        const unsigned index = (line[bit / 8] >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
        colour = index < palette.size() ? palette[index] : 0;
        break;
      }
      case 16: {
        const uint32_t p = line[bit / 8] | (line[bit / 8 + 1] << 8);
        colour = channel(p, masks[0]) | (channel(p, masks[1]) << 8) | (channel(p, masks[2]) << 16);
        break;
      }
      case 24: {
        const uint8_t *p = line + bit / 8;
        colour = p[2] | (p[1] << 8) | (p[0] << 16);
        break;
      }
      case 32: {
        const uint8_t *p = line + bit / 8;
        const uint32_t v = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
        colour = channel(v, masks[0]) | (channel(v, masks[1]) << 8) | (channel(v, masks[2]) << 16);
        break;
      }
      }
      to[0] = colour & 0xff, to[1] = (colour >> 8) & 0xff, to[2] = (colour >> 16) & 0xff, to[3] = 255;
    }
  }
  return out;
}

std::optional<uint32_t> averageColour(const Raster &raster) {
  const size_t pixels = raster.rgba.size() / 4;
  if (!pixels) return std::nullopt;
  uint64_t sum[3] = {0, 0, 0};
  for (size_t i = 0; i < pixels; ++i)
    for (int c = 0; c < 3; ++c) sum[c] += raster.rgba[i * 4 + c];
  return static_cast<uint32_t>(sum[0] / pixels) | static_cast<uint32_t>(sum[1] / pixels) << 8 |
         static_cast<uint32_t>(sum[2] / pixels) << 16;
}

namespace {

void put32(std::string &out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out += static_cast<char>((v >> s) & 0xff);
}

void chunk(std::string &out, const char *type, const std::string &data) {
  put32(out, static_cast<uint32_t>(data.size()));
  const size_t start = out.size();
  out.append(type, 4);
  out += data;
  // The checksum covers type and data but not the length, which is why start is taken after the
  // length is written.
  const uLong crc = crc32(0, reinterpret_cast<const Bytef *>(out.data() + start), out.size() - start);
  put32(out, static_cast<uint32_t>(crc));
}

// The order of the ties (a, then b, then c) is fixed by PNG; a decoder repeats it to undo the
// filter.
uint8_t paeth(int a, int b, int c) {
  const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return static_cast<uint8_t>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

} // namespace

std::string encodePng(const Raster &raster) {
  bool alpha = false;
  for (size_t i = 3; i < raster.rgba.size() && !alpha; i += 4) alpha = raster.rgba[i] != 255;
  const size_t channels = alpha ? 4 : 3;
  const size_t rowBytes = raster.width * channels;
  // Each row with the filter whose bytes sum smallest (PNG's usual heuristic).
  std::vector<uint8_t> filtered;
  filtered.reserve((rowBytes + 1) * raster.height);
  // PNG takes the row above the first one as zeros, which is how previous starts.
  std::vector<uint8_t> previous(rowBytes, 0), current(rowBytes), candidate(rowBytes), best(rowBytes);
  for (int y = 0; y < raster.height; ++y) {
    const uint8_t *src = &raster.rgba[static_cast<size_t>(y) * raster.width * 4];
    for (int x = 0; x < raster.width; ++x)
      for (size_t c = 0; c < channels; ++c) current[x * channels + c] = src[x * 4 + c];
    uint64_t bestSum = UINT64_MAX;
    uint8_t bestType = 0;
    for (uint8_t type = 0; type < 5; ++type) {
      uint64_t sum = 0;
      for (size_t i = 0; i < rowBytes; ++i) {
        const int a = i >= channels ? current[i - channels] : 0, b = previous[i],
                  c = i >= channels ? previous[i - channels] : 0;
        uint8_t predicted = 0;
        switch (type) {
        case 1: predicted = static_cast<uint8_t>(a); break;
        case 2: predicted = static_cast<uint8_t>(b); break;
        case 3: predicted = static_cast<uint8_t>((a + b) / 2); break;
        case 4: predicted = paeth(a, b, c); break;
        }
        candidate[i] = static_cast<uint8_t>(current[i] - predicted);
        // Bytes count by their distance from zero as signed values, so 250 (that is -6) adds 6.
        sum += candidate[i] < 128 ? candidate[i] : 256 - candidate[i];
      }
      // Filter 0 beats the starting maximum, so best is filled for each row; on a tie the lower
      // type stays. The swap leaves the old best in candidate, where the next type overwrites it.
      if (sum < bestSum) bestSum = sum, bestType = type, best.swap(candidate);
    }
    filtered.push_back(bestType);
    filtered.insert(filtered.end(), best.begin(), best.end());
    previous.swap(current);
  }
  uLongf packedSize = compressBound(filtered.size());
  std::string packed(packedSize, '\0');
  if (compress2(reinterpret_cast<Bytef *>(packed.data()), &packedSize, filtered.data(), filtered.size(), 6) != Z_OK)
    return {};
  packed.resize(packedSize);

  std::string png("\x89PNG\r\n\x1a\n", 8);
  std::string header;
  put32(header, static_cast<uint32_t>(raster.width));
  put32(header, static_cast<uint32_t>(raster.height));
  header += static_cast<char>(8);
  header += static_cast<char>(alpha ? 6 : 2);
  header.append(3, '\0');
  chunk(png, "IHDR", header);
  chunk(png, "IDAT", packed);
  chunk(png, "IEND", std::string());
  return png;
}
