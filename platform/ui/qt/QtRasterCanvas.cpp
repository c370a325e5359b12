/*
 * Draws paths, pictures, gradients and text into an in-memory picture, and moves pictures between
 * files and raw bytes. Drawing calls go through `current()`, which is the painter of the base
 * picture or, after a mask clip, that of the topmost open layer. A layer collects what is painted
 * after the clip; the `restore` of its save level applies the mask and lays the result on the
 * painter below. Pixels are four bytes, premultiplied, in the byte order chosen at creation.
 */
#include "platform/ui/qt/QtRasterCanvas.hpp"

#include "platform/ui/qt/QtStyle.hpp"

#include <QFile>
#include <QFontMetricsF>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QSvgRenderer>

#include <cstring>
#include <vector>

namespace zentrova::ui::qt {

namespace {

QImage::Format formatOf(PixelOrder order) {
    // ARGB32 is 0xAARRGGBB in a native word: blue first in memory on the little-endian machines we run on.
    return order == PixelOrder::bgra ? QImage::Format_ARGB32_Premultiplied
                                     : QImage::Format_RGBA8888_Premultiplied;
}

QColor qColor(RGBA c) {
    return QColor::fromRgbF(static_cast<float>(c.red), static_cast<float>(c.green),
                            static_cast<float>(c.blue), static_cast<float>(c.alpha));
}

Qt::FillRule qRule(FillRule rule) {
    return rule == FillRule::evenOdd ? Qt::OddEvenFill : Qt::WindingFill;
}

// A `QPainterPath` starts out with the odd-even rule, so the caller's rule is set explicitly; it
// then holds for filling and for clipping alike.
QPainterPath qPath(const Path& path, FillRule rule) {
    QPainterPath out = QtStyle::path(path);
    out.setFillRule(qRule(rule));
    return out;
}

/// A view of the picture's bytes; valid while `image` lives.
QImage wrap(const RasterImage& image) {
    const auto bytes = image.bytes();
    return QImage(bytes.data(), image.width(), image.height(), image.width() * 4, formatOf(image.order()));
}

RasterImage toRaster(const QImage& image, PixelOrder order) {
    const QImage converted =
        image.format() == formatOf(order) ? image : image.convertToFormat(formatOf(order));
    const auto rowBytes = static_cast<std::size_t>(converted.width()) * 4;
    std::vector<std::uint8_t> bytes(rowBytes * static_cast<std::size_t>(converted.height()));
    // Copied row by row through the scan lines, so the result is packed whatever stride the image
    // uses.
    for (int y = 0; y < converted.height(); ++y)
        std::memcpy(bytes.data() + rowBytes * static_cast<std::size_t>(y), converted.constScanLine(y),
                    rowBytes);
    return RasterImage(converted.width(), converted.height(), order, std::move(bytes));
}

QPainter::CompositionMode qMode(BlendMode mode) {
    switch (mode) {
    case BlendMode::destinationIn:
        return QPainter::CompositionMode_DestinationIn;
    case BlendMode::destinationOut:
        return QPainter::CompositionMode_DestinationOut;
    case BlendMode::sourceOver:
        break;
    }
    return QPainter::CompositionMode_SourceOver;
}

// The canvas state is spread over a stack of painters: one for `base_` and one for each open mask
// layer, with `depth_` counting the saves across all of them. Calls act on the top painter, so a
// transform, clip or opacity set inside a layer ends with that layer.
class QtRasterCanvas final : public RasterCanvas {
public:
    QtRasterCanvas(QImage image, PixelOrder order)
        : order_(order)
        , base_(std::move(image)) {
        // A new `QImage` has undefined pixels, so it is cleared before anything is painted. The
        // painter points at `base_` itself, which must therefore stay where it is.
        base_.fill(Qt::transparent);
        painter_ = std::make_unique<QPainter>(&base_);
        setup(*painter_);
    }
    ~QtRasterCanvas() override {
        // Ends the painter of each open layer through `finishLayer`, which paints on the painter
        // below, so the base painter has to end last.
        while (!layers_.empty())
            finishLayer();
        painter_->end();
    }

    int width() const override { return base_.width(); }
    int height() const override { return base_.height(); }

    void save() override {
        current().save();
        ++depth_;
    }
    void restore() override {
        // Unmatched restores are ignored, which also leaves a layer made at depth 0 open until the
        // canvas is destroyed.
        if (depth_ == 0)
            return;
        // A layer made at this level goes first, as the matching `save` was made on the painter
        // below. Take save (depth 1), mask clip (layer depth 1), save (depth 2): the first restore
        // acts on the layer's painter, and the second, at depth 1, merges the layer and then
        // restores the painter below.
        if (!layers_.empty() && layers_.back()->depth == depth_)
            finishLayer();
        current().restore();
        --depth_;
    }
    void translate(double dx, double dy) override { current().translate(dx, dy); }
    void scale(double sx, double sy) override { current().scale(sx, sy); }
    void rotate(double degrees) override { current().rotate(degrees); }
    void setOpacity(double opacity) override { current().setOpacity(opacity); }
    void setBlendMode(BlendMode mode) override { current().setCompositionMode(qMode(mode)); }
    void setAntialiasing(bool on) override {
        current().setRenderHint(QPainter::Antialiasing, on);
        current().setRenderHint(QPainter::SmoothPixmapTransform, on);
    }

