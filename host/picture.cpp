/*
 * Turns metafiles and PNG files into RGBA pixels, shrinks them and encodes them as PNG. The
 * metafile path walks the records, hands each embedded bitmap to the DIB decoder and keeps the
 * largest that decodes. Every decoder fills width × height × 4 bytes with no row padding, and the
 * scaler and the PNG writer index or read the pixels on that assumption. No state is kept between
 * calls, and unusable input gives an empty result.
 */
#include "picture.h"

#include <algorithm>
#include <cstring>
#include <png.h>

namespace ombrel {

namespace {

// Little-endian reads that give 0 past the end, so truncated headers need no length check of their
// own: the zero fails a later test.
std::uint32_t u16(std::string_view b, std::size_t at) {
  return at + 2 <= b.size() ? std::uint32_t(std::uint8_t(b[at])) | std::uint32_t(std::uint8_t(b[at + 1])) << 8 : 0;
}
std::uint32_t u32(std::string_view b, std::size_t at) { return at + 4 <= b.size() ? u16(b, at) | u16(b, at + 2) << 16 : 0; }

// A packed DIB (BITMAPINFOHEADER, palette, pixels) to RGBA.
std::optional<Rgba> dibBitmap(std::string_view dib) {
  const std::uint32_t header = u32(dib, 0);
  const auto width = static_cast<std::int32_t>(u32(dib, 4));
  const auto rawHeight = static_cast<std::int32_t>(u32(dib, 8));
  const std::uint32_t bits = u16(dib, 14);
  const std::uint32_t compression = u32(dib, 16);
  // A DIB too short to hold its header size reads as 0 and fails here. The limit of 8192 either
  // way also keeps the negation of the height and the size products below from overflowing.
  if (header < 40 || width <= 0 || width > 8192 || rawHeight == 0 || rawHeight > 8192 || rawHeight < -8192 ||
      compression != 0 || (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32))
    return std::nullopt;
  const int height = rawHeight < 0 ? -rawHeight : rawHeight;
  // A stored count of 0 means the full palette for the depth, so 4 bits give 16 colours. Above 8
  // bits the pixels are taken to follow the header directly.
  std::uint32_t colours = bits <= 8 ? (u32(dib, 32) ? u32(dib, 32) : 1u << bits) : 0;
  if (colours > 256) return std::nullopt;
  const std::size_t palette = header;
  const std::size_t data = palette + colours * 4;
  // Rows are padded to 4 bytes: 5 pixels at 24 bits are 120 bits, (120 + 31) / 32 = 4 words, so 16
  // bytes.
  const std::size_t stride = ((std::size_t(width) * bits + 31) / 32) * 4;
  if (data + stride * std::size_t(height) > dib.size()) return std::nullopt;
  Rgba out{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 4)};
  for (int y = 0; y < height; ++y) {
    // Bottom-up unless the height is negative.
    const std::size_t row = data + stride * std::size_t(rawHeight > 0 ? height - 1 - y : y);
    for (int x = 0; x < width; ++x) {
      std::uint8_t* px = &out.pixels[(std::size_t(y) * width + x) * 4];
      std::size_t at;
      if (bits <= 8) {
        const std::size_t bit = std::size_t(x) * bits;
        const unsigned byte = std::uint8_t(dib[row + bit / 8]);
        // The leftmost pixel sits in the highest bits: at 4 bits, x = 0 shifts by 4 and x = 1 by
        // 0. An index beyond the palette rejects the whole bitmap.
        const unsigned index = (byte >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
        if (index >= colours) return std::nullopt;
        at = palette + index * 4;
      } else {
        at = row + std::size_t(x) * (bits / 8);
      }
      // Palette entries and pixels are both stored blue, green, red. A fourth byte is ignored and
      // the result is opaque.
      px[0] = std::uint8_t(dib[at + 2]);
      px[1] = std::uint8_t(dib[at + 1]);
      px[2] = std::uint8_t(dib[at]);
      px[3] = 255;
    }
  }
  return out;
}

}  // namespace

std::optional<Rgba> metafileBitmap(std::string_view wmf) {
  // A placeable metafile starts with a 22-byte header of its own.
  std::size_t pos = u32(wmf, 0) == 0x9ac6cdd7u ? 22 : 0;
  if (u16(wmf, pos) > 2 || u16(wmf, pos + 2) != 9) return std::nullopt;
  pos += 18;
  std::optional<Rgba> best;
  while (pos + 6 <= wmf.size()) {
    // Record sizes count 16-bit words. Stopping below 6 bytes, the size of a record's own head,
    // guarantees that the loop advances.
    const std::size_t size = std::size_t(u32(wmf, pos)) * 2;
    const std::uint32_t function = u16(wmf, pos + 4);
    if (size < 6 || function == 0 || pos + size > wmf.size()) break;
    // Where each record's bitmap starts: after its size, function and parameters.
    std::size_t dib = 0;
    if (function == 0x0f43) dib = 6 + 22;       // StretchDIB
    else if (function == 0x0b41) dib = 6 + 20;  // DIBStretchBlt
    else if (function == 0x0940) dib = 6 + 16;  // DIBBitBlt
    if (dib && size > dib) {
      auto found = dibBitmap(wmf.substr(pos + dib, size - dib));
      // Compared by area with a strict test, so the first of two equally large bitmaps is kept.
      if (found && (!best || std::size_t(found->width) * found->height > std::size_t(best->width) * best->height))
        best = std::move(found);
    }
    pos += size;
  }
  return best;
}

Rgba fitWithin(const Rgba& picture, int size) {
  const int larger = std::max(picture.width, picture.height);
  if (larger <= size || size <= 0) return picture;
  // A 300 × 100 picture with size 128 becomes 128 × 42. The minimum of 1 keeps a very thin picture
  // from losing a side altogether.
  const int w = std::max(1, static_cast<int>(static_cast<long long>(picture.width) * size / larger));
  const int h = std::max(1, static_cast<int>(static_cast<long long>(picture.height) * size / larger));
  Rgba out{w, h, std::vector<std::uint8_t>(std::size_t(w) * h * 4)};
  for (int y = 0; y < h; ++y) {
    // Each output row covers source rows y0 up to but not including y1, and the next starts where
    // this one ends, so no source row is skipped or counted twice. Columns work the same way.
    const int y0 = static_cast<int>(static_cast<long long>(y) * picture.height / h);
    const int y1 = std::max(y0 + 1, static_cast<int>(static_cast<long long>(y + 1) * picture.height / h));
    for (int x = 0; x < w; ++x) {
      const int x0 = static_cast<int>(static_cast<long long>(x) * picture.width / w);
      const int x1 = std::max(x0 + 1, static_cast<int>(static_cast<long long>(x + 1) * picture.width / w));
      // Colours weighted by their opacity, so that transparent pixels do not darken the edges.
      std::uint64_t sum[4] = {0, 0, 0, 0};
      for (int sy = y0; sy < y1; ++sy)
        for (int sx = x0; sx < x1; ++sx) {
          const std::uint8_t* p = &picture.pixels[(std::size_t(sy) * picture.width + sx) * 4];
          for (int c = 0; c < 3; ++c) sum[c] += std::uint64_t(p[c]) * p[3];
          sum[3] += p[3];
        }
      const std::uint64_t n = std::uint64_t(y1 - y0) * (x1 - x0);
      std::uint8_t* q = &out.pixels[(std::size_t(y) * w + x) * 4];
      // Adding half the divisor rounds to nearest. One opaque red pixel averaged with one fully
      // transparent pixel stays red 255, with alpha (255 + 1) / 2 = 128. A wholly transparent area
      // has no weight to divide by and becomes 0.
      for (int c = 0; c < 3; ++c) q[c] = sum[3] ? std::uint8_t((sum[c] + sum[3] / 2) / sum[3]) : 0;
      q[3] = std::uint8_t((sum[3] + n / 2) / n);
    }
  }
  return out;
}

std::optional<Rgba> readPng(const std::string& path) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return std::nullopt;
  image.format = PNG_FORMAT_RGBA;
  // Checked before the pixel buffer is allocated, since the dimensions come from the file. Leaving
  // between the begin and finish calls requires freeing what libpng holds.
  if (image.width == 0 || image.height == 0 || image.width > 20000 || image.height > 20000) {
    png_image_free(&image);
    return std::nullopt;
  }
  Rgba out{static_cast<int>(image.width), static_cast<int>(image.height),
           std::vector<std::uint8_t>(PNG_IMAGE_SIZE(image))};
  if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) {
    png_image_free(&image);
    return std::nullopt;
  }
  return out;
}

std::expected<std::string, std::string> pngBytes(const Rgba& picture) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(picture.width);
  image.height = static_cast<png_uint_32>(picture.height);
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // With no buffer, this call only reports the size needed; the second one writes, and sets the
  // size to the bytes actually used, to which the string is then cut.
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, picture.pixels.data(), 0, nullptr))
    return std::unexpected("l’image PNG n’a pas pu être faite");
  std::string bytes(size, '\0');
  if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, picture.pixels.data(), 0, nullptr))
    return std::unexpected("l’image PNG n’a pas pu être faite");
  bytes.resize(size);
  return bytes;
}

}  // namespace ombrel
