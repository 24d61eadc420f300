/*
 * Builds an SVG picture out of GDI-style drawing calls. Shapes map their logical points through
 * deviceMatrix into path data, which either joins the path being recorded or goes through drawPath
 * into the body. The selected pen, brush and font, the mapping and the clips form one state that
 * save and restore copy whole. Clips are mere numbers in it: syncClip brings the open SVG groups
 * in line with them before an element is written. finish comes last and wraps definitions and
 * body, or hands back a lone bitmap as it is.
 */
#include "gdi_canvas.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace metafile {

namespace {

// Distance of a control point from the end of a quarter arc, as a share of the radius, when one
// cubic curve stands for the quarter.
constexpr double KAPPA = 0.5522847498307936;
// Far outside any picture: the outer edge of an "everything but" clip.
constexpr double FAR = 1e7;

enum : uint32_t {
  PS_NULL = 5, BS_NULL = 1, BS_HATCHED = 2,
  R2_BLACK = 1, R2_NOP = 11, R2_WHITE = 16,
  TA_UPDATECP = 1, TA_RIGHT = 2, TA_CENTER = 6, TA_BOTTOM = 8, TA_BASELINE = 24,
  SRCCOPY = 0x00CC0020, SRCAND = 0x008800C6, SRCPAINT = 0x00EE0086, SRCINVERT = 0x00660046,
  NOTSRCCOPY = 0x00330008,
  RGN_AND = 1, RGN_OR = 2, RGN_XOR = 3, RGN_DIFF = 4, RGN_COPY = 5,
};

// The low byte of the value is red, so 0x0000ff gives #ff0000. The buffer holds exactly the seven
// characters and the terminator.
std::string colour(uint32_t c) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", c & 0xff, (c >> 8) & 0xff, (c >> 16) & 0xff);
  return text;
}

void escapeInto(std::string &out, const std::string &text) {
  for (unsigned char ch : text) {
    switch (ch) {
    case '&': out += "&amp;"; break;
    case '<': out += "&lt;"; break;
    case '>': out += "&gt;"; break;
    case '"': out += "&quot;"; break;
    default:
      // XML 1.0 has no control characters but tab, line feed and carriage return.
      if (ch < 0x20) out += ' ';
      else out += static_cast<char>(ch);
    }
  }
}

