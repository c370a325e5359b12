/*
 * Pins down how git changes are read, counted and put into words for the user. Reply texts become
 * states, diff texts become line counts, and both feed report values whose sums and names are
 * checked. The last test takes such reports and renders them in Chinese and English, together with
 * the default commit message and the error texts. The tests share no state and run no git command,
 * so each can be read and changed alone.
 */
#include "kit/Git/GitStatusFormat.hpp"

#include "kit/Git/GitCommitDefaults.hpp"
#include "kit/Git/GitCommitResult.hpp"
#include "kit/Git/GitDiffReport.hpp"
#include "kit/Git/GitOpsError.hpp"
#include "kit/Git/GitStatusReport.hpp"
#include "kit/Git/UnifiedDiffStatistics.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <unordered_set>

using namespace zentrova::kit;
using zentrova::domain::ZVLanguage;
using State = GitFileChange::State;

TEST(GitStatusFormatTest, StatesOfReplyTexts) {
    struct Case {
        std::optional<std::string> text;
        State state;
    };
    // Case and outer blanks do not matter, so " M" and "ADDED" both match. A single letter counts
    // only as the whole text: "a" is added, but "AM" stays unknown. Longer words are found inside
    // the text, and order decides when two fit: "both-conflicted-added" is conflicted,
    // "renamed-and-modified" is renamed, and "untracked added" is untracked.
    const Case cases[] = {
        {std::nullopt, State::unknown},
        {"", State::unknown},
        {" \n", State::unknown},
        {" M", State::modified},
        {"modified", State::modified},
        {"??", State::untracked},
        {"?? new", State::untracked},
        {"UU", State::conflicted},
        {"u", State::conflicted},
        {"both-conflicted-added", State::conflicted},
        {"renamed-and-modified", State::renamed},
        {"D", State::deleted},
        {"Deleted", State::deleted},
        {"a", State::added},
        {"ADDED", State::added},
        {"R", State::unknown},
        {"AM", State::unknown},
        {"untracked added", State::untracked},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GitFileChange::parseState(c.text), c.state) << c.text.value_or("<none>");

    // The wire form is strict where parseState is lenient: a capital letter is enough to get no
    // value.
    EXPECT_EQ(GitFileChange::stateWire.parse("renamed"), State::renamed);
    EXPECT_EQ(GitFileChange::stateWire.parse("Renamed"), std::nullopt);
    EXPECT_EQ(GitFileChange::title(State::conflicted, ZVLanguage::zhHans), "有冲突");
    // An unknown state still gets a general wording, so a row never shows a blank label for it.
    EXPECT_EQ(GitFileChange::title(State::unknown, ZVLanguage::zhHans), "已改动");
    EXPECT_EQ(GitFileChange::title(State::untracked, ZVLanguage::en), "Untracked");
}

