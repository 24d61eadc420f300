// Windows Metafile records (16-bit coordinates, parameters stored last first) played onto a
// GdiCanvas. The picture's space is the first window's: each logical unit one unit of the
// viewBox, y downwards, so a later window (a picture pasted inside the picture) scales against
// that first viewport, as a player sizing the viewport to the box does.
#include "players.h"

#include <algorithm>

#include "byte_reader.h"
#include "dib.h"
#include "gdi_canvas.h"
#include "object_records.h"
#include "text_decoding.h"

namespace metafile {

namespace {

constexpr uint32_t PLACEABLE_KEY = 0x9ac6cdd7;
constexpr size_t MAX_RECORDS = 4u << 20;

// Playback state of one file. playWmf prepares the canvas and passes the records one by one to
// record(), which changes the device state or draws; fixViewport() runs ahead of the first record
// that draws, so the shape finds its frame settled.
struct WmfPlayer {
  GdiCanvas canvas;
  // Set by a placeable header's box or by the first call of fixViewport(), even one that finds no
  // usable window; later windows then leave the frame alone.
  bool fixed = false;

  // The player's viewport: the window in force when the first shape (or clip) comes, in the
  // picture's own space. Windows set before it may be placeholders (1 by 1).
  void fixViewport() {
    if (fixed) return;
    fixed = true;
    DeviceState &s = canvas.state();
    if (s.viewportGiven || canvas.hasFrame()) return;
    // A window may run backwards, so its size is taken without sign: 8000 by -6000 gives a frame
    // of 8000 by 6000 and a hairline of 20. A zero on either axis sets no frame.
    const Point ext{s.windowExt.x < 0 ? -s.windowExt.x : s.windowExt.x, s.windowExt.y < 0 ? -s.windowExt.y : s.windowExt.y};
    if (!(ext.x > 0 && ext.y > 0)) return;
    canvas.setPlayerViewport(ext);
    canvas.setFrame(0, 0, ext.x, ext.y);
    // Without a declared resolution: a 400th of the box, about a pixel of a picture on screen.
    canvas.setHairline(std::max(ext.x, ext.y) / 400);
  }

  // False for records that set state, manage objects or carry escapes. A number not listed counts
  // as drawing, so an unknown record fixes the viewport too.
  static bool drawsOrClips(uint16_t function) {
    switch (function) {
    case 0x020b: case 0x020c: case 0x020d: case 0x020e: case 0x020f: case 0x0211: case 0x0410: case 0x0412:
    case 0x0103: case 0x0102: case 0x0104: case 0x0106: case 0x0107: case 0x012e: case 0x0209: case 0x0201:
    case 0x001e: case 0x0127: case 0x012d: case 0x01f0: case 0x02fa: case 0x02fc: case 0x0142: case 0x02fb:
    case 0x00f7: case 0x01f9: case 0x06ff: case 0x0626: case 0x0214: case 0x0231: case 0x0035: case 0x0234:
    case 0x0139: case 0x0037: case 0x0108: case 0x0109:
      return false;
    default:
      return true;
    }
  }

  std::vector<Point> points(ByteReader &in, size_t count) {
    std::vector<Point> out;
    // `count` comes from the file, so the reservation is capped by the bytes left: a count of
    // 65535 with 40 bytes left reserves 10 points.
    out.reserve(std::min<size_t>(count, in.left() / 4));
    for (size_t i = 0; i < count && in.has(4); ++i) {
      const double x = in.i16(), y = in.i16();
      out.push_back({x, y});
    }
    return out;
  }

  // Draws a packed bitmap that fills the rest of the record; the reader must stand on its header.
  // No field says where the rows start, so the offset is worked out from header size, depth and
  // colour count.
  void dib(double x, double y, double w, double h, uint32_t rop, ByteReader &in) {
    const uint8_t *info = in.data() + in.tell();
    const size_t size = in.left();
    // The header, its colour table, then the rows.
    ByteReader header(info, size);
    const uint32_t headerSize = header.u32();
    if (headerSize < 12 || headerSize > size) return;
    size_t tableSize = 0;
    if (headerSize == 12) {
      header.seek(10);
      const unsigned bits = header.u16();
      tableSize = bits <= 8 ? 3u << bits : 0;
    } else {
      header.seek(14);
      const unsigned bits = header.u16();
      const uint32_t compression = header.u32();
      header.seek(32);
      const uint32_t used = header.u32();
      // Entries take 4 bytes. At 8 bits a count of 16 gives 64 bytes, and a count of 0 or from 256
      // up gives the full 1024. Above 8 bits a table is optional, and a count over 65536 is
      // ignored.
      tableSize = bits <= 8 ? 4 * (used && used < (1u << bits) ? used : (1u << bits)) : (used > 65536 ? 0 : 4 * used);
      // After a 40-byte header the colour masks stand before the rows: three (12 bytes) for
      // compression 3, four (16 bytes) for 6.
      if (headerSize == 40 && (compression == 3 || compression == 6)) tableSize += compression == 6 ? 16 : 12;
    }
    const size_t bitsAt = headerSize + tableSize;
    if (bitsAt > size) return;
    if (auto file = embeddedDibFile(info, bitsAt, info + bitsAt, size - bitsAt))
      return canvas.embeddedBitmap(x, y, w, h, *file);
    if (auto raster = decodeDib(info, bitsAt, info + bitsAt, size - bitsAt)) canvas.bitmap(x, y, w, h, *raster, rop);
  }

