/*
 * Checks the raster canvas by painting small pictures and reading single pixels back. Most tests
 * turn antialiasing off, so a pixel is either wholly inside a shape or outside it and exact values
 * can be expected. Sample points lie well inside an area or just beside an edge, where a wrong
 * rule changes the result. Half-transparent results allow a difference of 1 for rounding.
 */
#include "platform/ui/qt/QtRasterCanvas.hpp"
#include "platform/ui/qt/tests/OffscreenDesktop.hpp"

#include <gtest/gtest.h>

#include <thread>

using namespace zentrova::ui;
using namespace zentrova::ui::qt;

namespace {

constexpr RGBA canvasRed{1, 0, 0, 1};
constexpr RGBA canvasBlue{0, 0, 1, 1};

std::unique_ptr<RasterCanvas> crispCanvas(PixelOrder order = PixelOrder::bgra) {
    auto canvas = makeRasterCanvas(20, 20, order);
    canvas->setAntialiasing(false);
    return canvas;
}

// At (10, 10) both squares count, giving a winding of 2: filled by the non-zero rule, empty by the
// even-odd one. At (3, 3) only the outer square counts, so both rules fill it.
Path twoSquares() {
    // An outer and an inner square wound the same way: the inner is a hole only by the even-odd rule.
    return Path().addRect({2, 2, 16, 16}).addRect({6, 6, 8, 8});
}

} // namespace

TEST(RasterCanvasTest, FillRulesClipsAndBlendModes) {
    auto nonZero = crispCanvas();
    nonZero->fill(twoSquares(), canvasRed, FillRule::nonZero);
    EXPECT_EQ(nonZero->image().pixel(10, 10), (RasterImage::Pixel{255, 0, 0, 255}));
    auto evenOdd = crispCanvas();
    evenOdd->fill(twoSquares(), canvasRed, FillRule::evenOdd);
    EXPECT_EQ(evenOdd->image().pixel(10, 10).alpha, 0);
    EXPECT_EQ(evenOdd->image().pixel(3, 3).alpha, 255);

    auto clipped = crispCanvas();
    clipped->save();
    clipped->clip(Path().addRect({0, 0, 10, 20}));
    clipped->fill(Path().addRect({0, 0, 20, 20}), canvasBlue);
    clipped->restore();
    EXPECT_EQ(clipped->image().pixel(5, 5).blue, 255);
    EXPECT_EQ(clipped->image().pixel(15, 5).alpha, 0);

    // Destination-out keeps the old paint times one minus the new alpha, so opaque blue clears the
    // left half and its colour plays no part. Destination-in keeps the old paint times the new
    // alpha: in the top half, 255 × 0.5 gives about 128 on the right, and the cleared left stays
    // 0.
    auto cut = crispCanvas();
    cut->fill(Path().addRect({0, 0, 20, 20}), canvasRed);
    cut->setBlendMode(BlendMode::destinationOut);
    cut->fill(Path().addRect({0, 0, 10, 20}), canvasBlue);
    cut->setBlendMode(BlendMode::destinationIn);
    cut->fill(Path().addRect({0, 0, 20, 10}), RGBA{0, 0, 0, 0.5});
    EXPECT_EQ(cut->image().pixel(5, 5).alpha, 0);
    EXPECT_NEAR(cut->image().pixel(15, 5).alpha, 128, 1);
    EXPECT_EQ(cut->image().pixel(15, 15).alpha, 255); // only the area painted is composited
}

TEST(RasterCanvasTest, MaskClipKeepsTheMasksCoverage) {
    // The mask is in the other byte order than the canvas it clips, so the clip must work across
    // the two.
    auto mask = crispCanvas(PixelOrder::rgba);
    mask->fill(Path().addRect({0, 0, 10, 20}), RGBA{0, 0, 0, 1});
    mask->fill(Path().addRect({10, 0, 10, 20}), RGBA{0, 0, 0, 0.5});
    auto canvas = crispCanvas();
    canvas->save();
    // The mask's alpha scales what is painted: opaque white stays 255 on the left and becomes
    // about 128 on the right.
    canvas->clipToMask(mask->image(), {0, 0, 20, 20});
    canvas->fill(Path().addRect({0, 0, 20, 20}), RGBA{1, 1, 1, 1});
    canvas->restore();
    const auto image = canvas->image();
    EXPECT_EQ(image.pixel(5, 5), (RasterImage::Pixel{255, 255, 255, 255}));
    EXPECT_NEAR(image.pixel(15, 5).alpha, 128, 1);
    EXPECT_NEAR(image.pixel(15, 5).red, 128, 1); // premultiplied
}

