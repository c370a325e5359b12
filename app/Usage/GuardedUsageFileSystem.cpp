/*
 * Wraps another usage file system and puts one decision in front of every access. Each public call
 * goes through `decide`, which checks the path as written, resolves its links and checks the
 * resulting location again. Only an admitted path reaches the base, and then as its real location,
 * so the base opens what was checked. Refusals and missing files both look like "nothing there" to
 * the caller, but only refusals are recorded. The record and the resolved roots change inside
 * const methods, so a mutex guards both.
 */
#include "app/Usage/GuardedUsageFileSystem.hpp"

#include <array>
#include <climits>
#include <cstdlib>
#include <filesystem>

namespace zentrova::app {

namespace {

// Building a std::string from a null pointer is undefined, so an unset HOME becomes an empty
// string.
std::string homeFolder() {
    const char* home = std::getenv("HOME");
    return home != nullptr ? std::string(home) : std::string();
}

// realpath follows every link and needs each component to exist, so nullopt covers a missing file
// as well as a folder that cannot be searched. It may write up to PATH_MAX bytes, hence the buffer
// size.
std::optional<std::string> realLocation(const std::string& path) {
    if (path.empty())
        return std::nullopt;
    char buffer[PATH_MAX];
    if (::realpath(path.c_str(), buffer) == nullptr)
        return std::nullopt;
    return std::string(buffer);
}

std::string_view lastComponent(std::string_view path) {
    auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

} // namespace

// `realRoots_` runs parallel to `roots_`: index i in one belongs to index i in the other, and a
// root that does not exist yet keeps an empty slot. No lock is needed while the object is still
// being built.
GuardedUsageFileSystem::GuardedUsageFileSystem(std::shared_ptr<const UsageFileSystem> base,
                                               std::vector<std::string> roots)
    : base_(std::move(base)) {
    for (const auto& root : roots)
        roots_.push_back(normalize(root));
    for (const auto& root : roots_)
        realRoots_.push_back(realLocation(root));
}

// Works on the text alone and never touches the disk. With home "/home/u", "~/a/./b/../c/" becomes
// "/home/u/a/c". "~name/x" is not expanded, as "~" must stand alone or before a separator.
std::string GuardedUsageFileSystem::normalize(std::string_view path) {
    std::string text(path);
    if (!text.empty() && text.front() == '~' && (text.size() == 1 || text[1] == '/'))
        text = homeFolder() + text.substr(1);
    std::string out = text.empty() ? text : std::filesystem::path(text).lexically_normal().string();
    while (out.size() > 1 && out.back() == '/')
        out.pop_back();
    return out;
}

bool GuardedUsageFileSystem::isDeniedName(std::string_view name) {
    static constexpr std::array<std::string_view, 5> names = {
        "auth.json", ".credentials.json", "credentials.json", "access.key", "settings.json"};
    for (auto denied : names)
        if (name == denied)
            return true;
    return false;
}

// The character after the root must be a separator, so "/data/logs-old" is not inside
// "/data/logs". The length test comes first and keeps that index in range.
bool GuardedUsageFileSystem::inside(std::string_view path, const std::vector<std::string>& roots) {
    for (const auto& root : roots) {
        if (path == root)
            return true;
        if (path.size() > root.size() && path.substr(0, root.size()) == root && path[root.size()] == '/')
            return true;
    }
    return false;
}

// The written path is judged first, so a path refused by its text is never looked up on disk.
GuardedUsageFileSystem::Decision GuardedUsageFileSystem::decide(const std::string& path) const {
    std::string normalized = normalize(path);
    bool refused = isDeniedName(lastComponent(normalized)) || !inside(normalized, roots_);
    std::optional<std::string> real;
    if (!refused) {
        // The written path only says where to look; what is read is where it really leads. A link inside
        // a root may point anywhere, and a link named like a transcript may point at a credential file.
        real = realLocation(normalized);
        // Absent is kept apart from refused so that probing for a file that isn't there does not
        // fill the denied list.
        if (!real)
            return {Verdict::absent, {}};
        // Covers the lazy filling of `realRoots_`. This block must end before the refusal below
        // locks again, because a std::mutex cannot be taken twice by one thread.
        std::lock_guard guard(lock_);
        std::vector<std::string> known;
        for (std::size_t i = 0; i < roots_.size(); ++i) {
            // A root created after construction is resolved at the first check that needs it, then
            // kept.
            if (!realRoots_[i])
                realRoots_[i] = realLocation(roots_[i]);
            if (realRoots_[i])
                known.push_back(*realRoots_[i]);
        }
        // A link "/data/logs/s.jsonl" that leads to "/home/u/auth.json" passes the first check and
        // is refused here. The roots are compared in resolved form too, otherwise a root that is
        // itself a link would refuse its own files.
        refused = isDeniedName(lastComponent(*real)) || !inside(*real, known);
    }
    if (refused) {
        std::lock_guard guard(lock_);
        denied_.push_back(path);
        return {Verdict::refused, {}};
    }
    return {Verdict::admitted, std::move(*real)};
}

bool GuardedUsageFileSystem::exists(const std::string& path) const {
    auto decision = decide(path);
    return decision.verdict == Verdict::admitted && base_->exists(decision.realPath);
}

// If "/data/link" leads to "/srv/x", its entry "a" is returned as "/data/link/a". The caller can
// pass that path back in and it is checked again.
std::vector<UsageFileEntry> GuardedUsageFileSystem::list(const std::string& path) const {
    auto decision = decide(path);
    if (decision.verdict != Verdict::admitted)
        return {};
    auto entries = base_->list(decision.realPath);
    // Entries keep the caller's form of the directory, as an unguarded listing does.
    std::string prefix = path;
    if (prefix.empty() || prefix.back() != '/')
        prefix.push_back('/');
    for (auto& entry : entries)
        entry.path = prefix + entry.name;
    return entries;
}

std::optional<std::string> GuardedUsageFileSystem::readHead(const std::string& path,
                                                            std::int64_t maxBytes) const {
    auto decision = decide(path);
    if (decision.verdict != Verdict::admitted)
        return std::nullopt;
    return base_->readHead(decision.realPath, maxBytes);
}

std::optional<std::string> GuardedUsageFileSystem::readTail(const std::string& path,
                                                            std::int64_t maxBytes) const {
    auto decision = decide(path);
    if (decision.verdict != Verdict::admitted)
        return std::nullopt;
    return base_->readTail(decision.realPath, maxBytes);
}

std::optional<std::string> GuardedUsageFileSystem::readRange(const std::string& path, std::int64_t offset,
                                                             std::int64_t maxBytes) const {
    auto decision = decide(path);
    if (decision.verdict != Verdict::admitted)
        return std::nullopt;
    return base_->readRange(decision.realPath, offset, maxBytes);
}

// For callers that open the file themselves, such as a SQLite reader, and so bypass the read
// methods here.
std::optional<std::string> GuardedUsageFileSystem::openablePath(const std::string& path) const {
    auto decision = decide(path);
    if (decision.verdict != Verdict::admitted)
        return std::nullopt;
    return base_->openablePath(decision.realPath);
}

// Returns a copy made under the lock, since another thread may be adding a refusal.
std::vector<std::string> GuardedUsageFileSystem::denied() const {
    std::lock_guard guard(lock_);
    return denied_;
}

} // namespace zentrova::app
