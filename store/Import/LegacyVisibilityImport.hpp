#pragma once
// The one-time merge of the earlier application's two visibility documents into the account
// database: its visibility overrides into visibility_override, its hidden list into the local row of
// the synced hidden list (marked as a local change, keeping the relay version it last recorded).

#include "store/Import/LegacyImport.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zentrova::store {

struct LegacyVisibilityImport {
    static constexpr std::string_view importName = "visibility";
    /// Data: the JSON visibility override document.
    static constexpr std::string_view overridesKey = "zentrova.visibility.overrides.v1";
    /// The earlier device id: only backed up and removed.
    static constexpr std::string_view deviceIDKey = "zentrova.visibility.deviceID.v1";
    /// Data: the JSON hidden list.
    static constexpr std::string_view hiddenListKey = "zentrova.hiddenList.v1";
    static constexpr std::array<std::string_view, 3> sourceKeys = {overridesKey, deviceIDKey, hiddenListKey};

    struct Report {
        /// Rows of the earlier override document.
        std::int64_t overrideRows = 0;
        /// Sessions and folder rules the earlier hidden list hides (not the merged result).
        std::int64_t hiddenSessions = 0;
        std::int64_t hiddenFolders = 0;
        /// Defaults keys whose value was unreadable.
        std::vector<std::string> undecodable{};
        friend bool operator==(const Report&, const Report&) = default;
    };

    /// Throws the framework's and the database's errors, and the decoding error of a stored hidden
    /// list that does not read; everything of the run is rolled back and the keys stay then.
    static std::pair<LegacyImport::Outcome, Report>
    run(db::KXDB& database, platform::DefaultsStore& defaults,
        const std::optional<std::filesystem::path>& backupDirectory, const LegacyImport::Clock& now);
};

} // namespace zentrova::store
