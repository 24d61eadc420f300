// The converter's metafile player: pictures of the fixtures (cut from corpus documents) and small
// metafiles written here record by record.
#include "metafile/metafile_picture.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include <librevenge/librevenge.h>

#include "json_drawing_generator.h"

namespace {

// A file that cannot be opened comes back as an empty string, not as a failure here; the caller
// learns of it only through what it asserts next.
std::string fixture(const char *name) {
  std::ifstream in(std::string(METAFILE_DIR) + "/" + name, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::optional<metafile::Picture> convert(const std::string &mime, const std::string &bytes) {
  return metafile::convertMetafile(mime, reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
}

// PNG numbers have their high byte first. The casts to uint8_t are needed because a plain char may
// be signed: byte 0x89 would widen to a negative int and its sign bits would cover the higher
// bytes. The caller keeps all four bytes inside the string.
uint32_t be32(const std::string &s, size_t at) {
  return static_cast<uint8_t>(s[at]) << 24 | static_cast<uint8_t>(s[at + 1]) << 16 |
         static_cast<uint8_t>(s[at + 2]) << 8 | static_cast<uint8_t>(s[at + 3]);
}

// The order used in metafiles and their bitmaps, low byte first: 01 02 00 00 reads as 0x0201, that
// is 513.
uint32_t le32(const std::string &s, size_t at) {
  return static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1]) << 8 |
         static_cast<uint8_t>(s[at + 2]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(s[at + 3])) << 24;
}

// An 8-bit RGB or RGBA PNG back to RGBA rows, top first (the chunks' CRCs checked on the way).
struct Decoded {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgba;
};

// Walks the chunks, joins the pixel data, inflates it in one go and then undoes each row's filter.
// It knows only 8-bit samples, colour types 2 and 6 and no interlacing. Its checks are EXPECTs, so
// it carries on after a mismatch and still returns what it has.
Decoded decodePng(const std::string &png) {
  Decoded out;
  EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  std::string idat;
  unsigned channels = 0;
  // A chunk is 4 bytes of length, 4 of type, the data and 4 of CRC, so 12 bytes is the smallest
  // one and also the overhead in each step.
  for (size_t at = 8; at + 12 <= png.size();) {
    const uint32_t length = be32(png, at);
    const std::string type = png.substr(at + 4, 4);
    // The CRC covers type and data but not the length field. For an IHDR of 13 bytes that is 17
    // bytes from at + 4, with the stored CRC at at + 21.
    const uLong crc = crc32(0, reinterpret_cast<const Bytef *>(png.data() + at + 4), length + 4);
    EXPECT_EQ(crc, be32(png, at + 8 + length)) << type;
    if (type == "IHDR") {
      out.width = be32(png, at + 8), out.height = be32(png, at + 12);
      // The data starts at at + 8: width, height, bit depth at at + 16, colour type at at + 17.
      // Type 6 is RGBA; anything else is taken as RGB.
      channels = png[at + 17] == 6 ? 4 : 3;
    } else if (type == "IDAT") {
      // Several IDAT chunks form one zlib stream, cut at arbitrary places, so they have to be
      // joined before inflating.
      idat += png.substr(at + 8, length);
    }
    at += 12 + length;
  }
  const size_t stride = out.width * channels;
  // Each row carries a filter byte in front: two RGB pixels make a stride of 6 and 7 bytes per
  // row.
  std::vector<uint8_t> raw((stride + 1) * out.height);
  uLongf size = raw.size();
  EXPECT_EQ(uncompress(raw.data(), &size, reinterpret_cast<const Bytef *>(idat.data()), idat.size()), Z_OK);
  // The row above the first one counts as zeros, which lets the filters that look upwards work on
  // row 0 without a special case.
  std::vector<uint8_t> previous(stride, 0), row(stride);
  for (uint32_t y = 0; y < out.height; ++y) {
    const uint8_t filter = raw[y * (stride + 1)];
    const uint8_t *src = &raw[y * (stride + 1) + 1];
    for (size_t i = 0; i < stride; ++i) {
      // Left, above and above left, each one whole pixel back and not one byte, so red is
      // predicted from red. They come from rows already unfiltered; pixels outside the left edge
      // count as 0.
      const int a = i >= channels ? row[i - channels] : 0, b = previous[i], c = i >= channels ? previous[i - channels] : 0;
      int p = 0;
      if (filter == 1) p = a;
      if (filter == 2) p = b;
      if (filter == 3) p = (a + b) / 2;
      if (filter == 4) {
        // The Paeth filter takes the neighbour nearest to a + b - c, ties going to left, then
        // above. With a = 10, b = 20, c = 15 the estimate is 15, the distances are 5, 5 and 0, and
        // c is chosen.
        const int e = a + b - c, pa = std::abs(e - a), pb = std::abs(e - b), pc = std::abs(e - c);
        p = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      // The sum wraps at 256, as PNG filters require: 250 + 10 gives 4.
      row[i] = static_cast<uint8_t>(src[i] + p);
    }
    for (uint32_t x = 0; x < out.width; ++x) {
      for (unsigned k = 0; k < 3; ++k) out.rgba.push_back(row[x * channels + k]);
      out.rgba.push_back(channels == 4 ? row[x * 4 + 3] : 255);
    }
    previous = row;
  }
  return out;
}

// The subpaths of a path's d (M ... Z, straight segments only) as polygons.
std::vector<std::vector<std::pair<double, double>>> contours(const std::string &d) {
  std::vector<std::vector<std::pair<double, double>>> out;
  // A letter or a pair of numbers is one token. "M0 0 L50 0 50 50 0 50 Z" gives one polygon of
  // four points, since pairs after the first L need no letter of their own. The text must start
  // with M, as a pair is added to the last polygon opened. A curve's control points would be taken
  // for corners.
  std::regex token("([MLZ])|(-?[0-9.]+) (-?[0-9.]+)");
  for (auto it = std::sregex_iterator(d.begin(), d.end(), token); it != std::sregex_iterator(); ++it) {
    if ((*it)[1] == "M") out.emplace_back();
    else if ((*it)[2].matched) out.back().push_back({std::stod((*it)[2]), std::stod((*it)[3])});
  }
  return out;
}

// Counts the signed crossings of a ray from the point; under the nonzero rule 0 means unpainted.
// In the square (0,0), (10,0), (10,10), (0,10) the point (5,5) meets only the edge at x = 10,
// where side is 50, and the result is 1. Contours turning opposite ways cancel, which is how a
// hole shows.
int winding(const std::vector<std::vector<std::pair<double, double>>> &polys, double x, double y) {
  int w = 0;
  for (const auto &poly : polys)
    for (size_t i = 0; i < poly.size(); ++i) {
      const auto [x0, y0] = poly[i];
      // The modulo joins the last point to the first, so polygons need not repeat their start.
      const auto [x1, y1] = poly[(i + 1) % poly.size()];
      const double side = (x1 - x0) * (y - y0) - (x - x0) * (y1 - y0);
      // One end of the edge is included and the other is not, so a ray through a shared corner
      // counts it once, not twice.
      if (y0 <= y && y1 > y && side > 0) ++w;
      if (y0 > y && y1 <= y && side < 0) --w;
    }
  return w;
}

// Finds opening tags by text search, in document order and at any depth. The space after the name
// keeps longer names from matching, and also means that an element without attributes is not
// found.
std::vector<std::string> elements(const std::string &svg, const char *name) {
  std::vector<std::string> out;
  const std::string open = std::string("<") + name + " ";
  for (size_t at = svg.find(open); at != std::string::npos; at = svg.find(open, at + 1))
    out.push_back(svg.substr(at, svg.find('>', at) - at + 1));
  return out;
}

// The space before the name matters: without it, looking for d would stop at id. An absent
// attribute and an empty one both come back as "".
std::string attribute(const std::string &element, const char *name) {
  const std::string key = std::string(" ") + name + "=\"";
  const size_t at = element.find(key);
  if (at == std::string::npos) return "";
  const size_t start = at + key.size();
  return element.substr(start, element.find('"', start) - start);
}

TEST(MetafilePicture, BitmapWrapperEmfIsItsBitmapWithItsRowsTheRightWayUp) {
  const std::string emf = fixture("banner-stretchdibits.emf");
  const auto picture = convert("image/emf", emf);
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->mime, "image/png");
  const Decoded png = decodePng(picture->bytes);
  // The record's bitmap: a 40-byte header, then 32-bit rows from the bottom up.
  const size_t record = le32(emf, 4);
  // Offsets 48 and 56 in the record hold where the bitmap's header and its pixels start, both
  // counted from the start of the record and not of the file.
  const std::string dib = emf.substr(record + le32(emf, record + 48));
  const uint32_t w = le32(dib, 4), h = le32(dib, 8);
  ASSERT_EQ(png.width, w);
  ASSERT_EQ(png.height, h);
  const std::string bits = emf.substr(record + le32(emf, record + 56), w * h * 4);
  // Differences are counted and checked once, so a flipped picture gives one failure and not one
  // per pixel.
  size_t differing = 0;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      // File row h - 1 - y is picture row y: with three rows, the top one is read from file row 2.
      // The file stores blue, green, red, so offsets 2 and 0 change places below; its fourth byte
      // is not compared, and the PNG must be opaque.
      const size_t from = ((h - 1 - y) * w + x) * 4, to = (y * w + x) * 4;
      differing += png.rgba[to] != static_cast<uint8_t>(bits[from + 2]) ||
                   png.rgba[to + 1] != static_cast<uint8_t>(bits[from + 1]) ||
                   png.rgba[to + 2] != static_cast<uint8_t>(bits[from]) || png.rgba[to + 3] != 255;
    }
  EXPECT_EQ(differing, 0u);
}

TEST(MetafilePicture, PolypolygonLetterIsOneShapeWithItsHole) {
  const auto picture = convert("image/wmf", fixture("wordart-letter-polypolygon.wmf"));
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->mime, "image/svg+xml");
  const auto paths = elements(picture->bytes, "path");
  // A fill rule works only among the contours of one path. As two elements the inner contour would
  // be painted on top of the outer one and the hole would be lost.
  ASSERT_EQ(paths.size(), 1u);
  EXPECT_EQ(attribute(paths[0], "fill"), "#000000");
  // The file says WINDING: the inner contour turns the other way and cuts the hole.
  EXPECT_EQ(attribute(paths[0], "fill-rule"), "nonzero");
  const auto polys = contours(attribute(paths[0], "d"));
  ASSERT_EQ(polys.size(), 2u);
  EXPECT_EQ(winding(polys, 925, 5158), 0) << "the middle of the o is a hole";
  EXPECT_NE(winding(polys, 700, 5158), 0) << "its ring is filled";
  EXPECT_EQ(attribute(elements(picture->bytes, "svg")[0], "viewBox"), "0 0 7947 10108");
}

