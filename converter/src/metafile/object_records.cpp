/*
 * Reads pens, brushes and fonts field by field from the caller's reader, 32 or 16 bits a field as
 * `wide` says. The order of the reads is the record's layout, so unused fields are still read to
 * keep the next one in place. The other two functions scale an extent and paint blits that have no
 * bitmap.
 */
#include "object_records.h"

namespace metafile {

namespace {

int32_t integer(ByteReader &in, bool wide) { return wide ? in.i32() : in.i16(); }
uint32_t word(ByteReader &in, bool wide) { return wide ? in.u32() : in.u16(); }

} // namespace

GdiObject penRecord(ByteReader &in, bool wide) {
  GdiObject o;
  o.kind = GdiObject::PenObject;
  o.pen.style = word(in, wide);
  o.pen.width = integer(in, wide);
  integer(in, wide);
  o.pen.colour = in.u32() & 0xffffff;
  return o;
}

GdiObject brushRecord(ByteReader &in, bool wide) {
  GdiObject o;
  o.kind = GdiObject::BrushObject;
  o.brush.style = word(in, wide);
  o.brush.colour = in.u32() & 0xffffff;
  if (o.brush.style > 2) o.brush = {0, 0x808080};
  return o;
}

GdiObject fontRecord(ByteReader &in, bool wide) {
  GdiObject o;
  o.kind = GdiObject::FontObject;
  o.font.height = integer(in, wide);
  integer(in, wide); // width
  o.font.escapement = integer(in, wide);
  integer(in, wide); // orientation
  o.font.weight = integer(in, wide);
  o.font.italic = in.u8();
  o.font.underline = in.u8();
  o.font.strike = in.u8();
  o.font.charset = in.u8();
  in.skip(4); // precisions, quality, pitch and family
  return o;
}

void scaleExtent(Point &extent, double xn, double xd, double yn, double yd) {
  // A zero divisor on either axis leaves both untouched. An extent of 300 by 200 scaled by 1/2 and
  // 3/4 becomes 150 by 150.
  if (xd && yd) extent = {extent.x * xn / xd, extent.y * yn / yd};
}

void blitWithoutBitmap(GdiCanvas &canvas, uint32_t rop, double x, double y, double w, double h) {
  if (rop == 0x00F00021) canvas.fillRectangleWithBrush(x, y, x + w, y + h);
  else if (rop == 0x00000042) canvas.fillRectangle(x, y, x + w, y + h, 0);
  else if (rop == 0x00FF0062) canvas.fillRectangle(x, y, x + w, y + h, 0xffffff);
}

} // namespace metafile