TEST(RasterCanvasTest, StrokesGradientsImagesAndByteOrders) {
    auto stroked = crispCanvas();
    stroked->stroke(Path().moveTo({4, 10}).lineTo({16, 10}), canvasRed,
                    {4, LineCap::butt, LineJoin::miter, 10});
    // The line starts at x = 4. A butt cap ends there, leaving pixel 3 empty, while a square cap
    // adds half the width of 4 and reaches x = 2, covering it.
    EXPECT_EQ(stroked->image().pixel(3, 10).alpha, 0);
    auto capped = crispCanvas();
    capped->stroke(Path().moveTo({4, 10}).lineTo({16, 10}), canvasRed,
                   {4, LineCap::square, LineJoin::miter, 10});
    EXPECT_EQ(capped->image().pixel(3, 10).alpha, 255);

    auto gradient = crispCanvas();
    gradient->fillLinearGradient({5, 0}, {15, 0}, {{0, canvasRed}, {1, canvasBlue}});
    EXPECT_EQ(gradient->image().pixel(1, 5).red, 255); // extended before the start
    EXPECT_EQ(gradient->image().pixel(19, 5).blue, 255);

    // A 2 × 1 picture drawn over 20 pixels: without interpolation each half keeps its colour.
    const RasterImage pair(2, 1, PixelOrder::rgba, {255, 0, 0, 255, 0, 0, 255, 255});
    auto nearest = crispCanvas();
    nearest->drawImage(pair, {0, 0, 20, 20}, Interpolation::none);
    EXPECT_EQ(nearest->image().pixel(9, 3).red, 255);
    auto smooth = makeRasterCanvas(20, 20, PixelOrder::bgra);
    smooth->drawImage(pair, {0, 0, 20, 20}, Interpolation::high);
    // The centre of pixel 9 falls at 9.5 / 20 × 2 = 0.95 in the picture, still in the red half but
    // close to the blue one, so smoothing must mix some blue in.
    EXPECT_LT(smooth->image().pixel(9, 3).red, 255);

    auto rgba = crispCanvas(PixelOrder::rgba);
    rgba->fill(Path().addRect({0, 0, 20, 20}), canvasRed);
    EXPECT_EQ(rgba->image().bytes()[0], 255);
    // Red is byte 0 in RGBA and byte 2 in BGRA, so reordering must move the bytes and not just
    // relabel them.
    EXPECT_EQ(rgba->image().reordered(PixelOrder::bgra).bytes()[2], 255);
    EXPECT_EQ(crispCanvas()->image().order(), PixelOrder::bgra);
    // A canvas without area is refused with a null pointer, which callers have to check for.
    EXPECT_EQ(makeRasterCanvas(0, 5, PixelOrder::bgra), nullptr);
}

TEST(RasterCanvasTest, TextAndCanvasesOnOtherThreads) {
    // The application has to exist before the worker starts, since text needs Qt's fonts.
    OffscreenDesktop::use();
    RasterImage painted;
    std::thread worker([&] {
        auto canvas = makeRasterCanvas(40, 20, PixelOrder::bgra);
        const Font font = Font::system(14, FontWeight::heavy);
        EXPECT_GT(canvas->measureText("AB", font).width, 5);
        canvas->drawText("AB", font, {1, 1, 1, 1}, {2, 2});
        painted = canvas->image();
    });
    // The worker writes painted through a reference, so it may be read only after the join.
    worker.join();
    int inked = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x)
            inked += painted.pixel(x, y).alpha > 0;
    EXPECT_GT(inked, 10);
}
