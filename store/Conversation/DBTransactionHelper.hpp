#pragma once
// The guarded write of the stores: a slice's database write runs in one transaction beside the
// earlier storage's write, and a failure is recorded in the database's diagnostics instead of
// reaching the caller, whose earlier storage already holds the value. The outcome says which
// carriers hold the write.

#include "store/Conversation/SliceMode.hpp"
#include "store/Conversation/SliceName.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

namespace zentrova::db {
class KXDB;
}

namespace zentrova::store {

class SliceFlag;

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
    using Outcome = DBWriteOutcome;
    /// The kind of the diagnostics row a failed write leaves.
    static constexpr const char* retryEventKind = "db_write_failed";

    std::shared_ptr<db::KXDB> database;
    SliceMode mode = SliceMode::off;
    SliceName slice = SliceName::list;
    std::string entityKind;
    std::int64_t now = 0;

    /// Runs `body` inside one transaction of the database unless the mode is off or there is no
    /// database. A failure of the body or the commit is rolled back, recorded as a "db_write_failed"
    /// event (the slice as its domain, the entity kind as its reason) and not passed on.
    DBWriteOutcome performDBWrite(const std::function<void(db::KXDB&)>& body) const;

    /// A helper whose mode is the switch's mode for `slice`, read once here.
    static DBTransactionHelper withFlags(std::shared_ptr<db::KXDB> database, const SliceFlag& flags,
                                         SliceName slice, std::string entityKind, std::int64_t now);

    /// Writes the earlier storage first; its error propagates and then the database is not touched.
    /// Otherwise the database write runs as performDBWrite does and the legacy value is returned.
    template <typename Legacy>
    auto write(Legacy&& legacy, const std::function<void(db::KXDB&)>& body) const {
        if constexpr (std::is_void_v<std::invoke_result_t<Legacy&>>) {
            legacy();
            performDBWrite(body);
        } else {
            auto value = legacy();
            performDBWrite(body);
            return value;
        }
    }
    template <typename Legacy>
    auto writeBoth(Legacy&& legacy, const std::function<void(db::KXDB&)>& body) const {
        return write(std::forward<Legacy>(legacy), body);
    }
};

} // namespace zentrova::store
