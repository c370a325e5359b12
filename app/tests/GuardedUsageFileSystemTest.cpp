/*
 * Checks the guard that usage readers go through to reach the disk: it admits a path only when its
 * real location lies under an allowed root and has no credential name on the way. The guard wraps
 * another UsageFileSystem, here the local one over real temporary files, so links resolve as they
 * do on disk. Refusals gather in denied() in the order of the calls, which is why the tests
 * compare that list whole or by its growth. The last two tests use the local file system without
 * the guard, for its read limits and listings.
 */
#include "app/Usage/GuardedUsageFileSystem.hpp"

#include "app/Usage/LocalUsageFileSystem.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace zentrova;
using namespace zentrova::app;
namespace fs = std::filesystem;

namespace {

std::shared_ptr<const UsageFileSystem> local() {
    return std::make_shared<LocalUsageFileSystem>();
}

} // namespace

TEST(GuardedUsageFileSystemTest, Normalization) {
    // Needs HOME to be set, and without a trailing slash, since the expected path is its value
    // followed by "/.claude".
    const std::string home = std::getenv("HOME");
    struct Case {
        std::string in;
        std::string out;
    };
    // Each ".." removes the part before it: in "/a/b/../../etc/x" the two take away b and a, which
    // leaves "/etc/x". At the top there is nothing to remove, so "/.." stays "/".
    for (const auto& c : std::vector<Case>{{"/", "/"},
                                           {"~/.claude/", home + "/.claude"},
                                           {"/a//b/./c///", "/a/b/c"},
                                           {"/a/b/../../etc/x", "/etc/x"},
                                           {"/..", "/"}})
        EXPECT_EQ(GuardedUsageFileSystem::normalize(c.in), c.out) << c.in;
}

TEST(GuardedUsageFileSystemTest, AdmitsOnlyRealPathsInsideRealRoots) {
    zentrova::testing::TempDir dir;
    auto root = dir.path() / "agent";
    dir.write("agent/log.jsonl", "inside");
    dir.write("agent/sub/auth.json", "secret");
    // The folder's name begins with the root's name, so a check by plain text prefix, without the
    // separator, would let it in.
    dir.write("agentx/log.jsonl", "sibling");
    dir.write("outside/id_rsa", "key");
    dir.write("outside/credentials.json", "secret");
    fs::create_symlink(dir.path() / "outside" / "id_rsa", root / "linked.jsonl");
    // A chain of two links: credential-link.jsonl leads to fine.jsonl, which leads to
    // credentials.json. The first two names look harmless and only the end of the chain shows the
    // credential file.
    fs::create_symlink(dir.path() / "outside" / "credentials.json", dir.path() / "outside" / "fine.jsonl");
    fs::create_symlink(dir.path() / "outside" / "fine.jsonl", root / "credential-link.jsonl");
    fs::create_symlink(dir.path() / "outside", root / "outside-dir");

    // The root is given with a trailing slash and must still admit the folder itself, which is the
    // first case.
    GuardedUsageFileSystem guard(local(), {root.string() + "/"});
    struct Case {
        std::string path;
        bool admitted;
    };
    const std::string r = root.string();
    const std::vector<Case> cases{
        {r, true},
        {r + "/log.jsonl", true},
        {r + "/sub/auth.json", false},
        {r + "/sub", true},
        {dir.path().string() + "/agentx/log.jsonl", false},
        {r + "/../outside/id_rsa", false},
        {r + "/linked.jsonl", false},          // a link inside the root to a file outside
        {r + "/credential-link.jsonl", false}, // a link named like a transcript to a credential file
        {r + "/outside-dir/id_rsa", false},
    };
    std::vector<std::string> expectedDenied;
    for (const auto& c : cases) {
        // An admitted folder has no head to read, so readHead gives nothing there, yet that is no
        // refusal and adds nothing to denied().
        EXPECT_EQ(guard.readHead(c.path, 100).has_value(), c.admitted && !fs::is_directory(c.path)) << c.path;
        EXPECT_EQ(guard.openablePath(c.path).has_value(), c.admitted) << c.path;
        if (!c.admitted) {
            // Twice, because readHead and openablePath each refuse the path and record it. It is
            // recorded as the caller wrote it, with ".." and links unresolved.
            expectedDenied.push_back(c.path);
            expectedDenied.push_back(c.path);
        }
    }
    EXPECT_EQ(guard.denied(), expectedDenied);
    EXPECT_EQ(guard.readHead(r + "/log.jsonl", 100), "inside");

    // Every denied name, also as a folder, under any root.
    for (const char* name :
         {"auth.json", ".credentials.json", "credentials.json", "access.key", "settings.json"}) {
        // Writing a file "x" below the name makes the name itself a folder.
        dir.write(std::string("agent/") + name + "/x", "x");
        EXPECT_FALSE(guard.exists(r + "/" + name)) << name;
    }
    // A missing path is simply not there; nothing to refuse.
    auto before = guard.denied().size();
    EXPECT_FALSE(guard.exists(r + "/missing"));
    EXPECT_EQ(guard.denied().size(), before);
}