    void clip(const Path& path, FillRule rule) override {
        current().setClipPath(qPath(path, rule), Qt::IntersectClip);
    }

    // Painting after a mask clip goes to a layer of its own that is cut to the mask's coverage and
    // laid over the picture when the save level that holds the clip is restored.
    void clipToMask(const RasterImage& mask, Rect rect) override {
        // The layer stays where it is made: its painter points at its picture.
        auto layer = std::make_unique<Layer>();
        layer->depth = depth_;
        layer->image = QImage(base_.size(), formatOf(order_));
        layer->image.fill(Qt::transparent);
        // Kept as it is now, since the mask belongs to the coordinates at the time of the clip;
        // later moves or scaling of the layer's painter do not shift it.
        layer->transform = current().transform();
        layer->rect = QRectF(rect.x, rect.y, rect.width, rect.height);
        layer->mask = mask;
        const bool clipped = current().hasClipping();
        const QPainterPath clipPath = clipped ? current().clipPath() : QPainterPath();
        const double opacity = current().opacity();
        const auto hints = current().renderHints();
        layer->painter = std::make_unique<QPainter>(&layer->image);
        layer->painter->setRenderHints(hints);
        layer->painter->setTransform(layer->transform);
        // The clip path is in the painter's logical coordinates, so it is set after the transform;
        // the other way round it would land elsewhere.
        if (clipped)
            layer->painter->setClipPath(clipPath);
        // The opacity takes effect as things are painted into the layer; `finishLayer` lays the
        // layer down with 1, or 0.5 would end up as 0.25.
        layer->painter->setOpacity(opacity);
        layers_.push_back(std::move(layer));
    }

    void fill(const Path& path, RGBA color, FillRule rule) override {
        current().fillPath(qPath(path, rule), qColor(color));
    }
    void stroke(const Path& path, RGBA color, const StrokeStyle& style) override {
        QPen pen(qColor(color), style.width);
        pen.setCapStyle(style.cap == LineCap::round    ? Qt::RoundCap
                        : style.cap == LineCap::square ? Qt::SquareCap
                                                       : Qt::FlatCap);
        pen.setJoinStyle(style.join == LineJoin::round   ? Qt::RoundJoin
                         : style.join == LineJoin::bevel ? Qt::BevelJoin
                                                         : Qt::MiterJoin);
        pen.setMiterLimit(style.miterLimit);
        current().strokePath(QtStyle::path(path), pen);
    }
    void fillLinearGradient(Point from, Point to, const std::vector<GradientStop>& stops) override {
        QLinearGradient gradient(QPointF(from.x, from.y), QPointF(to.x, to.y));
        gradient.setSpread(QGradient::PadSpread);
        for (const auto& stop : stops)
            gradient.setColorAt(stop.location, qColor(stop.color));
        auto& p = current();
        // The whole canvas is filled, leaving the clip to bound the gradient. Its corners are
        // mapped back into current coordinates: a 100 × 100 canvas under a scale of 2 becomes 50 ×
        // 50. Beyond the end points the outer stop colours go on.
        const QRectF all = p.transform().inverted().mapRect(QRectF(0, 0, base_.width(), base_.height()));
        p.fillRect(all, QBrush(gradient));
    }
    void drawImage(const RasterImage& image, Rect rect, Interpolation interpolation) override {
        if (image.empty())
            return;
        auto& p = current();
        p.save();
        p.setRenderHint(QPainter::SmoothPixmapTransform, interpolation == Interpolation::high);
        p.drawImage(QRectF(rect.x, rect.y, rect.width, rect.height), wrap(image));
        p.restore();
    }
    void drawImage(const ImageAsset& asset, Rect rect, Interpolation interpolation) override {
        if (asset.svg.empty()) {
            drawImage(asset.raster, rect, interpolation);
            return;
        }
        QSvgRenderer renderer(QByteArray::fromStdString(asset.svg));
        if (renderer.isValid())
            renderer.render(&current(), QRectF(rect.x, rect.y, rect.width, rect.height));
    }

