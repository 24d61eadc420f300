// A picture's crop as the document gives it: what is cut from each side before the rest is
// stretched over the picture's box.
#pragma once

#include <string>

namespace metafile {

struct Crop {
  // Fractions of the picture's size; a negative one is a margin around it.
  double top = 0, bottom = 0, left = 0, right = 0;

  // Something to cut, and something left once cut.
  bool active() const;
};

// An SVG (the player's vocabulary) that draws the picture `mime` (its bytes in base64) with
// `crop` taken off, at the size of what is left; ids start with `idPrefix`.
std::string croppedSvg(const std::string &mime, const std::string &base64, const Crop &crop,
                       const std::string &idPrefix);

} // namespace metafile
