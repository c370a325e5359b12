/*
 * Reads and writes the notify_rule table and turns its rows into notification decisions. The
 * instance methods ask the provider for the database on each call and read the rows again for each
 * decision, so no rule is cached here. A local write marks its row dirty, a finished upload clears
 * the mark, and a merge stores newer remote copies clean. Those methods catch database errors and
 * answer with an empty, false or unchanged result, while explainLookup lets them through.
 */
#include "store/Notify/NotifyRuleStore.hpp"

#include "db/KXDB.hpp"
#include "db/Repositories/NTRepository.hpp"
#include "platform/Log.hpp"
#include "store/Notify/NotifyRuleSet.hpp"
#include "store/Notify/NotifyStoreFailure.hpp"

#include <algorithm>

namespace zentrova::store {

using db::SQLiteValue;

namespace {

// The instance is built on first use, and the language makes that initialisation thread-safe.
const platform::Logger& logger() {
    static const platform::Logger instance(platform::logSubsystem, "notify");
    return instance;
}

// The four key columns are the conflict target, so a second write of a key updates its row instead
// of adding one. The dirty value is a literal, which leaves seven placeholders for eight columns,
// in the order ruleValues builds them.
constexpr const char* upsertDirty =
    "INSERT INTO notify_rule (\n  scope, machine_id, agent_id, conversation_id, mode, dirty, updated_ms, "
    "muted_until_ms\n) VALUES (?, ?, ?, ?, ?, 1, ?, ?)\nON CONFLICT(scope, machine_id, agent_id, "
    "conversation_id) DO UPDATE SET\n  mode = excluded.mode,\n  dirty = 1,\n  updated_ms = "
    "excluded.updated_ms,\n  muted_until_ms = excluded.muted_until_ms";

// Takes the same seven values as upsertDirty but writes dirty as 0, so a remote copy that replaces
// a local row also ends that row's wait for upload.
constexpr const char* upsertClean =
    "INSERT INTO notify_rule (\n  scope, machine_id, agent_id, conversation_id, mode, dirty, updated_ms, "
    "muted_until_ms\n) VALUES (?, ?, ?, ?, ?, 0, ?, ?)\nON CONFLICT(scope, machine_id, agent_id, "
    "conversation_id) DO UPDATE SET\n  mode = excluded.mode,\n  dirty = 0,\n  updated_ms = "
    "excluded.updated_ms,\n  muted_until_ms = excluded.muted_until_ms";

// Its placeholders follow the order of keyValues. In SQL, = does not match NULL, so a key part
// stored or bound as NULL would find no row.
constexpr const char* keyPredicate =
    "WHERE scope = ? AND machine_id = ? AND agent_id = ? AND conversation_id = ?";

std::vector<SQLiteValue> keyValues(const NotifyRuleKey& key) {
    return {SQLiteValue(db::rawValue(key.scope)), SQLiteValue(key.machineID), SQLiteValue(key.agentID),
            SQLiteValue(key.conversationID)};
}

// The order is part of the contract with both upsert statements: the four key values, then mode,
// time and deadline. A column added there needs its value at the same place here.
std::vector<SQLiteValue> ruleValues(const NotifyRuleKey& key, db::NotifyRuleMode mode, std::int64_t updated,
                                    std::optional<std::int64_t> deadline) {
    auto values = keyValues(key);
    values.emplace_back(db::rawValue(mode));
    values.emplace_back(updated);
    values.emplace_back(deadline);
    return values;
}

std::optional<db::NotifyRule> readRule(db::KXDB& database, const NotifyRuleKey& key) {
    return database.nt().notifyRules().get(db::rawValue(key.scope), key.machineID, key.agentID,
                                           key.conversationID);
}

} // namespace

NotifyRuleStore::NotifyRuleStore(DatabaseProvider databaseProvider, Clock now)
    : databaseProvider_(std::move(databaseProvider))
    , nowProvider_(std::move(now)) {}

// The lambda holds its own shared pointer, so a store built this way keeps the database open for
// as long as the store lives.
NotifyRuleStore::NotifyRuleStore(std::shared_ptr<db::KXDB> database, Clock now)
    : NotifyRuleStore([database] { return database; }, std::move(now)) {}

std::vector<db::NotifyRule> NotifyRuleStore::all() const {
    auto database = databaseProvider_();
    if (!database)
        return {};
    std::vector<db::NotifyRule> rules;
    try {
        // Row by row: one row another version wrote in a form this one cannot read must not hide
        // every other rule (all mutes would stop applying, and a document built from the rows
        // would wipe the synced copy).
        database->forEachRow("SELECT * FROM notify_rule ORDER BY scope ASC, machine_id ASC", {},
                             [&](const db::SQLiteRow& row) {
                                 try {
                                     rules.push_back(db::NotifyRule::fromRow(row));
                                 } catch (const std::exception& error) {
                                     logger().error(std::string("skipped an unreadable notify_rule row: ") +
                                                    error.what());
                                 }
                             });
    } catch (const std::exception&) {
        // When the query itself fails, the rows collected so far are given up, so a half-read
        // table is not passed on as the full set.
        return {};
    }
    return rules;
}

std::optional<db::NotifyRule> NotifyRuleStore::rule(const NotifyRuleKey& key) const {
    auto database = databaseProvider_();
    if (!database)
        return std::nullopt;
    try {
        return readRule(*database, key);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::vector<db::NotifyRule> NotifyRuleStore::liveRules(std::optional<std::int64_t> at) const {
    const std::int64_t t = now(at);
    auto rules = all();
    // The same boundary as in NotifyRuleSet: at time 1000 a deadline of 1000 is removed and one of
    // 1001 stays.
    std::erase_if(rules,
                  [&](const db::NotifyRule& rule) { return rule.mutedUntilMs && *rule.mutedUntilMs <= t; });
    return rules;
}

NotifyRuleResolution NotifyRuleStore::resolve(NotifyEventKind kind, const NotifyContext& context,
                                              std::optional<std::int64_t> at) const {
    // The set gets the expired rows as well, because it checks each deadline itself against the
    // time passed to resolve.
    return NotifyRuleSet(all()).resolve(kind, context, now(at));
}

NotifyDecision NotifyRuleStore::decision(const NotifyPreferences& preferences, NotifyEventKind kind,
                                         const std::optional<std::string>& sessionID,
                                         const std::optional<std::string>& machineID,
                                         const std::optional<std::string>& agentID,
                                         std::optional<std::int64_t> at,
                                         const NotifyPrecedence::TimeZone& timeZone) const {
    // The clock is read once, so the rule lookup and the final decision judge the same moment and
    // a rule cannot expire between them.
    const std::int64_t t = now(at);
    // A session that maps to no conversation leaves that part unset, and the lookup goes on with
    // the agent and the computer.
    NotifyContext context{sessionID ? resolveConversationID(*sessionID) : std::nullopt, machineID, agentID};
    auto resolution = NotifyRuleSet(all()).resolve(kind, context, t);
    return NotifyPrecedence::decide(preferences, resolution, kind, t, timeZone);
}

bool NotifyRuleStore::upsert(const db::NotifyRule& rule, std::optional<std::int64_t> at) {
    auto database = databaseProvider_();
    if (!database)
        return false;
    // mergeRemote compares these times, so a local edit must not be stamped earlier than the rule
    // it came from. With a rule time of 5000 and a clock at 4000 the row gets 5000, and a remote
    // copy also at 5000 does not replace it.
    const std::int64_t updated = std::max(rule.updatedMs, now(at));
    try {
        database->execute(upsertDirty,
                          ruleValues(NotifyRuleKey::of(rule), rule.mode, updated, rule.mutedUntilMs));
    } catch (const std::exception&) {
        // The recorder is noexcept, so a second failure there cannot keep the caller from getting
        // false.
        recordNotifyWriteFailure(*database, updated, "notify_rule");
        return false;
    }
    return true;
}

bool NotifyRuleStore::remove(const NotifyRuleKey& key) {
    auto database = databaseProvider_();
    if (!database)
        return false;
    try {
        database->execute(std::string("DELETE FROM notify_rule\n") + keyPredicate, keyValues(key));
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

void NotifyRuleStore::markUploaded(const std::vector<NotifyRuleKey>& keys) {
    auto database = databaseProvider_();
    if (!database || keys.empty())
        return;
    try {
        // One transaction clears the marks of all keys or of none. A key without a row matches
        // nothing and is not an error.
        database->transaction([&](db::KXDB& db) {
            for (const auto& key : keys)
                db.execute(std::string("UPDATE notify_rule SET dirty = 0\n") + keyPredicate, keyValues(key));
        });
    } catch (const std::exception&) {
        // Rolled back: the rows stay marked and go up again.
    }
}

void NotifyRuleStore::markAllUploaded() {
    auto database = databaseProvider_();
    if (!database)
        return;
    try {
        database->execute("UPDATE notify_rule SET dirty = 0 WHERE dirty = 1");
    } catch (const std::exception&) {
        // The rows stay marked and go up again with the next upload.
    }
}

std::vector<db::NotifyRule> NotifyRuleStore::mergeRemote(const std::vector<db::NotifyRule>& remote) {
    auto database = databaseProvider_();
    if (database && !remote.empty()) {
        try {
            database->transaction([&](db::KXDB& db) {
                for (const auto& incoming : remote) {
                    const auto key = NotifyRuleKey::of(incoming);
                    // On equal times the local row wins and keeps its dirty mark: local 1000 stays
                    // against incoming 1000 and gives way to 1001. The row is read again for each
                    // entry, so if the list holds a key twice, the newer entry wins in either
                    // order.
                    if (auto local = readRule(db, key); local && local->updatedMs >= incoming.updatedMs)
                        continue;
                    // The remote time is stored rather than the current one, so later merges
                    // compare when the edits were made and not when they arrived.
                    db.execute(upsertClean,
                               ruleValues(key, incoming.mode, incoming.updatedMs, incoming.mutedUntilMs));
                }
            });
        } catch (const std::exception&) {
            // The whole merge is rolled back; the next exchange brings the copies again.
        }
    }
    // Runs after a skipped or failed merge too, so the caller gets the rows as they stand, or an
    // empty list without a database.
    return all();
}

std::optional<std::string> NotifyRuleStore::resolveConversationID(const std::string& sessionID) const {
    auto database = databaseProvider_();
    if (!database)
        return std::nullopt;
    try {
        // The CASE ranks a session alias before a tag alias: when a value is a session alias of c1
        // and a tag alias of c2, the answer is c1. An empty id counts as no match and falls
        // through to the conversation check.
        if (auto id =
                database->scalarText("SELECT conversation_id FROM conversation_alias\nWHERE kind IN "
                                     "('session', 'tag') AND value = ?\nORDER BY CASE kind WHEN 'session' "
                                     "THEN 0 ELSE 1 END\nLIMIT 1",
                                     {SQLiteValue(sessionID)});
            id && !id->empty())
            return id;
    } catch (const std::exception&) {
        // The conversation check still runs.
    }
    try {
        auto count = database->scalarInt64("SELECT COUNT(*) FROM conversation WHERE conversation_id = ?",
                                           {SQLiteValue(sessionID)});
        if (count && *count > 0)
            return sessionID;
    } catch (const std::exception&) {
        // Not found as a conversation either: none.
    }
    return std::nullopt;
}

std::vector<std::string> NotifyRuleStore::explainLookup(db::KXDB& database) {
    std::vector<std::string> details;
    // EXPLAIN QUERY PLAN reports how SQLite would run the lookup without running it, so the bound
    // key need not exist. It uses keyPredicate itself, so the plan stays true to the condition
    // used by the writes by key.
    for (const auto& row :
         database.query(std::string("EXPLAIN QUERY PLAN\nSELECT * FROM notify_rule\n") + keyPredicate,
                        {SQLiteValue("conversation"), SQLiteValue(""), SQLiteValue(""), SQLiteValue("c1")})) {
        // The text is looked up by column name first. Failing that, the fourth column is taken,
        // where SQLite puts the detail, and the size check guards that access.
        const SQLiteValue* value = nullptr;
        if (row.contains("detail"))
            value = &row["detail"];
        else if (row.orderedValues().size() > 3)
            value = &row[3];
        std::string text;
        if (value) {
            if (const auto* t = value->textPayload())
                text = *t;
            else if (const auto* i = value->integerPayload())
                text = std::to_string(*i);
            else if (value->realPayload())
                text = value->description();
        }
        // A row without usable text still adds an empty entry, so the result keeps one text per
        // plan row.
        details.push_back(std::move(text));
    }
    return details;
}

} // namespace zentrova::store
