#include "app/UI/Robot/AgentBotLayerView.hpp"

#include "AgentBotFixtureLogos.hpp"
#include "app/UI/Robot/AgentBotFrameView.hpp"
#include "app/UI/Robot/AgentBotMark.hpp"
#include "platform/power/LogindSessionNotice.hpp"
#include "platform/power/PowerProfilesSource.hpp"
#include "platform/tests/PrivateBus.hpp"
#include "platform/ui/qt/LayerPainter.hpp"
#include "testing/FakeLogind.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

using namespace zentrova;
using namespace zentrova::app;

namespace {

using LV = AgentBotLook;

// The view's clock reads this object's own field through the captured pointer, so a test sets the
// time by assigning to now. A copied or moved fixture would still read the old object's field. The
// field is declared before the view so that it holds a value before the view can ask for the time.
struct LayerViewFixture {
    double now = 1000.25;
    AgentBotLayerView view{[this] { return now; }};
};

// Art for one agent at 28 × 0.76 = 21.28. The result is unwrapped unchecked, so the id needs a
// logo among the fixture files.
AgentBotArt layerArt(const std::string& id = "codex", AgentBotGround ground = AgentBotGround::dark) {
    botfixture::useFixtureLogos();
    return *AgentBotArt::art(id, ground, 28 * 0.76, 2);
}

// Collects each animation key once, over the layers of all tracks. Keys of the sign layer get the
// prefix "sign:" to keep them apart from the tracks' keys.
std::vector<std::string> allKeys(const AgentBotLayerView& view) {
    std::vector<std::string> keys;
    for (const auto& track : AgentBotTrack::all())
        for (const auto* layer : view.layers(track))
            for (const auto& key : layer->animationKeys())
                if (std::find(keys.begin(), keys.end(), key) == keys.end())
                    keys.push_back(key);
    for (const auto& key : view.signLayer().animationKeys())
        keys.push_back("sign:" + key);
    return keys;
}

// Tells whether a transition between looks is attached. The "sign:" prefix keeps sign animations
// from matching here.
bool hasBlend(const AgentBotLayerView& view) {
    for (const auto& key : allKeys(view))
        if (key.starts_with("bot.blend."))
            return true;
    return false;
}

const ui::Layer& motionLayer(const AgentBotLayerView& view) {
    return *view.layers(AgentBotTrack::all()[0]).front();
}

} // namespace

TEST(AgentBotLayerViewTest, SameShowKeepsTheAnimationsAndVariantAloneDoesNotRestart) {
    LayerViewFixture f;
    const auto art = layerArt();
    f.view.show(art, LV::thinking, 28, 0, true);
    const auto count = f.view.animationCount();
    EXPECT_GT(count, 0);
    // The time is copied out as a number, because a restart could replace the animation object it
    // was read from.
    const double begin = motionLayer(f.view).animation("bot.motionRot.0")->beginTime;
    f.now += 3;
    f.view.show(art, LV::thinking, 28, 0, true);
    // Variant and last argument both differ here, yet the running animations must stay as they
    // were.
    f.view.show(art, LV::thinking, 28, 3, false);
    EXPECT_EQ(f.view.animationCount(), count);
    EXPECT_EQ(motionLayer(f.view).animation("bot.motionRot.0")->beginTime, begin);
    EXPECT_FALSE(hasBlend(f.view));
}

TEST(AgentBotLayerViewTest, LookChangeBlendsFromTheScreenAndAgentChangeRestarts) {
    LayerViewFixture f;
    f.view.show(layerArt(), LV::thinking, 28, 0, true);
    f.now += 1.3;
    // Both snapshots are taken at the same clock time, one on each side of the change, so a jump
    // on screen would show up as a difference.
    const auto before = f.view.presentationValues();
    f.view.show(layerArt(), LV::tool, 28, 0, true);
    EXPECT_TRUE(hasBlend(f.view));
    EXPECT_EQ(motionLayer(f.view).animation("bot.blend.motionRot")->duration, 0.3);
    const auto after = f.view.presentationValues();
    for (const auto& [name, value] : before)
        EXPECT_NEAR(after.at(name), value, 1e-6) << name;
    f.now += 0.31; // the blend is over: the tool motion alone
    EXPECT_NEAR(f.view.presentationValues().at("motionRot"), 0, 1e-9);

    // Both agent and look change here. The agent decides: the new robot starts afresh, and no
    // blend key is left.
    f.view.show(layerArt("dsh"), LV::thinking, 28, 0, true);
    EXPECT_FALSE(hasBlend(f.view));
}

