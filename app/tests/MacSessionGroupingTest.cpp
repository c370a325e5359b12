// Session rows of the sessions window: the 30-minute status, labels, folders, filters and search,
// the folder groups with their orders, the background rule and the relative time texts.

#include "app/Sessions/MacSessionGrouping.hpp"

#include "app/Localization/AppResources.hpp"
#include "app/Sessions/MacSessionTimeText.hpp"
#include "domain/Security/FileLocationGuard.hpp"

#include <gtest/gtest.h>

namespace zentrova::app {
namespace {

using Date = MacSessionItem::Date;
using namespace std::chrono_literals;
using St = MacSessionStatus::Case;

const Date now = Date(std::chrono::milliseconds(1'773'144'000'000)); // 2026-03-10 12:00:00 UTC

MacSessionItem item(std::string id, MacSessionStatus status, Date last, std::string project = "/work/app",
                    MacSessionSource source = MacSessionSource::terminal) {
    MacSessionItem i;
    i.id = std::move(id);
    i.agentId = "claude";
    i.agentName = "Claude Code";
    i.title = "Fix the build";
    i.project = std::move(project);
    i.status = std::move(status);
    i.lastActivity = last;
    i.source = source;
    return i;
}

std::vector<std::string> ids(const std::vector<MacSessionItem>& items) {
    std::vector<std::string> out;
    for (const auto& i : items)
        out.push_back(i.id);
    return out;
}

TEST(MacSessionGroupingTest, DisplayStatusAndLabels) {
    EXPECT_EQ(item("a", MacSessionStatus::running(), now - 30min).displayStatus(now).value,
              St::possiblyStuck);
    EXPECT_EQ(item("a", MacSessionStatus::running(), now - 30min + 1ms).displayStatus(now).value,
              St::running);
    EXPECT_EQ(item("a", MacSessionStatus::running(), Date{}).displayStatus(now).value, St::running);
    EXPECT_EQ(item("a", MacSessionStatus::done(), now - 5h).displayStatus(now).value, St::done);

    EXPECT_EQ(MacSessionStatus::waiting(), MacSessionStatus::waiting());
    EXPECT_NE(MacSessionStatus::waiting("input"), MacSessionStatus::waiting());

    auto row = item("a", MacSessionStatus::done(), now);
    EXPECT_EQ(row.statusLabel(MacSessionStatus::done()), "已完成");
    EXPECT_EQ(row.statusLabel(MacSessionStatus::failed()), "失败");
    row.showingAnswer = true;
    EXPECT_EQ(row.statusLabel(MacSessionStatus::done()), AppResources::tr("已回复"));
    EXPECT_EQ(row.statusLabel(MacSessionStatus::idle()), AppResources::tr("已回复"));
    EXPECT_EQ(row.statusLabel(MacSessionStatus::failed()), "失败");
    EXPECT_EQ(row.statusLabel(MacSessionStatus::waiting("question")), "等你");

    EXPECT_EQ(macSessionSource("codex"), MacSessionSource::codex);
    EXPECT_EQ(macSessionSource("Codex"), std::nullopt);
    EXPECT_EQ(macSessionFilter("waiting"), MacSessionFilter::waiting);
    EXPECT_EQ(macSessionFilter("stuck"), std::nullopt);
    EXPECT_EQ(label(MacSessionFilter::waiting), AppResources::tr("等你"));
    EXPECT_EQ(AppResources::tr(domain::ZVLanguage::zhHans, "等你"), "等你");

    row.agentId = "";
    EXPECT_EQ(row.agent().id, "claude");
    row.agentId = "mystery";
    EXPECT_EQ(row.agent().displayName, "mystery");
}

TEST(MacSessionGroupingTest, FoldersAndDisplayNames) {
    const std::string home = domain::FileLocationGuard::readOnlyHomePath();
    const std::string uuidFolder = "/var/work/6F9619FF-8B86-4011-B42D-00C04FC964FF";
    struct Case {
        std::string project;
        MacSessionSource source;
        std::string folder;
        std::string name;
    } cases[] = {
        {home + "/.claude", MacSessionSource::terminal, "", "其他"},
        {"/home/someone/.codex/sessions", MacSessionSource::codex, "", "其他"},
        {uuidFolder, MacSessionSource::daemon, "", "其他"},
        {uuidFolder, MacSessionSource::terminal, uuidFolder, "6F9619FF-8B86-4011-B42D-00C04FC964FF"},
        {"/work/app", MacSessionSource::daemon, "/work/app", "app"},
        {"", MacSessionSource::terminal, "", "其他"},
        {"/", MacSessionSource::terminal, "/", "/"},
    };
    for (const auto& c : cases) {
        auto row = item("a", MacSessionStatus::idle(), now, c.project, c.source);
        EXPECT_EQ(row.folderPath(), c.folder) << c.project;
        EXPECT_EQ(row.projectDisplayName(), c.name == "其他" ? AppResources::tr("其他") : c.name)
            << c.project;
    }

    // The test home lies in a temporary folder, which would make the row a background run.
    auto home1 = item("h", MacSessionStatus::idle(), now, "/home/someone/.claude");
    auto daemon = item("d", MacSessionStatus::idle(), now - 1min, uuidFolder, MacSessionSource::daemon);
    auto groups = MacSessionGrouping::groups({home1, daemon}, MacSessionFilter::all, "", now);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].project, "");
    EXPECT_EQ(groups[0].displayName, AppResources::tr("其他"));
    EXPECT_EQ(groups[0].identity(), "\u2205");
    EXPECT_EQ(ids(groups[0].items), (std::vector<std::string>{"h", "d"}));
}

