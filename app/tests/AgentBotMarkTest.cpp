/*
 * Checks how a robot mark settles on its picture and when it may move. A moving mark's state
 * claims a place in a shared budget that lets three marks animate, and places freed by destruction
 * come back through the main queue. content() weighs the state's effective look against conditions
 * such as low power, giving an animated robot, a still frame or the plain logo, and view() draws
 * that choice. Later tests compare rendered pixels and drive the layer source with a hand-set
 * clock. The system-frozen switch is shared by the whole process, so a test that sets it has to
 * clear it.
 */
#include "app/UI/Robot/AgentBotMark.hpp"

#include "AgentBotFixtureLogos.hpp"
#include "app/UI/Robot/AgentBotFrameView.hpp"
#include "app/UI/Robot/AgentBotLayerSource.hpp"
#include "platform/DefaultsStore.hpp"
#include "platform/ui/ViewInspector.hpp"
#include "platform/ui/qt/DesktopApplication.hpp"
#include "platform/ui/qt/DesktopWindow.hpp"
#include "platform/ui/qt/HostedView.hpp"
#include "platform/ui/qt/ImageFiles.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <cstring>

using namespace zentrova;
using namespace zentrova::app;

namespace {

using ML = AgentBotLook;
using MarkKind = AgentBotMark::Kind;

// Fills both text fields with the id, which is why the variant expected for a codex mark below is
// that of "codexcodex". The size stays 28 and the ground dark, so the tests vary just the agent,
// the look and the placement.
AgentBotMark markOf(const std::string& id, ML look, AgentBotPlacement placement = AgentBotPlacement::row) {
    return {id, id, 28, look, AgentBotGround::dark, placement, true};
}

} // namespace

TEST(AgentBotMarkTest, ThreeLoopingMarksAnimateAndTheFourthTakesAFreedPlace) {
    platform::MainQueue queue;
    AgentBotBudget budget(queue);
    std::vector<std::unique_ptr<AgentBotMarkState>> marks;
    for (int i = 0; i < 4; ++i) {
        marks.push_back(std::make_unique<AgentBotMarkState>(budget));
        marks.back()->appear(ML::thinking, AgentBotPlacement::row);
    }
    EXPECT_TRUE(marks[0]->granted() && marks[1]->granted() && marks[2]->granted());
    EXPECT_FALSE(marks[3]->granted());

    int changes = 0;
    // A refused mark gets no place by itself: it claims again when it is told that the generation
    // changed. This handler plays the part of the host that passes the news on.
    budget.setOnGenerationChange([&] {
        ++changes;
        marks[3]->generationChanged(ML::thinking, AgentBotPlacement::row);
    });
    // reset() leaves a null in the vector instead of shifting it, so marks[3] is still the waiting
    // mark for the handler above.
    marks[1].reset(); // the mark is gone: its slot gives the place back on the main queue
    // The release is queued and not yet run, so nothing has changed for the waiting mark.
    EXPECT_FALSE(marks[3]->granted());
    queue.drain();
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(marks[3]->granted());
    // The holders are now marks 0, 2 and 3.
    EXPECT_EQ(budget.holderCount(), 3);

    // A re-claim keeps one entry; releasing a non-holder leaves the generation alone.
    marks[0]->appear(ML::tool, AgentBotPlacement::row);
    EXPECT_EQ(budget.holderCount(), 3);
    const int generation = budget.generation();
    AgentBotMarkState idle(budget);
    idle.appear(ML::idle, AgentBotPlacement::row);
    // An idle mark does not move and so has no place to give back. Counting its appearance as a
    // change would wake waiting marks for nothing.
    EXPECT_EQ(budget.generation(), generation);
    marks[0]->appear(ML::idle, AgentBotPlacement::row); // stops moving: gives its place back
    EXPECT_EQ(budget.generation(), generation + 1);
    EXPECT_FALSE(marks[0]->granted());
}

