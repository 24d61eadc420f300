// A WMF or EMF picture of the document turned into what every writer can draw: SVG, or the
// bitmap alone when the metafile only wraps one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "gdi_canvas.h"

namespace metafile {

// `mime` as libmspub names the picture ("image/wmf", "image/emf"); nothing for other pictures,
// and for a metafile that is damaged or draws nothing.
std::optional<Picture> convertMetafile(const std::string &mime, const uint8_t *bytes, size_t size,
                                       const ColourAdjustment &adjust = {});

bool isMetafileMime(const std::string &mime);

} // namespace metafile
