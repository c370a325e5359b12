/*
 * Small value types for measuring and placing content: sizes, points, rectangles, insets, edge
 * sets, alignments and size proposals. They own no resources and their functions return new
 * values, so they can be copied freely. Edge sets are bit masks, while alignments become fractions
 * through `fraction`.
 */
#pragma once
// Plain geometry of the view layer, in points (one point is one logical pixel on the desktop).

#include <algorithm>
#include <limits>
#include <optional>

namespace zentrova::ui {

inline constexpr double infinity = std::numeric_limits<double>::infinity();

struct Size {
    double width = 0;
    double height = 0;
    // Members are compared exactly, without tolerance, so lengths that differ only by
    // floating-point rounding are unequal.
    bool operator==(const Size&) const = default;
};

struct Point {
    double x = 0;
    double y = 0;
    bool operator==(const Point&) const = default;
};

struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    double maxX() const { return x + width; }
    double maxY() const { return y + height; }
    Point center() const { return {x + width / 2, y + height / 2}; }
    Size size() const { return {width, height}; }
    // The left and top edges are inside, the right and bottom ones outside, so a point on the
    // border shared by two adjacent rectangles belongs to one of them. A rectangle of zero width
    // or height contains no point.
    bool contains(Point p) const { return p.x >= x && p.y >= y && p.x < maxX() && p.y < maxY(); }
    bool operator==(const Rect&) const = default;
};

struct EdgeInsets {
    double top = 0;
    double leading = 0;
    double bottom = 0;
    double trailing = 0;

    // The braces here and below follow the field order: top, leading, bottom, trailing.
    static EdgeInsets all(double v) { return {v, v, v, v}; }
    static EdgeInsets horizontal(double v) { return {0, v, 0, v}; }
    static EdgeInsets vertical(double v) { return {v, 0, v, 0}; }
    double width() const { return leading + trailing; }
    double height() const { return top + bottom; }
    EdgeInsets operator+(const EdgeInsets& o) const {
        return {top + o.top, leading + o.leading, bottom + o.bottom, trailing + o.trailing};
    }
    bool operator==(const EdgeInsets&) const = default;
};

/// The edges a padding applies to; combine with `|`.
enum class Edge : unsigned {
    // Each single edge has a bit of its own, so sets combine without overlap.
    top = 1,
    leading = 2,
    bottom = 4,
    trailing = 8,
    // The combined values are sums of bits: 2 + 8 for horizontal, 1 + 4 for vertical. They must
    // change along with the single edges.
    horizontal = 10,
    vertical = 5,
    all = 15
};
// A scoped enum has no built-in `|`, hence the casts through the underlying type.
inline constexpr Edge operator|(Edge a, Edge b) {
    return static_cast<Edge>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}
// True only if `set` has every bit of `e`: `horizontal` contains `leading` (10 & 2 is 2), but
// `leading` does not contain `horizontal` (2 & 10 is 2, not 10).
inline constexpr bool contains(Edge set, Edge e) {
    return (static_cast<unsigned>(set) & static_cast<unsigned>(e)) == static_cast<unsigned>(e);
}

enum class Axis { horizontal, vertical };

enum class HorizontalAlignment { leading, center, trailing };
enum class VerticalAlignment { top, center, bottom };

/// A two-dimensional alignment, as used by overlay stacks and frames.
struct Alignment {
    HorizontalAlignment horizontal = HorizontalAlignment::center;
    VerticalAlignment vertical = VerticalAlignment::center;

    static constexpr Alignment center() { return {}; }
    static constexpr Alignment leading() { return {HorizontalAlignment::leading, VerticalAlignment::center}; }
    static constexpr Alignment trailing() {
        return {HorizontalAlignment::trailing, VerticalAlignment::center};
    }
    static constexpr Alignment top() { return {HorizontalAlignment::center, VerticalAlignment::top}; }
    static constexpr Alignment bottom() { return {HorizontalAlignment::center, VerticalAlignment::bottom}; }
    static constexpr Alignment topLeading() { return {HorizontalAlignment::leading, VerticalAlignment::top}; }
    static constexpr Alignment topTrailing() {
        return {HorizontalAlignment::trailing, VerticalAlignment::top};
    }
    static constexpr Alignment bottomLeading() {
        return {HorizontalAlignment::leading, VerticalAlignment::bottom};
    }
    static constexpr Alignment bottomTrailing() {
        return {HorizontalAlignment::trailing, VerticalAlignment::bottom};
    }
    bool operator==(const Alignment&) const = default;
};

/// The fraction (0 leading/top, 0.5 centre, 1 trailing/bottom) at which an alignment places content.
inline constexpr double fraction(HorizontalAlignment a) {
    // Multiplied by the free space this gives an offset: with 40 points to spare, centre yields 20
    // and trailing 40.
    return a == HorizontalAlignment::leading ? 0.0 : a == HorizontalAlignment::center ? 0.5 : 1.0;
}
inline constexpr double fraction(VerticalAlignment a) {
    return a == VerticalAlignment::top ? 0.0 : a == VerticalAlignment::center ? 0.5 : 1.0;
}

/// What a parent offers a child: a length per axis, or none to ask for the child's ideal length.
struct Proposal {
    // An empty length differs from 0, which offers the child no room on that axis.
    std::optional<double> width;
    std::optional<double> height;

    static Proposal unspecified() { return {}; }
    static Proposal of(Size s) { return {s.width, s.height}; }
    bool operator==(const Proposal&) const = default;
};

} // namespace zentrova::ui
