#include "store/Conversation/DBTransactionHelper.hpp"

#include "db/KXDB.hpp"
#include "db/Repositories/KXDBDiagnostics.hpp"

namespace zentrova::store {

DBWriteOutcome DBTransactionHelper::performDBWrite(const std::function<void(db::KXDB&)>& body) const {
    if (mode == SliceMode::off || !database)
        return DBWriteOutcome::legacyOnly;
    try {
        database->transaction([&](db::KXDB& db) { body(db); });
        return DBWriteOutcome::bothCarriers;
    } catch (...) {
        db::KXDBDiagnostics::logEvent(*database, {.eventID = std::nullopt,
                                                  .atMs = now,
                                                  .kind = "db_write_failed",
                                                  .errorDomain = std::string(db::rawValue(slice)),
                                                  .rawReason = entityKind});
        return mode == SliceMode::on ? DBWriteOutcome::dbDeferred : DBWriteOutcome::dbFailedShadow;
    }
}

} // namespace zentrova::store
