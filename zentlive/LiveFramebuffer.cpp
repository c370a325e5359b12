/*
 * Draws into the pixel block and keeps track of what changed. Each drawing call takes the lock,
 * clips its rectangle to the frame, writes the pixels and grows a single dirty rectangle, which
 * takeDirty hands out and clears. A resize swaps the block and advances the generation. clip and
 * mark take no lock and rely on the caller holding it; the mutex is not recursive, so a method
 * holding it must not call a public one that locks.
 */
#include "zentlive/LiveFramebuffer.hpp"

#include <algorithm>
#include <cstring>

namespace zentrova::zentlive {

namespace {

// Zero and negative sizes become 1, so the block is never empty, and the upper limit keeps it to 1
// GiB at most (16384 × 16384 × 4).
int clampDimension(int value) {
    return std::clamp(value, 1, LiveFramebuffer::maxDimension);
}

std::size_t blockBytes(int width, int height) {
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
}

} // namespace

// The block is sized from the clamped members, which works because width_ and height_ are declared
// before pixels_ in the class.
LiveFramebuffer::LiveFramebuffer(int width, int height)
    : width_(clampDimension(width))
    , height_(clampDimension(height))
    , pixels_(blockBytes(width_, height_), 0) {}

// Separate calls to width and height can fall on either side of a resize; withPixels gives both
// under one lock.
int LiveFramebuffer::width() const {
    std::lock_guard lock(mutex_);
    return width_;
}

int LiveFramebuffer::height() const {
    std::lock_guard lock(mutex_);
    return height_;
}

std::uint64_t LiveFramebuffer::generation() const {
    std::lock_guard lock(mutex_);
    return generation_;
}

// In a frame 100 wide, x = -10 with w = 30 gives the edges 0 and 20, so 20 columns remain. A zero
// or negative size gives nothing.
std::optional<LiveFramebuffer::Rect> LiveFramebuffer::clip(Rect rect) const {
    // 64-bit edges: x + w cannot overflow whatever the rectangle claims.
    const std::int64_t x0 = std::max<std::int64_t>(rect.x, 0);
    const std::int64_t y0 = std::max<std::int64_t>(rect.y, 0);
    const std::int64_t x1 = std::min<std::int64_t>(std::int64_t{rect.x} + rect.w, width_);
    const std::int64_t y1 = std::min<std::int64_t>(std::int64_t{rect.y} + rect.h, height_);
    if (x0 >= x1 || y0 >= y1)
        return std::nullopt;
    return Rect{static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - x0),
                static_cast<int>(y1 - y0)};
}

// Keeps one bounding box, not a list: 10 × 10 areas at (0, 0) and (50, 50) become one of 60 × 60,
// untouched pixels included. Callers pass rectangles inside the frame, so the int sums cannot
// overflow.
void LiveFramebuffer::mark(Rect rect) {
    if (!dirty_) {
        dirty_ = rect;
        return;
    }
    const int x0 = std::min(dirty_->x, rect.x);
    const int y0 = std::min(dirty_->y, rect.y);
    const int x1 = std::max(dirty_->x + dirty_->w, rect.x + rect.w);
    const int y1 = std::max(dirty_->y + dirty_->h, rect.y + rect.h);
    dirty_ = Rect{x0, y0, x1 - x0, y1 - y0};
}

void LiveFramebuffer::resize(int width, int height) {
    width = clampDimension(width);
    height = clampDimension(height);
    std::lock_guard lock(mutex_);
    if (width == width_ && height == height_)
        return;
    // Free the old block before the new one is taken, so a resize never holds both.
    std::vector<std::uint8_t>().swap(pixels_);
    pixels_.assign(blockBytes(width, height), 0);
    width_ = width;
    height_ = height;
    // Replaces the old mark instead of joining it, since that could reach past a smaller new
    // frame.
    dirty_ = Rect{0, 0, width, height};
    ++generation_;
}

void LiveFramebuffer::fill(Rect rect, std::uint8_t b, std::uint8_t g, std::uint8_t r) {
    std::lock_guard lock(mutex_);
    const auto c = clip(rect);
    if (!c)
        return;
    const std::uint8_t px[4] = {b, g, r, 0};
    std::uint32_t word = 0;
    // Copying bytes into the word and back keeps the b, g, r, 0 order in memory on any byte order.
    std::memcpy(&word, px, 4);
    const std::size_t stride = static_cast<std::size_t>(width_) * 4;
    std::uint8_t* first =
        pixels_.data() + static_cast<std::size_t>(c->y) * stride + static_cast<std::size_t>(c->x) * 4;
    for (int i = 0; i < c->w; ++i)
        std::memcpy(first + static_cast<std::size_t>(i) * 4, &word, 4);
    // The first row is painted pixel by pixel and then serves as the source for the rows below it.
    for (int row = 1; row < c->h; ++row)
        std::memcpy(first + static_cast<std::size_t>(row) * stride, first,
                    static_cast<std::size_t>(c->w) * 4);
    mark(*c);
}

