/*
 * Checks pixel buffers on construction, then reads, reorders and compares them. Copies share one
 * read-only buffer, so reordering builds a new picture and leaves the source as it was.
 */
#include "platform/ui/RasterImage.hpp"

#include <algorithm>

namespace zentrova::ui {

RasterImage::RasterImage(int width, int height, PixelOrder order, std::vector<std::uint8_t> bytes) {
    // Nothing is assigned on failure, so the size stays 0 × 0 and the buffer null.
    if (width <= 0 || height <= 0 ||
        bytes.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4)
        return;
    width_ = width;
    height_ = height;
    order_ = order;
    bytes_ = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
}

std::span<const std::uint8_t> RasterImage::bytes() const {
    if (!bytes_)
        return {};
    // The constructor accepts a longer buffer; cutting the span here keeps surplus bytes out of
    // comparison and reordering.
    return {bytes_->data(), static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) * 4};
}

RasterImage::Pixel RasterImage::pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_)
        return {};
    // An empty picture has returned by now, so the buffer exists. With width 4, pixel (1, 2)
    // starts at byte (2 × 4 + 1) × 4 = 36.
    const auto* p =
        bytes_->data() +
        (static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)) * 4;
    if (order_ == PixelOrder::bgra)
        return {p[2], p[1], p[0], p[3]};
    return {p[0], p[1], p[2], p[3]};
}

RasterImage RasterImage::reordered(PixelOrder order) const {
    if (order == order_ || empty())
        return *this;
    std::vector<std::uint8_t> out(bytes().begin(), bytes().end());
    // The two orders differ only in bytes 0 and 2, so one swap converts either way.
    for (std::size_t i = 0; i + 3 < out.size(); i += 4)
        std::swap(out[i], out[i + 2]);
    return RasterImage(width_, height_, order, std::move(out));
}

bool operator==(const RasterImage& a, const RasterImage& b) {
    if (a.width_ != b.width_ || a.height_ != b.height_ || a.order_ != b.order_)
        return false;
    const auto x = a.bytes();
    const auto y = b.bytes();
    return std::equal(x.begin(), x.end(), y.begin(), y.end());
}

} // namespace zentrova::ui
