/*
 * Checks how a robot body is computed from a logo: the distance to its edge in 360 directions, the
 * outline built from those distances, and the colours taken from the logo. Pictures are drawn on a
 * canvas or filled in byte by byte, then handed to AgentBotForm's static functions as raw pixels
 * or to its constructor as an image. Lengths are fractions of the picture's side and y grows
 * downward, so a smaller top() means a taller body.
 */
#include "app/UI/Robot/AgentBotForm.hpp"

#include "AgentBotFixtureLogos.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

using namespace zentrova;
using namespace zentrova::app;

namespace {

using FormSpec = AgentBotSpec;

std::vector<std::uint8_t> formRaster(const ui::RasterImage& image) {
    return *AgentBotForm::pixels(image);
}

ui::RasterImage ringTile() {
    // The logo lookup below reads the folder that this call sets, so it has to come first.
    botfixture::useFixtureLogos();
    auto asset = AgentBotLogos::image("AgentLogoColor-codex", "svg");
    auto canvas = ui::qt::makeRasterCanvas(256, 256, ui::PixelOrder::rgba);
    canvas->drawImage(*asset, {0, 0, 256, 256}, ui::Interpolation::high);
    return canvas->image();
}

ui::RasterImage transparentTile() {
    return ui::qt::makeRasterCanvas(256, 256, ui::PixelOrder::rgba)->image();
}

/// A 256 × 256 raster of one colour at one alpha over the frame square's middle (0.25 … 0.75).
std::vector<std::uint8_t> patchRaster(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    std::vector<std::uint8_t> raster(256 * 256 * 4, 0);
    for (int y = 64; y < 192; ++y)
        for (int x = 64; x < 192; ++x) {
            // Colours are stored premultiplied with integer division: red 255 at alpha 201 is
            // stored as 201, and colorField has to divide by the alpha to get near 255 again.
            auto* p = &raster[(static_cast<std::size_t>(y) * 256 + static_cast<std::size_t>(x)) * 4];
            p[0] = static_cast<std::uint8_t>(r * a / 255);
            p[1] = static_cast<std::uint8_t>(g * a / 255);
            p[2] = static_cast<std::uint8_t>(b * a / 255);
            p[3] = a;
        }
    return raster;
}

} // namespace

TEST(AgentBotFormTest, ReachesOfATransparentLogoAndOfARing) {
    const auto none = AgentBotForm::reach(formRaster(transparentTile()), {0.5, 0.5});
    // With no opaque pixel to meet, each direction gives the floor of 0.02 instead of 0.
    EXPECT_EQ(none, std::vector<double>(360, 0.02));
    FormSpec outline;
    outline.shape = FormSpec::Outline{1, 0};
    const AgentBotForm circle(outline, AgentBotGround::dark, transparentTile());
    // An outline with no logo to follow becomes a circle of radius 0.36 and does not shrink to the
    // 0.02 floor.
    for (double reach : circle.bodyReach())
        EXPECT_NEAR(reach, 0.36, 1e-12);

    // The walk crosses the ring's hole and stops at its outer edge, 0.45 from the centre.
    const auto ring = AgentBotForm::reach(formRaster(ringTile()), {0.5, 0.5});
    for (std::size_t i = 0; i < 360; i += 15)
        EXPECT_NEAR(ring[i], 0.45, 0.01) << i;
}

