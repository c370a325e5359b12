/*
 * Tests the usage window's view, both as a node tree read through an inspector and as real Qt
 * widgets drawn without a display. The fixture gives the view a real window model over a fake app.
 * A test changes the app's data or acts on a control, then reads the result from the model or from
 * a newly built tree. Hosted tests must let Qt process its events after an action before they
 * check its effect.
 */
#include "app/UI/Usage/UsagePanelWindowView.hpp"

#include "UsageWindowFixtures.hpp"
#include "UsageWindowTestSupport.hpp"
#include "app/Localization/AppResources.hpp"
#include "kit/Usage/UsageLanguage.hpp"
#include "platform/ui/ViewInspector.hpp"
#include "platform/ui/qt/DesktopApplication.hpp"
#include "platform/ui/qt/HostedView.hpp"
#include "testing/TestEnvironment.hpp"

#include <QComboBox>
#include <QKeySequence>
#include <QShortcut>
#include <QWidget>
#include <gtest/gtest.h>

using namespace zentrova;
using namespace zentrova::app;
using usagewindowtest::FakeUsageWindowModel;

namespace {

struct UsageWindowViewFixture : ::testing::Test {
    // The platform variable has to be set before the application object exists, since Qt reads it
    // when that object is created.
    static void SetUpTestSuite() {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ui::qt::DesktopApplication::ensure();
    }
    platform::MainQueue queue;
    platform::ManualClock clock{usagewindowtest::fixtureNow()};
    platform::ManualSleeper sleeper{clock};
    FakeUsageWindowModel app{queue.executor()};
    // The save panel is null: no test here exports.
    std::shared_ptr<UsagePanelWindowModel> model =
        UsagePanelWindowModel::make({&app, queue.executor(), &sleeper, &clock, nullptr, "Asia/Shanghai"});
    UsagePanelWindowView view{model};

    UsageWindowViewFixture() { app.data = usagewindowtest::fixturePanel(usagewindowtest::fixtureSnapshot()); }
    ~UsageWindowViewFixture() override {
        ui::qt::DesktopApplication::processEvents();
        // A refresh's busy state waits on the virtual clock: let it end, or its task is still asleep
        // when the queue goes.
        queue.drain();
        // Three seconds are more than the two a busy state lasts, so a refresh begun at any point
        // in a test has ended by then.
        sleeper.advance(std::chrono::seconds(3));
        queue.drain();
        model.reset();
        queue.drain();
    }
    static ui::Environment appearance(bool dark) {
        ui::Environment env;
        env.colorScheme = dark ? ui::ColorScheme::dark : ui::ColorScheme::light;
        env.reduceMotion = true;
        return env;
    }
};

} // namespace

TEST_F(UsageWindowViewFixture, SidebarStalenessLineAndTitleFollowTheModel) {
    // Built once for the first state; the checks after a data change build a new inspector, so
    // they read a tree made from the new data.
    ui::ViewInspector inspector{ui::Node(view)};
    const auto usage = inspector.get("zentrova.usage.sidebar.usage");
    const auto settings = inspector.get("zentrova.usage.sidebar.settings");
    EXPECT_EQ(inspector.identifiers().front(), "zentrova.usage.sidebar.usage");
    // The weight marks the current page: semibold for usage, regular for settings.
    EXPECT_EQ(usage.findAll(ui::NodeKind::text).front().environment().font.weight, ui::FontWeight::semibold);
    EXPECT_EQ(settings.findAll(ui::NodeKind::text).front().environment().font.weight,
              ui::FontWeight::regular);
    EXPECT_EQ(inspector.get("zentrova.usage.sidebar-footer").label(), AppResources::tr("本机 · ") + "desk");
    EXPECT_EQ(view.title(), AppResources::tr("用量"));

    app.data.isStale = true;
    app.data.updatedText = "3 分钟前";
    EXPECT_EQ(ui::ViewInspector{ui::Node(view)}.get("zentrova.usage.staleness").label(),
              AppResources::tr("数据较旧 · ") + "3 分钟前");
    app.data.isStale = false;
    EXPECT_EQ(ui::ViewInspector{ui::Node(view)}.get("zentrova.usage.staleness").label(), "3 分钟前");

    // Tapping the row changes the model's page, and the title follows from there.
    ASSERT_TRUE(settings.tap());
    EXPECT_EQ(model->page(), UsagePanelPage::settings);
    EXPECT_EQ(view.title(), AppResources::tr("设置"));
}

