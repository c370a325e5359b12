// The inbox scanner on temporary trees (the live file system) and on a file system in memory (denied
// folders, listings in a given order, files without modification times).

#include "app/Transfers/PhoneInboxScanner.hpp"

#include "app/Transfers/LiveInboxFileSystem.hpp"
#include "app/tests/TransfersTestSupport.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sys/stat.h>

using namespace zentrova;
using namespace zentrova::app;
using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;
using domain::ZVLanguage;
using namespace zentrova::app::transferstest;

namespace {

// Checks which received files the inbox scanner reports, in what order, and which folders it turns
// into problems or skips. One group of tests calls the static helpers for paths, name stamps and
// size texts directly, and the rest run whole scans. A scan takes project roots, fallback folders
// and a flag that lets protected folders in; it looks in each project's .zentrova/inbox but in a
// fallback folder itself, and goes one folder deeper for session files. The live test uses real
// files and a symlink, while the in-memory ones script denials, listing order and absent times.
PhoneInboxScanner scannerOver(std::shared_ptr<InboxFileSystem> fs, std::string home = "/home/u") {
    PhoneInboxScanner scanner;
    scanner.fileSystem = std::move(fs);
    scanner.home = std::move(home);
    // Pinned so that a name stamp gives the same instant on every machine; a test that wants
    // another zone sets it on the returned scanner.
    scanner.timeZone = "Asia/Shanghai";
    return scanner;
}

// Keeps the order of the result, so comparing with a literal list checks the sorting as well as
// the selection.
std::vector<std::string> paths(const PhoneInboxScanResult& result) {
    std::vector<std::string> out;
    for (const auto& f : result.files)
        out.push_back(f.path);
    return out;
}

void touch(const std::filesystem::path& path, const std::string& content = "x") {
    std::filesystem::create_directories(path.parent_path());
    // The temporary stream closes at the end of the statement, so the content is on disk before a
    // scan asks for the size.
    std::ofstream(path) << content;
}

} // namespace

TEST(PhoneInboxScannerTest, PathHelpers) {
    // Only absolute paths survive: a relative or empty one becomes an empty string, which the scan
    // then drops. Climbing above the root stays at "/".
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/a/b/../c", "/a/c"}, {"/a/c/", "/a/c"}, {"//a/./b", "/a/b"}, {"/..", "/"}, {"/", "/"},
        {"app", ""},           {"", ""},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(PhoneInboxScanner::normalized(input), expected) << input;

    // A root matches itself and whatever lies below it, by whole path components: "/tmpx/app"
    // shares the letters of "/tmp" but is not inside it.
    const std::vector<std::string> temp = {"/tmp", "/private/var/folders"};
    EXPECT_TRUE(PhoneInboxScanner::isTemporary("/tmp", temp));
    EXPECT_TRUE(PhoneInboxScanner::isTemporary("/tmp/app", temp));
    EXPECT_TRUE(PhoneInboxScanner::isTemporary("/private/var/folders/x/app", temp));
    EXPECT_FALSE(PhoneInboxScanner::isTemporary("/tmpx/app", temp));
    const auto roots = PhoneInboxScanner::temporaryRoots();
    for (const char* root : {"/tmp", "/private/tmp", "/var/folders", "/private/var/folders", "/var/tmp"})
        EXPECT_NE(std::find(roots.begin(), roots.end(), root), roots.end()) << root;

    // The home folder may be given with or without a trailing slash. As with temporary roots, a
    // name that merely begins alike, such as "Documentsx", is not protected.
    EXPECT_TRUE(PhoneInboxScanner::isProtected("/home/u/Documents/app", "/home/u/"));
    EXPECT_TRUE(PhoneInboxScanner::isProtected("/home/u/Library/Mobile Documents/x", "/home/u"));
    EXPECT_TRUE(PhoneInboxScanner::isProtected("/Volumes/Disk/app", "/home/u"));
    EXPECT_FALSE(PhoneInboxScanner::isProtected("/home/u/Documentsx/app", "/home/u"));
    EXPECT_FALSE(PhoneInboxScanner::isProtected("/home/u/code/app", "/home/u"));
}

