#pragma once
// The one-time import of the messages the earlier application cached per session as JSON bucket
// files: session by session into the message rows and detail-cache records, in bounded batches with a
// pause between them. Each session's files go once its messages are committed; sessions without a
// conversation keep theirs for a later run. One verified copy of the whole folder is the backup.

#include "store/Import/LegacyImport.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace zentrova::db {
class KXDB;
}

namespace zentrova::store {

struct LegacyMessageBucketImport {
    static constexpr const char* importName = "detail_cache_buckets";
    static constexpr int backupRetentionDays = 30;
    /// Messages per upsert call.
    static constexpr std::size_t chunkSize = 256;
    /// Messages pending before a batch is committed.
    static constexpr std::size_t batchRowLimit = 1024;
    /// Ids per existence query.
    static constexpr std::size_t idSliceSize = 400;
    static constexpr const char* importedKind = "imported";

    struct Report {
        std::int64_t conversations = 0;
        std::int64_t messages = 0;
        std::int64_t skippedExisting = 0;
        std::vector<std::string> unresolved{};
        std::vector<std::string> unreadable{};
        std::int64_t undecodableRows = 0;
        std::vector<std::string> gaveUp{};
        friend bool operator==(const Report&, const Report&) = default;
    };

    /// A session's bucket files in reading order, and what goes once it is imported.
    struct SessionFiles {
        std::vector<std::filesystem::path> files{};
        std::vector<std::filesystem::path> removals{};
    };

    using Pause = std::function<void()>;

    /// Throws file-system, ImportError and database errors; batches committed before stay.
    static std::pair<LegacyImport::Outcome, Report>
    run(db::KXDB& database, const std::filesystem::path& directory,
        const std::optional<std::filesystem::path>& backupDirectory, bool afterFullListSync,
        const std::string& launch, int maxAttempts, const Pause& pause, const LegacyImport::Clock& now);

    /// Application Support/Zentrova/Sync/Messages.
    static std::filesystem::path defaultDirectory();

    /// The folder's sessions by percent-decoded id. Throws when a folder cannot be listed.
    static std::map<std::string, SessionFiles> sessionEntries(const std::filesystem::path& directory);
    /// The ids among `ids` that the conversation already holds, asked `idSliceSize` at a time.
    static std::set<std::string> existingIDs(db::KXDB& database, const std::string& conversationID,
                                             const std::vector<std::string>& ids);
    /// "cache.detail_ttl_days" (30 when absent or not positive) in milliseconds, held at the 64-bit top.
    static std::int64_t timeToLive(db::KXDB& database);
    /// Copies `source` as "Messages" into a new "detail_cache-<stamp>" folder under `base` (the default
    /// backup directory when absent) and checks the copy's file count and bytes; answers the folder.
    static std::filesystem::path backupTree(const std::filesystem::path& source,
                                            const std::optional<std::filesystem::path>& base,
                                            std::int64_t stamp);
};

} // namespace zentrova::store
