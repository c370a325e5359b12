/*
 * Checks the framebuffer from outside: a test writes with fill, putBGRX, copy or resize, then
 * looks at pixel, checksum, generation and takeDirty. Taking the dirty rectangle also clears it,
 * so a test takes it once after its setup and the next call reports just the write under test.
 * Copy tests start from a pattern coded by position, which shows where each pixel came from.
 */
#include "zentlive/LiveFramebuffer.hpp"

#include <gtest/gtest.h>

#include <vector>

using namespace zentrova::domain;
using namespace zentrova::zent;
using namespace zentrova::zentlive;
using Rect = LiveFramebuffer::Rect;

namespace {

// Every pixel of a 100 × 100 frame gets a distinct colour from its position, so a shifted copy shows.
void paintFramePattern(LiveFramebuffer& fb) {
    const int w = fb.width();
    const int h = fb.height();
    std::vector<std::uint8_t> px(std::size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = &px[(std::size_t(y) * w + x) * 4];
            // Coordinates fit a byte up to 256 pixels a side; in a larger frame the casts would
            // wrap and colours repeat.
            p[0] = static_cast<std::uint8_t>(x);
            p[1] = static_cast<std::uint8_t>(y);
            p[2] = static_cast<std::uint8_t>(x ^ y);
        }
    fb.putBGRX({0, 0, w, h}, px);
    // Drops the mark left by painting, so that a test's next takeDirty reports its own write.
    fb.takeDirty();
}

LiveFramebuffer::Pixel framePatternAt(int x, int y) {
    return {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), static_cast<std::uint8_t>(x ^ y)};
}

} // namespace

TEST(LiveFramebufferTest, SizesAreClampedAndResizeReplacesOnlyOnChange) {
    LiveFramebuffer clamped(0, 20000);
    EXPECT_EQ(clamped.width(), 1);
    EXPECT_EQ(clamped.height(), 16384);

    LiveFramebuffer fb(10, 10);
    fb.fill({0, 0, 2, 2}, 1, 2, 3);
    fb.takeDirty();
    // The same size keeps pixels and generation and marks nothing dirty.
    fb.resize(10, 10);
    EXPECT_EQ(fb.generation(), 0u);
    EXPECT_EQ(fb.pixel(1, 1), (LiveFramebuffer::Pixel{1, 2, 3}));
    EXPECT_EQ(fb.takeDirty(), std::nullopt);

    fb.resize(20, 5);
    EXPECT_EQ(fb.generation(), 1u);
    EXPECT_EQ(fb.width(), 20);
    EXPECT_EQ(fb.pixel(1, 1), (LiveFramebuffer::Pixel{}));
    EXPECT_EQ(fb.takeDirty(), (Rect{0, 0, 20, 5}));
}

TEST(LiveFramebufferTest, WritesAreClippedAndMarkOneBoundingBox) {
    LiveFramebuffer fb(100, 100);
    // Covers columns and rows -10 to 9, so 10 by 10 pixels remain and (9, 9) is the last one
    // painted.
    fb.fill({-10, -10, 20, 20}, 9, 8, 7);
    EXPECT_EQ(fb.takeDirty(), (Rect{0, 0, 10, 10}));
    EXPECT_EQ(fb.pixel(9, 9), (LiveFramebuffer::Pixel{9, 8, 7}));
    EXPECT_EQ(fb.pixel(10, 9), (LiveFramebuffer::Pixel{}));

    // Two single pixels in opposite corners grow one box over the whole frame.
    fb.fill({0, 0, 1, 1}, 1, 1, 1);
    fb.fill({99, 99, 1, 1}, 1, 1, 1);
    EXPECT_EQ(fb.takeDirty(), (Rect{0, 0, 100, 100}));
    EXPECT_EQ(fb.takeDirty(), std::nullopt);

    fb.fill({100, 0, 5, 5}, 1, 1, 1);
    EXPECT_EQ(fb.takeDirty(), std::nullopt);
    EXPECT_EQ(fb.pixel(100, 0), (LiveFramebuffer::Pixel{}));
    EXPECT_EQ(fb.pixel(-1, 0), (LiveFramebuffer::Pixel{}));
}

