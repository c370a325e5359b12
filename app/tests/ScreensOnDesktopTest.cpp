// Every window and panel page of the application as the desktop shows it, in English and in
// Chinese, on a 1280 × 800 screen: the application's own delegate, host and views over a central
// model, on Qt's offscreen platform. From the laid-out views: no text is wrapped, cut or shrunk
// while its row leaves room for its line, no control is narrower than its title, nothing stands
// past its view's edge, every symbol has a picture; the windows stand on the screen, and a window
// opened covers none of those open before it while the screen has a place for it that covers none (a
// sheet or alert over its own window aside). Each scene's pictures are kept in
// artifacts/screens-<language> and hold more than one colour. The walk is made with the mouse: no
// window shows a focus ring, and no question that cannot be undone makes its destructive button the
// one Return presses.

#include "app/AppMain/AccountModelFactories.hpp"
#include "app/AppMain/AppLifecycleDelegate.hpp"
#include "app/AppMain/HealthWindowFactory.hpp"
#include "app/AppMain/QtShellHost.hpp"
#include "app/AppMain/SessionWindowFactory.hpp"
#include "app/AppMain/ShellViews.hpp"
#include "app/AppMain/ZentrovaShellModel.hpp"
#include "app/Dashboard/PanelPage.hpp"
#include "app/Mirror/Controller/MirrorEngineControl.hpp"
#include "app/Mirror/Controller/MirrorSettingsBox.hpp"
#include "app/Mirror/Controller/TerminalMirrorController.hpp"
#include "app/UI/Health/EnvironmentCheckView.hpp"
#include "app/UI/Health/OnboardingView.hpp"
#include "app/UI/Kit/MBPillButton.hpp"
#include "app/UI/Kit/MBRow.hpp"
#include "app/UI/Login/LoginView.hpp"
#include "app/UI/Login/ScanLoginSheet.hpp"
#include "app/UI/Panel/MenuBarFallback.hpp"
#include "app/UI/Panel/PanelFooterView.hpp"
#include "app/UI/Panel/StatusScreenView.hpp"
#include "app/UI/Panel/ZentrovaPanelView.hpp"
#include "app/tests/HealthViewsTestSupport.hpp"
#include "app/tests/ZentrovaModelTestPeer.hpp"
#include "domain/Localization/ZVLanguage.hpp"
#include "platform/Files.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/ui/qt/DesktopApplication.hpp"
#include "platform/ui/qt/ScreenInspection.hpp"
#include "platform/ui/qt/WindowPlacement.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace screens_on_desktop_test {

using namespace zentrova;
using namespace zentrova::app;
using namespace zentrova::app::healthviews;
using zentrova::ui::qt::ScreenInspection;
using Page = PanelPage::Case;

constexpr double screenWidth = 1280, screenHeight = 800;

