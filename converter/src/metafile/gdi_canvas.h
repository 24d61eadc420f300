// The drawing state a metafile's records act on (a Windows device context: objects, mapping,
// clip, path, modes) and the SVG it draws into. The WMF and EMF players decode records into
// these calls; every point is mapped to the picture's own space here, so the SVG needs no
// transform but a text's rotation or a bitmap's placement.
//
// The SVG uses a small vocabulary, the same for every picture: svg (viewBox, width, height,
// preserveAspectRatio="none"), defs, clipPath (clip-rule), g (clip-path), path (d with M, L, C
// and Z; fill, fill-rule, fill-opacity, stroke, stroke-width, stroke-linecap, stroke-linejoin,
// stroke-dasharray), image (x, y, width, height, preserveAspectRatio="none", transform
// matrix(), href to a PNG or JPEG data URL) and text (x, one per character where the record
// places each, y, font-family, font-size, font-weight, font-style, text-decoration, fill,
// transform matrix()).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dib.h"

namespace metafile {

// Numbers as the SVG writes them: at most `decimals` decimals, no trailing zeros.
std::string number(double value, int decimals);

struct Point {
  double x = 0, y = 0;
};

// x' = a x + c y + e, y' = b x + d y + f (the order of an EMF XFORM).
struct Matrix {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
  Point apply(Point p) const { return {a * p.x + c * p.y + e, b * p.x + d * p.y + f}; }
  // This transform, then `next`.
  Matrix then(const Matrix &next) const;
};

struct Pen {
  uint32_t style = 0; // PS_* with end cap and join bits
  double width = 0;   // logical units; 0 is a cosmetic pen, one device pixel
  uint32_t colour = 0;
};

struct Brush {
  uint32_t style = 0; // BS_SOLID, BS_NULL, BS_HATCHED, or a pattern drawn as its average colour
  uint32_t colour = 0xffffff;
};

struct Font {
  double height = -12; // logical units, LOGFONT's sign: negative is the em size
  int weight = 400;
  bool italic = false, underline = false, strike = false;
  int charset = 0;
  int escapement = 0; // tenths of a degree, counter-clockwise
  std::string face;   // UTF-8
};

struct GdiObject {
  enum Kind { Empty, PenObject, BrushObject, FontObject, Other } kind = Empty;
  Pen pen;
  Brush brush;
  Font font;
};

enum class MapScaling { Extents, Fixed };

// How the document shows the picture: recoloured (Publisher's "recolor": every colour a tint of
// one), brighter or darker. Applied to every colour and bitmap pixel the picture draws.
struct ColourAdjustment {
  std::optional<uint32_t> tint; // 0x00BBGGRR
  int brightness = 0;           // added to each channel, -255 to 255
  int contrast = 256;           // distance from mid-grey scaled by contrast / 256 (before brightness)
  bool active() const { return tint || brightness || contrast != 256; }
  uint32_t apply(uint32_t colour) const;
  void apply(Raster &raster) const; // every pixel, alpha kept
};

struct DeviceState {
  Pen pen;
  Brush brush;
  Font font;
  uint32_t textColour = 0, backColour = 0xffffff;
  int backMode = 2; // OPAQUE
  int fillMode = 1; // ALTERNATE
  uint32_t textAlign = 0;
  int rop2 = 13; // R2_COPYPEN
  int mapMode = 1;
  Point windowOrg, windowExt{1, 1}, viewportOrg, viewportExt{1, 1};
  bool viewportGiven = false; // the metafile set the viewport's extent itself
  Matrix world;
  std::vector<int> clips; // clip paths in force, intersected
  Point position;         // current position, logical
};

// The picture a metafile becomes.
struct Picture {
  std::string mime; // "image/svg+xml", "image/png" or "image/jpeg"
  std::string bytes;
  // False when the colour adjustment could not be applied to all of it (a JPEG or PNG the
  // metafile holds as it is).
  bool adjusted = true;
};

class GdiCanvas {
public:
  // EMF: the header's reference device (pixels per millimetre), for the metric mapping modes.
  void setDeviceResolution(double pxPerMmX, double pxPerMmY) { pxPerMm_ = {pxPerMmX, pxPerMmY}; }
  // The width of a cosmetic pen in the picture's space.
  void setHairline(double width) { hairline_ = width; }
  // The picture's own box, in the space points are mapped to.
  void setFrame(double x, double y, double w, double h);
  bool hasFrame() const { return frame_.has_value(); }
  // WMF: window extents always scale (the player sizes the viewport), EMF: by mapping mode.
  void setScaling(MapScaling scaling) { scaling_ = scaling; }
  // WMF: the viewport the player gives the picture (not part of the saved states).
  void setPlayerViewport(Point extent) { playerViewport_ = extent; }
  // Clip ids start with it, so that pictures drawn into one page keep theirs apart.
  void setIdPrefix(std::string prefix) { idPrefix_ = std::move(prefix); }
  void setAdjustment(const ColourAdjustment &adjust) { adjust_ = adjust; }

