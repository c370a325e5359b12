// The robot's pictures. Goldens live in fixtures/agentbot; ZENTROVA_UPDATE_GOLDENS=1 writes them anew
// from the current drawing. Pictures are compared per channel with a tolerance of 3 levels, which
// absorbs antialiasing differences between rasteriser versions but not a moved or missing part.

#include "app/UI/Robot/AgentBotArt.hpp"

#include "AgentBotFixtureLogos.hpp"
#include "app/UI/Robot/AgentBotSpecs.hpp"
#include "watchkit/AgentBrandCatalog.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <thread>

using namespace zentrova;
using namespace zentrova::app;

namespace {

// Bakes robot pictures from fixture logos and checks them in two ways: whole pictures against
// golden files, and single pixels where the spec puts a part. bakeArt asks for a fresh bake, while
// the tests of sizes, sharing and threads go through AgentBotArt::art and its cache. Logos must be
// set up before either, so each test does that itself or through bakeArt. The last test covers the
// small signs, which are drawn on a coarse grid of cells.
constexpr int artTolerance = 3;

// Lies in the source tree, so recording changes the checked-in pictures.
std::filesystem::path artGoldenFolder() {
    return zentrova::testing::TestEnvironment::sourceDir() / "app/tests/fixtures/agentbot";
}

/// Compares with the golden `name`.png, or records it when asked to.
void expectMatchesGolden(const ui::RasterImage& image, const std::string& name) {
    const auto file = artGoldenFolder() / (name + ".png");
    const char* update = std::getenv("ZENTROVA_UPDATE_GOLDENS");
    // Only the exact value 1 records. The code then goes on to read the new file back and compare
    // it, so a recording run also checks the PNG round trip.
    if (update != nullptr && std::strcmp(update, "1") == 0) {
        ASSERT_TRUE(ui::qt::RasterFiles::writePNG(image, file));
    }
    // Read in the image's own channel order, so that equal byte positions mean the same channel.
    const auto golden = ui::qt::RasterFiles::readPNG(file, image.order());
    ASSERT_TRUE(golden) << file;
    // The sizes must agree before the loop, which indexes the golden by the image's byte count.
    ASSERT_EQ(golden->width(), image.width()) << name;
    ASSERT_EQ(golden->height(), image.height()) << name;
    int worst = 0;
    for (std::size_t i = 0; i < image.bytes().size(); ++i)
        worst = std::max(worst, std::abs(int(image.bytes()[i]) - int(golden->bytes()[i])));
    // Judges the single worst channel, not an average: one difference of 4 fails, however small
    // the area.
    EXPECT_LE(worst, artTolerance) << name;
}

// Mark size 48 gives pictures 77 pixels wide, which the pixel checks below count on. A failed bake
// is reported and yields an empty art, so the caller does not dereference nothing.
AgentBotArt bakeArt(const std::string& id, AgentBotGround ground) {
    botfixture::useFixtureLogos();
    auto art = AgentBotArt::bake({id, ground, 48});
    EXPECT_TRUE(art) << id;
    return art ? *art : AgentBotArt{};
}

} // namespace

TEST(AgentBotArtTest, PixelSizesRoundUpToSixteens) {
    // 20 points at scale 2 are 40 pixels, rounded up to 48; 24.5 at 2 are 49, rounded up to 64. 14
    // at 1 would fit in 16, but 32 is the least size, as the zero case shows too.
    EXPECT_EQ(AgentBotArt::markPxFor(20, 2), 48);
    EXPECT_EQ(AgentBotArt::markPxFor(14, 1), 32);
    EXPECT_EQ(AgentBotArt::markPxFor(0, 2), 32);
    EXPECT_EQ(AgentBotArt::markPxFor(24.5, 2), 64);
    botfixture::useFixtureLogos();
    // The picture is 1.6 times the mark, rounded up: 48 gives 76.8, so 77, and 32 gives 51.2, so
    // 52.
    EXPECT_EQ(AgentBotArt::art("codex", AgentBotGround::dark, 20, 2)->extentPx, 77);
    EXPECT_EQ(AgentBotArt::art("codex", AgentBotGround::dark, 14, 1)->extentPx, 52);
    EXPECT_EQ(AgentBotArt::art("codex", AgentBotGround::dark, 14, 1)->markPx, 32);
}

