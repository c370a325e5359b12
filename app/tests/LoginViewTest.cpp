// The sign-in card and the password reset sheet as trees over a real login model and a scripted
// account service: the pill's colours and enabling, the progress row and the error line, the scan
// entry building one model, and the reset sheet's titles, back button, "继续" rule, resend countdown
// and closing when the reset returns to its first step.

#include "app/UI/Login/LoginView.hpp"

#include "app/Account/LoginViewModel.hpp"
#include "app/Account/ScanLoginViewModel.hpp"
#include "app/Localization/AppResources.hpp"
#include "app/UI/Kit/MBPillButton.hpp"
#include "app/UI/Login/ScanLoginSheet.hpp"
#include "kit/Auth/AccountError.hpp"
#include "kit/Auth/InMemoryDeviceIDStorage.hpp"
#include "kit/Credentials/Credentials.hpp"
#include "platform/runtime/Clock.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "platform/ui/ViewInspector.hpp"
#include "platform/ui/Views.hpp"
#include "platform/ui/qt/HostedView.hpp"
#include "platform/ui/qt/tests/OffscreenDesktop.hpp"
#include "testing/TestEnvironment.hpp"
#include "testing/UnscriptedAccountAPI.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

using namespace zentrova;
using namespace zentrova::app;
using namespace std::chrono_literals;
using zentrova::ui::ViewInspector;

namespace login_view_test {

using LoginResetStep = LoginViewModel::ResetStep;

// Checks the sign-in card, the password reset sheet and the scan sheet, first as view trees and at
// the end as offscreen widgets. LoginViewWorld joins a real login model to a counting account
// double, a manual clock and a factory for scan models. A test changes the model or taps an
// element, then builds a new ViewInspector to see the result, because an inspector holds the tree
// as it was built. Where a tap starts a task, the shared main queue has to be drained before its
// effects can be checked.
class LoginViewAccount final : public zentrova::testing::UnscriptedAccountAPI {
public:
    // Counts are enough because this double has no way to fail; the error line is tested by
    // setting errorMessage on the model.
    int logins = 0;
    int codeRequests = 0;
    platform::Async<kit::LoginResult> login(std::string, std::string, kit::DeviceDescriptor) override {
        ++logins;
        co_return kit::LoginResult{"acct-1", "dev-1", "tok-1", std::string(32, 'k')};
    }
    Async0 requestEmailCode(std::string, kit::EmailCodePurpose, OptionalText) override {
        ++codeRequests;
        co_return;
    }
};

/// A scan model that never talks to anyone.
class IdleScanModel final : public ScanLoginViewModel {
public:
    IdleScanModel() = default;
};

// The success callback, the clock function and the scan factory capture this, so a world must stay
// in place and outlive the cards it made.
struct LoginViewWorld {
    platform::ManualClock clock;
    std::shared_ptr<LoginViewAccount> api = std::make_shared<LoginViewAccount>();
    int successes = 0;
    std::shared_ptr<LoginViewModel> model;
    int scanModelsBuilt = 0;