TEST(MacSessionGroupingTest, FiltersAndSearch) {
    const std::vector<MacSessionItem> rows = {
        item("run", MacSessionStatus::running(), now - 1min),
        item("stuck", MacSessionStatus::running(), now - 2h),
        item("wait", MacSessionStatus::waiting("question"), now),
        item("done", MacSessionStatus::done(), now),
    };
    EXPECT_EQ(ids(MacSessionGrouping::visibleItems(rows, MacSessionFilter::all, "", now)),
              (std::vector<std::string>{"run", "stuck", "wait", "done"}));
    EXPECT_EQ(ids(MacSessionGrouping::visibleItems(rows, MacSessionFilter::running, "", now)),
              (std::vector<std::string>{"run"}));
    EXPECT_EQ(ids(MacSessionGrouping::visibleItems(rows, MacSessionFilter::waiting, "", now)),
              (std::vector<std::string>{"wait"}));

    auto titled = rows;
    titled[1].title = "deploy staging";
    titled[2].agentName = "Codex";
    titled[3].project = "/srv/Payments";
    EXPECT_EQ(MacSessionGrouping::visibleItems(titled, MacSessionFilter::all, " \n\t ", now).size(), 4u);
    EXPECT_EQ(ids(MacSessionGrouping::visibleItems(titled, MacSessionFilter::all, "  DEPLOY\n", now)),
              (std::vector<std::string>{"stuck"}));
    EXPECT_EQ(ids(MacSessionGrouping::visibleItems(titled, MacSessionFilter::all, "codex", now)),
              (std::vector<std::string>{"wait"}));
    EXPECT_EQ(ids(MacSessionGrouping::visibleItems(titled, MacSessionFilter::all, "payments", now)),
              (std::vector<std::string>{"done"}));
}

TEST(MacSessionGroupingTest, GroupOrdersAndBackgroundRuns) {
    std::vector<MacSessionItem> rows = {
        item("b-running", MacSessionStatus::running(), now - 1min, "/work/b"),
        item("b-waiting", MacSessionStatus::waiting(), now - 10min, "/work/b"),
        item("b-stuck", MacSessionStatus::possiblyStuck(), now - 5min, "/work/b"),
        item("b-done", MacSessionStatus::done(), now, "/work/b"),
        item("b-done2", MacSessionStatus::done(), now, "/work/b"),
        item("a-old", MacSessionStatus::idle(), now - 3h, "/work/a"),
        item("tmp-plain", MacSessionStatus::done(), now - 20min, "/tmp/run1"),
        item("tmp-followed", MacSessionStatus::done(), now - 30min, "/tmp/run2"),
        item("tmp-waiting", MacSessionStatus::waiting("input"), now - 40min, "/tmp/run3"),
        item("given", MacSessionStatus::idle(), now - 2min, "/work/c"),
        item("given-followed", MacSessionStatus::idle(), now - 2min, "/work/c"),
    };
    rows[7].hasFollowUp = true;
    rows[9].backgroundReason = "print-mode";
    rows[10].backgroundReason = "print-mode";
    rows[10].hasFollowUp = true; // a reason that was not inferred stays a background run

    auto groups = MacSessionGrouping::groups(rows, MacSessionFilter::all, "", now);
    ASSERT_EQ(groups.size(), 4u);
    EXPECT_EQ(groups[0].project, "/work/b");
    EXPECT_EQ(ids(groups[0].items),
              (std::vector<std::string>{"b-waiting", "b-running", "b-stuck", "b-done", "b-done2"}));
    // The two temporary folders that stayed: the followed-up one and the waiting one, then /work/a.
    EXPECT_EQ(groups[1].project, "/tmp/run2");
    EXPECT_EQ(groups[2].project, "/tmp/run3");
    EXPECT_EQ(groups[3].project, "/work/a");

    EXPECT_EQ(ids(MacSessionGrouping::backgroundItems(rows, MacSessionFilter::all, "", now)),
              (std::vector<std::string>{"given", "given-followed", "tmp-plain"}));
    EXPECT_FALSE(MacSessionGrouping::isBackgroundRun(rows[8]));
}

TEST(MacSessionGroupingTest, RelativeTimesInBothLanguages) {
    const domain::AppCalendar utc{"gregorian", "UTC"};
    struct Case {
        Date date;
        std::string zh;
        std::string en;
    } cases[] = {
        {now - 59s, "刚刚", "Just now"},      {now + 5min, "刚刚", "Just now"},
        {now - 60s, "1 分钟前", "1 min ago"}, {now - 3599s, "59 分钟前", "59 min ago"},
        {now - 3600s, "11:00", "11:00"},      {now - 12h - 1min, "昨天", "Yesterday"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MacSessionTimeText::relative(c.date, now, utc, domain::ZVLanguage::zhHans), c.zh);
        EXPECT_EQ(MacSessionTimeText::relative(c.date, now, utc, domain::ZVLanguage::en), c.en);
    }
    const auto older = MacSessionTimeText::relative(now - 72h, now, utc, domain::ZVLanguage::zhHans);
    EXPECT_EQ(older, "3月7日");
}

} // namespace
} // namespace zentrova::app
