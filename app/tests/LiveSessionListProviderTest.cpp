// The live session list: the merge of daemon children, scanned transcript files and the Claude Code
// registry, and one listing over generated agent homes with the daemon down.

#include "app/SessionsWindow/LiveSessionListProvider.hpp"

#include "app/Daemon/DaemonControlTransport.hpp"
#include "app/Localization/AppResources.hpp"
#include "app/Mirror/Probes/BackgroundProcessProbe.hpp"
#include "app/tests/SessionProvidersTestSupport.hpp"
#include "app/tests/SystemProcessListing.hpp"
#include "platform/runtime/Runtime.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <spawn.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <thread>

namespace zentrova::app {
namespace {

using namespace std::chrono_literals;
using Provider = LiveSessionListProvider;
using Date = SessionItem::Date;
using testsupport::waitFor;

const Date liveNow = Date(std::chrono::milliseconds(1'773'144'000'000));
const std::string claudeA = "0b8a0a3e-1111-4222-8333-944445555666";
const std::string claudeB = "1c9b1b4f-2222-4333-9444-a55556666777";

Provider::TerminalScan terminalScan(const std::string& id, Date modified,
                                    std::optional<std::string> cwd = "/w/app") {
    Provider::TerminalScan s;
    s.candidate.claudeSessionId = id;
    s.candidate.fileURL = "/t/" + id + ".jsonl";
    s.candidate.modified = modified;
    s.head.cwd = std::move(cwd);
    s.head.firstUserText = "Fix the login page";
    return s;
}

DaemonSessionChild child(std::string id) {
    DaemonSessionChild c;
    c.peltoSessionId = std::move(id);
    c.pid = 7;
    return c;
}

std::vector<std::string> liveIDs(const std::vector<SessionItem>& items) {
    std::vector<std::string> out;
    for (const auto& i : items)
        out.push_back(i.id);
    return out;
}

TEST(LiveSessionListProviderTest, DaemonChildClaimsItsTranscript) {
    Provider::Scan scan;
    scan.terminal = {terminalScan(claudeA, liveNow - 10s), terminalScan(claudeB, liveNow - 5min)};
    scan.terminal[0].head.hasFollowUp = true;
    auto c = child("s-1");
    c.agent = "claude";
    c.claudeSessionId = claudeA;
    c.startedAt = static_cast<double>(SessionItem::milliseconds(liveNow - 1h));
    c.state = "running";
    c.startedBy = "daemon";
    c.continuesSessionId = "s-0";

    const auto items = Provider::merge({c}, scan, {}, {}, liveNow, 90);
    ASSERT_EQ(liveIDs(items), (std::vector<std::string>{"daemon:s-1", "term:" + claudeB}));
    const auto& d = items[0];
    ASSERT_TRUE(d.transcript);
    EXPECT_EQ(d.transcript->url, scan.terminal[0].candidate.fileURL);
    EXPECT_EQ(d.title, "Fix the login page");
    EXPECT_EQ(d.project, "/w/app") << "the head's folder when the child names none";
    EXPECT_EQ(d.lastActivity, liveNow - 10s) << "the later file time wins";
    EXPECT_TRUE(d.hasFollowUp);
    EXPECT_EQ(d.continuesItemID, "daemon:s-0");
    EXPECT_TRUE(d.daemonOwned);
    EXPECT_EQ(d.status, SessionStatus::running());
    EXPECT_EQ(d.peltoSessionId, "s-1");
}

TEST(LiveSessionListProviderTest, DaemonChildLabelsAndTitles) {
    const auto bare = Provider::merge({child("s-1")}, {}, {}, {}, liveNow, 90);
    ASSERT_EQ(bare.size(), 1u);
    EXPECT_EQ(bare[0].agentId, "claude");
    EXPECT_EQ(bare[0].agentName, "Claude Code");
    EXPECT_EQ(bare[0].project, "");
    EXPECT_FALSE(bare[0].transcript);
    EXPECT_EQ(bare[0].title, AppResources::tr("%@%@ 会话", {"", "Claude Code"}));
    EXPECT_EQ(AppResources::tr(domain::ZVLanguage::zhHans, "%@%@ 会话", {"", "Claude Code"}),
              "Claude Code 会话");
    EXPECT_EQ(bare[0].lastActivity, liveNow);

    for (const std::string agent : {"custom:Foo", "CUSTOM:bar", "6f9619ff-8b86-4011-b42d-00c04fc964ff"}) {
        auto c = child("s-2");
        c.agent = agent;
        c.cwd = "/w/site";
        const auto items = Provider::merge({c}, {}, {}, {}, liveNow, 90);
        EXPECT_EQ(items[0].agentName, AppResources::tr("自定义助手")) << agent;
        EXPECT_EQ(items[0].title,
                  AppResources::tr("%@%@ 会话", {"site \u00B7 ", AppResources::tr("自定义助手")}))
            << agent;
    }

    Provider::Scan scan;
    Provider::CodexScan codex;
    codex.candidate.threadId = "th-1";
    codex.candidate.modified = liveNow - 1h;
    codex.head = {"/w/from-head", "Write the tests"};
    scan.codex = {codex};
    auto c = child("s-3");
    c.agent = "codex";
    c.nativeSessionId = "th-1";
    c.cwd = "/w/6F9619FF-8B86-4011-B42D-00C04FC964FF";
    const auto items = Provider::merge({c}, scan, {}, {}, liveNow, 90);
    ASSERT_EQ(items.size(), 1u) << "the claimed rollout is not listed again";
    EXPECT_EQ(items[0].title, "Write the tests");
    EXPECT_EQ(items[0].agentName, "Codex");

    auto noCwd = c;
    noCwd.cwd.reset();
    EXPECT_EQ(Provider::merge({noCwd}, scan, {}, {}, liveNow, 90)[0].project, "")
        << "a Codex child never takes the rollout's folder";

    // Two children with one relay id stay two rows.
    EXPECT_EQ(liveIDs(Provider::merge({child("s-9"), child("s-9")}, {}, {}, {}, liveNow, 90)),
              (std::vector<std::string>{"daemon:s-9", "daemon:s-9"}));
}

TEST(LiveSessionListProviderTest, TerminalStatusesTitlesAndEntryPoints) {
    struct Row {
        Date modified;
        std::optional<ClaudeLiveStatus> registry;
        bool alive;
        SessionStatus status;
    } rows[] = {
        {liveNow - 90s, std::nullopt, false, SessionStatus::running()},
        {liveNow - 91s, std::nullopt, false, SessionStatus::done()},
        {liveNow - 1h, ClaudeLiveStatus{"waiting", 1, std::nullopt}, true,
         SessionStatus::waiting("permission")},
        {liveNow - 1h, ClaudeLiveStatus{"waiting", 1, "question"}, true, SessionStatus::waiting("question")},
        {liveNow - 1h, ClaudeLiveStatus{"waiting", 1, "input"}, true, SessionStatus::idle()},
        {liveNow - 1h, ClaudeLiveStatus{"busy", 1, std::nullopt}, true, SessionStatus::running()},
        {liveNow - 1h, ClaudeLiveStatus{"idle", 1, std::nullopt}, true, SessionStatus::idle()},
        {liveNow - 1h, ClaudeLiveStatus{"busy", 1, std::nullopt}, false, SessionStatus::done()},
    };
    for (const auto& r : rows) {
        Provider::Scan scan;
        scan.terminal = {terminalScan(claudeA, r.modified)};
        std::map<std::string, ClaudeLiveStatus> statuses;
        std::set<std::string> alive;
        if (r.registry)
            statuses[claudeA] = *r.registry;
        if (r.alive)
            alive.insert(claudeA);
        const auto items = Provider::merge({}, scan, statuses, alive, liveNow, 90);
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(items[0].status, r.status) << (r.registry ? r.registry->state : "file age");
    }

    Provider::Scan scan;
    scan.terminal = {terminalScan(claudeA, liveNow), terminalScan(claudeB, liveNow, std::nullopt)};
    scan.terminal[0].head.entrypoint = "sdk-ts";
    scan.terminal[1].head.customTitle = "  My   title ";
    const auto items = Provider::merge({}, scan, {}, {}, liveNow, 90);
    EXPECT_FALSE(items[0].terminal);
    ASSERT_TRUE(items[1].terminal);
    EXPECT_EQ(items[1].terminal->target.claudeSessionId, claudeB);
    EXPECT_EQ(items[1].title, "My title");
    EXPECT_EQ(items[1].source, SessionSource::terminal);
    EXPECT_EQ(items[1].transcript->kind, SessionTranscriptKind::claude);
}

void setFileModified(const std::filesystem::path& file, Date when) {
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(when.time_since_epoch()).count();
    const struct timeval times[2] = {{us / 1'000'000, us % 1'000'000}, {us / 1'000'000, us % 1'000'000}};
    ASSERT_EQ(::utimes(file.c_str(), times), 0);
}

class FixedProbe final : public BackgroundProbing {
public:
    explicit FixedProbe(std::map<std::string, std::string> map)
        : map_(std::move(map)) {}
    std::map<std::string, std::string> backgroundDirectories() override { return map_; }

private:
    std::map<std::string, std::string> map_;
};

/// Nothing listens: every request is refused.
class RefusingTransport final : public DaemonControlTransport {
public:
    platform::Async<DaemonControlReply> send(platform::HttpRequest) override {
        throw std::runtime_error("connection refused");
        co_return DaemonControlReply{};
    }
};

TEST(LiveSessionListProviderTest, ListsFilesWithTheDaemonDown) {
    testing::TempDir dir("live-list");
    const auto wall = std::chrono::system_clock::now();
    const auto claudeFile = dir.write(
        ".claude/projects/-w-app/" + claudeA + ".jsonl",
        R"({"type":"user","cwd":"/w/app","entrypoint":"cli","message":{"role":"user","content":"Ship it"}})"
        "\n");
    const auto rollout =
        dir.write(".codex/sessions/2026/03/10/rollout-2026-03-10T10-00-00-" + claudeB + ".jsonl",
                  R"({"type":"session_meta","payload":{"id":")" + claudeB +
                      R"(","cwd":"/w/codex","originator":"codex_cli_rs","source":"cli"}})"
                      "\n");
    setFileModified(claudeFile, wall - 10min);
    setFileModified(rollout, wall - 20min);

    Provider::Options o;
    o.pool = platform::Runtime::pool();
    dir.write("daemon.state.json", R"({"httpPort":9,"controlToken":"t"})");
    o.lister = {dir / "daemon.state.json", std::make_shared<RefusingTransport>()};
    o.scanner.projectsDirectory = dir / ".claude/projects";
    o.codexScanner.sessionsDirectory = dir / ".codex/sessions";
    o.dshScanner.sessionsDirectory = dir / ".dsh/sessions";
    o.makeBackgroundProbe = [] {
        return std::make_unique<FixedProbe>(std::map<std::string, std::string>{{"/w/app", "print-mode"}});
    };
    Provider provider(o);
    const auto listing = waitFor(provider.listSessions(wall));
    EXPECT_FALSE(listing.daemonReachable);
    ASSERT_EQ(liveIDs(listing.items), (std::vector<std::string>{"term:" + claudeA, "codex:" + claudeB}));
    EXPECT_EQ(listing.items[0].backgroundReason, "print-mode");
    EXPECT_EQ(listing.items[1].backgroundReason, std::nullopt);
    EXPECT_EQ(listing.items[1].project, "/w/codex");
    EXPECT_TRUE(waitFor(provider.archivedItems(wall)).empty());

    std::filesystem::permissions(rollout, std::filesystem::perms::none);
    const auto unreadable = Provider::codexScan({claudeB, rollout, wall, wall, 10, false});
    if (::geteuid() != 0) {
        EXPECT_EQ(unreadable.head, Provider::FileHead{});
        EXPECT_FALSE(unreadable.hasFollowUp);
    }
}

