/*
 * Finds folders that other users can open, and changes folder modes and owners for tests.
 * ScopedMode reads the earlier mode before it sets the new one, so its destructor can put it back.
 */
#include "testing/FolderModes.hpp"

#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>
#include <utility>

namespace zentrova::testing {

namespace fs = std::filesystem;

namespace {

void walk(const fs::path& folder, std::vector<std::string>& open) {
    struct stat st {};
    // lstat does not follow links, which also rules out endless loops; files and vanished paths
    // end here.
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return;
    // For 0710, the mask leaves 010, so the folder is listed as 710; 0700 leaves 0 and is not
    // listed.
    if ((st.st_mode & 077) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%o", static_cast<unsigned>(st.st_mode & 07777));
        open.push_back(folder.string() + " " + mode);
    }
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        walk(it->path(), open);
}

} // namespace

std::vector<std::string> foldersOpenToOthers(const fs::path& root) {
    std::vector<std::string> open;
    walk(root, open);
    return open;
}

ScopedMode::ScopedMode(fs::path path, unsigned mode)
    : path_(std::move(path))
    , before_(fileMode(path_)) {
    ::chmod(path_.c_str(), mode);
}

ScopedMode::~ScopedMode() {
    ::chmod(path_.c_str(), before_);
}

// The modes are put back in reverse order, the scratch folder first.
PassableFolders::PassableFolders(const fs::path& scratch)
    : root(TestEnvironment::root(), 0711)
    , temporary(TestEnvironment::root() / "tmp", 0711)
    , own(scratch, 0711) {}

fs::path folderOf(const fs::path& path, uid_t uid) {
    fs::create_directories(path);
    if (::chown(path.c_str(), uid, uid) != 0 || ::chmod(path.c_str(), 0700) != 0)
        ADD_FAILURE() << "cannot give " << path << " to uid " << uid;
    return path;
}

} // namespace zentrova::testing
