#pragma once
// The picture of the remote desk: one block of BGRX pixels (blue, green, red, a fourth byte of no
// meaning; row-major, no row padding) that the RFB decoders write while the view reads it from another
// thread. A single lock guards the pixels, the size, the dirty rectangle and the generation.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace zentrova::zentlive {

class LiveFramebuffer {
public:
    static constexpr int maxDimension = 16384;

    struct Rect {
        int x = 0;
        int y = 0;
        int w = 0;
        int h = 0;
        friend bool operator==(const Rect&, const Rect&) = default;
    };

    struct Pixel {
        std::uint8_t b = 0;
        std::uint8_t g = 0;
        std::uint8_t r = 0;
        friend bool operator==(const Pixel&, const Pixel&) = default;
    };

    /// Each dimension is clamped to 1 to `maxDimension`; the block starts zero-filled.
    LiveFramebuffer(int width, int height);
    LiveFramebuffer(const LiveFramebuffer&) = delete;
    LiveFramebuffer& operator=(const LiveFramebuffer&) = delete;

    int width() const;
    int height() const;
    int bytesPerRow() const { return width() * 4; }
    std::uint64_t generation() const;

    /// Clamps as the constructor does; a new size replaces the block with a zero-filled one, marks the
    /// whole frame and adds 1 to the generation. The same size changes nothing.
    void resize(int width, int height);
    void fill(Rect rect, std::uint8_t b, std::uint8_t g, std::uint8_t r);
    /// `bytes` are rect.w × rect.h BGRX pixels, row after row; copies the part inside the frame. Too few
    /// bytes or an empty rectangle change nothing.
    void putBGRX(Rect rect, std::span<const std::uint8_t> bytes);
    /// Moves the w × h area at (sx, sy) to `rect`, overlap-safe; a source not wholly inside the frame
    /// copies nothing. When the destination is clipped on the left or top, the source start moves by
    /// the clipped-away part, so every copied pixel lands where it would without the clip.
    void copy(int sx, int sy, Rect rect);
    std::optional<Rect> takeDirty();
    /// The pixel's colour, or black outside the frame.
    Pixel pixel(int x, int y) const;
    /// Calls `body(pixels, width, height)` under the lock; `body` must not call back into the frame.
    template <typename Body>
    auto withPixels(Body&& body) const {
        std::lock_guard lock(mutex_);
        return body(static_cast<const std::uint8_t*>(pixels_.data()), width_, height_);
    }
    /// For a rectangle wholly inside the frame: calls `paint(first pixel, bytes per row)` under the
    /// lock, marks the rectangle and returns true; otherwise calls nothing and returns false. Lets a
    /// decoder write its output in place instead of through a copy.
    template <typename Paint>
    bool paintInPlace(Rect rect, Paint&& paint) {
        std::lock_guard lock(mutex_);
        if (rect.w <= 0 || rect.h <= 0 || rect.x < 0 || rect.y < 0 ||
            std::int64_t{rect.x} + rect.w > width_ || std::int64_t{rect.y} + rect.h > height_)
            return false;
        const std::size_t stride = static_cast<std::size_t>(width_) * 4;
        paint(pixels_.data() + static_cast<std::size_t>(rect.y) * stride +
                  static_cast<std::size_t>(rect.x) * 4,
              stride);
        mark(rect);
        return true;
    }
    /// 64-bit FNV-1a over all pixel bytes in memory order.
    std::uint64_t checksum() const;

private:
    std::optional<Rect> clip(Rect rect) const;
    void mark(Rect rect);

    mutable std::mutex mutex_;
    int width_;
    int height_;
    std::vector<std::uint8_t> pixels_;
    std::uint64_t generation_ = 0;
    std::optional<Rect> dirty_;
};

} // namespace zentrova::zentlive
