#pragma once
// Folder modes as a user's system leaves them: the file mode creation mask of a login (022 on many
// systems) for one scope, and the folders of a tree that other users may list or enter.

#include <filesystem>
#include <string>
#include <sys/stat.h>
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

} // namespace zentrova::testing
