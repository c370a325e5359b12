#include "app/UI/Usage/UsageUsagePage.hpp"

#include "UsageWindowTestSupport.hpp"
#include "app/Localization/AppResources.hpp"
#include "app/UI/Usage/UsageQuotaBarView.hpp"
#include "kit/Usage/UsageCostFormat.hpp"
#include "platform/runtime/Sleeper.hpp"
#include "platform/ui/ViewInspector.hpp"

#include <gtest/gtest.h>

#include <algorithm>

using namespace zentrova;
using namespace zentrova::app;
using WS = kit::UsageQuotaWindowState;
using usagewindowtest::FakeUsageWindowModel;

namespace {

kit::UsageQuotaWindowDisplay usageWindowOf(std::string id, WS state, std::optional<double> used) {
    kit::UsageQuotaWindowDisplay w;
    w.id = std::move(id);
    w.label = "5h";
    w.state = state;
    w.usedPercent = used;
    w.tone = kit::UsageQuotaTone::normal;
    return w;
}

kit::UsageQuotaCard usageCardOf(std::string agent, std::vector<kit::UsageQuotaWindowDisplay> windows) {
    kit::UsageQuotaCard c;
    c.id = agent + ".card";
    c.agent = agent;
    c.agentName = agent;
    c.windows = std::move(windows);
    return c;
}

kit::UsageSpendAgentRow spendOf(std::string agent, std::optional<double> cost,
                                std::optional<std::int64_t> tokens) {
    kit::UsageSpendAgentRow r;
    r.agent = agent;
    r.name = agent;
    r.costUSD = cost;
    r.tokens = tokens;
    return r;
}

struct UsagePageFixture : ::testing::Test {
    platform::MainQueue queue;
    FakeUsageWindowModel app{queue.executor()};
    std::shared_ptr<UsagePanelWindowModel> model =
        UsagePanelWindowModel::make({&app, queue.executor(), &platform::SystemSleeper::shared()});
    UsageUsagePage page{model};

    ui::Node tree(const kit::UsagePanelData& data) const { return page.page(data, MenuBarPalette{false}); }
    static bool has(const ui::ViewInspector& inspector, const std::string& id) {
        return inspector.find(id).has_value();
    }
    static bool shows(const ui::ViewInspector& inspector, const std::string& text) {
        const auto texts = inspector.texts();
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }
    /// The fill widths of the canvases below `element`, in their design units (the track first).
    static std::vector<double> barWidths(const ui::ViewInspector::Element& element) {
        std::vector<double> out;
        for (const auto& canvas : element.findAll(ui::NodeKind::canvas)) {
            const auto& drawing = *canvas.node().contentAs<ui::CanvasContent>()->drawing;
            if (drawing.commands.size() > 1)
                out.push_back(drawing.commands[1].path.elements().front().values[2]);
        }
        return out;
    }
};

} // namespace

TEST_F(UsagePageFixture, AnEmptyStateShowsAloneWithTheFootnote) {
    kit::UsagePanelData data;
    data.empty =
        kit::UsageEmptyState{kit::UsageEmptyState::Kind::noReports, "还没有用量", "稍后再看", std::nullopt};
    data.quota.cards = {usageCardOf("claude", {usageWindowOf("w", WS::active, 40)})};
    data.spend = {spendOf("claude", 1, std::nullopt)};
    ui::ViewInspector inspector{tree(data)};
    EXPECT_TRUE(shows(inspector, "还没有用量"));
    EXPECT_TRUE(shows(inspector, "稍后再看"));
    EXPECT_FALSE(has(inspector, "zentrova.usage.summary"));
    EXPECT_FALSE(has(inspector, "zentrova.usage.quota.claude"));
    EXPECT_FALSE(has(inspector, "zentrova.usage.spend"));
    EXPECT_TRUE(shows(inspector, AppResources::tr(UsageUsagePage::fixedFootnote)));
}

