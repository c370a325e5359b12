/*
 * Paints the tray picture from left to right: the robot mark, the text after it and the bar last,
 * with the status dot over the mark. What to show is settled first by make; image then adds up the
 * widths in points, sizes a canvas from the sum and draws in points, which the canvas scale turns
 * into pixels. Bar tones are translated into levels before a colour is picked, so the dot and the
 * bar share one set of colours. No state is kept between calls.
 */
#include "app/UI/Usage/UsageMenuBarButtonRenderer.hpp"

#include "platform/ui/Color.hpp"
#include "platform/ui/RasterCanvas.hpp"
#include "platform/ui/qt/QtRasterCanvas.hpp"

#include <algorithm>
#include <cmath>

namespace zentrova::app {

namespace {

constexpr double barWidthPoints = 26;
constexpr double barHeightPoints = 4;
constexpr ui::RGBA fixedGreen{0.18, 0.62, 0.34, 1};

ui::ColorScheme schemeOf(bool dark) {
    return dark ? ui::ColorScheme::dark : ui::ColorScheme::light;
}

ui::RGBA markInk(bool dark) {
    return dark ? ui::RGBA{1, 1, 1, 1} : ui::RGBA{0, 0, 0, 1};
}

/// The robot in one colour at `scale`: its coverage, filled with `ink` (fill, then destination-in).
std::optional<ui::RasterImage> tintedRobot(const ui::Drawing& robot, ui::RGBA ink, double scale) {
    // Rounded up so that a fractional size keeps its last partial pixel: 18.5 points at scale 1.5
    // is 27.75, so 28 pixels. The lower bound of 1 keeps an empty drawing from asking for a canvas
    // without pixels.
    const int w = std::max(1, static_cast<int>(std::ceil(robot.size.width * scale)));
    const int h = std::max(1, static_cast<int>(std::ceil(robot.size.height * scale)));
    auto shape = ui::qt::makeRasterCanvas(w, h, ui::PixelOrder::rgba);
    auto tinted = ui::qt::makeRasterCanvas(w, h, ui::PixelOrder::rgba);
    if (!shape || !tinted)
        return std::nullopt;
    shape->scale(scale, scale);
    // Colours are resolved for the light scheme whatever the tray is, because only their alpha
    // survives the masking below.
    for (const auto& command : robot.commands) {
        if (command.fill)
            shape->fill(command.path, command.fill->resolve(ui::ColorScheme::light), command.fillRule);
        if (command.stroke)
            shape->stroke(command.path, command.stroke->resolve(ui::ColorScheme::light), {command.lineWidth});
    }
    ui::Path whole;
    whole.addRect({0, 0, static_cast<double>(w), static_cast<double>(h)});
    tinted->fill(whole, ink);
    // Destination-in keeps the ink only where the shape has alpha; a half covered edge pixel keeps
    // half of it. It has to be set after the fill and before the shape is drawn.
    tinted->setBlendMode(ui::BlendMode::destinationIn);
    tinted->drawImage(shape->image(), {0, 0, static_cast<double>(w), static_cast<double>(h)},
                      ui::Interpolation::none);
    return tinted->image();
}

// The radius is 2, half the bar's height, so the ends are round. A fill narrower than 4 points
// takes half its width instead: 1.3 points wide gives a radius of 0.65.
ui::Path roundedBar(double x, double y, double width) {
    ui::Path path;
    path.addRoundedRect({x, y, width, barHeightPoints}, std::min(2.0, width / 2));
    return path;
}

} // namespace

UsageMenuBarButtonContent UsageMenuBarButtonContent::make(const kit::UsageMenuBarPresentation& presentation,
                                                          bool credentialsExist) {
    if (!credentialsExist)
        return {"", std::nullopt, presentation.tooltip, std::nullopt};
    return {presentation.text, presentation.level, presentation.tooltip, presentation.bar};
}

ui::Font UsageMenuBarButtonRenderer::textFont() {
    return ui::Font::system(13).withMonospacedDigits();
}

// Normal is one fixed green on dark and light trays alike, while the other levels follow the
// scheme. Unavailable leaves the switch and ends at grey, as would a value outside the enum.
ui::RGBA UsageMenuBarButtonRenderer::levelColor(kit::UsageMenuBarLevel level, bool dark) {
    using L = kit::UsageMenuBarLevel;
    switch (level) {
    case L::normal:
        return fixedGreen;
    case L::warning:
        return ui::Color::role(ui::ColorRole::yellow).resolve(schemeOf(dark));
    case L::critical:
        return ui::Color::role(ui::ColorRole::red).resolve(schemeOf(dark));
    case L::unavailable:
        break;
    }
    return ui::Color::role(ui::ColorRole::grey).resolve(schemeOf(dark));
}

ui::RGBA UsageMenuBarButtonRenderer::toneColor(kit::UsageQuotaTone tone, bool dark) {
    using T = kit::UsageQuotaTone;
    switch (tone) {
    case T::normal:
        return levelColor(kit::UsageMenuBarLevel::normal, dark);
    case T::warning:
        return levelColor(kit::UsageMenuBarLevel::warning, dark);
    case T::critical:
        return levelColor(kit::UsageMenuBarLevel::critical, dark);
    case T::unknown:
        break;
    }
    return levelColor(kit::UsageMenuBarLevel::unavailable, dark);
}

// Maps 0 to 100 percent evenly onto the 26 points: 50 gives 13, and 130 is capped at 100 and gives
// 26.
double UsageMenuBarButtonRenderer::fillWidth(double usedPercent) {
    // A share that is not a number fills nothing, as a negative one does.
    const double width = usedPercent >= 0 ? barWidthPoints * std::min(usedPercent, 100.0) / 100 : 0;
    return std::clamp(width, 0.0, barWidthPoints);
}

UsageMenuBarButtonRenderer::Image UsageMenuBarButtonRenderer::image(const ui::Drawing& robot,
                                                                    const UsageMenuBarButtonContent& content,
                                                                    bool dark, double scale) {
    // Zero, negative, infinite and not-a-number scales become 1, as the pixel sizes below are
    // products of it converted to int.
    scale = scale > 0 && std::isfinite(scale) ? scale : 1;
    const double rw = robot.size.width;
    const double rh = robot.size.height;
    const auto font = textFont();

    // Measuring needs a canvas; a 1 × 1 one serves.
    ui::Size textSize;
    if (!content.text.empty())
        if (auto probe = ui::qt::makeRasterCanvas(1, 1, ui::PixelOrder::rgba))
            textSize = probe->measureText(content.text, font);
    // The 3 points between mark and text appear again where the text is drawn and where x moves
    // past it; the three places must change together.
    const double textWidth = content.text.empty() ? 0 : 3 + textSize.width;
    // The bar stands 2 points from a bare mark and 4 from text. An 18 point mark with 20 points of
    // text and a bar needs 18 + 23 + 4 + 26 = 71 points.
    const double barGap = !content.bar ? 0 : content.text.empty() ? 2 : 4;
    const double barWidth = content.bar ? barWidthPoints : 0;
    const double h = std::max({rh, textSize.height, 5.0});

    Image out;
    out.scale = scale;
    out.points = {std::ceil(rw + textWidth + barGap + barWidth), std::ceil(h)};
    // Pixels come from the points already rounded up, so both sizes describe the same area: 71
    // points at scale 1.5 is 106.5, rounded to 107.
    const int pixelWidth = std::max(1, static_cast<int>(std::lround(out.points.width * scale)));
    const int pixelHeight = std::max(1, static_cast<int>(std::lround(out.points.height * scale)));
    auto canvas = ui::qt::makeRasterCanvas(pixelWidth, pixelHeight, ui::PixelOrder::rgba);
    if (!canvas)
        return out;
    canvas->scale(scale, scale);

    // The canvas counts y downwards; every element is centred or placed symmetrically, so only the
    // dot (1 point below the top edge) needs turning over.
    const double robotTop = (h - rh) / 2;
    if (auto mark = tintedRobot(robot, markInk(dark), scale))
        canvas->drawImage(*mark, {0, robotTop, rw, rh}, ui::Interpolation::high);

    if (content.level) {
        ui::Path dot;
        // The dot spans rw - 3 to rw + 1, so it juts 1 point into the gap and leaves 2 before the
        // text.
        dot.addEllipse({rw - 3, 1, 4, 4});
        canvas->fill(dot, levelColor(*content.level, dark));
    }

    // Right edge of what is drawn so far: the mark alone, or the end of the text.
    double x = rw;
    if (!content.text.empty()) {
        canvas->drawText(content.text, font, markInk(dark), {rw + 3, (h - textSize.height) / 2});
        x = rw + 3 + textSize.width;
    }

    if (content.bar) {
        const double bx = x + barGap;
        const double by = (h - barHeightPoints) / 2;
        const ui::RGBA track = dark ? ui::RGBA{1, 1, 1, 0.25} : ui::RGBA{0, 0, 0, 0.15};
        canvas->fill(roundedBar(bx, by, barWidthPoints), track);
        const double fill = fillWidth(content.bar->usedPercent);
        // The fill lies over the track from the same left edge; a zero width is skipped, leaving
        // the bare track.
        if (fill > 0)
            canvas->fill(roundedBar(bx, by, fill), toneColor(content.bar->tone, dark));
    }
    out.pixels = canvas->image();
    return out;
}

} // namespace zentrova::app