TEST(MetafilePicture, BezierPathIsDrawnWholeAndTextWithItsFont) {
  const auto picture = convert("image/emf", fixture("diagram-bezier-path.emf"));
  ASSERT_TRUE(picture);
  const auto paths = elements(picture->bytes, "path");
  // Both paths[0] and paths[1] are read below, so fewer than two has to stop the test here.
  ASSERT_GE(paths.size(), 2u);
  // BEGINPATH, MOVETO, LINETO and POLYBEZIERTO16 records, then FILLPATH: one figure.
  const std::string d = attribute(paths[0], "d");
  EXPECT_EQ(std::count(d.begin(), d.end(), 'M'), 1);
  EXPECT_EQ(std::count(d.begin(), d.end(), 'C'), 5);
  EXPECT_EQ(d.back(), 'Z');
  EXPECT_EQ(attribute(paths[0], "fill"), "#ffffff");
  // The same path again for STROKEPATH, with the pen.
  EXPECT_EQ(attribute(paths[1], "d"), d);
  EXPECT_EQ(attribute(paths[1], "fill"), "none");
  EXPECT_EQ(attribute(paths[1], "stroke"), "#000000");
  const auto texts = elements(picture->bytes, "text");
  // One text element carries all six letters, because x takes a list with one position per
  // character. The gaps 7, 7, 8, 8 and 3 are the advances; the 3 belongs to the narrow I.
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(attribute(texts[0], "font-family"), "Arial");
  EXPECT_NE(picture->bytes.find(">TERNIP</text>"), std::string::npos);
  // Each letter where the record's advances put it (its last advance is 0).
  EXPECT_EQ(attribute(texts[0], "x"), "174 181 188 196 204 207");
}

