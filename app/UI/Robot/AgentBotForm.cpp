/*
 * Turns a robot's spec and logo into a body outline and a colour field. The constructor runs the
 * chain once: it paints the artwork into a small raster, measures how far the opaque part reaches
 * in 360 directions, derives the body's shape from the spec and those distances, and spreads the
 * logo's colours over a grid. An outline is kept as one distance per degree from the spec's
 * centre, so shapes taken from the logo and shapes built from corners end in the same form, which
 * bodyPath turns into a polygon. Without artwork the body is still built, but no colour field.
 */
#include "app/UI/Robot/AgentBotForm.hpp"

#include "platform/ui/qt/QtRasterCanvas.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <numeric>

namespace zentrova::app {

namespace {

constexpr double pi = std::numbers::pi;
// Four bytes for each pixel of a 256 × 256 raster; reach and colorField turn shorter buffers away
// before indexing into them.
constexpr std::size_t rasterBytes = 256 * 256 * 4;

std::vector<std::uint8_t> rgbaBytes(const ui::RasterImage& image) {
    const auto rgba = image.reordered(ui::PixelOrder::rgba);
    return {rgba.bytes().begin(), rgba.bytes().end()};
}

// Paints the path scaled so that one frame unit fills the raster, then measures it like a logo.
// Without a canvas the result is a circle of radius 0.3.
std::vector<double> rasterisedReach(const ui::Path& path, BotPoint center) {
    auto canvas =
        ui::qt::makeRasterCanvas(AgentBotForm::rasterSide, AgentBotForm::rasterSide, ui::PixelOrder::rgba);
    if (!canvas)
        return std::vector<double>(360, 0.3);
    canvas->scale(AgentBotForm::rasterSide, AgentBotForm::rasterSide);
    canvas->fill(path, ui::RGBA{1, 1, 1, 1}, ui::FillRule::nonZero);
    return AgentBotForm::reach(rgbaBytes(canvas->image()), center);
}

std::vector<double> shapeReach(const AgentBotSpec& spec, const std::vector<BotPoint>& corners, double round) {
    return rasterisedReach(AgentBotForm::rounded(corners, round), spec.center);
}

} // namespace

// Appends cubic curves of at most a quarter turn each. The path must already stand at the arc's
// start, since no move or line is added here. A negative span makes both the step and k negative,
// so the arc runs backwards with correct control points. A half turn gives two pieces with k ≈
// 0.552.
void appendArc(ui::Path& path, ui::Point center, double radius, double from, double to) {
    const double span = to - from;
    // The small subtraction keeps an exact quarter turn, rounded slightly up, from being split in
    // two.
    const int pieces = std::max(1, static_cast<int>(std::ceil(std::abs(span) / (pi / 2) - 1e-9)));
    const double step = span / pieces;
    const double k = 4.0 / 3.0 * std::tan(step / 4);
    for (int i = 0; i < pieces; ++i) {
        const double a0 = from + step * i;
        const double a1 = a0 + step;
        const ui::Point p0{center.x + radius * std::cos(a0), center.y + radius * std::sin(a0)};
        const ui::Point p3{center.x + radius * std::cos(a1), center.y + radius * std::sin(a1)};
        const ui::Point c1{p0.x - k * radius * std::sin(a0), p0.y + k * radius * std::cos(a0)};
        const ui::Point c2{p3.x + k * radius * std::sin(a1), p3.y - k * radius * std::cos(a1)};
        path.cubicTo(c1, c2, p3);
    }
}

AgentBotForm::AgentBotForm(AgentBotSpec spec, AgentBotGround ground, std::optional<ui::RasterImage> artwork)
    : spec_(std::move(spec))
    , ground_(ground)
    , artwork_(std::move(artwork)) {
    std::optional<std::vector<std::uint8_t>> raster;
    if (artwork_)
        raster = pixels(*artwork_);
    // With no artwork, or when it could not be painted, a plain circle of the spec's radius stands
    // in for the logo's outline.
    const auto logo = raster ? reach(*raster, spec_.center) : std::vector<double>(360, spec_.radius);
    bodyReach_ = bodyReach(spec_, logo);
    if (raster)
        field_ = colorField(*raster);
    double least = std::numeric_limits<double>::infinity();
    // y grows downwards, so the smallest y on the outline is the top edge.
    for (std::size_t i = 0; i < bodyReach_.size(); ++i)
        least = std::min(least, spec_.center.y + directions()[i].y * bodyReach_[i]);
    top_ = least + spec_.settle;
}

// Unit vectors by whole degree, built on first use. Index 0 points right and index 90 down, the
// same order in which reach fills its result, so the two can be combined by index.
const std::array<ui::Point, 360>& AgentBotForm::directions() {
    static const auto built = [] {
        std::array<ui::Point, 360> out{};
        for (std::size_t i = 0; i < out.size(); ++i) {
            const double a = static_cast<double>(i) * 2 * pi / 360;
            out[i] = {std::cos(a), std::sin(a)};
        }
        return out;
    }();
    return built;
}

ui::Path AgentBotForm::bodyPath() const {
    ui::Path path;
    for (std::size_t i = 0; i < bodyReach_.size(); ++i) {
        const ui::Point p{spec_.center.x + directions()[i].x * bodyReach_[i],
                          spec_.center.y + directions()[i].y * bodyReach_[i]};
        if (i == 0)
            path.moveTo(p);
        else
            path.lineTo(p);
    }
    if (!bodyReach_.empty())
        path.close();
    return path;
}

std::optional<std::vector<std::uint8_t>> AgentBotForm::pixels(const ui::RasterImage& image) {
    auto canvas = ui::qt::makeRasterCanvas(rasterSide, rasterSide, ui::PixelOrder::rgba);
    if (!canvas)
        return std::nullopt;
    canvas->drawImage(image, ui::Rect{0, 0, rasterSide, rasterSide}, ui::Interpolation::high);
    return rgbaBytes(canvas->image());
}

// Walks a ray from the point in each direction, one pixel per step, and keeps the last pixel at
// least half opaque. Gaps inside the logo therefore do not end the measurement. A farthest step of
// 128 gives 0.5 frame units; a ray that meets nothing gives 0.02, which keeps the distances above
// zero.
std::vector<double> AgentBotForm::reach(const std::vector<std::uint8_t>& raster, BotPoint from) {
    std::vector<double> out(360, 0.02);
    if (raster.size() < rasterBytes)
        return out;
    const double x0 = 256 * from.x;
    const double y0 = 256 * from.y;
    for (std::size_t i = 0; i < 360; ++i) {
        const double a = static_cast<double>(i) * 2 * pi / 360;
        const double c = std::cos(a);
        const double s = std::sin(a);
        int farthest = -1;
        // 383 steps are more than the raster's diagonal of about 362 pixels, so a ray from inside
        // ends at the border and not at this limit.
        for (int j = 0; j <= 383; ++j) {
            const double px = std::round(x0 + c * j);
            const double py = std::round(y0 + s * j);
            // A straight ray that has left the square cannot enter it again.
            if (px < 0 || px > 255 || py < 0 || py > 255)
                break;
            const auto index = (static_cast<std::size_t>(py) * 256 + static_cast<std::size_t>(px)) * 4 + 3;
            if (raster[index] >= 128)
                farthest = j;
        }
        out[i] = std::max(farthest / 256.0, 0.02);
    }
    return out;
}

// Averages each value with `window` neighbours on both sides, twice, which weights near neighbours
// more than far ones. The list is treated as a ring, so the outline has no seam between 359 and 0
// degrees.
std::vector<double> AgentBotForm::smoothed(const std::vector<double>& values, int window) {
    if (values.empty() || window <= 0)
        return values;
    const auto count = static_cast<long>(values.size());
    auto pass = [&](const std::vector<double>& in) {
        std::vector<double> out(in.size());
        for (long i = 0; i < count; ++i) {
            double sum = 0;
            // The double remainder makes negative indices wrap: with 360 values, −1 becomes 359.
            for (long k = i - window; k <= i + window; ++k)
                sum += in[static_cast<std::size_t>(((k % count) + count) % count)];
            out[static_cast<std::size_t>(i)] = sum / (2 * window + 1);
        }
        return out;
    };
    return pass(pass(values));
}

// Builds a closed path that runs from edge midpoint to edge midpoint and rounds the corner between
// them. The radius has to leave each tangent point within its half of the edge.
ui::Path AgentBotForm::rounded(const std::vector<BotPoint>& points, double radius) {
    ui::Path path;
    if (points.empty())
        return path;
    auto mid = [](BotPoint a, BotPoint b) { return ui::Point{(a.x + b.x) / 2, (a.y + b.y) / 2}; };
    ui::Point current = mid(points.back(), points.front());
    path.moveTo(current);
    for (std::size_t k = 0; k < points.size(); ++k) {
        const BotPoint corner = points[k];
        const ui::Point next = mid(corner, points[(k + 1) % points.size()]);
        // The arc tangent to the line towards the corner and to the line on to the next midpoint.
        double ux = current.x - corner.x, uy = current.y - corner.y;
        double vx = next.x - corner.x, vy = next.y - corner.y;
        const double lu = std::hypot(ux, uy);
        const double lv = std::hypot(vx, vy);
        // A corner without length on one side, or without a radius, stays sharp; normalising a
        // zero length would divide by zero. The angle check below does the same for straight and
        // folded corners, which have no usable tangent circle.
        if (lu < 1e-12 || lv < 1e-12 || radius <= 0) {
            path.lineTo({corner.x, corner.y});
        } else {
            ux /= lu, uy /= lu, vx /= lv, vy /= lv;
            const double cosine = std::clamp(ux * vx + uy * vy, -1.0, 1.0);
            const double angle = std::acos(cosine);
            if (angle < 1e-9 || std::abs(angle - pi) < 1e-9) {
                path.lineTo({corner.x, corner.y});
            } else {
                // For a right angle and radius 0.1 the tangent points lie 0.1 from the corner and
                // the centre about 0.141 along the bisector.
                const double tangent = radius / std::tan(angle / 2);
                const ui::Point t1{corner.x + ux * tangent, corner.y + uy * tangent};
                const ui::Point t2{corner.x + vx * tangent, corner.y + vy * tangent};
                double bx = ux + vx, by = uy + vy;
                const double lb = std::hypot(bx, by);
                bx /= lb, by /= lb;
                const double distance = radius / std::sin(angle / 2);
                const ui::Point center{corner.x + bx * distance, corner.y + by * distance};
                double a0 = std::atan2(t1.y - center.y, t1.x - center.x);
                double a1 = std::atan2(t2.y - center.y, t2.x - center.x);
                double sweep = a1 - a0;
                // atan2 jumps at ±π, so the difference is brought back to the short way round:
                // from 3.0 to −3.0 the sweep becomes about 0.283, not −6.
                while (sweep > pi)
                    sweep -= 2 * pi;
                while (sweep < -pi)
                    sweep += 2 * pi;
                path.lineTo(t1);
                appendArc(path, center, radius, a0, a0 + sweep);
            }
        }
        path.lineTo(next);
        current = next;
    }
    path.close();
    return path;
}

// Gives the body's distance per degree for the spec's shape. Only the outline shape reads the
// logo; the cornered ones are painted and measured, and whatever remains is a circle.
std::vector<double> AgentBotForm::bodyReach(const AgentBotSpec& spec, const std::vector<double>& logo) {
    const double r = spec.radius;
    const double cx = spec.center.x;
    const double cy = spec.center.y;
    if (const auto* outline = std::get_if<AgentBotSpec::Outline>(&spec.shape)) {
        if (logo.empty())
            return {};
        const auto s = smoothed(logo, outline->smooth);
        const double mean = std::accumulate(s.begin(), s.end(), 0.0) / static_cast<double>(s.size());
        std::vector<double> out(s.size());
        for (std::size_t i = 0; i < s.size(); ++i)
            out[i] = std::max(r * ((s[i] / mean - 1) * outline->keep + 1), 0.55 * r);
        return out;
    }
    if (const auto* polygon = std::get_if<AgentBotSpec::Polygon>(&spec.shape)) {
        std::vector<BotPoint> corners;
        for (int k = 0; k < polygon->sides; ++k) {
            // Angles are in degrees, clockwise on screen: four sides with rotation 45 put the
            // corners at 45, 135, 225 and 315.
            const double a = (k * 360.0 / polygon->sides + polygon->rotation) * pi / 180;
            corners.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
        }
        if (corners.empty())
            return std::vector<double>(360, r);
        return shapeReach(spec, corners, polygon->round);
    }
    if (const auto* rect = std::get_if<AgentBotSpec::Rect>(&spec.shape)) {
        const double w = rect->width / 2, h = rect->height / 2;
        return shapeReach(spec, {{cx - w, cy - h}, {cx + w, cy - h}, {cx + w, cy + h}, {cx - w, cy + h}},
                          rect->round);
    }
    if (const auto* slant = std::get_if<AgentBotSpec::Slant>(&spec.shape)) {
        // Half the skew moves the top edge right and the other half moves the bottom edge left, so
        // the shape stays centred.
        const double w = slant->width / 2, h = slant->height / 2, k = slant->skew / 2;
        return shapeReach(
            spec, {{cx - w + k, cy - h}, {cx + w + k, cy - h}, {cx + w - k, cy + h}, {cx - w - k, cy + h}},
            slant->round);
    }
    return std::vector<double>(360, r);
}

// Samples the logo at 40 × 40 points, places them in the middle of a 60 × 60 grid, fills the cells
// that have no colour and blurs the result. The border of 10 cells carries the logo's colours past
// its own square. Gives nothing when no sample is opaque enough.
std::optional<ui::RasterImage> AgentBotForm::colorField(const std::vector<std::uint8_t>& raster) {
    constexpr int side = 60;
    if (raster.size() < rasterBytes)
        return std::nullopt;
    struct Cell {
        double r = 0, g = 0, b = 0;
        bool known = false;
    };
    std::vector<Cell> cells(side * side);
    auto at = [&](int row, int column) -> Cell& {
        return cells[static_cast<std::size_t>(row * side + column)];
    };

    double least[3] = {1e9, 1e9, 1e9};
    double most[3] = {-1e9, -1e9, -1e9};
    double sum[3] = {0, 0, 0};
    int counted = 0;
    for (int i = 0; i < 40; ++i)
        for (int j = 0; j < 40; ++j) {
            // Takes the middle of each sample square: index 0 reads pixel 3 and index 39 reads
            // pixel 252.
            const int row = static_cast<int>(std::floor((i + 0.5) * 256 / 40));
            const int column = static_cast<int>(std::floor((j + 0.5) * 256 / 40));
            const auto* p =
                &raster[(static_cast<std::size_t>(row) * 256 + static_cast<std::size_t>(column)) * 4];
            const double a = p[3];
            if (a <= 200)
                continue;
            Cell& cell = at(i + 10, j + 10);
            // Divides the alpha back out of the colour: 180 at alpha 240 becomes 191.25. The alpha
            // check above also keeps this from dividing by zero.
            cell = {p[0] * 255.0 / a, p[1] * 255.0 / a, p[2] * 255.0 / a, true};
            const double values[3] = {cell.r, cell.g, cell.b};
            for (int c = 0; c < 3; ++c) {
                least[c] = std::min(least[c], values[c]);
                most[c] = std::max(most[c], values[c]);
                sum[c] += values[c];
            }
            ++counted;
        }
    if (counted == 0)
        return std::nullopt;

    auto clampByte = [](double v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0)); };
    // A logo of practically one colour needs no grid; its average goes into a single pixel.
    if (most[0] - least[0] < 14 && most[1] - least[1] < 14 && most[2] - least[2] < 14) {
        return ui::RasterImage(
            1, 1, ui::PixelOrder::rgba,
            {clampByte(sum[0] / counted), clampByte(sum[1] / counted), clampByte(sum[2] / counted), 255});
    }

    // Fill the unknown cells along one line of cells, from the cells known before the pass.
    auto fillLine = [&](auto cellAt) {
        // The known cells are listed before any is written, so filled cells do not serve as
        // sources in the same pass.
        std::vector<int> known;
        for (int k = 0; k < side; ++k)
            if (cellAt(k).known)
                known.push_back(k);
        if (known.empty())
            return;
        for (int k = 0; k < side; ++k) {
            if (cellAt(k).known)
                continue;
            Cell& cell = cellAt(k);
            // Outside the known range the nearest known colour is repeated; inside it neighbours
            // are blended, so cell 13 between 10 and 20 takes 0.3 of the way to the second.
            if (k < known.front()) {
                cell = cellAt(known.front());
            } else if (k > known.back()) {
                cell = cellAt(known.back());
            } else {
                const auto right = std::upper_bound(known.begin(), known.end(), k);
                const int n = *right;
                const int g = *(right - 1);
                const double w = static_cast<double>(k - g) / (n - g);
                const Cell& a = cellAt(g);
                const Cell& b = cellAt(n);
                cell = {a.r + (b.r - a.r) * w, a.g + (b.g - a.g) * w, a.b + (b.b - a.b) * w, false};
            }
        }
        for (int k = 0; k < side; ++k)
            cellAt(k).known = true;
    };
    // Rows come first. Rows without a sample, such as the border's, stay unknown, but at least one
    // row is now complete, so the column pass finds a source in each column and fills the rest.
    for (int row = 0; row < side; ++row)
        fillLine([&](int column) -> Cell& { return at(row, column); });
    for (int column = 0; column < side; ++column)
        fillLine([&](int row) -> Cell& { return at(row, column); });

    auto blurPass = [&](bool horizontal) {
        // Reads from a copy, so cells already blurred in this pass do not leak into their
        // neighbours. At the grid's edge the cell itself stands in for the absent neighbour.
        const auto before = cells;
        auto old = [&](int row, int column) -> const Cell& {
            return before[static_cast<std::size_t>(row * side + column)];
        };
        for (int row = 0; row < side; ++row)
            for (int column = 0; column < side; ++column) {
                const Cell& self = old(row, column);
                const Cell& prev =
                    horizontal ? old(row, std::max(column - 1, 0)) : old(std::max(row - 1, 0), column);
                const Cell& next = horizontal ? old(row, std::min(column + 1, side - 1))
                                              : old(std::min(row + 1, side - 1), column);
                Cell& out = at(row, column);
                out.r = (prev.r + self.r + next.r) / 3;
                out.g = (prev.g + self.g + next.g) / 3;
                out.b = (prev.b + self.b + next.b) / 3;
            }
    };
    for (int round = 0; round < 3; ++round) {
        blurPass(true);
        blurPass(false);
    }

    std::vector<std::uint8_t> bytes;
    bytes.reserve(side * side * 4);
    for (const auto& cell : cells) {
        bytes.push_back(clampByte(cell.r));
        bytes.push_back(clampByte(cell.g));
        bytes.push_back(clampByte(cell.b));
        bytes.push_back(255);
    }
    return ui::RasterImage(side, side, ui::PixelOrder::rgba, std::move(bytes));
}

} // namespace zentrova::app
