/*
 * Composes one motionless frame of a robot into a square picture and wraps it as a view node.
 * body() calls render at the display's scale; render takes the eye boxes from AgentBotGeometry and
 * paints logo, body, face decoration, kept piece and eyes in that order under one pose transform,
 * then the pixel sign under the pose's shift alone. straightImageData converts the result, because
 * the canvas paints premultiplied BGRA while the view layer takes straight RGBA. The picture spans
 * 1.6 marks, a 0.3 margin around the frame square, so a frame coordinate becomes a picture
 * coordinate by adding 0.3 and multiplying by the mark.
 */
#include "app/UI/Robot/AgentBotFrameView.hpp"

#include "app/UI/Robot/AgentBotGeometry.hpp"
#include "app/UI/Robot/AgentBotSpecs.hpp"
#include "platform/ui/Views.hpp"
#include "platform/ui/qt/QtRasterCanvas.hpp"

#include <algorithm>
#include <cmath>

namespace zentrova::app {

namespace {

// Works in picture coordinates, so the caller's pose transform must be active. The open, crossed
// and smiling forms of an eye are laid over one another by their alphas, which is how a
// half-finished change between them shows as a fade.
void drawEyes(ui::RasterCanvas& canvas, const AgentBotSpec& spec, const AgentBotEyes& eyes, double mark,
              double opacity) {
    const auto c = spec.eyeColor.value_or(AgentBotSpecs::darkCut);
    const ui::RGBA color{c.red, c.green, c.blue, 1};
    for (const auto& box : eyes.boxes()) {
        const double cx = mark * (box.centerX + 0.3);
        const double cy = mark * (box.centerY + 0.3);
        if (box.openAlpha > 0.001) {
            const double w = mark * box.width;
            const double h = mark * box.height;
            canvas.setOpacity(opacity * box.openAlpha);
            canvas.fill(ui::Path().addRoundedRect({cx - w / 2, cy - h / 2, w, h},
                                                  std::min(std::min(w, h) / 2, mark * box.corner)),
                        color);
        }
        if (box.crossAlpha > 0.001) {
            const double k = mark * box.crossReach;
            canvas.setOpacity(opacity * box.crossAlpha);
            ui::Path cross;
            cross.moveTo({cx - k, cy - k})
                .lineTo({cx + k, cy + k})
                .moveTo({cx - k, cy + k})
                .lineTo({cx + k, cy - k});
            canvas.stroke(cross, color,
                          {mark * box.crossStroke, ui::LineCap::round, ui::LineJoin::miter, 10});
        }
        if (box.smileAlpha > 0.001) {
            const double h = mark * box.smileHalf;
            canvas.setOpacity(opacity * box.smileAlpha);
            ui::Path smile;
            // With y down the ends lie below the centre and the control point above it, which
            // gives an upward arch: for h = 10 the ends are 4.275 below and the middle of the
            // curve about 3.1 above.
            smile.moveTo({cx - h, cy + h * 0.95 * 0.45})
                .quadTo({cx, cy - h * 0.95 * 1.1}, {cx + h, cy + h * 0.95 * 0.45});
            canvas.stroke(smile, color,
                          {mark * box.smileStroke, ui::LineCap::round, ui::LineJoin::miter, 10});
        }
    }
    canvas.setOpacity(opacity);
}

} // namespace

// Looks without a case keep the default frame. Asleep replaces the whole frame with the script's
// resting one, so its sign can only be dropped after that assignment.
AgentBotFrame agentBotStillFrame(AgentBotLook look, bool showsAsleepSign) {
    AgentBotFrame frame;
    switch (look) {
    case AgentBotLook::permission:
        frame.sign = AgentBotSign::exclamation;
        break;
    case AgentBotLook::question:
        frame.sign = AgentBotSign::question;
        break;
    case AgentBotLook::stale:
        frame.opacity = 0.5;
        break;
    case AgentBotLook::asleep:
        frame = AgentBotScript::rest(AgentBotLook::asleep);
        if (!showsAsleepSign)
            frame.sign.reset();
        break;
    default:
        break;
    }
    return frame;
}

ui::RasterImage AgentBotFrameView::render(const AgentBotArt& art, const AgentBotFrame& frame, double size,
                                          double scale) {
    // Rounded up so that a fractional size keeps its last partial pixel: 28.5 points at scale 1.5
    // is 42.75 and gives 43 pixels.
    const int side = static_cast<int>(std::ceil(size * scale));
    auto canvas = ui::qt::makeRasterCanvas(side, side, ui::PixelOrder::bgra);
    if (!canvas)
        return {};
    canvas->scale(scale, scale);
    const double mark = 0.76 * size;
    const double extent = 1.6 * mark;
    // Share of the robot against the plain logo; logoFaithful stays on the logo whatever the frame
    // says. At b = 0.25 and a frame opacity of 0.5 the logo is painted at 0.375 and the body at
    // 0.125.
    const double b = art.style == AgentBotStyle::logoFaithful ? 0 : frame.bot;
    const auto eyes = AgentBotGeometry::eyes(art.spec, frame.face);
    const ui::Rect picture{0, 0, extent, extent};

    canvas->save();
    canvas->translate(size / 2 + frame.pose.x * mark, size / 2 + frame.pose.y * mark);
    canvas->rotate(frame.pose.rotation);
    canvas->scale(frame.pose.scaleX, frame.pose.scaleY);
    // Moves the origin from the picture's middle to its corner; coming last, it lets the rotation
    // and scaling above act around the middle.
    canvas->translate(-extent / 2, -extent / 2);
    canvas->setOpacity(frame.opacity * (1 - b));
    canvas->drawImage(art.logo, picture, ui::Interpolation::high);
    if (b > 0.001) {
        const double opacity = frame.opacity * b;
        canvas->setOpacity(opacity);
        canvas->drawImage(art.body, picture, ui::Interpolation::high);
        if (art.faceDecor) {
            canvas->save();
            canvas->translate(eyes.glanceX * mark, eyes.glanceY * mark);
            canvas->drawImage(*art.faceDecor, picture, ui::Interpolation::high);
            canvas->restore();
        }
        if (art.kept) {
            // Centre of the kept piece as a fraction of the picture, the point it scales around. A
            // piece at x 0.4 with width 0.2 gives (0.5 + 0.3) / 1.6 = 0.5.
            ui::Point anchor{0.5, 0.5};
            if (const auto& k = art.spec.keeps)
                anchor = {(k->x + k->width / 2 + 0.3) / 1.6,
                          (k->y + k->height / 2 + art.spec.settle + 0.3) / 1.6};
            canvas->save();
            canvas->translate(0, -frame.keptLift * mark);
            canvas->translate(anchor.x * extent, anchor.y * extent);
            canvas->scale(frame.keptScale, frame.keptScale);
            canvas->translate(-anchor.x * extent, -anchor.y * extent);
            canvas->drawImage(*art.kept, picture, ui::Interpolation::high);
            canvas->restore();
        }
        if (art.style == AgentBotStyle::bot)
            drawEyes(*canvas, art.spec, eyes, mark, opacity);
    }
    canvas->restore();

    if (frame.sign && frame.signAlpha > 0.001) {
        const int cell = AgentBotSignArt::cell(art.markPx);
        if (const auto image = AgentBotSignArt::image(*frame.sign, frame.signLit, cell, art.ground)) {
            const auto foot = AgentBotGeometry::signFoot(art.spec, art.top);
            // Placed in whole art pixels. The sign is 5 cells wide and 7 high, and the limits keep
            // it inside the picture: with 100 pixels per mark, a cell of 4 and a foot at x = 1.3,
            // the wanted 160 becomes 160 - 1 - 20 = 139.
            const double m = art.extentPx / 1.6;
            const double x =
                std::max(std::min(std::round((foot.x + 0.3) * m), art.extentPx - 1.0 - 5 * cell), 1.0);
            const double bottom =
                std::max(std::round(m * (foot.y + 0.3)), std::ceil(m * (0.3 - 0.28)) + 7 * cell);
            const double top = bottom - 7 * cell;
            const double perPixel = extent / art.extentPx;
            const double midX = size / 2 - extent / 2 + (x + 5 * cell / 2.0) * perPixel;
            const double midY = size / 2 - extent / 2 + (top + 7 * cell / 2.0) * perPixel;
            const double w = image->width() * perPixel;
            const double h = image->height() * perPixel;
            canvas->save();
            // The sign follows the pose's shift but neither its rotation nor its scale, and it
            // uses signAlpha alone, so a dimmed robot keeps a full-strength sign.
            canvas->translate(frame.pose.x * mark, frame.pose.y * mark);
            canvas->setOpacity(frame.signAlpha);
            canvas->drawImage(*image, {midX - w / 2, midY - h / 2, w, h}, ui::Interpolation::none);
            canvas->restore();
        }
    }
    return canvas->image();
}

ui::Node AgentBotFrameView::body(const ui::Environment& environment) const {
    return ui::Image(straightImageData(render(art, frame, size, environment.displayScale)), true)
        .frame(size, size)
        .accessibilityHidden(true);
}

std::shared_ptr<const ui::ImageData> straightImageData(const ui::RasterImage& picture) {
    const auto rgba = picture.reordered(ui::PixelOrder::rgba);
    auto data = std::make_shared<ui::ImageData>();
    data->width = rgba.width();
    data->height = rgba.height();
    data->rgba.assign(rgba.bytes().begin(), rgba.bytes().end());
    // Divides the alpha back out, rounding to nearest: colour 64 at alpha 128 becomes 128. Alpha 0
    // must be skipped to avoid dividing by zero, and at 255 both forms are equal.
    for (std::size_t i = 0; i + 3 < data->rgba.size(); i += 4) {
        const unsigned a = data->rgba[i + 3];
        if (a == 0 || a == 255)
            continue;
        for (std::size_t c = 0; c < 3; ++c)
            data->rgba[i + c] =
                static_cast<std::uint8_t>(std::min(255u, (data->rgba[i + c] * 255u + a / 2) / a));
    }
    return data;
}

} // namespace zentrova::app
