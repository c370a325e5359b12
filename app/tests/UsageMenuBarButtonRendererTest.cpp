/*
 * Draws menu bar button images without a display and checks them against stored PNG files, by
 * their sizes and by single pixels. The fixture prepares Qt once, and its image tests draw at two
 * pixels per point. Images with text are checked through text measured at run time instead of
 * stored files. The remaining tests check the bar's fill width, the colour of each tone and the
 * content chosen when signed in or out, none of which needs a drawn image.
 */
#include "app/UI/Usage/UsageMenuBarButtonRenderer.hpp"

#include "app/AppMain/RobotStatusImage.hpp"
#include "app/UI/Kit/UsageQuotaToneColor.hpp"
#include "platform/ui/qt/DesktopApplication.hpp"
#include "platform/ui/qt/QtRasterCanvas.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

using namespace zentrova;
using namespace zentrova::app;
using kit::UsageMenuBarLevel;
using kit::UsageQuotaTone;

namespace {

// The name becomes part of the golden's file name. The content lists text, dot level, tooltip and
// bar in that order.
struct TrayImageCase {
    const char* name;
    UsageMenuBarButtonContent content;
};

class TrayImageTest : public ::testing::Test {
protected:
    // Qt reads the platform name when its application object is created, so the variable must be
    // set before ensure(). The offscreen platform lets the tests run on a machine without a
    // display.
    static void SetUpTestSuite() {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ui::qt::DesktopApplication::ensure();
    }
    static constexpr double scale = 2;
    static ui::Drawing robot(bool dark) { return RobotStatusImage::drawing(dark); }
    /// The pixel at a point of the image (y downwards), straight alpha.
    static ui::RasterImage::Pixel at(const UsageMenuBarButtonRenderer::Image& image, double x, double y) {
        // Points become pixels by scale and the fraction is cut off: (10, 1.5) reads pixel (20,
        // 3). Nothing is clamped here, so callers stay inside the image.
        return image.pixels.pixel(static_cast<int>(x * scale), static_cast<int>(y * scale));
    }
};

// Returns the largest difference in any one channel of any pixel, so a single wrong spot is not
// averaged away. It walks the size of a, so both images must have equal sizes.
int trayWorstChannelDifference(const ui::RasterImage& a, const ui::RasterImage& b) {
    int worst = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const auto p = a.pixel(x, y), q = b.pixel(x, y);
            worst = std::max({worst, std::abs(p.red - q.red), std::abs(p.green - q.green),
                              std::abs(p.blue - q.blue), std::abs(p.alpha - q.alpha)});
        }
    return worst;
}

} // namespace

TEST_F(TrayImageTest, ImagesWithoutTextMatchTheirGoldens) {
    const auto folder = zentrova::testing::TestEnvironment::sourceDir() / "app/tests/fixtures/usagewindow";
    const char* update = std::getenv("ZENTROVA_UPDATE_GOLDENS");
    // NaN stands beside 130 and -5 as a percentage a bar cannot show as it is; each still has to
    // give a definite picture.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<TrayImageCase> cases{
        {"signed-out", {"", std::nullopt, "tip", std::nullopt}},
        {"dot-normal", {"", UsageMenuBarLevel::normal, "", std::nullopt}},
        {"dot-warning", {"", UsageMenuBarLevel::warning, "", std::nullopt}},
        {"dot-critical", {"", UsageMenuBarLevel::critical, "", std::nullopt}},
        {"dot-unavailable", {"", UsageMenuBarLevel::unavailable, "", std::nullopt}},
        {"bar-45", {"", std::nullopt, "", kit::UsageMenuBarBar{45, UsageQuotaTone::normal}}},
        {"bar-130", {"", std::nullopt, "", kit::UsageMenuBarBar{130, UsageQuotaTone::critical}}},
        {"bar-minus5", {"", std::nullopt, "", kit::UsageMenuBarBar{-5, UsageQuotaTone::warning}}},
        {"bar-nan", {"", std::nullopt, "", kit::UsageMenuBarBar{nan, UsageQuotaTone::unknown}}},
    };
    zentrova::testing::TempDir scratch("tray");
    for (bool dark : {false, true}) {
        for (const auto& c : cases) {
            // For example tray-bar-45-dark.png. Nine cases in two appearances make 18 goldens.
            const std::string name = std::string("tray-") + c.name + (dark ? "-dark" : "-light") + ".png";
            const auto image = UsageMenuBarButtonRenderer::image(robot(dark), c.content, dark, scale);
            ASSERT_FALSE(image.pixels.empty()) << name;
            ASSERT_TRUE(ui::qt::RasterFiles::writePNG(image.pixels, scratch / name)) << name;
            // When updating, the golden is replaced before it is read, so the comparison below
            // runs against the file just written. Only a run without the variable tests anything
            // against earlier images.
            if (update != nullptr && std::strcmp(update, "1") == 0)
                std::filesystem::copy_file(scratch / name, folder / name,
                                           std::filesystem::copy_options::overwrite_existing);
            const auto golden = ui::qt::RasterFiles::readPNG(folder / name, ui::PixelOrder::rgba);
            ASSERT_TRUE(golden) << name;
            // The sizes must agree before the pixels are compared, as the comparison takes its
            // bounds from the first image only.
            ASSERT_EQ(golden->width(), image.pixels.width()) << name;
            ASSERT_EQ(golden->height(), image.pixels.height()) << name;
            // Antialiasing of the rounded shapes may differ by a step or two between Qt builds.
            EXPECT_LE(trayWorstChannelDifference(image.pixels, *golden), 3) << name;
        }
    }
}

