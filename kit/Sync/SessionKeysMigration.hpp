#pragma once
// Moves the session keys out of the sync directory's legacy plain file "SessionKeys.json" into a
// session keys store, once: the file is removed only after the store verifiably holds its keys.

#include <cstdint>
#include <filesystem>
#include <variant>

namespace zentrova::kit {

class SessionKeysStore;

struct SessionKeysMigration {
    struct Outcome {
        enum class Kind { migrated, nothingToMigrate, unreadableLegacyFile, destinationFailed };
        Kind kind = Kind::nothingToMigrate;
        /// For `migrated`: the number of entries of the legacy file.
        std::int64_t count = 0;

        friend bool operator==(const Outcome&, const Outcome&) = default;
    };

    /// Never throws: the first failing step is the outcome, and the file stays unless the merged
    /// map (the store's value winning for a shared id) was saved and read back unchanged.
    static Outcome migrate(const std::filesystem::path& file, SessionKeysStore& destination);
};

} // namespace zentrova::kit
