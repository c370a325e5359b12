/*
 * Walks the live and archived session trees, takes the thread id from each rollout's file name and
 * turns recently changed files into a sorted list with one entry per thread. A shared walk serves
 * both listings: the candidate list adds a check of each file's metadata, while the plain id list
 * relies on names alone. The live tree is listed before the archive, and the merge depends on that
 * order to settle ties. The classifiers at the end open no rollout: they judge a head that was
 * read beforehand, or a path.
 */
#include "app/Mirror/Transcripts/CodexRolloutScanner.hpp"

#include "app/Mirror/Transcripts/CodexRolloutHead.hpp"
#include "domain/Security/FileLocationGuard.hpp"
#include "kit/Mirror/BackgroundRunRules.hpp"
#include "platform/text/Text.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unordered_map>

namespace zentrova::app {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view filePrefix = "rollout-";
constexpr std::string_view fileSuffix = ".jsonl";
// Compared exactly as written, including case.
constexpr std::array<std::string_view, 3> nonUserThreadSources = {"subagent", "guardian_review",
                                                                  "memory_consolidation"};
// Must stay lower case: isExecRun() lower-cases the originator before it looks here.
constexpr std::array<std::string_view, 2> execOriginators = {"codex_exec", "codex_sdk_ts"};

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// `part` counts the groups closed by a dash and `run` the digits of the current group, so the text
// is checked in one pass for the form 8-4-4-4-12.
bool isUUID(std::string_view text) {
    constexpr std::array<std::size_t, 5> lengths = {8, 4, 4, 4, 12};
    std::size_t part = 0;
    std::size_t run = 0;
    for (char c : text) {
        if (c == '-') {
            // The bound on `part` comes first, as text with too many dashes would otherwise index
            // past `lengths`.
            if (part >= lengths.size() || run != lengths[part])
                return false;
            ++part;
            run = 0;
        } else if (isHexDigit(c)) {
            ++run;
        } else {
            return false;
        }
    }
    // No dash closes the last group, so its length is checked here. Empty text ends with `part` 0
    // and a trailing dash with `part` 5; both fail.
    return part == lengths.size() - 1 && run == lengths.back();
}

CodexRolloutCandidate::WallTime wallTime(const struct statx_timestamp& stamp) {
    return CodexRolloutCandidate::WallTime(
        std::chrono::duration_cast<CodexRolloutCandidate::WallTime::duration>(
            std::chrono::seconds(stamp.tv_sec) + std::chrono::nanoseconds(stamp.tv_nsec)));
}

/// Walks one tree, hidden files and folders skipped; `visit` gets each regular-looking entry's path
/// and the thread id of its name.
template <typename Visit>
void walk(const fs::path& root, Visit&& visit) {
    std::error_code error;
    // With the error code, a missing or unreadable root ends the walk quietly instead of throwing.
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, error);
    if (error)
        return;
    for (const fs::recursive_directory_iterator end; it != end; it.increment(error)) {
        if (error)
            return;
        const std::string name = it->path().filename().string();
        if (!name.empty() && name.front() == '.') {
            // Has to happen before the next increment, which would otherwise descend into the
            // hidden folder.
            if (it->is_directory(error))
                it.disable_recursion_pending();
            continue;
        }
        // Only the name is judged here, so a folder or link with a fitting name is visited too;
        // visitors that need a real file must check for themselves.
        if (auto thread = CodexRolloutScanner::threadId(name))
            visit(it->path(), std::move(*thread));
    }
}

void enumerate(const fs::path& root, CodexRolloutCandidate::WallTime cutoff, bool archived,
               std::vector<CodexRolloutCandidate>& out) {
    walk(root, [&](const fs::path& path, std::string thread) {
        struct statx info {};
        // Without following links, a symbolic link is reported as a link and fails the
        // regular-file test below.
        if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW | AT_STATX_SYNC_AS_STAT,
                    STATX_TYPE | STATX_MTIME | STATX_BTIME | STATX_SIZE, &info) != 0)
            return;
        // statx marks in `stx_mask` which fields it filled in. Type, change time and size are
        // required; the creation time is not supplied by every file system and falls back to the
        // change time below.
        if ((info.stx_mask & (STATX_TYPE | STATX_MTIME | STATX_SIZE)) !=
            (STATX_TYPE | STATX_MTIME | STATX_SIZE))
            return;
        if (!S_ISREG(info.stx_mode) || info.stx_size < 1)
            return;
        const auto modified = wallTime(info.stx_mtime);
        // A file changed exactly at the cutoff is still listed.
        if (modified < cutoff)
            return;
        const auto created = (info.stx_mask & STATX_BTIME) != 0 ? wallTime(info.stx_btime) : modified;
        out.push_back(
            {std::move(thread), path, modified, created, static_cast<std::int64_t>(info.stx_size), archived});
    });
}

} // namespace

CodexRolloutScanner CodexRolloutScanner::standard() {
    const fs::path home = codexHome();
    return {home / "sessions", home / "archived_sessions"};
}

