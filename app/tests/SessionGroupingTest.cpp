// Session rows of the sessions window: the 30-minute status, labels, folders, filters and search,
// the folder groups with their orders, the background rule and the relative time texts.

#include "app/SessionsWindow/SessionGrouping.hpp"

#include "app/Localization/AppResources.hpp"
#include "app/SessionsWindow/SessionTimeText.hpp"
#include "domain/Security/FileLocationGuard.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace zentrova::app {
namespace {

using Date = SessionItem::Date;
using namespace std::chrono_literals;
using St = SessionStatus::Case;

// Noon matters to the time texts: one hour earlier is still the same day in UTC, while twelve
// hours and a minute earlier is 23:59 on 9 March.
const Date groupingNow = Date(std::chrono::milliseconds(1'773'144'000'000)); // 2026-03-10 12:00:00 UTC

// Gives a plain row whose title, agent and folder are fixed, so a test changes just the field it
// is about. The searches rely on these defaults not containing the words they look for.
SessionItem groupingItem(std::string id, SessionStatus status, Date last, std::string project = "/work/app",
                         SessionSource source = SessionSource::terminal) {
    SessionItem i;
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

// Keeps the order of the rows, so comparing the result checks the sorting as well as which rows
// are there.
std::vector<std::string> groupingIDs(const std::vector<SessionItem>& items) {
    std::vector<std::string> out;
    for (const auto& i : items)
        out.push_back(i.id);
    return out;
}

TEST(SessionGroupingTest, DisplayStatusAndLabels) {
    // The limit is inclusive: a running row that is exactly 30 minutes old counts as possibly
    // stuck, and one that is a millisecond younger is still running.
    EXPECT_EQ(
        groupingItem("a", SessionStatus::running(), groupingNow - 30min).displayStatus(groupingNow).value,
        St::possiblyStuck);
    EXPECT_EQ(groupingItem("a", SessionStatus::running(), groupingNow - 30min + 1ms)
                  .displayStatus(groupingNow)
                  .value,
              St::running);
    // A default date lies decades before the test's clock, yet the row stays running: without a
    // known last activity there is no age to judge.
    EXPECT_EQ(groupingItem("a", SessionStatus::running(), Date{}).displayStatus(groupingNow).value,
              St::running);
    // Age matters to a running row; a finished one stays done after five hours.
    EXPECT_EQ(groupingItem("a", SessionStatus::done(), groupingNow - 5h).displayStatus(groupingNow).value,
              St::done);

    EXPECT_EQ(SessionStatus::waiting(), SessionStatus::waiting());
    // The reason is part of the status, so two waiting rows with different reasons are not equal.
    EXPECT_NE(SessionStatus::waiting("input"), SessionStatus::waiting());

    auto row = groupingItem("a", SessionStatus::done(), groupingNow);
    EXPECT_EQ(row.statusLabel(SessionStatus::done()), "已完成");
    EXPECT_EQ(row.statusLabel(SessionStatus::failed()), "失败");
    // Showing an answer replaces the words for done and idle. Failed and waiting keep their own
    // words, since they still tell the user something the answer does not.
    row.showingAnswer = true;
    EXPECT_EQ(row.statusLabel(SessionStatus::done()), AppResources::tr("已回复"));
    EXPECT_EQ(row.statusLabel(SessionStatus::idle()), AppResources::tr("已回复"));
    EXPECT_EQ(row.statusLabel(SessionStatus::failed()), "失败");
    EXPECT_EQ(row.statusLabel(SessionStatus::waiting("question")), "等你");

    // Names from outside are matched with their exact case, and an unknown one gives nothing
    // instead of a default.
    EXPECT_EQ(macSessionSource("codex"), SessionSource::codex);
    EXPECT_EQ(macSessionSource("Codex"), std::nullopt);
    EXPECT_EQ(macSessionFilter("waiting"), SessionFilter::waiting);
    EXPECT_EQ(macSessionFilter("stuck"), std::nullopt);
    EXPECT_EQ(label(SessionFilter::waiting), AppResources::tr("等你"));
    EXPECT_EQ(AppResources::tr(domain::ZVLanguage::zhHans, "等你"), "等你");

    // An empty agent id falls back to claude, while an unknown id is kept and serves as its own
    // display name.
    row.agentId = "";
    EXPECT_EQ(row.agent().id, "claude");
    row.agentId = "mystery";
    EXPECT_EQ(row.agent().displayName, "mystery");
}

TEST(SessionGroupingTest, FoldersAndDisplayNames) {
    // The home path is asked for at run time because it differs between machines and test runs.
    const std::string home = domain::FileLocationGuard::readOnlyHomePath();
    const std::string uuidFolder = "/var/work/6F9619FF-8B86-4011-B42D-00C04FC964FF";
    // An empty folder stands for the catch-all group. Paths inside the agents' own .claude and
    // .codex folders go there. A folder named by a UUID goes there for a daemon row but stays a
    // folder of its own for a terminal row. The root has no last path part, so it is shown as "/".
    struct Case {
        std::string project;
        SessionSource source;
        std::string folder;
        std::string name;
    } cases[] = {
        {home + "/.claude", SessionSource::terminal, "", "其他"},
        {"/home/someone/.codex/sessions", SessionSource::codex, "", "其他"},
        {uuidFolder, SessionSource::daemon, "", "其他"},
        {uuidFolder, SessionSource::terminal, uuidFolder, "6F9619FF-8B86-4011-B42D-00C04FC964FF"},
        {"/work/app", SessionSource::daemon, "/work/app", "app"},
        {"", SessionSource::terminal, "", "其他"},
        {"/", SessionSource::terminal, "/", "/"},
    };
    for (const auto& c : cases) {
        auto row = groupingItem("a", SessionStatus::idle(), groupingNow, c.project, c.source);
        EXPECT_EQ(row.folderPath(), c.folder) << c.project;
        // The catch-all name is translated, so it is looked up in the current language; folder
        // names are compared as they are.
        EXPECT_EQ(row.projectDisplayName(), c.name == "其他" ? AppResources::tr("其他") : c.name)
            << c.project;
    }

    // The test home lies in a temporary folder, which would make the row a background run.
    auto home1 = groupingItem("h", SessionStatus::idle(), groupingNow, "/home/someone/.claude");
    // This row and the one above have different paths, but both resolve to the empty folder and
    // must share one group. The daemon row is a minute older and so comes second.
    auto daemon =
        groupingItem("d", SessionStatus::idle(), groupingNow - 1min, uuidFolder, SessionSource::daemon);
    auto groups = SessionGrouping::groups({home1, daemon}, SessionFilter::all, "", groupingNow);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].project, "");
    EXPECT_EQ(groups[0].displayName, AppResources::tr("其他"));
    // The empty project path still needs an identity that is not empty, and the empty-set sign
    // serves for it.
    EXPECT_EQ(groups[0].identity(), "\u2205");
    EXPECT_EQ(groupingIDs(groups[0].items), (std::vector<std::string>{"h", "d"}));
}

