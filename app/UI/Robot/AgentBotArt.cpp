/*
 * Draws the pictures an agent's robot is composed of, and the small pixel signs that go with it. A
 * request is turned into a key of agent, ground and pixel size, looked up in a process-wide cache
 * behind a mutex, and baked on a miss. Baking resolves the brand, renders its logo or monogram to
 * a square tile, derives a form from the tile and the spec, and paints separate layers that share
 * one coordinate system, so they can be stacked without further alignment. Geometry comes in two
 * units: frame units, where the logo square is 1 by 1, and radius units around the body's centre.
 */
#include "app/UI/Robot/AgentBotArt.hpp"

#include "app/UI/Robot/AgentBotForm.hpp"
#include "app/UI/Robot/AgentBotLogos.hpp"
#include "app/UI/Robot/AgentBotSpecs.hpp"
#include "platform/HashMix.hpp"
#include "platform/ui/qt/QtRasterCanvas.hpp"
#include "watchkit/AgentBrandCatalog.hpp"

#include <cmath>
#include <mutex>
#include <numbers>
#include <unordered_map>

namespace zentrova::app {

namespace {

using Spec = AgentBotSpec;
constexpr double pi = std::numbers::pi;
constexpr int tileSide = 256;

ui::RGBA rgba(BotRGBA c) {
    return {c.red, c.green, c.blue, c.alpha};
}

// White on a dark ground and near-black otherwise, so whatever is inked this way stands out from
// its ground.
ui::RGBA groundInk(AgentBotGround ground) {
    return ground == AgentBotGround::dark ? ui::RGBA{1, 1, 1, 1}
                                          : ui::RGBA{29 / 255.0, 29 / 255.0, 31 / 255.0, 1};
}

ui::RGBA hexColor(std::uint32_t hex) {
    const auto c = BotRGBA::hex(hex);
    return {c.red, c.green, c.blue, 1};
}

struct KeyHash {
    std::size_t operator()(const AgentBotArt::Key& key) const {
        std::size_t seed = std::hash<std::string>{}(key.id);
        platform::hashMix(seed, static_cast<std::size_t>(key.ground));
        platform::hashMix(seed, static_cast<std::size_t>(key.markPx));
        return seed;
    }
};

// Guards `cache()`. As a function-local static it is constructed on first use, which C++ makes
// thread-safe.
std::mutex& cacheLock() {
    static std::mutex lock;
    return lock;
}

// The value is optional so that a failed bake is remembered too. Access it only while holding
// `cacheLock()`.
std::unordered_map<AgentBotArt::Key, std::optional<AgentBotArt>, KeyHash>& cache() {
    static std::unordered_map<AgentBotArt::Key, std::optional<AgentBotArt>, KeyHash> entries;
    return entries;
}

/// A picture canvas whose drawing space is frame units with the frame square 0.3 in from the corner.
std::unique_ptr<ui::RasterCanvas> picture(int extentPx) {
    auto canvas = ui::qt::makeRasterCanvas(extentPx, extentPx, ui::PixelOrder::bgra);
    if (!canvas)
        return nullptr;
    // The picture spans 1.6 units: the frame plus 0.3 on both sides. An extent of 52 pixels gives
    // 32.5 pixels per unit. Scaling comes before the translation so that the 0.3 counts in frame
    // units.
    const double s = extentPx / 1.6;
    canvas->scale(s, s);
    canvas->translate(0.3, 0.3);
    return canvas;
}

// Converts radius units to frame units: with centre 0.5 and radius 0.4, x = -1 lands at 0.1. Sizes
// are scaled but not shifted. It keeps a reference, so it must not outlive the spec.
struct Radius {
    const Spec& spec;
    ui::Point at(BotPoint p) const {
        return {spec.center.x + spec.radius * p.x, spec.center.y + spec.radius * p.y};
    }
    ui::Rect box(const BotBox& b) const {
        return {spec.center.x + spec.radius * b.x, spec.center.y + spec.radius * b.y, spec.radius * b.width,
                spec.radius * b.height};
    }
};

// Approximates a tilted ellipse, or the part of it up to `span` radians, by `steps` straight
// pieces. `spec.ring` must be set, since it is dereferenced unchecked.
ui::Path ellipsePath(const Spec& spec, int steps, double span, bool close) {
    const auto& ring = *spec.ring;
    const double r = spec.radius;
    const double tilt = ring.tilt * pi / 180;
    const double cx = spec.center.x;
    const double cy = spec.center.y + r * ring.drop;
    ui::Path path;
    // The loop includes `steps`, so the last point falls exactly on the end of the span; a half
    // ring of 48 steps advances 3.75 degrees at a time.
    for (int k = 0; k <= steps; ++k) {
        const double phi = k * span / steps;
        const double lx = r * ring.radiusX * std::cos(phi);
        const double ly = r * ring.radiusY * std::sin(phi);
        const ui::Point p{cx + lx * std::cos(tilt) - ly * std::sin(tilt),
                          cy + lx * std::sin(tilt) + ly * std::cos(tilt)};
        if (k == 0)
            path.moveTo(p);
        else
            path.lineTo(p);
    }
    if (close)
        path.close();
    return path;
}

// Outlines a fin as two circles, a base at the root and a tip further out, joined by their outer
// tangents. The tip's centre lies `length - tip` along the angle, so an unswept fin reaches
// exactly `length`; `sweep` moves it sideways.
void appendFin(ui::Path& path, const Spec::Fin& fin) {
    const double a = fin.angle * pi / 180;
    const double c = std::cos(a), s = std::sin(a);
    const double tipX = fin.root.x + c * (fin.length - fin.tip) + s * fin.sweep;
    const double tipY = fin.root.y + s * (fin.length - fin.tip) - c * fin.sweep;
    const double d = std::hypot(tipX - fin.root.x, tipY - fin.root.y);
    const double theta = std::atan2(tipY - fin.root.y, tipX - fin.root.x);
    // Half the angle the tip's arc covers: base 0.3, tip 0.1 and distance 0.4 give acos(0.5), 60
    // degrees. The lower bound on `d` avoids dividing by zero, and the clamp keeps acos defined
    // when one circle contains the other; the inner arc then shrinks to a point.
    const double alpha = std::acos(std::clamp((fin.base - fin.tip) / std::max(d, 0.000001), -1.0, 1.0));
    bool first = true;
    auto arc = [&](double cx, double cy, double radius, double from, double to) {
        // No piece spans more than 11.25 degrees, and there are at least two. An arc of 120
        // degrees gets 11.
        const int n = std::max(2, static_cast<int>(std::ceil((to - from) / (pi / 16))));
        for (int i = 0; i <= n; ++i) {
            const double t = from + (to - from) * i / n;
            const ui::Point p{cx + radius * std::cos(t), cy + radius * std::sin(t)};
            if (first)
                path.moveTo(p);
            else
                path.lineTo(p);
            // Shared by both arcs: only the very first point is a move, so the second arc joins
            // the first with a straight line, which is the tangent.
            first = false;
        }
    };
    arc(tipX, tipY, fin.tip, theta - alpha, theta + alpha);
    arc(fin.root.x, fin.root.y, fin.base, theta + alpha, theta + 2 * pi - alpha);
    path.close();
}

/// Fin outline in radius units, mapped to frame units.
ui::Path finPath(const Spec& spec, const Spec::Fin& fin) {
    ui::Path local;
    appendFin(local, fin);
    ui::Path out;
    const Radius ru{spec};
    // Lines and moves are the only elements with coordinates that `appendFin` emits, so anything
    // that is neither a close nor a move can be taken as a line.
    for (const auto& e : local.elements()) {
        if (e.kind == ui::Path::Element::Kind::close)
            out.close();
        else if (e.kind == ui::Path::Element::Kind::move)
            out.moveTo(ru.at({e.values[0], e.values[1]}));
        else
            out.lineTo(ru.at({e.values[0], e.values[1]}));
    }
    return out;
}

// Covers the whole picture, margin included, except for a gradient; the shape comes from the clip
// the caller has set.
void paintPaint(ui::RasterCanvas& canvas, const Spec::Paint& paint, const Spec& spec,
                const AgentBotForm& form, AgentBotGround ground) {
    const ui::Rect whole{-0.3, -0.3, 1.6, 1.6};
    if (const auto* solid = std::get_if<Spec::Solid>(&paint)) {
        canvas.fill(ui::Path().addRect(whole), rgba(solid->color));
    } else if (const auto* linear = std::get_if<Spec::Linear>(&paint)) {
        // Nothing is painted with fewer than two stops. The check also protects the division by
        // `size() - 1` below.
        if (linear->stops.size() < 2)
            return;
        // Colours are spread evenly: three of them sit at 0, 0.5 and 1.
        std::vector<ui::GradientStop> stops;
        for (std::size_t k = 0; k < linear->stops.size(); ++k)
            stops.push_back({static_cast<double>(k) / static_cast<double>(linear->stops.size() - 1),
                             rgba(linear->stops[k])});
        // Gradient points run from 0 to 1 across the square around the body circle. With centre
        // 0.5 and radius 0.4, 0 maps to 0.1 and 1 to 0.9.
        auto point = [&](BotPoint p) {
            return ui::Point{spec.center.x + spec.radius * (2 * p.x - 1),
                             spec.center.y + spec.radius * (2 * p.y - 1)};
        };
        canvas.fillLinearGradient(point(linear->from), point(linear->to), stops);
    } else if (form.field()) {
        // A paint that is neither solid nor linear takes the colour field of the form, and plain
        // ground ink when the form has none.
        canvas.drawImage(*form.field(), ui::Rect{-0.25, -0.25, 1.5, 1.5}, ui::Interpolation::high);
    } else {
        canvas.fill(ui::Path().addRect(whole), groundInk(ground));
    }
}

void fillBlocks(ui::RasterCanvas& canvas, const Spec& spec, const Spec::Blocks& blocks) {
    ui::Path path;
    for (const auto& box : blocks.boxes)
        path.addRect(Radius{spec}.box(box));
    canvas.fill(path, rgba(blocks.color));
}

// Paints from back to front: ring, fins and feelers, the body with patch and outline, the ring's
// front half, soft boxes, then blocks and notches. The order matters because later steps cover or
// erase earlier ones. The shift by `settle` applies to all of them.
void paintBody(ui::RasterCanvas& canvas, const Spec& spec, const AgentBotForm& form, AgentBotGround ground) {
    const double r = spec.radius;
    const Radius ru{spec};
    const ui::Path body = form.bodyPath();
    canvas.save();
    canvas.translate(0, spec.settle);

    if (spec.ring)
        canvas.stroke(ellipsePath(spec, 48, 2 * pi, true), groundInk(ground),
                      {r * spec.ring->width, ui::LineCap::round, ui::LineJoin::miter, 10});

    for (const auto& decor : spec.decor) {
        if (const auto* fins = std::get_if<Spec::Fins>(&decor)) {
            // The fins of one entry are gathered into one path and filled together, so overlaps
            // stay solid and a translucent colour is not laid on twice.
            ui::Path path;
            for (const auto& fin : fins->fins) {
                const auto one = finPath(spec, fin);
                for (const auto& e : one.elements()) {
                    if (e.kind == ui::Path::Element::Kind::move)
                        path.moveTo({e.values[0], e.values[1]});
                    else if (e.kind == ui::Path::Element::Kind::line)
                        path.lineTo({e.values[0], e.values[1]});
                    else
                        path.close();
                }
            }
            canvas.fill(path, rgba(fins->color), ui::FillRule::nonZero);
        } else if (const auto* feelers = std::get_if<Spec::Feelers>(&decor)) {
            for (const auto& line : feelers->lines) {
                ui::Path path;
                for (std::size_t i = 0; i < line.size(); ++i)
                    i == 0 ? path.moveTo(ru.at(line[i])) : path.lineTo(ru.at(line[i]));
                canvas.stroke(path, rgba(feelers->color),
                              {r * feelers->width, ui::LineCap::round, ui::LineJoin::round, 10});
            }
        }
    }

    canvas.save();
    // `paintPaint` fills far beyond the body, so this clip is what gives the paint its outline.
    canvas.clip(body, ui::FillRule::nonZero);
    paintPaint(canvas, spec.paint, spec, form, ground);
    if (spec.patch) {
        const double w = r * spec.patch->box.width;
        const double h = r * spec.patch->box.height;
        const double mx = spec.center.x + r * spec.patch->box.midX();
        const double my = spec.center.y + r * spec.patch->box.midY();
        // A nested state lets the patch's clip narrow the body's clip and then be undone before
        // the outline is stroked.
        canvas.save();
        // The corner radius is capped at half the shorter side: a patch of 0.4 by 0.2 gets at most
        // 0.1.
        canvas.clip(ui::Path().addRoundedRect({mx - w / 2, my - h / 2, w, h},
                                              std::min(std::min(w, h) / 2, r * spec.patch->round)));
        paintPaint(canvas, spec.patch->paint, spec, form, ground);
        canvas.restore();
    }
    // Still inside the body's clip, so the outer half of the line is cut off and about 0.035 of
    // the 0.07 shows. This width is in frame units and does not grow with the radius.
    if (spec.stroke)
        canvas.stroke(body, rgba(*spec.stroke), {0.07, ui::LineCap::butt, ui::LineJoin::round, 10});
    canvas.restore();

    // The body has covered the ring drawn earlier. Half of it is stroked again within the body in
    // the cut colour for the ground, which makes the ring appear to pass in front.
    if (spec.ring) {
        canvas.save();
        canvas.clip(body);
        canvas.stroke(
            ellipsePath(spec, 48, pi, false),
            rgba(ground == AgentBotGround::light ? AgentBotSpecs::lightCut : AgentBotSpecs::darkCut),
            {r * spec.ring->width, ui::LineCap::butt, ui::LineJoin::miter, 10});
        canvas.restore();
    }

    for (const auto& decor : spec.decor)
        if (const auto* soft = std::get_if<Spec::Soft>(&decor)) {
            canvas.save();
            canvas.clip(body);
            ui::Path path;
            for (const auto& box : soft->boxes)
                path.addRoundedRect(ru.box(box), r * soft->round * std::min(box.width, box.height) / 2);
            // The corner factor is relative to the shorter side, so a `round` of 1 gives fully
            // rounded ends.
            canvas.fill(path, rgba(soft->color));
            canvas.restore();
        }

    // Blocks that follow the face are left out here because `bake` gives them a layer of their
    // own. Entries are handled in list order, so a notch erases blocks before it but not those
    // after it.
    for (const auto& decor : spec.decor) {
        if (const auto* blocks = std::get_if<Spec::Blocks>(&decor)) {
            if (!blocks->followsFace)
                fillBlocks(canvas, spec, *blocks);
        } else if (const auto* notch = std::get_if<Spec::Notch>(&decor)) {
            ui::Path path;
            for (std::size_t i = 0; i < notch->points.size(); ++i)
                i == 0 ? path.moveTo(ru.at(notch->points[i])) : path.lineTo(ru.at(notch->points[i]));
            path.close();
            canvas.save();
            // Removes what is already in the picture instead of painting over it. The fill must be
            // opaque to erase completely; its colour has no effect.
            canvas.setBlendMode(ui::BlendMode::destinationOut);
            canvas.fill(path, ui::RGBA{0, 0, 0, 1});
            canvas.restore();
        }
    }
    canvas.restore();
}

std::optional<ui::ImageAsset> loadLogo(const std::string& name) {
    if (auto svg = AgentBotLogos::image(name, "svg"))
        return svg;
    return AgentBotLogos::image(name, "png");
}

} // namespace

// Rounds up to a multiple of 16 with a minimum of 32, so nearby sizes share a cache entry: 20
// points at scale 2 are 40 pixels and become 48.
int AgentBotArt::markPxFor(double markPoints, double scale) {
    const int px = 16 * static_cast<int>(std::ceil(markPoints * scale / 16));
    return std::max(px, 32);
}

std::optional<AgentBotArt> AgentBotArt::art(const std::string& agentID, AgentBotGround ground,
                                            double markPoints, double scale) {
    // A known agent is keyed by its catalogue id, so different spellings the catalogue recognises
    // share one picture.
    const auto known = watch::AgentBrandCatalog::spec(agentID);
    Key key{known ? known->id : agentID, ground, markPxFor(markPoints, scale)};
    {
        std::lock_guard guard(cacheLock());
        if (const auto found = cache().find(key); found != cache().end())
            return found->second;
    }
    // Baking runs without the lock, so a slow drawing does not hold up other lookups. Two threads
    // may bake the same key at once; the later result replaces the earlier one.
    auto baked = bake(key);
    std::lock_guard guard(cacheLock());
    // Failures are stored as well, so a key that could not be baked is not tried again.
    cache()[key] = baked;
    return baked;
}

std::optional<ui::RasterImage> AgentBotArt::artwork(const watch::ResolvedAgentBrand& brand,
                                                    AgentBotGround ground, int side) {
    if (!brand.assetName)
        return std::nullopt;
    const auto asset = loadLogo(*brand.assetName);
    // An empty size is turned away before the divisions below.
    if (!asset || asset->size.width <= 0 || asset->size.height <= 0)
        return std::nullopt;
    auto canvas = ui::qt::makeRasterCanvas(side, side, ui::PixelOrder::rgba);
    if (!canvas)
        return std::nullopt;
    // The smaller ratio fits the whole logo and keeps its proportions: 512 by 256 on a side of 256
    // becomes 256 by 128, centred with 64 pixels above and below.
    const double scale = std::min(side / asset->size.width, side / asset->size.height);
    const double w = asset->size.width * scale;
    const double h = asset->size.height * scale;
    canvas->drawImage(*asset, ui::Rect{(side - w) / 2, (side - h) / 2, w, h}, ui::Interpolation::high);
    auto first = canvas->image();
    if (!brand.isTemplate)
        return first;
    auto inked = ui::qt::makeRasterCanvas(side, side, ui::PixelOrder::rgba);
    if (!inked)
        return std::nullopt;
    inked->save();
    // A template logo contributes only its shape: it masks a flat fill in the ground's ink.
    inked->clipToMask(first, ui::Rect{0, 0, static_cast<double>(side), static_cast<double>(side)});
    inked->fill(ui::Path().addRect({0, 0, static_cast<double>(side), static_cast<double>(side)}),
                groundInk(ground));
    inked->restore();
    return inked->image();
}

std::optional<ui::RasterImage> AgentBotArt::monogramTile(const watch::ResolvedAgentBrand& brand, int side) {
    auto canvas = ui::qt::makeRasterCanvas(side, side, ui::PixelOrder::rgba);
    if (!canvas)
        return std::nullopt;
    // The tile leaves a margin of 0.12 on both sides, which with 0.76 makes up the full side.
    const double square = 0.76 * side;
    const double origin = 0.12 * side;
    canvas->fill(ui::Path().addRoundedRect({origin, origin, square, square}, 0.2 * square),
                 hexColor(brand.tintHex));
    // Characters, not bytes: a monogram may be a non-ASCII letter.
    std::size_t characters = 0;
    // Counts the bytes that do not continue a UTF-8 sequence, so a two-byte letter counts once.
    for (unsigned char c : brand.monogram)
        characters += (c & 0xC0) != 0x80;
    // Two or more characters get a smaller size to fit the square: on a side of 256, about 70
    // pixels instead of 97.
    const ui::Font font = ui::Font::system(square * (characters < 2 ? 0.5 : 0.36), ui::FontWeight::heavy);
    const auto size = canvas->measureText(brand.monogram, font);
    canvas->drawText(brand.monogram, font, {1, 1, 1, 1},
                     {origin + square / 2 - size.width / 2, origin + square / 2 - size.height / 2});
    return canvas->image();
}

// Produces the layers for one key, or none when the artwork or a required canvas is missing. The
// face and kept layers are optional: if their canvas fails, they stay unset and the rest is still
// returned.
std::optional<AgentBotArt> AgentBotArt::bake(const Key& key) {
    const auto brand = watch::AgentBrandCatalog::resolve(key.id, std::nullopt);
    AgentBotArt art;
    art.agentID = key.id;
    art.ground = key.ground;
    art.markPx = key.markPx;
    // Includes the 0.3 margins and rounds up: a mark of 32 pixels needs a picture of 52.
    art.extentPx = static_cast<int>(std::ceil(key.markPx * 1.6));
    art.style = AgentBotSpecs::style(brand.id);
    const ui::Rect frame{0, 0, 1, 1};

    if (art.style == AgentBotStyle::logoFaithful) {
        const auto tile = artwork(brand, key.ground, tileSide);
        if (!tile)
            return std::nullopt;
        auto logo = picture(art.extentPx);
        if (!logo)
            return std::nullopt;
        logo->drawImage(*tile, frame, ui::Interpolation::high);
        art.logo = logo->image();
        // This style shows the logo alone, so a single transparent pixel stands in for the body.
        art.body = ui::RasterImage(1, 1, ui::PixelOrder::bgra, {0, 0, 0, 0});
        art.spec = AgentBotSpec{};
        art.top = 0.14;
        return art;
    }

    art.spec = AgentBotSpecs::spec(brand.id, key.ground, brand.assetName.has_value(), brand.isTemplate,
                                   brand.tintHex);
    const auto tile = brand.assetName ? artwork(brand, key.ground, tileSide) : monogramTile(brand, tileSide);
    // A brand whose logo fails to load does not fall back to the monogram. Outline shapes cannot
    // go on without a tile; other shapes can, with an empty logo layer.
    if (!tile && std::holds_alternative<Spec::Outline>(art.spec.shape))
        return std::nullopt;
    const AgentBotForm form(art.spec, key.ground, tile);

    auto logo = picture(art.extentPx);
    auto body = picture(art.extentPx);
    if (!logo || !body)
        return std::nullopt;
    if (tile)
        logo->drawImage(*tile, frame, ui::Interpolation::high);
    paintBody(*body, art.spec, form, key.ground);
    art.logo = logo->image();
    art.body = body->image();

    bool hasFaceBlocks = false;
    for (const auto& decor : art.spec.decor)
        hasFaceBlocks = hasFaceBlocks || Spec::followsFace(decor);
    if (hasFaceBlocks) {
        if (auto face = picture(art.extentPx)) {
            // Repeats the shift used in `paintBody`, so the face layer lines up with the body. The
            // same holds for the kept layer below.
            face->translate(0, art.spec.settle);
            for (const auto& decor : art.spec.decor)
                if (Spec::followsFace(decor))
                    fillBlocks(*face, art.spec, std::get<Spec::Blocks>(decor));
            art.faceDecor = face->image();
        }
    }
    if (tile && art.spec.keeps) {
        if (auto kept = picture(art.extentPx)) {
            const auto& box = *art.spec.keeps;
            kept->translate(0, art.spec.settle);
            // The region is widened by 0.01 on each side. The tile is drawn at its usual place and
            // only the clip limits it, so the kept part stays in register with the logo.
            kept->clip(ui::Path().addRect({box.x - 0.01, box.y - 0.01, box.width + 0.02, box.height + 0.02}));
            kept->drawImage(*tile, frame, ui::Interpolation::high);
            art.kept = kept->image();
        }
    }
    art.top = form.top();
    return art;
}

// The smaller of two rounded limits, and at least 1: a side of 50 gives 3 and 2, hence 2.
int AgentBotSignArt::cell(int side) {
    const auto a = static_cast<int>(std::round(side / 20.0));
    const auto b = static_cast<int>(std::round(side * 0.3 / 7));
    const int c = std::min(a, b);
    return c < 2 ? 1 : c;
}

std::optional<ui::RasterImage> AgentBotSignArt::image(AgentBotSign sign, int lit, int cell,
                                                      AgentBotGround ground) {
    if (cell <= 0)
        return std::nullopt;
    // Room for 5 by 7 cells plus one pixel around them for the halo; a cell of 3 gives 17 by 23.
    auto canvas = ui::qt::makeRasterCanvas(5 * cell + 2, 7 * cell + 2, ui::PixelOrder::bgra);
    if (!canvas)
        return std::nullopt;
    // Cells lie on whole pixels, and without smoothing their edges stay hard.
    canvas->setAntialiasing(false);
    // Clamps `lit` to 0 through 2 and maps it to column 0, 2 or 4; a value of 7 lights column 4.
    const int litColumn = 2 * std::min(std::max(lit, 0), 2);
    std::vector<ui::Rect> litCells;
    std::vector<ui::Rect> dimCells;
    for (int row = 0; row < AgentBotSigns::rows; ++row)
        for (int column = 0; column < AgentBotSigns::columns; ++column) {
            // Only the ellipsis has dim cells, namely those outside the lit column; for other
            // signs the ink is fully lit.
            if (!AgentBotSigns::isInk(sign, column, row))
                continue;
            const ui::Rect box{1.0 + cell * column, 1.0 + cell * row, static_cast<double>(cell),
                               static_cast<double>(cell)};
            (sign != AgentBotSign::ellipsis || column == litColumn ? litCells : dimCells).push_back(box);
        }
    auto grown = [](ui::Rect r) { return ui::Rect{r.x - 1, r.y - 1, r.width + 2, r.height + 2}; };
    auto fillAll = [&](const std::vector<ui::Rect>& boxes, ui::RGBA color, bool grow) {
        if (boxes.empty())
            return;
        ui::Path path;
        for (const auto& box : boxes)
            path.addRect(grow ? grown(box) : box);
        canvas->fill(path, color);
    };
    const ui::RGBA dark{13 / 255.0, 13 / 255.0, 15 / 255.0, 1};
    auto withAlpha = [](ui::RGBA c, double a) { return ui::RGBA{c.red, c.green, c.blue, a}; };
    if (ground == AgentBotGround::light) {
        fillAll(litCells, dark, false);
        fillAll(dimCells, withAlpha(dark, 0.35), false);
    } else {
        // The even-odd rule leaves each box itself empty and fills just the one-pixel rim, so the
        // translucent white drawn later is not darkened from beneath.
        if (!dimCells.empty()) {
            ui::Path ring;
            for (const auto& box : dimCells) {
                ring.addRect(grown(box));
                ring.addRect(box);
            }
            canvas->fill(ring, withAlpha(dark, 0.21), ui::FillRule::evenOdd);
        }
        // The halo fills the enlarged boxes whole, so it has to come before the opaque white that
        // covers their middle.
        fillAll(litCells, withAlpha(dark, 0.6), true);
        fillAll(litCells, {1, 1, 1, 1}, false);
        fillAll(dimCells, {1, 1, 1, 0.35}, false);
    }
    return canvas->image();
}

} // namespace zentrova::app