TEST(AgentBotArtTest, BakedBodiesMatchTheirGoldens) {
    for (const char* id : {"codex", "opencode", "cursor", "dsh", "grok", "openclaw", "kilo"})
        for (auto ground : {AgentBotGround::dark, AgentBotGround::light}) {
            const auto art = bakeArt(id, ground);
            EXPECT_EQ(art.body.width(), 77);
            EXPECT_EQ(art.body.order(), ui::PixelOrder::bgra);
            expectMatchesGolden(art.body,
                                std::string(id) + "-body-" + std::string(AgentBotGrounds::rawValue(ground)));
        }
    // Its logo is compared instead, as the body of this agent is a single clear pixel.
    const auto claude = bakeArt("claude", AgentBotGround::dark);
    expectMatchesGolden(claude.logo, "claude-logo-dark");
}

TEST(AgentBotArtTest, PartsLandWhereTheSpecPutsThem) {
    // The frame runs from 0 to 1 with a margin of 0.3 on each side, 1.6 units across 77 pixels.
    // The middle, 0.5, lands on 48.125 * 0.8 = 38.5, so pixel 38.
    const double s = 77 / 1.6;
    auto px = [s](double frame) { return static_cast<int>(s * (frame + 0.3)); };

    // The cursor's notch is cut out of the body: the polygon's middle, in radius units, is transparent.
    const auto cursor = bakeArt("cursor", AgentBotGround::dark);
    const auto spec = cursor.spec;
    // The mean of the three corners, about (0.445, -0.673) in radius units, lies 0.81 from the
    // centre. That is inside the body's radius, so only the cut can make it clear.
    const double nx = spec.center.x + spec.radius * (0.32 + 0.75 + 0.266) / 3;
    const double ny = spec.center.y + spec.radius * (-0.954 - 0.704 - 0.361) / 3;
    EXPECT_EQ(cursor.body.pixel(px(nx), px(ny)).alpha, 0);
    EXPECT_EQ(cursor.body.pixel(px(0.5), px(0.5)).alpha, 255);

    // The opencode robot keeps its face blocks apart, and swaps brightness on a light ground.
    const auto dark = bakeArt("opencode", AgentBotGround::dark);
    const auto light = bakeArt("opencode", AgentBotGround::light);
    ASSERT_TRUE(dark.faceDecor);
    EXPECT_FALSE(dark.kept);
    // With the face blocks in faceDecor, the middle pixel shows the plain body colour: bright on
    // dark, dark on light.
    EXPECT_GT(dark.body.pixel(px(0.5), px(0.5)).red, 200);
    EXPECT_LT(light.body.pixel(px(0.5), px(0.5)).red, 60);

    // The ring's back is drawn in the ground ink outside the body.
    const auto grok = bakeArt("grok", AgentBotGround::dark);
    // A point on the ring's ellipse at -20 degrees, about (0.965, 0.430) in the frame, so pixel
    // (60, 35). It is 0.47 from the frame's middle, beyond the 0.33 of the radius.
    const double gx = 0.5 + 0.33 * 1.5 * std::cos(-20 * 3.14159265 / 180);
    const double gy = 0.5 + 0.33 * 0.3 + 0.33 * 1.5 * std::sin(-20 * 3.14159265 / 180);
    EXPECT_GT(grok.body.pixel(px(gx), px(gy)).alpha, 128);

    // The kept piece is the logo cut to the kept box (grown by 0.01).
    const auto kimi = bakeArt("kimi", AgentBotGround::dark);
    ASSERT_TRUE(kimi.kept);
    // The kept piece uses the same coordinates as the logo. The second point has ink in the logo
    // but none here, which shows that the piece was really cut.
    EXPECT_GT(kimi.kept->pixel(px(0.79), px(0.235)).alpha, 0);
    EXPECT_EQ(kimi.kept->pixel(px(0.5), px(0.06)).alpha, 0);
    EXPECT_GT(kimi.logo.pixel(px(0.5), px(0.06)).alpha, 0);
}

TEST(AgentBotArtTest, LogoFaithfulAndMonogramAgents) {
    const auto claude = bakeArt("claude", AgentBotGround::dark);
    EXPECT_EQ(claude.style, AgentBotStyle::logoFaithful);
    EXPECT_EQ(claude.top, 0.14);
    // A logo-faithful agent draws no body of its own: one clear pixel, no face or kept piece, and
    // a default spec.
    EXPECT_EQ(claude.body.width(), 1);
    EXPECT_EQ(claude.body.pixel(0, 0).alpha, 0);
    EXPECT_FALSE(claude.faceDecor);
    EXPECT_FALSE(claude.kept);
    EXPECT_EQ(claude.spec, AgentBotSpec{});

    const auto kilo = bakeArt("kilo", AgentBotGround::light);
    EXPECT_EQ(kilo.spec,
              AgentBotSpecs::monogram(watch::AgentBrandCatalog::resolve("kilo", std::nullopt).tintHex));
    EXPECT_GT(kilo.logo.pixel(38, 38).alpha, 200); // the monogram tile fills the frame's middle
}

