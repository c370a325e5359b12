/*
 * Leaves a diagnostics event after a failed write of a notification store. The event's id and its
 * time come from the same value. Nothing may escape, since an exception leaving a noexcept
 * function ends the process.
 */
#include "store/Notify/NotifyStoreFailure.hpp"

#include "db/Repositories/KXDBDiagnostics.hpp"
#include "store/Conversation/DBTransactionHelper.hpp"
#include "store/Conversation/KXUUIDv7.hpp"

namespace zentrova::store {

void recordNotifyWriteFailure(db::KXDB& database, std::int64_t atMs, const std::string& table) noexcept {
    try {
        db::KXDBDiagnostics::logEvent(database, {.eventID = KXUUIDv7::string(atMs),
                                                 .atMs = atMs,
                                                 .kind = DBTransactionHelper::retryEventKind,
                                                 .errorDomain = std::string(db::rawValue(SliceName::mute)),
                                                 .rawReason = table});
    } catch (...) {
        // Only the diagnostics entry is lost.
    }
}

} // namespace zentrova::store
