// Session rows of the sessions window: the 30-minute status, labels, folders, filters and search,
// the folder groups with their orders, the background rule and the relative time texts.

#include "app/Sessions/MacSessionGrouping.hpp"

#include "app/Localization/AppResources.hpp"
#include "app/Sessions/MacSessionTimeText.hpp"
#include "domain/Security/FileLocationGuard.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace zentrova::app {
namespace {

using Date = MacSessionItem::Date;
using namespace std::chrono_literals;
using St = MacSessionStatus::Case;

const Date groupingNow = Date(std::chrono::milliseconds(1'773'144'000'000)); // 2026-03-10 12:00:00 UTC

// The defaults describe a terminal session in /work/app, so a test names only the fields it
// depends on. Title and agent name are the same for all rows until a test overwrites them, which
// the search test relies on.
MacSessionItem groupingItem(std::string id, MacSessionStatus status, Date last,
                            std::string project = "/work/app",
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

std::vector<std::string> groupingIDs(const std::vector<MacSessionItem>& items) {
    std::vector<std::string> out;
    for (const auto& i : items)
        out.push_back(i.id);
    return out;
}

TEST(MacSessionGroupingTest, DisplayStatusAndLabels) {
    // The limit is inclusive: a running row last active exactly 30 minutes ago already counts as
    // possibly stuck, one a millisecond younger is still running.
    EXPECT_EQ(
        groupingItem("a", MacSessionStatus::running(), groupingNow - 30min).displayStatus(groupingNow).value,
        St::possiblyStuck);
    EXPECT_EQ(groupingItem("a", MacSessionStatus::running(), groupingNow - 30min + 1ms)
                  .displayStatus(groupingNow)
                  .value,
              St::running);
    // A default Date means that the last activity is unknown. Read as a time it would lie far
    // beyond the 30 minutes, yet the row must stay running.
    EXPECT_EQ(groupingItem("a", MacSessionStatus::running(), Date{}).displayStatus(groupingNow).value,
              St::running);
    // Only a running status ages; a finished row stays done after five hours.
    EXPECT_EQ(groupingItem("a", MacSessionStatus::done(), groupingNow - 5h).displayStatus(groupingNow).value,
              St::done);

    EXPECT_EQ(MacSessionStatus::waiting(), MacSessionStatus::waiting());
    // Equality includes the detail text, so the checks above compare only the case through value.
    EXPECT_NE(MacSessionStatus::waiting("input"), MacSessionStatus::waiting());

    auto row = groupingItem("a", MacSessionStatus::done(), groupingNow);
    EXPECT_EQ(row.statusLabel(MacSessionStatus::done()), "已完成");
    EXPECT_EQ(row.statusLabel(MacSessionStatus::failed()), "失败");
    // Showing an answer rewords done and idle alike, while failed and waiting keep their own
    // labels because they still tell the user something else.
    row.showingAnswer = true;
    EXPECT_EQ(row.statusLabel(MacSessionStatus::done()), AppResources::tr("已回复"));
    EXPECT_EQ(row.statusLabel(MacSessionStatus::idle()), AppResources::tr("已回复"));
    EXPECT_EQ(row.statusLabel(MacSessionStatus::failed()), "失败");
    EXPECT_EQ(row.statusLabel(MacSessionStatus::waiting("question")), "等你");

    EXPECT_EQ(macSessionSource("codex"), MacSessionSource::codex);
    // Parsing is case-sensitive, and an unknown word gives nullopt rather than a default.
    EXPECT_EQ(macSessionSource("Codex"), std::nullopt);
    EXPECT_EQ(macSessionFilter("waiting"), MacSessionFilter::waiting);
    EXPECT_EQ(macSessionFilter("stuck"), std::nullopt);
    EXPECT_EQ(label(MacSessionFilter::waiting), AppResources::tr("等你"));
    // This overload names the language, so it does not depend on the current one. The Chinese text
    // is itself the key.
    EXPECT_EQ(AppResources::tr(domain::ZVLanguage::zhHans, "等你"), "等你");

    // An empty agent id falls back to claude, while an unknown id is kept and serves as its own
    // display name.
    row.agentId = "";
    EXPECT_EQ(row.agent().id, "claude");
    row.agentId = "mystery";
    EXPECT_EQ(row.agent().displayName, "mystery");
}

TEST(MacSessionGroupingTest, FoldersAndDisplayNames) {
    const std::string home = domain::FileLocationGuard::readOnlyHomePath();
    const std::string uuidFolder = "/var/work/6F9619FF-8B86-4011-B42D-00C04FC964FF";
    // An empty folder stands for the catch-all group. Agent data folders land there, also under
    // another user's home, and so does a UUID-named folder of a daemon row; the same folder on a
    // terminal row is kept. The root path has no last component, so its name is the path itself.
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
        auto row = groupingItem("a", MacSessionStatus::idle(), groupingNow, c.project, c.source);
        EXPECT_EQ(row.folderPath(), c.folder) << c.project;
        // The catch-all name is translated before comparing, since it follows the current
        // language; folder names are taken as they are.
        EXPECT_EQ(row.projectDisplayName(), c.name == "其他" ? AppResources::tr("其他") : c.name)
            << c.project;
    }

    // The test home lies in a temporary folder, which would make the row a background run.
    auto home1 = groupingItem("h", MacSessionStatus::idle(), groupingNow, "/home/someone/.claude");
    // The two rows have different project paths, but both reduce to the empty folder path and so
    // must meet in a single group.
    auto daemon =
        groupingItem("d", MacSessionStatus::idle(), groupingNow - 1min, uuidFolder, MacSessionSource::daemon);
    auto groups = MacSessionGrouping::groups({home1, daemon}, MacSessionFilter::all, "", groupingNow);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].project, "");
    EXPECT_EQ(groups[0].displayName, AppResources::tr("其他"));
    // The group's path is empty, so its identity is a fixed non-empty symbol instead.
    EXPECT_EQ(groups[0].identity(), "\u2205");
    EXPECT_EQ(groupingIDs(groups[0].items), (std::vector<std::string>{"h", "d"}));
}

