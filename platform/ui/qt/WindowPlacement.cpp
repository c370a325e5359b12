#include "platform/ui/qt/WindowPlacement.hpp"

#include <algorithm>

namespace zentrova::ui::qt {

namespace {

double overlap(const Rect& a, const Rect& b) {
    const double w = std::min(a.maxX(), b.maxX()) - std::max(a.x, b.x);
    const double h = std::min(a.maxY(), b.maxY()) - std::max(a.y, b.y);
    return w > 0 && h > 0 ? w * h : 0;
}

// `position` along one axis for an extent of `length`, inside [start, start + span) where it fits.
double within(double position, double length, double start, double span) {
    return std::max(start, std::min(position, start + span - length));
}

} // namespace

Size WindowPlacement::fitted(Size wanted, const Rect& area) {
    return {std::min(wanted.width, area.width), std::min(wanted.height, area.height)};
}

Point WindowPlacement::kept(const Rect& frame, const Rect& area) {
    return {within(frame.x, frame.width, area.x, area.width),
            within(frame.y, frame.height, area.y, area.height)};
}

Point WindowPlacement::placed(Size size, const Rect& area, const std::vector<Rect>& open) {
    const Point centred{area.x + (area.width - size.width) / 2, area.y + (area.height - size.height) / 2};
    std::vector<Point> candidates{centred};
    for (const Rect& o : open) {
        for (const double x : {o.maxX() + gap, o.x - gap - size.width})
            for (const double y : {centred.y, o.y})
                candidates.push_back({x, y});
        for (const double y : {o.maxY() + gap, o.y - gap - size.height})
            for (const double x : {centred.x, o.x})
                candidates.push_back({x, y});
    }
    for (const double x : {area.x, area.maxX() - size.width})
        candidates.push_back({x, centred.y});

    Point best = centred;
    double bestCovered = -1;
    double bestDistance = 0;
    for (const Point& c : candidates) {
        const Point p = kept({c.x, c.y, size.width, size.height}, area);
        const Rect r{p.x, p.y, size.width, size.height};
        double covered = 0;
        for (const Rect& o : open)
            covered += overlap(r, o);
        const double dx = p.x - centred.x;
        const double dy = p.y - centred.y;
        const double distance = dx * dx + dy * dy;
        if (bestCovered < 0 || covered < bestCovered || (covered == bestCovered && distance < bestDistance)) {
            best = p;
            bestCovered = covered;
            bestDistance = distance;
        }
    }
    return best;
}

} // namespace zentrova::ui::qt
