#include "app/Mirror/Engines/MirrorHintsPlanner.hpp"
#include "app/Mirror/Probes/BackgroundDirectoryCache.hpp"
#include "app/Mirror/Probes/BackgroundProcessProbe.hpp"

#include <gtest/gtest.h>

namespace zentrova::app {
namespace {

using namespace std::chrono_literals;
using WallTime = std::chrono::system_clock::time_point;
const WallTime hintsNow = WallTime(std::chrono::seconds(1766140000));

/// A process table of chosen rows; `environmentReads` counts the environment checks.
class FakeProcessTable final : public platform::ProcessListing {
public:
    struct Row {
        platform::ProcessEntry entry;
        std::optional<std::string> cwd;
        std::optional<std::vector<std::string>> environment;
    };
    std::vector<Row> rows;
    mutable int environmentReads = 0;

    void add(std::int32_t pid, std::vector<std::string> argv, std::optional<std::string> cwd,
             std::optional<std::vector<std::string>> environment = std::nullopt, std::uint64_t start = 100) {
        platform::ProcessEntry e;
        e.pid = pid;
        e.arguments = std::move(argv);
        e.startTicks = start;
        rows.push_back({e, std::move(cwd), std::move(environment)});
    }
    std::vector<platform::ProcessEntry> snapshot() const override {
        std::vector<platform::ProcessEntry> out;
        for (const auto& row : rows) {
            out.push_back(row.entry);
        }
        return out;
    }
    std::optional<std::string> workingDirectory(std::int32_t pid) const override {
        for (const auto& row : rows) {
            if (row.entry.pid == pid) {
                return row.cwd;
            }
        }
        return std::nullopt;
    }
    std::optional<std::vector<std::string>> environment(std::int32_t pid) const override {
        ++environmentReads;
        for (const auto& row : rows) {
            if (row.entry.pid == pid) {
                return row.environment;
            }
        }
        return std::nullopt;
    }
};

TEST(MirrorHintsTest, AgentOfACommandLine) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"/usr/bin/node /usr/lib/node_modules/x/cli.js --print", std::nullopt},
        {"bun --smol /home/me/.local/bin/claude -p hi", "claude"},
        {"/opt/tools/runner /home/me/.local/share/claude/versions/2.0.1 --resume", "claude"},
        {"codex exec fix it", "codex"},
        {"python3 -u", std::nullopt},
        {"python3", std::nullopt},
        {"  ", std::nullopt},
        {"/usr/local/bin/gemini --prompt x", "gemini"},
        {"vim notes.txt", std::nullopt},
    };
    for (const auto& [command, agent] : cases) {
        SCOPED_TRACE(command);
        EXPECT_EQ(BackgroundProcessProbe::agent(command), agent);
    }
}

TEST(MirrorHintsTest, ProbeMapsBackgroundRunsToTheirFolders) {
    auto table = std::make_shared<FakeProcessTable>();
    table->add(10, {"claude", "-p", "fix"}, "/home/me/a");
    table->add(11, {"claude"}, "/home/me/b",
               std::vector<std::string>{"HOME=/home/me", "ZENTROVA_BACKGROUND=yes"});
    table->add(12, {"codex"}, "/home/me/c", std::vector<std::string>{"HOME=/home/me"});
    table->add(13, {"vim", "-p"}, "/home/me/d");
    table->add(14, {"dsh", "--profile=headless"}, std::nullopt);
    table->add(15, {}, "/home/me/e");
    BackgroundProcessProbe probe(table);
    EXPECT_EQ(
        probe.backgroundDirectories(),
        (std::map<std::string, std::string>{{"/home/me/a", "print-mode"}, {"/home/me/b", "env-marker"}}));
    const int reads = table->environmentReads;
    EXPECT_EQ(reads, 2); // only the agents without a command-line reason
    probe.backgroundDirectories();
    EXPECT_EQ(table->environmentReads, reads); // cached per process

    // A reused pid (same id, another start) is a new process: its environment is read afresh.
    table->rows[1].entry.startTicks = 999;
    table->rows[1].environment = std::vector<std::string>{"HOME=/home/me"};
    EXPECT_EQ(probe.backgroundDirectories(),
              (std::map<std::string, std::string>{{"/home/me/a", "print-mode"}}));
}

