/*
 * Pins the robot's motion as a function of look, age in seconds, variant and a flag for crossed
 * eyes. frame() returns the pose, the face, the sign and the robot's weight for one moment,
 * segments() gives the timeline behind a look, and rest() gives its motionless frame. Blinks and
 * variants rest on a seeded generator, so exact numbers can be expected and a change in that
 * generator would shift them. One-shot looks must end at the default frame, while looping ones end
 * in a segment without a repeat count.
 */
#include "app/UI/Robot/AgentBotScript.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace zentrova::app;

namespace {

using ScriptLook = AgentBotLook;
using Segments = std::vector<AgentBotScript::Segment>;

} // namespace

// Holds the generator to the published SplitMix64 sequence, since any other mixing would move the
// seeded blinks. Seed 0 must work too: its first output is not 0, because the state is advanced
// before it is mixed.
TEST(AgentBotScriptTest, SplitMixMatchesTheReferenceOutputs) {
    AgentBotSplitMix rng(1234567);
    for (std::uint64_t expected : {6457827717110365317ull, 3203168211198807973ull, 9817491932198370423ull,
                                   4593380528125082431ull, 16408922859458223821ull})
        EXPECT_EQ(rng.next(), expected);
    AgentBotSplitMix zero(0);
    EXPECT_EQ(zero.next(), 0xE220A8397B1DCDAFull);
    // Shifting right by 11 leaves the top 53 bits, as many as a double holds exactly, and the
    // factor 2^-53 brings them into the range from 0 up to but not including 1. A new generator is
    // used because next() has already moved the other one on.
    EXPECT_EQ(AgentBotSplitMix(0).unit(), static_cast<double>(0xE220A8397B1DCDAFull >> 11) * 0x1.0p-53);
}

TEST(AgentBotScriptTest, ThinkingLooksAcrossAndBlinksAtItsSeededTimes) {
    const auto at1 = AgentBotScript::frame(ScriptLook::thinking, 1.0, 0, false);
    EXPECT_NEAR(at1.face.look, 0.4, 1e-12);
    EXPECT_NEAR(at1.pose.rotation, 5, 1e-12);
    EXPECT_EQ(at1.face.lookY, -0.7);
    EXPECT_EQ(at1.sign, AgentBotSign::ellipsis);
    EXPECT_EQ(at1.signLit, 0);
    EXPECT_EQ(at1.face.open, 1);
    EXPECT_EQ(at1.bot, 1);
    const auto at0 = AgentBotScript::frame(ScriptLook::thinking, 0, 0, false);
    EXPECT_NEAR(at0.face.look, -0.4, 1e-12);
    EXPECT_NEAR(at0.pose.rotation, -5, 1e-12);
    // Negative ages count as 0, so a clock that lies slightly before the start gives the first
    // frame.
    EXPECT_EQ(AgentBotScript::frame(ScriptLook::thinking, -3, 0, false), at0);
    // The lit dot moves on every third of a second: 0.34 * 3 = 1.02 gives dot 1, 0.67 * 3 = 2.01
    // gives dot 2, and at 1.0 it is back at dot 0.
    EXPECT_EQ(AgentBotScript::frame(ScriptLook::thinking, 0.34, 0, false).signLit, 1);
    EXPECT_EQ(AgentBotScript::frame(ScriptLook::thinking, 0.67, 0, false).signLit, 2);

    const auto blinks = AgentBotScript::blinkTimes(28673, 15);
    // The gaps are about 4.30, 3.54 and 3.86 seconds, so the blinks are uneven but repeat exactly
    // for the same seed.
    const std::vector<double> expected{1.6226, 5.9272, 9.4702, 13.3344};
    ASSERT_EQ(blinks.size(), expected.size());
    for (std::size_t i = 0; i < blinks.size(); ++i)
        EXPECT_NEAR(blinks[i], expected[i], 1e-4);
    // 1.7076 is the first blink time plus 0.085 seconds, the moment when the eyes are shut. The
    // wider tolerance allows for blink times written with four decimals.
    EXPECT_NEAR(AgentBotScript::frame(ScriptLook::thinking, 1.7076, 0, false).face.open, 0, 1e-3);
}

TEST(AgentBotScriptTest, AttentionHopsTiltsAndKnocks) {
    const auto permission = AgentBotScript::frame(ScriptLook::permission, 0.2, 0, false);
    EXPECT_NEAR(permission.pose.y, -0.2311, 5e-5);
    EXPECT_NEAR(permission.signAlpha, 1.0 / 3, 1e-9);
    EXPECT_NEAR(permission.bot, 0.92, 1e-9);
    EXPECT_EQ(permission.face.wide, 1.22);
    EXPECT_EQ(permission.keptLift, 0.03);
    EXPECT_EQ(permission.sign, AgentBotSign::exclamation);

    struct Case {
        double age, rotation;
    } tilts[] = {{1.0, 0}, {3.8, 12}, {4.2, -12}, {6.6, 0}, {118.2 + 8.0 + 0.4, 12}};
    // The last age is 118.2 + 8.4, well inside the question's endless 16-second segment, where the
    // tilt of 12 degrees appears again.
    for (const auto& c : tilts)
        EXPECT_NEAR(AgentBotScript::frame(ScriptLook::question, c.age, 0, false).pose.rotation, c.rotation,
                    1e-9)
            << c.age;
    // The knock wobbles after each attention call and then rests.
    EXPECT_EQ(AgentBotScript::frame(ScriptLook::permission, 1.1, 0, false).pose.rotation, 0);
    // The repeating part starts at 1.2, so this is 0.15 seconds into a knock. The next line looks
    // 1.0 second in, when the head is at rest although the 2.6-second repeat is not over.
    EXPECT_NE(AgentBotScript::frame(ScriptLook::permission, 1.2 + 0.15, 0, false).pose.rotation, 0);
    EXPECT_EQ(AgentBotScript::frame(ScriptLook::permission, 1.2 + 1.0, 0, false).pose.rotation, 0);
}

