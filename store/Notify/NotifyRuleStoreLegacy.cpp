// The conversion between the notification rule rows and the older synced rules document.

#include "db/KXDB.hpp"
#include "platform/Json.hpp"
#include "store/Notify/NotifyRuleStore.hpp"

#include <map>

namespace zentrova::store {

using db::SQLiteValue;

namespace {

/// Inserts the key's row unless one exists; whether it inserted.
bool insertIfAbsent(db::KXDB& db, const NotifyRuleKey& key, kit::NotifyMode mode, bool dirty, std::int64_t at,
                    std::optional<std::int64_t> deadline) {
    // These four values serve twice: they bind the count, and a copy of them starts the list for
    // the insert.
    std::vector<SQLiteValue> keyValues{SQLiteValue(db::rawValue(key.scope)), SQLiteValue(key.machineID),
                                       SQLiteValue(key.agentID), SQLiteValue(key.conversationID)};
    auto count = db.scalarInt64("SELECT COUNT(*) FROM notify_rule\nWHERE scope = ? AND machine_id = ? AND "
                                "agent_id = ? AND conversation_id = ?",
                                keyValues);
    // An existing row is left wholly alone, with its mode, deadline and dirty mark, so the older
    // document cannot overwrite a newer choice. The check and the insert are separate statements
    // and rely on the caller's transaction to belong together.
    if (count && *count != 0)
        return false;
    auto values = keyValues;
    values.emplace_back(db::rawValue(NotifyPrecedence::ruleMode(mode)));
    // Here dirty is bound and not a literal, so the statement has eight placeholders and this
    // value must stay between mode and time.
    values.emplace_back(std::int64_t{dirty ? 1 : 0});
    values.emplace_back(at);
    values.emplace_back(deadline);
    db.execute(
        "INSERT INTO notify_rule (\n  scope, machine_id, agent_id, conversation_id, mode, dirty, updated_ms, "
        "muted_until_ms\n) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
        values);
    return true;
}

std::map<std::string, std::string> primarySessions(db::KXDB& database) {
    std::map<std::string, std::string> sessions;
    try {
        database.forEachRow("SELECT conversation_id, primary_session_id FROM conversation WHERE "
                            "primary_session_id IS NOT NULL",
                            {}, [&](const db::SQLiteRow& row) {
                                const auto* conversation = row[0].textPayload();
                                const auto* session = row[1].textPayload();
                                // A conversation with an empty or non-text session is left out of
                                // the map, and legacyRules then lists it under its own id.
                                if (conversation && session && !session->empty())
                                    sessions.insert_or_assign(*conversation, *session);
                            });
    } catch (const std::exception&) {
        // A failed read costs only the session names: the rules are still written out, under their
        // conversation ids.
        return {};
    }
    return sessions;
}

} // namespace

int NotifyRuleStore::importLegacy(const kit::NotifyRules& document, std::optional<std::int64_t> at,
                                  bool dirty, const Marker& isApplied, const MarkApplied& didApply,
                                  const ConversationLookup& conversationIDForSession) {
    auto database = databaseProvider_();
    if (!database)
        throw NotifyRuleStoreFailure(NotifyRuleStoreError::noDatabase);
    // All rows of one import share this time.
    const std::int64_t t = now(at);
    const auto& mutes = document.mutedUntil;
    // The callbacks run inside the transaction, before it commits. A marker that didApply writes
    // through the same database is therefore undone together with the rows when a later entry
    // throws.
    return database->transaction([&](db::KXDB& db) {
        int inserted = 0;
        for (const auto& [machineID, mode] : document.machines) {
            // The marker outlives the row: if the user deletes an imported rule, no row is left to
            // stop insertIfAbsent, but the marker keeps the old document from bringing it back.
            // Computer "m1" gives "rule:machine:m1". Changing the format would make entries
            // already taken look new.
            const std::string marker = "rule:machine:" + machineID;
            if (isApplied(marker))
                continue;
            const NotifyRuleKey key{db::NotifyRuleScope::machine, machineID, "", ""};
            // The deadlines sit in a separate part of the document. Without that part the rule is
            // stored without a deadline and stays live until it is changed or removed.
            if (insertIfAbsent(db, key, mode, dirty, t, mutes ? mutes->machine(machineID) : std::nullopt))
                ++inserted;
            didApply(marker);
        }
        for (const auto& [machineID, agents] : document.agents) {
            for (const auto& [agent, mode] : agents) {
                const std::string marker = "rule:agent:" + machineID + ":" + agent;
                if (isApplied(marker))
                    continue;
                // The agent name is stored as the document spells it; NotifyRuleSet normalises it
                // when it builds its keys.
                const NotifyRuleKey key{db::NotifyRuleScope::agent, machineID, agent, ""};
                if (insertIfAbsent(db, key, mode, dirty, t,
                                   mutes ? mutes->agent(machineID, agent) : std::nullopt))
                    ++inserted;
                didApply(marker);
            }
        }
        for (const auto& [sessionID, mode] : document.sessions) {
            const std::string marker = "rule:session:" + sessionID;
            if (isApplied(marker))
                continue;
            // Without a lookup function no session can be mapped, so the session entries not yet
            // applied all stay pending.
            auto conversationID =
                conversationIDForSession ? conversationIDForSession(sessionID) : std::nullopt;
            if (!conversationID || conversationID->empty())
                continue; // tried again by a later import, once the conversation exists
            const NotifyRuleKey key{db::NotifyRuleScope::conversation, "", "", *conversationID};
            // Two sessions may belong to one conversation. The first one reached inserts the row,
            // and the second finds it there, is not counted and is only marked as taken.
            if (insertIfAbsent(db, key, mode, dirty, t, mutes ? mutes->session(sessionID) : std::nullopt))
                ++inserted;
            didApply(marker);
        }
        return inserted;
    });
}

kit::NotifyRules NotifyRuleStore::legacyRules(const kit::NotifyMap<kit::NotifyIndexEntry>& preservingIndex,
                                              const std::optional<kit::NotifyMutedUntil>& mutedUntil) const {
    kit::NotifyRules document;
    document.index = preservingIndex;
    // Starts from the given deadlines and lays those of the rows over them, so a deadline whose
    // key has no row is carried along.
    kit::NotifyMutedUntil mutes = mutedUntil.value_or(kit::NotifyMutedUntil{});
    // Without a database the document holds just the given index and deadlines.
    if (auto database = databaseProvider_()) {
        const auto sessions = primarySessions(*database);
        for (const auto& row : all()) {
            const kit::NotifyMode mode = NotifyPrecedence::notifyMode(row.mode);
            switch (row.scope) {
            case db::NotifyRuleScope::machine:
                document.machines.insert_or_assign(row.machineID, mode);
                mutes.setMachine(row.mutedUntilMs, row.machineID);
                break;
            case db::NotifyRuleScope::agent:
                document.agents[row.machineID].insert_or_assign(row.agentID, mode);
                mutes.setAgent(row.mutedUntilMs, row.machineID, row.agentID);
                break;
            case db::NotifyRuleScope::conversation: {
                // A conversation c1 with primary session s1 is listed under s1, and without one
                // under c1. The mode and the deadline must use the same key, or a reader could not
                // bring them together.
                auto primary = sessions.find(row.conversationID);
                const std::string& sessionKey =
                    primary != sessions.end() ? primary->second : row.conversationID;
                document.sessions.insert_or_assign(sessionKey, mode);
                mutes.setSession(row.mutedUntilMs, sessionKey);
                break;
            }
            }
        }
    }
    // The field stays unset when there is no deadline, so the document does not carry an empty set
    // of them.
    if (!mutes.isEmpty())
        document.mutedUntil = std::move(mutes);
    return document;
}

std::string NotifyRuleStore::legacyJSONData(const kit::NotifyMap<kit::NotifyIndexEntry>& preservingIndex,
                                            const std::optional<kit::NotifyMutedUntil>& mutedUntil) const {
    return platform::json::writeCompact(legacyRules(preservingIndex, mutedUntil).encode());
}

} // namespace zentrova::store
