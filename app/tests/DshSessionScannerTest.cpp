// The dsh session scanner: the dsh home, session ids, candidate listing over fixture homes and the
// listing of every session id.

#include "app/Mirror/Transcripts/DshSessionScanner.hpp"

#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <sys/time.h>

namespace zentrova::app {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

// The three ids are chosen for their order: after the shared prefix they start with 5, 0 and F, so
// idB sorts before dshIdA and idC comes last. The listing tests depend on this when times are
// equal.
const std::string dshIdA = "session-5973b6c0-94b8-487b-a530-2aeb6098ae0e";
const std::string idB = "session-0a7c2f1e-1111-4222-8333-944445555666";
const std::string idC = "session-FFFFFFFF-0000-4000-8000-00000000000a";

// Sets access and modification time alike, to the microsecond, which is the finest step utimes
// takes. The assertion ends only this helper and marks the test failed; the calling test runs on.
void sessionSetModified(const fs::path& file, Clock::time_point when) {
    const auto since = when.time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(since - seconds);
    const struct timeval times[2] = {{seconds.count(), micros.count()}, {seconds.count(), micros.count()}};
    ASSERT_EQ(::utimes(file.c_str(), times), 0);
}

TEST(DshSessionScannerTest, DshHomeFromEnvironment) {
    // Spaces and tabs around the value are trimmed, but a newline is not, so a leading one leads
    // to the fallback, as does one inside. The value must be absolute and is normalised as text:
    // "/Users/a/x/../dsh" becomes "/Users/a/dsh". The row with a NUL gives its length of 8
    // explicitly, because the literal would otherwise end at the NUL.
    const struct {
        std::optional<std::string> value;
        std::string home;
    } cases[] = {
        {std::nullopt, "/home/u/.dsh"},
        {"  /Users/a/x/../dsh  ", "/Users/a/dsh"},
        {"\t/opt/dsh/./home/\t", "/opt/dsh/home"},
        {"relative/dsh", "/home/u/.dsh"},
        {"", "/home/u/.dsh"},
        {"   ", "/home/u/.dsh"},
        {"/opt/a\nb", "/home/u/.dsh"},
        {std::string("/opt/a\0b", 8), "/home/u/.dsh"},
        {"/opt/a,b", "/opt/a,b"},
        {"\n/opt/dsh", "/home/u/.dsh"},
    };
    for (const auto& c : cases) {
        // A fresh map for each row keeps an unset variable different from an empty one. Both end
        // at the fallback under the home directory.
        std::map<std::string, std::string> environment;
        if (c.value)
            environment["DSH_HOME"] = *c.value;
        EXPECT_EQ(DshSessionScanner::dshHome(environment, "/home/u").string(), c.home)
            << c.value.value_or("(unset)");
    }
}

TEST(DshSessionScannerTest, SessionIdRule) {
    // The prefix is lower case, while the hex digits may be either case, in groups of 8, 4, 4, 4
    // and 12. The row with groups of 7 and 5 has the right total length, so each group's length
    // must be checked and not just the sum.
    const struct {
        std::string name;
        bool valid;
    } cases[] = {
        {dshIdA, true},
        {idC, true},
        {"session-5973B6c0-94b8-487B-a530-2aeb6098ae0e", true},
        {"Session-5973b6c0-94b8-487b-a530-2aeb6098ae0e", false},
        {"session-5973b6c0", false},
        {"session-", false},
        {"session-5973b6c0-94b8-487b-a530-2aeb6098ae0e-1", false},
        {"session-5973b6c0-94b8-487b-2aeb6098ae0e", false},
        {"session-5973b6c0--94b8-487b-a530-2aeb6098ae0e", false},
        {"session-5973b6c-094b8-487b-a530-2aeb6098ae0e", false},
        {"session-5973b6c0-94b8-487b-a530-2aeb6098ae0g", false},
        {"session-5973b6c0-94b8-487b-a530-2aeb6098ae0e-", false},
        {"xsession-5973b6c0-94b8-487b-a530-2aeb6098ae0e", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DshSessionScanner::isSessionId(c.name), c.valid) << c.name;
}

class DshSessionScannerListingTest : public ::testing::Test {
protected:
    // The time is set after the write, since writing stamps the file with the current time.
    fs::path add(const std::string& relative, Clock::time_point modified, const std::string& content = "x") {
        const auto file = home.write(relative, content);
        sessionSetModified(file, modified);
        return file;
    }
    // Built anew for each call, so nothing is remembered between two listings.
    DshSessionScanner scanner() const { return {home / "sessions"}; }

    testing::TempDir home{"dsh-home"};
    // Cut to microseconds because sessionSetModified can store no more. With a finer value, a file
    // set to exactly one day ago would be stored slightly older than the cutoff and drop out.
    const Clock::time_point now = std::chrono::floor<std::chrono::microseconds>(Clock::now());
    const std::chrono::hours day{24};
};

TEST_F(DshSessionScannerListingTest, ChoosesTheLiveFileAndOrders) {
    // An empty v4 file loses to a non-empty v3 file.
    add("sessions/g1/" + dshIdA + "/session.v4.jsonl.zstd", now - day, "");
    // Both files have the same age, so the content decides here. The ten bytes are checked again
    // as the candidate's size.
    const auto v3 = add("sessions/g1/" + dshIdA + "/session.v3.jsonl.zstd", now - day, "0123456789");
    // Both present and equally old: v4.
    const auto v4 = add("sessions/g2/" + idB + "/session.v4.jsonl.zstd", now - day);
    add("sessions/g2/" + idB + "/session.v3.jsonl.zstd", now - day);
    // A strictly newer v3 wins over v4.
    add("sessions/g2/" + idC + "/session.v4.jsonl.zstd", now - 2 * day);
    // One second is enough to count as newer. The format version matters only when the times are
    // equal.
    const auto newerV3 =
        add("sessions/g2/" + idC + "/session.v3.jsonl.zstd", now - 2 * day + std::chrono::seconds(1));
    // Ignored: a hidden group, a hidden session, a bad id, a stray file, a session without files.
    add("sessions/.hidden/session-11111111-2222-4333-8444-555555555555/session.v4.jsonl.zstd", now);
    // These entries carry the newest time of all, so if one were accepted it would come first in
    // the list and not go unnoticed at the end.
    add("sessions/g1/.session-22222222-2222-4333-8444-555555555555/session.v4.jsonl.zstd", now);
    add("sessions/g1/Session-33333333-2222-4333-8444-555555555555/session.v4.jsonl.zstd", now);
    add("sessions/g1/session-4444/session.v4.jsonl.zstd", now);
    add("sessions/stray.txt", now);
    fs::create_directories(home / "sessions/g1/session-55555555-2222-4333-8444-555555555555");

    const auto found = scanner().candidates(now, 30, 100);
    // Fatal, because the checks below index the first three entries.
    ASSERT_EQ(found.size(), 3u);
    // idA and idB share the modification time, so their ids order them (digits before letters).
    EXPECT_EQ(found[0].sessionId, idB);
    EXPECT_EQ(found[0].fileURL, v4);
    EXPECT_EQ(found[1].sessionId, dshIdA);
    EXPECT_EQ(found[1].fileURL, v3);
    EXPECT_EQ(found[1].size, 10u);
    EXPECT_EQ(found[2].sessionId, idC);
    EXPECT_EQ(found[2].fileURL, newerV3);
    EXPECT_LE(found[1].created, Clock::now());

    // Sorted here so that the check does not depend on the order in which the directories are
    // read.
    auto ids = scanner().allSessionIds();
    std::sort(ids.begin(), ids.end());
    // Unlike the candidates, this list includes the session directory that holds no files. Hidden
    // entries and names that fail the id rule are left out of both.
    EXPECT_EQ(ids,
              (std::vector<std::string>{idB, "session-55555555-2222-4333-8444-555555555555", dshIdA, idC}));
}

TEST_F(DshSessionScannerListingTest, WindowLimitAndDuplicates) {
    // The ages are chosen around the windows tried below: 1 and 2 hours for the two copies of
    // dshIdA, 30 hours for idB and 400 days for idC.
    add("sessions/g/" + dshIdA + "/session.v4.jsonl.zstd", now - std::chrono::hours(1));
    add("sessions/g/" + idB + "/session.v4.jsonl.zstd", now - std::chrono::hours(30));
    const auto old = add("sessions/h/" + idC + "/session.v4.jsonl.zstd", now - 400 * day);
    // The session directory itself was touched just now; only the file's age counts.
    sessionSetModified(old.parent_path(), now);
    add("sessions/other/" + dshIdA + "/session.v3.jsonl.zstd", now - std::chrono::hours(2));

    EXPECT_TRUE(scanner().candidates(now, 30, 0).empty());
    // Zero and negative windows act like one day: each finds the files of 1 and 2 hours and leaves
    // out the one of 30 hours.
    for (int days : {0, -5, 1}) {
        const auto found = scanner().candidates(now, days, 10);
        ASSERT_EQ(found.size(), 2u) << days;
        EXPECT_EQ(found[0].sessionId, dshIdA); // the same id under two groups gives two candidates
        EXPECT_EQ(found[1].sessionId, dshIdA);
    }
    // Two days are 48 hours, which lets the 30 hour file in. Without a window even the file of 400
    // days counts, and the limit then cuts the four down to two.
    EXPECT_EQ(scanner().candidates(now, 2, 10).size(), 3u);
    EXPECT_EQ(scanner().candidates(now, std::nullopt, 10).size(), 4u);
    EXPECT_EQ(scanner().candidates(now, std::nullopt, 2).size(), 2u);

    // A file exactly at the cutoff passes.
    add("sessions/g/" + idB + "/session.v4.jsonl.zstd", now - day);
    // The file was rewritten at its old path, so its age went from 30 hours to exactly 24 and the
    // one-day count rises from two to three.
    EXPECT_EQ(scanner().candidates(now, 1, 10).size(), 3u);

    // A sessions directory that does not exist gives empty lists and no error.
    const DshSessionScanner missing{home / "missing"};
    EXPECT_TRUE(missing.candidates(now, std::nullopt, 10).empty());
    EXPECT_TRUE(missing.allSessionIds().empty());
}

} // namespace
} // namespace zentrova::app