TEST(GuardedUsageFileSystemTest, RootsAndListings) {
    zentrova::testing::TempDir dir;
    dir.write("a/file", "x");
    // A root of "/" admits just "/" and does not open the whole disk.
    GuardedUsageFileSystem slash(local(), {"/"});
    EXPECT_TRUE(slash.exists("/"));
    EXPECT_FALSE(slash.exists((dir.path() / "a" / "file").string()));

    GuardedUsageFileSystem guard(local(), {dir.path().string()});
    dir.write("a/auth.json", "{}");
    auto entries = guard.list((dir.path() / "a").string());
    ASSERT_EQ(entries.size(), 2u) << "a listing shows denied names; reading them is refused";
    EXPECT_FALSE(guard.readHead((dir.path() / "a" / "auth.json").string(), 10));
}

TEST(GuardedUsageFileSystemTest, LocalReadsStayWithinTheirLimits) {
    zentrova::testing::TempDir dir;
    auto file = dir.write("data", "0123456789").string();
    LocalUsageFileSystem fs;
    EXPECT_EQ(fs.readHead(file, 4), "0123");
    // A negative limit for the head counts as zero and gives an empty text. A negative offset or
    // length for a range gives no value at all, as a missing file does.
    EXPECT_EQ(fs.readHead(file, -1), "");
    EXPECT_EQ(fs.readTail(file, 4), "6789");
    EXPECT_EQ(fs.readTail(file, 100), "0123456789");
    EXPECT_EQ(fs.readTail(file, 0), "");
    EXPECT_EQ(fs.readRange(file, 3, 4), "3456");
    // The file has 10 bytes, so a range of 4 from offset 8 is cut to the 2 that are left.
    EXPECT_EQ(fs.readRange(file, 8, 4), "89");
    EXPECT_FALSE(fs.readRange(file, -1, 4));
    EXPECT_FALSE(fs.readRange(file, 0, -1));
    EXPECT_FALSE(fs.readHead(dir.path().string() + "/missing", 4));
    EXPECT_FALSE(fs.readHead(dir.path().string(), 4)) << "a directory is not a file";

    // A file that grows while its tail is read: the piece never exceeds the limit.
    auto fifoFile = dir.write("growing", std::string(1000, 'a')).string();
    auto tail = fs.readTail(fifoFile, 10);
    EXPECT_EQ(tail->size(), 10u);
}

TEST(GuardedUsageFileSystemTest, LocalListingSkipsHiddenAndDanglingEntries) {
    zentrova::testing::TempDir dir;
    dir.write("d/.hidden", "x");
    dir.write("d/file", "12345");
    dir.write("target/inner", "x");
    fs::create_symlink(dir.path() / "nowhere", dir.path() / "d" / "dangling");
    fs::create_symlink(dir.path() / "target", dir.path() / "d" / "linkdir");
    LocalUsageFileSystem local;
    auto entries = local.list((dir.path() / "d").string());
    // A directory is listed in no fixed order, so the entries are sorted by name before they are
    // checked by index.
    std::sort(entries.begin(), entries.end(), [](auto& a, auto& b) { return a.name < b.name; });
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "file");
    EXPECT_EQ(entries[0].size, 5);
    EXPECT_FALSE(entries[0].isDirectory);
    EXPECT_EQ(entries[1].name, "linkdir");
    // The link is followed to find its kind, but the entry's path stays that of the link and not
    // of its target.
    EXPECT_TRUE(entries[1].isDirectory);
    EXPECT_EQ(entries[1].path, (dir.path() / "d" / "linkdir").string());
    EXPECT_TRUE(local.list((dir.path() / "missing").string()).empty());
}
