/*
 * Records shapes and paint commands as plain data; nothing is painted here. Each `Path` call
 * appends one element with its numbers flattened in argument order, and each `Drawing` call
 * appends one command, so call order is kept. The methods return the object itself to allow
 * chaining.
 */
#include "platform/ui/Drawing.hpp"

namespace zentrova::ui {

using Kind = Path::Element::Kind;

Path& Path::moveTo(Point p) {
    elements_.push_back({Kind::move, {p.x, p.y}});
    return *this;
}
Path& Path::lineTo(Point p) {
    elements_.push_back({Kind::line, {p.x, p.y}});
    return *this;
}
// The control point is stored before the end point, so the last pair is where the curve stops.
Path& Path::quadTo(Point c, Point e) {
    elements_.push_back({Kind::quad, {c.x, c.y, e.x, e.y}});
    return *this;
}
Path& Path::cubicTo(Point c1, Point c2, Point e) {
    elements_.push_back({Kind::cubic, {c1.x, c1.y, c2.x, c2.y, e.x, e.y}});
    return *this;
}
Path& Path::close() {
    elements_.push_back({Kind::close, {}});
    return *this;
}
Path& Path::addRect(Rect r) {
    elements_.push_back({Kind::rect, {r.x, r.y, r.width, r.height}});
    return *this;
}
Path& Path::addEllipse(Rect r) {
    elements_.push_back({Kind::ellipse, {r.x, r.y, r.width, r.height}});
    return *this;
}
// The radius is the fifth value, after the four of the rectangle.
Path& Path::addRoundedRect(Rect r, double radius) {
    elements_.push_back({Kind::roundedRect, {r.x, r.y, r.width, r.height, radius}});
    return *this;
}

Drawing& Drawing::fill(Path path, Color color, FillRule rule) {
    DrawCommand c;
    c.path = std::move(path);
    c.fillRule = rule;
    c.fill = color;
    commands.push_back(std::move(c));
    return *this;
}

// `fill` stays unset, so filling and outlining one path takes two commands.
Drawing& Drawing::stroke(Path path, Color color, double lineWidth) {
    DrawCommand c;
    c.path = std::move(path);
    c.stroke = color;
    c.lineWidth = lineWidth;
    commands.push_back(std::move(c));
    return *this;
}

} // namespace zentrova::ui
