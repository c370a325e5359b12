/*
 * Checks how the text of a diff becomes numbered display lines and how a comment tied to such
 * lines is judged later. DiffLineIndex::lines cuts the text, lineIndexRows turns the result into
 * plain rows, and the tests compare those rows with inline text or with a fixture file. One test
 * gets its diff from a real git run in a temporary repository, so the index also meets renames,
 * mode changes and binary files. The later tests leave the index aside: they pair comments with
 * file snapshots, check the verdicts, and check the warning text for each verdict.
 */
#include "kit/Comments/DiffLineIndex.hpp"

#include "domain/Localization/ZVLanguage.hpp"
#include "kit/Comments/DiffCommentAnchorChecker.hpp"
#include "kit/Comments/DiffCommentHasher.hpp"
#include "platform/process/CommandRunner.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace zentrova::kit;
using zentrova::testing::TempDir;

namespace {

/// One display line as the fixtures write it: kind, old number, new number, anchor, content.
std::string lineIndexRow(const DiffDisplayLine& line) {
    // Indexed by the numeric value of line.kind, so the order here must follow the enum's. A kind
    // inserted there and not here would print wrong names or read past the end.
    static const char* const kinds[] = {"fileHeader", "hunkHeader", "addition", "deletion",
                                        "context",    "meta",       "other"};
    // A missing number prints as "-", which keeps it distinct from a real 0; both occur in the
    // cases below.
    const auto number = [](const std::optional<std::int64_t>& n) {
        return n ? std::to_string(*n) : std::string("-");
    };
    std::string row = std::string(kinds[static_cast<int>(line.kind)]) + " " + number(line.oldLine) + " " +
                      number(line.newLine) + " ";
    // The anchor is written apart from the two numbers because it can differ from them: an
    // addition numbered 0 anchors at new:1.
    row += line.anchor
               ? std::string(DiffSides::rawValue(line.anchor->side)) + ":" + std::to_string(line.anchor->line)
               : std::string("-");
    // The bars make empty content and trailing spaces visible in a row; an empty context line ends
    // in "||".
    if (isCode(line.kind)) {
        // A carriage return is written as \r so that the fixture holds only line feeds.
        row += " |";
        for (char c : line.content)
            row += c == '\r' ? std::string("\\r") : std::string(1, c);
        row += "|";
    }
    return row;
}

// Every row ends with a line feed, so an empty diff gives an empty text and the fixture must end
// with a line feed too.
std::string lineIndexRows(std::string_view diff) {
    std::string out;
    for (const auto& line : DiffLineIndex::lines(diff))
        out += lineIndexRow(line) + "\n";
    return out;
}

} // namespace