TEST_F(UsageWindowViewFixture, BothPagesRenderAtBothSizesInBothAppearances) {
    const auto artifacts = zentrova::testing::TestEnvironment::buildDir() / "artifacts";
    std::filesystem::create_directories(artifacts);
    // Held to the end of the test, so every picture is drawn in the same language.
    kit::UsageLanguage::Pin chinese(domain::ZVLanguage::zhHans);
    for (auto page : UsagePanelPages::allCases) {
        model->setPage(page);
        for (bool dark : {false, true}) {
            // Two sizes in two appearances make four pictures per page. The width alone tells the
            // sizes apart in the file name, so a further size needs a width of its own or it
            // overwrites another picture.
            for (const auto size : {ui::Size{900, 600}, ui::Size{760, 520}}) {
                ui::qt::HostedView hosted([this](const ui::Environment& env) { return view.body(env); },
                                          appearance(dark));
                hosted.resize(size);
                ui::qt::DesktopApplication::processEvents();
                const auto name = "usage-window-" + std::string(UsagePanelPages::rawValue(page)) +
                                  (dark ? "-dark-" : "-light-") +
                                  std::to_string(static_cast<int>(size.width)) + ".png";
                ASSERT_TRUE(hosted.saveImage(artifacts / name)) << name;
                // A picture can be saved and still show next to nothing; the size floor catches
                // that.
                EXPECT_GT(std::filesystem::file_size(artifacts / name), 5000u) << name;
            }
        }
    }
}

TEST_F(UsageWindowViewFixture, ControlRRefreshesAndTheRealPickerChangesTheHeading) {
    ui::qt::HostedView hosted([this](const ui::Environment& env) { return view.body(env); },
                              appearance(false));
    // Redraws the hosted view on every model change. The handler refers to a local object, so it
    // has to be taken off again before the test returns.
    model->setOnChange([&hosted] { hosted.update(); });
    hosted.resize({900, 600});
    auto* widget = static_cast<QWidget*>(hosted.nativeWidget());
    widget->show();
    ui::qt::DesktopApplication::processEvents();

    QShortcut* refresh = nullptr;
    for (auto* shortcut : widget->findChildren<QShortcut*>())
        if (shortcut->key() == QKeySequence(QStringLiteral("Ctrl+R")))
            refresh = shortcut;
    ASSERT_NE(refresh, nullptr);
    // Emitting the signal stands in for the key press, which would need a window with keyboard
    // focus.
    emit refresh->activated();
    ui::qt::DesktopApplication::processEvents();
    EXPECT_EQ(app.refreshes, 1);
    EXPECT_TRUE(model->isRefreshing());

    QComboBox* period = nullptr;
    // The picker is recognised by its three entries, one per period. With a fourth period none
    // would match and the test would stop at the assertion below.
    for (auto* combo : widget->findChildren<QComboBox*>())
        if (combo->count() == 3)
            period = combo;
    ASSERT_NE(period, nullptr);
    const auto month = QString::fromStdString(kit::title(kit::UsageSpendPeriod::month));
    // findText gives -1 when no entry has the text, hence the check before the index is used.
    const int index = period->findText(month);
    ASSERT_GE(index, 0);
    period->setCurrentIndex(index);
    // Qt emits activated only when the user chooses an entry, not from setCurrentIndex, so the
    // test sends it itself.
    emit period->activated(index);
    ui::qt::DesktopApplication::processEvents();
    EXPECT_EQ(model->spendPeriod(), kit::UsageSpendPeriod::month);
    // The placeholder takes the period's title, so the heading matches only if the new period
    // reached the view.
    const auto heading = AppResources::tr("用量（%@）", {kit::title(kit::UsageSpendPeriod::month)});
    const auto texts = ui::ViewInspector{ui::Node(view)}.texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), heading), texts.end());
    widget->hide();
    model->setOnChange({}); // the hosted view goes before the busy state ends
}
