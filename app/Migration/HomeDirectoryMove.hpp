#pragma once
// The launch's port to the move of the previous data directory into the home data directory (the
// migration's `LiveHomeDirectoryMove` is the application's, tests give fakes), and what the move
// settled on.

#include <filesystem>
#include <functional>
#include <string>

namespace zentrova::app {

/// How the move of the data directory into ~/.zentrova ended at launch.
struct HomeDirMigrationOutcome {
    enum class Kind { alreadyMigrated, fresh, migrated, fellBack };
    Kind kind = Kind::fresh;
    /// Why the move fell back (fellBack only).
    std::string reason;
    friend bool operator==(const HomeDirMigrationOutcome&, const HomeDirMigrationOutcome&) = default;
};

/// The data home that the launch sequence's move of the data directory settled on.
struct ResolvedDataHome {
    std::filesystem::path home;
    HomeDirMigrationOutcome outcome;
};

/// A pending move of the previous data directory into the home data directory.
class HomeDirectoryMove {
public:
    virtual ~HomeDirectoryMove() = default;
    virtual bool launchNeedsMigration() = 0;
    /// Runs the move off the main thread, then calls `completion` on the main queue.
    virtual void resolveOffMain(std::function<void()> completion) = 0;
};

} // namespace zentrova::app
