// Enhanced Metafile records played onto a GdiCanvas. The picture's space is the reference
// device's pixels, its box the header's frame; world transforms, mapping modes and paths act as
// in Windows. EMF+ records (in comments) are passed over: files that carry them also carry the
// same drawing as EMF records, which are what is drawn.
#include "players.h"

#include <algorithm>
#include <cmath>

#include "byte_reader.h"
#include "dib.h"
#include "gdi_canvas.h"
#include "object_records.h"
#include "text_decoding.h"

namespace metafile {

namespace {

// About 4.2 million records; reaching the limit ends the loop in playEmf, and what was drawn by
// then is kept.
constexpr size_t MAX_RECORDS = 4u << 20;

// Plays one picture, record by record and in file order. It keeps nothing of its own besides the
// canvas: the mapping, the selected objects, the clips and the path being recorded live there, so
// each record acts on what earlier ones left.
struct EmfPlayer {
  GdiCanvas canvas;

  // The count is only what the record claims. The reservation is capped by the bytes left and
  // reading stops at the last whole point, so a count of 1000 with 40 bytes left yields 10 points
  // of 16-bit coordinates or 5 of 32-bit ones.
  std::vector<Point> points(ByteReader &in, size_t count, bool small) {
    std::vector<Point> out;
    out.reserve(std::min<size_t>(count, in.left() / (small ? 4 : 8)));
    for (size_t i = 0; i < count && in.has(small ? 4 : 8); ++i) {
      double x, y;
      if (small) x = in.i16(), y = in.i16();
      else x = in.i32(), y = in.i32();
      out.push_back({x, y});
    }
    return out;
  }

  // The bitmap at offsets of the record (header and colour table, then the rows).
  void dib(const uint8_t *record, size_t size, uint32_t offInfo, uint32_t cbInfo, uint32_t offBits,
           uint32_t cbBits, double x, double y, double w, double h, uint32_t rop) {
    // Each length is compared with what remains after its offset rather than added to it, since a
    // sum of two 32-bit values could wrap and pass. The offset has to be checked first, or the
    // subtraction itself would wrap.
    if (!cbInfo || offInfo > size || cbInfo > size - offInfo || offBits > size || cbBits > size - offBits) return;
    // The wrapped JPEG or PNG is tried first; decodeDib gives nothing for those compressions, so
    // at most one of the two branches draws.
    if (auto file = embeddedDibFile(record + offInfo, cbInfo, record + offBits, cbBits))
      return canvas.embeddedBitmap(x, y, w, h, *file);
    if (auto raster = decodeDib(record + offInfo, cbInfo, record + offBits, cbBits))
      canvas.bitmap(x, y, w, h, *raster, rop);
  }

  // Returns the rectangles as a flat list, four numbers each. The size counts the 32-byte header
  // too, and anything smaller gives an empty list.
  std::vector<double> region(ByteReader &in, size_t size) {
    // RGNDATAHEADER (32 bytes) then the rectangles, in device units.
    std::vector<double> rects;
    if (size < 32) return rects;
    const size_t start = in.tell();
    in.u32();
    in.u32();
    const uint32_t count = in.u32();
    // Only the rectangle count is needed from the header, so the rest of it is jumped over.
    in.seek(start + 32);
    for (uint32_t i = 0; i < count && in.has(16) && in.tell() + 16 <= start + size; ++i)
      for (int k = 0; k < 4; ++k) rects.push_back(in.i32());
    return rects;
  }