TEST(SessionGroupingTest, FiltersAndSearch) {
    // The second row has the running status but was last active two hours ago. The running filter
    // leaves it out, so filters go by the displayed status and not by the stored one.
    const std::vector<SessionItem> rows = {
        groupingItem("run", SessionStatus::running(), groupingNow - 1min),
        groupingItem("stuck", SessionStatus::running(), groupingNow - 2h),
        groupingItem("wait", SessionStatus::waiting("question"), groupingNow),
        groupingItem("done", SessionStatus::done(), groupingNow),
    };
    EXPECT_EQ(groupingIDs(SessionGrouping::visibleItems(rows, SessionFilter::all, "", groupingNow)),
              (std::vector<std::string>{"run", "stuck", "wait", "done"}));
    EXPECT_EQ(groupingIDs(SessionGrouping::visibleItems(rows, SessionFilter::running, "", groupingNow)),
              (std::vector<std::string>{"run"}));
    EXPECT_EQ(groupingIDs(SessionGrouping::visibleItems(rows, SessionFilter::waiting, "", groupingNow)),
              (std::vector<std::string>{"wait"}));

    // Each change puts a search word into a different field of a different row: title, agent name
    // and folder. A search that finds one row thus shows which field was read.
    auto titled = rows;
    titled[1].title = "deploy staging";
    titled[2].agentName = "Codex";
    titled[3].project = "/srv/Payments";
    // A query of nothing but white space counts as no query and keeps all four rows.
    EXPECT_EQ(SessionGrouping::visibleItems(titled, SessionFilter::all, " \n\t ", groupingNow).size(), 4u);
    // The query is trimmed and compared without regard to case, so "  DEPLOY\n" finds "deploy
    // staging".
    EXPECT_EQ(
        groupingIDs(SessionGrouping::visibleItems(titled, SessionFilter::all, "  DEPLOY\n", groupingNow)),
        (std::vector<std::string>{"stuck"}));
    EXPECT_EQ(groupingIDs(SessionGrouping::visibleItems(titled, SessionFilter::all, "codex", groupingNow)),
              (std::vector<std::string>{"wait"}));
    EXPECT_EQ(groupingIDs(SessionGrouping::visibleItems(titled, SessionFilter::all, "payments", groupingNow)),
              (std::vector<std::string>{"done"}));
}

