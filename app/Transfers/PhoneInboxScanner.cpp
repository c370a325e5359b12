/*
 * Finds received files in project inboxes and fallback folders and returns them as one sorted,
 * capped list with the problems met on the way. Roots are first normalised as text, since the
 * duplicate, temporary and protected checks all compare strings. Accepted roots are checked and
 * listed through the fileSystem interface, then walk turns their entries into records, going one
 * folder level down. A name may begin with a date stamp, which is cut from the display name and
 * supplies the time when the file system gives none.
 */
#include "app/Transfers/PhoneInboxScanner.hpp"

#include "platform/text/ZoneCalendar.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>

namespace zentrova::app {

namespace {

using Clock = std::chrono::system_clock;

/// The first `count` Unicode scalars of UTF-8 text as byte offsets; fewer when the text is shorter.
std::vector<std::size_t> scalarStarts(std::string_view text, std::size_t count) {
    std::vector<std::size_t> starts;
    // Bytes of the form 10xxxxxx continue a scalar; any other byte starts one. The loop runs until
    // count + 1 offsets are held, so for 16 the last of up to 17 offsets is where the text after
    // the sixteenth scalar begins.
    for (std::size_t i = 0; i < text.size() && starts.size() <= count; ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)
            starts.push_back(i);
    return starts;
}

// Accepts eight digits, a dash, six digits and a dash, as in "20240131-093005-a.pdf". Only the
// shape is checked, not whether the digits form a real date.
bool hasStampPrefix(std::string_view name) {
    // The stamp is ASCII, so its sixteen scalars are its first sixteen bytes.
    if (name.size() < 16)
        return false;
    for (std::size_t i = 0; i < 16; ++i) {
        const char c = name[i];
        if (i == 8 || i == 15) {
            if (c != '-')
                return false;
        } else if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

// The range must lie inside the text and hold digits only, which hasStampPrefix guarantees for its
// callers; at most four digits are read, so the value cannot overflow.
int number(std::string_view text, std::size_t from, std::size_t length) {
    int value = 0;
    for (std::size_t i = from; i < from + length; ++i)
        value = value * 10 + (text[i] - '0');
    return value;
}

bool isUnder(std::string_view path, const std::string& root) {
    if (path == root)
        return true;
    // The general test below looks for a slash right after the root, which "/tmp" does not have
    // after "/", so the root folder needs its own case.
    if (root == "/")
        return path.starts_with("/");
    // The slash check keeps siblings apart: "/tmp/x" is under "/tmp", "/tmpfile" is not.
    return path.size() > root.size() && path.starts_with(root) && path[root.size()] == '/';
}

} // namespace

std::optional<Clock::time_point> PhoneInboxScanner::stampDate(std::string_view fileName,
                                                              std::string_view timeZone) {
    if (!hasStampPrefix(fileName))
        return std::nullopt;
    const auto day = platform::text::ZoneCalendar::startOfDay(number(fileName, 0, 4), number(fileName, 4, 2),
                                                              number(fileName, 6, 2), "gregorian", timeZone);
    if (!day)
        return std::nullopt;
    const double seconds =
        number(fileName, 9, 2) * 3600.0 + number(fileName, 11, 2) * 60.0 + number(fileName, 13, 2);
    // The day start is in milliseconds. For 09:30:05 the seconds are 32400 + 1800 + 5 = 34205, so
    // 34205000 is added to it.
    const auto ms = static_cast<std::int64_t>(std::llround(*day + seconds * 1000.0));
    return Clock::time_point(std::chrono::milliseconds(ms));
}

std::string PhoneInboxScanner::sizeText(std::int64_t bytes) {
    if (bytes <= 1023)
        return std::to_string(bytes) + " B";
    // Rounding goes to the nearest whole KB, halves up: 1536 bytes give "2 KB", and 1048575 bytes
    // still read "1024 KB" because the unit is chosen before rounding.
    if (bytes < 1048576)
        return std::to_string(std::llround(static_cast<double>(bytes) / 1024.0)) + " KB";
    char buffer[64];
    std::snprintf(buffer, sizeof(buffer), "%.1f MB", static_cast<double>(bytes) / 1048576.0);
    return buffer;
}

// Works on the text alone and does not resolve symbolic links. A path that is not absolute gives
// an empty string, which scan takes as a root to skip.
std::string PhoneInboxScanner::normalized(std::string_view path) {
    if (!path.starts_with("/"))
        return {};
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    // The loop includes start == size so that an empty last part is handled like any other.
    // "/a/./b//../c/" keeps a and b, drops b at "..", then adds c and gives "/a/c".
    while (start <= path.size()) {
        auto end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        const auto part = path.substr(start, end - start);
        if (part == "..") {
            // A ".." at the top has nothing to remove and is ignored, so the path cannot climb
            // above "/".
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string out;
    for (const auto& part : parts) {
        out += "/";
        out += part;
    }
    return out.empty() ? std::string("/") : out;
}

std::vector<std::string> PhoneInboxScanner::temporaryRoots() {
    std::vector<std::string> roots = {"/tmp", "/private/tmp", "/var/folders", "/private/var/folders",
                                      "/var/tmp"};
    std::error_code error;
    const auto system = std::filesystem::temp_directory_path(error);
    if (!error)
        roots.push_back(normalized(system.string()));
    if (const char* tmpdir = std::getenv("TMPDIR"))
        roots.push_back(normalized(tmpdir));
    // A relative TMPDIR normalises to an empty string. Left in the list, it would make isUnder
    // match every absolute path, and all roots would be skipped as temporary.
    std::erase_if(roots, [](const std::string& root) { return root.empty(); });
    return roots;
}

bool PhoneInboxScanner::isTemporary(std::string_view path, const std::vector<std::string>& tempRoots) {
    const auto p = normalized(path);
    return std::any_of(tempRoots.begin(), tempRoots.end(),
                       [&p](const std::string& root) { return isUnder(p, root); });
}

bool PhoneInboxScanner::isProtected(std::string_view path, std::string_view home) {
    const auto p = normalized(path);
    const auto h = normalized(home);
    std::vector<std::string> roots = {"/Volumes"};
    // Without a usable home only "/Volumes" is protected. For the home "/" the prefix is left out,
    // since "//Desktop" would never match a normalised path.
    if (!h.empty())
        for (const char* folder : {"/Desktop", "/Documents", "/Downloads", "/Library/Mobile Documents"})
            roots.push_back((h == "/" ? std::string() : h) + folder);
    return std::any_of(roots.begin(), roots.end(),
                       [&p](const std::string& root) { return isUnder(p, root); });
}

PhoneInboxScanResult PhoneInboxScanner::scan(const std::vector<std::string>& projectRoots,
                                             const std::vector<std::string>& fallbackRoots,
                                             bool includeProtected) const {
    PhoneInboxScanResult result;
    // Shared by both loops, so a folder given as project and as fallback is handled once, as a
    // project.
    std::set<std::string> seen;
    std::vector<std::string> skippedProtected;
    const auto temporary = temporaryRoots();
    for (const auto& root : projectRoots) {
        const auto n = normalized(root);
        if (n.empty() || !seen.insert(n).second)
            continue;
        // The temporary test comes first, so a root that is both temporary and protected counts as
        // temporary and raises no problem.
        if (isTemporary(n, temporary))
            result.skippedTemporary.push_back(n);
        else if (includeProtected || !isProtected(n, home))
            scanProject(n, result);
        else
            skippedProtected.push_back(n);
    }
    // Fallback folders are scanned without the protected check, whatever includeProtected says.
    for (const auto& root : fallbackRoots) {
        const auto n = normalized(root);
        if (n.empty() || !seen.insert(n).second)
            continue;
        if (isTemporary(n, temporary))
            result.skippedTemporary.push_back(n);
        else
            scanFallback(n, result);
    }
    if (!skippedProtected.empty()) {
        // All skipped folders form one problem. Sorting makes its paths, and so its identifier and
        // equality, independent of the order in which the roots came.
        std::sort(skippedProtected.begin(), skippedProtected.end());
        result.problems.push_back({PhoneInboxProblem::Kind::protectedSkipped, std::move(skippedProtected)});
    }
    // Newest first, equal times by path. Paths are unique, so the order is total and sorting only
    // the kept files gives what a stable sort of all of them followed by the cut would.
    const auto newer = [](const PhoneInboxFile& a, const PhoneInboxFile& b) {
        if (a.receivedAt != b.receivedAt)
            return a.receivedAt > b.receivedAt;
        return a.path < b.path;
    };
    // Files without a date carry the earliest possible time, so they sort last and are the first
    // to be cut.
    const auto kept = std::min(result.files.size(), maxFiles);
    std::partial_sort(result.files.begin(), result.files.begin() + static_cast<std::ptrdiff_t>(kept),
                      result.files.end(), newer);
    result.files.resize(kept);
    return result;
}

void PhoneInboxScanner::scanProject(const std::string& root, PhoneInboxScanResult& result) const {
    const auto notReadable = [&] {
        result.problems.push_back({PhoneInboxProblem::Kind::notReadable, {root}});
    };
    const auto dot = root + "/" + ".zentrova";
    const auto inbox = dot + "/" + "inbox";
    // The outer folder is checked before the inbox, so a denial at either level is reported. A
    // folder that is absent or no directory just means that the project has no inbox, which is no
    // problem.
    for (const auto& folder : {dot, inbox}) {
        const auto found = fileSystem->stat(folder);
        if (found == InboxStat::denied)
            return notReadable();
        if (found != InboxStat::directory)
            return;
    }
    const auto listing = fileSystem->list(inbox);
    // The folder can vanish between the check and the listing; that is treated like an inbox that
    // was never there.
    if (listing.outcome == InboxListing::Outcome::missing)
        return;
    if (listing.outcome == InboxListing::Outcome::denied)
        return notReadable();
    // Recorded before the entries are looked at, so a project with an empty inbox is also
    // remembered by the controller.
    result.projectsWithInbox.push_back(root);
    walk(inbox, listing.entries, root, PhoneInboxFile::Location::project, result);
}

// Here the root itself holds the files. They get no project path, and the root is not added to
// projectsWithInbox, so the controller never remembers it.
void PhoneInboxScanner::scanFallback(const std::string& root, PhoneInboxScanResult& result) const {
    const auto notReadable = [&] {
        result.problems.push_back({PhoneInboxProblem::Kind::notReadable, {root}});
    };
    const auto found = fileSystem->stat(root);
    if (found == InboxStat::denied)
        return notReadable();
    if (found != InboxStat::directory)
        return;
    const auto listing = fileSystem->list(root);
    if (listing.outcome == InboxListing::Outcome::missing)
        return;
    if (listing.outcome == InboxListing::Outcome::denied)
        return notReadable();
    walk(root, listing.entries, std::nullopt, PhoneInboxFile::Location::fallback, result);
}

void PhoneInboxScanner::walk(const std::string& folder, const std::vector<InboxEntry>& entries,
                             const std::optional<std::string>& projectPath, PhoneInboxFile::Location location,
                             PhoneInboxScanResult& result) const {
    // The cap applies to the raw listing, so hidden and other skipped entries use up places too.
    // Each session folder below gets its own cap of the same size.
    const auto count = std::min(entries.size(), maxEntriesPerFolder);
    for (std::size_t i = 0; i < count; ++i) {
        const auto& entry = entries[i];
        if (entry.name.starts_with("."))
            continue;
        if (entry.kind == InboxEntryKind::file) {
            result.files.push_back(record(folder, entry, projectPath, std::nullopt, location));
        } else if (entry.kind == InboxEntryKind::directory) {
            const auto sessionFolder = folder + "/" + entry.name;
            const auto inner = fileSystem->list(sessionFolder);
            // A session folder that cannot be listed is passed over without a problem; the rest of
            // the inbox still appears.
            if (inner.outcome != InboxListing::Outcome::entries)
                continue;
            const auto innerCount = std::min(inner.entries.size(), maxEntriesPerFolder);
            for (std::size_t j = 0; j < innerCount; ++j) {
                const auto& file = inner.entries[j];
                // Folders inside a session folder are not entered, so the search ends at this
                // level.
                if (file.kind == InboxEntryKind::file && !file.name.starts_with("."))
                    result.files.push_back(record(sessionFolder, file, projectPath, entry.name, location));
            }
        }
    }
}

PhoneInboxFile PhoneInboxScanner::record(const std::string& folder, const InboxEntry& entry,
                                         const std::optional<std::string>& projectPath,
                                         const std::optional<std::string>& sessionTag,
                                         PhoneInboxFile::Location location) const {
    PhoneInboxFile file;
    file.path = folder + "/" + entry.name;
    file.fileName = entry.name;
    file.displayName = entry.name;
    if (hasStampPrefix(entry.name)) {
        // The stamp is ASCII, so the name after it starts at byte 16 when a scalar follows.
        const auto starts = scalarStarts(entry.name, 16);
        // A name that consists of the stamp alone has 16 offsets and keeps its full name for
        // display. "20240131-093005-a.pdf" has more and becomes "a.pdf".
        if (starts.size() >= 17)
            file.displayName = entry.name.substr(starts[16]);
    }
    file.size = entry.size;
    // The modification time wins over the stamp. With neither, the earliest time marks the file as
    // undated, and the change tracker never reports such a file as new.
    if (entry.modified)
        file.receivedAt = *entry.modified;
    else if (auto stamped = stampDate(entry.name, timeZone))
        file.receivedAt = *stamped;
    else
        file.receivedAt = Clock::time_point::min();
    file.projectPath = projectPath;
    file.sessionTag = sessionTag;
    file.location = location;
    return file;
}

} // namespace zentrova::app