  void text(const uint8_t *record, size_t size, bool wide) {
    ByteReader in(record, size);
    // Skips the record's type and size (8 bytes), its bounds (16), the graphics mode (4) and the
    // two scales (8).
    in.seek(8 + 16 + 4 + 8);
    const double x = in.i32(), y = in.i32();
    const uint32_t count = in.u32(), offString = in.u32(), options = in.u32();
    double rect[4];
    for (double &v : rect) v = in.i32();
    const uint32_t offDx = in.u32();
    if (!in.ok()) return;
    const size_t unit = wide ? 2 : 1;
    // Offsets count from the start of the record. The count is in characters, so it is checked by
    // dividing the bytes left by the unit: 20 bytes hold at most 10 wide characters, and no
    // product can overflow.
    if (offString > size || count > (size - offString) / unit) return;
    const std::string utf8 = wide ? utf16ToUtf8(record + offString, count)
                                  : ansiToUtf8(record + offString, count, canvas.state().font.charset);
    std::vector<double> advances;
    // ETO_PDY: pairs of advances.
    const size_t step = options & 0x2000 ? 2 : 1;
    // Advances are optional: with no offset, or too few bytes for all of them, the list stays
    // empty and the string is drawn without them.
    if (offDx && offDx <= size && count <= (size - offDx) / (4 * step)) {
      ByteReader dx(record + offDx, size - offDx);
      for (uint32_t i = 0; i < count; ++i) {
        advances.push_back(dx.i32());
        if (step == 2) dx.i32();
      }
    }
    const bool hasRect = rect[2] > rect[0] && rect[3] > rect[1];
    // An empty rectangle is passed as null and also switches off the opaque background, which
    // would have nothing to fill.
    canvas.text({x, y}, utf8, advances, (options & 0x2) != 0 && hasRect, hasRect ? rect : nullptr);
  }

