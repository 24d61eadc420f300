// A WMF or EMF picture of the document turned into what every writer can draw: SVG, or the
// bitmap alone when the metafile only wraps one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "gdi_canvas.h"

namespace metafile {

// `mime` as libmspub names the picture ("image/wmf", "image/emf"); nothing for other pictures,
// and for a metafile that is damaged or draws nothing.
std::optional<Picture> convertMetafile(const std::string &mime, const uint8_t *bytes, size_t size,
                                       const ColourAdjustment &adjust = {});

bool isMetafileMime(const std::string &mime);

// Converted pictures of one document by their bytes and adjustment: clip art used on several
// pages, or a logo on a master page, is drawn once.
class PictureCache {
public:
  const std::optional<Picture> &convert(const std::string &mime, const uint8_t *bytes, size_t size,
                                        const ColourAdjustment &adjust);

private:
  static constexpr size_t MAX_KEPT = 64u << 20; // bytes of keys and pictures together
  std::map<std::string, std::optional<Picture>> kept_;
  size_t keptBytes_ = 0;
  std::optional<Picture> last_;
};

} // namespace metafile