/// Qt's offscreen platform with one screen of 1280 × 800 and the interface language `language`
/// ("en", "zh_CN"); both must be set before the process reads either.
void useDesktop(const char* language) {
    ::setenv("LANGUAGE", language, 1);
    static zentrova::testing::TempDir config{"zv-screen"};
    const auto file = config.path() / "screen.json";
    platform::Files::writeAtomically(
        file, R"({"screens": [{"name": "screen", "x": 0, "y": 0, "width": 1280, "height": 800,
                   "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    const std::string platform = "offscreen:configfile=" + file.string();
    ::setenv("QT_QPA_PLATFORM", platform.c_str(), 1);
    ui::qt::DesktopApplication::ensure();
}

/// A word for the window in its picture's name: "panel", "sheet", or its title's ASCII letters.
std::string fileWord(const ScreenInspection::Window& window) {
    if (window.popup)
        return "panel";
    std::string word;
    for (char c : window.title)
        if (std::isalnum(static_cast<unsigned char>(c)) && static_cast<unsigned char>(c) < 0x80)
            word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (window.dialog)
        return "sheet" + (word.empty() ? "" : "-" + word);
    return word.empty() ? "window" : word;
}

double overlap(const ui::Rect& a, const ui::Rect& b) {
    const double w = std::min(a.maxX(), b.maxX()) - std::max(a.x, b.x);
    const double h = std::min(a.maxY(), b.maxY()) - std::max(a.y, b.y);
    return w > 0 && h > 0 ? w * h : 0;
}

/// A place on the screen for a window of `size` that covers none of `open`: at the screen's edges or
/// beside an open window, searched by brute force; none when there is no such place.
std::optional<ui::Point> freePlace(ui::Size size, const std::vector<ui::Rect>& open) {
    const double gap = ui::qt::WindowPlacement::gap;
    std::vector<double> xs{0, screenWidth - size.width}, ys{0, screenHeight - size.height};
    for (const auto& o : open) {
        for (double x : {o.x - gap - size.width, o.maxX() + gap, o.x, o.maxX() - size.width})
            xs.push_back(x);
        for (double y : {o.y - gap - size.height, o.maxY() + gap, o.y, o.maxY() - size.height})
            ys.push_back(y);
    }
    for (double x : xs)
        for (double y : ys) {
            if (x < 0 || y < 0 || x + size.width > screenWidth || y + size.height > screenHeight)
                continue;
            const ui::Rect place{x, y, size.width, size.height};
            if (std::none_of(open.begin(), open.end(),
                             [&](const ui::Rect& o) { return overlap(place, o) > 0; }))
                return ui::Point{x, y};
        }
    return std::nullopt;
}

/// A mirror engine and service that do nothing, for a terminal mirror that is switched off.
class IdleMirrorEngine final : public MirrorEngineControl {
public:
    platform::Async<void> start(std::chrono::milliseconds) override { co_return; }
    platform::Async<void> stop() override { co_return; }
    platform::Async<void> stopAndEndRunning() override { co_return; }
    platform::Async<void> tick() override { co_return; }
    platform::Async<MirrorPurgeResult> purgeAll(std::optional<UsageAccountContext>) override {
        co_return MirrorPurgeResult{};
    }
    platform::Async<std::vector<std::string>> runningPeltoSessionIds() override {
        co_return std::vector<std::string>{};
    }
    platform::Async<TerminalMirrorStatus> status() override { co_return TerminalMirrorStatus{}; }
};

class IdleMirrorService final : public MirrorServiceControl {
public:
    platform::Async<void> start() override { co_return; }
    platform::Async<void> stop() override { co_return; }
};

/// A central model in a test data home with the application's login models, a permission probe that
/// answers what the test set, and openers that only record.
struct ScreenWorld {
    ScreenWorld()
        : world(nullptr, *platform::Url::parse("http://127.0.0.1:1"), [this](ZentrovaModelParts& parts) {
            parts.permissionProbe = probe;
            parts.terminalCommandOpener = terminal;
            parts.desktopOpener = opener;
            // The system's line as a computer gives it: its name's words, then a kernel release whose
            // hyphens the line breaking rules would break at.
            parts.systemVersionProvider = [] {
                return std::string("Debian GNU/Linux 12 (bookworm) · 7.3.0-fc-v793");
            };
            installAccountModelFactories(parts);
            installKeychainStores(parts, true);
        }) {}

    std::shared_ptr<ZentrovaModel> model() const { return world.model; }
    void onMain(const std::function<void()>& body) const { world.onMain(body); }
    /// A terminal mirror the user switched off, which the dashboard offers to switch on.
    void addMirrorSwitchedOff() {
        world.defaults->set(TerminalMirrorController::enabledKey, false);
        TerminalMirrorController::Parts p;
        p.defaults = world.defaults;
        p.box = std::make_shared<MirrorSettingsBox>();
        p.claude = std::make_shared<IdleMirrorEngine>();
        p.codex = std::make_shared<IdleMirrorEngine>();
        p.dsh = std::make_shared<IdleMirrorEngine>();
        p.openStatus = std::make_shared<IdleMirrorService>();
        p.publishNotify = [](bool, bool) -> platform::Async<void> { co_return; };
        p.disconnectPresence = []() -> platform::Async<void> { co_return; };
        p.credentialsBound = [] { return false; };
        p.stateDirectory = world.home.path() / "mirror";
        p.mainExecutor = testsupport::ModelWorld::queue().executor();
        p.clock = world.clock;
        p.sleeper = world.sleeper;
        onMain([&] {
            ZentrovaModelTestPeer::terminalMirror(*world.model)
                .set(TerminalMirrorController::make(std::move(p)));
        });
    }
    void setPermissions(const PermissionSnapshot& snapshot) {
        probe->answer = snapshot;
        onMain([&] { ZentrovaModelTestPeer::permissions(*world.model).set(snapshot); });
    }

    std::shared_ptr<AnsweringPermissionProbe> probe = std::make_shared<AnsweringPermissionProbe>();
    std::shared_ptr<RecordingTerminalOpener> terminal = std::make_shared<RecordingTerminalOpener>();
    std::shared_ptr<zentrova::testing::FakeDesktopOpener> opener =
        std::make_shared<zentrova::testing::FakeDesktopOpener>();
    testsupport::ModelWorld world;
};

/// The application on the offscreen desktop: the delegate with the Qt host and the application's
/// views over a central model in a test data home.
class Desktop {
public:
    explicit Desktop(std::string language)
        : language_(std::move(language))
        , artifacts_(zentrova::testing::TestEnvironment::buildDir() / "artifacts" /
                     ("screens-" + language_)) {
        std::filesystem::remove_all(artifacts_);
        std::filesystem::create_directories(artifacts_);
        world_.setPermissions(linuxSnapshot(PermissionState::denied, PermissionState::denied));
        world_.onMain([&] { ZentrovaModelTestPeer::dependencies(model()).set(nothingInstalled()); });
        delegate_ = AppLifecycleDelegate::make({
            .host = &host_,
            .makeModel = [this] { return std::make_unique<ZentrovaShellModel>(world_.model()); },
            .sessions = std::make_shared<SessionWindowFactory>(),
            .homeMove = nullptr,
            .panelViews = std::make_shared<ShellPanelViews>(),
            .health = std::make_shared<HealthWindowFactory>(),
            .startWatchdog = {},
            .logDirectory = logs_.path(),
            .qaPanel = {},
            .notifications = &center_,
            .releaseIdleMemory = [] {},
            .mainExecutor = testsupport::ModelWorld::queue().executor(),
            .sleeper = world_.world.sleeper.get(),
            .quitBegins = {},
        });
        delegate_->prepareLaunch();
        delegate_->finishLaunch();
        settle();
    }
    ~Desktop() {
        delegate_.reset();
        settle();
    }

    ZentrovaModel& model() const { return *world_.model(); }
    AppLifecycleDelegate& delegate() const { return *delegate_; }
    ScreenWorld& world() { return world_; }
    void onMain(const std::function<void()>& body) const {
        world_.onMain(body);
        settle();
    }

    /// Lets the model's work, the views' updates and the windows' layouts run to their end.
    void settle() const {
        for (int i = 0; i < 8; ++i) {
            world_.world.advance(std::chrono::milliseconds(100));
            ui::qt::DesktopApplication::processEvents();
        }
    }

    /// Checks what the desktop shows now, named `scene` in the pictures' names and the failures.
    void check(const std::string& scene) const {
        settle();
        const auto windows = ScreenInspection::windows();
        ASSERT_FALSE(windows.empty()) << scene;
        const ui::Rect screen{0, 0, screenWidth, screenHeight};
        for (std::size_t i = 0; i < windows.size(); ++i) {
            const auto& w = windows[i];
            const std::string name = scene + " / " + (w.popup ? "panel" : w.title);
            const std::string file = scene + "-" + std::to_string(i) + "-" + fileWord(w) + ".png";
            const auto picture = ScreenInspection::savePicture(w, artifacts_ / file);
            EXPECT_TRUE(picture.saved) << name;
            EXPECT_TRUE(picture.varied) << name << ": the picture is of one colour";
            std::string cramped;
            for (const auto& line : w.cramped)
                cramped += "\n  " + line;
            EXPECT_TRUE(w.cramped.empty()) << name << " (" << language_ << "):" << cramped;
            EXPECT_GE(w.frame.x, screen.x) << name;
            EXPECT_GE(w.frame.y, screen.y) << name;
            EXPECT_LE(w.frame.maxX(), screen.maxX()) << name;
            EXPECT_LE(w.frame.maxY(), screen.maxY()) << name;
            if (w.presenter)
                checkCovers(w, name);
            EXPECT_FALSE(w.focusRing) << name << ": a focus ring after mouse-only input";
            for (const auto& button : w.buttons)
                if (button.destructive) {
                    EXPECT_FALSE(button.isDefault) << name << ": Return presses \"" << button.title << "\"";
                }
        }
    }

    /// Presses the row with `identifier`, which asks before it destroys something: the question
    /// shows with its window and is answered by its button that destroys nothing.
    void askAndCancel(const std::string& identifier, const std::string& scene) const {
        ASSERT_TRUE(ScreenInspection::click(identifier)) << scene;
        check(scene);
        const auto windows = ScreenInspection::windows();
        const auto alert =
            std::find_if(windows.begin(), windows.end(), [](const ScreenInspection::Window& w) {
                return std::any_of(w.buttons.begin(), w.buttons.end(),
                                   [](const auto& b) { return b.destructive; });
            });
        ASSERT_NE(alert, windows.end()) << scene << ": no question with a destructive button";
        const auto keep = std::find_if(alert->buttons.begin(), alert->buttons.end(),
                                       [](const auto& b) { return !b.destructive; });
        ASSERT_NE(keep, alert->buttons.end()) << scene;
        ASSERT_TRUE(ScreenInspection::press(*alert, keep->title)) << scene;
        settle();
    }

    /// A sheet covers the card it is presented from, so that nothing of the card shows around it,
    /// and stands centred on it where the screen lets it.
    static void checkCovers(const ScreenInspection::Window& sheet, const std::string& name) {
        const ui::Rect card{
            std::max(0.0, sheet.presenter->x), std::max(0.0, sheet.presenter->y),
            std::min(screenWidth, sheet.presenter->maxX()) - std::max(0.0, sheet.presenter->x),
            std::min(screenHeight, sheet.presenter->maxY()) - std::max(0.0, sheet.presenter->y)};
        const ui::Rect& f = sheet.frame;
        EXPECT_TRUE(f.x <= card.x + 0.5 && f.maxX() >= card.maxX() - 0.5 && f.y <= card.y + 0.5 &&
                    f.maxY() >= card.maxY() - 0.5)
            << name << ": the sheet at " << f.x << "," << f.y << " " << f.width << "×" << f.height
            << " leaves the card under it showing, at " << card.x << "," << card.y << " " << card.width << "×"
            << card.height;
        const bool heldAcross = f.x < 0.5 || f.maxX() > screenWidth - 0.5;
        const bool heldDown = f.y < 0.5 || f.maxY() > screenHeight - 0.5;
        if (!heldAcross) {
            EXPECT_NEAR(f.x + f.width / 2, card.x + card.width / 2, 1)
                << name << ": the sheet is off the card's centre";
        }
        if (!heldDown) {
            EXPECT_NEAR(f.y + f.height / 2, card.y + card.height / 2, 1)
                << name << ": the sheet is off the card's centre";
        }
    }

    /// The window on the desktop whose views carry `identifier` (the tray's panel for "panel").
    static ScreenInspection::Window window(const std::string& identifier) {
        for (auto& w : ScreenInspection::windows())
            if (identifier == "panel"
                    ? w.popup
                    : std::count(w.identifiers.begin(), w.identifiers.end(), identifier) > 0)
                return w;
        ADD_FAILURE() << "no window shows " << identifier;
        return {};
    }

    /// Opens the phone's sign-in sheet from the card in the window showing `where`, checks the
    /// desktop as `scene` and closes the sheet again.
    void checkSignInSheet(const std::string& where, const std::string& scene) const {
        ASSERT_TRUE(ScreenInspection::click(LoginView::scanIdentifier, window(where))) << scene;
        check(scene);
        ASSERT_TRUE(ScreenInspection::click(ScanLoginSheet::cancelIdentifier)) << scene;
        settle();
    }

    /// Opens a window with `show` and checks the desktop, named `scene`: the new window covers no
    /// window open before it while the screen has a place for it that covers none of them.
    void open(const std::function<void()>& show, const std::string& scene) const {
        std::vector<ScreenInspection::Window> before;
        for (auto& w : ScreenInspection::windows())
            if (!w.dialog && !w.popup)
                before.push_back(std::move(w));
        show();
        settle();
        for (const auto& w : ScreenInspection::windows()) {
            const bool old =
                std::any_of(before.begin(), before.end(),
                            [&](const ScreenInspection::Window& o) { return o.widget == w.widget; });
            if (old || w.dialog || w.popup)
                continue;
            std::vector<ui::Rect> others;
            for (const auto& o : before)
                others.push_back(o.frame);
            for (const auto& o : before)
                if (overlap(w.frame, o.frame) > 0)
                    if (const auto free = freePlace(w.frame.size(), others))
                        ADD_FAILURE()
                            << scene << ": \"" << w.title << "\" opened at " << w.frame.x << "," << w.frame.y
                            << " over \"" << o.title << "\" at " << o.frame.x << "," << o.frame.y << " "
                            << o.frame.width << "×" << o.frame.height
                            << ", while the screen has room for it at " << free->x << "," << free->y;
        }
        check(scene);
    }

    /// Checks the panel at `page` (the model's current page).
    void checkPage(const PanelPage& page, const std::string& scene) {
        onMain([&] { model().setPanelPage(page); });
        check(scene);
    }

private:
    std::string language_;
    std::filesystem::path artifacts_;
    zentrova::testing::TempDir logs_{"zv-screen-logs"};
    ScreenWorld world_;
    app::QtShellHost host_{testsupport::ModelWorld::queue()};
    platform::NotificationCenter center_;
    std::shared_ptr<AppLifecycleDelegate> delegate_;
};

void walkThroughTheApplication(const std::string& language) {
    Desktop desktop(language);
    // A first start without a tray: the window that stands for the panel, the guide and the
    // environment check, side by side.
    desktop.open([&] { desktop.delegate().showFallbackWindow(); }, "fallback");
    // The ring is the keyboard's: Tab shows it (the next click takes it away).
    ScreenInspection::tab(Desktop::window(PanelWindowView::identifier));
    EXPECT_TRUE(Desktop::window(PanelWindowView::identifier).focusRing) << "Tab shows no focus ring";
    desktop.open([&] { desktop.delegate().showOnboarding(); }, "onboarding");
    desktop.open([&] { desktop.delegate().showEnvironmentCheckWindow(); }, "environment-check");
    // "Later" on the setup list: the sign-in card takes its place in the fallback window and the panel.
    ASSERT_TRUE(
        ScreenInspection::click(std::string(MBPillButton::identifierPrefix) + StatusScreenView::skipID));
    desktop.check("later");
    // It holds the card without growing to the screen's height, its footer in view.
    double quietWidth = 0;
    for (const auto& w : ScreenInspection::windows()) {
        if (std::count(w.identifiers.begin(), w.identifiers.end(), PanelWindowView::identifier)) {
            EXPECT_LT(w.frame.height, screenHeight - 40) << "the window that stands for the panel";
            quietWidth = w.frame.width;
        }
    }
    // A message in the panel (what "Show logs" says without a program to open the folder): the
    // window stays within the screen and the message shows whole in it.
    desktop.onMain([&] {
        ZentrovaModelTestPeer::errorMessage(desktop.model())
            .set(std::string("Could not open the logs folder: no program on this computer opens folders. "
                             "The logs are in /home/user/.zentrova/logs."));
    });
    desktop.check("later-message");
    EXPECT_TRUE(ScreenInspection::shownWhole(ZentrovaPanelView::errorBannerIdentifier))
        << "the message is cut at the window's or the screen's edge";
    // The cards above it scroll inside the panel, not the window as a whole: the footer stays in
    // sight and no scroll bar widens the window.
    EXPECT_TRUE(ScreenInspection::shownWhole(PanelFooterView::quitIdentifier))
        << "the footer is out of sight";
    for (const auto& w : ScreenInspection::windows()) {
        if (std::count(w.identifiers.begin(), w.identifiers.end(), PanelWindowView::identifier)) {
            EXPECT_EQ(w.frame.width, quietWidth) << "the window scrolls as a whole";
        }
    }
    desktop.onMain([&] { ZentrovaModelTestPeer::errorMessage(desktop.model()).set(std::nullopt); });
    // The phone's sign-in sheet over the card of the window that stands for the panel, and over the panel.
    desktop.checkSignInSheet(PanelWindowView::identifier, "window-sign-in-sheet");
    desktop.delegate().showPopover();
    desktop.check("signed-out-panel");
    desktop.checkSignInSheet("panel", "sign-in-sheet");
    // The guide's pairing step with its sign-in card, the sheet over that card, and the steps after it.
    desktop.onMain([&] { desktop.model().advanceOnboarding(); });
    desktop.check("onboarding-pairing");
    desktop.checkSignInSheet(OnboardingView::identifier, "onboarding-sign-in-sheet");
    desktop.onMain([&] { desktop.model().advanceOnboarding(); });
    desktop.check("onboarding-permissions");
    desktop.onMain([&] { desktop.model().advanceOnboarding(); });
    desktop.check("onboarding-complete");

    // Signed in, with everything installed: each page of the panel.
    desktop.onMain([&] {
        ZentrovaModelTestPeer::dependencies(desktop.model()).set(everythingInstalled());
        ZentrovaModelTestPeer::credentialsExist(desktop.model()).set(true);
    });
    desktop.delegate().showPopover();
    for (const auto& [page, name] : std::vector<std::pair<PanelPage, std::string>>{
             {PanelPage(), "home"},
             {PanelPage(Page::sendFiles), "send-files"},
             {PanelPage(Page::settings), "settings"},
             {PanelPage(Page::boundPhone), "bound-phone"},
             {PanelPage(Page::fileAccess), "file-access"},
             {PanelPage(Page::permissions), "permissions"},
             {PanelPage(Page::mirrorExclusions), "mirror-exclusions"},
             {PanelPage(Page::environment), "environment"},
             {PanelPage(Page::agents), "agents"},
             {PanelPage::agentDetail("codex"), "agent-codex"},
             {PanelPage(Page::advanced), "advanced"},
             {PanelPage(Page::devices), "devices"},
         })
        desktop.checkPage(page, "panel-" + name);
    // The environment check's details, with the system's line.
    desktop.checkPage(PanelPage(Page::environment), "panel-environment");
    ASSERT_TRUE(ScreenInspection::click(EnvironmentCheckView::detailsDisclosure, Desktop::window("panel")));
    desktop.check("panel-environment-details");
    // The dashboard's offer to switch the terminal mirror back on.
    desktop.world().addMirrorSwitchedOff();
    desktop.checkPage(PanelPage(), "panel-home-mirror-off");
    // With a mirror the advanced page offers to delete what it uploaded.
    desktop.checkPage(PanelPage(Page::advanced), "panel-advanced-mirror");
    // Its questions that cannot be undone.
    for (const std::string row : {"purge", "unbind"})
        desktop.askAndCancel(std::string(MBRow::identifierPrefix) + row, "panel-advanced-ask-" + row);

    // The windows a signed-in user opens from the panel.
    desktop.open([&] { desktop.delegate().showSessionWindow(); }, "sessions");
    desktop.open([&] { desktop.delegate().showUsagePanelWindow(UsageWindowPage::usage); }, "usage");
    desktop.open([&] { desktop.delegate().showUsagePanelWindow(UsageWindowPage::settings); },
                 "usage-settings");
}

TEST(ScreensOnDesktopTest, EveryWindowAndPanelPageInEnglish) {
    useDesktop("en");
    ASSERT_EQ(domain::ZVLanguage::resolved(), domain::ZVLanguage::en);
    walkThroughTheApplication("en");
}

TEST(ScreensOnDesktopTest, EveryWindowAndPanelPageInChinese) {
    useDesktop("zh_CN");
    ASSERT_EQ(domain::ZVLanguage::resolved(), domain::ZVLanguage::zhHans);
    walkThroughTheApplication("zh");
}

} // namespace screens_on_desktop_test