TEST(AgentBotMarkTest, OneShotsPlayOnlyWhenTheyArriveOnScreen) {
    platform::MainQueue queue;
    AgentBotBudget budget(queue);
    AgentBotMarkState shownDone(budget);
    // No change was reported to this state, so a mark first seen when it is already done rests as
    // idle. Otherwise old news would play again whenever the mark comes into view.
    EXPECT_EQ(shownDone.effectiveLook(ML::done, AgentBotPlacement::row), ML::idle);

    AgentBotMarkState state(budget);
    state.appear(ML::thinking, AgentBotPlacement::row);
    state.lookChanged(ML::thinking, ML::done, AgentBotPlacement::row);
    EXPECT_EQ(state.arrived(), ML::done);
    EXPECT_EQ(state.effectiveLook(ML::done, AgentBotPlacement::row), ML::done);
    // The place claimed for thinking is kept while the one-shot plays.
    EXPECT_TRUE(state.granted());
    state.lookChanged(ML::done, ML::failed, AgentBotPlacement::row); // done does not loop
    EXPECT_EQ(state.arrived(), ML::done);
    // arrived() still says done, which does not match the failed look asked for here, so the mark
    // falls back to idle instead of playing the failure.
    EXPECT_EQ(state.effectiveLook(ML::failed, AgentBotPlacement::row), ML::idle);
    state.lookChanged(ML::failed, ML::thinking, AgentBotPlacement::row);
    // Going back to a looping look clears the memory, and a later done or failed can count as an
    // arrival again.
    EXPECT_EQ(state.arrived(), std::nullopt);

    // Being asleep depends on the placement alone: a row treats it as idle, while the header keeps
    // it.
    EXPECT_EQ(state.effectiveLook(ML::asleep, AgentBotPlacement::row), ML::idle);
    EXPECT_EQ(state.effectiveLook(ML::asleep, AgentBotPlacement::header), ML::asleep);
}

TEST(AgentBotMarkTest, ContentFollowsTheConditions) {
    botfixture::useFixtureLogos();
    platform::MainQueue queue;
    AgentBotBudget budget(queue);
    AgentBotMarkState state(budget);
    state.appear(ML::thinking, AgentBotPlacement::row);
    const AgentBotConditions allowed;

    auto animated = markOf("codex", ML::thinking).content(state, allowed);
    EXPECT_EQ(animated.kind, MarkKind::animated);
    // The variant comes from the mark's own texts and not from chance, so an agent keeps its way
    // of moving each time the view is rebuilt.
    EXPECT_EQ(animated.variant, AgentBotMark::variant("codexcodex"));

    AgentBotConditions lowPower;
    lowPower.lowPowerMode = true;
    // The state still holds its place in the budget, so it is the condition alone that turns the
    // animated mark into a still one.
    const auto still = markOf("codex", ML::thinking).content(state, lowPower);
    EXPECT_EQ(still.kind, MarkKind::still);
    EXPECT_EQ(still.frame, agentBotStillFrame(ML::thinking, false));
    AgentBotConditions reduced;
    reduced.reduceMotion = true;
    EXPECT_EQ(markOf("codex", ML::thinking).content(state, reduced).kind, MarkKind::still);
    AgentBotConditions off;
    off.enabled = false;
    // Switching robots off goes further than low power or reduced motion: no robot frame is used,
    // just the logo.
    EXPECT_EQ(markOf("codex", ML::thinking).content(state, off).kind, MarkKind::plainLogo);

    AgentBotMarkState asleep(budget);
    // In a row asleep becomes idle, and an idle mark is the plain logo. The same state and look in
    // the header below give a still robot with closed eyes and a z.
    const auto row = markOf("codex", ML::asleep).content(asleep, allowed);
    EXPECT_EQ(row.kind, MarkKind::plainLogo);
    const auto header = markOf("codex", ML::asleep, AgentBotPlacement::header).content(asleep, allowed);
    EXPECT_EQ(header.kind, MarkKind::still);
    EXPECT_EQ(header.frame.sign, AgentBotSign::z);
    EXPECT_EQ(header.frame.face.open, 0);

    // agy's outline cannot be baked without its logo: a stale one shows its plain mark at half opacity.
    const auto stale = markOf("agy", ML::stale).content(asleep, allowed);
    EXPECT_EQ(stale.kind, MarkKind::plainLogo);
    EXPECT_EQ(stale.opacity, 0.5);
}

