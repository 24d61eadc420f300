// Device-independent bitmaps as metafiles carry them (a BITMAPINFO, then the pixel rows), turned
// into a picture a browser and a PDF writer draw: PNG, or the JPEG or PNG the bitmap wraps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct Raster {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba; // top row first
};

struct EncodedPicture {
  std::string mime; // "image/png" or "image/jpeg"
  std::string bytes;
  int width = 0, height = 0;
};

// Pixels of the bitmap whose header is `info` (with its colour table) and whose rows are `bits`;
// nothing when the bitmap is damaged, larger than the data holds, or stored as JPEG or PNG.
std::optional<Raster> decodeDib(const uint8_t *info, size_t infoSize, const uint8_t *bits,
                                size_t bitsSize);

// The JPEG or PNG file a bitmap of compression BI_JPEG or BI_PNG holds.
std::optional<EncodedPicture> embeddedDibFile(const uint8_t *info, size_t infoSize,
                                              const uint8_t *bits, size_t bitsSize);

// The average colour of a bitmap (a pattern brush drawn as a plain one), 0x00BBGGRR.
std::optional<uint32_t> averageColour(const Raster &raster);

// RGB (or RGBA when some pixel is not opaque) PNG, compressed by zlib.
std::string encodePng(const Raster &raster);
