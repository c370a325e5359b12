// The earlier application's message cache at the size of a heavy user: 200,000 cached messages in
// 2,000 sessions (one bucket file each, 100 messages of 180 sealed bytes), imported into a migrated
// account database that knows every session. Target: under 20 s, and a peak memory growth under
// 64 MiB (the import holds a batch, never the folder). The anchor inserts the same message rows with
// plain sqlite3, a prepared statement and one transaction per 1024 rows, into the same schema.

#include "db/KXDB.hpp"
#include "store/Import/LegacyMessageBucketImport.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sqlite3.h>
#include <string>
#include <unistd.h>

using namespace zentrova;
using namespace zentrova::store;
namespace fs = std::filesystem;

namespace {

constexpr int sessionCount = 2000;
constexpr int messagesPerSession = 100;
constexpr int bodyBytes = 180;

// A temporary folder that lives as long as the object. mkdtemp() replaces the X characters in
// place, which is why it is given the string's own writable buffer. The destructor uses the
// error_code overload, so a failed removal is ignored instead of throwing. Declare it before any
// database inside it, so that the database is closed before the folder goes.
struct Scratch {
    fs::path dir;
    Scratch() {
        std::string pattern = (fs::temp_directory_path() / "zv-bench-XXXXXX").string();
        dir = ::mkdtemp(pattern.data());
    }
    ~Scratch() {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
};

// Accepts the success codes of both exec (OK) and step (ROW, DONE), so one helper serves all
// calls; any other code prints SQLite's message and aborts the run.
void check(int rc, sqlite3* db) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
        std::abort();
    }
}

// Keeps the shape of a UUID: the base number has 12 digits and adding an index below 2000 never
// lengthens it, so 7 gives a last group of 100000000007.
std::string sessionID(int i) {
    return "0190c0de-0000-7000-8000-" + std::to_string(100000000000 + i);
}

/// 180 bytes as standard Base64 (240 characters, no padding needed).
const std::string& body() {
    // Built on the first call and shared afterwards. Four Base64 characters stand for three bytes,
    // so 180 / 3 = 60 groups give the 240 characters.
    static const std::string text = [] {
        std::string t;
        for (int i = 0; i < bodyBytes / 3; ++i)
            t += "QUJD";
        return t;
    }();
    return text;
}

// Each file is named after its session id, the same id that addConversations() stores as
// primary_session_id; the two must stay in step for the messages to find their conversation.
// Within a file, seq runs from 0 to 99 and the timestamps rise by one millisecond per message.
void writeBuckets(const fs::path& folder) {
    fs::create_directories(folder);
    for (int s = 0; s < sessionCount; ++s) {
        std::ofstream out(folder / (sessionID(s) + ".json"));
        out << "{\"messages\":[";
        for (int m = 0; m < messagesPerSession; ++m) {
            out << (m ? "," : "") << "{\"id\":\"" << sessionID(s) << "-m" << m << "\",\"seq\":" << m
                << ",\"localId\":\"l" << m << "\",\"content\":{\"t\":\"encrypted\",\"c\":\"" << body()
                << "\"},\"createdAt\":" << 1'700'000'000'000 + m << ",\"updatedAt\":" << 1'700'000'000'000 + m
                << "}";
        }
        out << "]}";
    }
}

// The machine row goes in before the conversations that name it, and a single transaction saves a
// commit for each of the 2,000 rows.
void addConversations(db::KXDB& database) {
    database.transaction([](db::KXDB& db) {
        db.execute("INSERT INTO machine (machine_id) VALUES ('mac')");
        for (int s = 0; s < sessionCount; ++s)
            db.execute("INSERT INTO conversation (conversation_id, machine_id, agent_id, primary_session_id, "
                       "created_ms, updated_ms, last_activity_ms) VALUES (?, 'mac', 'claude', ?, 1, 1, 1)",
                       {db::SQLiteValue("c-" + std::to_string(s)), db::SQLiteValue(sessionID(s))});
    });
}

// The field must include its colon, as in "VmRSS:". strtol() skips the padding after it and stops
// at the unit, so "VmRSS:  51200 kB" gives 51200. The result is 0 when the field or the file is
// absent.
long kibibytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return std::strtol(line.c_str() + std::string(field).size(), nullptr, 10);
    return 0;
}

