/*
 * Keeps the model lists that computers report, in memory and as one JSON document in the user
 * defaults. A report is decoded key by key, then apply cleans its Codex and Claude lists, merges
 * them into the cache and writes the whole cache back if it changed. One mutex guards the cache
 * and is held during the write too, so the stored document follows the same order of changes as
 * the cache. Decoding is strict within a list, and the callers decide how much a failure discards.
 */
#include "kit/Agents/AgentModelStore.hpp"

#include "kit/Prefs/StandardDefaults.hpp"
#include "platform/Json.hpp"
#include "platform/text/Text.hpp"

#include <algorithm>
#include <set>
#include <string_view>

namespace zentrova::kit {

namespace json = platform::json;
using platform::Json;
using platform::JsonError;

Json AgentModelEntry::encode() const {
    Json out{{"id", id}, {"name", name}, {"description", description}};
    // An absent list leaves the key out, while an empty list is written as an empty array; decode
    // keeps the two apart as well.
    if (efforts)
        out["efforts"] = *efforts;
    return out;
}

AgentModelEntry AgentModelEntry::decode(const Json& object) {
    json::requireObject(object, "model entry");
    AgentModelEntry entry;
    entry.id = json::requiredString(object, "id");
    // The name falls back on the id, so the id has to be read first.
    entry.name = json::optionalString(object, "name").value_or(entry.id);
    entry.description = json::optionalString(object, "description").value_or("");
    if (const auto found = object.find("efforts"); found != object.end() && !found->is_null()) {
        if (!found->is_array())
            throw JsonError(JsonError::Code::wrongType, "efforts", "expected an array");
        std::vector<std::string> efforts;
        for (const auto& e : *found) {
            if (!e.is_string())
                throw JsonError(JsonError::Code::wrongType, "efforts", "expected strings");
            efforts.push_back(e.get<std::string>());
        }
        entry.efforts = std::move(efforts);
    }
    return entry;
}

namespace {

// One element that does not decode throws away the whole list. AgentModelsReport::decode then
// loses that key alone, whereas the AgentModelStore constructor starts with an empty cache.
std::vector<AgentModelEntry> entriesFrom(const Json& array) {
    if (!array.is_array())
        throw JsonError(JsonError::Code::wrongType, "models", "expected an array");
    std::vector<AgentModelEntry> entries;
    for (const auto& element : array)
        entries.push_back(AgentModelEntry::decode(element));
    return entries;
}

} // namespace

// An absent argument leaves its key out, but an empty list is stored under its key, and claude()
// or codex() then returns an empty list rather than nothing.
AgentModelsReport AgentModelsReport::make(std::optional<std::vector<AgentModelEntry>> claude,
                                          std::optional<std::vector<AgentModelEntry>> codex) {
    AgentModelsReport report;
    if (claude)
        report.models["claude"] = std::move(*claude);
    if (codex)
        report.models["codex"] = std::move(*codex);
    return report;
}

std::optional<std::vector<AgentModelEntry>> AgentModelsReport::claude() const {
    const auto found = models.find("claude");
    return found == models.end() ? std::nullopt : std::optional(found->second);
}

std::optional<std::vector<AgentModelEntry>> AgentModelsReport::codex() const {
    const auto found = models.find("codex");
    return found == models.end() ? std::nullopt : std::optional(found->second);
}

AgentModelsReport AgentModelsReport::decode(const Json& object) {
    json::requireObject(object, "models report");
    AgentModelsReport report;
    for (const auto& [key, value] : object.items()) {
        // "type" labels the message itself and is not a catalog key.
        if (key == "type")
            continue;
        try {
            // The right side is evaluated first, so a list that throws does not leave an empty
            // entry under its key.
            report.models[key] = entriesFrom(value);
        } catch (const std::exception&) {
            // This key's list does not read; the other keys still count.
        }
    }
    return report;
}

AgentModelStore::AgentModelStore(platform::DefaultsStore& defaults)
    : defaults_(defaults) {
    const auto data = defaults_.dataValue(storageKey);
    if (!data)
        return;
    const auto parsed =
        json::tryParse(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
    if (!parsed || !parsed->is_object())
        return;
    try {
        // Filled aside and moved into the cache at the end, so a failure halfway does not leave
        // some of the keys loaded.
        std::map<std::string, std::vector<AgentModelEntry>, std::less<>> loaded;
        for (const auto& [key, value] : parsed->items())
            loaded.emplace(key, entriesFrom(value));
        cache_ = std::move(loaded);
    } catch (const std::exception&) {
        // An unreadable stored value starts the store empty; the next change replaces it.
    }
}

AgentModelStore& AgentModelStore::shared() {
    // Created on the first call; the language guarantees a single initialisation even when several
    // threads arrive together.
    static AgentModelStore store(StandardDefaults::store());
    return store;
}

// Returns a copy made under the lock, so the caller can use it while another thread applies a
// report.
std::optional<std::vector<AgentModelEntry>> AgentModelStore::models(std::string_view key) const {
    const std::lock_guard lock(mutex_);
    const auto found = cache_.find(key);
    if (found == cache_.end() || found->second.empty())
        return std::nullopt;
    return found->second;
}

bool AgentModelStore::apply(const AgentModelsReport& report) {
    const std::lock_guard lock(mutex_);
    // Changes are made on a copy so that it can be compared with the cache; an unchanged result
    // skips the write.
    auto next = cache_;
    for (const char* key : {"codex", "claude"}) {
        const auto found = report.models.find(key);
        auto cleaned =
            found == report.models.end() ? std::vector<AgentModelEntry>{} : sanitized(found->second);
        // A missing list, or one with no usable entry, leaves the earlier list in place, so a
        // report cannot clear a key; reset() does that.
        if (!cleaned.empty())
            next[key] = std::move(cleaned);
    }
    if (next == cache_)
        return false;
    cache_ = std::move(next);
    Json document = Json::object();
    // Writes the whole cache, including keys loaded from the defaults that this report did not
    // touch.
    for (const auto& [key, entries] : cache_) {
        Json list = Json::array();
        for (const auto& entry : entries)
            list.push_back(entry.encode());
        document[key] = std::move(list);
    }
    const std::string text = json::writeCompact(document);
    defaults_.set(storageKey, platform::DefaultsValue::Data(text.begin(), text.end()));
    return true;
}

void AgentModelStore::reset() {
    const std::lock_guard lock(mutex_);
    cache_.clear();
    defaults_.remove(storageKey);
}

namespace {

/// Letters, digits and ._:-[]/ only (ASCII), at least one.
bool isModelIdentifier(std::string_view id) {
    // The brackets are needed for ids such as "claude-opus-5[1m]".
    constexpr std::string_view marks = "._:-[]/";
    return !id.empty() && std::all_of(id.begin(), id.end(), [&](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               marks.find(c) != std::string_view::npos;
    });
}

} // namespace

std::vector<AgentModelEntry> AgentModelStore::sanitized(const std::vector<AgentModelEntry>& entries) {
    std::set<std::string> taken;
    std::vector<AgentModelEntry> out;
    for (const auto& entry : entries) {
        const std::string id = platform::text::trim(entry.id, platform::text::isSpaceOrTab);
        // Tested after trimming, so " gpt-5.6-sol " and "gpt-5.6-sol" count as duplicates; the
        // comparison is case-sensitive. size() counts bytes, which equals characters for the ASCII
        // ids that pass.
        if (id.empty() || id.size() > 80 || taken.contains(id) || !isModelIdentifier(id))
            continue;
        taken.insert(id);
        AgentModelEntry cleaned = entry;
        cleaned.id = id;
        const std::string name = platform::text::trim(entry.name, platform::text::isWhiteSpace);
        cleaned.name = name.empty() ? id : name;
        out.push_back(std::move(cleaned));
    }
    return out;
}

} // namespace zentrova::kit
