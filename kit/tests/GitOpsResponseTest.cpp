/*
 * Checks how replies to Git operations are read, with keys and value types that vary from reply to
 * reply. All four parsers share one success check, so the first test sends the same replies
 * through each and expects the same error. The other tests cover what each parser makes of an
 * accepted reply. Numbers, strings and flags are converted where possible, and unusable values
 * mostly become empty or zero without an error.
 */
#include "kit/Git/GitOpsResponse.hpp"

#include "kit/Git/GitOpsError.hpp"
#include "kit/Localization/KitResources.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

using namespace zentrova::kit;
using State = GitFileChange::State;

namespace {

// The general message, used when a failed reply gives no usable text of its own.
std::string notDone() {
    return KitResources::tr("电脑没有完成 Git 操作");
}

/// The error a parser throws for `reply`, or nothing when it accepts it.
template <typename Parse>
std::optional<GitOpsError> gitFailureOf(Parse parse, std::string_view reply) {
    // Only GitOpsError is caught; another exception type escapes and fails the test.
    try {
        parse(reply);
    } catch (const GitOpsError& error) {
        return error;
    }
    return std::nullopt;
}

} // namespace

TEST(GitOpsResponseTest, SuccessCheckOfEveryReply) {
    struct Case {
        std::string reply;
        std::optional<GitOpsError> failure;
    };
    // An empty reply is accepted. When a reply fails, an error key that is present decides even if
    // it holds null, so "disk full" under reason is then not used. A failed flag is reported
    // before a missing repository: success false with isRepo false gives the server's text "e",
    // not notRepository.
    const Case cases[] = {
        {"", std::nullopt},
        {"[]", GitOpsError::malformed()},
        {"not json", GitOpsError::malformed()},
        {"\"text\"", GitOpsError::malformed()},
        {R"({"success":false,"reason":"disk full"})", GitOpsError::server("disk full")},
        {R"({"success":false,"error":null,"reason":"disk full"})", GitOpsError::server(notDone())},
        {R"({"success":false})", GitOpsError::server(notDone())},
        {R"({"success":false,"message":7})", GitOpsError::server("7")},
        {R"({"success":0,"error":[1]})", GitOpsError::server(notDone())},
        // "yes" counts as true; a capital Y alone is no flag, and "ok" decides.
        {R"({"success":"yes","error":"ignored"})", std::nullopt},
        {R"({"success":"Y","ok":"FALSE","message":"m"})", GitOpsError::server("m")},
        {R"({"success":" true","ok":true})", std::nullopt},
        {R"({"success":true,"isRepository":false})", GitOpsError::notRepository()},
        {R"({"success":false,"isRepo":false,"error":"e"})", GitOpsError::server("e")},
        {R"({"isRepo":"no"})", GitOpsError::notRepository()},
        {R"({"isRepo":true,"isRepository":0})", GitOpsError::notRepository()},
        // Without any flag a non-empty error fails; an empty one is accepted.
        {R"({"error":"bad"})", GitOpsError::server("bad")},
        {R"({"error":""})", std::nullopt},
        {R"({"ok":1,"error":"x"})", std::nullopt},
    };
    // The wrappers drop the results, which have different types, so that all parsers fit one
    // signature.
    const std::function<void(std::string_view)> parsers[] = {
        [](std::string_view r) { GitOpsResponse::status(r); },
        [](std::string_view r) { GitOpsResponse::diff(r); },
        [](std::string_view r) { GitOpsResponse::commit(r); },
        [](std::string_view r) { GitOpsResponse::restore(r); },
    };
    for (const auto& c : cases)
        for (std::size_t i = 0; i < std::size(parsers); ++i)
            EXPECT_EQ(gitFailureOf(parsers[i], c.reply), c.failure) << c.reply << " (parser " << i << ")";
}