// A WMF written here: header, records, end record.
struct Wmf {
  std::string records;
  // The size counts 16-bit words and includes its own two words and the function's one. Window
  // size {100, 100} gives 3 + 2 = 5, written 05 00 00 00 0c 02 64 00 64 00. Parameters go in file
  // order, which for windows and rectangles has y before x. The tail needs an even length, since
  // half a word is not counted.
  void record(uint16_t function, std::initializer_list<int16_t> params, const std::string &tail = "") {
    const uint32_t words = 3 + params.size() + tail.size() / 2;
    for (int i = 0; i < 4; ++i) records += static_cast<char>((words >> (8 * i)) & 0xff);
    records += static_cast<char>(function & 0xff), records += static_cast<char>(function >> 8);
    for (int16_t p : params) records += static_cast<char>(p & 0xff), records += static_cast<char>((p >> 8) & 0xff);
    records += tail;
  }
  std::string bytes() const {
    // The header is 18 bytes, 6 + 4 + 2 + 6, matching the 9 words it states. The lengths are
    // passed because the literals contain zero bytes, at which a plain C string would end.
    std::string out("\x01\x00\x09\x00\x00\x03", 6);
    out.append(4, '\0');             // size, not read
    out += std::string("\x08\x00", 2); // objects
    out.append(6, '\0');
    return out + records + std::string("\x03\x00\x00\x00\x00\x00", 6);
  }
};

TEST(MetafilePicture, ClipIsKeptWhereItWasSetWhenAPictureInsideChangesTheMapping) {
  Wmf wmf;
  wmf.record(0x020c, {100, 100});          // window 100 by 100
  wmf.record(0x0416, {50, 50, 0, 0});      // clip to its top-left quarter
  // The colour's low word comes first and has red in its low byte, so 0x00ff becomes #ff0000. The
  // brush is the first object created and so gets slot 0, which the next record selects.
  wmf.record(0x02fc, {0, 0x00ff, 0, 0});    // red brush
  wmf.record(0x012d, {0});
  wmf.record(0x020c, {1000, 1000});        // a picture inside, in units ten times smaller
  // A point count, then x and y pairs. The square's side of 1000 is the whole window now and must
  // come out as 100, while the clip set under the old window must stay 50 and not shrink to 5.
  wmf.record(0x0324, {4, 0, 0, 1000, 0, 1000, 1000, 0, 1000});
  const auto picture = convert("image/wmf", wmf.bytes());
  ASSERT_TRUE(picture);
  const auto clips = elements(picture->bytes, "clipPath");
  ASSERT_EQ(clips.size(), 1u);
  const auto paths = elements(picture->bytes, "path");
  ASSERT_EQ(paths.size(), 2u); // the clip's and the square's
  EXPECT_EQ(attribute(paths[0], "d"), "M0 0 L50 0 50 50 0 50 Z");
  EXPECT_EQ(attribute(paths[1], "d"), "M0 0 L100 0 L100 100 L0 100 Z");
  EXPECT_EQ(attribute(paths[1], "fill"), "#ff0000");
  EXPECT_NE(picture->bytes.find("<g clip-path=\"url(#" + attribute(clips[0], "id") + ")\">\n<path"), std::string::npos);
}

