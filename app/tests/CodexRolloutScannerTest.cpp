// The Codex rollout scanner: file names, the Codex home, candidate listing over fixture homes and
// the head classification.

#include "app/Mirror/Transcripts/CodexRolloutScanner.hpp"

#include "app/Mirror/Transcripts/CodexRolloutHead.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <sys/time.h>

namespace zentrova::app {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

// The first characters fix the order of the ids: B (0a) before A (59) before C (ff). The listing
// test relies on this when modification times are equal.
const std::string idA = "5973b6c0-94b8-487b-a530-2aeb6098ae0e";
const std::string codexIdB = "0a7c2f1e-1111-4222-8333-944445555666";
const std::string codexIdC = "ffffffff-0000-4000-8000-000000000000";

// The time in the name is the same for every file, so it cannot influence the order; tests set age
// through the modification time. The suffix goes between the id and the extension.
std::string rolloutName(const std::string& id, const std::string& suffix = "") {
    return "rollout-2025-05-07T17-24-21-" + id + suffix + ".jsonl";
}

// Sets access and modification time alike, to the microsecond. ASSERT_EQ returns from the function
// it stands in, so this helper must be void, and a failure ends only the helper, not the calling
// test.
void rolloutSetModified(const fs::path& file, Clock::time_point when) {
    const auto since = when.time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
    // What is left after whole seconds, since a timeval keeps the two parts apart: 12.5 seconds
    // become 12 and 500000.
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(since - seconds);
    const struct timeval times[2] = {{seconds.count(), micros.count()}, {seconds.count(), micros.count()}};
    ASSERT_EQ(::utimes(file.c_str(), times), 0);
}

TEST(CodexRolloutScannerTest, ThreadIdFromFileName) {
    // 20 characters of time and dash plus 35 of the id make 55, one short of the full 56, so this
    // name must be refused.
    const std::string core55 = "2025-05-07T17-24-21-" + idA.substr(0, 35);
    // An id is returned in the case it was written in. A suffix after an underscore is allowed,
    // while "-1" straight after the id is not. The letter g is no hex digit, and the id with a
    // shifted dash still has 36 characters, so length alone is not enough.
    const struct {
        std::string name;
        std::optional<std::string> id;
    } cases[] = {
        {rolloutName(idA), idA},
        {rolloutName(idA, "_fork-2"), idA},
        {"rollout-2025-05-07T17-24-21-5973B6C0-94b8-487b-a530-2AEB6098AE0E.jsonl",
         "5973B6C0-94b8-487b-a530-2AEB6098AE0E"},
        {"rollout-" + core55 + ".jsonl", std::nullopt},
        {rolloutName("5973b6c0-94b8-487b-a530-2aeb6098ae0g"), std::nullopt},
        {"rollout-2025-05-07T17-24-21-" + idA + ".json", std::nullopt},
        {"rollout-2025-05-07T17-24-21x" + idA + ".jsonl", std::nullopt},
        {"session-2025-05-07T17-24-21-" + idA + ".jsonl", std::nullopt},
        {rolloutName("5973b6c0-94b8487b-a530-2aeb6098ae0e-"), std::nullopt},
        {rolloutName("5973b6c0-94b8-487b-a530-2aeb6098ae0e-1"), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CodexRolloutScanner::threadId(c.name), c.id) << c.name;
}

TEST(CodexRolloutScannerTest, CodexHomeFromEnvironment) {
    // An absolute path is used after normalising: "/opt/x/../codex/./home/" becomes
    // "/opt/codex/home", without the closing slash. A relative path, an empty value, a comma or a
    // line feed makes the scanner fall back to .codex under the user's home.
    const struct {
        std::optional<std::string> value;
        std::string home;
    } cases[] = {
        {std::nullopt, "/home/u/.codex"},
        {"/opt/codex", "/opt/codex"},
        {"/opt/x/../codex/./home/", "/opt/codex/home"},
        {"relative/codex", "/home/u/.codex"},
        {"/opt/a,b", "/home/u/.codex"},
        {"/opt/a\nb", "/home/u/.codex"},
        {"", "/home/u/.codex"},
    };
    for (const auto& c : cases) {
        std::map<std::string, std::string> environment;
        // Unset and empty are separate cases: nullopt leaves the key out of the map, "" puts it in
        // with an empty value.
        if (c.value)
            environment["CODEX_HOME"] = *c.value;
        EXPECT_EQ(CodexRolloutScanner::codexHome(environment, "/home/u").string(), c.home)
            << c.value.value_or("(unset)");
    }
}

// Gives each test its own home with both trees below it. Folders come into being only when add()
// writes into them.
class CodexRolloutScannerListingTest : public ::testing::Test {
protected:
    // The time is set after writing, because writing would reset it. The default content is 3
    // bytes long, which the size check in the listing test depends on; an empty content makes a
    // file that is not listed.
    fs::path add(const std::string& relative, Clock::time_point modified,
                 const std::string& content = "{}\n") {
        const auto file = home.write(relative, content);
        rolloutSetModified(file, modified);
        return file;
    }
    CodexRolloutScanner scanner() const { return {home / "sessions", home / "archived_sessions"}; }

    testing::TempDir home{"codex-home"};
    // Read once per test, so the ages given to add() and the moment passed to candidates() refer
    // to the same instant.
    const Clock::time_point now = Clock::now();
};

TEST_F(CodexRolloutScannerListingTest, MergesTreesAndOrdersNewestFirst) {
    const auto day = std::chrono::hours(24);
    // Thread A exists in both trees with equal times, thread B with different ones. Each thread
    // may appear once, so A keeps its live file while B takes the archived copy, which is a day
    // newer.
    const auto live = add("sessions/2025/05/07/" + rolloutName(idA), now - day);
    add("archived_sessions/" + rolloutName(idA), now - day); // same time: the live copy stays
    add("sessions/2025/05/06/" + rolloutName(codexIdB), now - 2 * day);
    const auto archivedNewer = add("archived_sessions/deep/er/" + rolloutName(codexIdB), now - day);
    // A rollout directly under the root counts as well, not only those in dated folders.
    add("sessions/" + rolloutName(codexIdC), now - day);
    // At 40 days this lies outside the 30 asked for below.
    add("sessions/2025/05/01/" + rolloutName("11111111-2222-4333-8444-555555555555"), now - 40 * day);
    // From here on the entries are fresh, so age cannot be what keeps them out: a hidden folder, a
    // hidden file, an empty file, a name that is no rollout and a directory named like one.
    add("sessions/.hidden/" + rolloutName("22222222-2222-4333-8444-555555555555"), now);
    add("sessions/." + rolloutName("33333333-2222-4333-8444-555555555555"), now);
    add("sessions/" + rolloutName("44444444-2222-4333-8444-555555555555"), now, ""); // empty
    add("sessions/notes.jsonl", now);
    fs::create_directories(home / "sessions" / rolloutName("55555555-2222-4333-8444-555555555555"));

    const auto found = scanner().candidates(now, 30, 2000);
    ASSERT_EQ(found.size(), 3u);
    // idB and idA share the modification time, so the thread id orders them; idC is the same day.
    EXPECT_EQ(found[0].threadId, codexIdB);
    EXPECT_TRUE(found[0].archived);
    EXPECT_EQ(found[0].fileURL, archivedNewer);
    EXPECT_EQ(found[1].threadId, idA);
    EXPECT_FALSE(found[1].archived);
    EXPECT_EQ(found[1].fileURL, live);
    EXPECT_EQ(found[1].size, 3);
    EXPECT_EQ(found[2].threadId, codexIdC);
    // utimes cannot set a creation time, so only an upper bound is checked.
    EXPECT_LE(found[1].created, Clock::now());
}

TEST_F(CodexRolloutScannerListingTest, WindowAndLimit) {
    const auto hours = [](int n) { return std::chrono::hours(n); };
    // Ages of 1, 30 and 3 hours: two fall within one day and all three within two.
    add("sessions/" + rolloutName(idA), now - hours(1));
    add("sessions/" + rolloutName(codexIdB), now - hours(30));
    add("sessions/" + rolloutName(codexIdC), now - hours(3));

    // A limit of 0 means no results, not an unlimited number.
    EXPECT_EQ(scanner().candidates(now, 30, 0).size(), 0u);
    EXPECT_EQ(scanner().candidates(now, 30, 2).size(), 2u);
    // Zero and negative days act like 1, so all three give the files of 1 and 3 hours, newest
    // first, and leave out the one of 30 hours.
    for (int days : {0, -5, 1}) {
        const auto found = scanner().candidates(now, days, 10);
        ASSERT_EQ(found.size(), 2u) << days;
        EXPECT_EQ(found[0].threadId, idA);
        EXPECT_EQ(found[1].threadId, codexIdC);
    }
    // Two days are 48 hours, enough to bring back the file of 30 hours.
    EXPECT_EQ(scanner().candidates(now, 2, 10).size(), 3u);

    // The archive root is optional. Without it the fresh archived file added next is not seen and
    // the count stays at three.
    CodexRolloutScanner liveOnly{home / "sessions", std::nullopt};
    add("archived_sessions/" + rolloutName("11111111-2222-4333-8444-555555555555"), now);
    EXPECT_EQ(liveOnly.candidates(now, 30, 10).size(), 3u);
    // Roots that do not exist give an empty list, not an error.
    const CodexRolloutScanner missing{home / "missing", home / "missing2"};
    EXPECT_EQ(missing.candidates(now, 30, 10).size(), 0u);
}

TEST_F(CodexRolloutScannerListingTest, ThreadIdsOnDiskCoverBothTrees) {
    // 400 days old and still expected: this listing has no age window, unlike candidates(). Hidden
    // folders are left out here too.
    add("sessions/a/" + rolloutName(idA), now - std::chrono::hours(24 * 400));
    add("archived_sessions/" + rolloutName(codexIdB), now);
    add("sessions/.x/" + rolloutName(codexIdC), now);
    auto ids = scanner().threadIdsOnDisk();
    // Sorted so that the comparison does not depend on the order in which the trees are walked.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<std::string>{codexIdB, idA}));
}

TEST(CodexRolloutScannerTest, ClassifiesHeads) {
    // Starts from a default head and lets the case change it, so each row shows only the fields
    // that matter to it.
    const auto head = [](auto edit) {
        CodexRolloutHead h;
        edit(h);
        return h;
    };
    // The two answers are independent: an exec run is still a user session, so those rows expect
    // true for both. A default head counts as a user session and not as an exec run.
    const struct {
        const char* name;
        CodexRolloutHead head;
        bool user;
        bool exec;
    } cases[] = {
        {"plain", {}, true, false},
        {"daemon marker", head([](auto& h) { h.driverIsPelto = true; }), false, false},
        {"relay runtime originator", head([](auto& h) { h.originator = "Pelto_Runtime"; }), false, false},
        {"custom object source", head([](auto& h) {
             // An object source normally rules a session out; the kind custom is the exception.
             h.sourceIsObject = true;
             h.sourceKind = "custom";
         }),
         true, false},
        {"custom object, subagent", head([](auto& h) {
             // The thread source outweighs the exception for custom: a subagent thread is not the
             // user's own.
             h.sourceIsObject = true;
             h.sourceKind = "custom";
             h.threadSource = "subagent";
         }),
         false, false},
        {"object source of another kind", head([](auto& h) {
             // Here subagent is the kind of the source object, not the thread source, and it is
             // refused for not being custom.
             h.sourceIsObject = true;
             h.sourceKind = "subagent";
         }),
         false, false},
        {"empty object source", head([](auto& h) { h.sourceIsObject = true; }), false, false},
        {"review thread", head([](auto& h) { h.threadSource = "guardian_review"; }), false, false},
        {"memory thread", head([](auto& h) { h.threadSource = "memory_consolidation"; }), false, false},
        {"exec source", head([](auto& h) { h.source = "exec"; }), true, true},
        {"exec originator", head([](auto& h) { h.originator = "Codex_Exec"; }), true, true},
        {"sdk originator", head([](auto& h) { h.originator = "codex_sdk_ts"; }), true, true},
        {"cli", head([](auto& h) {
             // The originator begins with codex_ like those of the exec and sdk rows, yet it must
             // not make this an exec run.
             h.source = "cli";
             h.originator = "codex_cli_rs";
         }),
         true, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CodexRolloutScanner::isUserSession(c.head), c.user) << c.name;
        EXPECT_EQ(CodexRolloutScanner::isExecRun(c.head), c.exec) << c.name;
    }
}

TEST(CodexRolloutScannerTest, TemporaryDirectories) {
    // Matching goes by whole path components: "/tmp" and "/tmp/run" count, "/tmpfoo" does not. The
    // forms under /private are covered as well, case matters, and an empty path is not temporary.
    const struct {
        const char* path;
        bool temporary;
    } cases[] = {
        {"/tmp", true},           {"/tmp/run", true},         {"/tmpfoo", false},
        {"/private/tmp/x", true}, {"/var/folders", true},     {"/private/var/folders/ab/T/x", true},
        {"/var/tmp/job", true},   {"/home/u/project", false}, {"", false},
        {"/TMP/x", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CodexRolloutScanner::isTempDirectory(c.path), c.temporary) << c.path;
}

} // namespace
} // namespace zentrova::app