TEST(PhoneInboxScannerTest, StampsAndSizes) {
    // 1704164645 is 2 January 2024, 03:04:05 UTC. Shanghai is eight hours ahead, so the same
    // digits read there name an instant 28800 seconds earlier.
    EXPECT_EQ(PhoneInboxScanner::stampDate("20240102-030405-report.pdf", "UTC"),
              Clock::time_point(std::chrono::seconds(1704164645)));
    EXPECT_EQ(PhoneInboxScanner::stampDate("20240102-030405-report.pdf", "Asia/Shanghai"),
              Clock::time_point(std::chrono::seconds(1704164645 - 8 * 3600)));
    // Nothing has to follow the second hyphen for the stamp to count.
    EXPECT_EQ(PhoneInboxScanner::stampDate("20240102-030405-", "UTC").has_value(), true);
    // Each name breaks the pattern in its own way: a date of seven digits, an underscore between
    // date and time, no hyphen after the time, no stamp, and a name that is too short.
    for (const char* name :
         {"2024010-2030405-x", "20240102_030405-x", "20240102-030405x", "report.pdf", "2024"})
        EXPECT_FALSE(PhoneInboxScanner::stampDate(name, "UTC")) << name;

    // The unit is chosen from the byte count before rounding, so 1048575 is still in KB and rounds
    // up to "1024 KB", while one byte more gives "1.0 MB". 1536 bytes are 1.5 KB and show as "2
    // KB"; a negative count stays in bytes.
    const std::vector<std::pair<std::int64_t, std::string>> sizes = {
        {0, "0 B"},           {1023, "1023 B"},    {1024, "1 KB"},      {1536, "2 KB"},
        {1048575, "1024 KB"}, {1048576, "1.0 MB"}, {5500000, "5.2 MB"}, {-5, "-5 B"},
    };
    for (const auto& [bytes, text] : sizes)
        EXPECT_EQ(PhoneInboxScanner::sizeText(bytes), text) << bytes;
}

TEST(PhoneInboxScannerTest, LiveTreeTwoLevelsDeep) {
    // Everything under the test's temporary folder counts as temporary, so the tree lives elsewhere.
    LiveRoot home;
    const auto root = home.path() / "work" / "app";
    const auto inbox = root / ".zentrova" / "inbox";
    touch(inbox / "20240102-030405-report.pdf", "12345");
    touch(inbox / ".hidden");
    touch(inbox / "7f3c" / "photo.png");
    // One level below the session folder, which is deeper than the scan goes.
    touch(inbox / "7f3c" / "deeper" / "ignored.txt");
    std::filesystem::create_symlink(inbox / "20240102-030405-report.pdf", inbox / "link.pdf");
    // An inbox without files still counts its project as having one, whereas "plain" has no inbox
    // folder and is left out without a problem.
    std::filesystem::create_directories(home.path() / "work" / "empty" / ".zentrova" / "inbox");
    std::filesystem::create_directories(home.path() / "work" / "plain");
    const auto fallback = home.path() / "fallback";
    touch(fallback / "loose.txt");
    touch(fallback / "sess" / "in-session.txt");

    auto scanner = scannerOver(std::make_shared<LiveInboxFileSystem>(), home.path().string());
    const auto appRoot = root.string();
    auto result = scanner.scan(
        {appRoot + "/", (home.path() / "work" / "empty").string(), (home.path() / "work" / "plain").string()},
        {fallback.string()}, false);
    EXPECT_TRUE(result.problems.empty());
    EXPECT_EQ(result.projectsWithInbox,
              (std::vector<std::string>{appRoot, (home.path() / "work" / "empty").string()}));
    // The report, the photo and the two fallback files; the hidden file, the symlink and the
    // deeper file are left out.
    ASSERT_EQ(result.files.size(), 4u);
    std::map<std::string, PhoneInboxFile> byName;
    for (const auto& f : result.files)
        byName[f.fileName] = f;
    const auto& report = byName.at("20240102-030405-report.pdf");
    EXPECT_EQ(report.displayName, "report.pdf");
    EXPECT_EQ(report.size, 5);
    EXPECT_EQ(report.projectPath, appRoot);
    EXPECT_FALSE(report.sessionTag);
    EXPECT_EQ(report.location, PhoneInboxFile::Location::project);
    // The file was written just now and its stamp says 2024, so the two times cannot coincide.
    EXPECT_NE(report.receivedAt, PhoneInboxScanner::stampDate(report.fileName, "Asia/Shanghai").value())
        << "the modification time wins over the stamp";
    EXPECT_EQ(byName.at("photo.png").sessionTag, "7f3c");
    EXPECT_EQ(byName.at("photo.png").path, (inbox / "7f3c" / "photo.png").string());
    EXPECT_EQ(byName.at("loose.txt").location, PhoneInboxFile::Location::fallback);
    EXPECT_FALSE(byName.at("loose.txt").projectPath);
    EXPECT_EQ(byName.at("in-session.txt").sessionTag, "sess");
}

