// PNG files back to pixels, for the pictures the converter recolours or mends: 8-bit grey, grey
// with alpha, RGB, RGBA and palette images (1 to 8 bits), not interlaced. Other kinds give
// nothing and are left as they are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "dib.h"

// Damaged files give nothing, unless `asFarAsItGoes`: then a file cut short (or whose last
// chunks are damaged) gives the rows it holds, the others transparent, when it holds one.
std::optional<Raster> decodePng(const uint8_t *bytes, size_t size, bool asFarAsItGoes = false);

// Every chunk whole, its checksum right, up to IEND: what a reader that trusts the file needs.
bool pngIsWhole(const uint8_t *bytes, size_t size);
