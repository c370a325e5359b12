#pragma once
// Folder modes as a user's system leaves them: the file mode creation mask of a login (022 on many
// systems) for one scope, the folders of a tree that other users may list or enter, and folders above
// a test's scratch made passable for other users for one scope.

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

namespace zentrova::testing {

/// Sets the process's umask for the object's life and puts the earlier one back. The mask is the
/// process's: a test that sets it runs nothing else meanwhile.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask)
        : previous_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(previous_); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t previous_;
};

/// `root` and every folder below it (links are not followed) whose mode grants group or others
/// anything, each as its path and its mode in octal ("/tmp/x/logs 755"); empty when all are the
/// owner's alone, and when `root` does not exist. A folder that goes away during the walk is skipped.
std::vector<std::string> foldersOpenToOthers(const std::filesystem::path& root);

/// Sets the mode of `path` for the object's life and puts the earlier one back.
class ScopedMode {
public:
    ScopedMode(std::filesystem::path path, unsigned mode);
    ScopedMode(const ScopedMode&) = delete;
    ScopedMode& operator=(const ScopedMode&) = delete;
    ~ScopedMode();

private:
    std::filesystem::path path_;
    unsigned before_;
};

/// The tests' root, its tmp and the scratch folder `scratch` inside it passable for other users
/// (0711), as the folders above a home of 0755 are, for the object's life: a start as another user
/// reaches a folder of its own in the scratch.
struct PassableFolders {
    explicit PassableFolders(const std::filesystem::path& scratch);
    ScopedMode root;
    ScopedMode temporary;
    ScopedMode own;
};

/// `path` made (with the folders above it) and given to `uid`, owner-only, as that user's own folder
/// is; the test fails where it cannot be.
std::filesystem::path folderOf(const std::filesystem::path& path, uid_t uid);

} // namespace zentrova::testing
