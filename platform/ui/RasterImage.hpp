#pragma once
// A still raster picture: 8-bit sRGB channels with premultiplied alpha, 32 bits per pixel, rows top
// to bottom without padding, in one of two byte orders. Immutable and cheap to copy (the pixels are
// shared), so pictures can be baked on one thread and shown on another.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace zentrova::ui {

enum class PixelOrder {
    /// Bytes blue, green, red, alpha.
    bgra,
    /// Bytes red, green, blue, alpha.
    rgba,
};

class RasterImage {
public:
    /// An empty picture (0 × 0).
    RasterImage() = default;
    /// `bytes` holds width × height × 4 bytes in `order`, premultiplied; a short buffer gives an empty
    /// picture.
    RasterImage(int width, int height, PixelOrder order, std::vector<std::uint8_t> bytes);

    int width() const { return width_; }
    int height() const { return height_; }
    PixelOrder order() const { return order_; }
    bool empty() const { return width_ == 0 || height_ == 0; }
    std::span<const std::uint8_t> bytes() const;

    struct Pixel {
        std::uint8_t red = 0, green = 0, blue = 0, alpha = 0;
        bool operator==(const Pixel&) const = default;
    };
    /// The premultiplied pixel at column `x`, row `y` (0 at the top); transparent outside the picture.
    Pixel pixel(int x, int y) const;
    /// The same pixels in the other byte order.
    RasterImage reordered(PixelOrder order) const;

    /// Same size, order and bytes.
    friend bool operator==(const RasterImage& a, const RasterImage& b);

private:
    int width_ = 0;
    int height_ = 0;
    PixelOrder order_ = PixelOrder::bgra;
    std::shared_ptr<const std::vector<std::uint8_t>> bytes_;
};

} // namespace zentrova::ui
