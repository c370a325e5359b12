/*
 * Checks how a folder of JSON session files is matched against processes. The first test runs real
 * child processes through the real process table, so executable names and start times come from
 * the kernel. The second swaps in a fixed process table and a clock moved by hand, which makes
 * cache expiry testable without sleeping. The last pins the two text forms of a start time that
 * the matching relies on.
 */
#include "app/Sessions/ClaudeSessionRegistry.hpp"

#include "app/Sessions/ProcessTableInspector.hpp"
#include "platform/Json.hpp"
#include "platform/process/ProcessTable.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>

// POSIX leaves this declaration to the program; it hands the children the test's own environment.
extern char** environ;

namespace zentrova::app {
namespace {

using ClaudeTime = std::chrono::system_clock::time_point;

class FixedInspector final : public ClaudeProcessInspecting {
public:
    // A pid that is not in the table is left out of the answer rather than given an empty entry.
    std::map<std::int32_t, Info> infos(const std::vector<std::int32_t>& pids) const override {
        ++calls;
        std::map<std::int32_t, Info> out;
        for (const auto pid : pids) {
            if (const auto found = table.find(pid); found != table.end()) {
                out[pid] = found->second;
            }
        }
        return out;
    }
    std::map<std::int32_t, Info> table;
    // Mutable because infos is const; the cache test reads it to prove that no lookup took place.
    mutable int calls = 0;
};

/// A child process running `/bin/sleep` under the given program name.
class ClaudeChild {
public:
    ClaudeChild(const std::filesystem::path& program) {
        // A real copy, not a link: with a link the kernel would report the target's path as the
        // executable, and the chosen name would be lost.
        std::filesystem::copy_file("/bin/sleep", program, std::filesystem::copy_options::overwrite_existing);
        std::filesystem::permissions(program, std::filesystem::perms::owner_all);
        const std::string path = program.string();
        // The strings are not changed by the spawn, so casting away const is fine. The 30 seconds
        // bound the child's life should the destructor not run.
        char* argv[] = {const_cast<char*>(path.c_str()), const_cast<char*>("30"), nullptr};
        if (::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ) != 0) {
            // The value must not stay undefined after a failed spawn, as the destructor decides by
            // it.
            pid = -1;
        }
    }
    ~ClaudeChild() {
        // The check matters: kill with -1 would signal every process this user may signal. Waiting
        // after the kill reaps the child, so no zombie stays behind.
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    // Call it only while the child exists, since both lookups are dereferenced without a check.
    std::string lstart() const {
        const auto entry = platform::ProcessTable::entry(pid);
        return ProcessTableInspector::lstart(*platform::ProcessTable::startTime(*entry));
    }
    pid_t pid = -1;
};

// `extra` is raw JSON placed before the closing brace, so it must start with a comma. Nothing is
// escaped.
std::string entryJson(std::int64_t pid, const std::string& session, const std::string& start,
                      const std::string& extra = "") {
    return R"({"pid":)" + std::to_string(pid) + R"(,"sessionId":")" + session +
           R"(","cwd":"/p","procStart":")" + start + "\"" + extra + "}";
}

TEST(ClaudeSessionRegistryTest, OnlyLiveClaudeProcessesStartedAtTheRecordedTimeAreRunning) {
    testing::TempDir dir;
    ClaudeChild claude(dir / "claude");
    ClaudeChild other(dir / "node");
    ASSERT_GT(claude.pid, 0);
    ASSERT_GT(other.pid, 0);
    // Let the kernel publish the new executables.
    for (int i = 0; i < 100 && platform::ProcessTable::executable(claude.pid).value_or("").find("claude") ==
                                   std::string::npos;
         ++i) {
        // At most 100 waits of 10 ms, about one second; after that the test goes on either way.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const auto sessions = dir / "sessions";
    std::filesystem::create_directories(sessions);
    std::string spaced = claude.lstart();
    spaced.insert(spaced.find(' '), " "); // extra spacing must not matter
    dir.write("sessions/a.json", entryJson(claude.pid, "live", spaced, R"(,"status":"busy")"));
    // Pid and start time are right here, and only the executable's name rules the entry out.
    dir.write("sessions/b.json", entryJson(other.pid, "reused-pid", other.lstart(), R"(,"status":"idle")"));
    dir.write("sessions/c.json", entryJson(claude.pid, "wrong-start", "Thu Jan  1 00:00:00 1970"));
    dir.write("sessions/d.json", entryJson(0, "pid-zero", claude.lstart()));
    // Linux pids end far below this number, so no process can have it.
    dir.write("sessions/e.json", entryJson(999999999, "dead", claude.lstart(), R"(,"status":"waiting")"));
    dir.write("sessions/f.json", R"({"pid":1,"sessionId":"no-start"})");
    dir.write("sessions/notes.txt", entryJson(claude.pid, "not-json-name", claude.lstart()));

    ClaudeSessionRegistry registry(sessions, std::make_shared<ProcessTableInspector>());
    EXPECT_EQ(registry.runningSessionIds(), (std::set<std::string>{"live"}));
    const auto entries = registry.validatedEntries();
    ASSERT_TRUE(entries.has_value());
    EXPECT_EQ(*entries, (std::vector<ClaudeRegistryEntry>{{claude.pid, "live", std::string("/p")}}));
    const auto statuses = registry.sessionStatuses();
    ASSERT_TRUE(statuses.has_value());
    // The three are a, b and e; the entries in c, d and f have no status.
    EXPECT_EQ(statuses->size(), 3u) << "statuses skip validation, but not files without procStart";
    EXPECT_EQ(statuses->at("dead"), (ClaudeLiveStatus{"waiting", 0, std::nullopt}));
}

TEST(ClaudeSessionRegistryTest, AnswersAreCachedAndAnUnreadableFolderIsNothing) {
    testing::TempDir dir;
    ClaudeTime now{std::chrono::seconds(1000)};
    auto inspector = std::make_shared<FixedInspector>();
    inspector->table[42] = {"/usr/local/bin/claude", "Mon Jan  5 10:00:00 2026"};
    // The clock lambda captures `now` by reference, so moving the variable moves the registry's
    // time.
    ClaudeSessionRegistry missing(dir / "none", inspector, std::chrono::seconds(2), [&] { return now; });
    EXPECT_EQ(missing.runningSessionIds(), std::nullopt);
    EXPECT_EQ(missing.sessionStatuses(), std::nullopt);

    std::filesystem::create_directories(dir / "s");
    ClaudeSessionRegistry registry(dir / "s", inspector, std::chrono::seconds(2), [&] { return now; });
    EXPECT_EQ(registry.runningSessionIds(), std::set<std::string>{}) << "an empty folder is not nothing";
    EXPECT_EQ(inspector->calls, 0) << "no pids, no process read";
    // The file has one space before the 5 and the table has two, so the later match also needs
    // spacing to be normalized.
    dir.write("s/a.json",
              entryJson(42, "x", "Mon Jan 5 10:00:00 2026", R"(,"status":"idle","statusUpdatedAt":7)"));
    now += std::chrono::milliseconds(1900);
    EXPECT_EQ(registry.runningSessionIds(), std::set<std::string>{}) << "cached";
    // The first answer is now 2.1 s old, past the 2 s limit; at 1.9 s it was still served.
    now += std::chrono::milliseconds(200);
    EXPECT_EQ(registry.runningSessionIds(), std::set<std::string>{"x"});
    EXPECT_EQ(registry.sessionStatuses()->at("x"), (ClaudeLiveStatus{"idle", 7, std::nullopt}));
}

TEST(ClaudeSessionRegistryTest, LstartIsPsFormInUtc) {
    const ClaudeTime t = ClaudeTime(std::chrono::seconds(1767607443)); // 2026-01-05 10:04:03 UTC, a Monday
    EXPECT_EQ(ProcessTableInspector::lstart(t), "Mon Jan  5 10:04:03 2026");
    EXPECT_EQ(ClaudeSessionRegistry::normalized(" Mon  Jan\t 5 10:04:03  2026 "), "Mon Jan 5 10:04:03 2026");
}

} // namespace
} // namespace zentrova::app