  DeviceState &state() { return state_; }
  Matrix deviceMatrix() const;
  Point map(Point logical) const { return deviceMatrix().apply(logical); }
  // How much a logical length grows on the way to the picture's space.
  double lengthScale() const;

  // Objects: WMF takes the lowest free slot, EMF names its index.
  int addObject(const GdiObject &object);
  void setObject(uint32_t index, const GdiObject &object);
  void selectObject(uint32_t index);
  void deleteObject(uint32_t index);
  void selectStock(uint32_t stock);
  void reserveObjects(size_t count) { objects_.reserve(count < 65536 ? count : 65536); }

  void save();
  void restore(int relative);

  // Shapes, in logical units; drawn, or added to the path being recorded.
  void moveTo(Point p);
  void lineTo(Point p);
  void polyline(const std::vector<Point> &points, bool fromPosition = false);
  void polybezier(const std::vector<Point> &points, bool fromPosition = false);
  void polygons(const std::vector<std::vector<Point>> &polygons);
  void polylines(const std::vector<std::vector<Point>> &polylines);
  void rectangle(double left, double top, double right, double bottom);
  void roundRectangle(double left, double top, double right, double bottom, double w, double h);
  void ellipse(double left, double top, double right, double bottom);
  // kind 0 arc (stroke only), 1 chord, 2 pie; arcTo draws from the current position
  void arc(int kind, double left, double top, double right, double bottom, Point start, Point end,
           bool arcTo = false);
  // A rectangle filled with a brush (BITBLT without a bitmap, region fills).
  void fillRectangle(double left, double top, double right, double bottom, uint32_t colour);
  void fillRectangleWithBrush(double left, double top, double right, double bottom);

  void beginPath();
  void endPath() { recording_ = false; }
  void abortPath();
  void closeFigure();
  void fillPath(bool fill, bool stroke);
  void selectClipPath(int mode);

  void intersectClip(double left, double top, double right, double bottom);
  void excludeClip(double left, double top, double right, double bottom);
  // Device-space rectangles (region data), combined by RGN_* mode; an empty list with RGN_COPY
  // resets the clip.
  void clipToRegion(const std::vector<double> &deviceRects, int mode);
  void resetClip() { state_.clips.clear(); }

  // A bitmap stretched to a logical rectangle, `rop` the raster operation.
  void bitmap(double x, double y, double w, double h, const Raster &raster, uint32_t rop);
  void embeddedBitmap(double x, double y, double w, double h, const EncodedPicture &picture);

  // Text at a logical point; `advances` the record's logical advance of each character (empty
  // when it gives none).
  void text(Point at, const std::string &utf8, const std::vector<double> &advances, bool opaque,
            const double *opaqueRect);

  // The SVG, or the bitmap alone when the picture is nothing but one bitmap over its box;
  // nothing when nothing was drawn.
  std::optional<Picture> finish();
  bool tooLarge() const { return body_.size() > MAX_OUTPUT; }

private:
  static constexpr size_t MAX_OUTPUT = 96u << 20;
  static constexpr size_t MAX_SAVES = 4096;

  struct Frame {
    double x, y, w, h;
  };

  std::string fillAttrs(bool fill) const;
  std::string strokeAttrs(bool stroke) const;
  void drawPath(const std::string &d, bool fill, bool stroke);
  void syncClip();
  int defineClip(const std::string &d, bool evenOdd);
  void addPoint(Point device, bool move);
  void include(Point device);
  void placeImage(double x, double y, double w, double h, const std::string &href, int pw, int ph,
                  const EncodedPicture *alone);
  std::string n(double value) const { return number(value, decimals_); }
  std::string quad(Point a, Point b, Point c, Point d) const;
  std::string ellipseData(double left, double top, double right, double bottom) const;

  DeviceState state_;
  std::vector<DeviceState> saved_;
  std::vector<GdiObject> objects_;
  std::optional<Frame> frame_;
  Point pxPerMm_{3.78, 3.78};
  double hairline_ = 1;
  int decimals_ = 2;
  MapScaling scaling_ = MapScaling::Fixed;
  std::optional<Point> playerViewport_;
  std::string idPrefix_ = "m";
  ColourAdjustment adjust_;
  bool unadjusted_ = false;

  bool recording_ = false;
  std::string path_;          // recorded path, picture space
  bool figureOpen_ = false;
  Point figureStart_;

  std::string defs_, body_;
  std::vector<int> openClips_;
  int nextClip_ = 0;
  size_t drawn_ = 0;
  double minX_ = 1e300, minY_ = 1e300, maxX_ = -1e300, maxY_ = -1e300;
  // The one bitmap of a picture that may be nothing but it, and where it went.
  std::optional<EncodedPicture> alone_;
  Frame aloneBox_{0, 0, 0, 0};
};


} // namespace metafile
