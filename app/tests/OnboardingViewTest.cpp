// The first-run guide's window content as a tree: the counter and segments, the next button's title
// and disabling, the pairing step's login view model made once, "可选权限稍后", the warning, `onFinish`
// once per press, the redacted error line, scrolling only when taller; and the window rendered
// offscreen in both appearances, the next button pressed through the real widget.

#include "app/UI/Health/OnboardingView.hpp"

#include "HealthViewsTestSupport.hpp"
#include "app/AppMain/HealthWindowFactory.hpp"
#include "app/Localization/AppResources.hpp"
#include "app/UI/Health/PermissionsScreenView.hpp"
#include "app/UI/Login/LoginView.hpp"
#include "platform/ui/Views.hpp"
#include "platform/ui/qt/HostedView.hpp"
#include "platform/ui/qt/tests/OffscreenDesktop.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

namespace onboarding_view_test {

using namespace zentrova;
using namespace zentrova::app;
using namespace zentrova::app::healthviews;
using GuideState = PermissionState;

namespace {

// One guide over its own model world, with a count of finishes. The callback captures this, so a
// fixture must stay where it was built. The world is declared before the view and therefore
// outlives it, which matters as the view holds the world's model.
struct OnboardingFixture {
    OnboardingFixture() {
        view.model = w.model();
        view.onFinish = [this] { ++finishes; };
        w.setPermissions(linuxSnapshot());
    }
    // Builds a new tree from the view's present state. The tests call it again after each change
    // to see the result.
    std::unique_ptr<ui::ViewInspector> inspect(ui::Environment env = {}) const {
        return std::make_unique<ui::ViewInspector>(ui::Node(view), env);
    }
    // Puts the guide on a step directly through the test peer, past the normal transitions. Only
    // the step is replaced, so the completed flag keeps its value, and the write runs on the main
    // queue like the model's own.
    void go(OnboardingStep step) {
        w.onMain([&] {
            auto flow = w.model()->onboarding().peek();
            flow.step = step;
            ZentrovaModelTestPeer::onboarding(*w.model()).set(flow);
        });
    }

