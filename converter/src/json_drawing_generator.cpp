#include "json_drawing_generator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>

#include "metafile/metafile_picture.h"
#include "metafile/picture_crop.h"
#include "metafile/png_reader.h"

#include "field_dates.h"

using librevenge::RVNGPropertyList;
using librevenge::RVNGPropertyListVector;

JsonDrawingGenerator::JsonDrawingGenerator(std::string &output) : output_(output) {
  // One '[' character: the arguments are a count and a character. Whatever an earlier conversion
  // left in the string goes.
  output_.assign(1, '[');
}

// Writes nothing, so the outer array is still open when the generator is gone.
JsonDrawingGenerator::~JsonDrawingGenerator() = default;

// Leaves the operation's array open after its name, for the caller to close. The first call
// appends ["startDocument" and a later one a comma, a line break, then ["endPage".
void JsonDrawingGenerator::begin(const char *name) {
  if (!first_) output_ += ",\n";
  first_ = false;
  output_ += '[';
  writeString(name);
}

// An operation without arguments, such as ["endPage"].
void JsonDrawingGenerator::bare(const char *name) {
  begin(name);
  output_ += ']';
}

// An operation with its properties, such as ["openSpan",{...}]. An empty list still gives {}, so
// the second element is present in this form.
void JsonDrawingGenerator::withList(const char *name, const RVNGPropertyList &propList) {
  begin(name);
  output_ += ',';
  writeList(propList);
  output_ += ']';
}

// Keys come in librevenge's own order (a sorted map); every value is its text form, so the
// stream never holds a JSON number or boolean.
void JsonDrawingGenerator::writeList(const RVNGPropertyList &propList) {
  output_ += '{';
  RVNGPropertyList::Iter entry(propList);
  bool firstEntry = true;
  // rewind() places the iterator before the first entry and next() steps onto it, so an empty list
  // skips the body and leaves {}.
  for (entry.rewind(); entry.next();) {
    if (!firstEntry) output_ += ',';
    firstEntry = false;
    writeString(entry.key());
    output_ += ':';
    // A key holds either a nested vector or a plain value, so the vector is looked for first. It
    // becomes an array of objects, [{...},{...}], or [] when empty.
    if (const RVNGPropertyListVector *vector = entry.child()) {
      output_ += '[';
      RVNGPropertyListVector::Iter element(*vector);
      bool firstElement = true;
      for (element.rewind(); element.next();) {
        if (!firstElement) output_ += ',';
        firstElement = false;
        // Recursion goes as deep as the property lists are nested.
        writeList(element());
      }
      output_ += ']';
    } else if (const librevenge::RVNGProperty *property = entry()) {
      writeString(property->getStr().cstr());
    } else {
      // Keeps the JSON valid for a key with neither a vector nor a value, as the key and its colon
      // are already written.
      output_ += "null";
    }
  }
  output_ += '}';
}

// Byte-wise: UTF-8 passes through untouched (and unchecked), only '"', '\\' and control bytes
// are escaped.
void JsonDrawingGenerator::writeString(const char *text) {
  output_ += '"';
  // Read as unsigned: where char is signed, a UTF-8 byte such as 0xC3 would be negative and pass
  // the control test below. The loop ends at the first zero byte, so the text must be terminated.
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; ++p) {
    switch (*p) {
    case '"': output_ += "\\\""; break;
    case '\\': output_ += "\\\\"; break;
    case '\n': output_ += "\\n"; break;
    case '\r': output_ += "\\r"; break;
    case '\t': output_ += "\\t"; break;
    default:
      if (*p < 0x20) {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\u%04x", *p);
        output_ += escaped;
      } else {
        output_ += static_cast<char>(*p);
      }
    }
  }
  output_ += '"';
}