// Before any hunk header both counters are 0. A context line shows no number for a counter at 0
// and leaves it there, while an addition shows its number and steps. So "+x" and "+y" alone get 0
// and 1, and both anchor at new:1 because an anchor is at least 1.
TEST(DiffLineIndexTest, ClassifiesAndNumbersLines) {
    struct Case {
        const char* diff;
        // A final line feed adds no row: "a" and "a" with a line feed both give one, and only a
        // second line feed adds an empty context row.
        const char* rows;
    };
    // After "@@ -12,5 +12,7 @@", x is 12 on both sides and moves both counters to 13. The deletion
    // y shows old 13 and moves only the old counter, so z still gets new 13. A context line
    // anchors on the new side, or on the old side when it has no new number. A later header with
    // unreadable numbers keeps the running counters: after 4 and 9 the next context line shows 5
    // and 10.
    const Case cases[] = {
        {"", ""},
        {"a\n", "other - - -\n"},
        {"a\n\n", "other - - -\ncontext - - - ||\n"},
        {"a", "other - - -\n"},
        {"+x\n+y\n", "addition - 0 new:1 |x|\naddition - 1 new:1 |y|\n"},
        {"@@ -12,5 +12,7 @@ fn\n x\n-y\n+z\n",
         "hunkHeader - - -\ncontext 12 12 new:12 |x|\ndeletion 13 - old:13 |y|\naddition - 13 new:13 |z|\n"},
        {"@@ -0,0 +1,3 @@\n a\n+b\n", "hunkHeader - - -\ncontext - 1 new:1 |a|\naddition - 2 new:2 |b|\n"},
        {"@@ -4 +9 @@\n a\n@@ -a,1 +b,1 @@\n b\n",
         "hunkHeader - - -\ncontext 4 9 new:9 |a|\nhunkHeader - - -\ncontext 5 10 new:10 |b|\n"},
        {"@@ -3 +3 @@\n---x\n-y\n+++z\n+w\n", "hunkHeader - - -\nfileHeader - - -\ndeletion 3 - old:3 "
                                              "|y|\nfileHeader - - -\naddition - 3 new:3 |w|\n"},
        {"@@ -1 +1 @@\n-a\n\\ No newline at end of file\n",
         "hunkHeader - - -\ndeletion 1 - old:1 |a|\nmeta - - -\n"},
        {"@@ -1 +0 @@\n x\n", "hunkHeader - - -\ncontext 1 - old:1 |x|\n"},
        // Digits of other scripts are numeric but not ASCII; a number past the 64-bit range is no number.
        {"@@ -\u0663 +1 @@\n x\n", "hunkHeader - - -\ncontext - - - |x|\n"},
        {"@@ -99999999999999999999 +1 @@\n x\n", "hunkHeader - - -\ncontext - - - |x|\n"},
        {"@@ +1 -2 @@\n x\n", "hunkHeader - - -\ncontext - - - |x|\n"},
        {"\tx\n\n\n", "other - - -\ncontext - - - ||\ncontext - - - ||\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lineIndexRows(c.diff), c.rows) << c.diff;

    // The gutter shows the old number where a line has no new one, as for the deletion at 13. The
    // id equals the position in the result, counted from 0, and text keeps the leading "+" that
    // content drops.
    const auto lines = DiffLineIndex::lines("@@ -12,5 +12,7 @@\n x\n-y\n+z\n");
    EXPECT_EQ(lines[1].gutterNumber(), 12);
    EXPECT_EQ(lines[2].gutterNumber(), 13);
    EXPECT_EQ(lines[0].gutterNumber(), std::nullopt);
    EXPECT_EQ(lines[3].id, 3);
    EXPECT_EQ(lines[3].text, "+z");
    EXPECT_TRUE(lines[3].isCommentable());
    EXPECT_FALSE(lines[0].isCommentable());
    EXPECT_EQ(DiffLineIndex::lines("@@ -1 +0 @@\n x\n")[1].gutterNumber(), 1);
}

// Both counters start at the largest 64-bit value, where a plain increment would be signed
// overflow. Each must stay put, so all four code lines show and anchor at the same number.
TEST(DiffLineIndexTest, CountersStopAtTheLargestLineNumber) {
    const std::string max = std::to_string(INT64_MAX);
    const auto lines = DiffLineIndex::lines("@@ -" + max + " +" + max + " @@\n a\n b\n-c\n+d\n");
    ASSERT_EQ(lines.size(), 5u);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const auto shown = lines[i].gutterNumber();
        ASSERT_TRUE(shown.has_value());
        EXPECT_EQ(*shown, INT64_MAX) << i;
        EXPECT_EQ(lines[i].anchor->line, INT64_MAX) << i;
    }
    EXPECT_EQ(DiffLineIndex::leadingNumber(max), INT64_MAX);
    // One above the largest value is refused, not lowered to the largest. In "12,5" the comma
    // simply ends the number, but a numeric character outside ASCII right after a digit makes the
    // whole number unreadable.
    EXPECT_EQ(DiffLineIndex::leadingNumber("9223372036854775808"), std::nullopt);
    EXPECT_EQ(DiffLineIndex::leadingNumber("12,5"), 12);
    EXPECT_EQ(DiffLineIndex::leadingNumber("1\u00bd"), std::nullopt);
    EXPECT_EQ(DiffLineIndex::leadingNumber(""), std::nullopt);
    EXPECT_EQ(DiffCommentAnchor(DiffSide::old, -3).line, 1);
}

namespace {

struct LineIndexGitRepo {
    TempDir dir{"line-index"};
    zentrova::platform::CommandRunner runner{std::chrono::seconds(20)};

    std::string git(std::vector<std::string> arguments) {
        // Git accepts -C and -c only ahead of the subcommand, hence the insertion at the front.
        // With autocrlf off the carriage returns of crlf.txt reach the index unchanged, and the
        // name and email let commit run without any user configuration.
        arguments.insert(arguments.begin(), {"-C", dir.path().string(), "-c", "core.autocrlf=false", "-c",
                                             "user.name=t", "-c", "user.email=t@example.invalid"});
        // HOME in the temporary directory and GIT_CONFIG_NOSYSTEM keep the machine's ~/.gitconfig
        // and system settings from changing the diff.
        const auto outcome = runner.runSynchronously(
            "/usr/bin/git", arguments,
            std::map<std::string, std::string>{{"HOME", dir.path().string()}, {"GIT_CONFIG_NOSYSTEM", "1"}});
        // A failing git call is recorded without stopping the test, and its output is still
        // returned.
        EXPECT_EQ(outcome.exitCode, 0) << outcome.standardError;
        return outcome.standardOutput;
    }
};

} // namespace

TEST(DiffLineIndexTest, IndexesDiffsThatGitMakes) {
    LineIndexGitRepo repo;
    // The branch name is given because the diff below names main, and git's default branch name
    // can be configured.
    repo.git({"init", "-q", "-b", "main"});
    repo.dir.write("edit.txt", "one\ntwo\nthree\nfour\nfive\nsix\nseven\neight\n");
    repo.dir.write("gone.txt", "bye\n");
    repo.dir.write("moved.txt", "alpha\nbeta\ngamma\ndelta\n");
    repo.dir.write("tool.sh", "echo hi\n");
    // The length is passed because the literal begins with a NUL, at which a plain C string would
    // end. That NUL is also what makes git treat the file as binary.
    repo.dir.write("blob.bin", std::string("\0\1\2\3", 4));
    repo.dir.write("tail.txt", "a\nb");
    repo.dir.write("crlf.txt", "x\r\ny\r\n");
    repo.dir.write("dashes.txt", "keep\n-- sql comment\nend\n");
    repo.git({"add", "-A"});
    repo.git({"commit", "-q", "-m", "base"});

    repo.dir.write("edit.txt", "one\ntwo\nTHREE\nfour\nfive\nsix\nseven\neight\nnine\n");
    std::filesystem::remove(repo.dir / "gone.txt");
    repo.dir.write("added.txt", "new\nfile\n");
    std::filesystem::rename(repo.dir / "moved.txt", repo.dir / "renamed.txt");
    repo.dir.write("renamed.txt", "alpha\nbeta\ngamma\nDELTA\n");
    // Only the mode changes here, so git writes header lines for tool.sh but no hunk.
    std::filesystem::permissions(repo.dir / "tool.sh", std::filesystem::perms::owner_exec,
                                 std::filesystem::perm_options::add);
    repo.dir.write("blob.bin", std::string("\0\1\2\4", 4));
    repo.dir.write("tail.txt", "a\nc");
    repo.dir.write("crlf.txt", "x\r\nz\r\n");
    repo.dir.write("dashes.txt", "keep\nend\n");
    // The diff reads the index (--cached), so the edits must be staged first; added.txt would
    // otherwise be left out.
    repo.git({"add", "-A"});
    // With -M, moved.txt and renamed.txt are paired as a rename: 17 of their 23 bytes are the
    // same, above git's default threshold of half.
    const std::string diff = repo.git({"diff", "--cached", "-M", "--no-color", "--no-ext-diff", "main"});

    // The header lines carry blob names that depend on git's object format; the fixture keeps every
    // row's kind, numbers and anchor, and the content of code lines.
    const auto fixture =
        zentrova::testing::TestEnvironment::sourceDir() / "kit/tests/fixtures/comments/git-diff.rows";
    EXPECT_EQ(lineIndexRows(diff), zentrova::testing::fileText(fixture)) << diff;
}

// The checks run in a fixed order. Another path is unavailable. If the comment's side has no
// lines, an equal revision means current and any other means fileChanged. If lines exist, the
// range must fit, and then the hash decides whatever the revision says. An empty hash falls back
// to the revision.
TEST(DiffLineIndexTest, CheckerSteps) {
    using K = DiffCommentStaleness::Kind;
    const std::vector<std::string> lines{"a", "b", "c", "d"};
    const auto comment = [&](std::int64_t start, std::int64_t end, std::string revision, std::string hash,
                             DiffSide side = DiffSide::new_) {
        DiffComment c = DiffComment::make("f.c", side, start, end, "t", {}, std::move(revision), "id", 0);
        c.contentHash = std::move(hash);
        return c;
    };
    const std::string hashBC = DiffCommentHasher::hash({"b", "c"});
    const DiffFileSnapshot snapshot{
        .path = "f.c", .revision = "r2", .oldLines = std::nullopt, .newLines = lines};
    struct Case {
        DiffComment comment;
        DiffFileSnapshot snapshot;
        DiffCommentStaleness expected;
    };
    auto elsewhere = snapshot;
    elsewhere.path = "g.c";
    // The last line of the range is exactly the last line of the file, the largest end that still
    // fits.
    auto threeLines = snapshot;
    threeLines.newLines = std::vector<std::string>{"a", "b", "c"};
    auto twoLines = snapshot;
    twoLines.newLines = std::vector<std::string>{"a", "b"};
    const Case cases[] = {
        {comment(2, 3, "r2", hashBC), elsewhere, DiffCommentStaleness::of(K::unavailable)},
        {comment(2, 3, "r2", "x", DiffSide::old), snapshot, DiffCommentStaleness::of(K::current)},
        {comment(2, 3, "r1", hashBC, DiffSide::old), snapshot, DiffCommentStaleness::of(K::fileChanged)},
        {comment(2, 3, "", "", DiffSide::old), snapshot, DiffCommentStaleness::of(K::fileChanged)},
        {comment(2, 3, "r2", hashBC), threeLines, DiffCommentStaleness::of(K::current)},
        {comment(2, 3, "r2", hashBC), snapshot, DiffCommentStaleness::of(K::current)},
        {comment(2, 3, "r2", hashBC), twoLines, DiffCommentStaleness::lineOutOfRange(2)},
        {comment(2, 3, "", ""), snapshot, DiffCommentStaleness::of(K::contentChanged)},
        {comment(2, 3, "r2", ""), snapshot, DiffCommentStaleness::of(K::current)},
        {comment(2, 3, "r2", DiffCommentHasher::hash({"c", "d"})), snapshot,
         DiffCommentStaleness::of(K::contentChanged)},
        {comment(3, 4, "old", DiffCommentHasher::hash({"c", "d"})), snapshot,
         DiffCommentStaleness::of(K::current)},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(DiffCommentAnchorChecker::check(cases[i].comment, cases[i].snapshot), cases[i].expected)
            << i;

    EXPECT_TRUE(DiffCommentAnchorChecker::staleIDs({}, snapshot).empty());
    auto fresh = comment(2, 3, "r2", hashBC);
    auto stale = comment(3, 4, "r2", hashBC);
    auto otherStale = comment(9, 9, "r2", hashBC);
    otherStale.id = "other";
    EXPECT_EQ(DiffCommentAnchorChecker::staleIDs({fresh, stale, otherStale}, snapshot),
              (std::set<std::string>{"id", "other"}));
    EXPECT_EQ(DiffCommentAnchorChecker::staleIDs({fresh}, snapshot), std::set<std::string>{});
}

TEST(DiffLineIndexTest, WarningTexts) {
    using K = DiffCommentStaleness::Kind;
    // The language is resolved at run time, so the expected texts follow it and the test passes in
    // either language.
    const bool english = zentrova::domain::ZVLanguage::resolved() == zentrova::domain::ZVLanguage::en;
    const auto text = [&](const char* chinese, const char* inEnglish) {
        return std::optional<std::string>(english ? inEnglish : chinese);
    };
    EXPECT_EQ(DiffCommentStaleness::of(K::current).warningText(), std::nullopt);
    EXPECT_TRUE(DiffCommentStaleness::of(K::current).isCurrent());
    EXPECT_EQ(DiffCommentStaleness::of(K::contentChanged).warningText(),
              text("此位置的代码已变化，评论可能不再对应",
                   "The code here has changed; the comment may no longer apply"));
    EXPECT_EQ(DiffCommentStaleness::lineOutOfRange(41).warningText(),
              text("此位置已超出文件当前范围（共 41 行）",
                   "This place is past the end of the file (41 lines now)"));
    EXPECT_EQ(
        DiffCommentStaleness::of(K::fileChanged).warningText(),
        text("文件已更新，无法确认此位置是否仍对应", "The file was updated; this place can’t be confirmed"));
    EXPECT_EQ(DiffCommentStaleness::of(K::unavailable).warningText(),
              text("无法读取该文件以确认此位置", "The file can’t be read to confirm this place"));
}