TEST(AgentBotScriptTest, OneShotsPlayOnceAndEndAtTheDefaultFrame) {
    const auto failed = AgentBotScript::frame(ScriptLook::failed, 0.6, 0, true);
    EXPECT_NEAR(failed.pose.y, 0.0064, 1e-12);
    EXPECT_NEAR(failed.pose.rotation, 1.92, 1e-12);
    EXPECT_NEAR(failed.face.lookY, 0.112, 1e-12);
    EXPECT_EQ(failed.face.crossed, 1);
    EXPECT_EQ(failed.face.open, 1);
    EXPECT_EQ(failed.sign, AgentBotSign::cross);
    EXPECT_EQ(failed.bot, 1);
    // The last argument decides how a failure shows in the eyes: true crosses them and leaves them
    // open, false squints them to 0.45 and does not cross them.
    const auto squinting = AgentBotScript::frame(ScriptLook::failed, 0.6, 0, false);
    EXPECT_NEAR(squinting.face.open, 0.45, 1e-12);
    EXPECT_EQ(squinting.face.crossed, 0);

    const auto done = AgentBotScript::frame(ScriptLook::done, 0.3, 0, false);
    EXPECT_NEAR(done.pose.y, -0.1, 1e-12);
    EXPECT_NEAR(done.pose.scaleX, 1.2, 1e-12);
    EXPECT_NEAR(done.pose.scaleY, 1.2, 1e-12);
    EXPECT_EQ(done.face.smile, 1);
    // 2.4 seconds is the full length of done. Ending exactly at the default frame lets the mark go
    // on to idle without a jump.
    EXPECT_EQ(AgentBotScript::frame(ScriptLook::done, 2.4, 0, false), AgentBotFrame{});
    EXPECT_EQ(AgentBotScript::frame(ScriptLook::failed, 1.5, 0, true), AgentBotFrame{});
}

TEST(AgentBotScriptTest, TimelinesAndStillFrames) {
    // A segment reads as start, length and repeats, with no count meaning forever. The parts join
    // without a gap: 1.2 + 2.6 * 45 = 118.2 for permission, and 3.8 + 5.2 * 22 = 118.2 for
    // question.
    EXPECT_EQ(AgentBotScript::segments(ScriptLook::permission),
              (Segments{{0, 1.2, 1}, {1.2, 2.6, 45}, {118.2, 8, std::nullopt}}));
    EXPECT_EQ(AgentBotScript::segments(ScriptLook::question),
              (Segments{{0, 3.8, 1}, {3.8, 5.2, 22}, {118.2, 16, std::nullopt}}));
    EXPECT_EQ(AgentBotScript::segments(ScriptLook::tool), (Segments{{0, 27, std::nullopt}}));
    EXPECT_EQ(AgentBotScript::segments(ScriptLook::done), (Segments{{0, 2.4, 1}}));
    for (auto still : {ScriptLook::idle, ScriptLook::stale, ScriptLook::asleep, ScriptLook::offline})
        EXPECT_TRUE(AgentBotScript::segments(still).empty());

    const auto thinking = AgentBotScript::rest(ScriptLook::thinking);
    EXPECT_EQ(thinking.sign, std::nullopt);
    EXPECT_EQ(thinking.bot, 0);
    const auto asleep = AgentBotScript::rest(ScriptLook::asleep);
    EXPECT_EQ(asleep.face.open, 0);
    EXPECT_EQ(asleep.sign, AgentBotSign::z);
    EXPECT_EQ(asleep.bot, 1);
    EXPECT_EQ(AgentBotScript::rest(ScriptLook::stale).opacity, 0.5);
    // Age and variant have no effect on a look without segments: it gives its rest frame.
    EXPECT_EQ(AgentBotScript::frame(ScriptLook::asleep, 7, 2, false), asleep);
}

TEST(AgentBotScriptTest, ToolBobsAndPlainActsStayInTheirWindows) {
    // The samples lie 0.01 past the sixteenths of a second, clear of the edge where the bob
    // switches between 0 and 0.04.
    EXPECT_EQ(AgentBotScript::frame(ScriptLook::tool, 0.0625 + 0.01, 0, false).pose.y, 0);
    EXPECT_EQ(AgentBotScript::frame(ScriptLook::tool, 0.125 + 0.01, 0, false).pose.y, 0.04);
    EXPECT_EQ(AgentBotScript::frame(ScriptLook::tool, 3.2, 0, false).pose.y,
              0); // quiet part of the 4.5 s cycle
    // Between the act windows [4i + 0.5, 4i + 3.5] the plain robot only breathes and blinks.
    for (int variant = 0; variant < AgentBotScript::variants; ++variant)
        for (double age : {0.2, 3.8, 7.9, 11.7}) {
            const auto f = AgentBotScript::frame(ScriptLook::plain, age, variant, false);
            EXPECT_EQ(f.pose.rotation, 0);
            EXPECT_EQ(f.face.look, 0);
            EXPECT_EQ(f.face.wide, 1);
        }
    // Variants differ somewhere in the loop.
    bool differs = false;
    // One differing frame among these samples is enough; once it is found, the || skips the
    // remaining frame calls.
    for (double age = 0; age < 12; age += 0.1)
        differs = differs || AgentBotScript::frame(ScriptLook::plain, age, 0, false) !=
                                 AgentBotScript::frame(ScriptLook::plain, age, 1, false);
    EXPECT_TRUE(differs);
}
