/*
 * Retires one file by running the import framework with a conversion step that does nothing,
 * leaving all the work to LegacyImport::run.
 */
#include "store/Import/LegacyUsageCacheImport.hpp"

#include "db/Core/KXDBLocation.hpp"
#include "domain/Security/FileLocationGuard.hpp"
#include "kit/Prefs/StandardDefaults.hpp"

#include <string>

namespace zentrova::store {

std::filesystem::path LegacyUsageCacheImport::defaultFile() {
    return domain::FileLocationGuard::applicationSupportForDefaults() / db::KXDBLocation::defaultAppFolder /
           std::string(fileSource);
}

LegacyImport::Outcome LegacyUsageCacheImport::run(db::KXDB& database, const std::filesystem::path& file,
                                                  const std::optional<std::filesystem::path>& backupDirectory,
                                                  const LegacyImport::Clock& now) {
    // The file is the only source named; the key lists are empty. The lambda ignores its values,
    // so a damaged cache file is not noticed here.
    return LegacyImport::run(std::string(importName), {}, {}, {{std::string(fileSource), file}}, database,
                             kit::StandardDefaults::store(), backupDirectory, now,
                             [](db::KXDB&, const LegacyImport::Values&) {});
}

} // namespace zentrova::store