TEST(MacSessionGroupingTest, FiltersAndSearch) {
    const std::vector<MacSessionItem> rows = {
        groupingItem("run", MacSessionStatus::running(), groupingNow - 1min),
        groupingItem("stuck", MacSessionStatus::running(), groupingNow - 2h),
        groupingItem("wait", MacSessionStatus::waiting("question"), groupingNow),
        groupingItem("done", MacSessionStatus::done(), groupingNow),
    };
    // Without filter or query the rows pass through in input order; sorting belongs to the
    // grouping.
    EXPECT_EQ(groupingIDs(MacSessionGrouping::visibleItems(rows, MacSessionFilter::all, "", groupingNow)),
              (std::vector<std::string>{"run", "stuck", "wait", "done"}));
    // Filters look at the displayed status, which is why they need the current time: "stuck" is
    // stored as running but was last active two hours ago, so it drops out here.
    EXPECT_EQ(groupingIDs(MacSessionGrouping::visibleItems(rows, MacSessionFilter::running, "", groupingNow)),
              (std::vector<std::string>{"run"}));
    // The waiting filter matches whatever detail the status carries, here "question".
    EXPECT_EQ(groupingIDs(MacSessionGrouping::visibleItems(rows, MacSessionFilter::waiting, "", groupingNow)),
              (std::vector<std::string>{"wait"}));

    // Each change puts a search word into a different field of a different row, so each query
    // below shows that one field is searched: title, agent name, project path.
    auto titled = rows;
    titled[1].title = "deploy staging";
    titled[2].agentName = "Codex";
    titled[3].project = "/srv/Payments";
    // The query is trimmed first, so one made of blanks counts as empty and hides nothing.
    EXPECT_EQ(MacSessionGrouping::visibleItems(titled, MacSessionFilter::all, " \n\t ", groupingNow).size(),
              4u);
    // Trimming and ignoring case are tested together: "  DEPLOY\n" finds "deploy staging".
    EXPECT_EQ(groupingIDs(
                  MacSessionGrouping::visibleItems(titled, MacSessionFilter::all, "  DEPLOY\n", groupingNow)),
              (std::vector<std::string>{"stuck"}));
    EXPECT_EQ(
        groupingIDs(MacSessionGrouping::visibleItems(titled, MacSessionFilter::all, "codex", groupingNow)),
        (std::vector<std::string>{"wait"}));
    EXPECT_EQ(
        groupingIDs(MacSessionGrouping::visibleItems(titled, MacSessionFilter::all, "payments", groupingNow)),
        (std::vector<std::string>{"done"}));
}

