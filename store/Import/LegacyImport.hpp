#pragma once
// The engine behind every one-time import of the earlier application's defaults values and files into
// the account database. A step is backed up and verified before anything changes, applied in one
// transaction together with its done marker, and its legacy items are removed only after that
// transaction has committed. Deferred steps record which items they placed and retry the rest on
// later runs, giving up after a number of launches that each followed a full session-list sync.

#include "platform/DefaultsStore.hpp"
#include "platform/Error.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zentrova::db {
class KXDB;
}

namespace zentrova::store {

struct LegacyImport {
    /// What a step's run left behind.
    struct Outcome {
        enum class Kind { imported, deferred, gaveUp, alreadyDone, nothingToImport };
        Kind kind = Kind::nothingToImport;
        /// `imported`: the names of the imported values, ascending, keep keys excluded.
        std::vector<std::string> keys{};
        /// `deferred` and `gaveUp`: the items left unplaced.
        std::int64_t unresolved = 0;

        static Outcome imported(std::vector<std::string> keys) {
            return {Kind::imported, std::move(keys), 0};
        }
        static Outcome deferred(std::int64_t unresolved) { return {Kind::deferred, {}, unresolved}; }
        static Outcome gaveUp(std::int64_t unresolved) { return {Kind::gaveUp, {}, unresolved}; }
        static Outcome alreadyDone() { return {Kind::alreadyDone, {}, 0}; }
        static Outcome nothingToImport() { return {Kind::nothingToImport, {}, 0}; }

        /// "alreadyDone", "deferred(unresolved: 2)", "imported(keys: [\"a\", \"b\"])", ...
        std::string description() const;
        friend bool operator==(const Outcome&, const Outcome&) = default;
    };

    /// The ids of the items a deferred step has placed, in this run or an earlier one.
    struct Progress {
        std::set<std::string> applied{};
        bool contains(const std::string& id) const { return applied.count(id) != 0; }
        void insert(std::string id) { applied.insert(std::move(id)); }
    };

    /// A backup that could not be written or read back. `detail` is "unreadable" or "verify".
    class ImportError : public Error {
    public:
        enum class Code { backupFailed };
        ImportError(Code reason, std::string text);
        Code code;
        std::string detail;
    };

    /// The content of a step's ".deferred" row.
    struct DeferredState {
        std::int64_t attempts = 0;
        std::string launch{};
    };

    using Clock = std::function<std::int64_t()>;
    /// Gathered values: each defaults value under its key, each file's bytes under its source name.
    using Values = std::map<std::string, platform::DefaultsValue>;
    using FileSources = std::map<std::string, std::filesystem::path>;
    using Apply = std::function<void(db::KXDB&, const Values&)>;
    /// Answers how many items it left unplaced; extends the progress with what it placed.
    using DeferredApply = std::function<std::int64_t(db::KXDB&, const Values&, Progress&)>;

    static constexpr int maxDeferredAttempts = 3;
    static constexpr std::int64_t backupRetentionMs = 2'592'000'000;
    static constexpr const char* backupFolderName = "import-backups";

    /// A random upper-case UUID made once per process: the launch that counts deferred attempts.
    static const std::string& launchID();

    /// Runs a one-time step: marker check, backup, apply with the marker in one transaction, removal
    /// of the source keys and files after the commit. Throws file, property-list, ImportError and
    /// database errors, and whatever `apply` throws; nothing is removed then.
    static Outcome run(const std::string& name, const std::vector<std::string>& sourceKeys,
                       const std::vector<std::string>& keepKeys, const FileSources& fileSources,
                       db::KXDB& database, platform::DefaultsStore& defaults,
                       const std::optional<std::filesystem::path>& backupDirectory, const Clock& now,
                       const Apply& apply);

    /// As `run` for a step whose items may wait for a later sync: one backup per process and directory,
    /// progress kept with the apply in one transaction, attempts counted after full list syncs.
    static Outcome runDeferred(const std::string& name, const std::vector<std::string>& sourceKeys,
                               const std::vector<std::string>& keepKeys, const FileSources& fileSources,
                               db::KXDB& database, platform::DefaultsStore& defaults,
                               const std::optional<std::filesystem::path>& backupDirectory,
                               bool afterFullListSync, const std::string& launch, int maxAttempts,
                               const Clock& now, const DeferredApply& apply);

    /// Seconds of an earlier stored time (fractions allowed) as epoch milliseconds, cut towards zero
    /// and held inside the 64-bit range; NaN is 0.
    static std::int64_t millisecondsFromSeconds(double seconds);

    /// Whether the live marker row exists; false when the query fails.
    static bool isDone(const std::string& name, db::KXDB& database);
    static void markDone(const std::string& name, db::KXDB& database, std::int64_t at);
    /// "migrations.import." + name.
    static std::string markerKey(const std::string& name);
    static bool hasProgress(const std::string& name, const std::string& id, db::KXDB& database);
    static std::int64_t progressCount(const std::string& name, db::KXDB& database);
    static std::int64_t deferredAttempts(const std::string& name, db::KXDB& database);
    /// Counts at most one attempt per launch; answers whether `maxAttempts` is reached. Throws database
    /// errors.
    static bool countDeferredAttempt(const std::string& name, const std::string& launch, int maxAttempts,
                                     db::KXDB& database, std::int64_t at);
    /// value_json of the live row "migrations.import." + name + "." + suffix. Throws database errors.
    static std::optional<std::string> readState(const std::string& name, const std::string& suffix,
                                                db::KXDB& database);

    /// Application Support/Zentrova/import-backups. Throws the file-location errors.
    static std::filesystem::path defaultBackupDirectory();
    /// Deletes every ".plist" backup in `directory` whose stamp is below `cutoff`. Never throws.
    static void pruneBackups(const std::filesystem::path& directory, std::int64_t cutoff) noexcept;
    /// The step's backup files ("<name>-….plist"), by file name ascending; empty when unlistable.
    static std::vector<std::filesystem::path> backups(const std::string& name,
                                                      const std::filesystem::path& directory);
    /// The values a backup holds. Throws file and property-list errors, ImportError "unreadable".
    static Values readBackup(const std::filesystem::path& file);
    /// Reads a written backup back: ImportError "unreadable" unless it is a map, "verify" unless it holds
    /// `entries` values in exactly `bytes` bytes. The file stays either way.
    static void verifyBackup(const std::filesystem::path& file, std::size_t entries, std::uintmax_t bytes);
    /// Writes and verifies one backup; answers its path. A file that fails verification stays.
    static std::filesystem::path writeBackup(const std::string& name, const Values& values,
                                             const std::optional<std::filesystem::path>& directory,
                                             std::int64_t stamp);
};

} // namespace zentrova::store
