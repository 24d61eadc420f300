#include "picture_crop.h"

#include <cstdio>

namespace metafile {

namespace {

// The picture's own size in the SVG's units: enough digits for a crop of a few pixels of any
// picture, fixed decimals for the same bytes in every build.
constexpr double SIDE = 10000;

std::string number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", v);
  return text;
}

} // namespace

bool Crop::active() const {
  return (top != 0 || bottom != 0 || left != 0 || right != 0) && top + bottom < 1 && left + right < 1;
}

std::string croppedSvg(const std::string &mime, const std::string &base64, const Crop &crop,
                       const std::string &idPrefix) {
  const std::string x = number(crop.left * SIDE), y = number(crop.top * SIDE);
  const std::string w = number((1 - crop.left - crop.right) * SIDE), h = number((1 - crop.top - crop.bottom) * SIDE);
  const std::string x1 = number((1 - crop.right) * SIDE), y1 = number((1 - crop.bottom) * SIDE);
  const std::string id = idPrefix + "crop";
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"" + x + " " + y + " " + w + " " + h + "\" width=\"" + w +
         "\" height=\"" + h + "\" preserveAspectRatio=\"none\">\n<defs><clipPath id=\"" + id + "\"><path d=\"M " + x +
         " " + y + " L " + x1 + " " + y + " L " + x1 + " " + y1 + " L " + x + " " + y1 + " Z\"/></clipPath></defs>\n" +
         "<g clip-path=\"url(#" + id + ")\">\n<image x=\"0\" y=\"0\" width=\"" + number(SIDE) + "\" height=\"" +
         number(SIDE) + "\" preserveAspectRatio=\"none\" href=\"data:" + mime + ";base64," + base64 + "\"/>\n</g>\n</svg>\n";
}

} // namespace metafile