    Size measureText(const std::string& text, const Font& font) const override {
        const QFontMetricsF metrics(QtStyle::font(font));
        return {metrics.horizontalAdvance(QString::fromStdString(text)), metrics.height()};
    }
    void drawText(const std::string& text, const Font& font, RGBA color, Point origin) override {
        auto& p = current();
        p.save();
        const QFont qFont = QtStyle::font(font);
        p.setFont(qFont);
        p.setPen(qColor(color));
        const QFontMetricsF metrics(qFont);
        // `origin` is the top left of the text, while Qt places the baseline: with y 10 and an
        // ascent of 12 the baseline is at 22.
        p.drawText(QPointF(origin.x, origin.y + metrics.ascent()), QString::fromStdString(text));
        p.restore();
    }

    RasterImage image() const override {
        if (layers_.empty())
            return toRaster(base_, order_);
        // Show open mask layers as they would be once restored.
        QImage copy = base_;
        QPainter p(&copy);
        for (const auto& layer : layers_)
            p.drawImage(0, 0, masked(*layer));
        p.end();
        return toRaster(copy, order_);
    }

private:
    struct Layer {
        // The value of `depth_` when the layer was made; `restore` compares the two.
        int depth = 0;
        QImage image;
        std::unique_ptr<QPainter> painter;
        QTransform transform;
        QRectF rect;
        RasterImage mask;
    };

    static void setup(QPainter& painter) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
    }

    QPainter& current() { return layers_.empty() ? *painter_ : *layers_.back()->painter; }
    const QPainter& current() const { return layers_.empty() ? *painter_ : *layers_.back()->painter; }

    // The layer's picture times the mask's alpha: under `rect`, a pixel alpha of 200 with a mask
    // alpha of 51 (a fifth) becomes 40. Works on a deep copy, as `image()` calls it for layers
    // whose painters are still active.
    static QImage masked(const Layer& layer) {
        QImage out = layer.image.copy();
        QPainter p(&out);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.setTransform(layer.transform);
        p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        // An empty mask covers nothing, and a transparent fill in this mode clears the pixels
        // under `rect`.
        if (!layer.mask.empty())
            p.drawImage(layer.rect, wrap(layer.mask));
        else
            p.fillRect(layer.rect, Qt::transparent);
        p.end();
        return out;
    }

    void finishLayer() {
        // Taken off the stack first, so that `current()` below is the painter beneath. The layer's
        // own painter ends before its picture is read.
        const std::unique_ptr<Layer> layer = std::move(layers_.back());
        layers_.pop_back();
        layer->painter->end();
        const QImage out = masked(*layer);
        auto& below = current();
        below.save();
        // Layer and target are the same size in device pixels, with transform, clip and opacity
        // already applied while the layer was painted. The painter below drops its own for this
        // one draw, or they would count twice.
        below.resetTransform();
        below.setClipping(false);
        below.setOpacity(1);
        below.setCompositionMode(QPainter::CompositionMode_SourceOver);
        below.drawImage(0, 0, out);
        below.restore();
    }

    PixelOrder order_;
    QImage base_;
    std::unique_ptr<QPainter> painter_;
    std::vector<std::unique_ptr<Layer>> layers_;
    int depth_ = 0;
};

} // namespace

std::unique_ptr<RasterCanvas> makeRasterCanvas(int width, int height, PixelOrder order) {
    if (width <= 0 || height <= 0)
        return nullptr;
    QImage image(width, height, formatOf(order));
    // The allocation can fail for large sizes; a null image must not reach the painter.
    if (image.isNull())
        return nullptr;
    return std::make_unique<QtRasterCanvas>(std::move(image), order);
}

std::optional<ImageAsset> RasterFiles::loadAsset(const std::filesystem::path& file) {
    if (file.extension() == ".svg") {
        QFile in(QString::fromStdString(file.string()));
        if (!in.open(QIODevice::ReadOnly))
            return std::nullopt;
        const QByteArray data = in.readAll();
        QSvgRenderer renderer(data);
        if (!renderer.isValid())
            return std::nullopt;
        // The view box gives the asset its size, so a document without a positive one is refused.
        const QSizeF size = renderer.viewBoxF().size();
        if (size.width() <= 0 || size.height() <= 0)
            return std::nullopt;
        return ImageAsset{{size.width(), size.height()}, {}, data.toStdString()};
    }
    QImage image;
    if (!image.load(QString::fromStdString(file.string())) || image.isNull())
        return std::nullopt;
    auto raster = toRaster(image, PixelOrder::rgba);
    // An empty SVG text marks the asset as a raster one for `drawImage`.
    return ImageAsset{
        {static_cast<double>(raster.width()), static_cast<double>(raster.height())}, raster, {}};
}

bool RasterFiles::writePNG(const RasterImage& image, const std::filesystem::path& file) {
    if (image.empty())
        return false;
    return wrap(image).save(QString::fromStdString(file.string()), "PNG");
}

std::optional<RasterImage> RasterFiles::readPNG(const std::filesystem::path& file, PixelOrder order) {
    QImage image;
    if (!image.load(QString::fromStdString(file.string()), "PNG"))
        return std::nullopt;
    return toRaster(image, order);
}

} // namespace zentrova::ui::qt
