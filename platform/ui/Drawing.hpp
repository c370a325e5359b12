#pragma once
// A vector drawing of fixed design size: filled and stroked paths, for canvases, the tray image and
// other marks that are drawn rather than laid out. The host scales it to the frame it is given.

#include "platform/ui/Color.hpp"
#include "platform/ui/Geometry.hpp"

#include <optional>
#include <string>
#include <vector>

namespace zentrova::ui {

enum class FillRule { nonZero, evenOdd };

class Path {
public:
    struct Element {
        enum class Kind { move, line, quad, cubic, close, rect, ellipse, roundedRect };
        Kind kind;
        std::vector<double> values; // points, or x, y, width, height (and radius) of a shape
    };

    Path& moveTo(Point p);
    Path& lineTo(Point p);
    Path& quadTo(Point control, Point end);
    Path& cubicTo(Point control1, Point control2, Point end);
    Path& close();
    Path& addRect(Rect r);
    Path& addEllipse(Rect r);
    Path& addRoundedRect(Rect r, double radius);

    const std::vector<Element>& elements() const { return elements_; }
    bool empty() const { return elements_.empty(); }

private:
    std::vector<Element> elements_;
};

struct DrawCommand {
    Path path;
    FillRule fillRule = FillRule::nonZero;
    std::optional<Color> fill;
    std::optional<Color> stroke;
    double lineWidth = 1;
};

struct Drawing {
    Size size;
    std::vector<DrawCommand> commands;

    Drawing& fill(Path path, Color color, FillRule rule = FillRule::nonZero);
    Drawing& stroke(Path path, Color color, double lineWidth);
};

} // namespace zentrova::ui