TEST(AgentBotMarkTest, SettingReadsStoredBooleansOnly) {
    platform::InMemoryDefaultsStore defaults;
    EXPECT_TRUE(AgentBotEnvironment::isEnabled(defaults));
    defaults.set(AgentBotEnvironment::enabledKey, platform::DefaultsValue(false));
    EXPECT_FALSE(AgentBotEnvironment::isEnabled(defaults));
    // The string replaces the false stored just before. As it is no boolean it counts as unset, so
    // the default of enabled comes back and "no" is not read as false.
    defaults.set(AgentBotEnvironment::enabledKey, platform::DefaultsValue(std::string("no")));
    EXPECT_TRUE(AgentBotEnvironment::isEnabled(defaults));
}

TEST(AgentBotMarkTest, StillFramesPerLook) {
    EXPECT_EQ(agentBotStillFrame(ML::thinking, true), AgentBotFrame{});
    EXPECT_EQ(agentBotStillFrame(ML::permission, false).sign, AgentBotSign::exclamation);
    // Robot weight 0 together with a sign means that the logo stays as it is and the "!" is added
    // to it.
    EXPECT_EQ(agentBotStillFrame(ML::permission, false).bot, 0);
    EXPECT_EQ(agentBotStillFrame(ML::stale, false).opacity, 0.5);
    // With false the z is left out, although the header mark in the test above carries it; the
    // eyes are shut in both.
    EXPECT_EQ(agentBotStillFrame(ML::asleep, false).sign, std::nullopt);
    EXPECT_EQ(agentBotStillFrame(ML::asleep, false).face.open, 0);
}

// Still robots rendered offscreen through the desktop host, one per look, against goldens in
// fixtures/agentbot (ZENTROVA_UPDATE_GOLDENS=1 records them); per-channel tolerance 3 levels.
namespace {

// Returns the largest gap over the compared bytes and not a mean, so a single channel that is off
// by 4 breaks a tolerance of 3 even when the rest match. The sign is dropped: 10 against 13 and 13
// against 10 both give 3.
int stillWorstChannelDifference(const ui::ImageData& a, const ui::ImageData& b) {
    int worst = 0;
    for (std::size_t i = 0; i < a.rgba.size() && i < b.rgba.size(); ++i)
        worst = std::max(worst, std::abs(int(a.rgba[i]) - int(b.rgba[i])));
    return worst;
}

} // namespace

TEST(AgentBotFrameViewTest, OneStillFramePerLookMatchesItsGolden) {
    botfixture::useFixtureLogos();
    // The logo is asked for at 28 * 0.76 = 21.28, smaller than the 28 of the frame it is drawn in,
    // which leaves room around it.
    const auto art = *AgentBotArt::art("codex", AgentBotGround::dark, 28 * 0.76, 2);
    const auto folder = zentrova::testing::TestEnvironment::sourceDir() / "app/tests/fixtures/agentbot";
    const char* update = std::getenv("ZENTROVA_UPDATE_GOLDENS");
    zentrova::testing::TempDir scratch("still");
    for (auto look : AgentBotLooks::allCases) {
        const std::string name = "still-" + std::string(AgentBotLooks::rawValue(look)) + ".png";
        ui::qt::HostedView view([&](const ui::Environment&) {
            return ui::Node(AgentBotFrameView{art, agentBotStillFrame(look, true), 28});
        });
        view.resize({28, 28});
        const auto file = scratch.path() / name;
        ASSERT_TRUE(view.saveImage(file)) << name;
        // Just the exact value "1" records. The copy is made before the golden is read, so a
        // recording run compares the new picture with itself and finds a difference of 0.
        if (update != nullptr && std::strcmp(update, "1") == 0)
            std::filesystem::copy_file(file, folder / name,
                                       std::filesystem::copy_options::overwrite_existing);
        const auto shown = ui::qt::ImageFiles::readPNG(file);
        const auto golden = ui::qt::ImageFiles::readPNG(folder / name);
        // A look without a stored picture stops the test here with its file name, before either
        // image is dereferenced.
        ASSERT_TRUE(shown && golden) << name;
        ASSERT_EQ(shown->width, golden->width) << name;
        EXPECT_LE(stillWorstChannelDifference(*shown, *golden), 3) << name;
    }
}

