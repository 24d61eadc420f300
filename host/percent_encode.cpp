/*
 * Escapes byte by byte, so a UTF-8 letter becomes one triplet for each of its bytes: "é" gives
 * "%C3%A9".
 */
#include "percent_encode.h"

namespace ombrel {
namespace {

bool keptInSegment(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '-': case '.': case '_': case '~':                       // unreserved
    case '$': case '&': case '+': case ':': case '=': case '@':   // harmless inside a segment
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string escapePathSegment(std::string_view text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  // The bytes must be unsigned: a negative char shifted right would index outside the hex table.
  for (unsigned char c : text) {
    if (keptInSegment(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string fileUri(std::string_view absolutePath) {
  std::string uri = "file://";
  while (!absolutePath.empty()) {
    auto slash = absolutePath.find('/');
    uri += escapePathSegment(absolutePath.substr(0, slash));
    if (slash == std::string_view::npos) break;
    uri += '/';
    absolutePath.remove_prefix(slash + 1);
  }
  return uri;
}

}  // namespace ombrel
