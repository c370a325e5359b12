#pragma once
// The scratch account database the database benchmarks share: a private temporary folder removed
// afterwards, the database file in it (migrated on request), and plain sqlite3 opened the way the
// anchors need it.

#include "db/KXDB.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sqlite3.h>
#include <string>
#include <system_error>
#include <unistd.h>

namespace zentrova::bench {

/// A new temporary folder for one benchmark's database; removed with everything in it at the end.
struct Scratch {
    std::filesystem::path dir;

    Scratch() {
        std::string pattern = (std::filesystem::temp_directory_path() / "zv-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        dir = pattern;
    }
    ~Scratch() {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    std::filesystem::path database() const { return dir / "kx.sqlite3"; }
    /// Creates the database file at the current schema and closes it again.
    void migrate() const { db::KXDB(database(), false, false).close(); }
};

/// Stops the benchmark loudly on any sqlite3 result other than success, a row or the end of rows.
inline void check(int rc, sqlite3* db) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
        std::abort();
    }
}

/// The anchors' connection to an existing database: read-write, foreign keys on, WAL, a 5 s busy wait.
inline sqlite3* openPlain(const std::filesystem::path& path) {
    sqlite3* db = nullptr;
    check(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr), db);
    sqlite3_busy_timeout(db, 5000);
    check(sqlite3_exec(db, "PRAGMA foreign_keys = ON; PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr),
          db);
    return db;
}

} // namespace zentrova::bench
