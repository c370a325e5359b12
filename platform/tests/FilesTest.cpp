/*
 * Exercises file handling on real temporary folders: atomic replacement through a hidden temporary
 * file, cleanup of temporaries left by killed writes, moving damaged files aside and renaming
 * without overwriting. Directory entries are counted after writes, so a leftover temporary fails
 * the test. Absence is reported as an empty result or a zero count, other failures as FileError.
 */
#include "platform/Files.hpp"

#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <sys/stat.h>

using namespace zentrova::platform;
using zentrova::testing::TempDir;
namespace fs = std::filesystem;

TEST(FilesTest, AtomicWriteIsOwnerOnlyAndCreatesPrivateParents) {
    TempDir dir;
    auto path = dir / "a/b/state.json";
    Files::writeAtomically(path, "one");
    EXPECT_EQ(Files::read(path), "one");
    // Only the owner may read or write the file, and only the owner may enter the folders made for
    // it.
    EXPECT_EQ(zentrova::testing::fileMode(path), 0600u);
    EXPECT_EQ(zentrova::testing::fileMode(dir / "a/b"), 0700u);
    Files::writeAtomically(path, "two");
    EXPECT_EQ(Files::read(path), "two");
    // No temporary file is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "a/b"), fs::directory_iterator()), 1);
}

TEST(FilesTest, TemporaryNameIsHiddenBesideTheTargetAndUnique) {
    // The name is a dot, the target's name, a random UUID in upper case and .tmp. The fixed 4 and
    // the [89AB] are the version and variant digits of a version 4 UUID.
    const std::regex shape(
        R"(\.state\.json\.[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\.tmp)");
    auto first = Files::temporaryPathFor("/data/app/state.json");
    auto second = Files::temporaryPathFor("/data/app/state.json");
    // Staying in the target's folder keeps both names on one file system, which an atomic rename
    // needs.
    EXPECT_EQ(first.parent_path(), "/data/app");
    EXPECT_TRUE(std::regex_match(first.filename().string(), shape)) << first;
    // Two writes to the same target get different temporaries, so they cannot spoil each other's
    // data.
    EXPECT_NE(first, second);
    EXPECT_EQ(Files::temporaryPathFor("state.json").parent_path(), "");
}

TEST(FilesTest, StaleTemporariesOfKilledWritesAreRemovedAndNothingElse) {
    TempDir dir;
    const auto aged = [](const fs::path& path, std::chrono::seconds age) {
        fs::last_write_time(path, fs::file_time_type::clock::now() - age);
    };
    const auto write = [&](const fs::path& path, std::chrono::seconds age) {
        std::ofstream(path) << "partial";
        aged(path, age);
    };
    using namespace std::chrono_literals;
    const std::string uuid = "0B4C2F7E-3D2A-4C1B-9E8F-7A6B5C4D3E2F";
    const auto stale = dir / Files::temporaryPathFor("Outbox.json").filename();
    write(stale, 2min);
    // A UUID in lower case is recognised too, which makes this the second of the two files
    // removed.
    write(dir / (".state.json." + std::string("0b4c2f7e-3d2a-4c1b-9e8f-7a6b5c4d3e2f") + ".tmp"), 2min);
    // Each of these misses the pattern or the age limit in one respect, apart from Outbox.json,
    // which is an ordinary file.
    const std::vector<fs::path> kept{
        dir / Files::temporaryPathFor("fresh.json").filename(), // a write that may still be under way
        dir / ("state.json." + uuid + ".tmp"),                  // not hidden
        dir / (".state.json." + uuid + ".temp"),
        dir / (".state.json." + uuid.substr(1) + ".tmp"),
        dir / ("." + uuid + ".tmp"), // no name of its own
        dir / "Outbox.json",
    };
    // At 10 seconds old it is spared, while matching files of two minutes are removed, so the age
    // limit lies in between.
    write(kept[0], 10s);
    for (std::size_t i = 1; i < kept.size(); ++i)
        write(kept[i], 2min);
    // A folder stays even if its name matches, and the cleanup does not descend into it, so the
    // stale file inside stays as well.
    const auto folder = dir / (".dir." + uuid + ".tmp");
    fs::create_directory(folder);
    const auto nested = folder / Files::temporaryPathFor("inner.json").filename();
    write(nested, 2min);
    // Set after the nested file is written, because adding an entry renews the folder's
    // modification time.
    aged(folder, 2min);
    const auto link = dir / Files::temporaryPathFor("link.json").filename();
    fs::create_symlink(dir / "Outbox.json", link);

    EXPECT_EQ(Files::removeStaleTemporaries(dir.path()), 2u);
    EXPECT_FALSE(fs::exists(stale));
    for (const auto& path : kept)
        EXPECT_TRUE(fs::exists(path)) << path;
    EXPECT_TRUE(fs::exists(nested));
    // is_symlink looks at the link itself, whereas exists would follow it to Outbox.json.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(Files::removeStaleTemporaries(dir / "missing"), 0u);
}

TEST(FilesTest, FailedWriteLeavesTheOldContent) {
    TempDir dir;
    auto path = dir / "state.json";
    Files::writeAtomically(path, "old");
    fs::create_directories(dir / "blocked");
    // Renaming over a non-empty directory fails; the write reports it and leaves no debris.
    Files::writeAtomically(dir / "blocked/x", "x");
    EXPECT_THROW(Files::writeAtomically(dir / "blocked", "new"), FileError);
    EXPECT_EQ(Files::read(path), "old");
    // Just state.json and the blocked folder remain, so the failed write removed its temporary.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

TEST(FilesTest, ReadOfMissingFileIsNothingAndOfDirectoryIsAnError) {
    TempDir dir;
    // A missing file is an ordinary answer, not an error; a path that exists but cannot be read as
    // a file throws.
    EXPECT_EQ(Files::read(dir / "missing"), std::nullopt);
    EXPECT_THROW(Files::read(dir.path()), FileError);
}

TEST(FilesTest, MoveAsideNeverOverwrites) {
    TempDir dir;
    auto path = dir.write("state.json", "garbage-1");
    auto first = Files::moveAsideUnreadable(path, 1000);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->filename(), "state.json.unreadable-1000");
    dir.write("state.json", "garbage-2");
    // The same timestamp again would give the name already taken by the first file, so a different
    // one has to be chosen.
    auto second = Files::moveAsideUnreadable(path, 1000);
    ASSERT_TRUE(second);
    EXPECT_NE(*first, *second);
    EXPECT_EQ(Files::read(*first), "garbage-1");
    EXPECT_EQ(Files::read(*second), "garbage-2");
    EXPECT_FALSE(fs::exists(path));
    // The file has already been moved, so there is nothing left to set aside.
    EXPECT_EQ(Files::moveAsideUnreadable(path, 1000), std::nullopt);
}

TEST(FilesTest, RenameNoReplaceRefusesAnExistingTarget) {
    TempDir dir;
    auto a = dir.write("a", "A");
    auto b = dir.write("b", "B");
    try {
        // A plain POSIX rename would silently replace b; here the call must fail and leave its
        // content alone.
        Files::renameNoReplace(a, b);
        FAIL();
    } catch (const FileError& e) {
        EXPECT_EQ(e.code, FileError::Code::alreadyExists);
    }
    EXPECT_EQ(Files::read(b), "B");
}
