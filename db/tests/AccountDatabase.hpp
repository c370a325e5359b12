#pragma once
// A migrated, seeded account database in a temporary folder for the table-family tests, and a
// helper that returns the KXDBError a call throws.

#include "db/Core/KXDBError.hpp"
#include "db/KXDB.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace zentrova::db::testing {

struct AccountDatabase {
    zentrova::testing::TempDir dir;
    KXDB db{dir / "kx.sqlite3", false, false};

    std::int64_t count(const std::string& sql, const std::vector<SQLiteValue>& values = {}) {
        return db.scalarInt64(sql, values).value_or(-1);
    }
    /// The same file opened read-only.
    KXDB readOnly() { return KXDB(dir / "kx.sqlite3", true, false); }
};

/// The error `run` throws; a test failure (and `closed`) when it throws none.
template <typename F>
KXDBError errorOf(F&& run) {
    try {
        run();
    } catch (const KXDBError& e) {
        return e;
    }
    ADD_FAILURE() << "no error";
    return KXDBError::closed();
}

/// The SQLite result code of the error `run` throws, or -1.
template <typename F>
int sqliteCodeOf(F&& run) {
    KXDBError error = errorOf(run);
    const auto* failure = error.as<KXDBError::Sqlite>();
    return failure ? (failure->code & 0xff) : -1;
}

} // namespace zentrova::db::testing