TEST(SessionGroupingTest, GroupOrdersAndBackgroundRuns) {
    std::vector<SessionItem> rows = {
        groupingItem("b-running", SessionStatus::running(), groupingNow - 1min, "/work/b"),
        groupingItem("b-waiting", SessionStatus::waiting(), groupingNow - 10min, "/work/b"),
        groupingItem("b-stuck", SessionStatus::possiblyStuck(), groupingNow - 5min, "/work/b"),
        groupingItem("b-done", SessionStatus::done(), groupingNow, "/work/b"),
        groupingItem("b-done2", SessionStatus::done(), groupingNow, "/work/b"),
        groupingItem("a-old", SessionStatus::idle(), groupingNow - 3h, "/work/a"),
        groupingItem("tmp-plain", SessionStatus::done(), groupingNow - 20min, "/tmp/run1"),
        groupingItem("tmp-followed", SessionStatus::done(), groupingNow - 30min, "/tmp/run2"),
        groupingItem("tmp-waiting", SessionStatus::waiting("input"), groupingNow - 40min, "/tmp/run3"),
        groupingItem("given", SessionStatus::idle(), groupingNow - 2min, "/work/c"),
        groupingItem("given-followed", SessionStatus::idle(), groupingNow - 2min, "/work/c"),
    };
    // A row in a temporary folder is taken for a background run by its path, and a follow-up
    // brings it back among the folders.
    rows[7].hasFollowUp = true;
    rows[9].backgroundReason = "print-mode";
    rows[10].backgroundReason = "print-mode";
    rows[10].hasFollowUp = true; // a reason that was not inferred stays a background run

    auto groups = SessionGrouping::groups(rows, SessionFilter::all, "", groupingNow);
    // Three of the eleven rows are background runs. /tmp/run1 and /work/c hold no others, so these
    // two folders give no group at all.
    ASSERT_EQ(groups.size(), 4u);
    // Groups go by their newest row: /work/b has one from this moment, and the next three are 30
    // minutes, 40 minutes and 3 hours old.
    EXPECT_EQ(groups[0].project, "/work/b");
    // Within a group the status ranks before the time: the waiting row leads although it is the
    // oldest, and the done rows come last although they are the newest. The two done rows tie and
    // keep their given order.
    EXPECT_EQ(groupingIDs(groups[0].items),
              (std::vector<std::string>{"b-waiting", "b-running", "b-stuck", "b-done", "b-done2"}));
    // The two temporary folders that stayed: the followed-up one and the waiting one, then /work/a.
    EXPECT_EQ(groups[1].project, "/tmp/run2");
    EXPECT_EQ(groups[2].project, "/tmp/run3");
    EXPECT_EQ(groups[3].project, "/work/a");

    // Background rows are listed newest first: two from 2 minutes ago in their given order, then
    // the one from 20 minutes ago.
    EXPECT_EQ(groupingIDs(SessionGrouping::backgroundItems(rows, SessionFilter::all, "", groupingNow)),
              (std::vector<std::string>{"given", "given-followed", "tmp-plain"}));
    // This row lies in a temporary folder too, but it waits for the user and so must not be hidden
    // among the background runs.
    EXPECT_FALSE(SessionGrouping::isBackgroundRun(rows[8]));
}