TEST_F(TrayImageTest, GeometryWithoutText) {
    const auto rw = robot(false).size.width;
    const auto signedOut = UsageMenuBarButtonRenderer::image(
        robot(false), {"", std::nullopt, "tip", std::nullopt}, false, scale);
    EXPECT_EQ(signedOut.points.width, rw);
    EXPECT_EQ(signedOut.points.height, 18);
    EXPECT_EQ(at(signedOut, 10, 1.5).alpha, 255); // the robot's antenna, in black
    EXPECT_EQ(at(signedOut, 10, 1.5).red, 0);

    // The dot at (rw − 3, h − 5) counted from the bottom: its centre 3 points below the top.
    const auto dot = UsageMenuBarButtonRenderer::image(
        robot(true), {"", UsageMenuBarLevel::normal, "", std::nullopt}, true, scale);
    // The dot is 4 points wide, from rw - 3 to rw + 1, so its centre is at rw - 1 and its last
    // point is cut off by the image's edge.
    const auto green = at(dot, rw - 1, 3);
    EXPECT_EQ(green.alpha, 255);
    EXPECT_NEAR(green.green, 0.62 * 255, 2);
    EXPECT_NEAR(green.red, 0.18 * 255, 2);
    EXPECT_EQ(dot.points.width, rw); // the dot reaches past the robot but not past the image

    // A bar after an empty text starts 2 points after the robot; the track is drawn whatever it holds.
    const auto bar = UsageMenuBarButtonRenderer::image(
        robot(false), {"", std::nullopt, "", kit::UsageMenuBarBar{45, UsageQuotaTone::normal}}, false, scale);
    // The robot, a gap of 2 and a bar of 26 points.
    EXPECT_EQ(bar.points.width, rw + 2 + 26);
    // Inside the gap, which must stay fully transparent.
    EXPECT_EQ(at(bar, rw + 1, 9).alpha, 0);
    // At 45 percent the fill is 11.7 points wide, so 20 points into the bar there is track alone
    // and 5 points in there is fill.
    EXPECT_GT(at(bar, rw + 2 + 20, 9).alpha, 0);               // the track
    EXPECT_NEAR(at(bar, rw + 2 + 20, 9).alpha, 0.15 * 255, 2); // black at 0.15
    EXPECT_GT(at(bar, rw + 2 + 5, 9).green, 100);              // the fill
}

TEST_F(TrayImageTest, FillWidths) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The full width is 26 points, so 45 percent gives 26 * 0.45 = 11.7. Values above 100 stop at
    // 26; negative ones and NaN give 0.
    const std::vector<std::pair<double, double>> cases{{45, 11.7}, {130, 26}, {100, 26},
                                                       {0, 0},     {-5, 0},   {nan, 0}};
    for (const auto& [percent, width] : cases)
        EXPECT_NEAR(UsageMenuBarButtonRenderer::fillWidth(percent), width, 1e-9) << percent;
}

