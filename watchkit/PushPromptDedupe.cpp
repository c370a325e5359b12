#include "watchkit/PushPromptDedupe.hpp"

#include "platform/Json.hpp"
#include "platform/text/Text.hpp"

namespace zentrova::watch {

std::optional<std::string> PushPromptDedupe::key(const platform::Json& userInfo) {
    const auto value = platform::json::tolerantString(userInfo, userInfoKey);
    if (!value)
        return std::nullopt;
    std::string trimmed = platform::text::trim(*value, platform::text::isWhiteSpace);
    if (!trimmed.starts_with(prefix) || trimmed.size() <= prefix.size())
        return std::nullopt;
    return trimmed;
}

bool PushPromptDedupe::isDuplicate(const std::string& key, PushPromptSeen& seen, double now) {
    seen.dropOlderThan(window, now);
    if (seen.contains(key))
        return true;
    seen.keepNewest(maxEntries - 1);
    seen.record(key, now);
    return false;
}

bool PushPromptDedupe::isDuplicate(const std::string& key, std::map<std::string, double>& seen, double now) {
    PushPromptSeen indexed(std::move(seen));
    const bool duplicate = isDuplicate(key, indexed, now);
    seen = indexed.release();
    return duplicate;
}

std::map<std::string, double> PushPromptDedupe::load(const platform::DefaultsStore& defaults) {
    std::map<std::string, double> out;
    const auto stored = defaults.value(storageKey);
    if (!stored || !stored->asDictionary())
        return out;
    for (const auto& [k, v] : *stored->asDictionary()) {
        if (const auto* d = v.asDouble())
            out[k] = *d;
        else if (const auto* i = v.asInt())
            out[k] = static_cast<double>(*i);
        else
            return {};
    }
    return out;
}

void PushPromptDedupe::save(const std::map<std::string, double>& seen, platform::DefaultsStore& defaults) {
    platform::DefaultsValue::Dictionary dictionary;
    for (const auto& [k, t] : seen)
        dictionary.emplace(k, platform::DefaultsValue(t));
    defaults.set(storageKey, platform::DefaultsValue(std::move(dictionary)));
}

} // namespace zentrova::watch
