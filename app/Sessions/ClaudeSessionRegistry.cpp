#include "app/Sessions/ClaudeSessionRegistry.hpp"

#include "app/Sessions/TerminalProcessParsing.hpp"
#include "platform/Files.hpp"
#include "platform/Json.hpp"

#include <algorithm>
#include <limits>
#include <system_error>

namespace zentrova::app {

using platform::Json;

std::optional<ClaudeSessionRegistry::Entry> ClaudeSessionRegistry::Entry::decode(std::string_view bytes) {
    const auto parsed = platform::json::tryParse(bytes);
    if (!parsed || !parsed->is_object()) {
        return std::nullopt;
    }
    const auto& object = *parsed;
    const auto member = [&](const char* key) -> const Json* {
        const auto it = object.find(key);
        return it == object.end() || it->is_null() ? nullptr : &*it;
    };
    Entry entry;
    const auto* pid = member("pid");
    if (pid == nullptr || !platform::json::isIntegral(*pid)) {
        return std::nullopt;
    }
    const auto wide = platform::json::wholeNumber(*pid);
    if (!wide || *wide < std::numeric_limits<std::int32_t>::min() ||
        *wide > std::numeric_limits<std::int32_t>::max()) {
        return std::nullopt;
    }
    entry.pid = std::int32_t(*wide);
    const auto* session = member("sessionId");
    const auto* start = member("procStart");
    if (session == nullptr || !session->is_string() || start == nullptr || !start->is_string()) {
        return std::nullopt;
    }
    entry.sessionId = session->get<std::string>();
    entry.procStart = start->get<std::string>();
    const auto optionalText = [&](const char* key, std::optional<std::string>& into) {
        const auto* value = member(key);
        if (value == nullptr) {
            return true;
        }
        if (!value->is_string()) {
            return false;
        }
        into = value->get<std::string>();
        return true;
    };
    if (!optionalText("cwd", entry.cwd) || !optionalText("status", entry.status) ||
        !optionalText("waitingFor", entry.waitingFor)) {
        return std::nullopt;
    }
    if (const auto* stamp = member("statusUpdatedAt")) {
        if (!platform::json::isIntegral(*stamp)) {
            return std::nullopt;
        }
        const auto value = platform::json::wholeNumber(*stamp);
        if (!value) {
            return std::nullopt;
        }
        entry.statusUpdatedAt = *value;
    }
    return entry;
}

ClaudeSessionRegistry::ClaudeSessionRegistry(std::filesystem::path directory,
                                             std::shared_ptr<const ClaudeProcessInspecting> inspector,
                                             std::chrono::milliseconds cacheLifetime,
                                             std::function<Time()> now)
    : directory_(std::move(directory))
    , inspector_(std::move(inspector))
    , cacheLifetime_(cacheLifetime)
    , now_(now ? std::move(now) : [] { return std::chrono::system_clock::now(); }) {}

std::string ClaudeSessionRegistry::normalized(std::string_view text) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) {
            ++i;
        }
        const auto start = i;
        while (i < text.size() && text[i] != ' ' && text[i] != '\t') {
            ++i;
        }
        if (i > start) {
            if (!out.empty()) {
                out += ' ';
            }
            out.append(text.substr(start, i - start));
        }
    }
    return out;
}

std::optional<std::vector<ClaudeSessionRegistry::Entry>> ClaudeSessionRegistry::readEntries() const {
    std::error_code ec;
    if (!std::filesystem::is_directory(directory_, ec)) {
        return std::nullopt;
    }
    std::vector<std::filesystem::path> names;
    std::filesystem::directory_iterator it(directory_, ec);
    if (ec) {
        return std::nullopt;
    }
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec) {
            return std::nullopt;
        }
        if (it->path().extension() == ".json") {
            names.push_back(it->path());
        }
    }
    // The file system's own order differs between runs; a sorted listing makes "the later file wins"
    // the same every time.
    std::sort(names.begin(), names.end());
    std::vector<Entry> entries;
    for (const auto& name : names) {
        const auto bytes = platform::Files::read(name);
        if (!bytes) {
            continue;
        }
        if (auto entry = Entry::decode(*bytes)) {
            entries.push_back(std::move(*entry));
        }
    }
    return entries;
}

std::optional<std::vector<ClaudeRegistryEntry>> ClaudeSessionRegistry::validatedEntries() {
    {
        const std::lock_guard guard(lock_);
        if (entriesCache_ && now_() - entriesCache_->at < cacheLifetime_) {
            return entriesCache_->value;
        }
    }
    std::optional<std::vector<ClaudeRegistryEntry>> result;
    if (const auto entries = readEntries()) {
        std::vector<std::int32_t> pids;
        for (const auto& entry : *entries) {
            pids.push_back(entry.pid);
        }
        const auto infos = inspector_ && !pids.empty()
                               ? inspector_->infos(pids)
                               : std::map<std::int32_t, ClaudeProcessInspecting::Info>{};
        result.emplace();
        for (const auto& entry : *entries) {
            const auto info = infos.find(entry.pid);
            if (info == infos.end() || !TerminalProcessParsing::isClaudeBinary(info->second.comm) ||
                normalized(info->second.start) != normalized(entry.procStart)) {
                continue;
            }
            result->push_back({entry.pid, entry.sessionId, entry.cwd});
        }
    }
    const std::lock_guard guard(lock_);
    entriesCache_ = Cached<std::vector<ClaudeRegistryEntry>>{now_(), result};
    return result;
}

std::optional<std::set<std::string>> ClaudeSessionRegistry::runningSessionIds() {
    const auto entries = validatedEntries();
    if (!entries) {
        return std::nullopt;
    }
    std::set<std::string> ids;
    for (const auto& entry : *entries) {
        ids.insert(entry.sessionId);
    }
    return ids;
}

std::optional<std::map<std::string, ClaudeLiveStatus>> ClaudeSessionRegistry::sessionStatuses() {
    {
        const std::lock_guard guard(lock_);
        if (statusesCache_ && now_() - statusesCache_->at < cacheLifetime_) {
            return statusesCache_->value;
        }
    }
    std::optional<std::map<std::string, ClaudeLiveStatus>> result;
    if (const auto entries = readEntries()) {
        result.emplace();
        for (const auto& entry : *entries) {
            if (entry.status) {
                (*result)[entry.sessionId] = {*entry.status, entry.statusUpdatedAt.value_or(0),
                                              entry.waitingFor};
            }
        }
    }
    const std::lock_guard guard(lock_);
    statusesCache_ = Cached<std::map<std::string, ClaudeLiveStatus>>{now_(), result};
    return result;
}

} // namespace zentrova::app
