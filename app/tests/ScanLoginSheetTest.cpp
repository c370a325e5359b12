// The scan login sheet as a tree over a scan model's fields (the QR area, the grouped short code, the
// error line, the retry only when offered, closing on success), its start and cancel of the model's
// loop over a scripted login client (two sheets over one request), and the QR code read back by zbarimg from
// the sheet rendered offscreen in both appearances.

#include "app/UI/Login/ScanLoginSheet.hpp"

#include "app/Account/ScanLoginViewModel.hpp"
#include "app/Localization/AppResources.hpp"
#include "app/Localization/AppWordings.hpp"
#include "app/tests/SystemTimeParts.hpp"
#include "kit/API/PeltoAPI.hpp"
#include "kit/Auth/AccountClient.hpp"
#include "kit/Auth/InMemoryDeviceIDStorage.hpp"
#include "kit/Auth/ScanLoginClient.hpp"
#include "kit/Auth/ScanLoginClienting.hpp"
#include "kit/Auth/ScanLoginPending.hpp"
#include "kit/Auth/ScanLoginPoll.hpp"
#include "kit/Credentials/Credentials.hpp"
#include "kit/Crypto/SecureSecret.hpp"
#include "kit/Diagnostics/PeltoDiagnostics.hpp"
#include "platform/crypto/Bytes.hpp"
#include "platform/process/BoundedCommandProcess.hpp"
#include "platform/runtime/Clock.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "platform/runtime/Runtime.hpp"
#include "platform/runtime/Sleeper.hpp"
#include "platform/ui/ViewInspector.hpp"
#include "platform/ui/qt/HostedView.hpp"
#include "platform/ui/qt/tests/OffscreenDesktop.hpp"
#include "testing/LocalRelay.hpp"
#include "testing/TestEnvironment.hpp"
#include "testing/UnscriptedAccountAPI.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <vector>

using namespace zentrova;
using namespace zentrova::app;
using namespace std::chrono_literals;
using zentrova::ui::ViewInspector;

namespace scan_sheet_test {

using ScanSheetPhase = ScanLoginViewModel::Phase;

/// A scan model whose fields the test sets; its loop never runs.
class ScanSheetStandIn final : public ScanLoginViewModel {
public:
    ScanSheetStandIn() = default;
};

/// A login request that the phone never answers.
struct UnansweredScanClient final : kit::ScanLoginClienting {
    // Counts login requests; mutable because the interface makes begin const. The tests read it to
    // prove that a second sheet or a cancel asks for no second request.
    mutable int begun = 0;
    platform::Async<kit::ScanLoginPending> begin(kit::DeviceDescriptor) const override {
        ++begun;
        kit::ScanLoginPending pending;
        pending.keyPair.publicKey = platform::Bytes(32, 1);
        pending.keyPair.secretKey = platform::Bytes(32, 0);
        pending.code = "ABC123";
        pending.expiresAt = std::chrono::system_clock::now() + 120s;
        co_return pending;
    }
    // The arguments are ignored and the answer stays "requested", so neither approval nor refusal
    // can end the loop: in these tests it ends by cancel alone.
    platform::Async<kit::ScanLoginPoll> poll(kit::ScanLoginPending, kit::DeviceDescriptor) const override {
        co_return kit::ScanLoginPoll::requested();
    }
};

/// A relay that cannot be reached: every request fails at once, after `whileAsking` (when set) ran.
struct UnreachableScanClient final : kit::ScanLoginClienting {
    mutable int begun = 0;
    // Runs inside begin, before the throw, which lets a test move its clocks while the request
    // counts as under way.
    std::function<void()> whileAsking;
    platform::Async<kit::ScanLoginPending> begin(kit::DeviceDescriptor) const override {
        ++begun;
        if (whileAsking)
            whileAsking();
        throw std::runtime_error("connection refused");
        // Never reached, but a co_return in the body is what makes this function a coroutine.
        // Without one the exception would leave the call to begin itself instead of arriving
        // through the awaited Async, as a failed request does.
        co_return kit::ScanLoginPending{};
    }
    platform::Async<kit::ScanLoginPoll> poll(kit::ScanLoginPending, kit::DeviceDescriptor) const override {
        co_return kit::ScanLoginPoll::requested();
    }
};

/// A scan model over `client` whose loop runs on `queue`.
std::shared_ptr<ScanLoginViewModel> scanModel(std::shared_ptr<kit::ScanLoginClienting> client,
                                              platform::MainQueue& queue) {
    // The loop runs on the given queue, so a test moves it forward by draining that queue. The
    // sleeper passed here waits in real time; tests that must not wait replace the model's sleep
    // hook before they start it. The credentials callback drops what it gets, since no scripted
    // client here reaches an approval.
    return std::make_shared<ScanLoginViewModel>(
        std::move(client), std::make_shared<zentrova::testing::UnscriptedAccountAPI>(),
        *platform::Url::parse("http://127.0.0.1:1"),
        kit::DeviceIdentity(std::make_shared<kit::InMemoryDeviceIDStorage>()), "Test Computer", "1.0",
        [](const kit::Credentials&, std::shared_ptr<kit::SecureSecret>, const std::optional<std::string>&) {},
        LoginScheduling{queue.executor(), platform::Runtime::pool(), testsupport::systemSleeper()});
}

/// Holds a scan model's loop at its first wait: no virtual time passes, so the wait never ends by
/// itself, and the device id is read in place, so that draining the queue runs the loop up to it.
struct HeldLoop {
    // The now and sleep hooks keep a pointer to this object, so it has to be in place before the
    // model starts and must outlive the last moment the loop can call them.
    explicit HeldLoop(ScanLoginViewModel& model) {
        model.now.set([this] { return clock.now(); });
        model.sleep.set([this](std::chrono::nanoseconds d) { return sleeper.sleep(d); });
        model.offload = [](std::function<void()> work) -> platform::Async<bool> {
            work();
            co_return true;
        };
    }
    // A copy would have its own clock and sleeper while the model's hooks still pointed at those
    // of the source.
    HeldLoop(const HeldLoop&) = delete;
    HeldLoop& operator=(const HeldLoop&) = delete;

