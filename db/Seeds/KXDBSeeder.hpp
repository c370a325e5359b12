#pragma once
// Writes the program's built-in registries (setting, module and agent definitions) into an account
// database on every read-write open: rows that already say what the program says are only read,
// rows that are missing or differ are written, and rows the seeds do not list are never touched.

#include "db/Core/SQLiteConnection.hpp"

#include <cstdint>
#include <functional>

namespace zentrova::db {

struct KXDBSeeder {
    /// Seeds inside one transaction of `connection`; any failure rolls the whole seed back and is
    /// thrown (the connection's KXDBError or a row getter's). `nowMs` gives the run's updated_ms.
    static void seed(SQLiteConnection& connection, const std::function<std::int64_t()>& nowMs = systemNowMs);

    static std::int64_t systemNowMs();
};

} // namespace zentrova::db