TEST(AgentBotLayerViewTest, OneShotsAndStillLooks) {
    LayerViewFixture f;
    f.view.show(layerArt(), LV::done, 28, 0, false);
    EXPECT_EQ(f.view.animationCount(), 0); // shown as idle: nothing moves
    EXPECT_EQ(f.view.presentationValues().at("logoOpacity"), 1);

    LayerViewFixture g;
    g.view.show(layerArt(), LV::done, 28, 0, true);
    EXPECT_GT(g.view.animationCount(), 0);
    g.now += 0.3;
    // At 0.3 s the logo has given way to the robot. The next reading is at 0.3 + 2.2 = 2.5 s, just
    // past the 2.4 s that this one-shot lasts.
    EXPECT_LT(g.view.presentationValues().at("logoOpacity"), 0.01); // the robot celebrates
    g.now += 2.2;
    EXPECT_EQ(g.view.presentationValues().at("logoOpacity"), 1); // and rests as idle
    EXPECT_FALSE(g.view.isAnimating());

    // These looks have no motion even when animation is allowed. Each gets a new fixture, so no
    // blend from the look before can add to the count.
    for (auto still : {LV::idle, LV::stale, LV::asleep, LV::offline}) {
        LayerViewFixture h;
        h.view.show(layerArt(), still, 28, 0, true);
        EXPECT_EQ(h.view.animationCount(), 0) << AgentBotLooks::rawValue(still);
    }
}

TEST(AgentBotLayerViewTest, CyclicLooksMoveInPhaseWithTheMediaClock) {
    LayerViewFixture a;
    LayerViewFixture b;
    a.now = 3;
    a.view.show(layerArt(), LV::thinking, 28, 0, true);
    b.now = 7.1;
    b.view.show(layerArt(), LV::thinking, 28, 0, true);
    // The views started 4.1 s apart but are read at the same moment. Exact equality holds only if
    // the phase comes from the clock and not from the time of the first show.
    a.now = b.now = 20.4;
    EXPECT_EQ(a.view.presentationValues(), b.view.presentationValues());
}

TEST(AgentBotLayerViewTest, EllipsisChangesThreeTimesASecondAndOtherSignsStay) {
    LayerViewFixture f;
    f.now = 50.6;
    f.view.show(layerArt(), LV::thinking, 28, 0, true);
    const auto* frames = f.view.signLayer().animation("contents");
    ASSERT_TRUE(frames);
    EXPECT_EQ(frames->values.size(), 3u);
    EXPECT_EQ(frames->duration, 1);
    std::vector<ui::RasterImage> shown;
    // Three pictures share one second, so each stays for a third of it. Steps of 0.3 s put each
    // reading in a different third, and 52.1 is one whole cycle after 51.1.
    for (double t : {51.1, 51.4, 51.7})
        shown.push_back(*f.view.signLayer().presentation(t).contents);
    EXPECT_NE(shown[0], shown[1]);
    EXPECT_NE(shown[1], shown[2]);
    EXPECT_EQ(shown[0], *f.view.signLayer().presentation(52.1).contents);

    LayerViewFixture g;
    g.view.show(layerArt(), LV::permission, 28, 0, true);
    EXPECT_FALSE(g.view.signLayer().animation("contents"));
    EXPECT_TRUE(g.view.signLayer().contents);
}

TEST(AgentBotLayerViewTest, HidingPausesAndShowingResumesAtTheSamePhase) {
    LayerViewFixture f;
    LayerViewFixture reference;
    f.now = reference.now = 100;
    f.view.show(layerArt(), LV::plain, 28, 2, true);
    reference.view.show(layerArt(), LV::plain, 28, 2, true);
    f.now = reference.now = 104.5;
    f.view.setFrozen(true);
    EXPECT_TRUE(f.view.isPaused());
    EXPECT_FALSE(f.view.isAnimating());
    const auto atPause = f.view.presentationValues();
    f.now = 130;
    EXPECT_EQ(f.view.presentationValues(), atPause);
    f.view.setFrozen(false);
    f.now = 130.7;
    // The hidden view stood still at 104.5 and has run 0.7 s since it was shown again, so it must
    // match the reference at 104.5 + 0.7 = 105.2. The 25.5 s of hiding are left out.
    reference.now = 105.2;
    const auto resumed = f.view.presentationValues();
    for (const auto& [name, value] : reference.view.presentationValues())
        EXPECT_NEAR(resumed.at(name), value, 1e-9) << name;
}

