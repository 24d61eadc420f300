#include "property_sets.h"

#include <cstdio>
#include <cstring>
#include <span>
#include <memory>
#include <string>
#include <vector>

#include <unicode/ucnv.h>
#include <unicode/ustring.h>

namespace {

// Property set streams hold a few hundred bytes of text and a preview picture; beyond this the
// stream is not one.
constexpr unsigned long kMostStreamBytes = 4ul << 20;

// Format identifiers as stored (the first three fields little-endian).
constexpr unsigned char kSummary[16] = {0xe0, 0x85, 0x9f, 0xf2, 0xf9, 0x4f, 0x68, 0x10,
                                        0xab, 0x91, 0x08, 0x00, 0x2b, 0x27, 0xb3, 0xd9};
constexpr unsigned char kDocSummary[16] = {0x02, 0xd5, 0xcd, 0xd5, 0x9c, 0x2e, 0x1b, 0x10,
                                           0x93, 0x97, 0x08, 0x00, 0x2b, 0x2c, 0xf9, 0xae};

enum : uint16_t { VT_I2 = 0x02, VT_I4 = 0x03, VT_LPSTR = 0x1e, VT_LPWSTR = 0x1f, VT_FILETIME = 0x40, VT_CF = 0x47 };
constexpr uint32_t kCodePageProperty = 1;
constexpr uint32_t kThumbnailProperty = 17;
constexpr uint32_t kVersionProperty = 23;  // of the document summary: the application's version

struct Named {
  uint32_t id;
  const char *key;
};
constexpr Named kSummaryKeys[] = {{2, "title"},      {3, "subject"},   {4, "author"},  {5, "keywords"},
                                  {6, "comments"},   {7, "template"},  {8, "lastAuthor"}, {11, "printed"},
                                  {12, "created"},   {13, "saved"},    {18, "application"}};
constexpr Named kDocSummaryKeys[] = {{2, "category"}, {14, "manager"}, {15, "company"}};

// Bounds-checked little-endian reads over one stream's bytes.
class Bytes {
public:
  explicit Bytes(std::vector<unsigned char> data) : data_(std::move(data)) {}
  bool has(size_t at, size_t n) const { return at <= data_.size() && n <= data_.size() - at; }
  uint16_t u16(size_t at) const { return has(at, 2) ? uint16_t(data_[at] | data_[at + 1] << 8) : 0; }
  uint32_t u32(size_t at) const { return has(at, 4) ? uint32_t(u16(at)) | uint32_t(u16(at + 2)) << 16 : 0; }
  uint64_t u64(size_t at) const { return has(at, 8) ? uint64_t(u32(at)) | uint64_t(u32(at + 4)) << 32 : 0; }
  const unsigned char *at(size_t at) const { return data_.data() + at; }

private:
  std::vector<unsigned char> data_;
};

std::vector<unsigned char> readWhole(librevenge::RVNGInputStream &input, const char *name) {
  std::unique_ptr<librevenge::RVNGInputStream> sub(input.getSubStreamByName(name));
  if (!sub) return {};
  unsigned long got = 0;
  const unsigned char *data = sub->read(kMostStreamBytes, got);
  if (!data || !sub->isEnd()) return {};
  return {data, data + got};
}

// Text in a Windows code page (1200 is UTF-16LE, 65001 UTF-8) as UTF-8, cut at its first NUL;
// empty when ICU has no converter for it.
std::string decoded(const unsigned char *bytes, size_t size, uint16_t codePage) {
  const std::string name = codePage == 1200 ? "UTF-16LE" : codePage == 65001 ? "UTF-8" : "windows-" + std::to_string(codePage);
  UErrorCode status = U_ZERO_ERROR;
  UConverter *converter = ucnv_open(name.c_str(), &status);
  if (U_FAILURE(status)) return {};
  std::vector<UChar> wide(size + 1);
  int32_t n = ucnv_toUChars(converter, wide.data(), int32_t(wide.size()), reinterpret_cast<const char *>(bytes),
                            int32_t(size), &status);
  ucnv_close(converter);
  if (U_FAILURE(status)) return {};
  int32_t end = 0;
  while (end < n && wide[end] != 0) ++end;
  std::string out(size_t(end) * 3 + 1, '\0');
  int32_t written = 0;
  status = U_ZERO_ERROR;
  u_strToUTF8(out.data(), int32_t(out.size()), &written, wide.data(), end, &status);
  if (U_FAILURE(status)) return {};
  out.resize(size_t(written));
  // Outer spaces and line ends are the writer's padding, not the user's words.
  const auto first = out.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return out.substr(first, out.find_last_not_of(" \t\r\n") - first + 1);
}

// The preview picture's kind from a VT_CF value: a clipboard format (CF_METAFILEPICT 3,
// CF_DIB 8, CF_ENHMETAFILE 14) given as a Windows clipboard format (tag -1).
const char *thumbnailKind(const Bytes &b, size_t at) {
  if (b.u32(at) < 8 || b.u32(at + 4) != 0xffffffffu) return nullptr;
  switch (b.u32(at + 8)) {
    case 3: return "wmf";
    case 8: return "dib";
    case 14: return "emf";
    default: return nullptr;
  }
}

// One property set of a stream: the keys of `names` it holds go into `out` (and the preview
// picture's kind, for the summary set).
void readSet(const Bytes &b, size_t start, std::span<const Named> names, bool summary,
             librevenge::RVNGPropertyList &out) {
  const uint32_t count = b.u32(start + 4);
  if (!b.has(start + 8, size_t(count) * 8)) return;
  uint16_t codePage = 1252;
  for (uint32_t i = 0; i < count; ++i) {
    if (b.u32(start + 8 + i * 8) != kCodePageProperty) continue;
    const size_t at = start + b.u32(start + 12 + i * 8);
    if (b.u16(at) == VT_I2) codePage = b.u16(at + 4);
  }
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t id = b.u32(start + 8 + i * 8);
    const size_t at = start + size_t(b.u32(start + 12 + i * 8));
    if (!b.has(at, 8)) continue;
    const uint16_t type = b.u16(at);
    if (summary && id == kThumbnailProperty && type == VT_CF) {
      if (const char *kind = thumbnailKind(b, at + 4)) out.insert("thumbnail", kind);
      continue;
    }
    if (!summary && id == kVersionProperty && type == VT_I4) {
      const uint32_t v = b.u32(at + 4);
      if (v >> 16) out.insert("appVersion", std::to_string(v >> 16).c_str());  // the low half is a build number
      continue;
    }
    const char *key = nullptr;
    for (const auto &n : names)
      if (n.id == id) key = n.key;
    if (!key) continue;
    std::string text;
    const uint32_t size = b.u32(at + 4);
    if (type == VT_LPSTR && b.has(at + 8, size)) {
      text = decoded(b.at(at + 8), size, codePage);
    } else if (type == VT_LPWSTR && size < kMostStreamBytes / 2 && b.has(at + 8, size_t(size) * 2)) {
      text = decoded(b.at(at + 8), size_t(size) * 2, 1200);
    } else if (type == VT_FILETIME) {
      text = fileTimeText(b.u64(at + 4)).cstr();
    }
    if (!text.empty()) out.insert(key, text.c_str());
  }
}

