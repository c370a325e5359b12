/*
 * Builds ready-to-use open settings; the per-account overload only works out a file name and
 * passes it on, so both share the same defaults.
 */
#include "db/Core/KXDBConfiguration.hpp"

#include "db/Core/KXDBLocation.hpp"

namespace zentrova::db {

KXDBConfiguration KXDBConfiguration::applicationSupport(const std::string& appFolder,
                                                        const std::string& fileName, bool readOnly) {
    // The two bare `true` values follow the struct's member order: createIfMissing, then
    // allowNewerSchemaReadOnly.
    return {KXDBLocation::applicationSupportDirectory(appFolder) / fileName, readOnly, true, true,
            defaultBusyTimeoutMs};
}

KXDBConfiguration KXDBConfiguration::applicationSupport(const std::string& accountID,
                                                        const std::string& serverURL,
                                                        const std::string& appFolder, bool readOnly) {
    return applicationSupport(appFolder, KXDBLocation::databaseFileName(accountID, serverURL), readOnly);
}

} // namespace zentrova::db
