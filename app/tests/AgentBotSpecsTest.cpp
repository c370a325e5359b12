/*
 * Checks the table of robot shapes and the geometry that turns them into eyes and signs. A spec is
 * looked up by exact agent id and may be recoloured for a light ground; without a logo a monogram
 * spec takes its place. The geometry then combines the spec with a face, in units of the mark's
 * size, to place the eyes and the foot of the sign. Specs are compared as whole values, so the
 * tests depend on equality that reaches into the decor.
 */
#include "app/UI/Robot/AgentBotSpecs.hpp"

#include "app/UI/Robot/AgentBotGeometry.hpp"
#include "app/UI/Robot/AgentBotSign.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace zentrova::app;

namespace {

using Spec = AgentBotSpec;
constexpr auto botDark = AgentBotGround::dark;
constexpr auto botLight = AgentBotGround::light;

// The plain case on a dark ground, used as the reference for the recoloured specs. The colour 0 is
// a filler: with true as the third argument the codex spec below ignores it.
Spec tunedSpec(std::string_view id) {
    return AgentBotSpecs::spec(id, botDark, true, false, 0);
}

} // namespace

TEST(AgentBotSpecsTest, ValuesAndDefaults) {
    // The bytes are 0x3F = 63, 0x5A = 90 and 0xE6 = 230, each divided by 255, with alpha 1.
    // Writing FF in front of the six digits gives the same colour.
    EXPECT_EQ(BotRGBA::hex(0x3F5AE6), (BotRGBA{63 / 255.0, 90 / 255.0, 230 / 255.0, 1}));
    EXPECT_EQ(BotRGBA::hex(0xFF3F5AE6), BotRGBA::hex(0x3F5AE6));
    const Spec spec;
    EXPECT_EQ(spec.radius, 0.36);
    EXPECT_EQ(spec.center, (BotPoint{0.5, 0.5}));
    EXPECT_TRUE(std::holds_alternative<Spec::Circle>(spec.shape));
    EXPECT_TRUE(std::holds_alternative<Spec::Artwork>(spec.paint));
    EXPECT_EQ(spec.eye, (Spec::Eye{0.62, 0.25, 1, 0.34, std::nullopt}));
    EXPECT_FALSE(spec.eyeColor || spec.patch || spec.ring || spec.stroke || spec.keeps || spec.signAt);
    EXPECT_TRUE(spec.decor.empty());
    EXPECT_FALSE(spec.crossesEyes);
    // Whether decor moves with the face depends on its kind and, for blocks, on the flag given
    // with them.
    EXPECT_FALSE(Spec::followsFace(Spec::Soft{{}, {}, 1}));
    EXPECT_TRUE(Spec::followsFace(Spec::Blocks{{}, {}, true}));
    auto other = tunedSpec("dsh");
    // A shift of 0.01 in one colour deep in the decor must make the specs unequal. If equality
    // stopped at the outer fields, the comparisons in the other tests would pass for nothing.
    std::get<Spec::Soft>(other.decor[1]).color.blue -= 0.01;
    EXPECT_NE(other, tunedSpec("dsh"));
    EXPECT_EQ(AgentBotGrounds::fromRawValue("Dark"), std::nullopt);
    EXPECT_EQ(AgentBotGrounds::fromRawValue("light"), botLight);
    EXPECT_EQ(AgentBotSpecs::style("claude"), AgentBotStyle::logoFaithful);
    // Ids are matched with their case, so "Claude" is an unknown agent and is drawn as a robot.
    EXPECT_EQ(AgentBotSpecs::style("Claude"), AgentBotStyle::bot);
}

TEST(AgentBotSpecsTest, TunedEntriesDifferFromTheDefault) {
    for (auto id : AgentBotSpecs::tuned)
        EXPECT_NE(tunedSpec(id), Spec{}) << id;
    // An id that differs in case is not found and gets the default spec. The plain default is also
    // what claude has, as it is drawn as its logo.
    EXPECT_EQ(tunedSpec("Codex"), Spec{});
    EXPECT_EQ(tunedSpec("claude"), Spec{});
    const auto codex = tunedSpec("codex");
    EXPECT_EQ(codex.radius, 0.37);
    EXPECT_EQ(codex.shape, (Spec::Shape{Spec::Outline{1.1, 5}}));
    EXPECT_EQ(codex.spin, 7);
    // On a dark ground neither the template flag nor the colour changes the codex spec.
    EXPECT_EQ(AgentBotSpecs::spec("codex", botDark, true, true, 0x123456), codex);
    const auto kimi = tunedSpec("kimi");
    EXPECT_EQ(kimi.keeps, (BotBox{0.78, 0.02, 0.215, 0.215}));
    EXPECT_EQ(kimi.signAt, (BotPoint{0.44, 0.22}));
    const auto dsh = tunedSpec("dsh");
    // The entries are read by index and by kind below, so the count is settled first.
    ASSERT_EQ(dsh.decor.size(), 2u);
    EXPECT_EQ(std::get<Spec::Fins>(dsh.decor[0]).fins[2],
              (Spec::Fin{{-0.12, -0.7}, -100, 0.64, 0.34, 0.15, 0.22}));
}