TEST(AgentBotFrameViewTest, CompositionFollowsTheFrame) {
    botfixture::useFixtureLogos();
    const auto art = *AgentBotArt::art("codex", AgentBotGround::dark, 28 * 0.76, 2);
    const auto logoOnly =
        AgentBotFrameView::render(art, agentBotStillFrame(AgentBotLook::thinking, false), 28, 2);
    const auto idle = AgentBotFrameView::render(art, agentBotStillFrame(AgentBotLook::idle, false), 28, 2);
    EXPECT_EQ(logoOnly, idle); // no body, eyes or sign
    const auto stale = AgentBotFrameView::render(art, agentBotStillFrame(AgentBotLook::stale, false), 28, 2);
    // Compares one pixel with half of its idle alpha, within 2 levels to allow for rounding: an
    // idle alpha of 200 would accept 98 to 102.
    EXPECT_NEAR(stale.pixel(28, 10).alpha, idle.pixel(28, 10).alpha / 2.0, 2); // the ring at half opacity
    const auto permission =
        AgentBotFrameView::render(art, agentBotStillFrame(AgentBotLook::permission, false), 28, 2);
    EXPECT_NE(permission, idle); // the "!" stands above

    // The agent drawn as its logo never shows a body or eyes, whatever the frame's robot weight.
    const auto claude = *AgentBotArt::art("claude", AgentBotGround::dark, 28 * 0.76, 2);
    AgentBotFrame robot;
    robot.bot = 1;
    EXPECT_EQ(AgentBotFrameView::render(claude, robot, 28, 2), AgentBotFrameView::render(claude, {}, 28, 2));
}

TEST(AgentBotMarkTest, ViewShowsOnePicture) {
    botfixture::useFixtureLogos();
    platform::MainQueue queue;
    AgentBotBudget budget(queue);
    AgentBotMarkState state(budget);
    const AgentBotConditions allowed;
    // The state never appears, so no look here asks for a place in the budget. The case without a
    // baked outline, agy, is included because its fallback must also end in a single picture.
    for (auto look : {ML::idle, ML::thinking, ML::stale}) {
        for (const char* id : {"codex", "kilo", "agy"}) {
            const auto mark = markOf(id, look);
            ui::ViewInspector inspector{mark.view(state, allowed)};
            EXPECT_EQ(inspector.root().findAll(ui::NodeKind::image).size(), 1u) << id;
        }
    }
}