TEST(MetafilePicture, BitmapsOfEveryWmfRecordAreDrawn) {
  // A 2 by 1 24-bit bitmap: blue, then white (rows padded to 4 bytes).
  std::string dib(40, '\0');
  // The header size, width, height, planes and bits per pixel, little-endian and all below 256, so
  // setting the low byte of each is enough. The remaining zeros also say that the pixels are
  // uncompressed.
  dib[0] = 40, dib[4] = 2, dib[8] = 1, dib[12] = 1, dib[14] = 24;
  dib += std::string("\xff\x00\x00\xff\xff\xff\x00\x00", 8);
  struct Case { const char *name; uint16_t function; std::vector<int16_t> params; };
  const Case cases[] = {
      // colour use, scans, first scan, y, x of the bitmap, height, width, y, x on the page
      {"SETDIBTODEV", 0x0d33, {0, 1, 0, 0, 0, 1, 2, 10, 20}},
      // SRCCOPY, colour use, source h, w, y, x, height, width, y, x
      {"STRETCHDIB", 0x0f43, {0x0020, 0x00cc, 0, 1, 2, 0, 0, 1, 2, 10, 20}},
      {"DIBSTRETCHBLT", 0x0b41, {0x0020, 0x00cc, 1, 2, 0, 0, 1, 2, 10, 20}},
      {"DIBBITBLT", 0x0940, {0x0020, 0x00cc, 0, 0, 1, 2, 10, 20}},
  };
  for (const Case &c : cases) {
    Wmf wmf;
    wmf.record(0x020c, {40, 40});
    // The parameters vary in number by case, and record() takes an initializer list, which cannot
    // be made from a vector. They go at the front of the tail instead and count the same: for
    // STRETCHDIB, 22 bytes and the bitmap's 48 make 35 words, plus 3.
    std::string params;
    for (int16_t p : c.params) params += static_cast<char>(p & 0xff), params += static_cast<char>((p >> 8) & 0xff);
    wmf.record(c.function, {}, params + dib);
    const auto picture = convert("image/wmf", wmf.bytes());
    ASSERT_TRUE(picture) << c.name;
    const auto images = elements(picture->bytes, "image");
    ASSERT_EQ(images.size(), 1u) << c.name;
    EXPECT_EQ(attribute(images[0], "x"), "20") << c.name;
    EXPECT_EQ(attribute(images[0], "y"), "10") << c.name;
    EXPECT_EQ(attribute(images[0], "width"), "2") << c.name;
    const std::string href = attribute(images[0], "href");
    ASSERT_EQ(href.rfind("data:image/png;base64,", 0), 0u) << c.name;
    // 22 is the length of the prefix just checked; the RVNGBinaryData constructor that takes a C
    // string decodes the base64 after it.
    const librevenge::RVNGBinaryData png(href.substr(22).c_str());
    const Decoded decoded = decodePng(std::string(reinterpret_cast<const char *>(png.getDataBuffer()), png.size()));
    EXPECT_EQ(decoded.rgba, (std::vector<uint8_t>{0, 0, 255, 255, 255, 255, 255, 255})) << c.name;
  }
}

TEST(MetafilePicture, DamagedOrForeignBytesGiveNothingOrAPicture) {
  for (const char *name : {"banner-stretchdibits.emf", "diagram-bezier-path.emf", "wordart-letter-polypolygon.wmf"}) {
    const std::string whole = fixture(name);
    const std::string mime = std::strstr(name, ".emf") ? "image/emf" : "image/wmf";
    // The step grows with the length: 0 to 8 one at a time, then 10, 12, 14, 16, 19 and so on.
    // Short headers are tried at each length without running a large file once per byte.
    for (size_t length = 0; length < whole.size(); length += 1 + length / 8) {
      std::string bytes = whole.substr(0, length);
      // Also with a record's size field scrambled, where there is one.
      for (int pass = 0; pass < 2; ++pass) {
        // As the upper half of a little-endian number at byte 116, these two bytes make it at
        // least 0x7fff0000, far beyond the end of the data.
        if (pass && bytes.size() > 120) bytes[118] = '\xff', bytes[119] = '\x7f';
        const auto picture = convert(mime, bytes);
        if (picture) {
          EXPECT_TRUE(picture->bytes.rfind("<svg", 0) == 0 || picture->bytes.rfind("\x89PNG", 0) == 0);
        }
      }
    }
  }
  // The stated type decides, not the content: a readable WMF is refused when it is called a PNG.
  EXPECT_FALSE(convert("image/png", fixture("wordart-letter-polypolygon.wmf")));
}