TEST(AgentBotSpecsTest, LightGroundRecolours) {
    auto codexTemplate = AgentBotSpecs::spec("codex", botLight, true, true, 0);
    EXPECT_EQ(codexTemplate.eyeColor, AgentBotSpecs::lightCut);
    // Taking the eye colour away again and comparing the whole spec proves that it was the single
    // change.
    codexTemplate.eyeColor.reset();
    EXPECT_EQ(codexTemplate, tunedSpec("codex"));
    // Without the template flag the light ground leaves codex as it is; devin, by contrast, is
    // recoloured without that flag.
    EXPECT_EQ(AgentBotSpecs::spec("codex", botLight, true, false, 0), tunedSpec("codex"));

    const auto devin = AgentBotSpecs::spec("devin", botLight, true, false, 0);
    EXPECT_EQ(devin.paint, (Spec::Paint{Spec::Solid{BotRGBA::hex(0x1D1D1F)}}));
    EXPECT_EQ(devin.eyeColor, AgentBotSpecs::lightCut);

    const auto opencode = AgentBotSpecs::spec("opencode", botLight, true, false, 0);
    EXPECT_EQ(opencode.paint, (Spec::Paint{Spec::Solid{BotRGBA::hex(0x211E1E)}}));
    // std::get throws when a piece of decor is not made of blocks, so the loop checks the kind as
    // well as the colour.
    for (const auto& decor : opencode.decor)
        EXPECT_EQ(std::get<Spec::Blocks>(decor).color, BotRGBA::hex(0xCFCECD));
    const auto pi = AgentBotSpecs::spec("pi", botLight, true, false, 0);
    EXPECT_EQ(std::get<Spec::Blocks>(pi.decor[0]).color, BotRGBA::hex(0x1D1D1F));

    const auto hermes = AgentBotSpecs::spec("hermes", botLight, true, false, 0);
    EXPECT_EQ(hermes.paint, (Spec::Paint{Spec::Solid{BotRGBA::hex(0x1D1D1F)}}));
    EXPECT_EQ(std::get<Spec::Soft>(hermes.decor[0]).color, BotRGBA::hex(0xB7B6C2));

    EXPECT_EQ(AgentBotSpecs::spec("openclaw", botLight, true, true, 0).eyeColor, BotRGBA::hex(0x050810));

    for (auto ground : {botDark, botLight}) {
        // With false as the third argument the id no longer counts: codex gets the same monogram
        // as any agent would with this colour, on both grounds.
        const auto monogram = AgentBotSpecs::spec("codex", ground, false, true, 0x5B6CFF);
        EXPECT_EQ(monogram, AgentBotSpecs::monogram(0x5B6CFF));
        EXPECT_EQ(monogram.paint, (Spec::Paint{Spec::Solid{BotRGBA::hex(0x5B6CFF)}}));
        EXPECT_EQ(monogram.eyeColor, BotRGBA::hex(0xFFFFFF));
    }
}

