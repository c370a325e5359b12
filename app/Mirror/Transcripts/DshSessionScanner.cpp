/*
 * Finds session files two levels below the sessions directory, where group directories hold
 * session directories named by their id. standard settles the root through dshHome, then
 * candidates or allSessionIds list both levels afresh on each call and filter the names with
 * isSessionId. candidates also looks into each session directory for its newest usable file and
 * orders the outcome by time, while allSessionIds stops at the names. Directories that cannot be
 * listed add nothing and raise no error.
 */
#include "app/Mirror/Transcripts/DshSessionScanner.hpp"

#include "domain/Security/FileLocationGuard.hpp"
#include "platform/text/Text.hpp"

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>

namespace zentrova::app {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view sessionPrefix = "session-";

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

DshSessionCandidate::WallTime wallTime(const struct statx_timestamp& stamp) {
    return DshSessionCandidate::WallTime(std::chrono::duration_cast<DshSessionCandidate::WallTime::duration>(
        std::chrono::seconds(stamp.tv_sec) + std::chrono::nanoseconds(stamp.tv_nsec)));
}

bool isHidden(const fs::path& path) {
    const std::string name = path.filename().string();
    return !name.empty() && name.front() == '.';
}

/// The entries of `directory`, hidden ones left out when asked; nothing when it cannot be listed.
std::optional<std::vector<fs::path>> listing(const fs::path& directory, bool skipHidden) {
    std::error_code error;
    fs::directory_iterator it(directory, error);
    if (error)
        return std::nullopt;
    std::vector<fs::path> entries;
    for (const fs::directory_iterator end; it != end; it.increment(error)) {
        if (error)
            return std::nullopt;
        if (skipHidden && isHidden(it->path()))
            continue;
        entries.push_back(it->path());
    }
    return entries;
}

// Follows symbolic links; an entry that cannot be examined, such as a broken link, counts as no
// directory.
bool isDirectory(const fs::path& path) {
    std::error_code error;
    const bool directory = fs::is_directory(path, error);
    return !error && directory;
}

// Picks at most one file per session, however many of the known names exist in its directory.
std::optional<DshSessionCandidate> sessionFile(const fs::path& directory, std::string sessionId,
                                               DshSessionCandidate::WallTime cutoff) {
    std::optional<DshSessionCandidate> kept;
    for (std::string_view name : DshSessionScanner::fileNames) {
        const fs::path file = directory / name;
        struct statx info {};
        if (::statx(AT_FDCWD, file.c_str(), AT_STATX_SYNC_AS_STAT,
                    STATX_TYPE | STATX_MTIME | STATX_BTIME | STATX_SIZE, &info) != 0)
            continue;
        // statx reports through its mask which fields the file system filled in; without time and
        // size the file cannot be judged.
        if ((info.stx_mask & (STATX_MTIME | STATX_SIZE)) != (STATX_MTIME | STATX_SIZE))
            continue;
        const auto modified = wallTime(info.stx_mtime);
        if (modified < cutoff || info.stx_size < 1)
            continue;
        // Only a strictly newer file replaces the one kept, so with equal times the name listed
        // first in fileNames wins.
        if (kept && !(modified > kept->modified))
            continue;
        const auto created = (info.stx_mask & STATX_BTIME) != 0 ? wallTime(info.stx_btime) : modified;
        kept = DshSessionCandidate{sessionId, file, modified, created, info.stx_size};
    }
    return kept;
}

} // namespace

DshSessionScanner DshSessionScanner::standard() {
    return {dshHome() / "sessions"};
}

// Takes DSH_HOME only if it is an absolute path on a single line once spaces and tabs around it
// are removed; otherwise falls back to ".dsh" in `home`. " /data/x/../dsh/ " gives "/data/dsh".
fs::path DshSessionScanner::dshHome(const std::map<std::string, std::string>& environment,
                                    const std::string& home) {
    if (auto found = environment.find("DSH_HOME"); found != environment.end()) {
        std::string_view value = found->second;
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
            value.remove_prefix(1);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
            value.remove_suffix(1);
        if (!value.empty() && value.front() == '/' && value.find('\n') == std::string_view::npos &&
            value.find('\0') == std::string_view::npos) {
            // Works on the text alone, so ".." is resolved without looking at symbolic links. The
            // loop below stops at one character to keep the root "/" whole.
            std::string standard = fs::path(value).lexically_normal().string();
            while (standard.size() > 1 && standard.back() == '/')
                standard.pop_back();
            return standard;
        }
    }
    return fs::path(home) / ".dsh";
}