    HealthViewWorld w;
    int finishes = 0;
    OnboardingView view;
};

// Gives the four segments' values in order. A segment that is absent or has no value breaks the
// test here, as the value is dereferenced unchecked.
std::vector<std::string> onboardingSegments(const ui::ViewInspector& ins) {
    std::vector<std::string> out;
    for (int i = 0; i < 4; ++i)
        out.push_back(*ins.get(OnboardingView::segmentPrefix + std::to_string(i)).value());
    return out;
}

} // namespace

TEST(OnboardingViewTest, EachStepHasItsCounterSegmentsButtonsAndTitle) {
    struct Case {
        OnboardingStep step;
        const char* counter;
        int reached;
        bool back;
        bool later;
        const char* next;
    };
    const Case cases[] = {
        {OnboardingStep::welcome, "1 / 4", 1, false, false, "开始绑定"},
        {OnboardingStep::pairing, "2 / 4", 2, true, false, "继续"},
        {OnboardingStep::permissions, "3 / 4", 3, true, true, "完成"},
        {OnboardingStep::complete, "4 / 4", 4, true, false, "完成"},
    };
    for (const auto& c : cases) {
        // A new fixture for each case, so no step inherits state from the one before.
        OnboardingFixture f;
        f.go(c.step);
        auto ins = f.inspect();
        EXPECT_EQ(textsOf(*ins, OnboardingView::counterIdentifier), c.counter);
        std::vector<std::string> expected(4, "later");
        // The segments up to and including the current step are reached: "2 / 4" gives reached,
        // reached, later, later.
        std::fill(expected.begin(), expected.begin() + c.reached, "reached");
        EXPECT_EQ(onboardingSegments(*ins), expected) << c.counter;
        EXPECT_EQ(ins->find(OnboardingView::backIdentifier).has_value(), c.back) << c.counter;
        EXPECT_EQ(ins->find(OnboardingView::laterIdentifier).has_value(), c.later) << c.counter;
        // The titles in the table are keys that go through the same lookup as the view's, so the
        // test does not depend on the language in use.
        EXPECT_EQ(textsOf(*ins, OnboardingView::nextIdentifier), AppResources::tr(c.next)) << c.counter;
    }
}

TEST(OnboardingViewTest, PairingWaitsForCredentialsAndMakesItsLoginModelOnce) {
    OnboardingFixture f;
    f.go(OnboardingStep::pairing);
    auto ins = f.inspect();
    EXPECT_TRUE(ins->get(OnboardingView::nextIdentifier).isDisabled());
    // Building the tree makes no login model; that is left to the appear actions run next. A tree
    // built afterwards shows the form where the loading placeholder was.
    EXPECT_EQ(f.w.loginModelsMade, 0);
    f.w.onMain([&] { ins->appearAll(); });
    EXPECT_EQ(f.w.loginModelsMade, 1);
    ins = f.inspect();
    EXPECT_TRUE(ins->find(LoginView::identifier).has_value());
    EXPECT_FALSE(ins->find(OnboardingView::loadingIdentifier).has_value());

    // Back to the welcome and forward again: the same login model.
    f.go(OnboardingStep::welcome);
    f.go(OnboardingStep::pairing);
    // The appear actions run a second time here, so the count stays at 1 only if the existing
    // model is found and used again.
    f.w.onMain([&] { f.inspect()->appearAll(); });
    EXPECT_EQ(f.w.loginModelsMade, 1);

    // A stored login enables the next button and shows the bound label instead of the form.
    f.w.onMain([&] { ZentrovaModelTestPeer::credentialsExist(*f.w.model()).set(true); });
    ins = f.inspect();
    EXPECT_FALSE(ins->get(OnboardingView::nextIdentifier).isDisabled());
    EXPECT_TRUE(ins->find(OnboardingView::boundIdentifier).has_value());
    EXPECT_FALSE(ins->find(LoginView::identifier).has_value());

    // Signed in already: no login model is made.
    OnboardingFixture signedIn;
    // The credentials are set before the step appears, since the appear action is where the choice
    // to make a login model is taken.
    signedIn.w.onMain([&] { ZentrovaModelTestPeer::credentialsExist(*signedIn.w.model()).set(true); });
    signedIn.go(OnboardingStep::pairing);
    signedIn.w.onMain([&] { signedIn.inspect()->appearAll(); });
    EXPECT_EQ(signedIn.w.loginModelsMade, 0);
}

TEST(OnboardingViewTest, PermissionsStepEmbedsThePageAndWarnsWhileRequiredItemsAreOpen) {
    OnboardingFixture f;
    f.go(OnboardingStep::permissions);
    auto ins = f.inspect();
    EXPECT_TRUE(ins->find(PermissionsScreenView::setupIdentifier).has_value());
    // The embedded page leaves out its own back button; the guide has one, and two would compete.
    EXPECT_FALSE(ins->find(PermissionsScreenView::backIdentifier).has_value());
    EXPECT_FALSE(ins->find(OnboardingView::warningIdentifier).has_value());

    PermissionSnapshot snapshot = linuxSnapshot();
    // Denied alone would not do: an item must also be required to count as missing, so both fields
    // are set to bring the warning up.
    snapshot.items[0].state = GuideState::denied;
    snapshot.items[0].required = true;
    f.w.setPermissions(snapshot);
    ins = f.inspect();
    EXPECT_TRUE(ins->find(OnboardingView::warningIdentifier).has_value());

    // "可选权限稍后" goes on to the last step, as the next button does.
    f.w.onMain([&] { ins->get(OnboardingView::laterIdentifier).tap(); });
    EXPECT_EQ(f.w.model()->onboarding().peek().step, OnboardingStep::complete);
    // Reaching the last step is not finishing; that takes a press on the last step itself.
    EXPECT_EQ(f.finishes, 0);
}

TEST(OnboardingViewTest, TheLastDoneCompletesStoresAndFinishesOncePerPress) {
    OnboardingFixture f;
    f.go(OnboardingStep::complete);
    // One press on the last step does three things: it sets the completed flag, writes it to the
    // defaults and calls onFinish.
    f.w.onMain([&] { f.inspect()->get(OnboardingView::nextIdentifier).tap(); });
    EXPECT_EQ(f.finishes, 1);
    EXPECT_TRUE(f.w.model()->onboarding().peek().completed);
    EXPECT_TRUE(f.w.world.defaults->boolValue(OnboardingFlow::completedKey));
    // The flag is already set by now, yet the press finishes again: onFinish follows the press and
    // not the change of the flag.
    f.w.onMain([&] { f.inspect()->get(OnboardingView::nextIdentifier).tap(); });
    EXPECT_EQ(f.finishes, 2);
    // Earlier steps never finish.
    f.go(OnboardingStep::welcome);
    f.w.onMain([&] { f.inspect()->get(OnboardingView::nextIdentifier).tap(); });
    EXPECT_EQ(f.finishes, 2);
    EXPECT_EQ(f.w.model()->onboarding().peek().step, OnboardingStep::pairing);
}

TEST(OnboardingViewTest, ErrorLineHidesServerAddresses) {
    OnboardingFixture f;
    f.w.onMain(
        [&] { ZentrovaModelTestPeer::errorMessage(*f.w.model()).set("连不上 http://127.0.0.1:8443/api"); });
    // The message went into the model with its address, so it is the view that replaces the
    // address with the translated word for the server.
    const auto line = textsOf(*f.inspect(), OnboardingView::errorIdentifier);
    EXPECT_EQ(line.find("127.0.0.1"), std::string::npos) << line;
    EXPECT_NE(line.find(AppResources::tr("服务器")), std::string::npos) << line;
}

TEST(OnboardingViewTest, StepAreaScrollsOnlyWhenTaller) {
    OnboardingFixture f;
    auto ins = f.inspect();
    auto fits = ins->root().findAll(ui::NodeKind::viewThatFits);
    // Exactly one such node is expected, and the checks below index it.
    ASSERT_EQ(fits.size(), 1u);
    // The welcome's content fits the window's step area; offered little height it scrolls.
    EXPECT_EQ(fits[0].fittingCandidate({482, 480}), 0u);
    // The first candidate that fits the offered size is taken: index 0 is the plain content, index
    // 1 the scrolling one. A height of 480 is enough for the welcome, 120 is not.
    EXPECT_EQ(fits[0].fittingCandidate({482, 120}), 1u);
    // The identifier may sit on the candidate itself or on a node below it, so both places are
    // looked at.
    EXPECT_TRUE(fits[0].children()[1].find(OnboardingView::scrollIdentifier).has_value() ||
                fits[0].children()[1].identifier() ==
                    std::optional<std::string>(OnboardingView::scrollIdentifier));
}

class OnboardingWindowTest : public ::testing::Test {
protected:
    // Qt needs its application object before the first widget, so the offscreen desktop is set up
    // before any test of the suite.
    static void SetUpTestSuite() { ui::qt::OffscreenDesktop::use(); }
};

TEST_F(OnboardingWindowTest, RendersInBothAppearancesAndNextGoesOnThroughTheWidget) {
    OnboardingFixture f;
    const auto dir = zentrova::testing::TestEnvironment::buildDir() / "artifacts";
    std::filesystem::create_directories(dir);
    for (const bool dark : {false, true}) {
        ui::Environment env = dark ? ui::Environment::darkAppearance() : ui::Environment::light();
        env.reduceMotion = true;
        ui::qt::HostedView hosted(HealthWindowFactory::onboardingWindowBody(f.view), env);
        hosted.resize({530, 650});
        // Qt's events and then the model's main queue are worked off before the image is saved, so
        // that pending layout and updates are in it.
        ui::qt::DesktopApplication::processEvents();
        f.w.world.queue().drain();
        const auto file = dir / (dark ? "onboarding-window-dark.png" : "onboarding-window-light.png");
        ASSERT_TRUE(hosted.saveImage(file));
        // An evenly coloured image compresses to very little, so the lower limit catches a window
        // that rendered blank.
        EXPECT_GT(std::filesystem::file_size(file), 10000u);
        // The press and the pairing image are done in the light pass only, which comes first; the
        // dark pass ends with its picture.
        if (dark)
            continue;
        ASSERT_TRUE(hosted.click(OnboardingView::nextIdentifier));
        f.w.world.queue().drain();
        EXPECT_EQ(f.w.model()->onboarding().peek().step, OnboardingStep::pairing);
        // The hosted widget is brought up to date with the new step before the second image is
        // taken.
        hosted.update();
        ASSERT_TRUE(hosted.saveImage(dir / "onboarding-window-pairing.png"));
        // Both passes share the fixture, so the guide goes back to the welcome for the dark
        // picture to show the same step.
        f.go(OnboardingStep::welcome);
    }
}

} // namespace onboarding_view_test