TEST_F(UsagePageFixture, SummaryValues) {
    struct Case {
        std::optional<double> cost;
        bool partial;
        std::optional<kit::UsageNumberSum> tokens;
        std::string expected;
    };
    const std::vector<Case> cases{
        {0.0, false, kit::UsageNumberSum{1500, false}, kit::UsageNumberSum{1500, false}.text()},
        {std::nullopt, false, kit::UsageNumberSum{1500, true}, "≥" + kit::UsageNumberSum{1500, false}.text()},
        {1.5, true, std::nullopt, "≥" + kit::UsageCostFormat::usd(1.5)},
        {1.5, false, kit::UsageNumberSum{9, false}, kit::UsageCostFormat::usd(1.5)},
        {std::nullopt, false, std::nullopt, "—"},
    };
    for (const auto& c : cases) {
        kit::UsagePeriodSummary summary;
        summary.costUSD = c.cost;
        summary.costIsPartial = c.partial;
        summary.tokens = c.tokens;
        EXPECT_EQ(UsageUsagePage::summaryValue(summary), c.expected) << c.expected;
    }
    kit::UsagePanelData data;
    data.today.costUSD = 2;
    ui::ViewInspector inspector{tree(data)};
    const auto summary = inspector.get("zentrova.usage.summary");
    EXPECT_EQ(summary.texts(),
              (std::vector<std::string>{AppResources::tr("今天"), kit::UsageCostFormat::usd(2),
                                        AppResources::tr("近 7 天"), "—"}));
}

TEST_F(UsagePageFixture, AGivenFootnoteReplacesTheFixedOneEvenWhenEmpty) {
    kit::UsagePanelData data;
    data.priceFootnote = "";
    ui::ViewInspector inspector{tree(data)};
    EXPECT_FALSE(shows(inspector, AppResources::tr(UsageUsagePage::fixedFootnote)));
    data.priceFootnote = "价格截至 3 月";
    EXPECT_TRUE(shows(ui::ViewInspector{tree(data)}, "价格截至 3 月"));
}

TEST_F(UsagePageFixture, QuotaSection) {
    kit::UsagePanelData data;
    auto windowless = usageCardOf("kimi", {});
    windowless.creditsLine = "余额 12";
    data.quota.cards = {windowless};
    EXPECT_FALSE(shows(ui::ViewInspector{tree(data)}, AppResources::tr("额度")));

    auto staleWithLocal = usageWindowOf("stale", WS::stale, 45);
    staleWithLocal.staleText = "旧";
    staleWithLocal.staleLocalText = "本机旧";
    auto activeWithStale = usageWindowOf("active", WS::active, 130);
    activeWithStale.staleText = "旧";
    auto expired = usageWindowOf("expired", WS::expired, 20);
    expired.staleText = "过期";
    auto claude =
        usageCardOf("claude", {staleWithLocal, activeWithStale, usageWindowOf("neg", WS::active, -5),
                               usageWindowOf("wait", WS::placeholder, std::nullopt), expired});
    claude.planType = "Max";
    data.quota.cards = {windowless, claude, usageCardOf("codex", {usageWindowOf("c", WS::usageUnknown, 10)})};
    ui::ViewInspector inspector{tree(data)};
    EXPECT_TRUE(shows(inspector, AppResources::tr("额度")));
    EXPECT_FALSE(has(inspector, "zentrova.usage.quota.kimi"));
    EXPECT_FALSE(shows(inspector, "余额 12"));
    EXPECT_TRUE(inspector.get("zentrova.usage.quota.claude").texts().size() > 1);
    EXPECT_TRUE(shows(inspector, "Max")); // the plan badge

    auto line = [&](const std::string& id) { return inspector.get("zentrova.usage.quota-window." + id); };
    EXPECT_EQ(barWidths(line("stale")), std::vector<double>{0.45 * UsageQuotaBarView::designWidth});
    EXPECT_EQ(barWidths(line("active")), std::vector<double>{UsageQuotaBarView::designWidth});
    EXPECT_TRUE(barWidths(line("neg")).empty()); // the track alone
    EXPECT_EQ(line("neg").findAll(ui::NodeKind::canvas).size(), 1u);
    EXPECT_EQ(line("stale").findAll(ui::NodeKind::button).size(), 1u);  // the stale dot
    EXPECT_EQ(line("active").findAll(ui::NodeKind::button).size(), 0u); // active: no dot
    EXPECT_EQ(line("expired").findAll(ui::NodeKind::button).size(), 1u);
    EXPECT_EQ(line("wait").texts(), (std::vector<std::string>{"5h", AppResources::tr("等待首次观测")}));
    EXPECT_EQ(line("expired").texts(), (std::vector<std::string>{"5h", AppResources::tr("只有重置时间")}));
    EXPECT_TRUE(inspector.get("zentrova.usage.quota.codex").texts().size() > 1);
    EXPECT_EQ(inspector.get("zentrova.usage.quota-window.c").texts().back(),
              AppResources::tr("只有重置时间"));
}

