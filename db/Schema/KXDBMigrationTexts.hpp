#pragma once
// The SQL text of each embedded migration, one source file per migration under Migrations/.

#include <string_view>

namespace zentrova::db {

struct KXDBMigrationTexts {
    static std::string_view core0001();
    static std::string_view visibilityUsage0002();
    static std::string_view diagTelemetry0003();
    static std::string_view cleanup0004();
    static std::string_view usageMerge0005();
    static std::string_view relayCursor0006();
    static std::string_view needsUser0007();
    static std::string_view dropRelayBackfill0008();
};

} // namespace zentrova::db