// An unset variable is left out of the map, which leads to the same default as an unusable value.
fs::path DshSessionScanner::dshHome() {
    std::map<std::string, std::string> environment;
    if (const char* value = std::getenv("DSH_HOME"); value != nullptr)
        environment.emplace("DSH_HOME", value);
    return dshHome(environment, domain::FileLocationGuard::readOnlyHomePath());
}

// Checks the groups of 8, 4, 4, 4 and 12 hex digits in a single pass: `piece` counts the dashes
// passed and `run` the digits since the last one.
bool DshSessionScanner::isSessionId(std::string_view name) {
    if (!platform::text::startsWith(name, sessionPrefix))
        return false;
    constexpr std::array<std::size_t, 5> lengths = {8, 4, 4, 4, 12};
    std::size_t piece = 0;
    std::size_t run = 0;
    for (char c : name.substr(sessionPrefix.size())) {
        if (c == '-') {
            // A dash is refused in the last group, which also keeps `piece` a valid index into
            // lengths.
            if (piece >= lengths.size() - 1 || run != lengths[piece])
                return false;
            ++piece;
            run = 0;
        } else if (!isHexDigit(c)) {
            return false;
        } else {
            ++run;
        }
    }
    // No dash follows the last group, so its length is checked here. A name that is just the
    // prefix fails because `piece` is still 0.
    return piece == lengths.size() - 1 && run == lengths.back();
}

std::vector<DshSessionCandidate> DshSessionScanner::candidates(std::chrono::system_clock::time_point now,
                                                               std::optional<int> windowDays,
                                                               std::size_t limit) const {
    // Zero or negative windows count as one day, and no window lets any age through. The widening
    // comes before the multiplication: 30000 days are 2592000000 seconds, too many for a 32-bit
    // int.
    const auto cutoff = windowDays
                            ? now - std::chrono::seconds(std::int64_t(std::max(*windowDays, 1)) * 86400)
                            : DshSessionCandidate::WallTime::min();
    std::vector<DshSessionCandidate> found;
    const auto groups = listing(sessionsDirectory, true);
    if (!groups)
        return found;
    for (const auto& group : *groups) {
        if (!isDirectory(group))
            continue;
        const auto sessions = listing(group, true);
        if (!sessions)
            continue;
        for (const auto& session : *sessions) {
            std::string name = session.filename().string();
            if (!isSessionId(name))
                continue;
            if (auto candidate = sessionFile(session, std::move(name), cutoff))
                found.push_back(std::move(*candidate));
        }
    }
    // Newest first, with the id deciding between equal times so that the order, and with it the
    // cut below, does not depend on how the directories were listed.
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        if (a.modified != b.modified)
            return a.modified > b.modified;
        return a.sessionId < b.sessionId;
    });
    // Cut only after sorting, so the newest sessions over all groups remain.
    if (found.size() > limit)
        found.resize(limit);
    return found;
}

// Applies no time window and does not look for a session file, so ids that candidates leaves out
// appear here too. The order is that of the directories, and an id found in two groups appears
// twice.
std::vector<std::string> DshSessionScanner::allSessionIds() const {
    std::vector<std::string> ids;
    const auto groups = listing(sessionsDirectory, true);
    if (!groups)
        return ids;
    for (const auto& group : *groups) {
        // Hidden entries need no filter, as isSessionId rejects names that start with a dot. A
        // group that is a plain file cannot be listed and is passed over.
        const auto names = listing(group, false);
        if (!names)
            continue;
        for (const auto& entry : *names) {
            std::string name = entry.filename().string();
            if (isSessionId(name))
                ids.push_back(std::move(name));
        }
    }
    return ids;
}

} // namespace zentrova::app
