#include "app/Agents/RunningAgentProcesses.hpp"

#include "platform/process/ProcessTable.hpp"
#include "platform/text/Text.hpp"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace zentrova::app {

namespace fs = std::filesystem;

namespace {

struct Cache {
    std::mutex mutex;
    std::optional<std::pair<platform::Clock::WallTime, std::vector<std::string>>> value;
    /// The absolute words of the cached lines, first seen first, made once per listing.
    std::optional<std::vector<std::string>> absoluteWords;
};

// Never destroyed: a probe on the blocking pool may still read it while the process exits.
Cache& cache() {
    static auto* c = new Cache;
    return *c;
}

/// The white-space separated words of a command line; ASCII lines (nearly all) without the Unicode
/// tables.
std::vector<std::string> words(const std::string& line) {
    if (std::any_of(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
        return platform::text::split(line, platform::text::isWhiteSpace);
    std::vector<std::string> out;
    std::string current;
    for (char c : line) {
        if (c == ' ' || (c >= '\t' && c <= '\r')) {
            if (!current.empty())
                out.push_back(std::move(current));
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    if (!current.empty())
        out.push_back(std::move(current));
    return out;
}

bool ownerAcceptable(uid_t owner) {
    return owner == 0 || owner == ::getuid();
}

/// No folder from `file`'s parent up to the root may be writable by others, unless it is sticky.
bool foldersSafe(const fs::path& file) {
    for (auto dir = file.parent_path(); !dir.empty(); dir = dir.parent_path()) {
        struct stat info {};
        if (::stat(dir.c_str(), &info) != 0)
            return false;
        // A folder that someone else owns, or that anyone may write, lets them swap the file.
        if (!ownerAcceptable(info.st_uid) && (info.st_mode & S_IWUSR))
            return false;
        if ((info.st_mode & S_IWOTH) && !(info.st_mode & S_ISVTX))
            return false;
        if (dir == dir.root_path())
            break;
    }
    return true;
}

} // namespace

std::optional<std::string> RunningAgentProcesses::readProcessList() {
    std::string out;
    for (const auto& entry : platform::ProcessTable::snapshot()) {
        auto line = entry.commandLine();
        if (line.empty())
            continue;
        out += line;
        out.push_back('\n');
    }
    if (out.empty())
        return std::nullopt;
    return out;
}

std::vector<std::string> RunningAgentProcesses::commandLines(platform::Clock::WallTime now,
                                                             const Reader& reader) {
    auto& c = cache();
    {
        std::lock_guard lock(c.mutex);
        if (c.value && now - c.value->first < lifetime)
            return c.value->second;
    }
    auto output = reader ? reader() : readProcessList();
    std::vector<std::string> lines;
    if (output) {
        std::size_t start = 0;
        while (start < output->size()) {
            auto nl = output->find('\n', start);
            auto line = output->substr(start, nl == std::string::npos ? std::string::npos : nl - start);
            if (!line.empty())
                lines.push_back(line);
            if (nl == std::string::npos)
                break;
            start = nl + 1;
        }
    }
    std::lock_guard lock(c.mutex);
    c.value = std::make_pair(now, lines);
    c.absoluteWords.reset();
    return lines;
}

std::vector<std::string> RunningAgentProcesses::candidates(const std::vector<std::string>& binaries,
                                                           platform::Clock::WallTime now) {
    auto lines = commandLines(now);
    auto& c = cache();
    std::vector<std::string> absolute;
    {
        std::lock_guard lock(c.mutex);
        if (c.absoluteWords)
            absolute = *c.absoluteWords;
    }
    if (absolute.empty()) {
        for (const auto& line : lines)
            for (auto& word : words(line))
                if (!word.empty() && word.front() == '/' &&
                    std::find(absolute.begin(), absolute.end(), word) == absolute.end())
                    absolute.push_back(std::move(word));
        std::lock_guard lock(c.mutex);
        c.absoluteWords = absolute;
    }
    std::vector<std::string> out;
    for (const auto& word : absolute) {
        auto name = fs::path(word).filename().string();
        if (std::find(binaries.begin(), binaries.end(), name) != binaries.end())
            out.push_back(word);
    }
    return out;
}

std::vector<std::string> RunningAgentProcesses::executablePaths(const std::vector<std::string>& binaries,
                                                                const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const auto& line : lines) {
        for (const auto& piece : words(line)) {
            if (piece.empty() || piece.front() != '/')
                continue;
            auto name = fs::path(piece).filename().string();
            if (std::find(binaries.begin(), binaries.end(), name) == binaries.end())
                continue;
            if (std::find(out.begin(), out.end(), piece) == out.end())
                out.push_back(std::string(piece));
        }
    }
    return out;
}

bool RunningAgentProcesses::isTrustworthy(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return false;
    if (!ownerAcceptable(info.st_uid) || (info.st_mode & S_IWOTH))
        return false;
    if (!foldersSafe(fs::path(path)))
        return false;
    std::error_code ec;
    auto resolved = fs::canonical(path, ec);
    if (ec)
        return false;
    return resolved == fs::path(path) || foldersSafe(resolved);
}

void RunningAgentProcesses::invalidate() {
    auto& c = cache();
    std::lock_guard lock(c.mutex);
    c.value.reset();
    c.absoluteWords.reset();
}

} // namespace zentrova::app