TEST(SessionGroupingTest, GroupsOfInterleavedRowsAndEqualTimes) {
    // Rows of three folders arrive interleaved; a group is placed by its newest row wherever that row
    // stands, groups with equal newest times go by name, and every row comes out whole.
    auto chained = groupingItem("beta-new", SessionStatus::done(), groupingNow - 1min, "/w/beta");
    // The chain member and session id are here to be lost: the comparison of the whole row further
    // down fails if grouping copies just some of the fields.
    chained.chainMembers = {
        groupingItem("beta-member", SessionStatus::done(), groupingNow - 9min, "/w/beta")};
    chained.peltoSessionId = "s-1";
    std::vector<SessionItem> rows = {
        groupingItem("alpha-old", SessionStatus::idle(), groupingNow - 50min, "/w/alpha"),
        groupingItem("home", SessionStatus::idle(), groupingNow - 1min, ""),
        groupingItem("beta-old", SessionStatus::idle(), groupingNow - 40min, "/w/beta"),
        groupingItem("gamma", SessionStatus::idle(), groupingNow - 30min, "/w/gamma"),
        groupingItem("alpha-new", SessionStatus::idle(), groupingNow - 1min, "/w/alpha"),
        chained,
    };
    const auto groups = SessionGrouping::groups(rows, SessionFilter::all, "", groupingNow);
    std::vector<std::string> names;
    for (const auto& g : groups)
        names.push_back(g.displayName);
    const auto other = AppResources::tr("其他");
    std::vector<std::string> expected = {"alpha", "beta", other};
    // The tied names are sorted with the locale's collation because the catch-all name depends on
    // the language, so its place among them cannot be written down. Gamma is added afterwards, as
    // its newest row is 30 minutes old while the other three groups have one from a minute ago.
    std::sort(expected.begin(), expected.end(),
              [](const auto& a, const auto& b) { return std::strcoll(a.c_str(), b.c_str()) < 0; });
    expected.push_back("gamma");
    EXPECT_EQ(names, expected);
    for (const auto& g : groups) {
        if (g.project == "/w/alpha") {
            EXPECT_EQ(groupingIDs(g.items), (std::vector<std::string>{"alpha-new", "alpha-old"}));
        }
        if (g.project == "/w/beta") {
            ASSERT_EQ(groupingIDs(g.items), (std::vector<std::string>{"beta-new", "beta-old"}));
            EXPECT_EQ(g.items.front(), chained);
        }
    }

    // The catch-all group's name is searched like any folder name.
    EXPECT_EQ(groupingIDs(SessionGrouping::visibleItems(rows, SessionFilter::all, other, groupingNow)),
              (std::vector<std::string>{"home"}));
}

TEST(SessionGroupingTest, RelativeTimesInBothLanguages) {
    // A fixed zone keeps the clock times and the day boundary independent of the machine that runs
    // the test.
    const domain::AppCalendar utc{"gregorian", "UTC"};
    // A time up to 59 seconds old or in the future reads as just now. Minutes are rounded down, so
    // 3599 seconds give 59. From 3600 seconds on the clock time is shown, here 11:00, and a time
    // on the day before reads as yesterday.
    struct Case {
        Date date;
        std::string zh;
        std::string en;
    } cases[] = {
        {groupingNow - 59s, "刚刚", "Just now"},      {groupingNow + 5min, "刚刚", "Just now"},
        {groupingNow - 60s, "1 分钟前", "1 min ago"}, {groupingNow - 3599s, "59 分钟前", "59 min ago"},
        {groupingNow - 3600s, "11:00", "11:00"},      {groupingNow - 12h - 1min, "昨天", "Yesterday"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SessionTimeText::relative(c.date, groupingNow, utc, domain::ZVLanguage::zhHans), c.zh);
        EXPECT_EQ(SessionTimeText::relative(c.date, groupingNow, utc, domain::ZVLanguage::en), c.en);
    }
    // 72 hours before 10 March is 7 March, which is past yesterday and so shown as a date.
    const auto older =
        SessionTimeText::relative(groupingNow - 72h, groupingNow, utc, domain::ZVLanguage::zhHans);
    EXPECT_EQ(older, "3月7日");
}

} // namespace
} // namespace zentrova::app
