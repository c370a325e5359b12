/*
 * Writes small files into temporary folders, then reads the disk back and compares bytes,
 * permission bits and the number of directory entries left behind. Starting modes are set with
 * chmod, because the umask filters the mode given at creation but not one given to chmod. Failures
 * come from real file-system states, such as a directory in the target's place, so the errno
 * values checked are those of the system.
 */
#include "kit/Crypto/PrivateFile.hpp"

#include "platform/Files.hpp"
#include "testing/FolderModes.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>

using namespace zentrova::kit;
using zentrova::platform::FileError;
using zentrova::platform::Files;
using zentrova::testing::fileMode;
using zentrova::testing::TempDir;
namespace fs = std::filesystem;

namespace {

// Hidden names count too, while "." and ".." do not, so a temporary file left beside the target
// raises the result by one. The iterator throws if the directory is missing.
std::size_t entriesIn(const fs::path& dir) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

// Only the last folder gets the given mode; parents created on the way keep what the umask leaves
// them.
fs::path makeDirectory(const fs::path& path, unsigned mode) {
    fs::create_directories(path);
    ::chmod(path.c_str(), mode);
    return path;
}

} // namespace

TEST(PrivateFileTest, WriteCreatesAPrivateDirectoryAndAnOwnerOnlyFile) {
    TempDir dir;
    fs::path target = dir / "new/access.key";
    PrivateFile::write(std::string_view("token"), target, false);
    EXPECT_EQ(Files::read(target), "token");
    EXPECT_EQ(fileMode(target), 0600u);
    EXPECT_EQ(fileMode(dir / "new"), 0700u);
    // One entry means that the target is alone in the folder and no temporary name outlived the
    // write.
    EXPECT_EQ(entriesIn(dir / "new"), 1u);
}

TEST(PrivateFileTest, ReplacesAnOpenFileWithAnOwnerOnlyOne) {
    TempDir dir;
    fs::path target = dir.write("settings.json", "old");
    ::chmod(target.c_str(), 0644);
    PrivateFile::write(zentrova::platform::bytesOf("new"), target, false);
    EXPECT_EQ(Files::read(target), "new");
    // The replaced file was 0644, so this also shows that its mode is not carried over to the new
    // content.
    EXPECT_EQ(fileMode(target), 0600u);
    EXPECT_EQ(entriesIn(dir.path()), 1u);
}

TEST(PrivateFileTest, ExistingDirectoriesAreTightenedOnlyWhenAskedAndOnlyWhenOpen) {
    struct Case {
        unsigned before;
        bool tighten;
        unsigned after;
    };
    // Tightening removes group and other bits and adds nothing: 0755 and 0750 end at 0700, while
    // 0500 has no such bits and stays 0500, without owner write access. With false even 0755 is
    // kept.
    const Case cases[] = {
        {0755, false, 0755}, {0755, true, 0700}, {0750, true, 0700},
        {0700, true, 0700},  {0500, true, 0500}, {0500, false, 0500},
    };
    for (const auto& c : cases) {
        TempDir dir;
        fs::path existing = makeDirectory(dir / "state", c.before);
        PrivateFile::ensurePrivateDirectory(existing, c.tighten);
        EXPECT_EQ(fileMode(existing), c.after) << std::oct << c.before << " tighten " << c.tighten;
    }
    TempDir dir;
    makeDirectory(dir / "open", 0755);
    // The last argument of write applies to the folder that holds the target, so the existing 0755
    // folder ends at 0700 as if ensurePrivateDirectory had been asked to tighten it.
    PrivateFile::write(std::string_view("x"), dir / "open/file", true);
    EXPECT_EQ(fileMode(dir / "open"), 0700u);
}

TEST(PrivateFileTest, EveryDirectoryItMakesIsPrivateUnderAnOpenUmaskAndAnExistingOneKeepsItsMode) {
    // A data folder removed while its writer runs comes back through the writer's first file in it.
    TempDir dir;
    const fs::path existing = makeDirectory(dir / "share", 0755);
    {
        // Under umask 0022 a folder made with the default mode 0777 would come out as 0755, so a
        // level created without an explicit private mode shows up in the check below. Two levels
        // are new for the file and three more for the directory call.
        zentrova::testing::ScopedUmask umask(0022);
        PrivateFile::write(std::string_view("claim"), existing / "Zentrova/terminal-mirror/owner.json",
                           false);
        PrivateFile::ensurePrivateDirectory(existing / "Zentrova/state/a/b", false);
    }
    EXPECT_EQ(zentrova::testing::foldersOpenToOthers(existing / "Zentrova"), std::vector<std::string>{});
    EXPECT_EQ(fileMode(existing / "Zentrova/state/a/b"), 0700u);
    EXPECT_EQ(fileMode(existing), 0755u);
}