    // Declared before the sleeper, whose initializer takes this clock: members are built in
    // declaration order.
    platform::ManualClock clock;
    platform::ManualSleeper sleeper{clock};
};

// The tree is built from the model's fields as they stand at this call. After changing a field or
// draining the queue, a test inspects again instead of reusing an earlier inspector.
ViewInspector inspectSheet(const std::shared_ptr<ScanLoginViewModel>& model, ui::Action onClose = {},
                           ui::Action dismiss = {}, const ui::Environment& env = {}) {
    return ViewInspector(ui::Node(ScanLoginSheet{model, std::move(onClose), std::move(dismiss)}), env);
}

TEST(ScanLoginSheetTest, ShortCodesAreGroupedOnlyAtSixCharacters) {
    // Five and eight characters stay whole, six split into three and three, and an empty code
    // stays empty. The Chinese case has six characters but eighteen bytes in UTF-8, so it fails if
    // the length or the split point is counted in bytes.
    const std::pair<const char*, const char*> cases[] = {
        {"ABCDE", "ABCDE"},
        {"ABC123", "ABC 123"},
        {"ABCD1234", "ABCD1234"},
        {"登录码一二三", "登录码 一二三"},
        {"", ""},
    };
    for (const auto& [code, shown] : cases)
        EXPECT_EQ(ScanLoginSheet::grouped(code), shown) << code;
}

TEST(ScanLoginSheetTest, TheQRAreaIsASpinnerUntilAnImageAndThenKeepsItsWhiteMargin) {
    auto model = std::make_shared<ScanSheetStandIn>();
    {
        // With no QR text set, the spinner holds the 176 by 176 area that the code will take, and
        // no short code line is drawn.
        auto sheet = inspectSheet(model);
        EXPECT_FALSE(sheet.find(ScanLoginSheet::qrIdentifier));
        const auto progress = sheet.get(ScanLoginSheet::progressIdentifier);
        ASSERT_TRUE(progress.frame());
        EXPECT_EQ(progress.frame()->width, 176);
        EXPECT_EQ(progress.frame()->height, 176);
        EXPECT_FALSE(sheet.find(ScanLoginSheet::codeIdentifier));
    }
    // The dark pass matters because a scanner needs dark modules on a light ground: the backing
    // must be literal white, not a colour that follows the appearance.
    for (const bool dark : {false, true}) {
        model->qrURL.set("zentrova://login?c=ABC123");
        auto sheet =
            inspectSheet(model, {}, {}, dark ? ui::Environment::darkAppearance() : ui::Environment::light());
        const auto qr = sheet.get(ScanLoginSheet::qrIdentifier);
        EXPECT_FALSE(sheet.find(ScanLoginSheet::progressIdentifier));
        // 176 points of code inside 10 points of margin on each side, on white in both appearances.
        EXPECT_EQ(qr.node().modifiers().padding, ui::EdgeInsets::all(10));
        // Asserted rather than expected, because the next check indexes the first element.
        const auto images = qr.findAll(ui::NodeKind::image);
        ASSERT_EQ(images.size(), 1u);
        // Smoothing while scaling would blur the edges between modules, so the image is drawn
        // without interpolation.
        EXPECT_FALSE(images[0].node().contentAs<ui::ImageContent>()->interpolation);
        const auto shapes = qr.findAll(ui::NodeKind::shape);
        ASSERT_EQ(shapes.size(), 1u);
        EXPECT_EQ(shapes[0].node().contentAs<ui::ShapeContent>()->fill, ui::Color::white());
        EXPECT_EQ(qr.label(), AppResources::tr("用手机扫码登录"));
    }
    // A text no code can hold leaves the spinner in place; the short code still shows.
    model->qrURL.set(std::string(3000, 'a'));
    model->shortCode.set("ABC123");
    auto sheet = inspectSheet(model);
    EXPECT_TRUE(sheet.find(ScanLoginSheet::progressIdentifier));
    EXPECT_EQ(sheet.get(ScanLoginSheet::codeIdentifier).texts(), std::vector<std::string>{"ABC 123"});
}

TEST(ScanLoginSheetTest, AFailureStopsTheSpinnerAndShowsTheRetryOnlyWhenOffered) {
    auto model = std::make_shared<ScanSheetStandIn>();
    model->errorMessage.set("网络不可用，请联网后重试");
    struct Case {
        ScanSheetPhase phase;
        bool offers;
        bool retry;
    };
    // The retry needs both conditions: a failed phase without the offer shows none, and an offer
    // left set in ready, loading or idle shows none either.
    for (const Case c : {Case{ScanSheetPhase::failed, true, true}, Case{ScanSheetPhase::failed, false, false},
                         Case{ScanSheetPhase::ready, true, false}, Case{ScanSheetPhase::loading, true, false},
                         Case{ScanSheetPhase::idle, true, false}}) {
        model->phase.set(c.phase);
        model->offersRetry.set(c.offers);
        auto sheet = inspectSheet(model);
        EXPECT_EQ(sheet.find(ScanLoginSheet::retryIdentifier).has_value(), c.retry)
            << static_cast<int>(c.phase) << c.offers;
        // No code came and none is on its way after a failure: the area stands still.
        const bool failed = c.phase == ScanSheetPhase::failed;
        // No QR text is set in this test, so even the ready phase still shows the spinner. Only
        // the failed phase swaps it for the stopped area.
        EXPECT_EQ(sheet.find(ScanLoginSheet::progressIdentifier).has_value(), !failed)
            << static_cast<int>(c.phase);
        EXPECT_EQ(sheet.find(ScanLoginSheet::stoppedIdentifier).has_value(), failed)
            << static_cast<int>(c.phase);
        // The message is set once and its line is expected in all five cases, so it depends on the
        // message and not on the phase.
        const auto error = sheet.get(ScanLoginSheet::errorIdentifier);
        EXPECT_EQ(error.texts(), std::vector<std::string>{"网络不可用，请联网后重试"});
        // Without a line limit a long message can wrap instead of being cut off.
        EXPECT_FALSE(error.environment().lineLimit);
    }
}

// A retry shows that it runs: the spinner from the press on while the request is asked for, and
// kept until `retryShowsWorking` has passed when the failure comes back at once (the model's wait,
// which the clock here takes), then the time of the last attempt beside the failure, so a retry
// that fails again at once still changes the sheet. The wait counts the time the retry really
// asked: a wall clock set back or forward while it asks changes neither way how long the spinner stays.
TEST(ScanLoginSheetTest, ARetryShowsTheSpinnerAndWhenItLastAsked) {
    using std::chrono::nanoseconds;
    struct Case {
        const char* name;
        /// How long the retry's request takes, and how far the wall clock is moved meanwhile.
        nanoseconds asking;
        // Applied after the asking time has passed and to the wall clock alone, so it must not
        // show up in the expected waits.
        nanoseconds wallStep;
        // What the model should ask of its sleep hook: retryShowsWorking less the time spent
        // asking, or no wait at all once the asking has used it up, as in the two second case.
        std::vector<nanoseconds> waits;
    };
    constexpr nanoseconds showsWorking = ScanLoginViewModel::retryShowsWorking;
    const Case cases[] = {
        {"the failure at once", 0s, 0s, {showsWorking}},
        {"the wall clock set back an hour", 0s, -1h, {showsWorking}},
        {"the wall clock set forward an hour", 0s, 1h, {showsWorking}},
        {"300 ms asked, the wall clock set back", 300ms, -1h, {showsWorking - 300ms}},
        {"300 ms asked, the wall clock set forward", 300ms, 1h, {showsWorking - 300ms}},
        {"2 s asked, the wall clock set back", 2s, -1h, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto& queue = platform::MainQueue::shared();
        auto client = std::make_shared<UnreachableScanClient>();
        auto model = scanModel(client, queue);
        platform::ManualClock clock;
        // The two hooks are separate because they serve different ends: wall time is what the
        // attempt line prints, while monotonic time measures how long the retry asked.
        model->now.set([&clock] { return clock.now(); });
        model->monotonicNow = [&clock] { return clock.monotonicNow(); };
        std::vector<nanoseconds> waits;
        // Records the wait and moves the clock past it at once, so a single drain carries the loop
        // through the hold to the failure without real time passing.
        model->sleep.set([&](nanoseconds wait) -> platform::Async<void> {
            waits.push_back(wait);
            clock.advance(wait);
            co_return;
        });
        model->offload = [](std::function<void()> work) -> platform::Async<bool> {
            work();
            co_return true;
        };
        // Reads the clock when called, so it gives the first attempt's time only while the clock
        // has not moved since that attempt.
        auto attemptLine = [&] {
            return std::vector<std::string>{
                AppResources::tr("上次尝试：%@", {AppWordings::clockTime(clock.now())})};
        };
        model->start();
        queue.drain();
        ASSERT_EQ(model->phase.peek(), ScanSheetPhase::failed);
        EXPECT_EQ(inspectSheet(model).get(ScanLoginSheet::attemptIdentifier).texts(), attemptLine());

        // Only a retry is held on the spinner; the first request has no earlier failure on screen
        // that it would have to differ from.
        EXPECT_TRUE(waits.empty()) << "the first request's failure waited";
        // Puts the retry at a later time than the first attempt, so an attempt line left over from
        // the first failure does not match.
        clock.advance(7s);
        // Set only now, so the first request left the clock alone. The order inside matters: with
        // 300 ms and an hour back, the monotonic clock gains 300 ms while the wall clock ends 59
        // minutes 59.7 seconds behind the press.
        client->whileAsking = [&] {
            clock.advance(c.asking);
            clock.setWallTime(clock.now() + c.wallStep);
        };
        ASSERT_TRUE(inspectSheet(model).get(ScanLoginSheet::retryIdentifier).tap());
        // Taken after the tap and before the drain, so it is the moment of the press. Once the
        // queue runs, the asking time, the wall step and the hold all move the clock.
        const auto pressed = clock.now();
        {
            // The queue has not been drained since the tap, so these checks hold only if the press
            // itself changes the fields, not the first step of the loop.
            auto asking = inspectSheet(model);
            EXPECT_TRUE(asking.find(ScanLoginSheet::progressIdentifier)) << "the spinner while it asks";
            EXPECT_FALSE(asking.find(ScanLoginSheet::stoppedIdentifier));
            EXPECT_FALSE(asking.find(ScanLoginSheet::retryIdentifier));
            EXPECT_FALSE(asking.find(ScanLoginSheet::attemptIdentifier));
        }
        queue.drain();
        EXPECT_EQ(client->begun, 2);
        // The whole list is compared, so an extra wait fails as well as a wrong one. For 300 ms
        // asked, the one entry must be retryShowsWorking less 300 ms, whichever way the wall clock
        // went.
        EXPECT_EQ(waits, c.waits) << "the spinner was not held for what was left of retryShowsWorking";
        auto failedAgain = inspectSheet(model);
        EXPECT_TRUE(failedAgain.find(ScanLoginSheet::retryIdentifier));
        // The line names when the retry was pressed, not when its failure was shown: neither the
        // hold nor the wall step may appear in it.
        EXPECT_EQ(
            failedAgain.get(ScanLoginSheet::attemptIdentifier).texts(),
            (std::vector<std::string>{AppResources::tr("上次尝试：%@", {AppWordings::clockTime(pressed)})}))
            << "the second attempt's time";
    }
}

TEST(ScanLoginSheetTest, OnlyASuccessDismissesTheSheet) {
    auto model = std::make_shared<ScanSheetStandIn>();
    int dismissals = 0;
    int closes = 0;
    // The tree to compare the first step with. Each tree is kept until its successor has run its
    // changes against it.
    auto previous = std::make_unique<ViewInspector>(
        ui::Node(ScanLoginSheet{model, [&] { ++closes; }, [&] { ++dismissals; }}));
    // The order passes through ready, a failure and a second loading before success, so a
    // dismissal tied to the end of loading, or to any other change of phase, would be counted too
    // early.
    for (const ScanSheetPhase phase : {ScanSheetPhase::loading, ScanSheetPhase::ready, ScanSheetPhase::failed,
                                       ScanSheetPhase::loading, ScanSheetPhase::succeeded}) {
        model->phase.set(phase);
        auto next = std::make_unique<ViewInspector>(
            ui::Node(ScanLoginSheet{model, [&] { ++closes; }, [&] { ++dismissals; }}));
        // No host redraws the sheet here, so the test runs the change handlers itself, for what
        // differs between the two trees.
        next->runChanges(*previous);
        EXPECT_EQ(dismissals, phase == ScanSheetPhase::succeeded ? 1 : 0) << static_cast<int>(phase);
        previous = std::move(next);
    }
    EXPECT_EQ(closes, 0) << "the success path never calls onClose";
}

TEST(ScanLoginSheetTest, AppearingStartsTheLoopAndCancelStopsItBeforeClosing) {
    auto& queue = platform::MainQueue::shared();
    auto client = std::make_shared<UnansweredScanClient>();
    auto model = scanModel(client, queue);
    // Installed before the sheet appears, because appearing starts the loop and the loop must find
    // these hooks from its first step.
    const HeldLoop held(*model);
    // Starts as true so that the later false also proves that onClose ran.
    bool runningAtClose = true;
    auto sheet = inspectSheet(model, [&] { runningAtClose = model->isRunning(); });
    EXPECT_GE(sheet.appearAll(), 1u);
    queue.drain();
    EXPECT_TRUE(model->isRunning());
    EXPECT_EQ(client->begun, 1);
    EXPECT_EQ(model->shortCode.peek(), std::optional<std::string>("ABC123"));

    // The first tree was built before the loop ran. This one shows the request under way, with the
    // same onClose passed again.
    auto shown = inspectSheet(model, [&] { runningAtClose = model->isRunning(); });
    EXPECT_TRUE(shown.get(ScanLoginSheet::cancelIdentifier).tap());
    // Checked before the queue is drained: the model must stop counting as running within the
    // press, not when the cancelled loop next gets its turn.
    EXPECT_FALSE(runningAtClose) << "the loop is cancelled before onClose runs";
    queue.drain();
    EXPECT_FALSE(model->isRunning());
    EXPECT_EQ(model->shortCode.peek(), std::optional<std::string>("ABC123")) << "a silent cancel";
}

TEST(ScanLoginSheetTest, TwoSheetsOverOneRequestCloseOneByOneAndTheLastEndsIt) {
    // The tray panel's sheet and the fallback window's show the one request under way: "取消" on
    // one stopped the loop the other still showed.
    auto& queue = platform::MainQueue::shared();
    auto client = std::make_shared<UnansweredScanClient>();
    auto model = scanModel(client, queue);
    const HeldLoop held(*model);
    // Each presenter holds the model for its sheet. Its host keeps the tree it drew last, the
    // sheet's pointer in it, after the sheet has gone: the press itself lets go.
    auto panelHold = ScanLoginViewModel::forSheet(model);
    auto windowHold = ScanLoginViewModel::forSheet(model);
    // Starts as false, so the true expected after the first press proves that the callback ran
    // while the loop was still going. The second press must then turn it back.
    bool runningAtClose = false;
    // The sheet gets its own hold, while the callback asks the shared model, so both closes report
    // on the same loop.
    const auto sheetOver = [&](const std::shared_ptr<ScanLoginViewModel>& hold) {
        return std::make_unique<ViewInspector>(
            ui::Node(ScanLoginSheet{hold, [&] { runningAtClose = model->isRunning(); }}));
    };
    auto panel = sheetOver(panelHold);
    auto window = sheetOver(windowHold);
    EXPECT_GE(panel->appearAll(), 1u);
    EXPECT_GE(window->appearAll(), 1u);
    queue.drain();
    // Both sheets have appeared, yet one request was begun: the second appearance joins the
    // running loop instead of starting another.
    EXPECT_EQ(client->begun, 1);

    EXPECT_TRUE(panel->get(ScanLoginSheet::cancelIdentifier).tap());
    EXPECT_TRUE(runningAtClose);
    queue.drain();
    EXPECT_TRUE(model->isRunning()) << "the window's sheet still shows the request";
    EXPECT_FALSE(model->hasEnded());
    EXPECT_EQ(model->shortCode.peek(), std::optional<std::string>("ABC123"));

    EXPECT_TRUE(window->get(ScanLoginSheet::cancelIdentifier).tap());
    EXPECT_FALSE(runningAtClose) << "the last sheet's press stops the loop before it closes";
    queue.drain();
    EXPECT_FALSE(model->isRunning());
    EXPECT_TRUE(model->hasEnded()) << "no sheet on screen shows it: nothing can complete it later";
    // Still one: closing the sheets in turn did not begin the request again.
    EXPECT_EQ(client->begun, 1);
}

TEST(ScanLoginSheetRenderTest, ZbarimgReadsTheSheetsCodeInBothAppearances) {
    // A missing tool fails the test instead of skipping it, so the check on the rendered code
    // cannot drop out unnoticed.
    if (!std::filesystem::exists("/usr/bin/zbarimg"))
        FAIL() << "zbarimg is missing (package zbar-tools): run scripts/install-deps";
    // Comes before the first view, since Qt picks its platform when the application object is
    // created.
    zentrova::ui::qt::OffscreenDesktop::use();
    auto model = std::make_shared<ScanSheetStandIn>();
    const std::string url = "zentrova://scan-login?code=ABC123&k=Zm9vYmFyYmF6cXV4";
    model->qrURL.set(url);
    model->shortCode.set("ABC123");
    const auto dir = zentrova::testing::TestEnvironment::buildDir() / "artifacts";
    std::filesystem::create_directories(dir);
    for (const bool dark : {false, true}) {
        auto env = dark ? ui::Environment::darkAppearance() : ui::Environment::light();
        // The check rests on a single still image, which should not depend on how far an animation
        // has got.
        env.reduceMotion = true;
        auto view = std::make_unique<zentrova::ui::qt::HostedView>(
            [model](const ui::Environment& e) { return ScanLoginSheet{model}.body(e); }, env);
        // The saved picture then includes the sheet's own background, so in the dark pass the code
        // is read from its white margin on a dark surface.
        view->setPaintsBackground(true);
        view->resize(view->idealSize());
        // Lets pending layout and paint events run after the resize, before the image is taken.
        zentrova::ui::qt::DesktopApplication::processEvents();
        const auto file = dir / (dark ? "scan-login-sheet-dark.png" : "scan-login-sheet-light.png");
        ASSERT_TRUE(view->saveImage(file));
        auto read = platform::BoundedCommandProcess::run(
            "/usr/bin/zbarimg", {"--quiet", "--raw", file.string()}, std::nullopt, std::chrono::seconds(30));
        EXPECT_EQ(read.exitCode, 0) << read.standardError;
        // With the raw option zbarimg prints the bare text and a newline for each code it finds,
        // so equality also shows that the picture holds exactly one readable code.
        EXPECT_EQ(read.standardOutput, url + "\n") << (dark ? "dark" : "light");
        // The view goes, and the events its removal leaves behind are handled, before the next
        // appearance builds its own.
        view.reset();
        zentrova::ui::qt::DesktopApplication::processEvents();
    }
}

TEST(ScanLoginSheetRelayIntegrationTest, ThePhonesApprovalClosesTheSheetAndHandsOverTheSecret) {
    zentrova::testing::LocalRelay relay;
    auto& queue = platform::MainQueue::shared();
    zentrova::testing::TempDir dir("scan-sheet");
    kit::PeltoDiagnostics diagnostics(dir / "diagnostics.json");
    const auto server = *platform::Url::parse(relay.baseURL());
    std::optional<kit::Credentials> credentials;
    std::shared_ptr<kit::SecureSecret> secret;
    auto model = std::make_shared<ScanLoginViewModel>(
        std::make_shared<kit::ScanLoginClient>(server, kit::PeltoAPI::defaultSession(), diagnostics),
        std::make_shared<kit::AccountClient>(server, kit::PeltoAPI::defaultSession(),
                                             kit::PeltoDiagnostics::shared()),
        server, kit::DeviceIdentity(std::make_shared<kit::InMemoryDeviceIDStorage>()), "Relay Computer",
        "1.0",
        [&](const kit::Credentials& c, std::shared_ptr<kit::SecureSecret> s,
            const std::optional<std::string>&) {
            credentials = c;
            secret = std::move(s);
        },
        LoginScheduling{queue.executor(), platform::Runtime::pool(), testsupport::systemSleeper()});
    // This test waits in real time for the relay, so a short interval lets the loop notice the
    // approval soon after it is given.
    model->pollInterval.set(std::chrono::milliseconds(200));
    int dismissals = 0;
    auto build = [&] {
        return std::make_unique<ViewInspector>(ui::Node(ScanLoginSheet{model, {}, [&] { ++dismissals; }}));
    };

    auto shown = build();
    shown->appearAll();
    // Waits for an error as well as for the code, so a failed request ends the wait at once and
    // the next assertion can print its message.
    ASSERT_TRUE(
        queue.runUntil([&] { return model->qrURL.peek().has_value() || model->errorMessage.peek(); }));
    ASSERT_TRUE(model->qrURL.peek()) << model->errorMessage.peek().value_or("");
    auto ready = build();
    // Going from the spinner to a ready code is a change too, and it must not dismiss the sheet.
    ready->runChanges(*shown);
    EXPECT_TRUE(ready->find(ScanLoginSheet::qrIdentifier));
    EXPECT_EQ(dismissals, 0);

    // A fixed value handed to the script in hex, so the test can check at the end that the very
    // same 32 bytes reached the credentials callback.
    const platform::Bytes phoneSecret(32, 0x5a);
    const auto phoneScript = zentrova::testing::TestEnvironment::sourceDir() / "testing/relay/phone.js";
    // This blocks the test while the script runs, and the queue is not drained meanwhile. The loop
    // picks up the approval in the runUntil that follows.
    auto phone = platform::BoundedCommandProcess::run(
        "/usr/bin/env",
        {"node", phoneScript.string(), "--relay", relay.baseURL(), "--token", "phone-token", "--secret",
         platform::Hex::encode(phoneSecret), "--qr", *model->qrURL.peek()},
        std::nullopt, std::chrono::seconds(30));
    ASSERT_EQ(phone.exitCode, 0) << phone.standardOutput << phone.standardError;
    ASSERT_TRUE(queue.runUntil([&] { return credentials.has_value(); }, std::chrono::seconds(20)))
        << model->errorMessage.peek().value_or("");

    // Built once the credentials have arrived. The phase must read as succeeded by then, or the
    // comparison with the ready tree would find nothing to dismiss on.
    auto done = build();
    done->runChanges(*ready);
    EXPECT_EQ(dismissals, 1);
    EXPECT_EQ(credentials->loginMethod, "scan");
    ASSERT_TRUE(secret);
    EXPECT_EQ(secret->data(), phoneSecret);
    // The callback moved its reference to the secret into this test, which clears the bytes when
    // it has compared them.
    secret->wipe();
}

} // namespace scan_sheet_test
