/*
 * Checks a time-stamped, size-capped event log by writing through record and reading the bytes
 * back from disk. Four of the tests drive time through a ManualClock, which stands still until the
 * test moves it, so expected stamps and throttle results are exact. The log is built on a path in
 * a fresh TempDir, then lines are recorded, and the file or its backup is read. The last test
 * needs no log object: it changes a process-wide environment variable and reads the default path.
 */
#include "app/Daemon/SupervisorEventLog.hpp"

#include "app/tests/DaemonTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <unistd.h>

using namespace zentrova;
using namespace zentrova::app;
using namespace std::chrono_literals;
using zentrova::testing::TempDir;

namespace {

// Reads in binary so that line feeds and sizes compare byte for byte. A file that cannot be opened
// gives an empty string and no error.
std::string content(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

} // namespace

TEST(SupervisorEventLogTest, WritesTimeStampedLinesAndCreatesWhatIsMissing) {
    TempDir dir;
    // The seconds are 2026-01-31 09:15:02 UTC. The extra 700 ms show that the stamp drops the
    // fraction: rounding would print 03.
    platform::ManualClock clock(platform::Clock::WallTime(std::chrono::seconds(1769850902)) + 700ms);
    SupervisorEventLog log(dir / "nested/logs/supervisor.log", 1000, clock);
    log.record("STOP: user stop");
    log.record("second");
    EXPECT_EQ(content(log.url()), "2026-01-31T09:15:02Z STOP: user stop\n2026-01-31T09:15:02Z second\n");
}

// A key is held back for 300 seconds after its last written line. With offsets 0, 200 and 301 the
// record at 200 is dropped, and 301 is measured from 0, so two lines remain. Had the drop moved
// the window, 301 would be only 101 seconds on and would be lost.
TEST(SupervisorEventLogTest, ThrottlesPerKeyWithoutMovingTheWindowOnDrops) {
    struct Case {
        std::vector<int> secondsOffsets;
        std::size_t expectedLines;
    };
    const std::vector<Case> cases{{{0, 299}, 1}, {{0, 300}, 2}, {{0, 200, 301}, 2}, {{0, 200, 299}, 1}};
    for (const auto& c : cases) {
        TempDir dir;
        platform::ManualClock clock;
        SupervisorEventLog log(dir / "s.log", 100000, clock);
        int previous = 0;
        for (int offset : c.secondsOffsets) {
            // The offsets count from the start but advance takes a step, so 0, 200, 301 become
            // steps of 0, 200 and 101.
            clock.advance(std::chrono::seconds(offset - previous));
            previous = offset;
            log.record("probe unknown", std::string("unknown"));
            log.record("unkeyed"); // never dropped
        }
        auto lines = testsupport::logMessages(log.url());
        // One unkeyed line is written per offset, so subtracting the number of offsets leaves the
        // keyed lines: for 0, 200, 301 that is 5 - 3 = 2.
        EXPECT_EQ(lines.size() - c.secondsOffsets.size(), c.expectedLines) << c.secondsOffsets.back();
    }
}

TEST(SupervisorEventLogTest, ClockSetBackKeepsDroppingUntilTheWindowAfterTheStoredTime) {
    TempDir dir;
    platform::ManualClock clock;
    SupervisorEventLog log(dir / "s.log", 100000, clock);
    auto start = clock.now();
    log.record("a", std::string("k"));
    // An hour before the stored time counts as still inside the window. The stored time also stays
    // at start, so "c" at 299 seconds is dropped and "d" at 300 is written.
    clock.setWallTime(start - 1h);
    log.record("b", std::string("k"));
    clock.setWallTime(start + 299s);
    log.record("c", std::string("k"));
    clock.setWallTime(start + 300s);
    log.record("d", std::string("k"));
    EXPECT_EQ(testsupport::logMessages(log.url()), (std::vector<std::string>{"a", "d"}));
}

TEST(SupervisorEventLogTest, RotatesToOneBackupOnceLargerThanTheCap) {
    TempDir dir;
    platform::ManualClock clock;
    const std::string line = "2026-01-31T09:15:02Z " + std::string(9, 'x') + "\n"; // 31 bytes
    auto file = dir / "s.log";
    SupervisorEventLog log(file, 62, clock);
    // The file is filled after the log was built, so record has to look at the size on disk at the
    // time of the call. The temporary stream closes at the end of the statement, which flushes the
    // bytes first.
    std::ofstream(file) << line << line; // exactly the cap
    std::ofstream(log.backupURL()) << "old backup\n";
    log.record("kept");
    EXPECT_EQ(content(log.backupURL()), "old backup\n");
    log.record("rotated before");
    // The first record met 62 bytes, which is not over the cap, and appended 21 + 4 + 1 = 26. The
    // second met 88, moved that file over the old backup and began a new one. The check comes
    // before the append, so a file can end up larger than the cap.
    EXPECT_EQ(content(log.backupURL()).size(), 62u + 26);
    EXPECT_EQ(testsupport::logMessages(file), (std::vector<std::string>{"rotated before"}));
}

TEST(SupervisorEventLogTest, UnwritableLocationLosesTheLineSilently) {
    TempDir dir;
    // The parent of the log path is a regular file, so no folder can be made there, whatever
    // rights the test runs with.
    auto blocker = dir.write("file", "x");
    SupervisorEventLog log(blocker / "s.log", 100, platform::SystemClock::shared());
    EXPECT_NO_THROW(log.record("lost"));
    EXPECT_FALSE(std::filesystem::exists(blocker / "s.log"));
}

TEST(SupervisorEventLogTest, DefaultLocationHonoursTheOverrideAndStaysOutOfTheRealLogsInTests) {
    ::setenv("ZENTROVA_SUPERVISOR_LOG", "/tmp/custom-supervisor.log", 1);
    EXPECT_EQ(SupervisorEventLog::defaultURL(), "/tmp/custom-supervisor.log");
    ::setenv("ZENTROVA_SUPERVISOR_LOG", "", 1);
    auto url = SupervisorEventLog::defaultURL();
    ::unsetenv("ZENTROVA_SUPERVISOR_LOG");
    // The process id in the name keeps test processes that run side by side out of each other's
    // log.
    EXPECT_EQ(url.filename(), "zentrova-tests-supervisor-" + std::to_string(::getpid()) + ".log");
    EXPECT_EQ(url.parent_path(), std::filesystem::temp_directory_path());
}