  // The extended record gives position, count and options before the string; the plain one gives
  // count and string, then the position. `recordEnd` is counted from the reader's start, as
  // in.tell() is.
  void text(ByteReader &in, bool extended, size_t recordEnd) {
    double x, y;
    size_t count;
    uint16_t options = 0;
    double rect[4];
    bool hasRect = false;
    if (extended) {
      y = in.i16(), x = in.i16();
      count = in.u16();
      options = in.u16();
      // Either flag, opaque (0x2) or clipped (0x4), puts a rectangle before the string; left
      // unread, it would be taken for the first 8 characters.
      if (options & 0x6) {
        rect[0] = in.i16(), rect[1] = in.i16(), rect[2] = in.i16(), rect[3] = in.i16();
        hasRect = true;
      }
    } else {
      count = in.u16();
      x = y = 0;
    }
    const size_t at = in.tell();
    if (count > in.left()) count = in.left();
    const uint8_t *chars = in.data() + at;
    // Strings are padded to a whole word, so 5 characters take 6 bytes before the position or the
    // advances.
    in.skip((count + 1) & ~size_t(1));
    if (!extended) {
      y = in.i16(), x = in.i16();
    }
    std::vector<double> advances;
    // Advances are optional, one word for each byte of the string; unless the record has room for
    // all of them, the list stays empty.
    if (extended && in.tell() + 2 * count <= recordEnd)
      for (size_t i = 0; i < count; ++i) advances.push_back(in.i16());
    const std::string utf8 = ansiToUtf8(chars, count, canvas.state().font.charset);
    canvas.text({x, y}, utf8, advances, (options & 0x2) != 0, hasRect ? rect : nullptr);
  }

  GdiObject font(ByteReader &in, size_t end) {
    GdiObject o = fontRecord(in, false);
    const size_t at = in.tell();
    size_t n = 0;
    while (at + n < end && n < 32 && in.data()[at + n]) ++n;
    // A symbol font's own name is ordinary text, so charset 2 is replaced by 0; otherwise
    // ansiToUtf8 would move its letters to U+F0xx.
    o.font.face = ansiToUtf8(in.data() + at, n, o.font.charset == 2 ? 0 : o.font.charset);
    return o;
  }