TEST(PrivateFileTest, FailedRenameReportsErrnoAndLeavesNoTemporaryFile) {
    TempDir dir;
    fs::path target = dir / "blocked";
    // A rename cannot put a regular file over a directory, which gives EISDIR after the temporary
    // file has been written. The child lets the test see that the blocked directory was left as it
    // was.
    fs::create_directories(target / "child");
    try {
        PrivateFile::write(std::string_view("x"), target, false);
        FAIL() << "rename over a directory succeeded";
    } catch (const PrivateFile::WriteError& e) {
        EXPECT_EQ(e, PrivateFile::WriteError(PrivateFile::WriteError::Code::renameFailed, EISDIR));
    }
    EXPECT_TRUE(fs::is_directory(target / "child"));
    EXPECT_EQ(entriesIn(dir.path()), 1u);
}

TEST(PrivateFileTest, TemporaryFileThatCannotBeCreatedIsAnOpenFailure) {
    // A name of 250 bytes fits the usual limit of 255, but a temporary name that adds six or more
    // bytes does not.
    TempDir dir;
    // The name itself is allowed; the hidden temporary name beside it is too long for the file system.
    fs::path target = dir / std::string(250, 'n');
    // Equality covers the code and errno together; the rename test depends on it to compare a
    // caught error in one step.
    EXPECT_EQ(PrivateFile::WriteError(PrivateFile::WriteError::Code::openFailed, 1),
              PrivateFile::WriteError(PrivateFile::WriteError::Code::openFailed, 1));
    try {
        PrivateFile::write(std::string_view("x"), target, false);
        FAIL() << "write with an overlong temporary name succeeded";
    } catch (const PrivateFile::WriteError& e) {
        EXPECT_EQ(e.code, PrivateFile::WriteError::Code::openFailed);
        EXPECT_EQ(e.errnoCode, ENAMETOOLONG);
    }
    EXPECT_EQ(entriesIn(dir.path()), 0u);
}

TEST(PrivateFileTest, DirectoryThatCannotBeCreatedFailsBeforeWriting) {
    TempDir dir;
    dir.write("plain", "file");
    // A regular file stands where a folder is needed, so the failure comes from making the
    // directory and is expected as a FileError, not as the WriteError of a failed open or rename.
    EXPECT_THROW(PrivateFile::write(std::string_view("x"), dir / "plain/sub/file", false), FileError);
    EXPECT_EQ(Files::read(dir / "plain"), "file");
}

TEST(PrivateFileTest, TightenTakesAwayGroupAndOtherAccessOnly) {
    struct Case {
        unsigned before, after;
    };
    // The owner's bits stay as they are: 0640 and 0604 both end at 0600, but 0400 remains
    // read-only.
    for (const auto& c : {Case{0640, 0600}, Case{0604, 0600}, Case{0600, 0600}, Case{0400, 0400}}) {
        TempDir dir;
        fs::path file = dir.write("f", "x");
        ::chmod(file.c_str(), c.before);
        PrivateFile::tighten(file);
        EXPECT_EQ(fileMode(file), c.after) << std::oct << c.before;
    }
    TempDir dir;
    // A missing file is accepted without an exception, and the call must not create it.
    PrivateFile::tighten(dir / "missing");
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST(PrivateFileTest, HoldsOnlyWhatAWriteWouldLeave) {
    struct Case {
        const char* name;
        std::string_view asked;
        unsigned fileMode;
        unsigned folderMode;
        bool held;
    };
    // The length rows catch a comparison of the common part only: "state-10" begins with the
    // stored "state-1", and "state" is a beginning of it. The last two rows have the right bytes
    // and fail on the mode of the file or of its folder alone.
    const Case cases[] = {
        {"the same bytes, owner-only", "state-1", 0600, 0700, true},
        {"a read-only file", "state-1", 0400, 0700, true},
        {"other bytes of the same length", "state-2", 0600, 0700, false},
        {"a longer text", "state-10", 0600, 0700, false},
        {"a shorter text", "state", 0600, 0700, false},
        {"a file others may read", "state-1", 0644, 0700, false},
        {"a folder others may list", "state-1", 0600, 0755, false},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const fs::path folder = makeDirectory(dir / "private", 0700);
        const fs::path target = folder / "state.json";
        PrivateFile::write(std::string_view("state-1"), target, false);
        ::chmod(target.c_str(), c.fileMode);
        ::chmod(folder.c_str(), c.folderMode);
        EXPECT_EQ(PrivateFile::holds(target, c.asked), c.held) << c.name;
    }
    TempDir dir;
    const fs::path folder = makeDirectory(dir / "private", 0700);
    // Asking for empty text keeps a missing file from passing as one with no content.
    EXPECT_FALSE(PrivateFile::holds(folder / "missing.json", "")) << "a missing file";
    PrivateFile::write(std::string_view("state-1"), folder / "real.json", false);
    fs::create_symlink(folder / "real.json", folder / "link.json");
    // The link leads to a file that would pass under its own name, so the refusal is due to the
    // link itself.
    EXPECT_FALSE(PrivateFile::holds(folder / "link.json", "state-1")) << "a symbolic link";
    EXPECT_FALSE(PrivateFile::holds(folder, "")) << "a folder";
}
