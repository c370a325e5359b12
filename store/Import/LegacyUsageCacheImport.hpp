#pragma once
// The earlier application's usage cache file is only retired: backed up, marked done and deleted,
// without any of its contents reaching the database.

#include "store/Import/LegacyImport.hpp"

#include <filesystem>
#include <optional>
#include <string_view>

namespace zentrova::store {

struct LegacyUsageCacheImport {
    static constexpr std::string_view importName = "usage_cache_v2";
    static constexpr std::string_view fileSource = "usage-cache-v2.json";

    /// Application Support/Zentrova/usage-cache-v2.json.
    static std::filesystem::path defaultFile();

    /// Throws the framework's and the database's errors; the file stays then.
    static LegacyImport::Outcome run(db::KXDB& database, const std::filesystem::path& file,
                                     const std::optional<std::filesystem::path>& backupDirectory,
                                     const LegacyImport::Clock& now);
};

} // namespace zentrova::store
