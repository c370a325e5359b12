/*
 * Exercises the inbox that stores attachments for a terminal session and returns the text that
 * mentions them. Files go into .zentrova/inbox of the project, with an entry in git's exclude
 * file, or into a fallback folder per session when the project cannot take them. The tests build
 * real folders, links and small git layouts under a TempDir and look at the disk afterwards. Time
 * and the writable check are passed in, which makes names predictable and lets a refusal be
 * staged.
 */
#include "app/Inject/Service/TerminalAttachmentInbox.hpp"

#include "platform/Files.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace zentrova::app {
namespace {

namespace fs = std::filesystem;
using zentrova::testing::fileText;
using zentrova::testing::TempDir;
using Inbox = TerminalAttachmentInbox;

// A clock that stands still gives the files of one save the same stamp, which is what makes equal
// names collide.
std::chrono::system_clock::time_point fixedNow() {
    return std::chrono::system_clock::from_time_t(1'767'225'600); // 2026-01-01 00:00:00 UTC
}

/// A minimal real git folder.
void makeGitFolder(const fs::path& dir) {
    // HEAD and an objects folder are enough for the inbox to take this for a git folder. There is
    // no info folder, so writing the exclude entry has to create it.
    fs::create_directories(dir / "objects");
    std::ofstream(dir / "HEAD") << "ref: refs/heads/main\n";
}

TEST(TerminalAttachmentInboxTest, SavesIntoTheProjectWithStampsAndCollisions) {
    TempDir root;
    fs::path project = root / "project";
    makeGitFolder(project / ".git");
    Inbox inbox(root / "fallback", fixedNow);
    // The stamp is taken from the inbox's own function and only its shape is pinned: 8 characters,
    // a hyphen, then 6, which makes 15.
    std::string stamp = Inbox::stamp(fixedNow());
    ASSERT_EQ(stamp.size(), 15u);
    EXPECT_EQ(stamp[8], '-');

    // Two equal names and one with a blank and an upper-case extension. The second a.txt becomes
    // a-2.txt, the blank turns into an underscore, and JPG is lowered to jpg.
    auto saved = inbox.save({{"a.txt", "one"}, {"a.txt", "two"}, {"IMG 0001.JPG", "jpg"}}, project, "s1");
    ASSERT_EQ(saved.size(), 3u);
    EXPECT_EQ(saved[0].mention, "@.zentrova/inbox/" + stamp + "-a.txt");
    EXPECT_EQ(saved[1].mention, "@.zentrova/inbox/" + stamp + "-a-2.txt");
    EXPECT_EQ(saved[2].mention, "@.zentrova/inbox/" + stamp + "-IMG_0001.jpg");
    EXPECT_EQ(fileText(saved[1].url), "two");
    EXPECT_EQ(saved[0].url.parent_path(), project / ".zentrova" / "inbox");
    // Three files were saved, yet the entry stands in the file once.
    EXPECT_EQ(fileText(project / ".git" / "info" / "exclude"), ".zentrova/\n");

    Inbox::remove(saved);
    for (const auto& entry : saved)
        EXPECT_FALSE(fs::exists(entry.url));
}

TEST(TerminalAttachmentInboxTest, UniqueNamesRunOutIntoAUUID) {
    TempDir root;
    root.write("x.png", "");
    root.write("plain", "");
    // Takes x-2 to x-999, so with x.png itself no numbered name is left. The result is then a
    // UUID, 36 characters with its hyphens, and the extension is kept.
    for (int n = 2; n <= 999; ++n)
        root.write("x-" + std::to_string(n) + ".png", "");
    EXPECT_EQ(Inbox::uniqueURL(root / "free.png"), root / "free.png");
    EXPECT_EQ(Inbox::uniqueURL(root / "plain"), root / "plain-2");
    fs::path last = Inbox::uniqueURL(root / "x.png");
    EXPECT_EQ(last.extension(), ".png");
    EXPECT_EQ(last.stem().string().size(), 36u);
}

TEST(TerminalAttachmentInboxTest, ExcludeEntryGoesOnlyIntoARealGitFolder) {
    TempDir root;
    // A worktree: .git file → .git/worktrees/x, whose commondir leads back to the main git folder.
    fs::path main = root / "main";
    makeGitFolder(main / ".git");
    fs::path worktreeGit = main / ".git" / "worktrees" / "x";
    fs::create_directories(worktreeGit);
    std::ofstream(worktreeGit / "HEAD") << "ref: refs/heads/x\n";
    // Relative to the folder that holds commondir: two levels up from .git/worktrees/x is the main
    // .git, whose info/exclude gets the entry.
    std::ofstream(worktreeGit / "commondir") << "../..\n";
    fs::path worktree = root / "wt";
    fs::create_directories(worktree / "deep");
    std::ofstream(worktree / ".git") << "gitdir: " << worktreeGit.string() << "\n";
    // The search starts in a subfolder and climbs to wt, where .git is a file and not a folder.
    EXPECT_EQ(Inbox::gitDirectory(worktree / "deep"), main / ".git");
    EXPECT_TRUE(Inbox::excludeFromGit(worktree / "deep"));
    EXPECT_EQ(fileText(main / ".git" / "info" / "exclude"), ".zentrova/\n");

    // An existing line (with blanks around it) is kept as it is; a last line without a line feed gets one.
    fs::path kept = root / "kept";
    makeGitFolder(kept / ".git");
    root.write("kept/.git/info/exclude", "# x\n  .zentrova/ \t\n");
    EXPECT_TRUE(Inbox::excludeFromGit(kept));
    EXPECT_EQ(fileText(kept / ".git" / "info" / "exclude"), "# x\n  .zentrova/ \t\n");
    fs::path open = root / "open";
    makeGitFolder(open / ".git");
    root.write("open/.git/info/exclude", "*.o");
    EXPECT_TRUE(Inbox::excludeFromGit(open));
    EXPECT_EQ(fileText(open / ".git" / "info" / "exclude"), "*.o\n.zentrova/\n");

    // A .git file that aims at a folder that is not a git folder writes nothing there.
    fs::path elsewhere = root / "elsewhere";
    fs::create_directories(elsewhere);
    fs::path shipped = root / "shipped";
    fs::create_directories(shipped);
    // The path is relative to the folder with the .git file, so it leads to the sibling folder.
    // That one has neither HEAD nor objects and is turned down.
    std::ofstream(shipped / ".git") << "gitdir: ../elsewhere\n";
    EXPECT_EQ(Inbox::gitDirectory(shipped), std::nullopt);
    EXPECT_FALSE(Inbox::excludeFromGit(shipped));
    EXPECT_FALSE(fs::exists(elsewhere / "info"));

    // A symbolic link at info/exclude is not followed.
    fs::path linked = root / "linked";
    makeGitFolder(linked / ".git");
    fs::create_directories(linked / ".git" / "info");
    root.write("target.txt", "keep");
    fs::create_symlink(root / "target.txt", linked / ".git" / "info" / "exclude");
    EXPECT_FALSE(Inbox::excludeFromGit(linked));
    EXPECT_EQ(fileText(root / "target.txt"), "keep");

    // No repository at all: no entry, and the inbox still works.
    TempDir bare("nogit");
    EXPECT_FALSE(Inbox::excludeFromGit(bare.path()));
}

TEST(TerminalAttachmentInboxTest, FallsBackWhenTheProjectCannotTakeTheFiles) {
    TempDir root;
    fs::path fallback = root / "Application Support" / "inbox";
    Inbox inbox(fallback, fixedNow);
    std::string stamp = Inbox::stamp(fixedNow());

    // Not writable (the check is injected: tests run as root).
    fs::path readOnly = root / "readonly";
    fs::create_directories(readOnly);
    // Only this exact path is refused, so the fallback stays usable. The lambda holds readOnly by
    // reference, which must outlive the calls to save.
    inbox.isWritable = [&](const fs::path& path) { return path != readOnly; };
    auto saved = inbox.save({{"a.txt", "1"}, {"b.txt", "2"}}, readOnly, "abc-123");
    ASSERT_EQ(saved.size(), 2u);
    // The fallback has one folder per session, here abc-123. The mention carries the whole path
    // because the file is outside the project, and quotes because "Application Support" contains a
    // blank.
    fs::path expected = fallback / "abc-123" / (stamp + "-a.txt");
    EXPECT_EQ(saved[0].url, expected);
    EXPECT_EQ(saved[0].mention, "@\"" + expected.string() + "\"");
    EXPECT_FALSE(fs::exists(readOnly / ".zentrova"));

    // A repository that ships .zentrova or inbox as a link never gets files through it.
    for (std::string link : {".zentrova", ".zentrova/inbox"}) {
        // The length of the link path keeps the two rounds apart: .zentrova gives linked9 and
        // .zentrova/inbox gives linked15.
        fs::path project = root / ("linked" + std::to_string(link.size()));
        fs::path outside = root / ("outside" + std::to_string(link.size()));
        fs::create_directories(outside);
        // In the first round this makes just the project folder. In the second it makes a real
        // .zentrova, so that only inbox is a link.
        fs::create_directories((project / link).parent_path());
        fs::create_symlink(outside, project / link);
        auto out = inbox.save({{"c.txt", "3"}}, project, "k");
        ASSERT_EQ(out.size(), 1u);
        EXPECT_TRUE(out[0].url.string().starts_with(fallback.string())) << out[0].url;
        EXPECT_TRUE(fs::is_empty(outside));
    }

    // A fallback that cannot be made fails the call.
    root.write("blocked", "a file where the folder should be");
    // The parent of this fallback is a regular file, so creating the folder fails even for root.
    // The check on the next line refuses the project first, which forces the fallback, and the
    // error must then reach the caller.
    Inbox failing(root / "blocked" / "inbox", fixedNow);
    failing.isWritable = [](const fs::path&) { return false; };
    EXPECT_ANY_THROW(failing.save({{"a.txt", "1"}, {"b.txt", "2"}}, root / "other", "k"));
}

TEST(TerminalAttachmentInboxTest, SessionFoldersAndComposedText) {
    // Nothing usable is left of "!!!", so a fixed name stands in.
    EXPECT_EQ(Inbox::sessionFolder("!!!"), "session");
    // The slash and the dot go, while the hyphen and the accented letter stay. Unlike the session
    // id check of the terminal agents, letters beyond ASCII are kept here.
    EXPECT_EQ(Inbox::sessionFolder("ab/c-d.\u00e9"), "abc-d\u00e9");
    // Names are cut at 64 characters.
    EXPECT_EQ(Inbox::sessionFolder(std::string(70, 'x')), std::string(64, 'x'));

    EXPECT_EQ(Inbox::compose("  ", {"@a"}), "@a");
    EXPECT_EQ(Inbox::compose("", {"@a", "@b"}), "@a\n@b");
    // Control characters are removed, the ends are trimmed, and the mentions follow on lines of
    // their own.
    EXPECT_EQ(Inbox::compose(" look\x07 at\r this \n", {"@a"}), "look at this\n@a");
    EXPECT_EQ(Inbox::compose("hi", {}), "hi");
}

} // namespace
} // namespace zentrova::app
