/*
 * Moves pixels between the program's tightly packed RGBA bytes and QImage, which does the PNG
 * reading and writing and serves as the canvas for vector drawings. Reading and rendering end in
 * the same conversion, so both hand back straight-alpha RGBA, four bytes a pixel, top row first.
 * Nothing is kept between calls.
 */
#include "platform/ui/qt/ImageFiles.hpp"

#include "platform/ui/qt/QtStyle.hpp"

#include <QImage>
#include <QPainter>

#include <cmath>
#include <cstring>

namespace zentrova::ui::qt {

namespace {

ImageData fromQImage(const QImage& source) {
    // A loaded PNG may be grey, palette or RGB; the row copies below rely on four bytes a pixel.
    const QImage image = source.convertToFormat(QImage::Format_RGBA8888);
    ImageData data;
    data.width = image.width();
    data.height = image.height();
    data.rgba.resize(static_cast<std::size_t>(data.width) * static_cast<std::size_t>(data.height) * 4);
    for (int y = 0; y < data.height; ++y)
        std::memcpy(data.rgba.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(data.width) * 4,
                    image.constScanLine(y), static_cast<std::size_t>(data.width) * 4);
    return data;
}

} // namespace

bool ImageFiles::writePNG(const ImageData& image, const std::filesystem::path& file) {
    if (image.width <= 0 || image.height <= 0 ||
        image.rgba.size() !=
            static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4)
        return false;
    // Points at the caller's bytes without copying them, which is why the size had to match first:
    // QImage would read past a shorter buffer.
    const QImage view(image.rgba.data(), image.width, image.height, image.width * 4, QImage::Format_RGBA8888);
    return view.save(QString::fromStdString(file.string()), "PNG");
}

std::optional<ImageData> ImageFiles::readPNG(const std::filesystem::path& file) {
    QImage image;
    if (!image.load(QString::fromStdString(file.string()), "PNG"))
        return std::nullopt;
    return fromQImage(image);
}

ImageData ImageFiles::render(const Drawing& drawing, double scale, ColorScheme scheme) {
    // Rounds up so that a fraction still gets a pixel: 10.5 points at scale 1.5 are 15.75, so 16
    // pixels.
    const int width = static_cast<int>(std::ceil(drawing.size.width * scale));
    const int height = static_cast<int>(std::ceil(drawing.size.height * scale));
    QImage image(width, height, QImage::Format_RGBA8888);
    // A new QImage starts with uninitialised memory.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QtStyle::paintDrawing(painter, drawing,
                          QRectF(0, 0, drawing.size.width * scale, drawing.size.height * scale), scheme);
    painter.end();
    return fromQImage(image);
}

} // namespace zentrova::ui::qt