TEST(GitStatusFormatTest, DiffLineCounts) {
    struct Case {
        std::string diff;
        std::int64_t added, removed;
    };
    // File headers are left out even without a space after them, as in "+++only header". In the
    // third case "+x" and the bare "+" give 2 added, "-y" gives 1 removed, and the "@@" line
    // counts for neither.
    const Case cases[] = {
        {"", 0, 0},
        {"--- a/x\n+++ b/x\n@@ -1 +1 @@\n-old\n+new", 1, 1},
        // Lines are trimmed before the test, so an indented "+x" context line counts as added.
        {" +x\n\t-y\r\n  @@ z\n\n+", 2, 1},
        {"+++only header\n---\n", 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UnifiedDiffStatistics::count(c.diff), (UnifiedDiffStatistics::Counts{c.added, c.removed}))
            << c.diff;

    // A missing count is taken from the diff, a given one wins over it: added becomes 2 from "+a"
    // and "+b", while removed stays 7 although the diff has one "-" line.
    EXPECT_EQ(GitDiffReport::make("p", "+a\n+b\n-c", std::nullopt, 7),
              (GitDiffReport{"p", "+a\n+b\n-c", 2, 7}));
    // Emptiness is judged on the diff text without its blanks, not on the two counts, which are 0
    // in both cases.
    EXPECT_TRUE(GitDiffReport::make("p", " \n\t", 0, 0).isEmpty());
    EXPECT_FALSE(GitDiffReport::make("p", " x", 0, 0).isEmpty());
}

TEST(GitStatusFormatTest, ValuesOfReports) {
    // The path ends in a slash, as for a folder. The id keeps it, while the display name skips it
    // and gives the last real part, "b.c".
    const GitFileChange change{"src/a/b.c/", 0, 2, State::deleted};
    EXPECT_EQ(change.id(), "src/a/b.c/");
    EXPECT_EQ(change.displayName(), "b.c");
    EXPECT_EQ((GitFileChange{"top", 0, 0, State::added}).displayName(), "top");
    EXPECT_TRUE(change.hasStats());
    // A negative count does not pass as a statistic, even beside a valid 0.
    EXPECT_FALSE((GitFileChange{"x", 0, -1, State::added}).hasStats());
    // Equality and hash go beyond the id: the repeated change collapses into one entry, but the
    // same path with another state stays, which makes 2.
    const std::unordered_set<GitFileChange> set{change, change, {"src/a/b.c/", 0, 2, State::modified}};
    EXPECT_EQ(set.size(), 2u);

    struct HashCase {
        std::optional<std::string> hash, shortHash;
    };
    // A long hash is cut to 7 characters and a shorter one is kept whole, without padding.
    const HashCase hashes[] = {
        {"0123456789abcdef0123456789abcdef01234567", "0123456"},
        {"abcde", "abcde"},
        {"", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& c : hashes)
        EXPECT_EQ((GitCommitResult{c.hash, std::nullopt, 0}).shortHash(), c.shortHash);

    // Counts from another computer that would overflow stay at the end of the range.
    const auto big = std::numeric_limits<std::int64_t>::max();
    const GitStatusReport huge{
        true, std::nullopt, {{"a", big, 1, State::added}, {"b", big, 2, State::added}}};
    // The sum of two maxima is held at the maximum instead of wrapping to a negative number; the
    // removed side adds up normally, 1 + 2 = 3.
    EXPECT_EQ(huge.added(), big);
    EXPECT_EQ(huge.removed(), 3);
    EXPECT_FALSE(huge.isEmpty());
    EXPECT_EQ(huge.fileCount(), 2u);
    EXPECT_TRUE(GitStatusReport::unavailable().isEmpty());
}

TEST(GitStatusFormatTest, TextsInBothLanguages) {
    const GitStatusReport two{true, "main", {{"a.c", 3, 0, State::modified}, {"b.c", 1, 2, State::added}}};
    const std::vector<GitFileChange> one{{"src/a.c", 3, 0, State::modified}};
    struct Case {
        ZVLanguage language;
        // The rows below fill these fields by position, so a new text must be inserted at the same
        // place in both languages.
        std::string summary, emptySummary, notice, button, allChanges, addedOnly, both, confirmAll,
            confirmOne, confirmTwo, commitMessage, notRepository;
    };
    const Case cases[] = {
        {ZVLanguage::zhHans, "2 个文件 · +4 −2 · 未提交", "没有未提交的改动", "未提交", "提交 3 个文件",
         "全部改动", "3 处新增", "3 处新增和 2 处删除", "将丢弃全部未提交改动，此操作无法恢复。",
         "将丢弃 src/a.c 的 3 处新增，此操作无法恢复。",
         "将丢弃 2 个文件的 4 处新增和 2 处删除，此操作无法恢复。", "更新项目文件",
         "这个项目不是 Git 仓库，无法查看改动"},
        {ZVLanguage::en, "2 files · +4 −2 · Uncommitted", "No uncommitted changes", "Uncommitted",
         "Commit 3 files", "all changes", "3 additions", "3 additions and 2 deletions",
         "This discards all uncommitted changes and can’t be undone.",
         "This discards 3 additions in src/a.c and can’t be undone.",
         "This discards 4 additions and 2 deletions in 2 files and can’t be undone.", "Update project files",
         "This project isn’t a Git repository, so its changes can’t be shown."},
    };
    for (const auto& c : cases) {
        const auto l = c.language;
        // Totals run over both files: 3 + 1 added and 0 + 2 removed give "+4 −2".
        EXPECT_EQ(two.summaryText(l), c.summary);
        EXPECT_EQ(GitStatusReport::unavailable().summaryText(l), c.emptySummary);
        EXPECT_EQ(two.notice(l), c.notice);
        EXPECT_EQ(GitStatusReport::unavailable().notice(l), c.emptySummary);
        EXPECT_EQ(GitStatusFormat::commitButtonTitle(3, l), c.button);
        // A side with a count of zero is left out of the sentence, and with both at zero the
        // wording falls back to all changes.
        EXPECT_EQ(GitStatusFormat::discardDetail(0, 0, l), c.allChanges);
        EXPECT_EQ(GitStatusFormat::discardDetail(3, 0, l), c.addedOnly);
        EXPECT_EQ(GitStatusFormat::discardDetail(3, 2, l), c.both);
        // The wording depends on the number of files: none means everything is discarded, one is
        // named by its path, and more are given as a number with summed counts.
        EXPECT_EQ(GitStatusFormat::discardConfirmation({}, l), c.confirmAll);
        EXPECT_EQ(GitStatusFormat::discardConfirmation(one, l), c.confirmOne);
        EXPECT_EQ(GitStatusFormat::discardConfirmation(two.files, l), c.confirmTwo);
        // A blank message is treated like a missing one, and both get the default in the chosen
        // language.
        EXPECT_EQ(GitCommitDefaults::message(" \n", l), c.commitMessage);
        EXPECT_EQ(GitCommitDefaults::message(std::nullopt, l), c.commitMessage);
        EXPECT_EQ(GitOpsError::notRepository().description(l), c.notRepository);
    }
    // The minus is U+2212, not the ASCII hyphen, so a search or comparison with "-" would not
    // match it.
    EXPECT_EQ(GitStatusFormat::counts(12, 3), "+12 \u22123");
    EXPECT_EQ(GitCommitDefaults::message("  Fix the parser\n"), "Fix the parser");
    // Text sent by the server is shown unchanged, so a Chinese message stays Chinese in the
    // English interface.
    EXPECT_EQ(GitOpsError::server("磁盘已满").description(ZVLanguage::en), "磁盘已满");
}