void readStream(librevenge::RVNGInputStream &input, const char *name, const unsigned char (&fmtid)[16],
                std::span<const Named> names, librevenge::RVNGPropertyList &out) {
  const Bytes b(readWhole(input, name));
  if (!b.has(0, 28) || b.u16(0) != 0xfffe) return;
  const uint32_t sets = b.u32(24);
  for (uint32_t s = 0; s < sets && s < 2; ++s) {
    const size_t entry = 28 + size_t(s) * 20;
    if (b.has(entry, 20) && std::memcmp(b.at(entry), fmtid, 16) == 0) readSet(b, b.u32(entry + 16), names, &fmtid == &kSummary, out);
  }
}

// The compound file's root entry: its creation and modification times, which Publisher keeps
// instead of the summary's dates (the modification time is that of the last save).
void rootEntryTimes(librevenge::RVNGInputStream &input, librevenge::RVNGPropertyList &out) {
  input.seek(0, librevenge::RVNG_SEEK_SET);
  unsigned long got = 0;
  const unsigned char *head = input.read(512, got);
  if (!head || got != 512) return;
  const Bytes header({head, head + 512});
  const uint16_t shift = header.u16(30);
  if (shift != 9 && shift != 12) return;
  const uint64_t entry = (uint64_t(header.u32(48)) + 1) << shift;
  if (input.seek(long(entry), librevenge::RVNG_SEEK_SET) != 0) return;
  const unsigned char *data = input.read(128, got);
  if (!data || got != 128) return;
  const Bytes root({data, data + 128});
  if (root.u16(64) != 22 || root.at(66)[0] != 5) return;  // "Root Entry", a root storage
  if (!out["created"]) {
    const auto created = fileTimeText(root.u64(100));
    if (!created.empty()) out.insert("created", created);
  }
  if (!out["saved"]) {
    const auto saved = fileTimeText(root.u64(108));
    if (!saved.empty()) out.insert("saved", saved);
  }
}

} // namespace