double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Opens without the create flag, so the database file, its schema and the conversations must
// already be there.
void plainInsert(const fs::path& path) {
    sqlite3* db = nullptr;
    check(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), db);
    // Foreign key enforcement is set per connection and cannot be changed inside a transaction, so
    // this runs before the first BEGIN.
    check(sqlite3_exec(db, "PRAGMA journal_mode = WAL; PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr),
          db);
    sqlite3_stmt* insert = nullptr;
    check(sqlite3_prepare_v2(
              db,
              "INSERT INTO message (message_id, conversation_id, seq, role, kind, created_ms, "
              "native_record_id, origin_local_id, body_enc, size_bytes) VALUES (?, ?, ?, 'system', "
              "'imported', ?, ?, ?, ?, ?)",
              -1, &insert, nullptr),
          db);
    const std::string bytes(bodyBytes, 'x');
    int pending = 0;
    check(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), db);
    for (int s = 0; s < sessionCount; ++s) {
        const std::string conversation = "c-" + std::to_string(s);
        for (int m = 0; m < messagesPerSession; ++m) {
            const std::string id = sessionID(s) + "-m" + std::to_string(m);
            const std::string local = "l" + std::to_string(m);
            // SQLITE_TRANSIENT makes SQLite take its own copy, so the bound strings need not
            // outlive this iteration.
            sqlite3_bind_text(insert, 1, id.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 2, conversation.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int64(insert, 3, m);
            sqlite3_bind_int64(insert, 4, 1'700'000'000'000 + m);
            sqlite3_bind_text(insert, 5, id.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 6, local.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_blob(insert, 7, bytes.data(), bodyBytes, SQLITE_TRANSIENT);
            sqlite3_bind_int64(insert, 8, bodyBytes);
            check(sqlite3_step(insert), db);
            // A statement has to be reset after stepping before new values can be bound to it.
            sqlite3_reset(insert);
            // The 200,000 rows fill 195 batches of 1024 (199,680 rows); the last 320 are committed
            // after the loops.
            if (++pending == 1024) {
                check(sqlite3_exec(db, "COMMIT; BEGIN IMMEDIATE", nullptr, nullptr, nullptr), db);
                pending = 0;
            }
        }
    }
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
    // sqlite3_close() refuses to close a connection that still has an unfinalized statement.
    sqlite3_finalize(insert);
    sqlite3_close(db);
}

// Runs the anchor and then the import, each in its own scratch folder, so neither sees the other's
// rows. Creating the schema, adding the conversations and writing the bucket files happen before
// the respective clock starts.
void BM_LegacyMessageImport(benchmark::State& state) {
    for (auto _ : state) {
        Scratch anchorScratch;
        {
            // The inner block closes this connection before plainInsert() opens the same file with
            // its own.
            db::KXDB anchorDatabase(anchorScratch.dir / "kx.sqlite3", false, false);
            addConversations(anchorDatabase);
        }
        const auto anchorStart = std::chrono::steady_clock::now();
        plainInsert(anchorScratch.dir / "kx.sqlite3");
        const double anchor = millisecondsSince(anchorStart);

        Scratch scratch;
        const auto folder = scratch.dir / "Messages";
        writeBuckets(folder);
        db::KXDB database(scratch.dir / "kx.sqlite3", false, false);
        addConversations(database);

        // Reset the peak so that only the import's own growth shows.
        std::ofstream("/proc/self/clear_refs") << "5";
        // Read after the peak was reset, so the later VmHWM minus this value is the growth in KiB:
        // 51200 at the start and a peak of 71680 give 20480, printed as 20.0 MiB.
        const long baseline = kibibytes("VmRSS:");
        const auto start = std::chrono::steady_clock::now();
        auto [outcome, report] =
            LegacyMessageBucketImport::run(database, folder, scratch.dir / "backups", false, "L", 3, {},
                                           [] { return std::int64_t{1'700'000'000'000}; });
        // The time is taken before /proc is read again, so that reading it does not count towards
        // the import.
        const double imported = millisecondsSince(start);
        const long growth = kibibytes("VmHWM:") - baseline;

        // A wrong count is only reported on stderr; the figures below are still printed, so check
        // for this line before relying on them.
        if (report.messages != sessionCount * messagesPerSession)
            std::fprintf(stderr, "imported %lld messages only (%s)\n",
                         static_cast<long long>(report.messages), outcome.description().c_str());
        std::printf(
            "import of %lld messages in %lld sessions: %.0f ms (target 20000), plain inserts %.0f ms, "
            "ratio %.2f\n",
            static_cast<long long>(report.messages), static_cast<long long>(report.conversations), imported,
            anchor, imported / anchor);
        std::printf("peak memory growth: %.1f MiB (target 64)\n", static_cast<double>(growth) / 1024.0);
    }
}

} // namespace

// One pass is enough work, with two databases and 2,000 files. The library's own time covers the
// whole loop body, setup and anchor included, so the import's figures are the ones printed by the
// function.
BENCHMARK(BM_LegacyMessageImport)->Iterations(1)->Unit(benchmark::kMillisecond);
