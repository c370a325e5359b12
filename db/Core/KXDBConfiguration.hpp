#pragma once
// How one database file is opened: the file, read-only on request, whether to create it, whether a
// file of a newer schema may still be opened read-only, and SQLite's busy time-out.

#include <cstdint>
#include <filesystem>
#include <string>

namespace zentrova::db {

struct KXDBConfiguration {
    std::filesystem::path url;
    bool readOnly;
    bool createIfMissing;
    bool allowNewerSchemaReadOnly;
    std::int32_t busyTimeoutMs;

    static constexpr std::int32_t defaultBusyTimeoutMs = 5000;

    /// The file `fileName` in the prepared application folder `appFolder` of Application Support;
    /// created when missing, newer schemas open read-only, busy time-out 5000 ms. Throws the
    /// folder's file-system errors.
    static KXDBConfiguration applicationSupport(const std::string& appFolder, const std::string& fileName,
                                                bool readOnly);
    /// The same for the per-account file named by KXDBLocation::databaseFileName.
    static KXDBConfiguration applicationSupport(const std::string& accountID, const std::string& serverURL,
                                                const std::string& appFolder, bool readOnly);

    friend bool operator==(const KXDBConfiguration&, const KXDBConfiguration&) = default;
};

} // namespace zentrova::db
