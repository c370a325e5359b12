/*
 * Checks how the holder of the daemon lock is worked out from text: the lock file, a process
 * listing line, a marker in the log and a command line. The parsers take strings and give an empty
 * result for input they cannot use, so most tests are tables or single calls without a real
 * process. Only the tail reader touches a file. Expected times are built by the two helpers below.
 */
#include "app/Daemon/DaemonLockFile.hpp"

#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <ctime>

using namespace zentrova::app;
using Parsed = DaemonLockFile::Parsed;
using ClockWallTime = zentrova::platform::Clock::WallTime;

namespace {

// Takes milliseconds since the epoch, with a fraction. The cast cuts to the tick of the clock, so
// the parser has to arrive at the same tick for the values to compare equal.
ClockWallTime daemonMs(double value) {
    return ClockWallTime(std::chrono::duration_cast<ClockWallTime::duration>(
        std::chrono::duration<double, std::milli>(value)));
}

// The listing carries no time zone and is read as local time, so the expected value is built in
// the zone of the machine that runs the test. tm counts years from 1900 and months from 0.
ClockWallTime lockLocalTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // Lets mktime decide whether daylight saving applies on that date; a fixed 0 could shift the
    // result by an hour.
    tm.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

} // namespace

TEST(DaemonLockFileTest, ParsesTheCurrentAndTheLegacyForm) {
    struct Case {
        const char* text;
        std::optional<Parsed> expected;
    };
    // The bare number may have white space around it and a plus sign, but has to be positive and
    // fit in 32 signed bits: 2147483648 is one too many. In the JSON form only the pid decides. A
    // procStart or version of the wrong type is dropped and the rest kept, while a bad pid rejects
    // the whole text.
    const std::vector<Case> cases{
        {"  42\n", Parsed{42, {}, {}, {}}},
        {"+7", Parsed{7, {}, {}, {}}},
        {"0", std::nullopt},
        {"-5", std::nullopt},
        {"12abc", std::nullopt},
        {"2147483648", std::nullopt},
        {"", std::nullopt},
        {"  \n ", std::nullopt},
        {R"( {"pid": 4242, "procStart": 1700000000123.5, "version": "1.2.7", "startedAt": 1700000001000} )",
         Parsed{4242, daemonMs(1700000000123.5), "1.2.7", daemonMs(1700000001000)}},
        {R"({"pid": 9, "startedAt": 5})", Parsed{9, {}, {}, daemonMs(5)}},
        {R"({"pid": 9, "procStart": "soon", "version": 3})", Parsed{9, {}, {}, {}}},
        {R"({"pid": 2147483648})", std::nullopt},
        {R"({"pid": "42"})", std::nullopt},
        {R"({"pid": 0})", std::nullopt},
        {R"([42])", std::nullopt},
        {R"({"pid": 42)", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DaemonLockFile::parse(c.text), c.expected) << c.text;
    // In the JSON form, startedAt without procStart marks a legacy file.
    EXPECT_TRUE(DaemonLockFile::parse(R"({"pid": 9, "startedAt": 5})")->legacy());
    EXPECT_FALSE(DaemonLockFile::parse(R"({"pid": 9, "procStart": 5})")->legacy());
}

TEST(DaemonLockFileTest, ReadsTheFirstNonEmptyLineOfTheProcessListing) {
    // The blank line and the indent are skipped, and a day of one digit is padded with a second
    // space.
    auto info = DaemonLockFile::parsePS(
        "\n  Fri Dec  4 09:05:07 2026   node /opt/x/dist/index.mjs daemon start-sync\n");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->start, lockLocalTime(2026, 12, 4, 9, 5, 7));
    EXPECT_EQ(info->command, "node /opt/x/dist/index.mjs daemon start-sync");
    EXPECT_EQ(DaemonLockFile::parsePS("Mon Jan 12 23:59:59 2026 x")->start,
              lockLocalTime(2026, 1, 12, 23, 59, 59));
    // Only the first non-empty line is tried.
    EXPECT_FALSE(DaemonLockFile::parsePS("garbage\nFri Dec  4 09:05:07 2026 node\n"));
    // The date has a fixed form: an unknown month name, a day of three digits, an hour of one
    // digit and a year of two digits are each refused.
    EXPECT_FALSE(DaemonLockFile::parsePS("Fri Dez  4 09:05:07 2026 node"));
    EXPECT_FALSE(DaemonLockFile::parsePS("Fri Dec 123 09:05:07 2026 node"));
    EXPECT_FALSE(DaemonLockFile::parsePS("Fri Dec  4 9:05:07 2026 node"));
    EXPECT_FALSE(DaemonLockFile::parsePS("Fri Dec  4 09:05:07 26 node"));
    EXPECT_FALSE(DaemonLockFile::parsePS(""));
    // A line that ends after the year is still valid and has an empty command.
    EXPECT_EQ(DaemonLockFile::parsePS("Fri Dec  4 09:05:07 2026")->command, "");
}

