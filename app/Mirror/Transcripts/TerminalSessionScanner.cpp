/*
 * Walks the project folders two levels deep to find transcripts by name, and reads the start of a
 * single transcript on request. Both listings go through the same helper and the same name check,
 * but candidates also skips hidden entries and looks at file attributes, which allSessionIds does
 * not. Nothing is kept between calls. In head, a bounded block is read first and then split into
 * lines, each parsed once for the plain fields and once more by TranscriptConverter for prompts
 * and titles.
 */
#include "app/Mirror/Transcripts/TerminalSessionScanner.hpp"

#include "app/Mirror/Transcripts/TranscriptConverter.hpp"
#include "kit/Models/SessionTitleRules.hpp"
#include "platform/Json.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace zentrova::app {

namespace {

using Time = TerminalSessionCandidate::Time;

// The cast drops whatever is finer than the clock's own tick.
Time fromTimestamp(const struct statx_timestamp& stamp) {
    return Time(std::chrono::duration_cast<Time::duration>(std::chrono::seconds(stamp.tv_sec) +
                                                           std::chrono::nanoseconds(stamp.tv_nsec)));
}

bool isHidden(const std::filesystem::path& path) {
    const auto name = path.filename().string();
    return !name.empty() && name.front() == '.';
}

// Entries come in the order the file system gives, which is not sorted. A folder that cannot be
// opened gives an empty list with ok false; the callers here go on with the empty list.
std::vector<std::filesystem::path> listing(const std::filesystem::path& folder, bool& ok) {
    std::vector<std::filesystem::path> out;
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    ok = !ec;
    if (ec) {
        return out;
    }
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec) {
            ok = false;
            return {};
        }
        out.push_back(it->path());
    }
    return out;
}

} // namespace

bool TerminalSessionScanner::isTranscriptName(std::string_view name) {
    constexpr std::string_view suffix = ".jsonl";
    // The exact length, 36 + 6 = 42, is checked first, so the substr and the iterator range below
    // stay within the name.
    if (name.size() != 36 + suffix.size() || name.substr(36) != suffix) {
        return false;
    }
    // Dashes are accepted at any position and letters in either case; the grouping of a UUID is
    // not checked.
    return std::all_of(name.begin(), name.begin() + 36,
                       [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0 || c == '-'; });
}

std::vector<std::string> TerminalSessionScanner::allSessionIds() const {
    std::vector<std::string> ids;
    bool ok = false;
    const auto folders = listing(projectsDirectory, ok);
    // No check for a directory is needed here: listing a plain file fails and adds no ids.
    for (const auto& folder : folders) {
        if (includeProjectDirectory && !includeProjectDirectory(folder.filename().string())) {
            continue;
        }
        bool listed = false;
        for (const auto& file : listing(folder, listed)) {
            const auto name = file.filename().string();
            if (isTranscriptName(name)) {
                // The same id found in two project folders appears twice.
                ids.push_back(name.substr(0, 36));
            }
        }
    }
    return ids;
}