namespace {

double percentOf(const RVNGPropertyList &p, const char *key, double fallback) {
  const librevenge::RVNGProperty *value = p[key];
  return value ? value->getDouble() : fallback;
}

metafile::ColourAdjustment adjustmentOf(const RVNGPropertyList &p) {
  metafile::ColourAdjustment adjust;
  const librevenge::RVNGProperty *mode = p["draw:color-mode"];
  if (mode && std::string(mode->getStr().cstr()) == "greyscale" && p["draw:red"] && p["draw:green"] && p["draw:blue"]) {
    auto channel = [&](const char *key) {
      return static_cast<uint32_t>(std::clamp(percentOf(p, key, 0), 0.0, 1.0) * 255 + 0.5);
    };
    adjust.tint = channel("draw:red") | channel("draw:green") << 8 | channel("draw:blue") << 16;
  }
  if (p["draw:luminance"])
    adjust.brightness = static_cast<int>(std::lround((std::clamp(percentOf(p, "draw:luminance", 0.5), 0.0, 1.0) - 0.5) * 2 * 255));
  if (p["draw:contrast"]) {
    // ODF's -100 % (all grey) to 100 % back to the factor the parser read it from.
    const double c = std::clamp(percentOf(p, "draw:contrast", 0), -1.0, 0.99);
    adjust.contrast = static_cast<int>(std::lround((c <= 0 ? 1 + c : 1 / (1 - c)) * 256));
  }
  return adjust;
}

// The type a bitmap's first bytes say it is: libmspub names a picture by the record that holds
// it, and a GIF comes in a PNG's record (flowlo's poster); a writer that trusts the name cannot
// read it.
const char *sniffedBitmapType(const librevenge::RVNGString &base64) {
  const std::string head(base64.cstr(), std::min<unsigned long>(base64.size(), 16));
  const librevenge::RVNGBinaryData start(head.c_str());
  const unsigned char *b = start.getDataBuffer();
  const unsigned long n = start.size();
  if (n >= 8 && std::memcmp(b, "\x89PNG\r\n\x1a\n", 8) == 0) return "image/png";
  if (n >= 3 && b[0] == 0xff && b[1] == 0xd8 && b[2] == 0xff) return "image/jpeg";
  if (n >= 6 && (std::memcmp(b, "GIF87a", 6) == 0 || std::memcmp(b, "GIF89a", 6) == 0)) return "image/gif";
  if (n >= 2 && b[0] == 'B' && b[1] == 'M') return "image/bmp";
  if (n >= 4 && (std::memcmp(b, "II*\0", 4) == 0 || std::memcmp(b, "MM\0*", 4) == 0)) return "image/tiff";
  return nullptr;
}

// Whether a PNG's last bytes hold its end chunk (followed by at most a few bytes: libmspub
// hands pictures over with 17 more): the cheap sign of a whole file, read from the base64 text
// without decoding the rest.
bool endsWithPngEnd(const librevenge::RVNGString &base64) {
  const unsigned long size = base64.size();
  if (size < 64 || size % 4) return false;
  const librevenge::RVNGBinaryData tail(std::string(base64.cstr() + size - 64, 64).c_str());
  const unsigned char *b = tail.getDataBuffer();
  for (unsigned long i = 0; i + 8 <= tail.size(); ++i)
    if (std::memcmp(b + i, "\0\0\0\0IEND", 8) == 0) return true;
  return false;
}

metafile::Crop cropOf(const RVNGPropertyList &p) {
  metafile::Crop crop;
  crop.top = percentOf(p, "ombrel:crop-top", 0);
  crop.bottom = percentOf(p, "ombrel:crop-bottom", 0);
  crop.left = percentOf(p, "ombrel:crop-left", 0);
  crop.right = percentOf(p, "ombrel:crop-right", 0);
  return crop;
}

// Whether a JPEG's last bytes hold its end marker (libmspub hands pictures over with 17 more).
bool endsWithJpegEnd(const librevenge::RVNGString &base64) {
  const unsigned long size = base64.size();
  if (size < 64 || size % 4) return false;
  const librevenge::RVNGBinaryData tail(std::string(base64.cstr() + size - 64, 64).c_str());
  const unsigned char *b = tail.getDataBuffer();
  for (unsigned long i = 0; i + 2 <= tail.size(); ++i)
    if (b[i] == 0xff && b[i + 1] == 0xd9) return true;
  return false;
}

} // namespace

