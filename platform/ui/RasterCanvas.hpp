#pragma once
// Paints into a raster picture: paths filled by the non-zero or even-odd rule, strokes with caps and
// joins, clips to paths and to the coverage of a picture, linear gradients, three blend modes, images
// drawn with or without interpolation, and text. One canvas is used by one thread at a time; any
// thread may make one. The Qt host provides the implementation (`ui::qt::makeRasterCanvas`).
// Coordinates are pixels from the top-left unless a transform says otherwise.

#include "platform/ui/Drawing.hpp"
#include "platform/ui/Font.hpp"
#include "platform/ui/RasterImage.hpp"

#include <memory>
#include <string>
#include <vector>

namespace zentrova::ui {

enum class LineCap { butt, round, square };
enum class LineJoin { miter, round, bevel };
enum class BlendMode { sourceOver, destinationIn, destinationOut };
enum class Interpolation { none, high };

struct StrokeStyle {
    double width = 1;
    LineCap cap = LineCap::butt;
    LineJoin join = LineJoin::miter;
    double miterLimit = 10;
};

struct GradientStop {
    double location = 0;
    RGBA color;
};

/// A picture to draw: a raster, or a vector document rendered at the size it is drawn at.
struct ImageAsset {
    Size size;
    RasterImage raster;
    /// SVG text; when present the asset is drawn from it.
    std::string svg;
};

class RasterCanvas {
public:
    virtual ~RasterCanvas() = default;

    virtual int width() const = 0;
    virtual int height() const = 0;

    /// Pushes and pops transform, clip, opacity, blend mode and antialiasing together.
    virtual void save() = 0;
    virtual void restore() = 0;
    virtual void translate(double dx, double dy) = 0;
    virtual void scale(double sx, double sy) = 0;
    /// Degrees, clockwise on screen.
    virtual void rotate(double degrees) = 0;
    virtual void setOpacity(double opacity) = 0;
    virtual void setBlendMode(BlendMode mode) = 0;
    virtual void setAntialiasing(bool on) = 0;

    /// Narrows the clip to the inside of `path`.
    virtual void clip(const Path& path, FillRule rule = FillRule::nonZero) = 0;
    /// Narrows the clip to the coverage (alpha) of `mask` drawn over `rect`.
    virtual void clipToMask(const RasterImage& mask, Rect rect) = 0;

    virtual void fill(const Path& path, RGBA color, FillRule rule = FillRule::nonZero) = 0;
    virtual void stroke(const Path& path, RGBA color, const StrokeStyle& style) = 0;
    /// Fills the whole clip with a gradient from `from` to `to`, extended beyond both ends.
    virtual void fillLinearGradient(Point from, Point to, const std::vector<GradientStop>& stops) = 0;
    virtual void drawImage(const RasterImage& image, Rect rect, Interpolation interpolation) = 0;
    virtual void drawImage(const ImageAsset& asset, Rect rect, Interpolation interpolation) = 0;

    /// The size of one line of `text` in `font`.
    virtual Size measureText(const std::string& text, const Font& font) const = 0;
    /// One line of text with its top-left corner at `origin`.
    virtual void drawText(const std::string& text, const Font& font, RGBA color, Point origin) = 0;

    /// What has been painted so far.
    virtual RasterImage image() const = 0;
};

} // namespace zentrova::ui
