#include "app/AppMain/DataFolderOwner.hpp"

#include "platform/FileDescriptor.hpp"

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <iterator>
#include <optional>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>
#include <vector>

namespace zentrova::app {

namespace {

/// What the file system of `folder` is known to do with owners by its kind: each file keeps its
/// own (ext4, btrfs, XFS, tmpfs and the like), or every file shows the one the mount gives (FAT,
/// exFAT). Nothing for the kinds that may do either (FUSE, SMB, NTFS, NFS with its squashing, any
/// other).
std::optional<bool> kindKeepsOwners(const std::filesystem::path& folder) {
    struct statfs system {};
    if (::statfs(folder.c_str(), &system) != 0)
        return std::nullopt;
    constexpr long long keeping[] = {0xEF53 /* ext2, ext3, ext4 */,
                                     0x9123683E /* btrfs */,
                                     0x58465342 /* XFS */,
                                     0x01021994 /* tmpfs */,
                                     0x858458F6 /* ramfs */,
                                     0x794C7630 /* overlay */,
                                     0xF2F52010 /* F2FS */,
                                     0x2FC12FC1 /* ZFS */,
                                     0x52654973 /* ReiserFS */,
                                     0x3153464A /* JFS */,
                                     0xCA451A4E /* bcachefs */};
    constexpr long long showingOne[] = {0x4D44 /* FAT */, 0x2011BAB0 /* exFAT */};
    const auto kind = static_cast<long long>(system.f_type) & 0xffffffffLL;
    if (std::find(std::begin(keeping), std::end(keeping), kind) != std::end(keeping))
        return true;
    if (std::find(std::begin(showingOne), std::end(showingOne), kind) != std::end(showingOne))
        return false;
    return std::nullopt;
}

/// Whether a file this user makes in `where` shows this user as its owner; nothing where no file
/// can be made there. The file is unnamed where the file system can make one, so nobody sees it;
/// else it has a name of its own for a moment.
std::optional<bool> madeFileShowsThisUser(const std::filesystem::path& where) {
    if (::faccessat(AT_FDCWD, where.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        return std::nullopt;
    int fd = ::open(where.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) {
        auto name = (where / ".zentrova-owner-XXXXXX").string();
        if ((fd = ::mkostemp(name.data(), O_CLOEXEC)) < 0)
            return std::nullopt;
        ::unlink(name.c_str());
    }
    const platform::FileDescriptor made(fd);
    struct stat file {};
    if (::fstat(made.get(), &file) != 0)
        return std::nullopt;
    return file.st_uid == ::geteuid();
}

enum class Owners { kept, notKept, unknown };

/// Whether the file system of `folder` keeps an owner for each file. A start makes its test file in
/// the folder; a folder it cannot make one in tells nothing, and counts as one that keeps owners. A
/// look makes nothing in the data folder (`isDataFolder`): the kind decides where it can, else a file
/// made beside the data folder on the same file system (in the folder itself where it is only the
/// nearest one above a data folder still to be made).
Owners ownersKept(const std::filesystem::path& folder, bool looking, bool isDataFolder) {
    if (!looking) {
        const auto shows = madeFileShowsThisUser(folder);
        return !shows || *shows ? Owners::kept : Owners::notKept;
    }
    if (const auto kind = kindKeepsOwners(folder))
        return *kind ? Owners::kept : Owners::notKept;
    const auto where = isDataFolder ? folder.parent_path() : folder;
    struct stat inside {};
    struct stat beside {};
    if (::stat(folder.c_str(), &inside) != 0 || ::stat(where.c_str(), &beside) != 0 ||
        inside.st_dev != beside.st_dev)
        return Owners::unknown;
    const auto shows = madeFileShowsThisUser(where);
    return !shows ? Owners::unknown : *shows ? Owners::kept : Owners::notKept;
}

} // namespace

DataFolderOwner::Judgement DataFolderOwner::judge(const std::filesystem::path& folder, bool looking) {
    std::error_code error;
    const auto given = std::filesystem::absolute(folder, error).lexically_normal();
    if (error)
        return {};
    for (auto at = given;; at = at.parent_path()) {
        struct stat found {};
        if (::stat(at.c_str(), &found) == 0) {
            if (at != given &&
                (::geteuid() != 0 || (S_ISDIR(found.st_mode) && (found.st_mode & S_ISVTX) != 0)))
                return {};
            if (found.st_uid == ::geteuid())
                return {};
            switch (ownersKept(at, looking, at == given)) {
            case Owners::kept:
                return {Verdict::others, at, found.st_uid};
            case Owners::notKept:
                return {};
            case Owners::unknown:
                return {Verdict::unknown, at, found.st_uid};
            }
            return {};
        }
        if (errno != ENOENT || !at.has_relative_path())
            return {}; // the lock's taking says what is wrong with the path
    }
}

std::string DataFolderOwner::userName(uid_t uid) {
    std::vector<char> buffer(4096);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
        return found->pw_name;
    return std::to_string(uid);
}

} // namespace zentrova::app
