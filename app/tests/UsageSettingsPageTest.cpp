/*
 * Drives the usage settings page through a view inspector, with a fake window model in place of
 * the app. The tests read and tap controls by identifier and then look at what was stored:
 * defaults keys, database rows, alert settings or notes of activity. Settings can live in two
 * places, so several tests make the two disagree or remove the database to see which one decides.
 * No database is open until a test calls openDatabase().
 */
#include "app/UI/Usage/UsageSettingsPage.hpp"

#include "UsageWindowTestSupport.hpp"
#include "app/Localization/AppResources.hpp"
#include "app/Localization/AppWordings.hpp"
#include "app/UI/Kit/UsageWindowColors.hpp"
#include "app/Usage/UsageAlertStore.hpp"
#include "app/Usage/UsageSettings.hpp"
#include "db/KXDB.hpp"
#include "db/Models/Setting.hpp"
#include "db/Models/SettingSurface.hpp"
#include "db/Repositories/STRepository.hpp"
#include "platform/runtime/Sleeper.hpp"
#include "platform/ui/ViewInspector.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <algorithm>

using namespace zentrova;
using namespace zentrova::app;
using usagewindowtest::FakeUsageWindowModel;

namespace {

// The order of the members matters, since C++ builds them from top to bottom and destroys them in
// reverse. The model keeps a pointer to app and uses the queue's executor, so both must be
// declared before it, and the page comes last because it is built on the model.
struct SettingsPageFixture : ::testing::Test {
    platform::MainQueue queue;
    zentrova::testing::TempDir dir{"usagesettings"};
    FakeUsageWindowModel app{queue.executor()};
    std::shared_ptr<UsagePanelWindowModel> model =
        UsagePanelWindowModel::make({&app, queue.executor(), &platform::SystemSleeper::shared()});
    UsageSettingsPage page{model};

    // The body of a destructor runs before the members are destroyed, so work handled by this
    // drain still finds the page, model and app alive.
    ~SettingsPageFixture() override { queue.drain(); }
    void openDatabase() { app.database = std::make_shared<db::KXDB>(dir / "kx.sqlite3", false, false); }
    // Makes a new inspector from the page on each call. Call it again after a tap or a change of
    // state instead of keeping an old one.
    ui::ViewInspector inspect() const { return ui::ViewInspector{ui::Node(page)}; }
    // Needs an open database, as the pointer is used without a check. An empty result means that
    // no row has this key.
    std::optional<db::Setting> row(const std::string& key) const {
        return app.database->st().setting(db::SettingSurface::mac, key);
    }
    // Reads the value bound to the switch, which is what the page would show at this moment.
    bool toggleIsOn(const std::string& id) const {
        return inspect().get(id).node().contentAs<ui::ToggleContent>()->isOn.get();
    }
};

} // namespace

TEST_F(SettingsPageFixture, AnAgentsSettingsRowBeatsItsDefaultsKey) {
    openDatabase();
    UsageSettings::setBool(UsageSettings::agentSettingKey("codex"), UsageSettings::agentLegacyKey("codex"),
                           false, app.store, app.database, model->now());
    // Written straight to the defaults after setBool, so that the defaults say on while the
    // database row still says off. The switch can then show which of the two it follows.
    app.store.set("usageAgentEnabled.codex", true);
    EXPECT_FALSE(toggleIsOn("zentrova.usage.setting.agent.codex"));
    EXPECT_TRUE(toggleIsOn("zentrova.usage.setting.agent.kimi")); // neither row nor defaults: on
    app.database.reset();
    EXPECT_TRUE(toggleIsOn("zentrova.usage.setting.agent.codex")); // no database: the defaults decide
}

TEST_F(SettingsPageFixture, SwitchingAnAgentOffWritesBothAndNotesIt) {
    openDatabase();
    // Creates the row first, so that its revision can be compared after the tap.
    UsageSettings::setBool(UsageSettings::agentSettingKey("codex"), UsageSettings::agentLegacyKey("codex"),
                           true, app.store, app.database, model->now());
    const auto before = row("usage.agent_enabled.codex");
    ASSERT_TRUE(before);
    ASSERT_TRUE(inspect().get("zentrova.usage.setting.agent.codex").tap());
    EXPECT_EQ(app.store.value("usageAgentEnabled.codex"), platform::DefaultsValue(false));
    const auto after = row("usage.agent_enabled.codex");
    ASSERT_TRUE(after);
    EXPECT_EQ(after->valueJSON, "false");
    // The revision grows by exactly one, so a tap that wrote the row twice would fail here.
    EXPECT_EQ(after->rev, before->rev + 1);
    // Stops the test here if nothing was noted, because back() on an empty list is undefined.
    ASSERT_FALSE(app.activity.empty());
    EXPECT_EQ(app.activity.back(), AppResources::tr("用量统计：") + "Codex" + AppResources::tr(" 已") +
                                       AppWordings::switchState(false));
    EXPECT_FALSE(toggleIsOn("zentrova.usage.setting.agent.codex"));
}

TEST_F(SettingsPageFixture, QuotaSourcesWriteOnlyTheirDefaultsKey) {
    openDatabase();
    // Nothing is stored yet, so a source without a value counts as on, and the first tap switches
    // it off.
    EXPECT_TRUE(toggleIsOn("zentrova.usage.setting.quota-source.claude"));
    ASSERT_TRUE(inspect().get("zentrova.usage.setting.quota-source.claude").tap());
    EXPECT_EQ(app.store.value("usageQuotaSource.claude"), platform::DefaultsValue(false));
    // Unlike the agent switches, a quota source leaves no row in the database under its key.
    EXPECT_FALSE(row("usageQuotaSource.claude"));
    EXPECT_FALSE(toggleIsOn("zentrova.usage.setting.quota-source.claude"));
    EXPECT_TRUE(toggleIsOn("zentrova.usage.setting.quota-source.codex"));
}