TEST(GitOpsResponseTest, StatusReplies) {
    using Files = std::vector<GitFileChange>;
    struct Case {
        std::string reply;
        GitStatusReport report;
    };
    const Case cases[] = {
        {"", {false, std::nullopt, {}}},
        {R"({"repo":false,"files":[{"path":"a"},{"path":"b"}]})",
         {true, std::nullopt, Files{{"a", 0, 0, State::unknown}, {"b", 0, 0, State::unknown}}}},
        {R"({"repo":false})", {false, std::nullopt, {}}},
        {R"({"repo":"1","currentBranch":"main"})", {true, "main", {}}},
        {R"({"isRepository":true,"branch":null,"head":"dev"})", {true, std::nullopt, {}}},
        {R"({"head":7})", {false, "7", {}}},
        // Strings are changes with no counts, the empty one included; a mixed list or an object gives none.
        {R"({"changes":["a",""]})",
         {true, std::nullopt, Files{{"a", 0, 0, State::unknown}, {"", 0, 0, State::unknown}}}},
        {R"({"files":["a",{"path":"b"}]})", {false, std::nullopt, {}}},
        {R"({"files":{"path":"a"}})", {false, std::nullopt, {}}},
        // The first present key decides, even when it holds nothing usable.
        {R"({"files":null,"changes":["a"]})", {false, std::nullopt, {}}},
        {R"({"entries":[{"file":12,"insertions":"+7","deletions":2.9,"state":" M"},)"
         R"({"name":""},{"path":"","file":"x"},)"
         R"({"path":"d","added":true,"removed":"x","status":"??","state":"modified"},)"
         R"({"filePath":"e","added":"99999999999999999999","removedLines":"-9223372036854775808","kind":"UU"}]})",
         {true, std::nullopt,
          Files{{"12", 7, 2, State::modified},
                {"d", 1, 0, State::untracked},
                {"e", 0, std::numeric_limits<std::int64_t>::min(), State::conflicted}}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GitOpsResponse::status(c.reply), c.report) << c.reply;
    // The report for an empty reply is the same value as unavailable().
    EXPECT_EQ(GitOpsResponse::status(""), GitStatusReport::unavailable());
}

TEST(GitOpsResponseTest, DiffCommitAndRestoreReplies) {
    // One added and one removed line: the "+++" and "---" headers don't count, and "  +x" begins
    // with a space.
    const std::string patch = "--- a/x\n+++ b/x\n@@ -1 +1 @@\n-old\n+new\n  +x\n\n";
    struct DiffCase {
        std::string reply;
        GitDiffReport report;
    };
    // The first patch is counted as 1 and 1, but the given 5 replaces the added count, so the
    // report has 5 and 1. A count of "x" is unusable, so that one is taken from the patch.
    const DiffCase diffs[] = {
        {"", {"", "", 0, 0}},
        // A given count wins; the other is counted from the patch.
        {R"({"path":"x","added":5,"patch":")" +
             std::string("--- a/x\\n+++ b/x\\n@@ -1 +1 @@\\n-old\\n+new\\n  +x\\n\\n") + R"("})",
         {"x", patch, 5, 1}},
        {R"({"file":"y","diff":"+a\n-b","additions":"x","deletions":9})", {"y", "+a\n-b", 1, 9}},
        {R"({"filePath":3,"content":true})", {"3", "1", 0, 0}},
    };
    for (const auto& c : diffs)
        EXPECT_EQ(GitOpsResponse::diff(c.reply), c.report) << c.reply;

    struct CommitCase {
        std::string reply;
        GitCommitResult result;
    };
    // A null hash stays empty even though commit holds "abc". The flag false becomes the text "0",
    // and 2.5 files become 2.
    const CommitCase commits[] = {
        {"", {std::nullopt, std::nullopt, 0}},
        {R"({"sha":"0123456789abcdef0123456789abcdef01234567","summary":"Fix","fileCount":"3"})",
         {"0123456789abcdef0123456789abcdef01234567", "Fix", 3}},
        {R"({"hash":null,"commit":"abc","message":false,"committed":2.5})", {std::nullopt, "0", 2}},
    };
    for (const auto& c : commits)
        EXPECT_EQ(GitOpsResponse::commit(c.reply), c.result) << c.reply;

    struct RestoreCase {
        std::string reply;
        std::vector<std::string> restored;
    };
    // Entries without a usable path are left out, but an empty string in a plain list is kept. A
    // list mixing strings and objects, or a single string in place of a list, gives nothing.
    const RestoreCase restores[] = {
        {"", {}},
        {R"({"restored":["a","b",""]})", {"a", "b", ""}},
        {R"({"paths":[{"path":"a"},{"file":3},{"name":true},{},{"name":"z","path":null}]})", {"a", "3"}},
        {R"({"files":["a",{"path":"b"}]})", {}},
        {R"({"discarded":"a"})", {}},
    };
    for (const auto& c : restores)
        EXPECT_EQ(GitOpsResponse::restore(c.reply).restored, c.restored) << c.reply;
}