TEST_F(UsagePageFixture, AStaleDotOpensTheSourceAlertAndClosingItClearsTheNote) {
    kit::UsagePanelData data;
    auto stale = usageWindowOf("stale", WS::stale, 45);
    stale.staleText = "旧";
    stale.staleLocalText = "本机旧";
    auto plain = usageWindowOf("plain", WS::expired, std::nullopt);
    plain.staleText = "只有旧";
    data.quota.cards = {usageCardOf("claude", {stale, plain})};
    auto staleRow = spendOf("codex", 1, std::nullopt);
    staleRow.isStale = true;
    data.spend = {staleRow};

    ui::ViewInspector before{tree(data)};
    EXPECT_TRUE(before.presentedAlerts().empty());
    ASSERT_TRUE(before.get("zentrova.usage.quota-window.stale").tap());
    ui::ViewInspector shown{tree(data)};
    ASSERT_EQ(shown.presentedAlerts().size(), 1u);
    EXPECT_EQ(shown.presentedAlerts()[0].title, AppResources::tr("数据来源"));
    EXPECT_EQ(shown.presentedAlerts()[0].message, "本机旧");
    shown.tapAlertButton(AppResources::tr("好"));
    EXPECT_FALSE(page.staleNote.get());

    ASSERT_TRUE(ui::ViewInspector{tree(data)}.get("zentrova.usage.quota-window.plain").tap());
    EXPECT_EQ(page.staleNote.get(), "只有旧");
    ASSERT_TRUE(ui::ViewInspector{tree(data)}.get("zentrova.usage.spend.codex").tap());
    EXPECT_EQ(page.staleNote.get(), AppResources::tr(UsageUsagePage::spendStaleNote));
}

TEST_F(UsagePageFixture, SpendRowsAndTheirBars) {
    kit::UsagePanelData data;
    data.spend = {spendOf("a", 2, std::nullopt), spendOf("b", 1, std::nullopt), spendOf("c", 0.0, 5000),
                  spendOf("d", std::nullopt, std::nullopt)};
    ui::ViewInspector inspector{tree(data)};
    const double full = UsageQuotaBarView::designWidth;
    EXPECT_EQ(barWidths(inspector.get("zentrova.usage.spend.a")), std::vector<double>{full});
    EXPECT_EQ(barWidths(inspector.get("zentrova.usage.spend.b")), std::vector<double>{full / 2});
    EXPECT_EQ(barWidths(inspector.get("zentrova.usage.spend.c")), std::vector<double>{full});
    const auto none = inspector.get("zentrova.usage.spend.d");
    EXPECT_TRUE(none.findAll(ui::NodeKind::canvas).empty());
    EXPECT_EQ(none.texts().back(), "—");
    EXPECT_EQ(UsageUsagePage::spendFillWidth(0.001, 300), 3);
    EXPECT_EQ(UsageUsagePage::spendFillWidth(0.5, 300), 150);

    data.spend.clear();
    ui::ViewInspector empty{tree(data)};
    EXPECT_TRUE(has(empty, "zentrova.usage.spend-empty"));
    EXPECT_FALSE(has(empty, "zentrova.usage.spend"));
}

TEST_F(UsagePageFixture, ThePeriodMenuWritesTheModelsPeriodAndTheHeadingFollows) {
    EXPECT_TRUE(shows(ui::ViewInspector{page.page(model->panelData(), {false})},
                      AppResources::tr("用量（%@）", {kit::title(kit::UsageSpendPeriod::today)})));
    ui::ViewInspector inspector{page.page(model->panelData(), {false})};
    ASSERT_TRUE(inspector.get("zentrova.usage.period").select("month"));
    EXPECT_EQ(model->spendPeriod(), kit::UsageSpendPeriod::month);
    EXPECT_TRUE(shows(ui::ViewInspector{page.page(model->panelData(), {false})},
                      AppResources::tr("用量（%@）", {kit::title(kit::UsageSpendPeriod::month)})));
}
