/*
 * Answers the scanner's two questions from POSIX calls. Both stat and list take the type from
 * lstat through kindOf, so a link is reported as a link, even when its target is gone. A failed
 * call is sorted by errno into denied or missing, and missing therefore also covers errors other
 * than absence.
 */
#include "app/Transfers/LiveInboxFileSystem.hpp"

#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>

namespace zentrova::app {

namespace {

InboxEntryKind kindOf(mode_t mode) {
    if (S_ISREG(mode))
        return InboxEntryKind::file;
    if (S_ISDIR(mode))
        return InboxEntryKind::directory;
    if (S_ISLNK(mode))
        return InboxEntryKind::symlink;
    return InboxEntryKind::other;
}

} // namespace

bool LiveInboxFileSystem::isPermissionError(int errorNumber) {
    return errorNumber == EPERM || errorNumber == EACCES;
}

InboxStat LiveInboxFileSystem::stat(const std::string& path) const {
    struct ::stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return isPermissionError(errno) ? InboxStat::denied : InboxStat::missing;
    switch (kindOf(info.st_mode)) {
    case InboxEntryKind::file:
        return InboxStat::file;
    case InboxEntryKind::directory:
        return InboxStat::directory;
    case InboxEntryKind::symlink:
        return InboxStat::symlink;
    case InboxEntryKind::other:
        return InboxStat::other;
    }
    return InboxStat::other;
}

InboxListing LiveInboxFileSystem::list(const std::string& path) const {
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr)
        return isPermissionError(errno) ? InboxListing::denied() : InboxListing::missing();
    std::vector<InboxEntry> entries;
    while (true) {
        // readdir returns null both at the end and on an error, and leaves errno alone at the end,
        // so only an errno cleared beforehand tells the two apart.
        errno = 0;
        const dirent* item = ::readdir(dir);
        if (item == nullptr)
            break;
        const std::string name = item->d_name;
        if (name == "." || name == "..")
            continue;
        struct ::stat info {};
        // An entry can be deleted between readdir and lstat; it is skipped rather than failing the
        // whole listing.
        if (::lstat((path + "/" + name).c_str(), &info) != 0)
            continue;
        InboxEntry entry;
        entry.name = name;
        entry.kind = kindOf(info.st_mode);
        entry.size = info.st_size;
        entry.modified = std::chrono::system_clock::time_point(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
        entries.push_back(std::move(entry));
    }
    // Saved first, because closedir may overwrite errno.
    const int readError = errno;
    ::closedir(dir);
    // A read error decides the outcome only when nothing was collected; otherwise the entries read
    // so far are returned.
    if (readError != 0 && entries.empty())
        return isPermissionError(readError) ? InboxListing::denied() : InboxListing::missing();
    return InboxListing::of(std::move(entries));
}

} // namespace zentrova::app
