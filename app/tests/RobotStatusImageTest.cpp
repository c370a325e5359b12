// The tray's robot against its goldens at one and two pixels per point. ZENTROVA_UPDATE_GOLDENS=1
// writes the goldens anew from the current drawing.

#include "app/AppMain/RobotStatusImage.hpp"

#include "platform/ui/qt/ImageFiles.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

using namespace zentrova;
using namespace zentrova::app;

namespace {

// Renders the robot to RGBA pixels and checks them in two ways: whole images against stored PNGs,
// and single alpha values at chosen points. The index is row-major with four bytes a pixel, so
// (14, 23) in a 40-pixel-wide image reads byte (23 * 40 + 14) * 4 + 3 = 3739. Coordinates are
// pixels, not points, and must lie inside the image.
int alphaAt(const ui::ImageData& image, int x, int y) {
    return image.rgba[(static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) +
                       static_cast<std::size_t>(x)) *
                          4 +
                      3];
}

} // namespace

TEST(RobotStatusImageTest, MatchesItsGoldensAt1xAnd2x) {
    const auto folder = zentrova::testing::TestEnvironment::sourceDir() / "app/tests/fixtures/robot";
    const char* update = std::getenv("ZENTROVA_UPDATE_GOLDENS");
    for (int scale : {1, 2}) {
        const auto image =
            ui::qt::ImageFiles::render(RobotStatusImage::drawing(false), scale, ui::ColorScheme::light);
        ASSERT_EQ(image.width, 20 * scale);
        ASSERT_EQ(image.height, 18 * scale);
        const auto golden = folder / ("robot-" + std::to_string(scale) + "x.png");
        // A rewritten golden is read straight back below, so an updating run compares the drawing
        // with itself.
        if (update != nullptr && std::strcmp(update, "1") == 0) {
            ASSERT_TRUE(ui::qt::ImageFiles::writePNG(image, golden));
        }
        const auto expected = ui::qt::ImageFiles::readPNG(golden);
        ASSERT_TRUE(expected) << golden;
        // Equal sizes come first because the loop below uses one index for both buffers.
        ASSERT_EQ(expected->width, image.width);
        ASSERT_EQ(expected->height, image.height);
        int worst = 0;
        for (std::size_t i = 0; i < image.rgba.size(); ++i)
            worst = std::max(worst, std::abs(int(image.rgba[i]) - int(expected->rgba[i])));
        // The largest difference in one channel decides: 2 passes, 3 fails.
        EXPECT_LE(worst, 2) << scale << "x";
    }
}

TEST(RobotStatusImageTest, EyesAreHolesInTheHeadAndTheInkFollowsTheAppearance) {
    const auto image =
        ui::qt::ImageFiles::render(RobotStatusImage::drawing(false), 2, ui::ColorScheme::light);
    EXPECT_EQ(alphaAt(image, 14, 23), 0);   // left eye
    EXPECT_EQ(alphaAt(image, 25, 23), 0);   // right eye
    EXPECT_EQ(alphaAt(image, 20, 24), 255); // between the eyes
    EXPECT_EQ(alphaAt(image, 6, 24), 255);  // the head beside an eye
    EXPECT_EQ(alphaAt(image, 20, 3), 255);  // the antenna ball
    EXPECT_EQ(alphaAt(image, 1, 1), 0);

    const auto dark = RobotStatusImage::drawing(true);
    for (const auto& command : dark.commands)
        EXPECT_EQ(command.fill, ui::Color::white());
    // Under the even-odd rule an area enclosed by two outlines stays unfilled, which lets a single
    // path carry holes.
    EXPECT_EQ(dark.commands.back().fillRule, ui::FillRule::evenOdd);
}