TEST(AgentBotFormTest, ShapesGiveTheirOutlines) {
    FormSpec keepNone;
    keepNone.shape = FormSpec::Outline{0, 3};
    const AgentBotForm circle(keepNone, AgentBotGround::dark, ringTile());
    for (double reach : circle.bodyReach())
        EXPECT_NEAR(reach, 0.36, 1e-12);
    // The centre is at 0.5, so the circle's top is 0.5 − 0.36 = 0.14.
    EXPECT_NEAR(circle.top(), 0.14, 1e-12);

    FormSpec rect;
    rect.shape = FormSpec::Rect{0.6, 0.4, 0};
    const AgentBotForm box(rect, AgentBotGround::dark, std::nullopt);
    // Index 0 points along the width and 90 along the height, giving half of 0.6 and half of 0.4.
    // The tolerance is two pixels of a 256-pixel raster.
    EXPECT_NEAR(box.bodyReach()[0], 0.3, 2.0 / 256);
    EXPECT_NEAR(box.bodyReach()[90], 0.2, 2.0 / 256);
    EXPECT_NEAR(box.top(), 0.3, 2.0 / 256);

    FormSpec settled;
    settled.settle = 0.1;
    // Settling lowers the whole body: 0.14 + 0.1 = 0.24.
    EXPECT_NEAR(AgentBotForm(settled, AgentBotGround::dark, std::nullopt).top(), 0.24, 1e-12);
    const auto path = AgentBotForm(settled, AgentBotGround::dark, std::nullopt).bodyPath();
    EXPECT_EQ(path.elements().size(), 361u); // 360 points and the close
}

TEST(AgentBotFormTest, ColourFieldFromTheLogosColours) {
    const auto one = AgentBotForm::colorField(patchRaster(200, 100, 50, 255));
    ASSERT_TRUE(one);
    EXPECT_EQ(one->width(), 1);
    EXPECT_EQ(one->pixel(0, 0), (ui::RasterImage::Pixel{200, 100, 50, 255}));

    const auto two = AgentBotForm::colorField(formRaster(botfixture::twoColourSquare()));
    ASSERT_TRUE(two);
    EXPECT_EQ(two->width(), 60);
    EXPECT_EQ(two->height(), 60);
    // Column 15 of 60 is at a quarter of the width, inside the red that runs from 0.1 to 0.5.
    EXPECT_GT(two->pixel(15, 30).red, 200);  // the red half
    EXPECT_GT(two->pixel(45, 30).blue, 200); // the blue half
    EXPECT_EQ(two->pixel(0, 0).alpha, 255);

    // Alpha 200 gives no colour; 201 does, un-premultiplied.
    EXPECT_FALSE(AgentBotForm::colorField(patchRaster(255, 0, 0, 200)));
    const auto faint = AgentBotForm::colorField(patchRaster(255, 0, 0, 201));
    ASSERT_TRUE(faint);
    EXPECT_GE(faint->pixel(0, 0).red, 253);
    // Alpha 127 never counts for the reach, 128 does.
    EXPECT_EQ(AgentBotForm::reach(patchRaster(9, 9, 9, 127), {0.5, 0.5})[0], 0.02);
    // The patch ends at pixel 191 and the centre is at 128, so the reach is 63 pixels.
    EXPECT_NEAR(AgentBotForm::reach(patchRaster(9, 9, 9, 128), {0.5, 0.5})[0], 63.0 / 256, 1e-12);
}

TEST(AgentBotFormTest, SmoothingWrapsAroundTheCircle) {
    std::vector<double> values(360, 0);
    values[0] = 9;
    EXPECT_EQ(AgentBotForm::smoothed(values, 0), values);
    const auto once = AgentBotForm::smoothed(values, 1);
    // Two passes of a three-wide mean spread one spike over five entries: 1, 2, 3, 2, 1 ninths.
    EXPECT_NEAR(once[0], 3, 1e-12);
    EXPECT_NEAR(once[1], 2, 1e-12);
    // Entry 359 is the left neighbour of entry 0, so it gets the same share as entry 1.
    EXPECT_NEAR(once[359], 2, 1e-12);
    EXPECT_NEAR(once[358], 1, 1e-12);
    EXPECT_NEAR(once[3], 0, 1e-12);
    EXPECT_NEAR(std::accumulate(once.begin(), once.end(), 0.0), 9, 1e-9);
    EXPECT_TRUE(AgentBotForm::smoothed({}, 4).empty());
}