void LiveFramebuffer::putBGRX(Rect rect, std::span<const std::uint8_t> bytes) {
    // Must come before the division below, where a zero width would divide by zero.
    if (rect.w <= 0 || rect.h <= 0)
        return;
    const std::size_t srcStride = static_cast<std::size_t>(rect.w) * 4;
    // Dividing avoids a product that could overflow. A 2 × 3 rectangle has 8-byte rows, so 23
    // bytes make only 2 rows and are refused.
    if (bytes.size() / srcStride < static_cast<std::size_t>(rect.h))
        return;
    std::lock_guard lock(mutex_);
    const auto c = clip(rect);
    if (!c)
        return;
    const std::size_t stride = static_cast<std::size_t>(width_) * 4;
    // Skips the source pixels that were clipped away: with rect.x = -5, each row starts 20 bytes
    // in. Source rows keep the unclipped width as their stride.
    const std::uint8_t* src = bytes.data() + static_cast<std::size_t>(c->y - rect.y) * srcStride +
                              static_cast<std::size_t>(c->x - rect.x) * 4;
    std::uint8_t* dst =
        pixels_.data() + static_cast<std::size_t>(c->y) * stride + static_cast<std::size_t>(c->x) * 4;
    for (int row = 0; row < c->h; ++row)
        std::memcpy(dst + row * stride, src + row * srcStride, static_cast<std::size_t>(c->w) * 4);
    mark(*c);
}

void LiveFramebuffer::copy(int sx, int sy, Rect rect) {
    std::lock_guard lock(mutex_);
    const auto c = clip(rect);
    // The source is tested at its full, unclipped size, even when only part of the destination is
    // visible.
    if (!c || sx < 0 || sy < 0 || std::int64_t{sx} + rect.w > width_ || std::int64_t{sy} + rect.h > height_)
        return;
    const int srcX = sx + (c->x - rect.x);
    const int srcY = sy + (c->y - rect.y);
    const std::size_t stride = static_cast<std::size_t>(width_) * 4;
    const std::size_t rowBytes = static_cast<std::size_t>(c->w) * 4;
    // Uses memmove because source and destination overlap within a row when an area shifts
    // sideways.
    auto moveRow = [&](int i) {
        std::memmove(
            pixels_.data() + static_cast<std::size_t>(c->y + i) * stride + static_cast<std::size_t>(c->x) * 4,
            pixels_.data() + static_cast<std::size_t>(srcY + i) * stride + static_cast<std::size_t>(srcX) * 4,
            rowBytes);
    };
    // When moving down, the last row goes first. Moving 3 rows from y = 0 to y = 1 top-down would
    // overwrite row 1 before it was read.
    if (srcY < c->y) {
        for (int i = c->h - 1; i >= 0; --i)
            moveRow(i);
    } else {
        for (int i = 0; i < c->h; ++i)
            moveRow(i);
    }
    mark(*c);
}

// Reading and clearing happen under one lock, so an area marked in between cannot be lost.
std::optional<LiveFramebuffer::Rect> LiveFramebuffer::takeDirty() {
    std::lock_guard lock(mutex_);
    auto out = dirty_;
    dirty_.reset();
    return out;
}

LiveFramebuffer::Pixel LiveFramebuffer::pixel(int x, int y) const {
    std::lock_guard lock(mutex_);
    if (x < 0 || y < 0 || x >= width_ || y >= height_)
        return {};
    const std::uint8_t* p = pixels_.data() + (static_cast<std::size_t>(y) * width_ + x) * 4;
    return {p[0], p[1], p[2]};
}

// The fourth byte of each pixel counts too, so frames with equal colours can differ here. The size
// is not hashed.
std::uint64_t LiveFramebuffer::checksum() const {
    std::lock_guard lock(mutex_);
    std::uint64_t hash = 14695981039346656037ull;
    for (std::uint8_t byte : pixels_) {
        hash ^= byte;
        hash *= 1099511628211ull;
    }
    return hash;
}

} // namespace zentrova::zentlive