TEST_F(TrayImageTest, GeometryWithText) {
    const auto font = UsageMenuBarButtonRenderer::textFont();
    // A canvas of one pixel is enough, since it only measures. Measuring with the renderer's own
    // font keeps the expected sizes right whichever font the machine supplies.
    auto probe = ui::qt::makeRasterCanvas(1, 1, ui::PixelOrder::rgba);
    const auto text = probe->measureText("$1.25", font);
    const auto rw = robot(false).size.width;
    const auto image = UsageMenuBarButtonRenderer::image(
        robot(false),
        {"$1.25", UsageMenuBarLevel::normal, "", kit::UsageMenuBarBar{45, UsageQuotaTone::normal}}, false,
        scale);
    // A gap of 3 before the text, 4 between text and bar, then the bar's 26, rounded up to whole
    // points. The dot adds no width.
    EXPECT_EQ(image.points.width, std::ceil(rw + 3 + text.width + 4 + 26));
    // Nothing between the robot and the text's start at rw + 3.
    for (double y = 0; y < image.points.height; y += 0.5)
        EXPECT_EQ(at(image, rw + 1.5, y).alpha, 0) << y;

    // A text taller than a small mark sets the height, and the mark is centred on it.
    ui::Drawing small;
    // Much lower than the robot, so that the text decides the height.
    small.size = {8, 6};
    small.fill(ui::Path().addRect({0, 0, 8, 6}), ui::Color::black());
    const auto tall =
        UsageMenuBarButtonRenderer::image(small, {"$1.25", std::nullopt, "", std::nullopt}, false, scale);
    // Without this the mark would set the height and the centring below would not be tested.
    ASSERT_GT(text.height, 6);
    EXPECT_EQ(tall.points.height, std::ceil(std::max(text.height, 6.0)));
    // The space above the centred mark. With a text 16 points high it is 5, so the mark covers 5
    // to 11 and the two checks read y = 8 inside it and y = 4 above it.
    const double top = (std::max(text.height, 6.0) - 6) / 2;
    EXPECT_EQ(at(tall, 4, top + 3).alpha, 255);
    EXPECT_EQ(at(tall, 4, top - 1).alpha, 0);
}

TEST(UsageQuotaToneColorTest, ColoursOfEachTone) {
    struct Row {
        UsageQuotaTone tone;
        ui::Color dark, light;
    };
    const std::vector<Row> rows{
        {UsageQuotaTone::normal, ui::Color::rgb(0.36, 0.77, 0.54), ui::Color::rgb(0.18, 0.49, 0.31)},
        {UsageQuotaTone::warning, ui::Color::rgb(0.88, 0.63, 0.29), ui::Color::rgb(0.647, 0.392, 0.063)},
        {UsageQuotaTone::critical, ui::Color::role(ui::ColorRole::red), ui::Color::role(ui::ColorRole::red)},
        {UsageQuotaTone::unknown, ui::Color::rgb(0.5, 0.5, 0.54), ui::Color::rgb(0.6, 0.6, 0.63)},
    };
    for (const auto& row : rows) {
        // The braces hold the dark flag, true here and false on the next line. Critical is the one
        // tone expected to be the same in both.
        EXPECT_EQ(UsageQuotaToneColor::color(row.tone, {true}), row.dark) << static_cast<int>(row.tone);
        EXPECT_EQ(UsageQuotaToneColor::color(row.tone, {false}), row.light) << static_cast<int>(row.tone);
    }
}

TEST(UsageMenuBarButtonContentTest, SignedOutShowsOnlyTheMarkAndKeepsTheTooltip) {
    kit::UsageMenuBarPresentation presentation;
    presentation.level = UsageMenuBarLevel::warning;
    presentation.text = "82%";
    presentation.tooltip = "Claude 5h 82%";
    presentation.bar = kit::UsageMenuBarBar{82, UsageQuotaTone::warning};
    const auto signedIn = UsageMenuBarButtonContent::make(presentation, true);
    EXPECT_EQ(signedIn, (UsageMenuBarButtonContent{"82%", UsageMenuBarLevel::warning, "Claude 5h 82%",
                                                   kit::UsageMenuBarBar{82, UsageQuotaTone::warning}}));
    // The same presentation as above, now signed out: text, level and bar are dropped even though
    // all three were filled in.
    EXPECT_EQ(UsageMenuBarButtonContent::make(presentation, false),
              (UsageMenuBarButtonContent{"", std::nullopt, "Claude 5h 82%", std::nullopt}));
}
