#include "kit/Inject/TerminalKVCache.hpp"

#include "kit/Inject/TerminalInject.hpp"
#include "kit/Inject/TerminalMirrorNotifyState.hpp"
#include "kit/Inject/TerminalOpenSessions.hpp"
#include "kit/Realtime/RealtimeModels.hpp"

#include <chrono>
#include <stdexcept>

namespace zentrova::kit {

namespace {

struct TTLRow {
    std::string_view prefix;
    double pushed;
    /// Negative: not served unless pushed.
    double unpushed;
};

constexpr TTLRow ttlRows[] = {
    {TerminalInject::bridgeKeyPrefix, 3600, 600},
    {TerminalInject::capabilityPrefix, 600, 30},
    {TerminalNotify::prefix, 600, 60},
    {TerminalOpen::prefix, 120, 4},
    {TerminalInject::statusPrefix, 20, -1},
};

const TTLRow* rowFor(std::string_view key) {
    for (const auto& row : ttlRows)
        if (key.starts_with(row.prefix))
            return &row;
    return nullptr;
}

} // namespace

TerminalKVCache::TerminalKVCache(Now now)
    : now_(std::move(now)) {
    if (!now_)
        throw std::invalid_argument("the inject document cache needs a clock");
}

std::optional<double> TerminalKVCache::ttl(std::string_view key, bool pushed) {
    const auto* row = rowFor(key);
    if (row == nullptr)
        return std::nullopt;
    double seconds = pushed ? row->pushed : row->unpushed;
    if (seconds < 0)
        return std::nullopt;
    return seconds;
}

TerminalKVCache::Lookup TerminalKVCache::cached(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = slots_.find(key);
    if (it == slots_.end())
        return {};
    auto life = ttl(key, it->second.pushed);
    if (!life)
        return {};
    auto age = std::chrono::duration<double>(now_() - it->second.fetchedAt).count();
    if (age < *life)
        return Lookup{true, it->second.entry};
    return {};
}

void TerminalKVCache::store(const std::string& key, std::optional<KeyValueEntry> entry) {
    if (rowFor(key) == nullptr)
        return;
    std::lock_guard lock(mutex_);
    auto it = slots_.find(key);
    bool pushed = false;
    if (it != slots_.end()) {
        if (it->second.entry && entry && entry->version < it->second.entry->version)
            return;
        pushed = it->second.pushed;
    }
    slots_[key] = Slot{std::move(entry), now_(), pushed};
}

std::vector<std::string> TerminalKVCache::apply(const std::vector<RealtimeKVChange>& changes) {
    std::vector<std::string> changed;
    std::lock_guard lock(mutex_);
    for (const auto& change : changes) {
        if (rowFor(change.key) == nullptr)
            continue;
        auto it = slots_.find(change.key);
        if (it != slots_.end() && it->second.entry && change.version < it->second.entry->version)
            continue;
        std::optional<KeyValueEntry> entry;
        if (change.value)
            entry = KeyValueEntry{change.key, *change.value, change.version};
        slots_[change.key] = Slot{std::move(entry), now_(), true};
        if (change.value) {
            if (auto session = TerminalInject::sessionIdFromStatusKey(change.key))
                changed.push_back(*session);
        }
    }
    return changed;
}

void TerminalKVCache::markAllUnpushed() {
    std::lock_guard lock(mutex_);
    for (auto& [key, slot] : slots_)
        slot.pushed = false;
}

void TerminalKVCache::remove(const std::string& key) {
    std::lock_guard lock(mutex_);
    slots_.erase(key);
}

} // namespace zentrova::kit
