/*
 * Merges the legacy file's keys into the store and deletes the file last, so a failure at any
 * earlier step leaves it in place for another run.
 */
#include "kit/Sync/SessionKeysMigration.hpp"

#include "kit/Sync/SessionKeysStore.hpp"
#include "platform/Files.hpp"
#include "platform/Json.hpp"

#include <exception>
#include <map>
#include <optional>
#include <string>
#include <system_error>

namespace zentrova::kit {

using Kind = SessionKeysMigration::Outcome::Kind;

SessionKeysMigration::Outcome SessionKeysMigration::migrate(const std::filesystem::path& file,
                                                            SessionKeysStore& destination) {
    std::optional<std::string> text;
    try {
        text = platform::Files::read(file);
    } catch (const std::exception&) {
        return {Kind::unreadableLegacyFile};
    }
    if (!text)
        return {Kind::nothingToMigrate};
    std::map<std::string, std::string> legacy;
    try {
        const auto object = platform::json::parse(*text);
        platform::json::requireObject(object, "session keys");
        for (const auto& [id, key] : object.items())
            legacy.emplace(id, platform::json::stringElement(key, id));
    } catch (const std::exception&) {
        return {Kind::unreadableLegacyFile};
    }
    try {
        std::map<std::string, std::string> merged = legacy;
        // Assignment overwrites, so the store wins: legacy {a: 1, b: 2} with stored {b: 3} saves
        // {a: 1, b: 3}.
        for (const auto& [id, key] : destination.loadSessionKeys())
            merged[id] = key;
        destination.saveSessionKeys(merged);
        // A save that returned normally is not taken as proof; the read-back must match before the
        // only other copy goes.
        if (destination.loadSessionKeys() != merged)
            return {Kind::destinationFailed};
    } catch (const std::exception&) {
        return {Kind::destinationFailed};
    }
    std::error_code ignored;
    // A failed removal still counts as migrated, because the store already holds the keys; a later
    // run would merge them again.
    std::filesystem::remove(file, ignored);
    return {Kind::migrated, static_cast<std::int64_t>(legacy.size())};
}

} // namespace zentrova::kit