librevenge::RVNGString fileTimeText(uint64_t fileTime) {
  constexpr int64_t kUnixFrom1601 = 11644473600;
  if (fileTime == 0) return {};
  const int64_t sec = int64_t(fileTime / 10000000) - kUnixFrom1601;
  int64_t days = sec / 86400;
  int64_t secOfDay = sec % 86400;
  if (secOfDay < 0) secOfDay += 86400, days -= 1;
  // Civil date from days since 1970-01-01 (proleptic Gregorian calendar).
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t dayOfEra = days - era * 146097;
  const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const int64_t mp = (5 * dayOfYear + 2) / 153;
  const int64_t day = dayOfYear - (153 * mp + 2) / 5 + 1;
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const int64_t year = yearOfEra + era * 400 + (month <= 2);
  if (year > 9999) return {};
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", int(year), int(month), int(day),
                int(secOfDay / 3600), int(secOfDay / 60 % 60), int(secOfDay % 60));
  return text;
}

std::string previewMetafile(librevenge::RVNGInputStream &input) {
  std::string out;
  if (input.isStructured()) {
    const Bytes b(readWhole(input, "\005SummaryInformation"));
    if (b.has(0, 48) && b.u16(0) == 0xfffe && std::memcmp(b.at(28), kSummary, 16) == 0) {
      const size_t start = b.u32(44);
      const uint32_t count = b.u32(start + 4);
      for (uint32_t i = 0; b.has(start + 8, size_t(count) * 8) && i < count; ++i) {
        if (b.u32(start + 8 + i * 8) != kThumbnailProperty) continue;
        const size_t at = start + size_t(b.u32(start + 12 + i * 8));
        const uint32_t size = b.u32(at + 4);
        // VT_CF, its size, the clipboard tag and format, the METAFILEPICT header, the metafile.
        const char *kind = b.u16(at) == VT_CF ? thumbnailKind(b, at + 4) : nullptr;
        if (kind && std::strcmp(kind, "wmf") == 0 && size > 16 && b.has(at + 8, size))
          out.assign(reinterpret_cast<const char *>(b.at(at + 24)), size - 16);
      }
    }
  }
  input.seek(0, librevenge::RVNG_SEEK_SET);
  return out;
}

librevenge::RVNGPropertyList readPropertySets(librevenge::RVNGInputStream &input) {
  librevenge::RVNGPropertyList out;
  if (input.isStructured()) {
    readStream(input, "\005SummaryInformation", kSummary, kSummaryKeys, out);
    readStream(input, "\005DocumentSummaryInformation", kDocSummary, kDocSummaryKeys, out);
    rootEntryTimes(input, out);
  }
  input.seek(0, librevenge::RVNG_SEEK_SET);
  return out;
}