TEST(MetafilePicture, GeneratorWritesTheDrawnPictureAndNamesTheMetafile) {
  const std::string wmf = fixture("wordart-letter-polypolygon.wmf");
  struct Case { std::string data; std::string mime, error; };
  const Case cases[] = {{wmf, "image/svg+xml", ""}, {"not a metafile", "", "unreadable"}};
  for (const Case &c : cases) {
    std::string out;
    {
      // The generator's life ends with this block, before out is read, so anything its destructor
      // still writes would be included.
      JsonDrawingGenerator g(out);
      librevenge::RVNGPropertyList style;
      style.insert("draw:fill", "bitmap");
      style.insert("librevenge:mime-type", "image/wmf");
      style.insert("draw:fill-image", librevenge::RVNGBinaryData(reinterpret_cast<const unsigned char *>(c.data.data()), c.data.size()));
      g.setStyle(style);
    }
    // The metafile stays; the drawn picture comes beside it.
    EXPECT_NE(out.find("\"librevenge:mime-type\":\"image/wmf\""), std::string::npos) << out.substr(0, 200);
    EXPECT_EQ(out.find("\"ombrel:picture-mime-type\":\"" + c.mime + "\"") != std::string::npos, !c.mime.empty());
    EXPECT_NE(out.find("\"ombrel:metafile\":\"image/wmf\""), std::string::npos);
    EXPECT_EQ(out.find("ombrel:metafile-error") != std::string::npos, !c.error.empty());
  }
}

} // namespace

namespace {

TEST(MetafilePicture, RecolouringBrightnessAndContrastAreDrawnIntoThePicture) {
  // Colours are 0xBBGGRR, so 0x0000ff is red. The tint fills what grey leaves dark: grey 0x80
  // gives red 0xff and green and blue 0x80. Contrast is in 256ths around 0x80: at 128, 0x40 lies
  // 64 below and moves to 32 below, 0x60. Brightness is added afterwards, each channel clamped to
  // 0 to 255.
  struct Case { uint32_t in; std::optional<uint32_t> tint; int brightness; uint32_t out; int contrast = 256; };
  const Case cases[] = {
      {0x000000, 0x0000ff, 0, 0x0000ff},  // black becomes the tint (red)
      {0xffffff, 0x0000ff, 0, 0xffffff},  // white stays white
      {0x808080, 0x0000ff, 0, 0x8080ff},  // greys in between
      {0x102030, std::nullopt, 64, 0x506070},
      {0x102030, std::nullopt, -64, 0x000000},
      {0x40a0ff, std::nullopt, 0, 0x6090bf, 128},   // half the contrast: halfway to mid-grey
      {0x40a0ff, std::nullopt, 0, 0x00c0ff, 512},   // twice: away from it, clamped
      {0x40a0ff, std::nullopt, 16, 0x70a0cf, 128},  // then the brightness
  };
  for (const Case &c : cases) {
    metafile::ColourAdjustment adjust;
    adjust.tint = c.tint;
    adjust.brightness = c.brightness;
    adjust.contrast = c.contrast;
    EXPECT_EQ(adjust.apply(c.in), c.out) << std::hex << c.in;
  }
  // Through the generator: the black letter comes out red, and the style no longer asks for it.
  const std::string wmf = fixture("wordart-letter-polypolygon.wmf");
  std::string out;
  {
    JsonDrawingGenerator g(out);
    librevenge::RVNGPropertyList style;
    style.insert("draw:fill", "bitmap");
    style.insert("draw:color-mode", "greyscale");
    style.insert("draw:red", 1.0, librevenge::RVNG_PERCENT);
    style.insert("draw:green", 0.0, librevenge::RVNG_PERCENT);
    style.insert("draw:blue", 0.0, librevenge::RVNG_PERCENT);
    style.insert("librevenge:mime-type", "image/wmf");
    style.insert("draw:fill-image", librevenge::RVNGBinaryData(reinterpret_cast<const unsigned char *>(wmf.data()), wmf.size()));
    g.setStyle(style);
  }
  // The tint is already in the drawn picture; left in the style, it could be applied a second
  // time.
  EXPECT_EQ(out.find("draw:color-mode"), std::string::npos);
  // 18 is the length of the key with its quotes, colon and opening quote. The quote closing the
  // key keeps the search off ombrel:picture-mime-type, and base64 has no quotes, so the next one
  // ends the value.
  const size_t at = out.find("\"ombrel:picture\":\"") + 18;
  const librevenge::RVNGBinaryData svg(out.substr(at, out.find('"', at) - at).c_str());
  const std::string text(reinterpret_cast<const char *>(svg.getDataBuffer()), svg.size());
  EXPECT_EQ(attribute(elements(text, "path")[0], "fill"), "#ff0000");
}

} // namespace

namespace {

TEST(MetafilePicture, PlayerViewportOutlivesTheStatesSavedBeforeIt) {
  // Window first, then each shape inside SaveDC / RestoreDC (as clip art is written): every
  // shape keeps the picture's scale.
  Wmf wmf;
  // The y origin is written before the x origin. Subtracting the origin from the corner (497,
  // -138) gives (326, 519), the far corner of the window, which is what both paths must show.
  wmf.record(0x020b, {-657, 171});  // window origin (171, -657)
  wmf.record(0x020c, {519, 326});   // window 326 by 519
  // The second round is the real check: its save follows a restore to the state from before
  // anything was drawn. A scale settled during the first shape and kept only in the saved state
  // would be gone by then.
  for (int i = 0; i < 2; ++i) {
    wmf.record(0x001e, {});
    wmf.record(0x0324, {3, 171, -657, 497, -657, 497, -138});
    wmf.record(0x0127, {-1});
  }
  const auto picture = convert("image/wmf", wmf.bytes());
  ASSERT_TRUE(picture);
  const auto paths = elements(picture->bytes, "path");
  ASSERT_EQ(paths.size(), 2u);
  for (const auto &path : paths) EXPECT_EQ(attribute(path, "d"), "M0 0 L326 0 L326 519 Z");
}

} // namespace

