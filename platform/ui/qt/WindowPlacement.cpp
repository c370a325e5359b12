/*
 * Chooses window positions by scoring a small set of candidate spots; it keeps no state and moves
 * no window itself, handing coordinates back instead. `arranged` starts from `placed` and, only
 * when that spot still covers something, tries the four edges through `steppedAside` and keeps the
 * cheapest that works. Each candidate for a new window is clamped by `kept` before it is scored.
 * Sizes should have been through `fitted` first, since a larger one cannot lie inside the area.
 */
#include "platform/ui/qt/WindowPlacement.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

namespace zentrova::ui::qt {

namespace {

double overlap(const Rect& a, const Rect& b) {
    const double w = std::min(a.maxX(), b.maxX()) - std::max(a.x, b.x);
    const double h = std::min(a.maxY(), b.maxY()) - std::max(a.y, b.y);
    // Both extents are tested because two negative ones would multiply to a positive area. Windows
    // that only touch count as 0.
    return w > 0 && h > 0 ? w * h : 0;
}

// `position` along one axis for an extent of `length`, inside [start, start + span) where it fits.
double within(double position, double length, double start, double span) {
    // The lower bound is applied last, so it wins when the length exceeds the span: start 0, span
    // 100 and length 120 give at most -20 from the min, then 0.
    return std::max(start, std::min(position, start + span - length));
}

bool inside(const Rect& r, const Rect& area) {
    return r.x >= area.x && r.y >= area.y && r.maxX() <= area.maxX() && r.maxY() <= area.maxY();
}

double squaredDistance(Point a, Point b) {
    // Left squared, as distances are only compared with each other.
    return (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y);
}

Point centredOn(Size size, const Rect& area) {
    // The offset is negative when `size` is larger than `area`, so results go through `kept`
    // before use.
    return {area.x + (area.width - size.width) / 2, area.y + (area.height - size.height) / 2};
}

// The edges of the area a new window may take while the open windows step aside, each with the way
// a window in the new one's way steps aside from it.
enum class Edge { trailing, leading, bottom, top };

// `open` after the new window took `taken`: each window it covers steps aside along the edge's axis
// until it is `gap` away. Nothing when one of them would leave the area or come to cover a window it
// did not cover before.
std::optional<std::vector<Rect>> steppedAside(const Rect& taken, Edge edge, const Rect& area,
                                              const std::vector<Rect>& open) {
    // A copy in the same order, so `open` still holds the old positions for the pair check below
    // and for the caller's sum of moves.
    std::vector<Rect> after = open;
    for (Rect& o : after) {
        if (overlap(taken, o) == 0)
            continue;
        switch (edge) {
        case Edge::trailing:
            // With `taken.x` 600 and a window 400 wide, it lands at 184 and ends at 584.
            o.x = taken.x - WindowPlacement::gap - o.width;
            break;
        case Edge::leading:
            o.x = taken.maxX() + WindowPlacement::gap;
            break;
        case Edge::bottom:
            o.y = taken.y - WindowPlacement::gap - o.height;
            break;
        case Edge::top:
            o.y = taken.maxY() + WindowPlacement::gap;
            break;
        }
        // One window that cannot step aside rules out the whole edge.
        if (!inside(o, area) || overlap(taken, o) > 0)
            return std::nullopt;
    }
    // Unmoved windows are compared too, since one stepping aside can land on them. A pair that
    // overlapped before may overlap more.
    for (std::size_t i = 0; i < after.size(); ++i)
        for (std::size_t j = i + 1; j < after.size(); ++j)
            if (overlap(after[i], after[j]) > 0 && overlap(open[i], open[j]) == 0)
                return std::nullopt;
    return after;
}

} // namespace

Size WindowPlacement::fitted(Size wanted, const Rect& area) {
    return {std::min(wanted.width, area.width), std::min(wanted.height, area.height)};
}

Point WindowPlacement::onOwner(Size size, const Rect& owner, const Rect& area) {
    const Point centred = centredOn(size, owner);
    // A dialog 400 wide on an owner 200 wide at x 0 is centred at -100, then clamped to the area.
    return kept({centred.x, centred.y, size.width, size.height}, area);
}

Point WindowPlacement::kept(const Rect& frame, const Rect& area) {
    return {within(frame.x, frame.width, area.x, area.width),
            within(frame.y, frame.height, area.y, area.height)};
}

Point WindowPlacement::placed(Size size, const Rect& area, const std::vector<Rect>& open) {
    const Point centred = centredOn(size, area);
    // The centre comes first: if it covers nothing, its distance of 0 cannot be beaten.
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
    for (const double x : {area.x, area.maxX() - size.width})
        for (const double y : {area.y, area.maxY() - size.height})
            candidates.push_back({x, y});

    Point best = centred;
    double bestCovered = -1;
    bool bestHidesTitle = false;
    double bestDistance = 0;
    for (const Point& c : candidates) {
        // Clamping can push a spot beside a window back over it, so coverage is measured
        // afterwards.
        const Point p = kept({c.x, c.y, size.width, size.height}, area);
        const Rect r{p.x, p.y, size.width, size.height};
        double covered = 0;
        bool hidesTitle = false;
        for (const Rect& o : open) {
            // Summed per window, so a region where two open windows overlap counts twice.
            covered += overlap(r, o);
            hidesTitle = hidesTitle || overlap(r, {o.x, o.y, o.width, std::min(titleBand, o.height)}) > 0;
        }
        const double distance = squaredDistance(p, centred);
        // The -1 start lets the first candidate in. Full ties keep the earlier one.
        bool better = bestCovered < 0 || covered < bestCovered;
        if (covered == bestCovered)
            better = hidesTitle != bestHidesTitle ? !hidesTitle : distance < bestDistance;
        if (better) {
            best = p;
            bestCovered = covered;
            bestHidesTitle = hidesTitle;
            bestDistance = distance;
        }
    }
    return best;
}

WindowPlacement::Arrangement WindowPlacement::arranged(Size size, const Rect& area,
                                                       const std::vector<Rect>& open) {
    Arrangement result;
    result.placed = placed(size, area, open);
    for (const Rect& o : open)
        result.open.push_back({o.x, o.y});
    // The result already holds the fallback, `placed` with the open windows unmoved, which stands
    // if no edge works.
    const Rect first{result.placed.x, result.placed.y, size.width, size.height};
    if (std::none_of(open.begin(), open.end(), [&](const Rect& o) { return overlap(first, o) > 0; }))
        return result;

    const Point centred = centredOn(size, area);
    std::optional<double> leastMoved;
    double nearest = 0;
    // In an area of 1000 by 600, a new 400 by 300 window meets one of 400 by 400 at (300, 100).
    // Trailing and leading each move it 116, while bottom and top push it out of the area. The tie
    // keeps trailing: new window at (600, 150), old one at (184, 100).
    for (const Edge edge : {Edge::trailing, Edge::leading, Edge::bottom, Edge::top}) {
        Point p = centred;
        switch (edge) {
        case Edge::trailing:
            p.x = area.maxX() - size.width;
            break;
        case Edge::leading:
            p.x = area.x;
            break;
        case Edge::bottom:
            p.y = area.maxY() - size.height;
            break;
        case Edge::top:
            p.y = area.y;
            break;
        }
        p = kept({p.x, p.y, size.width, size.height}, area);
        const auto after = steppedAside({p.x, p.y, size.width, size.height}, edge, area, open);
        if (!after)
            continue;
        double moved = 0;
        for (std::size_t i = 0; i < open.size(); ++i)
            moved += std::abs((*after)[i].x - open[i].x) + std::abs((*after)[i].y - open[i].y);
        const double distance = squaredDistance(p, centred);
        if (!leastMoved || moved < *leastMoved || (moved == *leastMoved && distance < nearest)) {
            leastMoved = moved;
            nearest = distance;
            result.placed = p;
            // Drops the unmoved positions, or those of an edge accepted earlier.
            result.open.clear();
            for (const Rect& o : *after)
                result.open.push_back({o.x, o.y});
        }
    }
    return result;
}

} // namespace zentrova::ui::qt