TEST(LiveFramebufferTest, PutTakesTheClippedPartAndRefusesShortInput) {
    LiveFramebuffer fb(4, 4);
    std::vector<std::uint8_t> px(3 * 2 * 4);
    for (std::size_t i = 0; i < px.size(); ++i)
        px[i] = static_cast<std::uint8_t>(i);
    const std::uint64_t before = fb.checksum();
    // The rectangle needs 24 bytes and gets 23. The whole write is refused, although the part
    // inside the frame would need just the first 20.
    fb.putBGRX({2, 2, 3, 2}, std::span(px).first(px.size() - 1));
    EXPECT_EQ(fb.checksum(), before);
    EXPECT_EQ(fb.takeDirty(), std::nullopt);

    // Column -1 and row 4 are cut off, which leaves 2 by 1 pixels at (0, 3). The source skips one
    // column too, so the first byte used is number 4.
    fb.putBGRX({-1, 3, 3, 2}, px);
    EXPECT_EQ(fb.takeDirty(), (Rect{0, 3, 2, 1}));
    // Source row 0, columns 1 and 2 of the rectangle.
    EXPECT_EQ(fb.pixel(0, 3), (LiveFramebuffer::Pixel{4, 5, 6}));
    EXPECT_EQ(fb.pixel(1, 3), (LiveFramebuffer::Pixel{8, 9, 10}));
}

TEST(LiveFramebufferTest, OverlappingCopiesMatchACopyFromAnUntouchedFrame) {
    struct Case {
        const char* name;
        int sx, sy;
        Rect to;
    };
    // Copying down would read rows already overwritten if the top row went first, copying up if
    // the bottom row did, so both directions are tried.
    const Case cases[] = {
        {"one row down", 0, 0, {0, 1, 100, 99}},
        {"one row up", 0, 1, {0, 0, 100, 99}},
        {"right and down", 0, 0, {3, 2, 50, 50}},
        {"left and up", 3, 2, {0, 0, 50, 50}},
        {"negative destination shifts the source", 10, 10, {-5, -3, 20, 20}},
        {"destination past the right edge", 0, 0, {90, 0, 20, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LiveFramebuffer fb(100, 100);
        paintFramePattern(fb);
        fb.copy(c.sx, c.sy, c.to);
        const int x0 = std::max(c.to.x, 0), y0 = std::max(c.to.y, 0);
        const int x1 = std::min(c.to.x + c.to.w, 100), y1 = std::min(c.to.y + c.to.h, 100);
        EXPECT_EQ(fb.takeDirty(), (Rect{x0, y0, x1 - x0, y1 - y0}));
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 100; ++x) {
                const bool inside = x >= x0 && x < x1 && y >= y0 && y < y1;
                // Clipping the destination moves the source along: copying from (10, 10) to (-5,
                // -3), pixel (0, 0) must show source (15, 13).
                const auto want =
                    inside ? framePatternAt(c.sx + x - c.to.x, c.sy + y - c.to.y) : framePatternAt(x, y);
                ASSERT_EQ(fb.pixel(x, y), want) << x << "," << y;
            }
    }
}

TEST(LiveFramebufferTest, CopyFromASourceOutsideTheFrameDoesNothing) {
    LiveFramebuffer fb(100, 100);
    paintFramePattern(fb);
    const std::uint64_t before = fb.checksum();
    // Source columns 60 to 109 pass the right edge. Unlike a destination, a source that is partly
    // outside cancels the whole copy.
    fb.copy(60, 0, {0, 0, 50, 10});
    fb.copy(-1, 0, {0, 0, 5, 5});
    EXPECT_EQ(fb.checksum(), before);
    EXPECT_EQ(fb.takeDirty(), std::nullopt);
}

TEST(LiveFramebufferTest, ChecksumIsFnv1aOverTheBytes) {
    LiveFramebuffer fb(1, 1);
    // The 64-bit FNV-1a offset basis; a new 1 by 1 frame is four zero bytes.
    std::uint64_t hash = 14695981039346656037ull;
    for (int i = 0; i < 4; ++i)
        hash = (hash ^ 0) * 1099511628211ull;
    EXPECT_EQ(fb.checksum(), hash);
}