namespace {

TEST(MetafilePicture, BitmapsGetTheTypeTheirBytesSay) {
  struct Case { const char *named; std::string bytes; const char *written; };
  // The signature at the start wins over the stated type, and the stated type stays when no
  // signature is known. Lengths are given where the bytes include zeros.
  const Case cases[] = {
      {"image/png", std::string("GIF89a\x01\x00\x01\x00\x00\x00\x00", 13), "image/gif"},
      {"image/png", std::string("\x89PNG\r\n\x1a\n\0\0\0\0", 12), "image/png"},
      {"image/jpeg", std::string("\x89PNG\r\n\x1a\n\0\0\0\0", 12), "image/png"},
      {"image/png", std::string("unknown bytes"), "image/png"},
  };
  for (const Case &c : cases) {
    std::string out;
    {
      JsonDrawingGenerator g(out);
      librevenge::RVNGPropertyList picture;
      picture.insert("librevenge:mime-type", c.named);
      picture.insert("office:binary-data", librevenge::RVNGBinaryData(reinterpret_cast<const unsigned char *>(c.bytes.data()), c.bytes.size()));
      g.drawGraphicObject(picture);
    }
    EXPECT_NE(out.find(std::string("\"librevenge:mime-type\":\"") + c.written + "\""), std::string::npos) << out;
  }
}

} // namespace

#include "metafile/png_reader.h"

namespace {

// A PNG of one row written here: its type, bit depth, the raw row (after the filter byte) and
// its palette.
std::string handMadePng(uint32_t width, uint8_t type, uint8_t depth, const std::string &row, const std::string &palette) {
  // Writes the length of the data alone, then type and data, then a CRC over those two, all
  // numbers high byte first.
  auto chunk = [](std::string &out, const char *kind, const std::string &data) {
    for (int s = 24; s >= 0; s -= 8) out += static_cast<char>((data.size() >> s) & 0xff);
    const std::string body = std::string(kind, 4) + data;
    out += body;
    const uLong crc = crc32(0, reinterpret_cast<const Bytef *>(body.data()), body.size());
    for (int s = 24; s >= 0; s -= 8) out += static_cast<char>((crc >> s) & 0xff);
  };
  std::string png("\x89PNG\r\n\x1a\n", 8), header;
  for (uint32_t v : {width, 1u})
    for (int s = 24; s >= 0; s -= 8) header += static_cast<char>((v >> s) & 0xff);
  // Depth comes before type in the file, the reverse of this function's parameters. The three
  // zeros are compression, filter method and no interlacing, which completes the 13 bytes.
  header += static_cast<char>(depth), header += static_cast<char>(type), header.append(3, '\0');
  chunk(png, "IHDR", header);
  if (!palette.empty()) chunk(png, "PLTE", palette);
  const std::string raw = std::string(1, '\0') + row;
  // compressBound gives the most the packed row can need; compress then sets size to what it used,
  // and the spare bytes must be cut off or they would end up in the chunk.
  uLongf size = compressBound(raw.size());
  std::string packed(size, '\0');
  compress(reinterpret_cast<Bytef *>(packed.data()), &size, reinterpret_cast<const Bytef *>(raw.data()), raw.size());
  packed.resize(size);
  chunk(png, "IDAT", packed);
  chunk(png, "IEND", "");
  return png;
}

TEST(MetafilePicture, PngsAreReadBackInEveryKindTheyAreRecolouredIn) {
  struct Case { const char *name; uint8_t type, depth; std::string row, palette; std::vector<uint8_t> rgba; };
  // In the palette case 0x10 is 00 01 00 00 in pairs of bits, so the two pixels use entries 0 and
  // 1; the other four bits are padding.
  const Case cases[] = {
      {"grey", 0, 8, std::string("\x00\xff", 2), "", {0, 0, 0, 255, 255, 255, 255, 255}},
      {"grey and alpha", 4, 8, std::string("\x00\x80\xff\xff", 4), "", {0, 0, 0, 128, 255, 255, 255, 255}},
      {"RGB", 2, 8, std::string("\x01\x02\x03\x04\x05\x06", 6), "", {1, 2, 3, 255, 4, 5, 6, 255}},
      {"RGBA", 6, 8, std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8), "", {1, 2, 3, 4, 5, 6, 7, 8}},
      {"2-bit palette", 3, 2, std::string("\x10", 1), std::string("\x10\x20\x30\x40\x50\x60", 6), {16, 32, 48, 255, 64, 80, 96, 255}},
  };
  for (const Case &c : cases) {
    const std::string png = handMadePng(2, c.type, c.depth, c.row, c.palette);
    // The leading :: picks the converter's reader over the decoder of the same name in this file.
    // The cut below takes the 12 bytes of IEND and 8 more from IDAT, its CRC and the zlib
    // checksum, so even a row that is all there must be refused.
    const auto raster = ::decodePng(reinterpret_cast<const uint8_t *>(png.data()), png.size());
    ASSERT_TRUE(raster) << c.name;
    EXPECT_EQ(raster->rgba, c.rgba) << c.name;
    // Cut short: nothing, never a half picture.
    EXPECT_FALSE(::decodePng(reinterpret_cast<const uint8_t *>(png.data()), png.size() - 20)) << c.name;
  }