// A bitmap picture: the type its bytes say. A PNG is drawn anew into "ombrel:picture" (as
// metafiles are) when the document recolours it (recolouring and brightness then leave the
// style) or when it is cut short (its end chunk missing): then it is drawn as far as it goes
// (the rows it lacks transparent); holding no row at all, it is marked "ombrel:picture-error"
// for the renderer's placeholder, never handed to a writer as it is. Damage inside a file
// that ends whole is left to the writers' decoders. A JPEG cut short or adjusted is redrawn
// by the document library (web/document/view/jpeg-pictures.js); other bitmaps are left to the
// writers, which decode them.
std::optional<RVNGPropertyList> JsonDrawingGenerator::withBitmapChecked(const RVNGPropertyList &p, const char *dataKey) {
  const librevenge::RVNGProperty *mime = p["librevenge:mime-type"];
  const librevenge::RVNGProperty *data = p[dataKey];
  if (!mime || !data) return std::nullopt;
  const std::string named = mime->getStr().cstr();
  if (named != "image/png" && named != "image/jpeg" && named != "image/gif" && named != "image/bmp" &&
      named != "image/tiff")
    return std::nullopt;
  const char *found = sniffedBitmapType(data->getStr());
  const std::string type = found ? found : named;
  RVNGPropertyList out(p);
  bool changed = type != named;
  out.insert("librevenge:mime-type", type.c_str());
  if (type == "image/png") {
    const metafile::ColourAdjustment adjust = adjustmentOf(p);
    if (!adjust.active() && endsWithPngEnd(data->getStr())) return changed ? std::optional(out) : std::nullopt;
    const librevenge::RVNGBinaryData bytes(data->getStr());
    const bool whole = pngIsWhole(bytes.getDataBuffer(), bytes.size());
    if (!whole || adjust.active()) {
      auto raster = decodePng(bytes.getDataBuffer(), bytes.size(), !whole);
      const std::string png = raster ? (adjust.apply(*raster), encodePng(*raster)) : std::string();
      if (!png.empty()) {
        out.insert("ombrel:picture-mime-type", "image/png");
        out.insert("ombrel:picture", librevenge::RVNGBinaryData(reinterpret_cast<const unsigned char *>(png.data()), png.size()));
        for (const char *key : {"draw:color-mode", "draw:red", "draw:green", "draw:blue", "draw:luminance", "draw:contrast"}) out.remove(key);
        changed = true;
      } else if (!whole) {
        out.insert("ombrel:picture-error", "unreadable");
        changed = true;
      }
    }
  }
  if (!changed) return std::nullopt;
  return out;
}

// A WMF or EMF picture (a picture's data or a picture fill) goes out with what the converter's
// metafile player draws of it, SVG or a bitmap, in "ombrel:picture" (base64) and
// "ombrel:picture-mime-type", and "ombrel:metafile" naming what it was; a metafile it cannot
// draw is marked "ombrel:metafile-error". The metafile itself stays for readers of the stream
// that draw it themselves. The picture's
// recolouring ("draw:color-mode" greyscale with the tint in "draw:red", "draw:green" and
// "draw:blue"), brightness ("draw:luminance", 50 % unchanged) and contrast ("draw:contrast", 0 %
// unchanged) are drawn into it, and leave
// the style.
std::optional<RVNGPropertyList> JsonDrawingGenerator::withDrawnMetafile(const RVNGPropertyList &p, const char *dataKey) {
  const librevenge::RVNGProperty *mime = p["librevenge:mime-type"];
  const librevenge::RVNGProperty *data = p[dataKey];
  if (!mime || !data) return std::nullopt;
  const std::string type = mime->getStr().cstr();
  if (!metafile::isMetafileMime(type)) return withBitmapChecked(p, dataKey);
  const librevenge::RVNGBinaryData bytes(data->getStr());
  RVNGPropertyList out(p);
  out.insert("ombrel:metafile", type.c_str());
  const metafile::ColourAdjustment adjust = adjustmentOf(p);
  const auto &picture = metafiles_.convert(type, bytes.getDataBuffer(), bytes.size(), adjust);
  if (!picture) {
    out.insert("ombrel:metafile-error", "unreadable");
    return out;
  }
  if (adjust.active() && picture->adjusted)
    for (const char *key : {"draw:color-mode", "draw:red", "draw:green", "draw:blue", "draw:luminance", "draw:contrast"}) out.remove(key);
  out.insert("ombrel:picture-mime-type", picture->mime.c_str());
  out.insert("ombrel:picture", librevenge::RVNGBinaryData(reinterpret_cast<const unsigned char *>(picture->bytes.data()),
                                                          picture->bytes.size()));
  return out;
}

