/*
 * Runs a slice's database write in a transaction and turns an exception from it into an outcome
 * value and a diagnostics event. withFlags fixes the mode when the helper is built; performDBWrite
 * uses it to decide whether the write runs and, after a failure, which outcome to report.
 */
#include "store/Conversation/DBTransactionHelper.hpp"

#include "db/KXDB.hpp"
#include "db/Repositories/KXDBDiagnostics.hpp"
#include "store/Conversation/KXUUIDv7.hpp"
#include "store/Conversation/SliceFlag.hpp"

namespace zentrova::store {

DBWriteOutcome DBTransactionHelper::performDBWrite(const std::function<void(db::KXDB&)>& body) const {
    // A null database counts as off, so the body is not called and the dereferences below stay
    // valid.
    if (mode == SliceMode::off || !database)
        return DBWriteOutcome::legacyOnly;
    try {
        database->transaction([&](db::KXDB& db) { body(db); });
        return DBWriteOutcome::bothCarriers;
    } catch (...) {
        // Logged after the transaction has ended, so its rollback does not take the event with it.
        db::KXDBDiagnostics::logEvent(*database, {.eventID = KXUUIDv7::string(now),
                                                  .atMs = now,
                                                  .kind = retryEventKind,
                                                  .errorDomain = std::string(db::rawValue(slice)),
                                                  .rawReason = entityKind});
        return mode == SliceMode::on ? DBWriteOutcome::dbDeferred : DBWriteOutcome::dbFailedShadow;
    }
}

DBTransactionHelper DBTransactionHelper::withFlags(std::shared_ptr<db::KXDB> database, const SliceFlag& flags,
                                                   SliceName slice, std::string entityKind,
                                                   std::int64_t now) {
    return DBTransactionHelper{.database = std::move(database),
                               .mode = flags.mode(slice),
                               .slice = slice,
                               .entityKind = std::move(entityKind),
                               .now = now};
}

} // namespace zentrova::store
