#pragma once
// The one-time move away from the earlier product's identity at launch: defaults keys "brightkeel.*"
// become "zentrova.*", keychain items move from the earlier services to the current ones, and the
// Brightkeel folders (application data and logs) become Zentrova folders. A value that already exists
// under the current name is never overwritten, and nothing that fails to move is lost: it stays
// under the old name for the next launch. In a test process the launch run does nothing.

#include "domain/Migration/MigrationKeychain.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zentrova::platform {
class DefaultsStore;
}

namespace zentrova::domain {

struct LegacyIdentityMigration {
    struct DefaultsReport {
        /// Old keys carried over.
        std::vector<std::string> moved;
        /// Old keys dropped because the current key already existed.
        std::vector<std::string> newWon;
        /// Old keys that did not read back equal and were left in place.
        std::vector<std::string> failed;
        /// The domain carried the done key.
        bool alreadyDone = false;
        friend bool operator==(const DefaultsReport&, const DefaultsReport&) = default;
    };

    struct FolderReport {
        /// The whole old folder was moved to the new place.
        bool moved = false;
        /// Relative paths moved into the existing new folder.
        std::vector<std::string> merged;
        /// Relative paths left in the old folder.
        std::vector<std::string> conflicts;
        /// The name given to the old folder when it was set aside.
        std::optional<std::string> backup;
        /// The last failure text.
        std::optional<std::string> failure;
        friend bool operator==(const FolderReport&, const FolderReport&) = default;
    };

    /// Item keys are the old service, "/" and the item's account; a service whose listing failed is
    /// recorded as the old service followed by "/*".
    struct KeychainReport {
        std::vector<std::string> migrated;
        std::vector<std::string> alreadyPresent;
        std::vector<std::string> newWon;
        std::vector<std::string> failed;
        friend bool operator==(const KeychainReport&, const KeychainReport&) = default;
    };

    using ServicePair = std::pair<std::string, std::string>;
    using LaunchObserver = std::function<void(const std::vector<std::string>& appGroupIDs)>;
    using Date = std::chrono::system_clock::time_point;

    static constexpr std::string_view legacyDefaultsPrefix = "brightkeel.";
    static constexpr std::string_view defaultsPrefix = "zentrova.";
    /// Set to true in each domain that migrated without failures.
    static constexpr std::string_view defaultsDoneKey = "zentrova.migration.rename.v1";
    static constexpr std::string_view legacyAppFolderName = "Brightkeel";
    static constexpr std::string_view appFolderName = "Zentrova";
    /// The application's own defaults domain, kept in the defaults folder of the file locations.
    static constexpr std::string_view applicationDefaultsDomain = "com.quorvane.zentrova.mac";
    /// (earlier service, current service), the current ones being the KeychainServices names.
    static const std::vector<ServicePair>& keychainPairs();

    /// The launch entry: calls the launch observer, then (outside a test process) migrates the
    /// defaults, the keychain and the folders. Never fails; the reports are discarded.
    static void runAtLaunch(const std::vector<std::string>& appGroupIDs);
    /// Migrates the application's defaults domain and each app-group domain.
    static void runDefaultsMigration(const std::vector<std::string>& appGroupIDs);
    /// Migrates one defaults domain. A domain without values gives an empty report and is not touched.
    static DefaultsReport migrateDefaults(platform::DefaultsStore& defaults);

    /// Runs the keychain migration of this process once; cheap afterwards. Every credential store on
    /// a current service calls it before its first read.
    static void ensureKeychainMigrated();
    /// The keychain report of this process (empty in a test process); reading it runs the migration.
    static const KeychainReport& processKeychainReport();
    static KeychainReport migrateKeychain(const std::vector<ServicePair>& pairs, MigrationKeychain& backend);

    /// Moves `from` to `to`, or merges it into an existing `to` without splitting a database or
    /// overwriting anything; what cannot be merged stays in `from`, which is then set aside as
    /// "<name>.pre-merge-<yyyyMMdd'T'HHmmss'Z'>".
    static FolderReport migrateFolder(const std::filesystem::path& from, const std::filesystem::path& to,
                                      Date now);

    /// Called at the start of every `runAtLaunch`, before the test-process check (a test harness's
    /// hook). Set it before launch; the slot is not locked.
    static void setLaunchObserver(LaunchObserver observer);
};

} // namespace zentrova::domain