TEST(MacSessionGroupingTest, GroupOrdersAndBackgroundRuns) {
    std::vector<MacSessionItem> rows = {
        groupingItem("b-running", MacSessionStatus::running(), groupingNow - 1min, "/work/b"),
        groupingItem("b-waiting", MacSessionStatus::waiting(), groupingNow - 10min, "/work/b"),
        groupingItem("b-stuck", MacSessionStatus::possiblyStuck(), groupingNow - 5min, "/work/b"),
        groupingItem("b-done", MacSessionStatus::done(), groupingNow, "/work/b"),
        groupingItem("b-done2", MacSessionStatus::done(), groupingNow, "/work/b"),
        groupingItem("a-old", MacSessionStatus::idle(), groupingNow - 3h, "/work/a"),
        groupingItem("tmp-plain", MacSessionStatus::done(), groupingNow - 20min, "/tmp/run1"),
        groupingItem("tmp-followed", MacSessionStatus::done(), groupingNow - 30min, "/tmp/run2"),
        groupingItem("tmp-waiting", MacSessionStatus::waiting("input"), groupingNow - 40min, "/tmp/run3"),
        groupingItem("given", MacSessionStatus::idle(), groupingNow - 2min, "/work/c"),
        groupingItem("given-followed", MacSessionStatus::idle(), groupingNow - 2min, "/work/c"),
    };
    // Index 7 is tmp-followed. A follow-up takes a row in a temporary folder out of the background
    // runs, as that reason is only inferred from the path.
    rows[7].hasFollowUp = true;
    // Indexes 9 and 10 carry a stated reason, although their folder /work/c is an ordinary one.
    rows[9].backgroundReason = "print-mode";
    rows[10].backgroundReason = "print-mode";
    rows[10].hasFollowUp = true; // a reason that was not inferred stays a background run

    auto groups = MacSessionGrouping::groups(rows, MacSessionFilter::all, "", groupingNow);
    // Three of the eleven rows are background runs, and the other eight fall into four groups.
    // /work/c is missing because both of its rows are in the background.
    ASSERT_EQ(groups.size(), 4u);
    EXPECT_EQ(groups[0].project, "/work/b");
    // Status goes before time inside a group: b-waiting leads although it is the oldest of the
    // five. The two done rows have equal times and come out in input order.
    EXPECT_EQ(groupingIDs(groups[0].items),
              (std::vector<std::string>{"b-waiting", "b-running", "b-stuck", "b-done", "b-done2"}));
    // The two temporary folders that stayed: the followed-up one and the waiting one, then /work/a.
    EXPECT_EQ(groups[1].project, "/tmp/run2");
    // Groups follow their newest row: 30 minutes ago for run2, 40 minutes for run3, three hours
    // for /work/a.
    EXPECT_EQ(groups[2].project, "/tmp/run3");
    EXPECT_EQ(groups[3].project, "/work/a");

    // Background rows are sorted newest first, so tmp-plain at 20 minutes comes after the two at 2
    // minutes although it stands before them in the input.
    EXPECT_EQ(groupingIDs(MacSessionGrouping::backgroundItems(rows, MacSessionFilter::all, "", groupingNow)),
              (std::vector<std::string>{"given", "given-followed", "tmp-plain"}));
    // Index 8 lies in a temporary folder too, but a session that waits for the user must not be
    // hidden among the background runs.
    EXPECT_FALSE(MacSessionGrouping::isBackgroundRun(rows[8]));
}