  // One record; false ends the picture.
  bool record(uint32_t type, const uint8_t *record, size_t size) {
    ByteReader in(record, size);
    // The fields start after the type and size, which playEmf has already read.
    in.seek(8);
    DeviceState &s = canvas.state();
    switch (type) {
    case 14: return false; // EOF
    case 9: { const double x = in.i32(), y = in.i32(); s.windowExt = {x, y}; break; }
    case 10: { const double x = in.i32(), y = in.i32(); s.windowOrg = {x, y}; break; }
    case 11: { const double x = in.i32(), y = in.i32(); s.viewportExt = {x, y}; break; }
    case 12: { const double x = in.i32(), y = in.i32(); s.viewportOrg = {x, y}; break; }
    case 31: case 32: {
      const double xn = in.i32(), xd = in.i32(), yn = in.i32(), yd = in.i32();
      scaleExtent(type == 32 ? s.windowExt : s.viewportExt, xn, xd, yn, yd);
      break;
    }
    case 17: s.mapMode = static_cast<int>(in.u32()); break;
    case 18: s.backMode = static_cast<int>(in.u32()); break;
    case 19: s.fillMode = static_cast<int>(in.u32()); break;
    case 20: s.rop2 = static_cast<int>(in.u32()); break;
    case 22: s.textAlign = in.u32(); break;
    case 24: s.textColour = in.u32() & 0xffffff; break;
    case 25: s.backColour = in.u32() & 0xffffff; break;
    case 27: { const double x = in.i32(), y = in.i32(); canvas.moveTo({x, y}); break; }
    case 54: { const double x = in.i32(), y = in.i32(); canvas.lineTo({x, y}); break; }
    case 29: case 30: {
      const double l = in.i32(), t = in.i32(), r = in.i32(), b = in.i32();
      if (type == 30) canvas.intersectClip(l, t, r, b);
      else canvas.excludeClip(l, t, r, b);
      break;
    }
    case 33: canvas.save(); break;
    case 34: canvas.restore(in.i32()); break;
    case 35: case 36: {
      Matrix m;
      m.a = in.f32(), m.b = in.f32(), m.c = in.f32(), m.d = in.f32(), m.e = in.f32(), m.f = in.f32();
      if (!in.ok() && type == 35) break;
      // A type 36 record that ends before its mode reads 0 here, which matches none of the modes
      // below and leaves the world transform alone.
      const uint32_t mode = type == 35 ? 4 : in.u32();
      // One infinity or NaN among the six makes the sum non-finite, so a single test covers them.
      if (!std::isfinite(m.a + m.b + m.c + m.d + m.e + m.f)) break;
      // Mode 2 puts the new matrix before the current one, mode 3 after it. With a world that
      // moves by 10 and a new scale of 2, x goes to 2x + 10 under mode 2 and to 2(x + 10) under
      // mode 3.
      if (mode == 1) s.world = Matrix();
      else if (mode == 2) s.world = m.then(s.world);
      else if (mode == 3) s.world = s.world.then(m);
      else if (mode == 4) s.world = m;
      break;
    }
    case 37: canvas.selectObject(in.u32()); break;
    case 40: canvas.deleteObject(in.u32()); break;
    case 38: {
      const uint32_t index = in.u32();
      canvas.setObject(index, penRecord(in, true));
      break;
    }
    case 95: { // EXTCREATEPEN
      const uint32_t index = in.u32();
      in.skip(16);
      GdiObject o;
      o.kind = GdiObject::PenObject;
      o.pen.style = in.u32();
      o.pen.width = in.u32();
      const uint32_t brushStyle = in.u32();
      o.pen.colour = in.u32() & 0xffffff;
      // A pen made from a null brush draws nothing, so the low four bits of its style become 5,
      // the null pen that strokeAttrs looks for.
      if (brushStyle == 1) o.pen.style = (o.pen.style & ~0xfu) | 5;
      // A cosmetic pen is one pixel wide whatever its width says.
      if (!(o.pen.style & 0x00010000)) o.pen.width = 0;
      canvas.setObject(index, o);
      break;
    }
    case 39: {
      const uint32_t index = in.u32();
      canvas.setObject(index, brushRecord(in, true));
      break;
    }
    case 93: case 94: { // CREATEMONOBRUSH, CREATEDIBPATTERNBRUSHPT
      const uint32_t index = in.u32();
      in.u32();
      const uint32_t offInfo = in.u32(), cbInfo = in.u32(), offBits = in.u32(), cbBits = in.u32();
      GdiObject o;
      o.kind = GdiObject::BrushObject;
      // Mid grey stands in when the bitmap cannot be decoded; otherwise its average colour
      // replaces it.
      o.brush = {0, 0x808080};
      if (in.ok() && cbInfo && offInfo <= size && cbInfo <= size - offInfo && offBits <= size && cbBits <= size - offBits)
        if (auto r = decodeDib(record + offInfo, cbInfo, record + offBits, cbBits))
          if (auto c = averageColour(*r)) o.brush.colour = *c;
      canvas.setObject(index, o);
      break;
    }
    case 82: { // EXTCREATEFONTINDIRECTW
      const uint32_t index = in.u32();
      GdiObject o = fontRecord(in, true);
      const size_t at = in.tell();
      // The face name is 32 UTF-16 units, or 64 bytes, after the fields fontRecord has read. A
      // record too short for it keeps the face that fontRecord left.
      if (at + 64 <= size) o.font.face = utf16ToUtf8(record + at, 32);
      canvas.setObject(index, o);
      break;
    }
    case 2: case 3: case 4: case 5: case 6: case 85: case 86: case 87: case 88: case 89: {
      in.skip(16);
      const size_t n = in.u32();
      const bool small = type >= 85;
      const auto pts = points(in, n, small);
      // Types 85 to 89 are types 2 to 6 with 16-bit coordinates, so 87 - 83 = 4 is again a
      // polyline.
      switch (small ? type - 83 : type) {
      case 2: canvas.polybezier(pts); break;
      case 3: canvas.polygons({pts}); break;
      case 4: canvas.polyline(pts); break;
      case 5: canvas.polybezier(pts, true); break;
      case 6: canvas.polyline(pts, true); break;
      }
      break;
    }
    case 7: case 8: case 90: case 91: {
      in.skip(16);
      const size_t polys = in.u32();
      in.u32();
      std::vector<size_t> counts;
      // The counts of all the figures come before the first point, so they are collected first;
      // the points then follow in one run that the loop below splits up.
      for (size_t i = 0; i < polys && in.has(4); ++i) counts.push_back(in.u32());
      const bool small = type >= 90;
      std::vector<std::vector<Point>> all;
      for (size_t n : counts) all.push_back(points(in, n, small));
      if (type == 8 || type == 91) canvas.polygons(all);
      else canvas.polylines(all);
      break;
    }
    case 42: case 43: {
      const double l = in.i32(), t = in.i32(), r = in.i32(), b = in.i32();
      if (type == 43) canvas.rectangle(l, t, r, b);
      else canvas.ellipse(l, t, r, b);
      break;
    }
    case 44: {
      const double l = in.i32(), t = in.i32(), r = in.i32(), b = in.i32(), w = in.i32(), h = in.i32();
      canvas.roundRectangle(l, t, r, b, w, h);
      break;
    }
    case 45: case 46: case 47: case 55: {
      const double l = in.i32(), t = in.i32(), r = in.i32(), b = in.i32();
      const double xs = in.i32(), ys = in.i32(), xe = in.i32(), ye = in.i32();
      // Kind 0 is an open arc, 1 a chord and 2 a pie. Type 55 is an arc too, but is joined by a
      // line from the current position and moves that position to its end.
      canvas.arc(type == 45 || type == 55 ? 0 : type == 46 ? 1 : 2, l, t, r, b, {xs, ys}, {xe, ye}, type == 55);
      break;
    }
    case 59: canvas.beginPath(); break;
    case 60: canvas.endPath(); break;
    case 61: canvas.closeFigure(); break;
    case 62: canvas.fillPath(true, false); break;
    case 63: canvas.fillPath(true, true); break;
    case 64: canvas.fillPath(false, true); break;
    case 68: canvas.abortPath(); break;
    case 67: canvas.selectClipPath(static_cast<int>(in.u32())); break;
    case 75: { // EXTSELECTCLIPRGN
      const uint32_t cb = in.u32(), mode = in.u32();
      // Here an empty region matters: in copy mode clipToRegion takes it as removing the clip.
      canvas.clipToRegion(region(in, cb), static_cast<int>(mode));
      break;
    }
    case 71: case 74: { // FILLRGN (with a brush), PAINTRGN (with the current one)
      in.skip(16);
      const uint32_t cb = in.u32();
      // Kept before type 71 selects its own brush. The copy in keep is taken after that selection,
      // so it holds the record's brush, and the earlier one has to be put back separately at the
      // end.
      const Brush brush = s.brush;
      if (type == 71) canvas.selectObject(in.u32());
      const auto rects = region(in, cb);
      // Region rectangles are in device units: drawn with the identity mapping.
      const DeviceState keep = s;
      s.world = Matrix(), s.mapMode = 1, s.windowOrg = s.viewportOrg = {0, 0};
      for (size_t i = 0; i + 3 < rects.size(); i += 4) canvas.fillRectangleWithBrush(rects[i], rects[i + 1], rects[i + 2], rects[i + 3]);
      const std::vector<int> clips = s.clips;
      s = keep;
      s.clips = clips;
      s.brush = brush;
      break;
    }
    case 76: case 77: { // BITBLT, STRETCHBLT
      in.skip(16);
      const double x = in.i32(), y = in.i32(), w = in.i32(), h = in.i32();
      const uint32_t rop = in.u32();
      // Steps over the source origin (8), its transform (24), the background colour (4) and the
      // table usage (4) to reach the bitmap's offsets.
      in.skip(8 + 24 + 4 + 4);
      const uint32_t offInfo = in.u32(), cbInfo = in.u32(), offBits = in.u32(), cbBits = in.u32();
      // Without a bitmap the operation can only involve the destination and the brush.
      if (!cbInfo) blitWithoutBitmap(canvas, rop, x, y, w, h);
      else dib(record, size, offInfo, cbInfo, offBits, cbBits, x, y, w, h, rop);
      break;
    }
    case 81: { // STRETCHDIBITS
      in.skip(16);
      const double x = in.i32(), y = in.i32();
      in.skip(16);
      const uint32_t offInfo = in.u32(), cbInfo = in.u32(), offBits = in.u32(), cbBits = in.u32();
      in.u32();
      const uint32_t rop = in.u32();
      const double w = in.i32(), h = in.i32();
      if (!cbInfo) blitWithoutBitmap(canvas, rop, x, y, w, h);
      else dib(record, size, offInfo, cbInfo, offBits, cbBits, x, y, w, h, rop);
      break;
    }
    case 80: { // SETDIBITSTODEVICE
      in.skip(16);
      const double x = in.i32(), y = in.i32();
      in.skip(8);
      const double w = in.i32(), h = in.i32();
      const uint32_t offInfo = in.u32(), cbInfo = in.u32(), offBits = in.u32(), cbBits = in.u32();
      // This record carries no raster operation, so the plain copy code is given.
      dib(record, size, offInfo, cbInfo, offBits, cbBits, x, y, w, h, 0x00CC0020);
      break;
    }
    case 114: { // ALPHABLEND: drawn as a copy
      in.skip(16);
      const double x = in.i32(), y = in.i32(), w = in.i32(), h = in.i32();
      in.skip(4 + 8 + 24 + 4 + 4);
      const uint32_t offInfo = in.u32(), cbInfo = in.u32(), offBits = in.u32(), cbBits = in.u32();
      dib(record, size, offInfo, cbInfo, offBits, cbBits, x, y, w, h, 0x00CC0020);
      break;
    }
    case 83: case 84: text(record, size, type == 84); break;
    default: break; // comments (EMF+ among them), palettes, modes that draw nothing here
    }
    return true;
  }
};

} // namespace

// Checks the header, sets up the canvas from it, then plays records until the end record, a
// malformed one or the limit. A bad header or a drawing that grows too large gives nothing, while
// a malformed record only stops the play and keeps what came before.
std::optional<Picture> playEmf(const uint8_t *bytes, size_t size, const std::string &idPrefix,
                               const ColourAdjustment &adjust) {
  ByteReader header(bytes, size);
  const uint32_t type = header.u32(), headerSize = header.u32();
  const int32_t bl = header.i32(), bt = header.i32(), br = header.i32(), bb = header.i32();
  const int32_t fl = header.i32(), ft = header.i32(), fr = header.i32(), fb = header.i32();
  const uint32_t signature = header.u32();
  header.seek(72);
  const double devX = header.i32(), devY = header.i32(), mmX = header.i32(), mmY = header.i32();
  // The fields read above end at byte 88, hence the smallest header size accepted.
  if (!header.ok() || type != 1 || signature != 0x464D4520 || headerSize < 88 || headerSize > size) return std::nullopt;

  EmfPlayer player;
  player.canvas.setIdPrefix(idPrefix);
  player.canvas.setAdjustment(adjust);
  player.canvas.setScaling(MapScaling::Fixed);
  // Pixels per millimetre of the reference device: 1920 pixels over 508 mm give 3.78, which is
  // also the fallback (about 96 dpi) when a size is missing. A frame 21000 wide then becomes 21000
  // * 3.78 / 100 = 793.8 pixels.
  const double pxX = devX > 0 && mmX > 0 ? devX / mmX : 3.78, pxY = devY > 0 && mmY > 0 ? devY / mmY : 3.78;
  player.canvas.setDeviceResolution(pxX, pxY);
  // The frame is in hundredths of a millimetre; the bounds, in device pixels, may be empty.
  if (fr > fl && fb > ft)
    player.canvas.setFrame(fl * pxX / 100, ft * pxY / 100, (fr - fl) * pxX / 100, (fb - ft) * pxY / 100);
  else if (br > bl && bb > bt)
    player.canvas.setFrame(bl, bt, br - bl, bb - bt);
  player.canvas.setHairline(1);

  size_t at = headerSize;
  for (size_t n = 0; n < MAX_RECORDS && at + 8 <= size; ++n) {
    ByteReader r(bytes + at, size - at);
    const uint32_t recordType = r.u32(), recordSize = r.u32();
    // A size below 8 could not hold the record's own type and size, and 0 would keep the loop on
    // the same spot. The last test keeps the record inside the file, so the record code can rely
    // on the size it is given.
    if (recordSize < 8 || recordSize % 4 || recordSize > size - at) break;
    if (!player.record(recordType, bytes + at, recordSize)) break;
    if (player.canvas.tooLarge()) return std::nullopt;
    at += recordSize;
  }
  return player.canvas.finish();
}

} // namespace metafile