TEST(DaemonLockFileTest, ALongCommandLineIsReadWhole) {
    // Such a line once overflowed the stack of the pattern matcher that read it.
    const std::string command =
        "node /opt/x/dist/index.mjs daemon start-sync --" + std::string(28 * 1024, 'a');
    auto info = DaemonLockFile::parsePS("Fri Dec  4 09:05:07 2026 " + command + "\n");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->command, command);
    // The recogniser has to cope with the same long line as the parser.
    EXPECT_TRUE(DaemonLockFile::looksLikeOurDaemon(command));
}

TEST(DaemonLockFileTest, FindsTheLastUsableMarker) {
    // Three lines carry the marker, but the JSON of the second is cut off and the third has no
    // pid, so the search falls back to pid 11. Text before the marker and the carriage return
    // after it do no harm.
    std::string log = "boot\n"
                      "x ZENTROVA_DAEMON_LOCK {\"pid\":11,\"version\":\"1.2.6\",\"why\":\"starting\"}\r\n"
                      "ZENTROVA_DAEMON_LOCK {\"pid\":12,\n"
                      "ZENTROVA_DAEMON_LOCK {\"version\":\"1\"}\n"
                      "done\n";
    EXPECT_EQ(DaemonLockFile::marker(log), (DaemonLockFile::HeldMarker{11, "1.2.6", "starting"}));
    // Unlike the lock file, a marker may hold pid 0, and a missing "why" is read as "running".
    EXPECT_EQ(DaemonLockFile::marker("ZENTROVA_DAEMON_LOCK {\"pid\":0}"),
              (DaemonLockFile::HeldMarker{0, {}, "running"}));
    EXPECT_FALSE(DaemonLockFile::marker("zentrova_daemon_lock {\"pid\":3}"));
    // 4294967296 is 2 to the power of 32; narrowed to 32 bits it would turn into pid 0, so it has
    // to be refused.
    EXPECT_FALSE(DaemonLockFile::marker("ZENTROVA_DAEMON_LOCK {\"pid\":4294967296}"));
}

TEST(DaemonLockFileTest, RecognisesThisSystemsDaemonByItsCommandLine) {
    // The program name matches in any case, but "daemon" has to be a whole word in lower case:
    // "Daemon" and "daemons" fail. A script at dist/index.js counts as ours, other-daemon.js does
    // not.
    const std::vector<std::pair<const char*, bool>> cases{
        {"/usr/bin/node /Apps/Zentrova/pelto/dist/index.mjs daemon start-sync", true},
        {"ZENTROVA-agent daemon", true},
        {"node brightkeel daemon", true},
        {"node quorvane daemon", true},
        {"node /srv/dist/index.js daemon", true},
        {"pelto Daemon start", false},
        {"zentrova daemons", false},
        {"sleep 100", false},
        {"node other-daemon.js daemon", false},
    };
    for (auto [command, ours] : cases)
        EXPECT_EQ(DaemonLockFile::looksLikeOurDaemon(command), ours) << command;
}

TEST(DaemonLockFileTest, ReadsTheTailOfAFile) {
    zentrova::testing::TempDir dir;
    // Ten digits and one character of three bytes, 13 bytes in all, so a tail of 5 bytes is "89"
    // and the whole character. A tail of 2 bytes starts inside it, and each stray byte is replaced
    // on its own.
    auto file = dir.write("daemon.log", "0123456789\xE4\xB8\xAD");
    EXPECT_EQ(DaemonLockFile::readTail(file, 5), "89\xE4\xB8\xAD");
    EXPECT_EQ(DaemonLockFile::readTail(file, 2), "\xEF\xBF\xBD\xEF\xBF\xBD"); // a cut character is replaced
    EXPECT_EQ(DaemonLockFile::readTail(file, 1000), "0123456789\xE4\xB8\xAD");
    // A missing file reads as empty text.
    EXPECT_EQ(DaemonLockFile::readTail(dir / "missing.log", 10), "");
}