  // A recoloured PNG picture fill: black becomes the tint, white stays, alpha is kept.
  const std::string icon = handMadePng(2, 6, 8, std::string("\x00\x00\x00\xff\xff\xff\xff\x40", 8), "");
  std::string out;
  {
    JsonDrawingGenerator g(out);
    librevenge::RVNGPropertyList style;
    style.insert("draw:fill", "bitmap");
    style.insert("draw:color-mode", "greyscale");
    style.insert("draw:red", 1.0, librevenge::RVNG_PERCENT);
    style.insert("draw:green", 0.0, librevenge::RVNG_PERCENT);
    style.insert("draw:blue", 0.0, librevenge::RVNG_PERCENT);
    style.insert("librevenge:mime-type", "image/png");
    style.insert("draw:fill-image", librevenge::RVNGBinaryData(reinterpret_cast<const unsigned char *>(icon.data()), icon.size()));
    g.setStyle(style);
  }
  EXPECT_EQ(out.find("draw:color-mode"), std::string::npos);
  const size_t at = out.find("\"ombrel:picture\":\"") + 18;
  const librevenge::RVNGBinaryData drawn(out.substr(at, out.find('"', at) - at).c_str());
  // Without the :: this is the test's own decoder, so what the converter wrote is not judged by
  // the converter's reader.
  const Decoded pixels = decodePng(std::string(reinterpret_cast<const char *>(drawn.getDataBuffer()), drawn.size()));
  EXPECT_EQ(pixels.rgba, (std::vector<uint8_t>{255, 0, 0, 255, 255, 255, 255, 0x40}));
}

} // namespace

namespace {

TEST(MetafilePicture, DamagedPngsAreDrawnAsFarAsTheyGoOrMarkedUnreadable) {
  // 4 rows of 64 grey pixels, then cut inside the pixel data.
  Raster grey;
  grey.width = 64, grey.height = 4;
  // Values that change from pixel to pixel keep the packed data long, so that a cut of 40 bytes
  // falls inside it and still leaves the first row.
  for (int i = 0; i < 64 * 4; ++i) grey.rgba.insert(grey.rgba.end(), {uint8_t(i * 7), uint8_t(i * 3), uint8_t(i), 255});
  const std::string whole = encodePng(grey);
  EXPECT_TRUE(pngIsWhole(reinterpret_cast<const uint8_t *>(whole.data()), whole.size()));
  struct Case { const char *name; std::string bytes; bool drawn; };
  // drawn says whether a replacement picture is expected. A whole PNG needs none. Forty bytes hold
  // the signature and IHDR, 8 + 25 = 33, and 7 bytes of the next chunk, so there is a size but no
  // pixel.
  const Case cases[] = {
      {"whole", whole, false},
      {"cut short", whole.substr(0, whole.size() - 40), true},
      {"no pixels at all", whole.substr(0, 40), false},
  };
  for (const Case &c : cases) {
    std::string out;
    {
      JsonDrawingGenerator g(out);
      librevenge::RVNGPropertyList picture;
      picture.insert("librevenge:mime-type", "image/png");
      picture.insert("office:binary-data", librevenge::RVNGBinaryData(reinterpret_cast<const unsigned char *>(c.bytes.data()), c.bytes.size()));
      g.drawGraphicObject(picture);
    }
    const bool whole = std::string(c.name) == "whole";
    // The closing quote in the search keeps ombrel:picture-error from counting as a picture.
    // Together with the next check this gives three outcomes: untouched, redrawn, or marked with
    // an error.
    EXPECT_EQ(out.find("ombrel:picture\"") != std::string::npos, c.drawn) << c.name;
    EXPECT_EQ(out.find("\"ombrel:picture-error\":\"unreadable\"") != std::string::npos, !c.drawn && !whole) << c.name;
    if (!c.drawn) continue;
    const size_t at = out.find("\"ombrel:picture\":\"") + 18;
    const librevenge::RVNGBinaryData drawn(out.substr(at, out.find('"', at) - at).c_str());
    const Decoded pixels = decodePng(std::string(reinterpret_cast<const char *>(drawn.getDataBuffer()), drawn.size()));
    // The comparison below reads 256 bytes from pixels, so a wrong size has to stop the test
    // first.
    ASSERT_EQ(pixels.width, 64u) << c.name;
    ASSERT_EQ(pixels.height, 4u) << c.name;
    // The first row as it was; what the file lacks is transparent, never made up.
    EXPECT_TRUE(std::equal(pixels.rgba.begin(), pixels.rgba.begin() + 64 * 4, grey.rgba.begin())) << c.name;
    if (std::string(c.name) == "cut short") {
      // The last byte is the alpha of the bottom right pixel, the first to be lost in a cut.
      EXPECT_EQ(pixels.rgba.back(), 0) << c.name;
    }
  }
}

} // namespace