TEST(LiveSessionListProviderTest, BackgroundReasonsFromRealProcesses) {
    testing::TempDir dir("live-background");
    std::filesystem::create_directories(dir / "run");
    const auto runDir = std::filesystem::canonical(dir / "run").string();
    const auto wall = std::chrono::system_clock::now();
    const auto rollout =
        dir.write(".codex/sessions/rollout-2026-03-10T10-00-00-" + claudeB + ".jsonl",
                  R"({"type":"session_meta","payload":{"id":")" + claudeB + R"(","cwd":")" + runDir +
                      R"(","originator":"codex_cli_rs","source":"cli"}})"
                      "\n");
    setFileModified(rollout, wall - 1min);

    // /bin/sh under the agent's name, its command line in print mode, in the rollout's folder.
    std::vector<std::string> argv = {"claude", "-c", "sleep 30; true -p"};
    std::vector<char*> args;
    for (auto& a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    std::string path = "PATH=/usr/bin:/bin";
    char* envp[] = {path.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, runDir.c_str());
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, "/bin/sh", &actions, &attributes, args.data(), envp), 0);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);

    Provider::Options o;
    o.pool = platform::Runtime::pool();
    dir.write("daemon.state.json", R"({"httpPort":9,"controlToken":"t"})");
    o.lister = {dir / "daemon.state.json", std::make_shared<RefusingTransport>()};
    o.scanner.projectsDirectory = dir / ".claude/projects";
    o.codexScanner.sessionsDirectory = dir / ".codex/sessions";
    o.dshScanner.sessionsDirectory = dir / ".dsh/sessions";
    // The background probe over the computer's own process table.
    o.makeBackgroundProbe = [processes = testsupport::systemProcessListing()] {
        return std::make_unique<BackgroundProcessProbe>(processes);
    };
    Provider provider(o);
    std::optional<std::string> reason;
    for (int i = 0; i < 100 && !reason; ++i) {
        const auto listing = waitFor(provider.listSessions(wall));
        ASSERT_EQ(listing.items.size(), 1u);
        reason = listing.items[0].backgroundReason;
        if (!reason)
            std::this_thread::sleep_for(50ms);
    }
    ::kill(-pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_EQ(reason, "print-mode");
}

} // namespace
} // namespace zentrova::app
