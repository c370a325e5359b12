/*
 * Walks a layer tree depth first and draws it with QPainter, using the values each layer's
 * presentation has at the given time. paint mirrors the y axis once for the whole tree; paintLayer
 * then works in y-up coordinates and adds a layer's placement, opacity and clip to those of its
 * ancestors. render runs the same walk on a picture of its own and returns premultiplied bytes.
 * Saves and restores of the painter come in pairs, so a layer's state does not reach its siblings.
 */
#include "platform/ui/qt/LayerPainter.hpp"

#include "platform/ui/qt/QtStyle.hpp"

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <cstring>

namespace zentrova::ui::qt {

namespace {

QColor qColor(RGBA c) {
    return QColor::fromRgbF(static_cast<float>(c.red), static_cast<float>(c.green),
                            static_cast<float>(c.blue), static_cast<float>(c.alpha));
}

QImage wrapImage(const RasterImage& image) {
    const auto bytes = image.bytes();
    // No pixels are copied, so the QImage must not outlive the image's bytes. Qt's ARGB32 is one
    // 32-bit value, which a little-endian machine stores as B, G, R, A.
    return QImage(bytes.data(), image.width(), image.height(), image.width() * 4,
                  image.order() == PixelOrder::bgra ? QImage::Format_ARGB32_Premultiplied
                                                    : QImage::Format_RGBA8888_Premultiplied);
}

void paintLayer(QPainter& p, const Layer& layer, double hostTime, double parentOpacity) {
    const auto shown = layer.presentation(hostTime);
    // setOpacity replaces the painter's value instead of multiplying it, so the product is carried
    // by hand: 0.5 inside 0.5 draws at 0.25. At zero the sublayers would be invisible too, so the
    // whole branch is skipped, and before save() so that the pairs still match.
    const double opacity = parentOpacity * shown.opacity;
    if (opacity <= 0)
        return;
    p.save();
    const QRectF bounds(shown.bounds.x, shown.bounds.y, shown.bounds.width, shown.bounds.height);
    // Parent space: the anchor point sits at `position`; the transform turns about it.
    p.translate(shown.position.x, shown.position.y);
    // Painter calls act on a point in reverse order: the anchor moves to the origin, then come
    // scale, rotation and translation. With bounds of 100 by 40 at 0, 0, anchor 0.5, 0.5, position
    // 200, 100 and no transform, the corner 0, 0 lands at 150, 80.
    p.translate(shown.transform.translationX, shown.transform.translationY);
    p.rotate(shown.transform.rotation * 180 / M_PI);
    p.scale(shown.transform.scaleX, shown.transform.scaleY);
    p.translate(-(bounds.x() + layer.anchorPoint.x * bounds.width()),
                -(bounds.y() + layer.anchorPoint.y * bounds.height()));
    p.setOpacity(opacity);
    // The clip is the plain rectangle, whatever the corner radius, and holds for the sublayers
    // too; intersecting keeps an ancestor's clip in force.
    if (layer.masksToBounds)
        p.setClipRect(bounds, Qt::IntersectClip);

    if (layer.backgroundColor && layer.backgroundColor->alpha > 0) {
        QPainterPath box;
        // Half the shorter side is the limit: a radius of 30 on 100 by 40 becomes 20.
        const double radius = std::min({shown.cornerRadius, bounds.width() / 2, bounds.height() / 2});
        box.addRoundedRect(bounds, std::max(radius, 0.0), std::max(radius, 0.0));
        p.fillPath(box, qColor(*layer.backgroundColor));
    }
    if (shown.contents && !shown.contents->empty()) {
        p.save();
        p.setRenderHint(QPainter::SmoothPixmapTransform, !layer.nearestFilter);
        // Upright: the picture's top row at the layer's top edge (its greatest y).
        p.translate(0, bounds.y() + bounds.height());
        // Undoes the tree's mirroring for the picture: with y 0 and height 40, its first row lands
        // at y 40 and its last at y 0.
        p.scale(1, -1);
        p.drawImage(QRectF(bounds.x(), 0, bounds.width(), bounds.height()), wrapImage(*shown.contents));
        p.restore();
    }
    if (layer.shapePath) {
        const QPainterPath path = QtStyle::path(*layer.shapePath);
        if (layer.fillColor)
            p.fillPath(path, qColor(*layer.fillColor));
        if (layer.strokeColor && layer.lineWidth > 0) {
            QPen pen(qColor(*layer.strokeColor), layer.lineWidth);
            pen.setCapStyle(layer.roundCaps ? Qt::RoundCap : Qt::FlatCap);
            p.strokePath(path, pen);
        }
    }
    // Drawn last, so sublayers cover their parent's own content and later ones cover earlier ones.
    for (const auto& sublayer : layer.sublayers())
        paintLayer(p, *sublayer, hostTime, opacity);
    p.restore();
}

} // namespace

void LayerPainter::paint(void* qPainter, const Layer& root, Size viewSize, double hostTime) {
    auto& p = *static_cast<QPainter*>(qPainter);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(0, viewSize.height);
    p.scale(1, -1);
    paintLayer(p, root, hostTime, 1);
    p.restore();
}

RasterImage LayerPainter::render(const Layer& root, Size viewSize, double scale, double hostTime) {
    const int width = static_cast<int>(std::ceil(viewSize.width * scale));
    const int height = static_cast<int>(std::ceil(viewSize.height * scale));
    if (width <= 0 || height <= 0)
        return {};
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    // Set before paint() mirrors the tree, so the mirroring counts in points: at scale 2, y 0 of a
    // view 50 points high falls on pixel row 100, the bottom edge.
    p.scale(scale, scale);
    paint(&p, root, viewSize, hostTime);
    p.end();
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    for (int y = 0; y < height; ++y)
        std::memcpy(bytes.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 4,
                    image.constScanLine(y), static_cast<std::size_t>(width) * 4);
    return RasterImage(width, height, PixelOrder::bgra, std::move(bytes));
}

} // namespace zentrova::ui::qt
