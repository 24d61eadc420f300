// PNG files back to pixels, for the pictures the converter recolours: 8-bit grey, grey with
// alpha, RGB, RGBA and palette images (1 to 8 bits), not interlaced. Others, and damaged
// files, give nothing and are left as they are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "dib.h"

std::optional<Raster> decodePng(const uint8_t *bytes, size_t size);
