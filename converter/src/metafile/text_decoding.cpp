/*
 * Turns both kinds of metafile string into UTF-8, stopping at the first zero or at the given
 * length. 8-bit text goes through an ICU converter to UTF-16 and then through utf16ToUtf8, so both
 * paths share the surrogate handling; symbol text and the fallback skip ICU.
 */
#include "text_decoding.h"

#include <memory>
#include <vector>

#include <unicode/ucnv.h>

namespace metafile {

namespace {

void putUtf8(std::string &out, uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xc0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3f));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xe0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (c & 0x3f));
  } else {
    out += static_cast<char>(0xf0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (c & 0x3f));
  }
}

// Charsets not listed, 0 among them, are read as windows-1252.
const char *codePage(int charset) {
  switch (charset) {
  case 238: return "windows-1250";
  case 204: return "windows-1251";
  case 161: return "windows-1253";
  case 162: return "windows-1254";
  case 177: return "windows-1255";
  case 178: return "windows-1256";
  case 186: return "windows-1257";
  case 128: return "windows-932";
  case 134: return "windows-936";
  case 136: return "windows-950";
  default: return "windows-1252";
  }
}

struct ConverterClose {
  void operator()(UConverter *c) const { ucnv_close(c); }
};

} // namespace

std::string utf16ToUtf8(const uint8_t *bytes, size_t units) {
  std::string out;
  for (size_t i = 0; i < units; ++i) {
    uint32_t c = bytes[2 * i] | (bytes[2 * i + 1] << 8);
    if (c >= 0xd800 && c < 0xdc00 && i + 1 < units) {
      const uint32_t low = bytes[2 * i + 2] | (bytes[2 * i + 3] << 8);
      if (low >= 0xdc00 && low < 0xe000) {
        // A pair makes one character: d83d de00 gives 0x1f600. The second unit is consumed here.
        c = 0x10000 + ((c - 0xd800) << 10) + (low - 0xdc00);
        ++i;
      }
    }
    // A surrogate still here has no partner and can't be encoded, so it becomes the replacement
    // character.
    if (c >= 0xd800 && c < 0xe000) c = 0xfffd;
    if (c == 0) break;
    putUtf8(out, c);
  }
  return out;
}

std::string ansiToUtf8(const uint8_t *bytes, size_t length, int charset) {
  std::string out;
  if (charset == 2) {
    // Byte 0x41 becomes U+F041; control codes below 0x20 stay as they are.
    for (size_t i = 0; i < length && bytes[i]; ++i) putUtf8(out, bytes[i] < 0x20 ? bytes[i] : 0xf000 + bytes[i]);
    return out;
  }
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UConverter, ConverterClose> converter(ucnv_open(codePage(charset), &status));
  if (U_FAILURE(status) || !converter) {
    // Without a converter each byte is taken as its own code point, which keeps ASCII readable.
    for (size_t i = 0; i < length && bytes[i]; ++i) putUtf8(out, bytes[i]);
    return out;
  }
  size_t end = 0;
  while (end < length && bytes[end]) ++end;
  // Two units a byte and a few spare, so the converted text and its terminator fit.
  std::vector<UChar> wide(end * 2 + 4);
  const int32_t n = ucnv_toUChars(converter.get(), wide.data(), static_cast<int32_t>(wide.size()),
                                  reinterpret_cast<const char *>(bytes), static_cast<int32_t>(end), &status);
  if (U_FAILURE(status)) return out;
  return utf16ToUtf8(reinterpret_cast<const uint8_t *>(wide.data()), n);
}

} // namespace metafile
