#include "metafile_picture.h"

#include <cstdio>

#include "players.h"

namespace metafile {

bool isMetafileMime(const std::string &mime) {
  return mime == "image/wmf" || mime == "image/emf" || mime == "image/x-wmf" || mime == "image/x-emf";
}

const std::optional<Picture> &PictureCache::convert(const std::string &mime, const uint8_t *bytes, size_t size,
                                                   const ColourAdjustment &adjust) {
  std::string key = mime + '\n' + std::to_string(adjust.tint ? *adjust.tint : 0x1000000u) + '\n' +
                    std::to_string(adjust.brightness) + '\n' + std::to_string(adjust.contrast) + '\n';
  key.append(reinterpret_cast<const char *>(bytes), size);
  const auto found = kept_.find(key);
  if (found != kept_.end()) return found->second;
  auto picture = convertMetafile(mime, bytes, size, adjust);
  const size_t cost = key.size() + (picture ? picture->bytes.size() : 0);
  if (keptBytes_ + cost > MAX_KEPT) {
    last_ = std::move(picture);
    return last_;
  }
  keptBytes_ += cost;
  return kept_.emplace(std::move(key), std::move(picture)).first->second;
}

std::optional<Picture> convertMetafile(const std::string &mime, const uint8_t *bytes, size_t size,
                                       const ColourAdjustment &adjust) {
  if (!isMetafileMime(mime)) return std::nullopt;
  // Ids from the picture's bytes: the same picture gets the same ids, two pictures of a page
  // (almost always) different ones.
  uint32_t hash = 2166136261u;
  for (size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 16777619u;
  char prefix[16];
  std::snprintf(prefix, sizeof prefix, "m%08x-", hash);
  try {
    // An EMF starts with its header record (type 1); a WMF never does.
    const bool emf = size >= 44 && bytes[0] == 1 && bytes[1] == 0 && bytes[2] == 0 && bytes[3] == 0 &&
                     bytes[40] == ' ' && bytes[41] == 'E' && bytes[42] == 'M' && bytes[43] == 'F';
    return emf ? playEmf(bytes, size, prefix, adjust) : playWmf(bytes, size, prefix, adjust);
  } catch (...) {
    // Memory exhausted by a damaged picture: it stays undrawn, the document goes on.
    return std::nullopt;
  }
}

} // namespace metafile