// Each file has its own time, so the expected order shows newest first across all roots.
TEST(PhoneInboxScannerTest, RootsAreNormalisedSeenOnceAndSorted) {
    auto fs = std::make_shared<MemoryFileSystem>();
    fs->folder("/a/c/.zentrova/inbox", {fileEntry("x.txt", at(1))});
    fs->folder("/home/u/Documents/app/.zentrova/inbox", {fileEntry("doc.txt", at(2))});
    fs->folder("/Volumes/Disk/app/.zentrova/inbox", {fileEntry("vol.txt", at(3))});
    fs->folder("/home/u/Documentsx/app/.zentrova/inbox", {fileEntry("near.txt", at(4))});
    fs->folder("/home/u/Documents/fallback", {fileEntry("fb.txt", at(5))});
    fs->folder("/tmp/app/.zentrova/inbox", {fileEntry("tmp.txt", at(6))});
    auto scanner = scannerOver(fs);

    // "/a/b/../c" and the fallback "/a/c/" both normalise to "/a/c", which is scanned once, as the
    // project. The last temporary path has no folder in memory: it is skipped on its path alone.
    auto result =
        scanner.scan({"/a/b/../c", "app", "", "/tmp/app", "/Volumes/Disk/app", "/home/u/Documents/app",
                      "/home/u/Documentsx/app", "/private/var/folders/x/app"},
                     {"/a/c/", "/home/u/Documents/fallback"}, false);
    // The fallback folder inside Documents is read although the flag is false; protection holds
    // back projects only.
    EXPECT_EQ(paths(result), (std::vector<std::string>{"/home/u/Documents/fallback/fb.txt",
                                                       "/home/u/Documentsx/app/.zentrova/inbox/near.txt",
                                                       "/a/c/.zentrova/inbox/x.txt"}));
    EXPECT_EQ(result.skippedTemporary, (std::vector<std::string>{"/tmp/app", "/private/var/folders/x/app"}));
    // Protected projects share a single problem that lists their paths in the order given, and its
    // message counts them.
    ASSERT_EQ(result.problems.size(), 1u);
    EXPECT_EQ(result.problems[0], (PhoneInboxProblem{PhoneInboxProblem::Kind::protectedSkipped,
                                                     {"/Volumes/Disk/app", "/home/u/Documents/app"}}));
    EXPECT_EQ(result.problems[0].message(ZVLanguage::zhHans),
              "有 2 个项目在桌面、文稿、下载或 iCloud "
              "云盘等受保护的文件夹里，授权文件访问后才会显示它们收到的文件。");

    // The flag opens protected folders but not temporary ones, so doc.txt and vol.txt arrive and
    // "/tmp/app" is still skipped.
    auto all = scanner.scan({"/tmp/app", "/Volumes/Disk/app", "/home/u/Documents/app"}, {}, true);
    EXPECT_EQ(all.files.size(), 2u);
    EXPECT_TRUE(all.problems.empty());
    EXPECT_EQ(all.skippedTemporary, (std::vector<std::string>{"/tmp/app"}));
}

// Access can fail at the .zentrova folder, at the inbox, or when listing it, and each gives one
// problem for the project. A denied session folder (p3) is passed over quietly and its neighbours
// are still reported; paths that do not exist give no problem.
TEST(PhoneInboxScannerTest, DeniedFoldersBecomeProblems) {
    auto fs = std::make_shared<MemoryFileSystem>();
    fs->folder("/p1/.zentrova/inbox");
    fs->deniedStat.insert("/p1/.zentrova");
    fs->folder("/p2/.zentrova/inbox");
    fs->deniedStat.insert("/p2/.zentrova/inbox");
    fs->folder("/p3/.zentrova/inbox", {dirEntry("locked"), fileEntry("ok.txt", at(1))});
    fs->deniedList.insert("/p3/.zentrova/inbox/locked");
    fs->folder("/p4/.zentrova/inbox");
    fs->deniedList.insert("/p4/.zentrova/inbox");
    fs->folder("/f1");
    fs->deniedStat.insert("/f1");
    fs->folder("/f2");
    fs->deniedList.insert("/f2");
    fs->folder("/home/u/Desktop/p/.zentrova/inbox");
    auto result = scannerOver(fs).scan({"/p1", "/p2", "/p3", "/p4", "/home/u/Desktop/p", "/missing"},
                                       {"/f1", "/f2", "/gone"}, false);
    std::vector<std::string> ids;
    for (const auto& p : result.problems)
        ids.push_back(p.id());
    // An id joins the kind, the path and the number of paths. The protected project comes last,
    // after the fallback folders, although it was passed among the projects.
    EXPECT_EQ(ids, (std::vector<std::string>{"notReadable-/p1-1", "notReadable-/p2-1", "notReadable-/p4-1",
                                             "notReadable-/f1-1", "notReadable-/f2-1",
                                             "protectedSkipped-/home/u/Desktop/p-1"}));
    EXPECT_EQ(paths(result), (std::vector<std::string>{"/p3/.zentrova/inbox/ok.txt"}));
    EXPECT_EQ(result.projectsWithInbox, (std::vector<std::string>{"/p3"}));
    EXPECT_EQ(result.problems[0].message(ZVLanguage::zhHans),
              "没有权限读取「p1」里的收件箱。请检查这个文件夹的权限后重试。");
    EXPECT_EQ(result.problems[0].message(ZVLanguage::en),
              "No permission to read the inbox in \"p1\". Check the folder's permissions and try again.");
    // With no path to name, the message falls back to a general word for a project and the id has
    // an empty middle and a count of 0.
    EXPECT_EQ((PhoneInboxProblem{PhoneInboxProblem::Kind::notReadable, {}}).message(ZVLanguage::zhHans),
              "没有权限读取「项目」里的收件箱。请检查这个文件夹的权限后重试。");
    EXPECT_EQ((PhoneInboxProblem{PhoneInboxProblem::Kind::notReadable, {}}).id(), "notReadable--0");
}

