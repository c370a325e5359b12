/*
 * Renders the component gallery off screen and checks it through what a user or an accessibility
 * client meets: saved images, row heights, switch clicks, names and descriptions. The fixture
 * hosts a view whose body is drawn from a gallery it owns, so a click on the view changes state
 * that the tests read back from the gallery. Identifiers ending in -light and -dark address the
 * same element in either palette. The sessions test puts a second view over the same gallery and
 * must wait on the main queue until the sample is loaded.
 */
#include "app/UI/KitGallery.hpp"

#include "platform/runtime/MainQueue.hpp"
#include "platform/runtime/Runtime.hpp"
#include "platform/runtime/Sleeper.hpp"
#include "platform/ui/qt/HostedView.hpp"
#include "platform/ui/qt/tests/OffscreenDesktop.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <filesystem>

using namespace zentrova::app;
using namespace zentrova::ui;
using namespace zentrova::ui::qt;

namespace {

class KitGalleryTest : public ::testing::Test {
protected:
    // Runs once before the first fixture object is built, so the offscreen desktop is in place
    // before any view exists.
    static void SetUpTestSuite() { OffscreenDesktop::use(); }
    void SetUp() override {
        Environment env;
        env.reduceMotion = true;
        // The body callback captures the fixture and reads its gallery, so the view must not
        // outlive either.
        view = std::make_unique<HostedView>([this](const Environment& e) { return gallery.body(e); }, env);
        view->setPaintsBackground(true);
        view->resize(view->idealSize());
        DesktopApplication::processEvents();
    }
    void TearDown() override {
        // The view goes first and pending events run next, while the gallery that its callback
        // refers to is still alive.
        view.reset();
        DesktopApplication::processEvents();
    }

    /// Clicks the switch at the trailing end of a toggle row.
    void clickSwitchOf(const std::string& rowID) {
        auto row = view->frameOf(rowID).value();
        // The click lands 29 points in from the right edge, halfway down: a row ending at x = 300
        // is clicked at x = 271. A failed assertion here leaves only this helper, not the calling
        // test.
        ASSERT_TRUE(clickAt(row.maxX() - 10 - 19, row.y + row.height / 2));
    }
    bool clickAt(double x, double y) { return view->clickAt({x, y}); }

    KitGallery gallery{platform::MainQueue::shared(), platform::SystemSleeper::shared(),
                       platform::Runtime::pool()};
    std::unique_ptr<HostedView> view;
};

} // namespace

TEST_F(KitGalleryTest, RendersBothPalettesToAnImage) {
    // Kept as a build artefact for a person to look at.
    auto dir = zentrova::testing::TestEnvironment::buildDir() / "artifacts";
    std::filesystem::create_directories(dir);
    ASSERT_TRUE(view->saveImage(dir / "ui-gallery.png"));
    // The size is only a lower bound that catches an empty picture; no pixels are compared.
    EXPECT_GT(std::filesystem::file_size(dir / "ui-gallery.png"), 10000u);
    EXPECT_EQ(view->size().width, 2 * KitGallery::columnWidth);
}

TEST_F(KitGalleryTest, RowWithATileIsAtLeast44PointsHigh) {
    for (const char* id : {"zentrova.menubar.row.bound-phone-light", "zentrova.menubar.row.bound-phone-dark"})
        EXPECT_GE(view->frameOf(id).value().height, 44) << id;
    EXPECT_GE(view->frameOf("zentrova.menubar.row.advanced-light").value().height, 34);
    // Without a tile the row may be lower: at least 34 points but under 44.
    EXPECT_LT(view->frameOf("zentrova.menubar.row.advanced-light").value().height, 44);
}

TEST_F(KitGalleryTest, ClickingASwitchTogglesItsBindingUnlessDisabled) {
    ASSERT_TRUE(gallery.mirrorOn(false));
    clickSwitchOf("zentrova.menubar.toggle.mirror-light");
    EXPECT_FALSE(gallery.mirrorOn(false));
    // The argument selects the palette, true being dark. Clicking the light switch must leave the
    // dark one on, so the two palettes cannot share one binding.
    EXPECT_TRUE(gallery.mirrorOn(true));
    EXPECT_EQ(view->accessibleValue("zentrova.menubar.toggle.mirror-light"), "已关闭");
    clickSwitchOf("zentrova.menubar.toggle.mirror-light");
    EXPECT_TRUE(gallery.mirrorOn(false));

    // The click on this row must still be accepted, while its value reads off afterwards.
    clickSwitchOf("zentrova.menubar.toggle.notify-light");
    EXPECT_FALSE(gallery.notifyOn(false));
}

TEST_F(KitGalleryTest, AccessibleNamesCarryTheIdentifiers) {
    for (const char* id : {"zentrova.menubar.row.bound-phone-light", "zentrova.menubar.toggle.mirror-dark",
                           "zentrova.menubar.authorize-light", "gallery.copy-dark", "zentrova.menubar.back"})
        EXPECT_EQ(view->accessibleName(id), id);
    EXPECT_EQ(view->accessibleDescription("zentrova.menubar.row.bound-phone-light"), "已绑定的 iPhone, 2 台");
    EXPECT_EQ(view->accessibleDescription("zentrova.menubar.back"), "返回");
    int clicks = gallery.clicks();
    EXPECT_TRUE(view->click("zentrova.menubar.row.bound-phone-dark"));
    EXPECT_EQ(gallery.clicks(), clicks + 1);
}

TEST_F(KitGalleryTest, ShowsTheSessionsWindowOverItsSampleInBothPalettes) {
    HostedView sessions([this](const Environment& e) { return gallery.sessionsBody(e); },
                        view->environment());
    // Ends the observation on every way out, including a failed assertion that returns early. It
    // is declared after the sessions view and so destroyed before it, which keeps the callback
    // from reaching a view that is gone.
    struct Observing {
        KitGallery& gallery;
        std::uint64_t token;
        ~Observing() { gallery.stopObservingSessions(token); }
    } observing{gallery, gallery.observeSessions([&sessions] { sessions.setNeedsUpdate(); })};
    ASSERT_TRUE(zentrova::platform::MainQueue::shared().runUntil([this] { return gallery.sessionsReady(); },
                                                                 std::chrono::seconds(10)));
    sessions.resize({KitGallery::sessionsWidth, 2 * KitGallery::sessionsHeight});
    sessions.update();
    DesktopApplication::processEvents();
    const auto list = sessions.frameOf("zentrova.sessions.sidebar");
    ASSERT_TRUE(list);
    EXPECT_DOUBLE_EQ(list->width, 260);
    EXPECT_TRUE(sessions.frameOf("zentrova.sessions.transcript"));
    EXPECT_TRUE(sessions.frameOf("zentrova.sessions.row.gallery-parser"));
    auto dir = zentrova::testing::TestEnvironment::buildDir() / "artifacts";
    std::filesystem::create_directories(dir);
    ASSERT_TRUE(sessions.saveImage(dir / "ui-gallery-sessions.png"));
    EXPECT_GT(std::filesystem::file_size(dir / "ui-gallery-sessions.png"), 10000u);
}
