/*
 * Translates synced document keys between the earlier and the current prefix; both directions
 * share one helper, so they accept the same set of names.
 */
#include "domain/Migration/LegacyNames.hpp"

namespace zentrova::domain {

namespace {

std::optional<std::string> swapPrefix(std::string_view key, std::string_view from, std::string_view to) {
    if (!key.starts_with(from))
        return std::nullopt;
    std::string_view rest = key.substr(from.size());
    // "zentrova.prefs.v1" maps to "brightkeel.prefs.v1", while "zentrova.theme" gives nothing
    // because "theme" is not a listed document. The set's transparent comparator allows the lookup
    // without building a string.
    if (!LegacyNames::kvDocumentNames().contains(rest) && !rest.starts_with("purge."))
        return std::nullopt;
    return std::string(to) + std::string(rest);
}

} // namespace

const std::set<std::string, std::less<>>& LegacyNames::kvDocumentNames() {
    static const std::set<std::string, std::less<>> names{
        "convstate.v1", "visibility.v1", "prefs.v1", "hidden.v1", "notificationSettings", "notifyRules"};
    return names;
}

std::optional<std::string> LegacyNames::legacyKVKey(std::string_view current) {
    return swapPrefix(current, kvKeyPrefixNow, kvKeyPrefix);
}

std::optional<std::string> LegacyNames::currentKVKey(std::string_view legacy) {
    return swapPrefix(legacy, kvKeyPrefix, kvKeyPrefixNow);
}

} // namespace zentrova::domain