namespace {

// The text of the picture the generator wrote for one picture fill.
std::string drawnPictureOf(const std::string &out) {
  // The absent key is dealt with first, because adding 18 to npos would wrap round to a small,
  // wrong offset. Callers see "" when no picture was written.
  const size_t at = out.find("\"ombrel:picture\":\"");
  if (at == std::string::npos) return "";
  const librevenge::RVNGBinaryData drawn(out.substr(at + 18, out.find('"', at + 18) - at - 18).c_str());
  return std::string(reinterpret_cast<const char *>(drawn.getDataBuffer()), drawn.size());
}

TEST(MetafilePicture, CropIsDrawnIntoThePictureAndLeavesTheStyle) {
  Raster grey;
  grey.width = 4, grey.height = 4;
  grey.rgba.assign(4 * 4 * 4, 128);
  const std::string png = encodePng(grey);
  const std::string wmf = fixture("wordart-letter-polypolygon.wmf");
  // A JPEG's start without its end marker, as a picture cut short comes; a recoloured one is
  // left to the renderer too (it alone decodes JPEG), crop and all.
  const std::string cutJpeg = std::string("\xff\xd8\xff\xe0", 4) + std::string(200, '\x11');
  struct Case {
    const char *name; std::string bytes; const char *mime; double crop[4]; const char *viewBox; const char *inner;
  };
  // The viewBox is left, top, then what remains of 10000. For the first case that is 3000, 1000,
  // 10000 * (1 - 0.3 - 0.05) = 6500 and 10000 * (1 - 0.1 - 0.2) = 7000. A negative crop adds a
  // margin: top -0.1 starts at -1000 and is 11000 high. Crops of 0.5 and 0.5 leave no height, so
  // nothing is drawn.
  const Case cases[] = {
      // top, bottom, left, right
      {"PNG", png, "image/png", {0.1, 0.2, 0.3, 0.05}, "3000.000 1000.000 6500.000 7000.000", "data:image/png;base64,"},
      {"margin", png, "image/png", {-0.1, 0, 0, 0}, "0.000 -1000.000 10000.000 11000.000", "data:image/png;base64,"},
      {"metafile", wmf, "image/wmf", {0.25, 0.25, 0, 0}, "0.000 2500.000 10000.000 5000.000", "data:image/svg+xml;base64,"},
      {"nothing left", png, "image/png", {0.5, 0.5, 0, 0}, nullptr, nullptr},
      {"JPEG cut short", cutJpeg, "image/jpeg", {0.1, 0.1, 0.1, 0.1}, nullptr, nullptr},
      {"JPEG", cutJpeg + "\xff\xd9", "image/jpeg", {0.1, 0.1, 0.1, 0.1}, "1000.000 1000.000 8000.000 8000.000", "data:image/jpeg;base64,"},
      {"JPEG recoloured", cutJpeg + "\xff\xd9", "image/jpeg", {0.1, 0.1, 0.1, 0.1}, nullptr, nullptr},
  };
  for (const Case &c : cases) {
    std::string out;
    {
      JsonDrawingGenerator g(out);
      librevenge::RVNGPropertyList style;
      style.insert("draw:fill", "bitmap");
      style.insert("librevenge:mime-type", c.mime);
      style.insert("draw:fill-image", librevenge::RVNGBinaryData(reinterpret_cast<const unsigned char *>(c.bytes.data()), c.bytes.size()));
      // The order must match the crop arrays in the table: top, bottom, left, right.
      const char *keys[4] = {"ombrel:crop-top", "ombrel:crop-bottom", "ombrel:crop-left", "ombrel:crop-right"};
      for (int i = 0; i < 4; ++i) style.insert(keys[i], c.crop[i], librevenge::RVNG_PERCENT);
      if (std::string(c.name) == "JPEG recoloured") style.insert("draw:luminance", 0.7, librevenge::RVNG_PERCENT);
      g.setStyle(style);
    }
    const std::string svg = drawnPictureOf(out);
    // A null viewBox marks a crop that is not drawn. The text may then be empty or some other
    // picture, but it must not be clipped.
    if (!c.viewBox) {
      EXPECT_EQ(svg.find("clipPath"), std::string::npos) << c.name;
      continue;
    }
    // Once drawn into the picture the crop has to leave the style, or it could be taken off twice.
    EXPECT_EQ(out.find("ombrel:crop-"), std::string::npos) << c.name;
    EXPECT_NE(out.find("\"ombrel:picture-mime-type\":\"image/svg+xml\""), std::string::npos) << c.name;
    const std::string root = elements(svg, "svg").at(0);
    EXPECT_EQ(attribute(root, "viewBox"), c.viewBox) << c.name;
    // The picture whole at 10000 by 10000, clipped to what the crop leaves.
    const std::string image = elements(svg, "image").at(0);
    EXPECT_EQ(attribute(image, "width"), "10000.000") << c.name;
    EXPECT_EQ(attribute(image, "href").rfind(c.inner, 0), 0u) << c.name;
    EXPECT_EQ(elements(svg, "clipPath").size(), 1u) << c.name;
  }
}

} // namespace