TEST(MacSessionGroupingTest, GroupsOfInterleavedRowsAndEqualTimes) {
    // Rows of three folders arrive interleaved; a group is placed by its newest row wherever that row
    // stands, groups with equal newest times go by name, and every row comes out whole.
    auto chained = groupingItem("beta-new", MacSessionStatus::done(), groupingNow - 1min, "/w/beta");
    // The member and the session id are there so that the comparison at the end notices a row that
    // lost fields while being grouped.
    chained.chainMembers = {
        groupingItem("beta-member", MacSessionStatus::done(), groupingNow - 9min, "/w/beta")};
    chained.peltoSessionId = "s-1";
    std::vector<MacSessionItem> rows = {
        groupingItem("alpha-old", MacSessionStatus::idle(), groupingNow - 50min, "/w/alpha"),
        groupingItem("home", MacSessionStatus::idle(), groupingNow - 1min, ""),
        groupingItem("beta-old", MacSessionStatus::idle(), groupingNow - 40min, "/w/beta"),
        groupingItem("gamma", MacSessionStatus::idle(), groupingNow - 30min, "/w/gamma"),
        groupingItem("alpha-new", MacSessionStatus::idle(), groupingNow - 1min, "/w/alpha"),
        chained,
    };
    const auto groups = MacSessionGrouping::groups(rows, MacSessionFilter::all, "", groupingNow);
    std::vector<std::string> names;
    for (const auto& g : groups)
        names.push_back(g.displayName);
    const auto other = AppResources::tr("其他");
    // These three groups have the same newest time, one minute ago, so only their names decide.
    // Gamma's newest row is 30 minutes old, so it is appended after the sort.
    std::vector<std::string> expected = {"alpha", "beta", other};
    // The place of the translated name among the Latin ones depends on language and locale, so the
    // expected order is worked out with strcoll instead of being written down.
    std::sort(expected.begin(), expected.end(),
              [](const auto& a, const auto& b) { return std::strcoll(a.c_str(), b.c_str()) < 0; });
    expected.push_back("gamma");
    EXPECT_EQ(names, expected);
    // Groups are found by project because their index depends on that collation.
    for (const auto& g : groups) {
        if (g.project == "/w/alpha") {
            EXPECT_EQ(groupingIDs(g.items), (std::vector<std::string>{"alpha-new", "alpha-old"}));
        }
        if (g.project == "/w/beta") {
            // An assertion, so that front() below is not reached with an empty list. The chain
            // member does not appear as a row of its own.
            ASSERT_EQ(groupingIDs(g.items), (std::vector<std::string>{"beta-new", "beta-old"}));
            EXPECT_EQ(g.items.front(), chained);
        }
    }

    // The catch-all group's name is searched like any folder name.
    EXPECT_EQ(groupingIDs(MacSessionGrouping::visibleItems(rows, MacSessionFilter::all, other, groupingNow)),
              (std::vector<std::string>{"home"}));
}

TEST(MacSessionGroupingTest, RelativeTimesInBothLanguages) {
    // A fixed calendar and time zone keep clock times and day boundaries the same on every
    // machine.
    const domain::AppCalendar utc{"gregorian", "UTC"};
    // Minutes are rounded down, so 3599 seconds give 59, and a time in the future reads as just
    // now. From one hour on, the same day shows the clock time: 12:00 minus 3600 seconds is 11:00.
    // Yesterday goes by calendar day, not by 24 hours: 12 hours and 1 minute before noon is 23:59
    // on the day before.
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
        EXPECT_EQ(MacSessionTimeText::relative(c.date, groupingNow, utc, domain::ZVLanguage::zhHans), c.zh);
        EXPECT_EQ(MacSessionTimeText::relative(c.date, groupingNow, utc, domain::ZVLanguage::en), c.en);
    }
    // Beyond yesterday the text is a date: 72 hours before 10 March is 7 March.
    const auto older =
        MacSessionTimeText::relative(groupingNow - 72h, groupingNow, utc, domain::ZVLanguage::zhHans);
    EXPECT_EQ(older, "3月7日");
}

} // namespace
} // namespace zentrova::app