TEST(PhoneInboxScannerTest, EntriesStampsOrderAndCaps) {
    auto fs = std::make_shared<MemoryFileSystem>();
    std::vector<InboxEntry> entries;
    entries.push_back(fileEntry(".hidden"));
    // The link and the fifo carry a later time than in.txt, so they would show up ahead of it if
    // they were let through.
    entries.push_back({"link.txt", InboxEntryKind::symlink, 1, at(9)});
    entries.push_back({"fifo", InboxEntryKind::other, 1, at(9)});
    // Files without a modification time take it from the stamp in their name; plain.txt has
    // neither and gets the earliest possible time, which sorts it last.
    entries.push_back(fileEntry("20240102-030405-report.pdf"));
    entries.push_back(fileEntry("20240102-030405-"));
    entries.push_back(fileEntry("plain.txt"));
    // Listed before a.txt with the same time, so the expected order proves that ties are settled
    // by path and not by listing order.
    entries.push_back(fileEntry("b.txt", at(5)));
    entries.push_back(fileEntry("a.txt", at(5)));
    entries.push_back(dirEntry("s1"));
    fs->folder("/p/.zentrova/inbox", entries);
    fs->folder("/p/.zentrova/inbox/s1", {dirEntry("nested"), fileEntry(".x"), fileEntry("in.txt", at(7))});
    auto scanner = scannerOver(fs);
    scanner.timeZone = "UTC";
    auto result = scanner.scan({"/p"}, {}, false);
    EXPECT_EQ(paths(result),
              (std::vector<std::string>{"/p/.zentrova/inbox/20240102-030405-",
                                        "/p/.zentrova/inbox/20240102-030405-report.pdf",
                                        "/p/.zentrova/inbox/s1/in.txt", "/p/.zentrova/inbox/a.txt",
                                        "/p/.zentrova/inbox/b.txt", "/p/.zentrova/inbox/plain.txt"}));
    const auto& report = result.files[1];
    EXPECT_EQ(report.displayName, "report.pdf");
    EXPECT_EQ(report.receivedAt, Clock::time_point(std::chrono::seconds(1704164645)));
    EXPECT_EQ(result.files[0].displayName, "20240102-030405-") << "a name that is only a stamp keeps it";
    EXPECT_EQ(result.files[5].receivedAt, Clock::time_point::min());

    // 400 entries: the first 300 as listed count, hidden ones included; 150 files give the newest 100.
    auto big = std::make_shared<MemoryFileSystem>();
    std::vector<InboxEntry> many;
    // Every fourth name is hidden: of entries 0 to 299, 75 are hidden and 225 remain. Were hidden
    // ones dropped before counting, 300 files would come back instead.
    for (int i = 0; i < 400; ++i)
        many.push_back(fileEntry((i % 4 == 0 ? "." : "") + std::to_string(i), at(i)));
    big->folder("/big/.zentrova/inbox", many);
    std::vector<InboxEntry> more;
    // The newest are listed last, so the cap must be applied after sorting: m149 down to m50 stay.
    // Cutting the listing at 100 first would keep m0 to m99.
    for (int i = 0; i < 150; ++i)
        more.push_back(fileEntry("m" + std::to_string(i), at(1000 + i)));
    big->folder("/more", more);
    auto capped = scannerOver(big).scan({"/big"}, {}, false);
    EXPECT_EQ(capped.files.size(), 100u);
    capped.files.clear();
    PhoneInboxScanner unbounded = scannerOver(big);
    // Raised above the number of files so that only the limit on entries read from a folder is at
    // work.
    unbounded.maxFiles = 1000;
    EXPECT_EQ(unbounded.scan({"/big"}, {}, false).files.size(), 225u);
    auto newest = scannerOver(big).scan({}, {"/more"}, false);
    ASSERT_EQ(newest.files.size(), 100u);
    EXPECT_EQ(newest.files.front().fileName, "m149");
    EXPECT_EQ(newest.files.back().fileName, "m50");
}