TEST(AgentBotLayerViewTest, TracksCarryTheScriptsFramesAtTheirKeyTimes) {
    // Both ends of the period are sampled, so two steps give three ages. A 2.6 s period gives 63
    // ages whatever its repeat count, since the repeats replay the same values.
    EXPECT_EQ(AgentBotLayerView::sampleAges({0, 0.05, 1}), (std::vector<double>{0, 0.025, 0.05}));
    EXPECT_EQ(AgentBotLayerView::sampleAges({1.2, 2.6, 45}).size(), 63u);

    LayerViewFixture f;
    const auto art = layerArt();
    f.view.show(art, LV::permission, 28, 1, true);
    for (const auto& track : AgentBotTrack::all()) {
        const auto* animation = f.view.layers(track).front()->animation("bot." + track.name() + ".1");
        // A track without this animation is skipped, so the check after the loop makes sure that
        // at least the motion track was compared.
        if (!animation)
            continue;
        const auto ages = AgentBotLayerView::sampleAges({1.2, 2.6, 45});
        ASSERT_EQ(animation->values.size(), ages.size());
        EXPECT_EQ(animation->repeatCount, 45);
        for (std::size_t j = 0; j < ages.size(); j += 7) {
            // The expected value is worked out afresh from the script at the sampled age and must
            // match exactly. Every seventh of the 63 samples is tried, nine per track.
            const AgentBotValues expected(
                art, AgentBotScript::frame(LV::permission, ages[j], 1, art.spec.crossesEyes), 28);
            EXPECT_EQ(std::get<double>(animation->values[j]), track.valueIn(expected)) << track.name();
        }
    }
    EXPECT_TRUE(motionLayer(f.view).animation("bot.motionRot.1"));
}

TEST(AgentBotLayerViewTest, PaintsItsLayersAtChosenMediaTimes) {
    LayerViewFixture f;
    f.now = 10;
    f.view.show(layerArt(), LV::thinking, 28, 0, true);
    // The time is passed to the painter directly, so the fixture's clock can stay at 10 for both
    // pictures.
    const auto early = ui::qt::LayerPainter::render(f.view.rootLayer(), {28, 28}, 2, 10.0);
    const auto later = ui::qt::LayerPainter::render(f.view.rootLayer(), {28, 28}, 2, 11.3);
    EXPECT_EQ(early.width(), 56);
    EXPECT_NE(early, later);
    int opaque = 0;
    for (int y = 0; y < 56; ++y)
        for (int x = 0; x < 56; ++x)
            opaque += early.pixel(x, y).alpha > 200;
    // Guards against two nearly empty pictures passing as different: more than 200 of the 3136
    // pixels must be almost opaque.
    EXPECT_GT(opaque, 200);
}

// What stops robots from moving, from the system bus: low-power mode from a power-profiles stand-in,
// and the computer's sleep and the session's activity from the login manager's stand-in.
TEST(AgentBotPowerIntegrationTest, LowPowerModeKeepsTheRobotsStill) {
    platform::testing::PrivateBus bus;
    ASSERT_FALSE(bus.address().empty());
    botfixture::useFixtureLogos();
    platform::MainQueue queue;
    AgentBotBudget budget(queue);
    AgentBotMarkState state(budget);
    state.appear(AgentBotLook::tool, AgentBotPlacement::row);
    const AgentBotMark mark{
        "codex", "Codex", 28, AgentBotLook::tool, AgentBotGround::dark, AgentBotPlacement::row, true};
    EXPECT_EQ(mark.content(state, AgentBotEnvironment::conditions({})).kind, AgentBotMark::Kind::animated);

    platform::testing::StandInService profiles(platform::PowerProfilesSource::service);
    profiles.set(platform::PowerProfilesSource::path, platform::PowerProfilesSource::service, "ActiveProfile",
                 {'s', false, "power-saver"});
    ASSERT_TRUE(profiles.start());
    // The same mark and state are asked again. Only the power profile has changed, so it alone
    // turns the animated robot into a still one.
    const auto still = mark.content(state, AgentBotEnvironment::conditions({}));
    EXPECT_EQ(still.kind, AgentBotMark::Kind::still);
    EXPECT_EQ(still.frame, agentBotStillFrame(AgentBotLook::tool, false));
}

TEST(AgentBotPowerIntegrationTest, SleepAndSessionActivityAreFollowed) {
    ::unsetenv("XDG_SESSION_ID");
    zentrova::testing::FakeLogind logind;
    std::mutex lock;
    std::condition_variable changed;
    std::vector<platform::LogindSessionNotice::Event> events;
    // The callback may run on another thread, so it takes the lock before adding an event. The
    // mutex, condition and list are declared earlier and so outlive the notice that uses them.
    platform::LogindSessionNotice notice([&](platform::LogindSessionNotice::Event event) {
        std::lock_guard guard(lock);
        events.push_back(event);
        changed.notify_all();
    });
    ASSERT_TRUE(notice.start());
    // Sent only after start() has succeeded, so that the notice is already listening for the first
    // signal.
    for (const char* command : {"sleep", "wake", "inactive", "active"})
        logind.command(command);
    // Declared after the notice, so the lock is released before the notice is destroyed, also when
    // the wait below fails.
    std::unique_lock guard(lock);
    // The condition is checked before waiting, so events that came early are not missed. The lock
    // is held again afterwards, which protects the comparison.
    ASSERT_TRUE(changed.wait_for(guard, std::chrono::seconds(10), [&] { return events.size() >= 4; }));
    using E = platform::LogindSessionNotice::Event;
    EXPECT_EQ(events, (std::vector<E>{E::willSleep, E::didWake, E::sessionInactive, E::sessionActive}));
}