// A picture the document crops ("ombrel:crop-top", "-bottom", "-left", "-right": fractions of
// its size, from the parser) goes out as an SVG in "ombrel:picture" that draws what is left of
// it, the drawn picture when there is one, else the bitmap; the crop leaves the style. A JPEG
// cut short or adjusted (recoloured, brightened, contrasted) keeps its crop for the renderer,
// which redraws it, adjusted and cropped, from what the browser decodes.
std::optional<RVNGPropertyList> JsonDrawingGenerator::withCropDrawn(const RVNGPropertyList &p, const char *dataKey) {
  const metafile::Crop crop = cropOf(p);
  if (!crop.active() || p["ombrel:picture-error"] || p["ombrel:metafile-error"]) return std::nullopt;
  const librevenge::RVNGProperty *drawn = p["ombrel:picture"];
  const librevenge::RVNGProperty *data = drawn ? drawn : p[dataKey];
  const librevenge::RVNGProperty *mime = drawn ? p["ombrel:picture-mime-type"] : p["librevenge:mime-type"];
  if (!data || !mime) return std::nullopt;
  const std::string type = mime->getStr().cstr();
  if (type == "image/jpeg" && !drawn && (!endsWithJpegEnd(data->getStr()) || adjustmentOf(p).active())) return std::nullopt;
  char numbers[96];
  std::snprintf(numbers, sizeof numbers, "%.6f %.6f %.6f %.6f", crop.top, crop.bottom, crop.left, crop.right);
  uint32_t hash = 2166136261u;
  for (const std::string &part : {std::string(data->getStr().cstr()), std::string(numbers)})
    for (unsigned char c : part) hash = (hash ^ c) * 16777619u;
  char prefix[16];
  std::snprintf(prefix, sizeof prefix, "m%08x-", hash);
  const std::string svg = metafile::croppedSvg(type, data->getStr().cstr(), crop, prefix);
  RVNGPropertyList out(p);
  out.insert("ombrel:picture-mime-type", "image/svg+xml");
  out.insert("ombrel:picture", librevenge::RVNGBinaryData(reinterpret_cast<const unsigned char *>(svg.data()), svg.size()));
  for (const char *key : {"ombrel:crop-top", "ombrel:crop-bottom", "ombrel:crop-left", "ombrel:crop-right"}) out.remove(key);
  return out;
}

// What the converter draws of a picture: the metafile player's drawing or the bitmap checked,
// then its crop.
std::optional<RVNGPropertyList> JsonDrawingGenerator::withPictureDrawn(const RVNGPropertyList &p, const char *dataKey) {
  const auto drawn = withDrawnMetafile(p, dataKey);
  auto cropped = withCropDrawn(drawn ? *drawn : p, dataKey);
  return cropped ? cropped : drawn;
}