TEST_F(SettingsPageFixture, TheQuotaAlertSwitchKeepsTheDailyCostSettings) {
    openDatabase();
    const UsageAlertStore store{app.database, app.machineID()};
    kit::UsageAlertSettings stored;
    // The quota value is the opposite of what the page shows at first, so the test can tell a
    // loaded value from the initial one. The daily cost values have no part in this switch and
    // serve to show whether saving overwrites them.
    stored.quotaEnabled = false;
    stored.dailyCostEnabled = true;
    stored.dailyCostTotalUSD = 12.5;
    ASSERT_TRUE(store.saveSettings(stored, model->now()));
    EXPECT_TRUE(toggleIsOn("zentrova.usage.setting.quota-alerts")); // before its section appears
    // Stored alert settings are read when the section appears. The count must be above zero, or no
    // appear action ran and the next check would mean nothing.
    EXPECT_GT(inspect().appearAll(), 0u);
    EXPECT_FALSE(toggleIsOn("zentrova.usage.setting.quota-alerts"));
    // The tap has to save the quota value together with the daily cost values already stored;
    // writing fresh settings would lose the 12.5 limit.
    ASSERT_TRUE(inspect().get("zentrova.usage.setting.quota-alerts").tap());
    const auto saved = store.loadSettings(model->now());
    EXPECT_TRUE(saved.quotaEnabled);
    EXPECT_TRUE(saved.dailyCostEnabled);
    EXPECT_EQ(saved.dailyCostTotalUSD, 12.5);

    // No database: the switch changes on screen only.
    app.database.reset();
    // The switch was on after the last tap, so this one turns it off in the page's own state, with
    // no store left to write to.
    ASSERT_TRUE(inspect().get("zentrova.usage.setting.quota-alerts").tap());
    EXPECT_FALSE(page.quotaAlertsOn.get());
}

TEST_F(SettingsPageFixture, TheDeleteDialogCancelsOrDeletes) {
    ASSERT_TRUE(inspect().get("zentrova.usage.delete-local").tap());
    auto shown = inspect();
    ASSERT_EQ(shown.presentedAlerts().size(), 1u);
    EXPECT_EQ(shown.presentedAlerts()[0].style, ui::Alert::Style::confirmationDialog);
    ASSERT_EQ(shown.presentedAlerts()[0].buttons.size(), 2u);
    // Cancelling has to close the dialog, delete nothing and leave no result line under the
    // button.
    shown.tapAlertButton(AppResources::tr("取消"));
    EXPECT_EQ(app.deletions, 0);
    EXPECT_FALSE(page.confirmDelete.get());
    EXPECT_FALSE(inspect().find(UsageSettingsPage::deletionLineIdentifier));

    // A confirmed deletion says under its button what it did.
    ASSERT_TRUE(inspect().get("zentrova.usage.delete-local").tap());
    inspect().tapAlertButton(AppResources::tr("删除（撤回云端快照）"));
    EXPECT_EQ(app.deletions, 1);
    EXPECT_FALSE(page.confirmDelete.get());
    // Deleting the local data does not leave reporting switched off.
    EXPECT_TRUE(app.reporting);
    EXPECT_EQ(inspect().get(UsageSettingsPage::deletionLineIdentifier).texts(),
              std::vector<std::string>{"deleted 1"});
}

TEST_F(SettingsPageFixture, HealthRows) {
    const auto texts = inspect().texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), AppResources::tr("还没有采集记录")), texts.end());

    kit::UsageHealthRow stale;
    stale.agent = "codex";
    stale.name = "Codex";
    stale.observedText = "3 分钟前";
    stale.errorCode = "E_READ";
    stale.isStale = true;
    // The rows are copies of one another, so all three keep the name "Codex"; they are told apart
    // by agent, which is part of the identifier.
    kit::UsageHealthRow fine = stale;
    fine.agent = "kimi";
    fine.errorCode.reset();
    fine.isStale = false;
    // Never observed: stale by the data, and said once, as not observed.
    kit::UsageHealthRow unseen = fine;
    unseen.agent = "dsh";
    unseen.observedText = "未观测";
    unseen.isStale = true;
    unseen.observed = false;
    app.data.health = {stale, fine, unseen};
    const auto inspector = inspect();
    const auto staleRow = inspector.get("zentrova.usage.health.codex");
    // The texts come in the order name, time of observation, error code if there is one, then the
    // state.
    EXPECT_EQ(staleRow.texts(),
              (std::vector<std::string>{"Codex", "3 分钟前", "E_READ", AppResources::tr("较旧")}));
    const auto orange = UsageWindowColors::of({false}).warningOrange;
    // The state is the row's last text, so its colour is the one to compare with the warning
    // colour.
    EXPECT_EQ(staleRow.findAll(ui::NodeKind::text).back().environment().foreground, orange);
    EXPECT_EQ(inspector.get("zentrova.usage.health.kimi").texts().back(), AppResources::tr("正常"));
    // Two texts and no state: the mark for old data is held back although isStale is set, because
    // a row that was never observed has already said so.
    EXPECT_EQ(inspector.get("zentrova.usage.health.dsh").texts(),
              (std::vector<std::string>{"Codex", "未观测"}));
    // The notice about missing records belongs to the empty list and must go once there are rows.
    const auto noticeTexts = inspector.texts();
    EXPECT_EQ(std::find(noticeTexts.begin(), noticeTexts.end(), AppResources::tr("还没有采集记录")),
              noticeTexts.end());
}