TEST(AgentBotSpecsTest, EyeGeometry) {
    const Spec spec;
    const auto eyes = AgentBotGeometry::eyes(spec, {});
    // The eyes sit on a ball and are turned 0.34 radians to each side. That gives an offset of
    // about 0.0912, so the centres lie near 0.409 and 0.591.
    const double offset = 0.76 * 0.36 * std::sin(0.34);
    // The factor 0.09 is the eye size 0.25 times the radius 0.36. The cosine narrows an eye that
    // is turned away, which here leaves a width of about 0.0646.
    const double width = std::pow(std::cos(0.34), 1.4) * 0.09 * 0.78;
    EXPECT_NEAR(eyes.left.centerX, 0.5 - offset, 1e-12);
    EXPECT_NEAR(eyes.right.centerX, 0.5 + offset, 1e-12);
    EXPECT_EQ(eyes.left.centerY, 0.5);
    EXPECT_NEAR(eyes.left.width, width, 1e-12);
    EXPECT_NEAR(eyes.right.width, width, 1e-12);
    EXPECT_EQ(eyes.left.openAlpha, 1);
    EXPECT_EQ(eyes.left.smileAlpha, 0);
    EXPECT_EQ(eyes.left.crossAlpha, 0);
    EXPECT_EQ(eyes.glanceX, 0);
    EXPECT_EQ(eyes.glanceY, 0);

    // The glance is limited to 1.15, so a larger value can't push the eyes over the edge of the
    // head.
    EXPECT_EQ(AgentBotGeometry::eyes(spec, AgentBotFace{.look = 2}),
              AgentBotGeometry::eyes(spec, AgentBotFace{.look = 1.15}));

    const auto closed = AgentBotGeometry::eyes(spec, AgentBotFace{.open = 0});
    // Closed eyes keep 8 percent of their height and at least 0.16 of their width, which leaves a
    // visible line and not nothing.
    EXPECT_NEAR(closed.left.height, 0.08 * eyes.left.height, 1e-12);
    EXPECT_GE(closed.left.height, 0.16 * closed.left.width);

    const auto smiling = AgentBotGeometry::eyes(spec, AgentBotFace{.smile = 0.98});
    // Near the ends of the change to a smile one drawing is dropped: at 0.98 the open eye is gone,
    // and at 0.02 the smile is not drawn yet.
    EXPECT_EQ(smiling.left.openAlpha, 0);
    EXPECT_EQ(smiling.left.smileAlpha, 0.98);
    EXPECT_EQ(AgentBotGeometry::eyes(spec, AgentBotFace{.smile = 0.02}).right.smileAlpha, 0);

    // The devin face is flat, so a glance neither narrows an eye nor changes the distance between
    // the two, which stays at 0.84 of the radius.
    const auto devin = tunedSpec("devin");
    for (double look : {-1.0, 0.0, 0.7}) {
        const auto flat = AgentBotGeometry::eyes(devin, AgentBotFace{.look = look});
        EXPECT_NEAR(flat.left.width, flat.right.width, 1e-12);
        EXPECT_NEAR(flat.right.centerX - flat.left.centerX, 0.84 * devin.radius, 1e-12);
    }

    const auto leaning = AgentBotGeometry::eyes(spec, AgentBotFace{.lean = 1});
    // A full lean takes 0.26 from the width of the left eye and adds the same share to the right
    // one.
    EXPECT_NEAR(leaning.left.width / eyes.left.width, 0.74, 1e-12);
    EXPECT_NEAR(leaning.right.width / eyes.right.width, 1.26, 1e-12);
}

TEST(AgentBotSpecsTest, SignFootAndSigns) {
    const auto foot = AgentBotGeometry::signFoot(Spec{}, 0.14);
    EXPECT_NEAR(foot.x, 0.64, 1e-12);
    EXPECT_NEAR(foot.y, 0.10, 1e-12);
    // A spec with its own sign position uses it as it is; the second argument has no effect there.
    EXPECT_EQ(AgentBotGeometry::signFoot(tunedSpec("kimi"), 0.9), (BotPoint{0.44, 0.22}));

    using S = AgentBotSign;
    // When the second sign is given it wins, with or without a first one.
    EXPECT_EQ(AgentBotSigns::shown(S::ellipsis, S::question), S::question);
    EXPECT_EQ(AgentBotSigns::shown(std::nullopt, S::z), S::z);
    EXPECT_EQ(AgentBotSigns::shown(std::nullopt, std::nullopt), std::nullopt);
    for (auto sign : {S::exclamation, S::question}) {
        // Both signs leave cell (2, 5) empty and fill (2, 6), the gap that keeps the dot apart
        // from the stroke above it.
        EXPECT_FALSE(AgentBotSigns::isInk(sign, 2, 5));
        EXPECT_TRUE(AgentBotSigns::isInk(sign, 2, 6));
    }
    // Raw value 4 is the last known sign; 5 is refused and not cast to an enum value that doesn't
    // exist.
    EXPECT_EQ(AgentBotSigns::fromRawValue(5), std::nullopt);
    EXPECT_EQ(AgentBotSigns::fromRawValue(4), S::z);
    const AgentBotFace face;
    // Open and wide start at 1 and the other values at 0, the neutral face. The tests above that
    // name a single field rely on these defaults for the rest.
    EXPECT_EQ(face.open, 1);
    EXPECT_EQ(face.wide, 1);
    EXPECT_EQ(face.look + face.lookY + face.smile + face.lean + face.crossed, 0);
}
