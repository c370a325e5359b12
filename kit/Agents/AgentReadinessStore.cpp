/*
 * Keeps one report per machine in a map and mirrors the whole map into a single defaults value as
 * a JSON object keyed by machine id. The constructor fills the map once; after that, lookups are
 * answered from memory, and each accepted change rewrites the full document. One mutex guards the
 * map and the writes that follow from it.
 */
#include "kit/Agents/AgentReadinessStore.hpp"

#include "kit/Prefs/StandardDefaults.hpp"
#include "platform/Json.hpp"

namespace zentrova::kit {

AgentReadinessStore::AgentReadinessStore(platform::DefaultsStore& defaults)
    : defaults_(defaults) {
    const auto data = defaults_.dataValue(storageKey);
    if (!data)
        return;
    const auto parsed =
        platform::json::tryParse(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
    if (!parsed || !parsed->is_object())
        return;
    // Filled on the side and moved into cache_ only after the last entry, so an early return
    // leaves the cache empty, not half loaded.
    std::map<std::string, AgentReadinessReport, std::less<>> loaded;
    for (const auto& [machine, report] : parsed->items()) {
        if (!report.is_object())
            return; // the whole value does not decode: start empty
        loaded.emplace(machine, AgentReadinessReport::decode(report));
    }
    cache_ = std::move(loaded);
}

AgentReadinessStore& AgentReadinessStore::shared() {
    static AgentReadinessStore store(StandardDefaults::store());
    return store;
}

std::optional<AgentReadinessReport> AgentReadinessStore::report(std::string_view machineID) const {
    const std::lock_guard lock(mutex_);
    const auto found = cache_.find(machineID);
    // The constructor can load a report without agents, so the check is needed here as well as in
    // apply.
    if (found == cache_.end() || found->second.agents.empty())
        return std::nullopt;
    return found->second;
}

bool AgentReadinessStore::apply(const AgentReadinessReport& report, const std::string& machineID) {
    if (report.agents.empty())
        return false;
    const std::lock_guard lock(mutex_);
    // Equality covers every field, so a report that differs only in observedAt is stored and
    // written again.
    if (const auto found = cache_.find(machineID); found != cache_.end() && found->second == report)
        return false;
    cache_[machineID] = report;
    writeLocked();
    return true;
}

void AgentReadinessStore::reset() {
    const std::lock_guard lock(mutex_);
    cache_.clear();
    defaults_.remove(storageKey);
}

// The caller must hold mutex_; locking it again here would deadlock, as std::mutex is not
// recursive.
void AgentReadinessStore::writeLocked() {
    platform::OrderedJson document = platform::OrderedJson::object();
    for (const auto& [machine, report] : cache_)
        document[machine] = report.encode();
    const std::string text = platform::json::writeCompact(document);
    defaults_.set(storageKey, platform::DefaultsValue::Data(text.begin(), text.end()));
}

} // namespace zentrova::kit