  // Plays one record: `in` starts after the 6 bytes of size and function number, and `end` is the
  // length from there. Parameters are stored last first, so single points are read y before x and
  // boxes bottom, right, top, left. The order of the reads must not change.
  void record(uint16_t function, ByteReader &in, size_t end) {
    DeviceState &s = canvas.state();
    switch (function) {
    case 0x020b: { const double y = in.i16(), x = in.i16(); s.windowOrg = {x, y}; break; }
    case 0x020c: { const double y = in.i16(), x = in.i16(); s.windowExt = {x, y}; break; }
    case 0x020d: { const double y = in.i16(), x = in.i16(); s.viewportOrg = {x, y}; break; }
    case 0x020e: { const double y = in.i16(), x = in.i16(); s.viewportExt = {x, y}; s.viewportGiven = true; break; }
    case 0x0211: { const double y = in.i16(), x = in.i16(); s.windowOrg.x += x, s.windowOrg.y += y; break; }
    case 0x020f: { const double y = in.i16(), x = in.i16(); s.viewportOrg.x += x, s.viewportOrg.y += y; break; }
    case 0x0410: case 0x0412: {
      const double yd = in.i16(), yn = in.i16(), xd = in.i16(), xn = in.i16();
      scaleExtent(function == 0x0410 ? s.windowExt : s.viewportExt, xn, xd, yn, yd);
      break;
    }
    case 0x0103: s.mapMode = in.u16(); break;
    case 0x0102: s.backMode = in.u16(); break;
    case 0x0104: s.rop2 = in.u16(); break;
    case 0x0106: s.fillMode = in.u16(); break;
    case 0x012e: s.textAlign = in.u16(); break;
    case 0x0209: s.textColour = in.u32() & 0xffffff; break;
    case 0x0201: s.backColour = in.u32() & 0xffffff; break;
    case 0x001e: canvas.save(); break;
    case 0x0127: canvas.restore(in.i16()); break;
    case 0x012d: canvas.selectObject(in.u16()); break;
    case 0x01f0: canvas.deleteObject(in.u16()); break;
    case 0x02fa: canvas.addObject(penRecord(in, false)); break;
    case 0x02fc: canvas.addObject(brushRecord(in, false)); break;
    case 0x0142: { // DIBCREATEPATTERNBRUSH: drawn as the pattern's average colour
      GdiObject o;
      o.kind = GdiObject::BrushObject;
      // The grey stays if the bitmap can't be read, and the brush is added all the same: later
      // records select objects by slot, and a missing one would shift them.
      o.brush = {0, 0x808080};
      in.skip(4);
      const uint8_t *info = in.data() + in.tell();
      ByteReader header(info, in.left());
      const uint32_t headerSize = header.u32();
      header.seek(14);
      const unsigned bits = header.u16();
      const size_t table = bits <= 8 ? 4u << bits : 0;
      if (headerSize >= 40 && headerSize + table <= in.left())
        if (auto r = decodeDib(info, headerSize + table, info + headerSize + table, in.left() - headerSize - table))
          if (auto c = averageColour(*r)) o.brush.colour = *c;
      canvas.addObject(o);
      break;
    }
    case 0x02fb: canvas.addObject(font(in, end)); break;
    // Objects that take a slot but draw nothing here: palettes, old pattern brushes, regions.
    case 0x00f7: case 0x01f9: case 0x06ff: {
      GdiObject o;
      o.kind = function == 0x01f9 ? GdiObject::BrushObject : GdiObject::Other;
      o.brush = {0, 0x808080};
      canvas.addObject(o);
      break;
    }
    case 0x0214: { const double y = in.i16(), x = in.i16(); canvas.moveTo({x, y}); break; }
    case 0x0213: { const double y = in.i16(), x = in.i16(); canvas.lineTo({x, y}); break; }
    case 0x0324: case 0x0325: {
      const size_t n = in.u16();
      const auto pts = points(in, n);
      if (function == 0x0324) canvas.polygons({pts});
      else canvas.polyline(pts);
      break;
    }
    case 0x0538: {
      // The counts of all the polygons come first, then their points in one run, so the counts are
      // gathered before any point is read.
      const size_t polys = in.u16();
      std::vector<size_t> counts;
      for (size_t i = 0; i < polys && in.has(2); ++i) counts.push_back(in.u16());
      std::vector<std::vector<Point>> all;
      for (size_t n : counts) all.push_back(points(in, n));
      canvas.polygons(all);
      break;
    }
    case 0x041b: case 0x0418: {
      const double b = in.i16(), r = in.i16(), t = in.i16(), l = in.i16();
      if (function == 0x041b) canvas.rectangle(l, t, r, b);
      else canvas.ellipse(l, t, r, b);
      break;
    }
    case 0x061c: {
      const double h = in.i16(), w = in.i16(), b = in.i16(), r = in.i16(), t = in.i16(), l = in.i16();
      canvas.roundRectangle(l, t, r, b, w, h);
      break;
    }
    case 0x0817: case 0x081a: case 0x0830: {
      const double ye = in.i16(), xe = in.i16(), ys = in.i16(), xs = in.i16();
      const double b = in.i16(), r = in.i16(), t = in.i16(), l = in.i16();
      canvas.arc(function == 0x0817 ? 0 : function == 0x0830 ? 1 : 2, l, t, r, b, {xs, ys}, {xe, ye});
      break;
    }
    case 0x0416: case 0x0415: {
      const double b = in.i16(), r = in.i16(), t = in.i16(), l = in.i16();
      if (function == 0x0416) canvas.intersectClip(l, t, r, b);
      else canvas.excludeClip(l, t, r, b);
      break;
    }
    case 0x012c: canvas.resetClip(); break;
    case 0x0521: text(in, false, end); break;
    case 0x0a32: text(in, true, end); break;
    case 0x061d: { // PATBLT
      const uint32_t rop = in.u32();
      const double h = in.i16(), w = in.i16(), y = in.i16(), x = in.i16();
      blitWithoutBitmap(canvas, rop, x, y, w, h);
      break;
    }
    case 0x0f43: { // STRETCHDIB
      const uint32_t rop = in.u32();
      in.u16(); // colour usage
      in.skip(8); // source rectangle: the whole bitmap is drawn
      const double h = in.i16(), w = in.i16(), y = in.i16(), x = in.i16();
      dib(x, y, w, h, rop, in);
      break;
    }
    case 0x0b41: case 0x0940: { // DIBSTRETCHBLT, DIBBITBLT
      const size_t words = (end - in.tell() + 6) / 2;
      const uint32_t rop = in.u32();
      const bool stretch = function == 0x0b41;
      // That is 14 words when stretching and 12 when not. Without a bitmap the parameters include
      // a reserved word, which is why the branch below skips 10 or 6 bytes and the path with a
      // bitmap 8 or 4.
      const size_t plain = stretch ? 3 + 2 + 9 : 3 + 2 + 7; // record words without a bitmap
      if (words <= plain) { // no bitmap: a pattern fill
        in.skip(stretch ? 10 : 6);
        const double h = in.i16(), w = in.i16(), y = in.i16(), x = in.i16();
        blitWithoutBitmap(canvas, rop, x, y, w, h);
        break;
      }
      in.skip(stretch ? 8 : 4);
      const double h = in.i16(), w = in.i16(), y = in.i16(), x = in.i16();
      dib(x, y, w, h, rop, in);
      break;
    }
    case 0x0d33: { // SETDIBTODEV: the bitmap at its own size
      in.u16();
      in.skip(8);
      const double h = in.i16(), w = in.i16(), y = in.i16(), x = in.i16();
      dib(x, y, w, h, 0x00CC0020, in);
      break;
    }
    default: break; // escapes, palettes, modes that draw nothing here
    }
  }
};

} // namespace

// Takes the frame from a placeable header if there is one, checks the standard header, then plays
// records up to the end marker, the end of the bytes or MAX_RECORDS. A file cut short still gives
// what it drew until then; one too large for the canvas gives nothing.
std::optional<Picture> playWmf(const uint8_t *bytes, size_t size, const std::string &idPrefix,
                               const ColourAdjustment &adjust) {
  ByteReader file(bytes, size);
  WmfPlayer player;
  player.canvas.setScaling(MapScaling::Extents);
  player.canvas.setIdPrefix(idPrefix);
  player.canvas.setAdjustment(adjust);
  size_t start = 0;
  if (file.u32() == PLACEABLE_KEY) {
    // The placeable header takes 22 bytes ahead of the standard one; its box follows the 4-byte
    // key and a 2-byte field.
    start = 22;
    file.seek(6);
    const double l = file.i16(), t = file.i16(), r = file.i16(), b = file.i16();
    const double inch = file.u16();
    // The box the picture declares, in its own units; a pixel at 96 per inch its hairline.
    if (r != l && b != t) {
      player.canvas.setFrame(0, 0, r > l ? r - l : l - r, b > t ? b - t : t - b);
      player.canvas.state().windowOrg = {r > l ? l : r, b > t ? t : b};
      player.canvas.state().windowExt = {r - l, b - t};
      player.canvas.setPlayerViewport({r > l ? r - l : l - r, b > t ? b - t : t - b});
      player.fixed = true;
    }
    if (inch > 0) player.canvas.setHairline(inch / 96);
  }
  file.seek(start);
  const uint16_t type = file.u16(), headerWords = file.u16();
  if (!file.ok() || (type != 1 && type != 2) || headerWords != 9) return std::nullopt;
  file.seek(start + 12);
  player.canvas.reserveObjects(file.u16());
  size_t at = start + 18;
  for (size_t n = 0; n < MAX_RECORDS && at + 6 <= size; ++n) {
    ByteReader header(bytes + at, size - at);
    const uint64_t words = header.u32();
    const uint16_t function = header.u16();
    // A size below 3 words can't even cover the record's own header, and a size of 0 would leave
    // `at` standing still. Function 0 marks the end.
    if (words < 3 || function == 0) break;
    // Doubled in 64 bits, so a huge size can't wrap to a small one. A record that claims more than
    // is left is cut at the file's end and played with what it has.
    const size_t length = words * 2 > size - at ? size - at : static_cast<size_t>(words * 2);
    ByteReader in(bytes + at + 6, length - 6);
    if (WmfPlayer::drawsOrClips(function)) player.fixViewport();
    player.record(function, in, length - 6);
    if (player.canvas.tooLarge()) return std::nullopt;
    at += length;
  }
  return player.canvas.finish();
}

} // namespace metafile