fs::path CodexRolloutScanner::codexHome(const std::map<std::string, std::string>& environment,
                                        const std::string& home) {
    if (auto found = environment.find("CODEX_HOME"); found != environment.end()) {
        const std::string& value = found->second;
        // A relative path or one holding a comma or line feed is not used; the default below
        // `home` applies instead.
        if (!value.empty() && value.front() == '/' && value.find(',') == std::string::npos &&
            value.find('\n') == std::string::npos) {
            // Works on the text alone, without asking the disk: "/a/b/../c/" becomes "/a/c/", and
            // the loop then strips the slash. The size check keeps "/" itself whole.
            std::string standard = fs::path(value).lexically_normal().string();
            while (standard.size() > 1 && standard.back() == '/')
                standard.pop_back();
            return standard;
        }
    }
    return fs::path(home) / ".codex";
}

fs::path CodexRolloutScanner::codexHome() {
    std::map<std::string, std::string> environment;
    if (const char* value = std::getenv("CODEX_HOME"); value != nullptr)
        environment.emplace("CODEX_HOME", value);
    return codexHome(environment, domain::FileLocationGuard::readOnlyHomePath());
}

std::vector<CodexRolloutCandidate> CodexRolloutScanner::candidates(std::chrono::system_clock::time_point now,
                                                                   int windowDays, std::size_t limit) const {
    const int window = std::max(windowDays, 1);
    // Zero or negative days count as one, 86400 seconds. The product is formed in 64 bits because
    // it exceeds a 32-bit int from 24856 days on.
    const auto cutoff = now - std::chrono::seconds(std::int64_t(window) * 86400);
    std::vector<CodexRolloutCandidate> found;
    enumerate(sessionsDirectory, cutoff, false, found);
    if (archivedDirectory)
        enumerate(*archivedDirectory, cutoff, true, found);

    // Maps a thread id to its index in `merged`. The indexes stay valid because entries are only
    // appended or replaced in place until the loop is done.
    std::unordered_map<std::string, std::size_t> byThread;
    std::vector<CodexRolloutCandidate> merged;
    merged.reserve(found.size());
    for (auto& candidate : found) {
        // `merged.size()` is the slot that push_back fills next. Only a strictly later change
        // replaces an entry, so of two copies with equal times the live one, listed first, stays.
        auto [slot, inserted] = byThread.try_emplace(candidate.threadId, merged.size());
        if (inserted)
            merged.push_back(std::move(candidate));
        else if (merged[slot->second].modified < candidate.modified)
            merged[slot->second] = std::move(candidate);
    }
    // Ids are unique after the merge, so the order is total and the cut to `limit` gives the same
    // result each time.
    std::sort(merged.begin(), merged.end(), [](const auto& a, const auto& b) {
        if (a.modified != b.modified)
            return a.modified > b.modified;
        return a.threadId < b.threadId;
    });
    if (merged.size() > limit)
        merged.resize(limit);
    return merged;
}

std::optional<std::string> CodexRolloutScanner::threadId(std::string_view fileName) {
    // The length check keeps the subtraction below from wrapping.
    if (!platform::text::startsWith(fileName, filePrefix) ||
        !platform::text::endsWith(fileName, fileSuffix) ||
        fileName.size() < filePrefix.size() + fileSuffix.size())
        return std::nullopt;
    std::string_view core =
        fileName.substr(filePrefix.size(), fileName.size() - filePrefix.size() - fileSuffix.size());
    // 19 characters, a dash and a 36-character UUID make 56, so anything shorter cannot fit. This
    // also keeps index 19 and the cut at 20 in range. The 19 characters themselves are not
    // examined.
    if (core.size() <= 55 || core[19] != '-')
        return std::nullopt;
    std::string_view rest = core.substr(20);
    if (const auto underscore = rest.find('_'); underscore != std::string_view::npos)
        rest = rest.substr(0, underscore);
    if (!isUUID(rest))
        return std::nullopt;
    return std::string(rest);
}

// No file is examined, so empty and old rollouts count too, and a thread present in both trees
// appears twice.
std::vector<std::string> CodexRolloutScanner::threadIdsOnDisk() const {
    std::vector<std::string> ids;
    const auto collect = [&](const fs::path&, std::string thread) { ids.push_back(std::move(thread)); };
    walk(sessionsDirectory, collect);
    if (archivedDirectory)
        walk(*archivedDirectory, collect);
    return ids;
}

bool CodexRolloutScanner::isUserSession(const CodexRolloutHead& head) {
    if (head.driverIsPelto)
        return false;
    if (head.originator && platform::text::lowercased(*head.originator).find("pelto") != std::string::npos)
        return false;
    // An object source without any key has no kind and is refused like a non-custom one. Sources
    // written as text pass this test.
    if (head.sourceIsObject && head.sourceKind.value_or("") != "custom")
        return false;
    if (head.threadSource && std::find(nonUserThreadSources.begin(), nonUserThreadSources.end(),
                                       *head.threadSource) != nonUserThreadSources.end())
        return false;
    return true;
}

bool CodexRolloutScanner::isExecRun(const CodexRolloutHead& head) {
    // The exact text is required; an absent source never equals it, and the originator then
    // decides.
    if (head.source == "exec")
        return true;
    if (!head.originator)
        return false;
    const std::string originator = platform::text::lowercased(*head.originator);
    return std::find(execOriginators.begin(), execOriginators.end(), originator) != execOriginators.end();
}

bool CodexRolloutScanner::isTempDirectory(std::string_view path) {
    // The one list of temporary folders that background runs are judged by.
    return kit::BackgroundRunRules::reasonFromDirectory(std::string(path)).has_value();
}

} // namespace zentrova::app