void JsonDrawingGenerator::startDocument(const RVNGPropertyList &p) { withList("startDocument", p); }
void JsonDrawingGenerator::endDocument() {
  writeProperties();  // a parser that gave no "meta"
  bare("endDocument");
}
void JsonDrawingGenerator::setDocumentMetaData(const RVNGPropertyList &p) {
  withList("meta", p);
  writeProperties();
}
void JsonDrawingGenerator::documentProperties(const RVNGPropertyList &p) {
  properties_ = p;
  propertiesWritten_ = false;
}
void JsonDrawingGenerator::writeProperties() {
  if (propertiesWritten_) return;
  propertiesWritten_ = true;
  withList("documentProperties", properties_);
}
void JsonDrawingGenerator::defineEmbeddedFont(const RVNGPropertyList &p) { withList("font", p); }
void JsonDrawingGenerator::startPage(const RVNGPropertyList &p) {
  writeProperties();
  withList("startPage", p);
}
void JsonDrawingGenerator::endPage() { bare("endPage"); }
void JsonDrawingGenerator::startMasterPage(const RVNGPropertyList &p) { withList("startMasterPage", p); }
void JsonDrawingGenerator::endMasterPage() { bare("endMasterPage"); }
void JsonDrawingGenerator::setStyle(const RVNGPropertyList &p) {
  if (const auto drawn = withPictureDrawn(p, "draw:fill-image")) return withList("setStyle", *drawn);
  withList("setStyle", p);
}
void JsonDrawingGenerator::startLayer(const RVNGPropertyList &p) { withList("startLayer", p); }
void JsonDrawingGenerator::endLayer() { bare("endLayer"); }
void JsonDrawingGenerator::startEmbeddedGraphics(const RVNGPropertyList &p) {
  withList("startEmbeddedGraphics", p);
}
void JsonDrawingGenerator::endEmbeddedGraphics() { bare("endEmbeddedGraphics"); }
void JsonDrawingGenerator::openGroup(const RVNGPropertyList &p) { withList("openGroup", p); }
void JsonDrawingGenerator::closeGroup() { bare("closeGroup"); }
void JsonDrawingGenerator::drawRectangle(const RVNGPropertyList &p) { withList("drawRectangle", p); }
void JsonDrawingGenerator::drawEllipse(const RVNGPropertyList &p) { withList("drawEllipse", p); }
void JsonDrawingGenerator::drawPolygon(const RVNGPropertyList &p) { withList("drawPolygon", p); }
void JsonDrawingGenerator::drawPolyline(const RVNGPropertyList &p) { withList("drawPolyline", p); }
void JsonDrawingGenerator::drawPath(const RVNGPropertyList &p) { withList("drawPath", p); }
void JsonDrawingGenerator::drawGraphicObject(const RVNGPropertyList &p) {
  if (const auto drawn = withPictureDrawn(p, "office:binary-data")) return withList("drawGraphicObject", *drawn);
  withList("drawGraphicObject", p);
}
void JsonDrawingGenerator::drawConnector(const RVNGPropertyList &p) { withList("drawConnector", p); }
void JsonDrawingGenerator::startTextObject(const RVNGPropertyList &p) { withList("startTextObject", p); }
void JsonDrawingGenerator::endTextObject() { bare("endTextObject"); }
void JsonDrawingGenerator::startTableObject(const RVNGPropertyList &p) {
  withList("startTableObject", p);
}
void JsonDrawingGenerator::openTableRow(const RVNGPropertyList &p) { withList("openTableRow", p); }
void JsonDrawingGenerator::closeTableRow() { bare("closeTableRow"); }
void JsonDrawingGenerator::openTableCell(const RVNGPropertyList &p) { withList("openTableCell", p); }
void JsonDrawingGenerator::closeTableCell() { bare("closeTableCell"); }
void JsonDrawingGenerator::insertCoveredTableCell(const RVNGPropertyList &p) {
  withList("coveredCell", p);
}
void JsonDrawingGenerator::endTableObject() { bare("endTableObject"); }
void JsonDrawingGenerator::insertTab() { bare("tab"); }
void JsonDrawingGenerator::insertSpace() { bare("space"); }
void JsonDrawingGenerator::insertText(const librevenge::RVNGString &text) {
  begin("text");
  output_ += ',';
  writeString(text.cstr());
  output_ += ']';
}
void JsonDrawingGenerator::insertLineBreak() { bare("lineBreak"); }
void JsonDrawingGenerator::insertField(const RVNGPropertyList &p) { withList("field", p); }
void JsonDrawingGenerator::openOrderedListLevel(const RVNGPropertyList &p) {
  withList("openOrderedList", p);
}
void JsonDrawingGenerator::openUnorderedListLevel(const RVNGPropertyList &p) {
  withList("openUnorderedList", p);
}
void JsonDrawingGenerator::closeOrderedListLevel() { bare("closeList"); }
void JsonDrawingGenerator::closeUnorderedListLevel() { bare("closeList"); }
// A list element is written as a paragraph: the renderer treats both alike.
void JsonDrawingGenerator::openListElement(const RVNGPropertyList &p) { withList("openParagraph", p); }
void JsonDrawingGenerator::closeListElement() { bare("closeParagraph"); }
void JsonDrawingGenerator::defineParagraphStyle(const RVNGPropertyList &p) {
  withList("defineParagraphStyle", p);
}
void JsonDrawingGenerator::openParagraph(const RVNGPropertyList &p) { withList("openParagraph", p); }
void JsonDrawingGenerator::closeParagraph() { bare("closeParagraph"); }
void JsonDrawingGenerator::defineCharacterStyle(const RVNGPropertyList &p) {
  withList("defineCharacterStyle", p);
}
// A date or time field's span comes without text (the file keeps a placeholder): it shows the
// document's last-saved date, as an archive copy prints it, in the field's format; nothing when
// the document gives no date.
void JsonDrawingGenerator::openSpan(const RVNGPropertyList &p) {
  withList("openSpan", p);
  const librevenge::RVNGProperty *field = p["ombrel:field"];
  const librevenge::RVNGProperty *format = p["ombrel:field-format"];
  const librevenge::RVNGProperty *saved = properties_["saved"];
  if (!field || !format || !saved) return;
  const std::string kind = field->getStr().cstr();
  if (kind != "date" && kind != "time") return;
  const std::string shown = fieldDateText(format->getStr().cstr(), saved->getStr().cstr());
  if (!shown.empty()) insertText(librevenge::RVNGString(shown.c_str()));
}
void JsonDrawingGenerator::closeSpan() { bare("closeSpan"); }
void JsonDrawingGenerator::openLink(const RVNGPropertyList &p) { withList("openLink", p); }
void JsonDrawingGenerator::closeLink() { bare("closeLink"); }
