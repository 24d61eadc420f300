// The two record players: a WMF or an EMF file to the picture it draws (nothing when the file is
// not one, or draws nothing). `idPrefix` starts the SVG's ids; `adjust` recolours what it draws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "gdi_canvas.h"

namespace metafile {

std::optional<Picture> playWmf(const uint8_t *bytes, size_t size, const std::string &idPrefix,
                               const ColourAdjustment &adjust);
std::optional<Picture> playEmf(const uint8_t *bytes, size_t size, const std::string &idPrefix,
                               const ColourAdjustment &adjust);

} // namespace metafile