std::vector<TerminalSessionCandidate>
TerminalSessionScanner::candidates(Time now, std::chrono::duration<double> window, std::size_t limit) const {
    std::vector<TerminalSessionCandidate> found;
    bool ok = false;
    for (const auto& folder : listing(projectsDirectory, ok)) {
        if (isHidden(folder)) {
            continue;
        }
        const auto folderName = folder.filename().string();
        if (includeProjectDirectory && !includeProjectDirectory(folderName)) {
            continue;
        }
        std::error_code ec;
        // Follows symbolic links, so a link to a project folder counts as one.
        if (!std::filesystem::is_directory(folder, ec) || ec) {
            continue;
        }
        bool listed = false;
        for (const auto& file : listing(folder, listed)) {
            const auto name = file.filename().string();
            if (isHidden(file) || !isTranscriptName(name)) {
                continue;
            }
            struct statx info {};
            // The flags are 0, so a symbolic link is followed and the facts are those of its
            // target. A file that vanished since the listing is skipped here.
            if (::statx(AT_FDCWD, file.c_str(), 0, STATX_MTIME | STATX_BTIME | STATX_SIZE | STATX_TYPE,
                        &info) != 0) {
                continue;
            }
            // A file system may leave a requested field unfilled, and the mask tells which ones
            // hold a value. Without time and size the file cannot be judged, so it is dropped, as
            // is an empty one.
            if ((info.stx_mask & STATX_MTIME) == 0 || (info.stx_mask & STATX_SIZE) == 0 ||
                info.stx_size == 0) {
                continue;
            }
            const auto modified = fromTimestamp(info.stx_mtime);
            // A file dated after now gives a negative age and so stays in.
            if (std::chrono::duration<double>(now - modified) > window) {
                continue;
            }
            TerminalSessionCandidate candidate;
            candidate.claudeSessionId = name.substr(0, 36);
            candidate.fileURL = file;
            candidate.projectDirectoryName = folderName;
            candidate.modified = modified;
            // Birth time is optional in the answer, unlike the two fields checked above.
            candidate.created = (info.stx_mask & STATX_BTIME) != 0 ? fromTimestamp(info.stx_btime) : modified;
            candidate.size = info.stx_size;
            found.push_back(std::move(candidate));
        }
    }
    // The stable sort keeps files with equal times in listing order.
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return a.modified > b.modified; });
    // Cutting comes after sorting, so the newest files are the ones that stay.
    if (found.size() > limit) {
        found.resize(limit);
    }
    return found;
}

// Each field is filled from the first line that offers it and is not overwritten later. A file
// that cannot be opened or read gives an empty head.
TerminalSessionHead TerminalSessionScanner::head(const std::filesystem::path& file, std::size_t maxBytes,
                                                 std::size_t maxLines) const {
    TerminalSessionHead head;
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return head;
    }
    std::string buffer(maxBytes, '\0');
    std::size_t got = 0;
    // One read may return fewer bytes than asked, so reading goes on until the block is full or
    // the file ends.
    while (got < maxBytes) {
        const auto n = ::read(fd, buffer.data() + got, maxBytes - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            if (n < 0) {
                // After a read error the bytes already read are dropped too, so the head comes out
                // empty instead of partial.
                got = 0;
            }
            break;
        }
        got += std::size_t(n);
    }
    ::close(fd);
    buffer.resize(got);

    std::size_t considered = 0;
    bool followUpSeen = false;
    std::size_t from = 0;
    while (from < buffer.size() && considered < maxLines) {
        auto feed = buffer.find('\n', from);
        // The last piece has no line feed. When maxBytes cut it in the middle, it normally fails
        // to parse below and is skipped.
        if (feed == std::string::npos) {
            feed = buffer.size();
        }
        const std::string_view piece(buffer.data() + from, feed - from);
        from = feed + 1;
        if (piece.empty()) {
            continue;
        }
        // Lines that are not JSON objects count towards maxLines too; empty ones do not.
        ++considered;
        const auto parsed = platform::json::tryParse(piece);
        if (!parsed || !parsed->is_object()) {
            continue;
        }
        const auto text = [&](const char* key) -> const std::string* {
            const auto it = parsed->find(key);
            return it != parsed->end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
        };
        if (!head.cwd) {
            if (const auto* cwd = text("cwd"); cwd != nullptr && !cwd->empty()) {
                head.cwd = *cwd;
            }
        }
        if (!head.entrypoint) {
            if (const auto* entry = text("entrypoint"); entry != nullptr && !entry->empty()) {
                head.entrypoint = *entry;
            }
        }
        if (!head.firstUuid) {
            if (const auto* uuid = text("uuid")) {
                head.firstUuid = *uuid;
            }
        }
        const auto line = TranscriptConverter::convert(piece);
        // The title rules only decide whether the prompt counts; the text stored is the uncleaned
        // one. Once a second prompt is seen, further ones need no check.
        if (!followUpSeen && line.userText && kit::SessionTitleRules::clean(line.userText)) {
            if (!head.firstUserText) {
                head.firstUserText = line.userText;
            } else {
                head.hasFollowUp = true;
                followUpSeen = true;
            }
        }
        if (!head.summary) {
            head.summary = line.summary;
        }
        if (!head.customTitle) {
            head.customTitle = line.customTitle;
        }
    }
    return head;
}

} // namespace zentrova::app
