// Metafile strings as UTF-8: UTF-16 (EMF's wide records), or 8-bit text in the code page its
// font's character set selects (WMF and EMF's ANSI records).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace metafile {

std::string utf16ToUtf8(const uint8_t *bytes, size_t units);
// Symbol fonts (charset 2) keep their codes, as U+F0xx: the renderer maps them to characters.
std::string ansiToUtf8(const uint8_t *bytes, size_t length, int charset);

} // namespace metafile
