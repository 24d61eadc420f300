// What WMF and EMF records share field for field, read the same way: the logical pen, brush and
// font (EMF's fields are 32-bit where WMF's are 16), the scaling of an extent, and a blit
// without a bitmap.
#pragma once

#include <cstdint>

#include "byte_reader.h"
#include "gdi_canvas.h"

namespace metafile {

// LOGPEN: style, width (its y unused), colour.
GdiObject penRecord(ByteReader &in, bool wide);
// LOGBRUSH: style, colour (the hatch unread); a pattern or DIB brush is grey.
GdiObject brushRecord(ByteReader &in, bool wide);
// LOGFONT up to its face name, which the caller reads in its own encoding.
GdiObject fontRecord(ByteReader &in, bool wide);

// SCALEWINDOWEXT and SCALEVIEWPORTEXT: the extent times xn / xd and yn / yd.
void scaleExtent(Point &extent, double xn, double xd, double yn, double yd);

// A blit without a bitmap: the brush (PATCOPY), black (BLACKNESS) or white (WHITENESS) over the
// rectangle; other operations draw nothing here.
void blitWithoutBitmap(GdiCanvas &canvas, uint32_t rop, double x, double y, double w, double h);

} // namespace metafile