    LoginViewWorld() {
        model = std::make_shared<LoginViewModel>(
            api, *platform::Url::parse("http://127.0.0.1:1"),
            kit::DeviceIdentity(std::make_shared<kit::InMemoryDeviceIDStorage>()), "Test Computer", "1.0",
            [this](const kit::Credentials&, const std::string&) { ++successes; });
        model->now.set([this] { return clock.now(); });
    }
    // Cards from separate calls share the login model, but each has its own scan and sheet state.
    // Copies of one card share that state, which is how a tap on an inspected copy is seen through
    // the original. A test that taps and then looks again must therefore keep one card instead of
    // calling this twice.
    LoginView card(bool withScan = true) {
        LoginView view{model};
        view.mainExecutor = platform::MainQueue::shared().executor();
        if (withScan)
            view.makeScanViewModel = [this] {
                ++scanModelsBuilt;
                return std::make_shared<IdleScanModel>();
            };
        return view;
    }
    // A tap on a pill only queues its task on the shared queue. Without draining, the counters and
    // the model would still show the state before the request.
    static void drain() { platform::MainQueue::shared().drain(); }
};

// A sheet hangs on the modifiers of the element that presents it and is not among that element's
// children. An empty node means that no sheet is presented, so callers can test it with isEmpty().
ui::Node sheetOf(const ViewInspector& inspector) {
    auto found = inspector.findAll(
        [](const ViewInspector::Element& e) { return e.node().modifiers().sheet != nullptr; });
    if (found.empty())
        return {};
    return found.front().node().modifiers().sheet->content;
}

// ASSERT macros work only in functions returning void, so a missing shape is recorded with EXPECT
// and a default colour is returned instead of reading the front of an empty list.
ui::Color shapeFill(const ViewInspector::Element& element) {
    auto shapes = element.findAll(ui::NodeKind::shape);
    EXPECT_FALSE(shapes.empty());
    return shapes.empty() ? ui::Color() : *shapes.front().node().contentAs<ui::ShapeContent>()->fill;
}

// The colour is read from the environment that reaches the text, so it counts no matter which
// enclosing view set it.
ui::Color textColor(const ViewInspector::Element& element) {
    auto texts = element.findAll(ui::NodeKind::text);
    EXPECT_FALSE(texts.empty());
    return texts.empty() ? ui::Color() : texts.front().environment().foreground;
}

TEST(LoginViewTest, TheSignInPillFollowsTheFieldsInBothAppearances) {
    for (const bool dark : {false, true}) {
        LoginViewWorld w;
        // The expected colours come from the same flag as the environment, so a card that ignored
        // the appearance would fail in one of the two passes.
        const auto tones = LoginTones::forDark(dark);
        const auto env = dark ? ui::Environment::darkAppearance() : ui::Environment::light();
        struct Case {
            const char* email;
            const char* password;
            bool enabled;
        };
        // An empty address, a blank one and an empty password must each disable the pill on their
        // own. The space and tab show that the address is judged after trimming.
        for (const Case c : {Case{"", "pw", false}, Case{" \t", "pw", false}, Case{"a@b.cn", "", false},
                             Case{"a@b.cn", "pw", true}}) {
            w.model->email.set(c.email);
            w.model->password.set(c.password);
            ViewInspector inspector(ui::Node(w.card()), env);
            const auto pill = inspector.get("zentrova.menubar.login-submit");
            EXPECT_EQ(pill.isDisabled(), !c.enabled) << c.email << "/" << c.password;
            EXPECT_EQ(shapeFill(pill), c.enabled ? tones.accent : tones.mutedFill);
            EXPECT_EQ(textColor(pill), c.enabled ? ui::Color::white() : tones.secondaryText);
        }
    }
}

TEST(LoginViewTest, FieldsBindTheModelAndSigningInShowsTheProgressRowAndDisablesTheEntries) {
    LoginViewWorld w;
    {
        ViewInspector inspector(ui::Node(w.card()));
        EXPECT_TRUE(inspector.get(LoginView::emailIdentifier).setText("alice@example.com"));
        EXPECT_TRUE(inspector.get(LoginView::passwordIdentifier).setText("secret"));
        const auto fields = inspector.get(LoginView::passwordIdentifier).findAll(ui::NodeKind::textField);
        ASSERT_EQ(fields.size(), 1u);
        EXPECT_EQ(fields[0].node().contentAs<ui::FieldContent>()->kind, ui::FieldKind::secure);
        EXPECT_FALSE(inspector.find(LoginView::progressIdentifier));
    }
    EXPECT_EQ(w.model->email.peek(), "alice@example.com");
    EXPECT_EQ(w.model->password.peek(), "secret");

    // Set by hand to hold the card in the middle of a login; the double answers at once, so a real
    // attempt would not stay in this state.
    w.model->isSubmitting.set(true);
    {
        ViewInspector inspector(ui::Node(w.card()));
        EXPECT_TRUE(inspector.get("zentrova.menubar.login-submit").isDisabled());
        EXPECT_TRUE(inspector.get(LoginView::forgotIdentifier).isDisabled());
        EXPECT_TRUE(inspector.get(LoginView::scanIdentifier).isDisabled());
        const auto progress = inspector.get(LoginView::progressIdentifier);
        EXPECT_EQ(progress.texts(), std::vector<std::string>{AppResources::tr("登录")});
        // The pill itself shows no spinner; the progress row does.
        EXPECT_TRUE(inspector.get("zentrova.menubar.login-submit").findAll(ui::NodeKind::progress).empty());
    }
    // The pill is disabled while this is true, so it has to be cleared before the press below.
    w.model->isSubmitting.set(false);

    // A press signs in through a task on the main queue.
    {
        ViewInspector inspector(ui::Node(w.card()));
        EXPECT_TRUE(inspector.get("zentrova.menubar.login-submit").tap());
    }
    LoginViewWorld::drain();
    EXPECT_EQ(w.api->logins, 1);
    EXPECT_EQ(w.successes, 1);
    EXPECT_EQ(w.model->password.peek(), "") << "the password is emptied after the attempt";
}

TEST(LoginViewTest, TheErrorLineWrapsAndTheForgotLinkClearsItBeforeTheSheet) {
    LoginViewWorld w;
    // 400 characters without a space are far too long for one line, and there is no natural place
    // to break them.
    const std::string longMessage(400, 'x');
    w.model->errorMessage.set(longMessage);
    auto card = w.card();
    {
        ViewInspector inspector{ui::Node(card)};
        const auto line = inspector.get(LoginView::errorIdentifier);
        EXPECT_EQ(line.texts(), std::vector<std::string>{longMessage});
        EXPECT_FALSE(line.environment().lineLimit) << "never truncated";
        EXPECT_EQ(line.environment().foreground, ui::Color::role(ui::ColorRole::red));
        EXPECT_TRUE(sheetOf(inspector).isEmpty());
        // One tap has two effects, clearing the message and opening the sheet. Both are checked on
        // a tree built afterwards from the same card, which holds the sheet's state.
        EXPECT_TRUE(inspector.get(LoginView::forgotIdentifier).tap());
    }
    EXPECT_FALSE(w.model->errorMessage.peek());
    ViewInspector inspector{ui::Node(card)};
    EXPECT_FALSE(inspector.find(LoginView::errorIdentifier));
    ViewInspector sheet(sheetOf(inspector));
    EXPECT_TRUE(sheet.find(PasswordResetSheet::identifier));
    EXPECT_EQ(sheet.get(PasswordResetSheet::identifier).texts().front(), AppResources::tr("重设密码"));
}

TEST(LoginViewTest, TheScanEntryBuildsOneModelAndItsSheetClosesBackToNone) {
    LoginViewWorld w;
    {
        // Without a factory for scan models the card offers no scan entry at all, so the button
        // cannot lead nowhere.
        ViewInspector inspector(ui::Node(w.card(false)));
        EXPECT_FALSE(inspector.find(LoginView::scanIdentifier));
    }
    auto card = w.card();
    {
        ViewInspector inspector{ui::Node(card)};
        EXPECT_TRUE(inspector.get(LoginView::scanIdentifier).tap());
    }
    ASSERT_TRUE(card.scanViewModel.get());
    const auto first = card.scanViewModel.get();
    ViewInspector inspector{ui::Node(card)};
    // This tree was built with a model already set, so the tap must keep that model: the factory
    // count stays at 1 and the pointer is the same.
    EXPECT_TRUE(inspector.get(LoginView::scanIdentifier).tap());
    EXPECT_EQ(w.scanModelsBuilt, 1) << "a second press while a scan model is set builds nothing";
    EXPECT_EQ(card.scanViewModel.get(), first);

    ViewInspector sheet(sheetOf(inspector));
    EXPECT_TRUE(sheet.get(ScanLoginSheet::cancelIdentifier).tap());
    EXPECT_FALSE(card.scanViewModel.get()) << "closing drops the model, so the next press builds a fresh one";
}

TEST(LoginViewTest, AScanSheetComesBackOnlyForARequestStillUnderWay) {
    // A card kept while this computer was signed in held the sheet's model: after the sign-out the
    // sheet came back by itself with the old request.
    struct Case {
        const char* name;
        std::function<void(ScanLoginViewModel&)> state;
        bool shown;
    };
    // Having ended is what hides the sheet. The second case also marks success first, but the
    // third shows that end() alone is enough.
    const Case cases[] = {
        {"under way", [](ScanLoginViewModel&) {}, true},
        {"signed in",
         [](ScanLoginViewModel& m) {
             m.phase.set(ScanLoginViewModel::Phase::succeeded);
             m.end();
         },
         false},
        {"ended by a login elsewhere", [](ScanLoginViewModel& m) { m.end(); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoginViewWorld w;
        auto card = w.card();
        const auto held = std::make_shared<IdleScanModel>();
        // The state is applied before the card gets the model, so the card first meets a request
        // that is already over, as a card kept through a sign-in would.
        c.state(*held);
        card.scanViewModel.set(held);
        ViewInspector inspector{ui::Node(card)};
        EXPECT_EQ(!sheetOf(inspector).isEmpty(), c.shown);
        EXPECT_EQ(card.presentsSheet(), c.shown);
        // A press builds a fresh model only in the place of one that wants no sheet.
        EXPECT_TRUE(inspector.get(LoginView::scanIdentifier).tap());
        // With the request under way the press builds 0 models and keeps the held one; with an
        // ended one it builds 1 and replaces it.
        EXPECT_EQ(w.scanModelsBuilt, c.shown ? 0 : 1);
        EXPECT_EQ(card.scanViewModel.get() == held, c.shown);
    }
}

/// The central model's side for the cards: every press gets the request under way, held for the
/// card's sheet, and a fresh one once that has ended.
struct OneRequestAtATime {
    std::shared_ptr<IdleScanModel> underWay;
    int built = 0;
    std::shared_ptr<ScanLoginViewModel> handOut() {
        // The same request is handed out until it has ended, so two cards pressed in turn leave
        // built at 1. A press after the end raises it to 2.
        if (!underWay || underWay->hasEnded()) {
            underWay = std::make_shared<IdleScanModel>();
            ++built;
        }
        // Handed out through forSheet and not as underWay itself, so that each card's hold is
        // counted: two presses give sheetHolds() of 2.
        return ScanLoginViewModel::forSheet(underWay);
    }
};

/// A way a card's sheet leaves the screen, worked on the card as its host last drew it.
struct SheetExit {
    const char* name;
    // Works on a tree drawn earlier, not on the card, so an exit can be repeated after the sheet
    // has closed. True means that the exit was found and worked.
    std::function<bool(const ViewInspector& shown)> leave;
};

const SheetExit sheetExits[] = {
    {"取消",
     [](const ViewInspector& shown) {
         // The sheet's content is a tree of its own and needs its own inspector before the button
         // can be found.
         return ViewInspector(sheetOf(shown)).get(ScanLoginSheet::cancelIdentifier).tap();
     }},
    // What the host runs when the dialog goes without a press of "取消": Escape, the window manager's
    // close, the panel or window under it closed.
    {"Escape",
     [](const ViewInspector& shown) {
         auto presented = shown.findAll(
             [](const ViewInspector::Element& e) { return e.node().modifiers().sheet != nullptr; });
         // A missing sheet or an empty handler gives false, which the first use in the test turns
         // into a failure instead of calling nothing.
         if (presented.empty() || !presented.front().node().modifiers().sheet->onDismiss)
             return false;
         presented.front().node().modifiers().sheet->onDismiss();
         return true;
     }},
    // The page under the card changed (the setup list came in its place): the card and its sheet left.
    {"the card off the screen",
     [](const ViewInspector& shown) { return shown.get(LoginView::identifier).disappear(); }},
};

TEST(LoginViewTest, EveryWayASheetLeavesTheScreenLetsGoOfTheRequestUnlessAnotherSheetShowsIt) {
    // The tray panel's sheet and a second start's window's, over one request. The host keeps the tree
    // it drew last (the sheet's content with it) after the sheet closed: "取消" on the window's sheet
    // after the panel's had gone left the request polling, and the code it showed still signed in.
    for (const auto& panelExit : sheetExits)
        for (const auto& windowExit : sheetExits) {
            // Three exits for the panel times three for the window give nine runs of the same
            // checks, so a failure has to name its pair.
            SCOPED_TRACE(std::string("the panel's by ") + panelExit.name + ", the window's by " +
                         windowExit.name);
            LoginViewWorld w;
            OneRequestAtATime central;
            auto panel = w.card();
            auto window = w.card();
            // Both cards draw on one central source. The factory that card() sets builds a new
            // model at each press, so the two would not share a request.
            panel.makeScanViewModel = window.makeScanViewModel = [&central] { return central.handOut(); };
            // The press and the result need two trees, because the sheet appears only in one built
            // after the press. The second tree is returned as the one the host drew last, and the
            // exits are worked on it.
            const auto pressAndShow = [](const LoginView& card) {
                EXPECT_TRUE(ViewInspector(ui::Node(card)).get(LoginView::scanIdentifier).tap());
                return std::make_unique<ViewInspector>(ui::Node(card));
            };
            const auto panelShown = pressAndShow(panel);
            const auto windowShown = pressAndShow(window);
            ASSERT_EQ(central.built, 1);
            // Kept in a local because the source replaces its own pointer at the next press after
            // the end. It also keeps the old object alive, so the new request cannot get the same
            // address and spoil the last comparison.
            const auto request = central.underWay;
            ASSERT_EQ(request->sheetHolds(), 2);

            ASSERT_TRUE(panelExit.leave(*panelShown));
            EXPECT_FALSE(panel.scanViewModel.get()) << "a card whose sheet went holds no request";
            // However many ways the same sheet goes, it lets go once.
            for (const auto& again : sheetExits)
                again.leave(*panelShown);
            // The panel has been closed four times by now, and the count has still gone only from
            // 2 to 1. A second release by the panel would take away the window's hold and end a
            // request that is still on screen.
            EXPECT_EQ(request->sheetHolds(), 1);
            EXPECT_FALSE(request->hasEnded()) << "the window's sheet still shows it";
            EXPECT_TRUE(window.presentsSheet());

            ASSERT_TRUE(windowExit.leave(*windowShown));
            EXPECT_EQ(request->sheetHolds(), 0);
            // The request ends when the last hold goes, from 1 to 0, and not when the first sheet
            // closes.
            EXPECT_TRUE(request->hasEnded()) << "no sheet on screen shows it";
            EXPECT_FALSE(window.presentsSheet());

            // Shown again, a card asks for a fresh request.
            EXPECT_TRUE(ViewInspector(ui::Node(panel)).get(LoginView::scanIdentifier).tap());
            // The old request has ended, so the source builds its second one here instead of
            // handing out the old.
            EXPECT_EQ(central.built, 2);
            EXPECT_NE(panel.scanViewModel.get().get(), request.get());
        }
}

TEST(LoginViewTest, TheResetSheetStepsTitlesAndBackButton) {
    LoginViewWorld w;
    struct Case {
        LoginResetStep step;
        const char* title;
        bool back;
        const char* field;
    };
    // Idle looks the same as the email step, because the sheet can be open before a reset has
    // started. The back button belongs to the two later steps, which have a step to return to.
    const Case cases[] = {
        {LoginResetStep::idle, "重设密码", false, PasswordResetSheet::emailIdentifier},
        {LoginResetStep::email, "重设密码", false, PasswordResetSheet::emailIdentifier},
        {LoginResetStep::code, "输入验证码", true, PasswordResetSheet::codeIdentifier},
        {LoginResetStep::newPassword, "设置新密码", true, PasswordResetSheet::newPasswordIdentifier},
    };
    for (const auto& c : cases) {
        w.model->resetStep.set(c.step);
        ViewInspector sheet(
            ui::Node(PasswordResetSheet{w.model, {}, {}, platform::MainQueue::shared().executor()}));
        // The title is asked of the view directly and also read as the first text drawn, so a
        // correct title that never reaches the tree is noticed.
        EXPECT_EQ(PasswordResetSheet{w.model}.stepTitle(), AppResources::tr(c.title));
        EXPECT_EQ(sheet.get(PasswordResetSheet::identifier).texts().front(), AppResources::tr(c.title));
        EXPECT_EQ(sheet.find(PasswordResetSheet::backIdentifier).has_value(), c.back) << c.title;
        EXPECT_TRUE(sheet.find(c.field)) << c.title;
    }
    w.model->resetStep.set(LoginResetStep::newPassword);
    ViewInspector sheet(
        ui::Node(PasswordResetSheet{w.model, {}, {}, platform::MainQueue::shared().executor()}));
    EXPECT_TRUE(sheet.get(PasswordResetSheet::backIdentifier).tap());
    // Back moves one step, from the new password to the code, and does not start over at the
    // email.
    EXPECT_EQ(w.model->resetStep.peek(), LoginResetStep::code);
}

TEST(LoginViewTest, ContinueNeedsSixCharactersAndMakesNoRequest) {
    LoginViewWorld w;
    w.model->resetEmail.set("alice@example.com");
    w.model->resetStep.set(LoginResetStep::code);
    // An old message must be gone once the user moves on, which is checked after the tap.
    w.model->errorMessage.set("old");
    // The loop leaves the six-character code in the model, and the tap below needs it for the
    // button to be enabled.
    for (const auto& [code, enabled] : {std::pair{"12345", false}, std::pair{"123456", true}}) {
        w.model->resetCode.set(code);
        ViewInspector sheet(
            ui::Node(PasswordResetSheet{w.model, {}, {}, platform::MainQueue::shared().executor()}));
        EXPECT_EQ(sheet.get("zentrova.menubar.login-reset-continue").isDisabled(), !enabled) << code;
    }
    ViewInspector sheet(
        ui::Node(PasswordResetSheet{w.model, {}, {}, platform::MainQueue::shared().executor()}));
    EXPECT_TRUE(sheet.get("zentrova.menubar.login-reset-continue").tap());
    // Drained before the count is read: a request queued by the tap would otherwise not have run
    // yet, and a count of 0 would prove nothing.
    LoginViewWorld::drain();
    EXPECT_EQ(w.model->resetStep.peek(), LoginResetStep::newPassword);
    EXPECT_FALSE(w.model->errorMessage.peek());
    EXPECT_EQ(w.api->codeRequests, 0);
}

TEST(LoginViewTest, TheResendCountsDownOncePerSecondAndIsOfferedAtZero) {
    LoginViewWorld w;
    const auto tones = LoginTones::forDark(false);
    w.model->resetEmail.set("alice@example.com");
    {
        ViewInspector sheet(
            ui::Node(PasswordResetSheet{w.model, {}, {}, platform::MainQueue::shared().executor()}));
        EXPECT_TRUE(sheet.get("zentrova.menubar.login-reset-send").tap());
    }
    LoginViewWorld::drain();
    ASSERT_EQ(w.model->resetStep.peek(), LoginResetStep::code);
    EXPECT_EQ(w.api->codeRequests, 1);

    // Builds a new sheet at each call, as the host does at a tick, so the label, the enabling and
    // the colour are worked out for the clock's current time.
    auto resend = [&] {
        ViewInspector sheet(
            ui::Node(PasswordResetSheet{w.model, {}, {}, platform::MainQueue::shared().executor()}));
        // The step content is a timeline of one second: the host rebuilds it at every tick.
        const auto timelines = sheet.findAll([](const ViewInspector::Element& e) {
            // Compared as an optional, so elements without a period do not match. Exactly one must
            // match, or the countdown would not be redrawn every second.
            return e.node().modifiers().timelinePeriod == std::optional<std::chrono::milliseconds>(1s);
        });
        EXPECT_EQ(timelines.size(), 1u);
        const auto button = sheet.get(PasswordResetSheet::resendIdentifier);
        return std::tuple{button.texts().front(), button.isDisabled(), textColor(button)};
    };
    EXPECT_EQ(resend(), std::tuple(AppResources::tr("重新发送（%d 秒）", {60LL}), true, tones.secondaryText));
    w.clock.advance(1s);
    EXPECT_EQ(resend(), std::tuple(AppResources::tr("重新发送（%d 秒）", {59LL}), true, tones.secondaryText));
    // 1 and 59 seconds make exactly the 60 of the cool-down, so the button must be on offer at
    // zero and not one tick later.
    w.clock.advance(59s);
    EXPECT_EQ(resend(), std::tuple(AppResources::tr("重新发送"), false, tones.accent));
}

TEST(LoginViewTest, TheSheetClosesItselfWhenTheResetReturnsToIdle) {
    LoginViewWorld w;
    int dismissals = 0;
    int closes = 0;
    // The two callbacks are counted apart because there are two ways out: the second argument runs
    // when the user cancels, the third when the reset step returns to idle.
    auto build = [&] {
        return ui::Node(PasswordResetSheet{w.model, [&] { ++closes; }, [&] { ++dismissals; },
                                           platform::MainQueue::shared().executor()});
    };
    w.model->resetStep.set(LoginResetStep::code);
    ViewInspector before(build());
    w.model->resetStep.set(LoginResetStep::email);
    ViewInspector atEmail(build());
    // Building a tree does not run its change handlers. This compares it with the earlier tree and
    // runs them, as a host does between two draws. The earlier one therefore has to be built while
    // the old step is still set.
    atEmail.runChanges(before);
    EXPECT_EQ(dismissals, 0) << "only a return to idle closes the sheet";
    w.model->resetStep.set(LoginResetStep::idle);
    ViewInspector atIdle(build());
    // The tree at the email step is now the earlier one, so the change seen is from email to idle,
    // the one that must dismiss the sheet.
    atIdle.runChanges(atEmail);
    EXPECT_EQ(dismissals, 1);

    // "取消" ends the reset in the model and asks the presenter to close.
    w.model->resetStep.set(LoginResetStep::code);
    w.model->resetEmail.set("alice@example.com");
    ViewInspector sheet(build());
    // Cancelling has to reach both sides: the presenter is asked to close once, and the model
    // forgets its step and address, so the sheet opens empty the next time.
    EXPECT_TRUE(sheet.get(PasswordResetSheet::cancelIdentifier).tap());
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(w.model->resetStep.peek(), LoginResetStep::idle);
    EXPECT_EQ(w.model->resetEmail.peek(), "");
}

} // namespace login_view_test

namespace login_view_test {

TEST(LoginViewRenderTest, TheCardAndTheResetStepsInBothAppearancesAreKeptAsImages) {
    zentrova::ui::qt::OffscreenDesktop::use();
    LoginViewWorld w;
    w.model->email.set("alice@example.com");
    w.model->errorMessage.set(AppResources::tr("网络不可用，请联网后重试"));
    w.model->resetEmail.set("alice@example.com");
    const auto dir = zentrova::testing::TestEnvironment::buildDir() / "artifacts";
    std::filesystem::create_directories(dir);
    // No step stands for the sign-in card; a step stands for the reset sheet at that step. Four
    // views in two appearances give eight images.
    const std::pair<const char*, std::optional<LoginResetStep>> views[] = {
        {"login-card", std::nullopt},
        {"login-reset-email", LoginResetStep::email},
        {"login-reset-code", LoginResetStep::code},
        {"login-reset-new-password", LoginResetStep::newPassword},
    };
    for (const auto& [name, step] : views)
        for (const bool dark : {false, true}) {
            auto env = dark ? ui::Environment::darkAppearance() : ui::Environment::light();
            // Asks the views for less motion, so that an image does not depend on how far an
            // animation has got.
            env.reduceMotion = true;
            ui::qt::HostedView::Body body;
            if (step) {
                w.model->resetStep.set(*step);
                PasswordResetSheet sheet{w.model};
                // The sheet is captured by value because it goes out of scope before the hosted
                // view calls the body.
                body = [sheet](const ui::Environment& e) { return sheet.body(e); };
            } else {
                auto card = w.card();
                body = [card](const ui::Environment& e) { return card.body(e); };
            }
            auto hosted = std::make_unique<ui::qt::HostedView>(body, env);
            hosted->setPaintsBackground(true);
            // The height comes from the content's ideal size, so the views are given the room they
            // ask for and the images are not cut off at the bottom.
            hosted->resize({step ? PasswordResetSheet::width : 360, hosted->idealSize().height});
            ui::qt::DesktopApplication::processEvents();
            const auto file = dir / (std::string(name) + (dark ? "-dark.png" : "-light.png"));
            ASSERT_TRUE(hosted->saveImage(file)) << name;
            // A lower limit on the file size is the one check on the content. The picture is not
            // compared with a reference, so a change in looks has to be judged by eye.
            EXPECT_GT(std::filesystem::file_size(file), 2000u) << name;
            // The view is destroyed and its pending events are processed before the next one is
            // made, so that the views do not overlap.
            hosted.reset();
            ui::qt::DesktopApplication::processEvents();
        }
}

TEST(LoginViewRenderTest, BothFieldTitlesFitOneColumnAsWideAsTheWiderTitle) {
    zentrova::ui::qt::OffscreenDesktop::use();
    LoginViewWorld w;
    auto card = w.card();
    ui::qt::HostedView hosted([card](const ui::Environment& e) { return card.body(e); });
    hosted.resize({360, hosted.idealSize().height});
    ui::qt::DesktopApplication::processEvents();
    const auto email = hosted.frameOf(LoginView::emailIdentifier);
    const auto password = hosted.frameOf(LoginView::passwordIdentifier);
    // The sign-in pill, at the card's leading inset, under the identifier its kit gives it.
    const auto leading = hosted.frameOf(std::string(MBPillButton::identifierPrefix) + LoginView::submitID);
    // frameOf gives an optional, so the three frames must be present before they are read below.
    ASSERT_TRUE(email && password && leading);
    // Equal left edges show that the two rows share one title column, although their titles may
    // differ in width.
    EXPECT_EQ(email->x, password->x);
    // Between the inset and the field: the title column and the row's 10 points.
    double widest = 34;
    for (const char* key : {"邮箱", "密码"}) {
        // Each title is hosted alone in the same font size to measure its natural width in the
        // current language, so the expected width follows the translation.
        ui::qt::HostedView title(
            [text = AppResources::tr(key)](const ui::Environment&) { return ui::Text(text).font(12); });
        widest = std::max(widest, title.idealSize().width);
    }
    // The pill's left edge marks the inset, and 10 points are the gap in the row. With both titles
    // narrower than 34, the field must start at least 34 + 10 = 44 points to the right of the
    // pill, less half a point for rounding. A wider title moves that limit up with it.
    EXPECT_GE(password->x - leading->x - 10, widest - 0.5) << AppResources::tr("密码");
}

} // namespace login_view_test