const char BASE64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string dataUrl(const std::string &mime, const std::string &bytes) {
  std::string out = "data:" + mime + ";base64,";
  out.reserve(out.size() + (bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const uint32_t v = static_cast<uint8_t>(bytes[i]) << 16 | static_cast<uint8_t>(bytes[i + 1]) << 8 |
                       static_cast<uint8_t>(bytes[i + 2]);
    out += BASE64[v >> 18], out += BASE64[(v >> 12) & 63], out += BASE64[(v >> 6) & 63], out += BASE64[v & 63];
  }
  if (i < bytes.size()) {
    uint32_t v = static_cast<uint8_t>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<uint8_t>(bytes[i + 1]) << 8;
    out += BASE64[v >> 18], out += BASE64[(v >> 12) & 63];
    // A tail of one byte gives two letters and two equals signs, a tail of two bytes three letters
    // and one.
    out += i + 1 < bytes.size() ? BASE64[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

} // namespace

// Shortest form of a coordinate: 12.50 becomes 12.5 and 3.00 becomes 3. Zeros are stripped only
// after a decimal point, or 100 would shrink to 1. A tiny negative such as -0.04 at one decimal
// would end as -0 and is written 0; infinities and NaN are written 0 as well.
std::string number(double value, int decimals) {
  if (!std::isfinite(value)) return "0";
  char text[48];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  std::string out(text);
  if (out.find('.') != std::string::npos) {
    while (out.back() == '0') out.pop_back();
    if (out.back() == '.') out.pop_back();
  }
  if (out == "-0") out = "0";
  return out;
}

// The tint comes first, then contrast and brightness act on its result. A contrast of 256 with a
// brightness of 0 changes nothing.
uint32_t ColourAdjustment::apply(uint32_t c) const {
  int rgb[3] = {static_cast<int>(c & 0xff), static_cast<int>((c >> 8) & 0xff), static_cast<int>((c >> 16) & 0xff)};
  if (tint) {
    // A tint of the colour: black becomes it, white stays white, greys in between.
    const int luma = (rgb[0] * 299 + rgb[1] * 587 + rgb[2] * 114 + 500) / 1000;
    for (int k = 0; k < 3; ++k) {
      const int target = (*tint >> (8 * k)) & 0xff;
      // Blends between the tint at luma 0 and white at 255, with 127 added for rounding: a target
      // of 0 at luma 128 gives 128.
      rgb[k] = (luma * 255 + (255 - luma) * target + 127) / 255;
    }
  }
  // Contrast pivots on the middle value 128: with contrast 128, a value of 200 becomes 72 / 2 +
  // 128 = 164.
  for (int& v : rgb) v = std::clamp((v - 128) * contrast / 256 + 128 + brightness, 0, 255);
  return static_cast<uint32_t>(rgb[0] | rgb[1] << 8 | rgb[2] << 16);
}

void ColourAdjustment::apply(Raster &raster) const {
  for (size_t i = 0; i + 3 < raster.rgba.size(); i += 4) {
    uint8_t *p = &raster.rgba[i];
    const uint32_t c = apply(p[0] | p[1] << 8 | p[2] << 16);
    p[0] = c & 0xff, p[1] = (c >> 8) & 0xff, p[2] = (c >> 16) & 0xff;
  }
}

// The result applies this matrix first and n second; swapping the two gives a different transform.
Matrix Matrix::then(const Matrix &n) const {
  return {n.a * a + n.c * b, n.b * a + n.d * b, n.a * c + n.c * d,
          n.b * c + n.d * d, n.a * e + n.c * f + n.e, n.b * e + n.d * f + n.f};
}

// Logical to device units: the world transform first, then the page scale and offset set by the
// mapping mode. It is worked out anew on each call, so a change of state takes effect with the
// next point mapped.
Matrix GdiCanvas::deviceMatrix() const {
  const DeviceState &s = state_;
  double sx = 1, sy = 1;
  if (scaling_ == MapScaling::Extents || s.mapMode == 7 || s.mapMode == 8) {
    // With extent scaling and no viewport given by the picture, the player's viewport is used;
    // lacking that too, the window extent stands in for it and the scale is 1.
    const Point ext = scaling_ == MapScaling::Extents && !s.viewportGiven ? playerViewport_.value_or(s.windowExt)
                                                                         : s.viewportExt;
    sx = s.windowExt.x ? ext.x / s.windowExt.x : 1;
    // A zero window extent falls back to a scale of 1 instead of dividing by zero.
    sy = s.windowExt.y ? ext.y / s.windowExt.y : 1;
  } else if (s.mapMode >= 2 && s.mapMode <= 6) {
    static const double MM[] = {0.1, 0.01, 0.254, 0.0254, 25.4 / 1440};
    sx = MM[s.mapMode - 2] * pxPerMm_.x;
    // In the metric and inch modes logical y grows upwards while device y grows downwards, hence
    // the minus.
    sy = -MM[s.mapMode - 2] * pxPerMm_.y;
  }
  // The offset sends the window origin to the viewport origin: with a scale of 0.5, window origin
  // 100 and viewport origin 20 it is 20 - 50 = -30, and x = 100 lands on 50 - 30 = 20.
  const Matrix page{sx, 0, 0, sy, s.viewportOrg.x - s.windowOrg.x * sx, s.viewportOrg.y - s.windowOrg.y * sy};
  return s.world.then(page);
}

void GdiCanvas::setFrame(double x, double y, double w, double h) {
  frame_ = {x, y, w, h};
  // About a 10 000th of the box or finer, whatever its units.
  const double size = std::max(std::fabs(w), std::fabs(h));
  decimals_ = size >= 1000 ? 1 : size >= 100 ? 2 : size >= 10 ? 3 : size >= 1 ? 4 : 6;
}

// One factor for lengths without a direction, such as pen widths: scales of 2 and 8 give the
// square root of 16, which is 4.
double GdiCanvas::lengthScale() const {
  const Matrix m = deviceMatrix();
  return std::sqrt(std::fabs(m.a * m.d - m.b * m.c));
}

// ------------------------------------------------------------------ objects and states

int GdiCanvas::addObject(const GdiObject &object) {
  // Takes the lowest free slot, so a deleted object's index is used again before the table grows.
  // The index returned is the object's handle; -1 means that the table is full.
  for (size_t i = 0; i < objects_.size(); ++i)
    if (objects_[i].kind == GdiObject::Empty) {
      objects_[i] = object;
      return static_cast<int>(i);
    }
  if (objects_.size() >= 65536) return -1;
  objects_.push_back(object);
  return static_cast<int>(objects_.size() - 1);
}

// Here the caller picks the index. The table grows to reach it, filling the gap with default
// objects, and the limit keeps a damaged index from claiming huge memory.
void GdiCanvas::setObject(uint32_t index, const GdiObject &object) {
  if (index >= 65536) return;
  if (index >= objects_.size()) objects_.resize(index + 1);
  objects_[index] = object;
}

// The high bit marks a stock object, which has no slot in the table. Others are copied into the
// state, so deleting or replacing the slot later leaves the selected pen, brush or font as it was.
void GdiCanvas::selectObject(uint32_t index) {
  if (index & 0x80000000u) return selectStock(index & 0x7fffffffu);
  if (index >= objects_.size()) return;
  const GdiObject &o = objects_[index];
  switch (o.kind) {
  case GdiObject::PenObject: state_.pen = o.pen; break;
  case GdiObject::BrushObject: state_.brush = o.brush; break;
  case GdiObject::FontObject: state_.font = o.font; break;
  default: break;
  }
}

void GdiCanvas::deleteObject(uint32_t index) {
  // The slot is emptied but not removed, as the indexes of later objects must not move.
  if (index < objects_.size()) objects_[index] = GdiObject();
}

void GdiCanvas::selectStock(uint32_t stock) {
  static const uint32_t GREYS[] = {0xffffff, 0xc0c0c0, 0x808080, 0x404040, 0x000000};
  if (stock <= 4) state_.brush = {0, GREYS[stock]};
  else if (stock == 5) state_.brush = {BS_NULL, 0};
  else if (stock == 6) state_.pen = {0, 0, 0xffffff};
  else if (stock == 7 || stock == 19) state_.pen = {0, 0, 0};
  else if (stock == 8) state_.pen = {PS_NULL, 0, 0};
  else if (stock == 18) state_.brush = {0, 0xffffff};
  else if (stock >= 10 && stock <= 17) state_.font = Font();
}

void GdiCanvas::save() {
  // Saves past the limit are dropped without a sign to the caller.
  if (saved_.size() < MAX_SAVES) saved_.push_back(state_);
}

void GdiCanvas::restore(int relative) {
  if (saved_.empty()) return;
  size_t keep;
  // A negative value counts back from the newest save, a positive one names a save from 1 up. With
  // three saves, -1 takes the third, -2 the second, 1 the first, and -5 stops at the first; 0 or a
  // number too high takes the newest.
  if (relative < 0) keep = saved_.size() > static_cast<size_t>(-static_cast<int64_t>(relative))
                               ? saved_.size() + relative : 0;
  else keep = relative > 0 && static_cast<size_t>(relative) <= saved_.size() ? relative - 1 : saved_.size() - 1;
  state_ = saved_[keep];
  // The state restored and those saved after it are gone, so it cannot be restored a second time.
  saved_.resize(keep);
}

// ------------------------------------------------------------------ paint

std::string GdiCanvas::fillAttrs(bool fill) const {
  // The exact text for none matters: drawPath compares the joined attributes with it to leave out
  // invisible shapes.
  if (!fill || state_.brush.style == BS_NULL || state_.rop2 == R2_NOP) return " fill=\"none\"";
  uint32_t c = state_.brush.colour;
  if (state_.rop2 == R2_BLACK) c = 0;
  if (state_.rop2 == R2_WHITE) c = 0xffffff;
  std::string out = " fill=\"" + colour(adjust_.apply(c)) + "\"";
  // Hatches are lines of the brush's colour over what lies beneath: about half of it shows.
  if (state_.brush.style == BS_HATCHED) out += " fill-opacity=\"0.5\"";
  out += state_.fillMode == 1 ? " fill-rule=\"evenodd\"" : " fill-rule=\"nonzero\"";
  return out;
}

std::string GdiCanvas::strokeAttrs(bool stroke) const {
  const Pen &pen = state_.pen;
  if (!stroke || (pen.style & 0xf) == PS_NULL || state_.rop2 == R2_NOP) return " stroke=\"none\"";
  uint32_t c = pen.colour;
  if (state_.rop2 == R2_BLACK) c = 0;
  if (state_.rop2 == R2_WHITE) c = 0xffffff;
  // A pen of width 0, or one that scales to almost nothing, is still drawn at the hairline width.
  const double width = std::max(pen.width * lengthScale(), hairline_);
  std::string out = " stroke=\"" + colour(adjust_.apply(c)) + "\" stroke-width=\"" + n(width) + "\"";
  const uint32_t cap = pen.style & 0xf00, join = pen.style & 0xf000;
  // Cap and join values not listed here get no attribute, leaving SVG's own defaults, a butt cap
  // and a miter join.
  if (cap == 0) out += " stroke-linecap=\"round\"";
  else if (cap == 0x100) out += " stroke-linecap=\"square\"";
  if (join == 0) out += " stroke-linejoin=\"round\"";
  else if (join == 0x1000) out += " stroke-linejoin=\"bevel\"";
  const std::string u = n(width), u3 = n(3 * width);
  // Dashes are measured in pen widths: style 1 at width 2 gives dashes of 6 and gaps of 2.
  switch (pen.style & 0xf) {
  case 1: out += " stroke-dasharray=\"" + u3 + " " + u + "\""; break;
  case 2: out += " stroke-dasharray=\"" + u + " " + u + "\""; break;
  case 3: out += " stroke-dasharray=\"" + u3 + " " + u + " " + u + " " + u + "\""; break;
  case 4: out += " stroke-dasharray=\"" + u3 + " " + u + " " + u + " " + u + " " + u + " " + u + "\""; break;
  }
  return out;
}

void GdiCanvas::include(Point p) {
  minX_ = std::min(minX_, p.x), minY_ = std::min(minY_, p.y);
  maxX_ = std::max(maxX_, p.x), maxY_ = std::max(maxY_, p.y);
}

// Takes path data already in device units. Nothing is written when both fill and stroke are none,
// so an invisible shape neither counts as drawn nor opens clip groups. The clips are synchronised
// before the element is added, because it has to land inside the right groups.
void GdiCanvas::drawPath(const std::string &d, bool fill, bool stroke) {
  if (d.empty() || tooLarge()) return;
  const std::string paint = fillAttrs(fill) + strokeAttrs(stroke);
  if (paint == " fill=\"none\" stroke=\"none\"") return;
  syncClip();
  body_ += "<path d=\"" + d + "\"" + paint + "/>\n";
  ++drawn_;
}

// ------------------------------------------------------------------ clips

int GdiCanvas::defineClip(const std::string &d, bool evenOdd) {
  // Each definition gets a new number, and syncClip builds the same prefix and number again to
  // refer to it. Definitions no longer in force stay in the output.
  const int id = ++nextClip_;
  defs_ += "<clipPath id=\"" + idPrefix_ + std::to_string(id) + "\"><path d=\"" + d + "\"" +
           (evenOdd ? " clip-rule=\"evenodd\"" : "") + "/></clipPath>\n";
  return id;
}

// Nested groups intersect their clips, so the open groups must match the state's list in order.
// Only the part that differs is touched: with 1, 2, 3 open and 1, 4 wanted, 3 and 2 are closed and
// 4 is opened.
void GdiCanvas::syncClip() {
  size_t same = 0;
  while (same < openClips_.size() && same < state_.clips.size() && openClips_[same] == state_.clips[same]) ++same;
  while (openClips_.size() > same) {
    body_ += "</g>\n";
    openClips_.pop_back();
  }
  for (size_t i = same; i < state_.clips.size(); ++i) {
    body_ += "<g clip-path=\"url(#" + idPrefix_ + std::to_string(state_.clips[i]) + ")\">\n";
    openClips_.push_back(state_.clips[i]);
  }
}

// The corners are expected in device units; callers map them first where needed.
std::string GdiCanvas::quad(Point a, Point b, Point c, Point d) const {
  return std::string(1, 'M') + n(a.x) + " " + n(a.y) + " L" + n(b.x) + " " + n(b.y) + " " + n(c.x) + " " + n(c.y) +
         " " + n(d.x) + " " + n(d.y) + " Z";
}

void GdiCanvas::intersectClip(double l, double t, double r, double b) {
  if (state_.clips.size() >= 256) return;
  // The corners are mapped now, so a later change of mapping does not move the clip. Mapping all
  // four keeps it right under rotation. At 256 nested clips further ones are ignored.
  state_.clips.push_back(defineClip(quad(map({l, t}), map({r, t}), map({r, b}), map({l, b})), false));
}

void GdiCanvas::excludeClip(double l, double t, double r, double b) {
  if (state_.clips.size() >= 256) return;
  // A huge square with the rectangle inside it: under the even-odd rule the rectangle becomes a
  // hole. The square is already in device units and is not mapped.
  const std::string outer = quad({-FAR, -FAR}, {FAR, -FAR}, {FAR, FAR}, {-FAR, FAR});
  state_.clips.push_back(defineClip(outer + " " + quad(map({l, t}), map({r, t}), map({r, b}), map({l, b})), true));
}

void GdiCanvas::clipToRegion(const std::vector<double> &rects, int mode) {
  // Copying an empty region removes the clip rather than hiding everything.
  if (mode == RGN_COPY && rects.empty()) return resetClip();
  std::string d;
  for (size_t i = 0; i + 3 < rects.size(); i += 4) {
    if (!d.empty()) d += ' ';
    d += quad({rects[i], rects[i + 1]}, {rects[i + 2], rects[i + 1]}, {rects[i + 2], rects[i + 3]},
              {rects[i], rects[i + 3]});
  }
  // A path with no area stands for an empty region: intersecting with it hides everything, while
  // taking it away from the huge square removes nothing.
  if (d.empty()) d = "M0 0 Z";
  if (mode == RGN_COPY) state_.clips.clear();
  // A union with the clip in force cannot be written as an intersection: draw unclipped.
  if (mode == RGN_OR || mode == RGN_XOR) return resetClip();
  if (state_.clips.size() >= 256) return;
  if (mode == RGN_DIFF)
    state_.clips.push_back(defineClip(quad({-FAR, -FAR}, {FAR, -FAR}, {FAR, FAR}, {-FAR, FAR}) + " " + d, true));
  else
    state_.clips.push_back(defineClip(d, false));
}

void GdiCanvas::selectClipPath(int mode) {
  // Copied first because abortPath clears path_. The data is in device units already, so no
  // mapping follows.
  const std::string d = path_;
  abortPath();
  if (mode == RGN_COPY) state_.clips.clear();
  if (mode == RGN_OR || mode == RGN_XOR) return resetClip();
  if (d.empty() || state_.clips.size() >= 256) return;
  const bool evenOdd = state_.fillMode == 1;
  if (mode == RGN_DIFF)
    state_.clips.push_back(defineClip(quad({-FAR, -FAR}, {FAR, -FAR}, {FAR, FAR}, {-FAR, FAR}) + " " + d, true));
  else
    state_.clips.push_back(defineClip(d, evenOdd));
}

// ------------------------------------------------------------------ shapes

void GdiCanvas::addPoint(Point p, bool move) {
  include(p);
  if (!path_.empty()) path_ += ' ';
  path_ += move ? 'M' : 'L';
  path_ += n(p.x) + " " + n(p.y);
}

void GdiCanvas::beginPath() {
  path_.clear();
  recording_ = true;
  figureOpen_ = false;
}

void GdiCanvas::abortPath() {
  path_.clear();
  recording_ = false;
  figureOpen_ = false;
}

void GdiCanvas::closeFigure() {
  if (recording_ && figureOpen_) {
    // The figure counts as closed from here on, so the next line begins with its own move. The
    // position goes back to the figure's start, which is kept in logical units as the position is.
    path_ += " Z";
    figureOpen_ = false;
    state_.position = figureStart_;
  }
}

void GdiCanvas::fillPath(bool fill, bool stroke) {
  // The path is used up by drawing it: recording ends and the text is cleared, but only after
  // drawPath has read it.
  recording_ = false;
  // A filled path's open figures are closed; a stroked one's are not.
  drawPath(path_, fill, stroke);
  path_.clear();
  figureOpen_ = false;
}

void GdiCanvas::moveTo(Point p) {
  state_.position = p;
  // Nothing is written yet; the next line from the position sees no open figure and begins with
  // the move itself.
  figureOpen_ = false;
}

void GdiCanvas::lineTo(Point p) {
  polyline({p}, true);
}

// With fromPosition the line starts at the current position and moves it to the last point;
// otherwise it starts at points[0] and leaves the position alone. While recording, the data joins
// the path instead of being drawn.
void GdiCanvas::polyline(const std::vector<Point> &points, bool fromPosition) {
  if (points.empty()) return;
  std::string d;
  auto put = [&](Point logical, bool move) {
    const Point p = map(logical);
    include(p);
    if (!d.empty()) d += ' ';
    d += move ? 'M' : 'L';
    d += n(p.x) + " " + n(p.y);
  };
  size_t first = 0;
  if (fromPosition) {
    // An open figure already ends at the position, so a second move would split it. Recording a
    // line from 0,0 to 10,0 and on to 10,10 gives M0 0 L10 0 and then just L10 10.
    if (!recording_ || !figureOpen_) put(state_.position, true);
  } else {
    put(points[0], true);
    first = 1;
  }
  for (size_t i = first; i < points.size(); ++i) put(points[i], false);
  if (recording_) {
    // Remembered only when a new figure begins, for closeFigure to return to.
    if (!fromPosition || !figureOpen_) figureStart_ = fromPosition ? state_.position : points[0];
    if (!path_.empty() && !d.empty()) path_ += ' ';
    path_ += d;
    figureOpen_ = true;
  } else if (points.size() > 1 || fromPosition) {
    drawPath(d, false, true);
  }
  if (fromPosition) state_.position = points.back();
}

void GdiCanvas::polybezier(const std::vector<Point> &points, bool fromPosition) {
  std::string d;
  size_t first = 0;
  Point start = state_.position;
  if (!fromPosition) {
    if (points.empty()) return;
    start = points[0];
    first = 1;
  }
  // The curve can go on from the last recorded point only in an open figure; otherwise it needs
  // its own move to start.
  const bool continues = recording_ && figureOpen_ && fromPosition;
  if (!continues) {
    const Point p = map(start);
    include(p);
    d = 'M';
    d += n(p.x) + " " + n(p.y);
  }
  // Points come in threes, two controls and an end; a remainder of one or two is ignored.
  for (size_t i = first; i + 2 < points.size(); i += 3) {
    d += d.empty() ? "C" : " C";
    for (int k = 0; k < 3; ++k) {
      const Point p = map(points[i + k]);
      // Controls count towards the extent too. A cubic stays within the hull of its four points,
      // so the box may be too large but does not cut the curve.
      include(p);
      if (k) d += ' ';
      d += n(p.x) + " " + n(p.y);
    }
  }
  if (recording_) {
    if (!continues) figureStart_ = start;
    if (!path_.empty() && !d.empty()) path_ += ' ';
    path_ += d;
    figureOpen_ = true;
  } else {
    drawPath(d, false, true);
  }
  // The last end point used, not the last point given: with 7 points it is index 7 / 3 * 3 - 1 =
  // 5.
  if (fromPosition && points.size() >= 3) state_.position = points[points.size() / 3 * 3 - 1];
}

// All the figures go into one path, so the fill rule works across them and an inner polygon can be
// a hole. Figures of fewer than two points are skipped.
void GdiCanvas::polygons(const std::vector<std::vector<Point>> &polys) {
  std::string d;
  for (const auto &poly : polys) {
    if (poly.size() < 2) continue;
    for (size_t i = 0; i < poly.size(); ++i) {
      const Point p = map(poly[i]);
      include(p);
      if (!d.empty()) d += ' ';
      d += i ? 'L' : 'M';
      d += n(p.x) + " " + n(p.y);
    }
    d += " Z";
  }
  if (recording_) {
    if (!path_.empty() && !d.empty()) path_ += ' ';
    path_ += d;
    // The polygons closed themselves, so a following line must start a new figure.
    figureOpen_ = false;
  } else {
    drawPath(d, true, true);
  }
}

void GdiCanvas::polylines(const std::vector<std::vector<Point>> &lines) {
  // Outside a recorded path each line becomes an element of its own, with no fill.
  for (const auto &line : lines) polyline(line, false);
}

void GdiCanvas::rectangle(double l, double t, double r, double b) {
  polygons({{{l, t}, {r, t}, {r, b}, {l, b}}});
}

std::string GdiCanvas::ellipseData(double l, double t, double r, double b) const {
  const double cx = (l + r) / 2, cy = (t + b) / 2, rx = (r - l) / 2, ry = (b - t) / 2;
  const double kx = rx * KAPPA, ky = ry * KAPPA;
  // A start point and four quarter curves of three points each, in logical units. Mapping the
  // controls along with the ends keeps the shape exact, as an affine transform of a cubic is the
  // cubic of its transformed points.
  const Point pts[13] = {{cx + rx, cy},      {cx + rx, cy + ky}, {cx + kx, cy + ry}, {cx, cy + ry},
                         {cx - kx, cy + ry}, {cx - rx, cy + ky}, {cx - rx, cy},      {cx - rx, cy - ky},
                         {cx - kx, cy - ry}, {cx, cy - ry},      {cx + kx, cy - ry}, {cx + rx, cy - ky},
                         {cx + rx, cy}};
  std::string d;
  for (int i = 0; i < 13; ++i) {
    const Point p = map(pts[i]);
    if (i == 0) d = "M";
    else if (i % 3 == 1) d += " C";
    else d += ' ';
    d += n(p.x);
    d += ' ';
    d += n(p.y);
  }
  d += " Z";
  return d;
}

void GdiCanvas::ellipse(double l, double t, double r, double b) {
  include(map({l, t}));
  include(map({r, b}));
  const std::string d = ellipseData(l, t, r, b);
  if (recording_) {
    path_ += (path_.empty() ? "" : " ") + d;
    figureOpen_ = false;
  } else {
    drawPath(d, true, true);
  }
}

void GdiCanvas::roundRectangle(double l, double t, double r, double b, double w, double h) {
  if (l > r) std::swap(l, r);
  if (t > b) std::swap(t, b);
  // The given width and height are whole diameters of the corner ellipse, so they are halved, and
  // then limited to half the box so that opposite corners cannot overlap.
  const double rx = std::min(std::fabs(w) / 2, (r - l) / 2), ry = std::min(std::fabs(h) / 2, (b - t) / 2);
  if (rx <= 0 || ry <= 0) return rectangle(l, t, r, b);
  // Distance of a control point from the box's corner: a radius of 10 gives about 4.48.
  const double kx = rx * (1 - KAPPA), ky = ry * (1 - KAPPA);
  const Point pts[] = {{l + rx, t}, {r - rx, t}, {r - kx, t}, {r, t + ky}, {r, t + ry}, {r, b - ry},
                       {r, b - ky}, {r - kx, b}, {r - rx, b}, {l + rx, b}, {l + kx, b}, {l, b - ky},
                       {l, b - ry}, {l, t + ry}, {l, t + ky}, {l + kx, t}, {l + rx, t}};
  // M, L, C (3), L, C (3), L, C (3), L, C (3)
  static const char OPS[] = "MLC  LC  LC  LC  ";
  std::string d;
  for (size_t i = 0; i < sizeof pts / sizeof pts[0]; ++i) {
    const Point p = map(pts[i]);
    include(p);
    if (i) d += ' ';
    // OPS has one character for each point; a blank means that the point continues the curve begun
    // before it.
    if (OPS[i] != ' ') d += OPS[i];
    d += n(p.x) + " " + n(p.y);
  }
  d += " Z";
  if (recording_) {
    path_ += (path_.empty() ? "" : " ") + d;
    figureOpen_ = false;
  } else {
    drawPath(d, true, true);
  }
}

// Kind 0 is left open and unfilled, 1 is closed by its chord, and 2 starts at the centre and
// closes as a slice. A box without width or height draws nothing.
void GdiCanvas::arc(int kind, double l, double t, double r, double b, Point start, Point end, bool arcTo) {
  const double cx = (l + r) / 2, cy = (t + b) / 2, rx = std::fabs(r - l) / 2, ry = std::fabs(b - t) / 2;
  if (rx <= 0 || ry <= 0) return;
  // Angles on the ellipse as Windows takes them: from the centre towards each point, drawn
  // counter-clockwise as the picture is seen (y grows downwards).
  double a0 = std::atan2((start.y - cy) / ry, (start.x - cx) / rx);
  double a1 = std::atan2((end.y - cy) / ry, (end.x - cx) / rx);
  const Matrix m = deviceMatrix();
  const bool flipped = m.a * m.d - m.b * m.c < 0;
  // With y growing downwards, counter-clockwise means a falling angle: from the right (0) to the
  // top (-pi/2) the sweep is pi/2. A mirrored mapping turns the sense round, so the difference is
  // taken the other way. Equal angles give 0, which the loop below lifts to a full turn.
  double sweep = flipped ? a1 - a0 : a0 - a1;
  while (sweep <= 1e-9) sweep += 2 * M_PI;
  // Pieces of about a quarter turn or less keep each cubic close to the ellipse.
  const int pieces = static_cast<int>(std::ceil(sweep / (M_PI / 2)));
  const double step = (flipped ? sweep : -sweep) / pieces;
  // Length of the control arms for one piece; it takes the sign of step, so the arms point along
  // the direction of drawing.
  const double k = 4.0 / 3.0 * std::tan(step / 4);
  auto at = [&](double a) { return Point{cx + rx * std::cos(a), cy + ry * std::sin(a)}; };
  std::vector<Point> bez;
  double a = a0;
  for (int i = 0; i < pieces; ++i, a += step) {
    const Point p0 = at(a), p1 = at(a + step);
    bez.push_back({p0.x - k * rx * std::sin(a), p0.y + k * ry * std::cos(a)});
    bez.push_back({p1.x + k * rx * std::sin(a + step), p1.y - k * ry * std::cos(a + step)});
    bez.push_back(p1);
  }
  const Point first = at(a0);
  std::string d;
  auto put = [&](Point logical) {
    const Point p = map(logical);
    include(p);
    return n(p.x) + " " + n(p.y);
  };
  d = 'M';
  if (arcTo) d += put(state_.position) + " L" + put(first);
  else if (kind == 2) d += put({cx, cy}) + " L" + put(first);
  else d += put(first);
  for (size_t i = 0; i < bez.size(); i += 3) {
    d += " C";
    d += put(bez[i]) + " " + put(bez[i + 1]) + " " + put(bez[i + 2]);
  }
  if (kind) d += " Z";
  if (arcTo) state_.position = bez.back();
  if (recording_) {
    path_ += (path_.empty() ? "" : " ") + d;
    figureOpen_ = !kind;
  } else {
    drawPath(d, kind != 0, true);
  }
}

void GdiCanvas::fillRectangle(double l, double t, double r, double b, uint32_t c) {
  const Brush brush = state_.brush;
  const Pen pen = state_.pen;
  const int rop2 = state_.rop2;
  // A plain brush of the given colour, no outline, and raster mode 13, which fillAttrs treats as
  // ordinary painting.
  state_.brush = {0, c};
  state_.pen = {PS_NULL, 0, 0};
  state_.rop2 = 13;
  const bool wasRecording = recording_;
  // Recording is paused so that the rectangle is drawn at once instead of joining a path in
  // progress; it resumes afterwards, along with the saved pen, brush and mode.
  recording_ = false;
  rectangle(l, t, r, b);
  recording_ = wasRecording;
  state_.brush = brush, state_.pen = pen, state_.rop2 = rop2;
}

// Unlike fillRectangle, this keeps the brush and raster mode in force and sets aside just the pen
// and the recording.
void GdiCanvas::fillRectangleWithBrush(double l, double t, double r, double b) {
  if (state_.brush.style == BS_NULL) return;
  const Pen pen = state_.pen;
  state_.pen = {PS_NULL, 0, 0};
  const bool wasRecording = recording_;
  recording_ = false;
  rectangle(l, t, r, b);
  recording_ = wasRecording;
  state_.pen = pen;
}

// ------------------------------------------------------------------ bitmaps

void GdiCanvas::placeImage(double x, double y, double w, double h, const std::string &href, int, int,
                           const EncodedPicture *picture) {
  if (tooLarge()) return;
  const Point p0 = map({x, y}), px = map({x + w, y}), py = map({x, y + h});
  include(p0), include(px), include(py), include(map({x + w, y + h}));
  syncClip();
  // Maps the unit square onto the image's place, from three mapped corners. An upright, unmirrored
  // box can be written as x, y, width and height; a rotated, skewed or mirrored one becomes a 1 by
  // 1 image under this matrix.
  const Matrix box{px.x - p0.x, px.y - p0.y, py.x - p0.x, py.y - p0.y, p0.x, p0.y};
  std::string element = "<image";
  if (box.b == 0 && box.c == 0 && box.a > 0 && box.d > 0) {
    element += " x=\"" + n(box.e) + "\" y=\"" + n(box.f) + "\" width=\"" + n(box.a) +
               "\" height=\"" + n(box.d) + "\"";
    // Remembered only for the first element drawn; finish uses it if nothing else follows.
    if (drawn_ == 0 && picture) alone_ = *picture, aloneBox_ = {box.e, box.f, box.a, box.d};
  } else {
    element += " width=\"1\" height=\"1\" transform=\"matrix(" + n(box.a) + " " + n(box.b) + " " +
               n(box.c) + " " + n(box.d) + " " + n(box.e) + " " + n(box.f) + ")\"";
  }
  body_ += element + " preserveAspectRatio=\"none\" href=\"" + href + "\"/>\n";
  ++drawn_;
}

void GdiCanvas::bitmap(double x, double y, double w, double h, const Raster &source, uint32_t rop) {
  // A copy, as the mask and colour steps below change the pixels.
  Raster raster = source;
  // Masks: SRCAND keeps what lies under its white, SRCPAINT (and SRCINVERT) under its black;
  // for the usual mask-and-image pairs, dropping those pixels draws what Windows draws.
  const bool andMask = rop == SRCAND, orMask = rop == SRCPAINT || rop == SRCINVERT;
  for (size_t i = 0; i < raster.rgba.size(); i += 4) {
    uint8_t *p = &raster.rgba[i];
    // The limits of 250 here and 5 below let near-white and near-black pixels count as mask too.
    if (andMask && p[0] >= 250 && p[1] >= 250 && p[2] >= 250) p[3] = 0;
    if (orMask && p[0] <= 5 && p[1] <= 5 && p[2] <= 5) p[3] = 0;
    if (rop == NOTSRCCOPY) p[0] = 255 - p[0], p[1] = 255 - p[1], p[2] = 255 - p[2];
  }
  // Comes after the masks, which must see the original black and white.
  if (adjust_.active()) adjust_.apply(raster);
  EncodedPicture png{"image/png", encodePng(raster), raster.width, raster.height};
  if (png.bytes.empty()) return;
  // Only a plain copy can stand as the whole picture; other operations depend on what lies
  // beneath.
  placeImage(x, y, w, h, dataUrl(png.mime, png.bytes), raster.width, raster.height,
             rop == SRCCOPY ? &png : nullptr);
}

void GdiCanvas::embeddedBitmap(double x, double y, double w, double h, const EncodedPicture &picture) {
  // The file's pixels are not decoded here, so a wanted adjustment cannot be applied; finish
  // passes this on as false in the last field of the picture.
  if (adjust_.active()) unadjusted_ = true;
  placeImage(x, y, w, h, dataUrl(picture.mime, picture.bytes), picture.width, picture.height, &picture);
}

// ------------------------------------------------------------------ text

void GdiCanvas::text(Point at, const std::string &utf8, const std::vector<double> &advances, bool opaque,
                     const double *rect) {
  double advance = 0;
  for (double a : advances) advance += a;
  if (tooLarge()) return;
  const DeviceState &s = state_;
  if (opaque && rect) fillRectangle(rect[0], rect[1], rect[2], rect[3], s.backColour);
  const bool updateCp = s.textAlign & TA_UPDATECP;
  // Taken as a copy before the position moves on by the advances, so this string starts where the
  // previous one ended.
  const Point reference = updateCp ? s.position : at;
  if (updateCp) state_.position.x += advance;
  // Blank text writes no element, but its background and its move of the position have already
  // been done.
  if (utf8.find_first_not_of(' ') == std::string::npos) return;

  const Matrix m = deviceMatrix();
  const double sx = std::hypot(m.a, m.b);
  if (sx <= 0) return;
  const double det = std::fabs(m.a * m.d - m.b * m.c);
  // The scale across the baseline: factors of 2 along x and 3 along y give 6 / 2 = 3.
  const double heightScale = det / sx;
  // A negative height is the em size itself, a positive one the whole cell, of which 0.88 is
  // taken: -20 gives 20 and 20 gives 17.6. Zero falls back to twelve hairlines below.
  double em = s.font.height < 0 ? -s.font.height : s.font.height * 0.88;
  double emDevice = em ? em * heightScale : 12 * hairline_;
  // Along the baseline, as the picture is seen; text is never mirrored.
  Point u{m.a / sx, m.b / sx};
  // A mapping mirrored left to right would run the baseline backwards, so it is turned round to
  // stay readable.
  if (u.x < 0 && m.a * m.d - m.b * m.c < 0) u = {-u.x, -u.y};
  if (s.font.escapement) {
    // Tenths of a degree, counter-clockwise: 900 turns the direction (1, 0) into (0, -1), which is
    // straight up on the device.
    const double turn = s.font.escapement * M_PI / 1800;
    const double c = std::cos(turn), sn = std::sin(turn);
    u = {u.x * c + u.y * sn, -u.x * sn + u.y * c};
  }
  const Point down{-u.y, u.x};
  Point p = m.apply(reference);
  const double width = advance * sx;
  const uint32_t horizontal = s.textAlign & 6, vertical = s.textAlign & 24;
  // The width is known only from the advances; without them centred and right-aligned text starts
  // at the reference point.
  if (width > 0 && horizontal == TA_CENTER) p = {p.x - u.x * width / 2, p.y - u.y * width / 2};
  else if (width > 0 && horizontal == TA_RIGHT) p = {p.x - u.x * width, p.y - u.y * width};
  double drop = 0;
  // SVG places text by its baseline, so the point moves along the down direction: with an em of
  // 20, top alignment lowers it by 18 and bottom alignment raises it by 4.2.
  if (vertical == 0) drop = 0.9 * emDevice; // TA_TOP: the baseline lies an ascent below
  else if (vertical == TA_BOTTOM) drop = -0.21 * emDevice;
  p = {p.x + down.x * drop, p.y + down.y * drop};
  include(p);

  syncClip();
  std::string element = "<text xml:space=\"preserve\"";
  const bool turned = std::fabs(u.y) > 1e-6 || u.x < 0;
  if (turned) {
    element += " x=\"0\" y=\"0\" transform=\"matrix(" + n(u.x) + " " + n(u.y) + " " +
               n(-u.y) + " " + n(u.x) + " " + n(p.x) + " " + n(p.y) + ")\"";
  } else {
    element += " x=\"" + n(p.x) + "\" y=\"" + n(p.y) + "\"";
  }
  element += " font-family=\"";
  escapeInto(element, s.font.face.empty() ? std::string("Arial") : s.font.face);
  element += "\" font-size=\"" + n(emDevice) + "\"";
  if (s.font.weight >= 600) element += " font-weight=\"bold\"";
  if (s.font.italic) element += " font-style=\"italic\"";
  if (s.font.underline || s.font.strike)
    element += std::string(" text-decoration=\"") + (s.font.underline ? "underline" : "") +
               (s.font.underline && s.font.strike ? " " : "") + (s.font.strike ? "line-through" : "") + "\"";
  element += " fill=\"" + colour(adjust_.apply(s.textColour)) + "\"";
  // Each character where the record puts it (writers space text to their own fonts otherwise):
  // one x per character, along the baseline. The last advance is often 0 (nothing follows).
  size_t characters = 0;
  // Counts characters by leaving out UTF-8 continuation bytes. If the count differs from that of
  // the advances they cannot be paired up, and the single x set above stays.
  for (unsigned char ch : utf8) characters += (ch & 0xc0) != 0x80;
  if (!advances.empty() && advances.size() == characters) {
    std::string xs;
    double along = 0;
    for (size_t i = 0; i < advances.size(); ++i) {
      if (i) xs += ' ';
      // Turned text is placed by its matrix, so x runs from 0 along its own baseline; upright text
      // has its x in device units and starts at p.x.
      xs += n((turned ? 0 : p.x) + along * sx * (turned ? 1 : u.x));
      along += advances[i];
    }
    // The first match is the element's own x, because the font name comes later and has its quotes
    // escaped.
    const size_t at = element.find(" x=\"");
    const size_t end = element.find('"', at + 4);
    element.replace(at, end - at + 1, " x=\"" + xs + "\"");
  }
  element += ">";
  escapeInto(element, utf8);
  body_ += element + "</text>\n";
  ++drawn_;
}

// ------------------------------------------------------------------ result

std::optional<Picture> GdiCanvas::finish() {
  if (!drawn_ || tooLarge()) return std::nullopt;
  Frame f = frame_ ? *frame_ : Frame{minX_, minY_, maxX_ - minX_, maxY_ - minY_};
  // Written as a negated test so that NaN fails as well. A frame without area gives way to the
  // extent of what was drawn, and if that has none either there is no picture.
  if (!(f.w > 0) || !(f.h > 0)) {
    if (!(maxX_ > minX_) || !(maxY_ > minY_)) return std::nullopt;
    f = {minX_, minY_, maxX_ - minX_, maxY_ - minY_};
  }
  // A bitmap over the whole box (within a pixel's rounding) is the picture: it goes as it is.
  if (drawn_ == 1 && alone_) {
    // Half a percent of the box for the position and twice that for the size: a width of 1000
    // allows 5 and 10.
    const double tx = f.w / 200, ty = f.h / 200;
    if (std::fabs(aloneBox_.x - f.x) <= tx && std::fabs(aloneBox_.y - f.y) <= ty &&
        std::fabs(aloneBox_.w - f.w) <= 2 * tx && std::fabs(aloneBox_.h - f.h) <= 2 * ty)
      return Picture{alone_->mime, alone_->bytes, !unadjusted_};
  }
  syncClip();
  // Groups still open must be closed before the body is wrapped, or the XML would be malformed.
  while (!openClips_.empty()) {
    body_ += "</g>\n";
    openClips_.pop_back();
  }
  Picture picture{"image/svg+xml", {}, !unadjusted_};
  picture.bytes = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"" + n(f.x) + " " + n(f.y) + " " +
                  n(f.w) + " " + n(f.h) + "\" width=\"" + n(f.w) + "\" height=\"" + n(f.h) +
                  "\" preserveAspectRatio=\"none\">\n";
  if (!defs_.empty()) picture.bytes += "<defs>\n" + defs_ + "</defs>\n";
  picture.bytes += body_ + "</svg>\n";
  return picture;
}

} // namespace metafile
