#pragma once
// The one-time import of the earlier application's archive, unread and pin marks per session into the
// conversation flags. Archived sessions the database does not know are created from the earlier
// application's cache of archived list entries; marks whose session is still unknown wait for a
// later run.

#include "store/Import/LegacyImport.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zentrova::store {

struct LegacyConversationFlagsImport {
    static constexpr const char* importName = "conversation-flags";
    static constexpr const char* archivedKey = "zentrova.archivedSessions";
    static constexpr const char* cacheKey = "zentrova.archivedSessionCache";
    static constexpr const char* archivedAtKey = "zentrova.archivedAt.v1";
    static constexpr const char* unreadKey = "zentrova.unreadSessions";
    static constexpr const char* pinnedKey = "zentrova.sessions.pinned.v1";
    static const std::vector<std::string>& sourceKeys();

    struct Report {
        std::int64_t archived = 0;
        std::int64_t unread = 0;
        std::int64_t pinned = 0;
        std::int64_t createdFromCache = 0;
        /// Entries of the archived-session cache that did not decode and were passed over.
        std::int64_t skippedCacheEntries = 0;
        /// Session ids whose mark was not applied: archived first, then unread, then pinned.
        std::vector<std::string> unresolved{};
        friend bool operator==(const Report&, const Report&) = default;
    };

    /// The step's activity line: the outcome, and the count of skipped cache entries when there are any.
    static std::string activityLine(const LegacyImport::Outcome& outcome, const Report& report);
    /// Throws database errors (nothing of the run is kept then) and the runner's backup errors.
    static std::pair<LegacyImport::Outcome, Report>
    run(db::KXDB& database, const std::string& deviceID, platform::DefaultsStore& defaults,
        const std::optional<std::filesystem::path>& backupDirectory, bool afterFullListSync,
        const std::string& launch, const LegacyImport::Clock& now);
};

} // namespace zentrova::store