class HintsCountingProbe final : public BackgroundProbing {
public:
    int runs = 0;
    std::map<std::string, std::string> answer{{"/work/x", "print-mode"}};
    std::map<std::string, std::string> backgroundDirectories() override {
        ++runs;
        return answer;
    }
};

TEST(MirrorHintsTest, DirectoryCacheKeepsAMapFor15Seconds) {
    auto probe = std::make_shared<HintsCountingProbe>();
    BackgroundDirectoryCache cache(probe);
    cache.directories(hintsNow);
    cache.directories(hintsNow + 14900ms);
    cache.directories(hintsNow - 5s);
    EXPECT_EQ(probe->runs, 1);
    cache.directories(hintsNow + 15s);
    EXPECT_EQ(probe->runs, 2);

    BackgroundDirectoryCache fresh(probe);
    MirrorSessionState state;
    fresh.note(state, "/work/x", false, hintsNow);
    EXPECT_EQ(state.background, std::nullopt);
    EXPECT_EQ(probe->runs, 2); // not hot: no probe
    fresh.note(state, "/tmp/scratch", false, hintsNow);
    EXPECT_EQ(state.background, "temp-dir");
    fresh.note(state, "/work/x", true, hintsNow);
    EXPECT_EQ(state.background, "temp-dir"); // set once
    MirrorSessionState hot;
    fresh.note(hot, "", true, hintsNow);
    EXPECT_EQ(probe->runs, 2);
    fresh.note(hot, "/work/x", true, hintsNow);
    EXPECT_EQ(hot.background, "print-mode");
    EXPECT_EQ(probe->runs, 3);
}

TEST(MirrorHintsTest, PlannerPublishesWhatIsNew) {
    struct Case {
        std::string name;
        std::optional<std::int64_t> m;
        std::optional<std::int64_t> h;
        std::optional<std::string> background;
        std::optional<std::string> hintedBackground;
        std::optional<std::int64_t> count;
        std::optional<std::string> reason;
    };
    const std::vector<Case> cases = {
        {"unknown count", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"0 first time", 0, std::nullopt, std::nullopt, std::nullopt, 0, std::nullopt},
        {"0 again", 0, 0, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"1 after 0", 1, 0, std::nullopt, std::nullopt, 1, std::nullopt},
        {"1 after 1", 1, 1, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"2 unset", 2, std::nullopt, std::nullopt, std::nullopt, 2, std::nullopt},
        {"2 after 1, inferred", 2, 1, "temp-dir", "temp-dir", 2, std::nullopt},
        {"2 after 1, print mode", 2, 1, "print-mode", "print-mode", std::nullopt, std::nullopt},
        {"-1 blocks the count", 3, -1, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"new background", 1, 1, "print-mode", std::nullopt, std::nullopt, "print-mode"},
        {"background already sent", 1, 1, "print-mode", "print-mode", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MirrorSessionState state;
        state.userMessages = c.m;
        state.hintedCount = c.h;
        state.background = c.background;
        state.hintedBackground = c.hintedBackground;
        state.path = "/home/me/project";
        const auto hints =
            MirrorHintsPlanner::next(state, std::nullopt, std::string("/home/me/project"), hintsNow);
        EXPECT_EQ(hints ? hints->userMessageCount : std::nullopt, c.count);
        EXPECT_EQ(hints ? hints->backgroundReason : std::nullopt, c.reason);
        EXPECT_EQ(hints.has_value(), c.count.has_value() || c.reason.has_value());
    }

    // A folder in a temporary place gives the reason when the state has none; the path argument
    // stands in for a missing state path.
    MirrorSessionState temporary;
    const auto hints = MirrorHintsPlanner::next(temporary, std::nullopt, std::string("/tmp/run"), hintsNow);
    ASSERT_TRUE(hints);
    EXPECT_EQ(hints->backgroundReason, "temp-dir");

    // A published count of one or more brings a title from the first prompt.
    MirrorSessionState titled;
    titled.userMessages = 2;
    const auto withTitle = MirrorHintsPlanner::next(titled, std::string("Fix the login page please"),
                                                    std::string("/home/me/app"), hintsNow);
    ASSERT_TRUE(withTitle);
    ASSERT_TRUE(withTitle->upgradeTitle);
    EXPECT_FALSE(withTitle->upgradeTitle->empty());
    EXPECT_FALSE(MirrorHintsPlanner::next(titled, std::string("   "), std::string("/home/me/app"), hintsNow)
                     ->upgradeTitle);
}

} // namespace
} // namespace zentrova::app
