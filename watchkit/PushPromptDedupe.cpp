#include "watchkit/PushPromptDedupe.hpp"

#include "platform/Json.hpp"
#include "platform/text/Text.hpp"

#include <algorithm>
#include <vector>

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

bool PushPromptDedupe::isDuplicate(const std::string& key, std::map<std::string, double>& seen, double now) {
    std::erase_if(seen, [&](const auto& entry) { return now - entry.second >= windowSeconds; });
    if (seen.contains(key))
        return true;
    if (seen.size() >= maxEntries) {
        std::vector<std::pair<double, std::string>> byAge;
        for (const auto& [k, t] : seen)
            byAge.emplace_back(t, k);
        std::sort(byAge.begin(), byAge.end());
        for (std::size_t i = 0; seen.size() > maxEntries - 1; ++i)
            seen.erase(byAge[i].second);
    }
    seen[key] = now;
    return false;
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