TEST(AgentBotArtTest, CacheSharesAliasesAndKeepsFailures) {
    botfixture::useFixtureLogos();
    const auto byId = AgentBotArt::art("codex", AgentBotGround::light, 30, 1);
    const auto byAlias = AgentBotArt::art("openai-codex", AgentBotGround::light, 30, 1);
    ASSERT_TRUE(byId && byAlias);
    EXPECT_EQ(byAlias->agentID, "codex");
    EXPECT_EQ(byAlias->body, byId->body);

    // agy's outline needs its logo, which is missing: the bake fails and stays failed.
    EXPECT_FALSE(AgentBotArt::art("agy", AgentBotGround::dark, 20, 2));
    // Supplying the logo after the failure does not help the same request, whose failure is
    // cached. The request below bakes because 40 at scale 2 is 80 pixels, a separate entry from
    // the 48 used before.
    botfixture::writeText(botfixture::useFixtureLogos() / "AgentLogoColor-agy.svg", botfixture::ringSVG);
    EXPECT_FALSE(AgentBotArt::art("agy", AgentBotGround::dark, 20, 2));
    EXPECT_TRUE(AgentBotArt::art("agy", AgentBotGround::dark, 40, 2));
}

TEST(AgentBotArtTest, CacheServesManyThreadsAtOnce) {
    botfixture::useFixtureLogos();
    // Sized before the threads start and never resized; each thread writes only its own slot, so
    // the results need no lock. They are read only after all threads have joined.
    std::vector<std::optional<AgentBotArt>> results(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < results.size(); ++i)
        threads.emplace_back([&results, i] {
            // Even threads use the id and odd ones an alias, so all eight compete for one cache
            // entry, again and again.
            for (int round = 0; round < 20; ++round)
                results[i] = AgentBotArt::art(i % 2 == 0 ? "dsh" : "deepseek", AgentBotGround::dark, 28, 2);
        });
    for (auto& thread : threads)
        thread.join();
    for (const auto& result : results) {
        ASSERT_TRUE(result);
        EXPECT_EQ(result->agentID, "dsh");
        EXPECT_EQ(result->body, results[0]->body);
    }
}

TEST(AgentBotArtTest, SignCellsAndPictures) {
    struct Case {
        // Cells are whole pixels and do not grow in strict proportion: four times the side, from
        // 32 to 128, takes the cell from 1 to 5.
        int side, cell;
    } cells[] = {{32, 1}, {48, 2}, {64, 3}, {128, 5}};
    for (const auto& c : cells)
        EXPECT_EQ(AgentBotSignArt::cell(c.side), c.cell) << c.side;

    botfixture::useFixtureLogos();
    // The lit dot of the ellipsis is opaque white on a dark ground; the others are dim.
    struct Lit {
        // Dot n starts at column 2n. Numbers out of range are clamped, not wrapped: 7 lights the
        // last dot at column 4, where 7 modulo 3 would light the one at column 2.
        int lit, column;
    } lits[] = {{0, 0}, {1, 2}, {2, 4}, {7, 4}, {-3, 0}};
    for (const auto& l : lits) {
        const auto image = *AgentBotSignArt::image(AgentBotSign::ellipsis, l.lit, 2, AgentBotGround::dark);
        EXPECT_EQ(image.width(), 12);
        EXPECT_EQ(image.height(), 16);
        for (int column : {0, 2, 4}) {
            // At 2 pixels a cell, this is the second pixel of the dot's cell in row 6; column 4
            // gives x = 9, y = 13.
            const auto pixel = image.pixel(1 + 2 * column, 1 + 2 * 6);
            EXPECT_EQ(pixel.alpha == 255, column == l.column) << l.lit << " " << column;
        }
    }
    for (auto ground : {AgentBotGround::dark, AgentBotGround::light}) {
        const std::string g(AgentBotGrounds::rawValue(ground));
        for (int lit : {0, 1, 2})
            expectMatchesGolden(*AgentBotSignArt::image(AgentBotSign::ellipsis, lit, 2, ground),
                                "sign-ellipsis" + std::to_string(lit) + "-" + g);
        // Only the ellipsis is recorded for several lit values; the other signs are drawn with 0.
        expectMatchesGolden(*AgentBotSignArt::image(AgentBotSign::z, 0, 2, ground), "sign-z-" + g);
        expectMatchesGolden(*AgentBotSignArt::image(AgentBotSign::exclamation, 0, 2, ground),
                            "sign-exclamation-" + g);
    }
}
