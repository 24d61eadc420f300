// Pictures for thumbnails: the bitmap of a document's preview metafile, PNG read and written
// (Debian's libpng), and scaling down to fit a size.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ombrel {

// 8-bit RGBA, rows top to bottom.
struct Rgba {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;
};

// The largest device-independent bitmap a Windows metafile draws (StretchDIB, DIBStretchBlt,
// DIBBitBlt records), as Publisher's preview pictures hold one; nothing when there is none or it
// is not an uncompressed 1, 4, 8, 24 or 32-bit bitmap.
std::optional<Rgba> metafileBitmap(std::string_view wmf);

// The same picture scaled down (each pixel the mean of those it covers) so that its larger
// side is `size`; a smaller picture is kept as it is.
Rgba fitWithin(const Rgba& picture, int size);

std::optional<Rgba> readPng(const std::string& path);
// The PNG file's bytes, or the error.
std::expected<std::string, std::string> pngBytes(const Rgba& picture);

}  // namespace ombrel
