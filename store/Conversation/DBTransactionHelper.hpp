#pragma once
// The guarded write of the stores: a slice's database write runs in one transaction beside the
// earlier storage's write, and a failure is recorded in the database's diagnostics instead of
// reaching the caller, whose earlier storage already holds the value. The outcome says which
// carriers hold the write.

#include "store/Settings/SliceMode.hpp"
#include "store/Settings/SliceName.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace zentrova::db {
class KXDB;
}

namespace zentrova::store {

enum class DBWriteOutcome {
    /// Mode off, or no database: only the earlier storage was written.
    legacyOnly,
    /// The database transaction committed.
    bothCarriers,
    /// Mode on: the database write failed and was recorded.
    dbDeferred,
    /// Mode shadow: the database write failed and was recorded.
    dbFailedShadow
};

struct DBTransactionHelper {
    std::shared_ptr<db::KXDB> database;
    SliceMode mode = SliceMode::off;
    SliceName slice = SliceName::list;
    std::string entityKind;
    std::int64_t now = 0;

    /// Runs `body` inside one transaction of the database unless the mode is off or there is no
    /// database. A failure of the body or the commit is rolled back, recorded as a "db_write_failed"
    /// event (the slice as its domain, the entity kind as its reason) and not passed on.
    DBWriteOutcome performDBWrite(const std::function<void(db::KXDB&)>& body) const;
};

} // namespace zentrova::store