TEST(AgentBotMarkTest, AnimatedMarkIsAHostedLayerTreeWithItsRestingFrame) {
    botfixture::useFixtureLogos();
    platform::MainQueue queue;
    AgentBotBudget budget(queue);
    AgentBotMarkState state(budget);
    state.appear(ML::thinking, AgentBotPlacement::row);
    double now = 100.5;
    auto mark = markOf("codex", ML::thinking);
    // The clock reads now by reference, so assigning the variable moves the robot's time. The
    // variable has to outlive the window that calls the clock.
    mark.mediaClock = [&now] { return now; };
    const AgentBotConditions allowed;

    ui::ViewInspector inspector{mark.view(state, allowed)};
    const auto hosts = inspector.root().findAll(ui::NodeKind::layerHost);
    ASSERT_EQ(hosts.size(), 1u);
    EXPECT_EQ(hosts[0].node().modifiers().identity, "agentBot.codex");
    EXPECT_EQ(hosts[0].findAll(ui::NodeKind::image).size(), 1u); // the resting frame's picture

    // A window that is shown: an unseen robot is paused.
    ui::qt::DesktopWindow window(
        "robot", [&](const ui::Environment&) { return mark.view(state, allowed); },
        ui::qt::DesktopWindow::Style{}, ui::Size{28, 28});
    window.show();
    ui::qt::DesktopApplication::processEvents();
    zentrova::testing::TempDir dir;
    // Takes the picture at a chosen media time: sets the clock, asks for an update, then saves and
    // reads back the pixels. A file that can't be read gives an empty vector, which callers must
    // rule out.
    auto pixelsAt = [&](double time, const char* name) {
        now = time;
        window.view().update();
        const auto file = dir / name;
        EXPECT_TRUE(window.view().saveImage(file));
        const auto image = ui::qt::ImageFiles::readPNG(file);
        return image ? image->rgba : std::vector<std::uint8_t>{};
    };
    const auto early = pixelsAt(100.5, "early.png");
    const auto later = pixelsAt(103.9, "later.png");
    // An empty early picture would differ from the later one and pass the next check for nothing.
    // Stopping is also harmless at this point, since the process-wide switch has not been set yet.
    ASSERT_FALSE(early.empty());
    EXPECT_NE(early, later); // the robot moves on the media clock, through updates of the tree

    AgentBotLayerSource::setSystemFrozen(true);
    // The clock moves on by 2.6 seconds between the two pictures, so equal pixels show that the
    // frozen robot ignores it.
    const auto asleep = pixelsAt(104.6, "asleep.png");
    EXPECT_EQ(asleep, pixelsAt(107.2, "still-asleep.png"));
    // Left on, the switch would pause robots in tests that run later in this process.
    AgentBotLayerSource::setSystemFrozen(false);
    window.close();
}

TEST(AgentBotMarkTest, SleepOrAnInactiveSessionPausesEveryRobotAndTheHostStillCounts) {
    botfixture::useFixtureLogos();
    double now = 10;
    const auto art = AgentBotArt::art("codex", AgentBotGround::dark, 28 * 0.76, 2);
    ASSERT_TRUE(art);
    AgentBotLayerSource shownBefore([&now] { return now; });
    shownBefore.view().show(*art, ML::thinking, 28, 0, true);
    int repaintsAsked = 0;
    // Counts how often the source asks its host to paint again; the tally shows below when that
    // request is made.
    shownBefore.setChangeHandler([&] { ++repaintsAsked; });

    AgentBotLayerSource::setSystemFrozen(true);
    EXPECT_TRUE(shownBefore.view().isPaused());
    AgentBotLayerSource madeAsleep([&now] { return now; });
    madeAsleep.view().show(*art, ML::tool, 28, 0, true);
    // The switch is not just sent to sources that exist when it changes: one made while the system
    // is frozen starts out paused.
    EXPECT_TRUE(madeAsleep.view().isPaused());

    shownBefore.setFrozen(true); // its window went away meanwhile
    AgentBotLayerSource::setSystemFrozen(false);
    // Two separate reasons can pause a robot, the system switch and the source's own flag, and it
    // runs when neither holds. Lifting the system switch therefore frees madeAsleep, while
    // shownBefore stays paused for its window.
    EXPECT_FALSE(madeAsleep.view().isPaused());
    EXPECT_TRUE(shownBefore.view().isPaused());
    EXPECT_EQ(repaintsAsked, 0);
    shownBefore.setFrozen(false);
    EXPECT_FALSE(shownBefore.view().isPaused());
    // The request comes when the last reason goes away. Asking at the earlier step would have
    // repainted a robot that could not move.
    EXPECT_EQ(repaintsAsked, 1);
}
