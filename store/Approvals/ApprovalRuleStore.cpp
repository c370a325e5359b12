/*
 * Keeps the local copy of the always-allow rules in SQLite, together with the preferred scope and
 * a queue of rule IDs not yet synced to the computer. A rule made locally is inserted and queued
 * by queueLocal; when the computer's version arrives, mergeRemoteLocked removes local duplicates,
 * stores that version and takes the IDs off the queue. The queue lives in memory and is written
 * back whole as one JSON array. Methods ending in Locked expect the caller to hold `lock_`, which
 * guards both the database calls and the queue. Most reads turn a database error into an empty
 * answer, while the writes of rules let it through.
 */
#include "store/Approvals/ApprovalRuleStore.hpp"

#include "db/Core/KXDBStringEnum.hpp"
#include "db/Repositories/CVRepository.hpp"
#include "platform/Json.hpp"
#include "platform/RepeatedFailureLog.hpp"
#include "platform/SecureRandom.hpp"
#include "platform/text/Text.hpp"

#include <algorithm>
#include <array>

namespace zentrova::store {

namespace {

/// A merge that cannot drop a duplicate leaves both until the next refresh; logged once.
platform::RepeatedFailureLog& failures() {
    static platform::RepeatedFailureLog log(platform::Logger(platform::logSubsystem, "approval-rules"));
    return log;
}

using db::ApprovalRule;
using db::ApprovalRuleScope;
using db::SQLiteValue;

SQLiteValue text(std::string_view value) {
    return SQLiteValue(std::string(value));
}

// Binds SQL NULL for a missing value, which the `IS ?` comparisons of findIdenticalLocked rely on.
SQLiteValue optionalText(const std::optional<std::string>& value) {
    return value ? SQLiteValue(*value) : SQLiteValue::null();
}

template <typename E>
std::string raw(E value) {
    return std::string(db::rawValue(value));
}

std::vector<ApprovalRule> decodeRows(const std::vector<db::SQLiteRow>& rows) {
    std::vector<ApprovalRule> rules;
    rules.reserve(rows.size());
    for (const auto& row : rows) {
        try {
            rules.push_back(ApprovalRule::fromRow(row));
        } catch (const std::exception&) {
            // A row this build cannot read (an unknown enumeration text, say) costs only itself.
        }
    }
    return rules;
}

// Database errors pass through on purpose: readPendingIDs and savePendingLocked handle them
// differently.
std::optional<db::SQLiteRow> selectPendingRow(db::KXDB& database) {
    return database.queryOne("SELECT value_json FROM kv_doc WHERE key = ? LIMIT 1",
                             {text(ApprovalRuleStore::pendingKey)});
}

/// A missing row, a value that is no text, or JSON that is not an array of strings reads as empty.
std::set<std::string> pendingIDs(const std::optional<db::SQLiteRow>& row) {
    std::set<std::string> ids;
    if (!row)
        return ids;
    const auto* json = (*row)[0].textPayload();
    if (!json)
        return ids;
    auto parsed = platform::json::tryParse(*json);
    if (!parsed || !parsed->is_array())
        return ids;
    for (const auto& element : *parsed) {
        // One element of another type discards the IDs already collected: ["a", 1] reads as empty,
        // not as "a".
        if (!element.is_string())
            return {};
        ids.insert(element.get<std::string>());
    }
    return ids;
}

} // namespace

// A failed read does not stop construction. It is remembered in `pendingKnown_`, so that the first
// save merges the stored queue before writing.
ApprovalRuleStore::ApprovalRuleStore(db::KXDB& database, std::shared_ptr<ApprovalRuleRemote> remote,
                                     Clock now)
    : database_(database)
    , remote_(std::move(remote))
    , now_(std::move(now)) {
    auto loaded = readPendingIDs(database_);
    pendingKnown_ = loaded.has_value();
    if (loaded)
        pendingIDs_ = std::move(*loaded);
}

// ---- Pending queue ---------------------------------------------------------------------------------

std::optional<std::set<std::string>> ApprovalRuleStore::readPendingIDs(db::KXDB& database) {
    try {
        return pendingIDs(selectPendingRow(database));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// For callers that need no such difference: a failed read looks like an empty queue.
std::set<std::string> ApprovalRuleStore::loadPendingIDs(db::KXDB& database) {
    return readPendingIDs(database).value_or(std::set<std::string>{});
}

// Writes the whole in-memory set over the stored value. Throws when the database fails, and the
// callers decide whether that matters.
void ApprovalRuleStore::savePendingLocked() {
    if (!pendingKnown_) {
        // The stored list could not be read at construction: merge it now rather than overwrite it.
        // A read that fails again fails the save, so the stored list is never lost.
        auto stored = pendingIDs(selectPendingRow(database_));
        pendingIDs_.insert(stored.begin(), stored.end());
        // Set only after the merge worked, so a throw above leaves the next save to try the merge
        // again.
        pendingKnown_ = true;
    }
    platform::Json ids = platform::Json::array();
    for (const auto& id : pendingIDs_) // std::set iterates in ascending order
        ids.push_back(id);
    // On a conflict only the value and its time change; kv_version, dirty and fetched_ms keep what
    // the row already has.
    database_.execute(
        "INSERT INTO kv_doc (key, kv_version, value_json, dirty, fetched_ms, updated_ms)"
        " VALUES (?, -1, ?, 0, NULL, ?)"
        " ON CONFLICT (key) DO UPDATE SET value_json = excluded.value_json,"
        " updated_ms = excluded.updated_ms",
        {text(pendingKey), SQLiteValue(platform::json::writeCompact(ids)), SQLiteValue(now_())});
}

std::size_t ApprovalRuleStore::pendingCount() {
    std::lock_guard guard(lock_);
    return pendingIDs_.size();
}

// ---- Preferred scope -------------------------------------------------------------------------------

std::optional<ApprovalRuleScope> ApprovalRuleStore::storedPreferredScope() {
    std::optional<std::string> value;
    {
        std::lock_guard guard(lock_);
        try {
            value = database_.scalarText("SELECT value_json FROM setting WHERE surface = ? AND key = ?"
                                         " AND deleted_ms IS NULL LIMIT 1",
                                         {text(preferredScopeSurface), text(preferredScopeKey)});
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    if (!value)
        return std::nullopt;
    auto t = platform::text::trim(*value, platform::text::isSpaceOrNewline);
    const auto first = t.find_first_not_of('"');
    if (first == std::string::npos)
        return std::nullopt;
    // Strips the JSON quotes written by writePreferredScope. For "machine_agent" in quotes, first
    // is 1 and the last non-quote is at 13, so 13 - 1 + 1 = 13 characters remain. A text without
    // quotes passes through unchanged.
    t = t.substr(first, t.find_last_not_of('"') - first + 1);
    if (t == "conversation")
        return ApprovalRuleScope::conversation;
    if (t == "machine_agent")
        return ApprovalRuleScope::machineAgent;
    return std::nullopt;
}

ApprovalRuleScope ApprovalRuleStore::preferredScope() {
    return storedPreferredScope().value_or(ApprovalRuleScope::conversation);
}

// Throws on a failed write; setPreferredScope is the variant that swallows the error. Overwriting
// an existing row raises its revision, clears its sync time and revives it if it was marked
// deleted.
void ApprovalRuleStore::writePreferredScope(ApprovalRuleScope scope) {
    const auto t = now_();
    std::lock_guard guard(lock_);
    database_.execute(
        "INSERT INTO setting (surface, key, scope, value_json, v, updated_ms, synced_ms, created_ms, rev,"
        " deleted_ms, origin_device_id) VALUES (?, ?, 'account', ?, 1, ?, NULL, ?, 0, NULL, NULL)"
        " ON CONFLICT (surface, key) DO UPDATE SET value_json = excluded.value_json,"
        " updated_ms = excluded.updated_ms, synced_ms = NULL, rev = rev + 1, deleted_ms = NULL",
        {text(preferredScopeSurface), text(preferredScopeKey), SQLiteValue("\"" + raw(scope) + "\""),
         SQLiteValue(t), SQLiteValue(t)});
}

void ApprovalRuleStore::setPreferredScope(ApprovalRuleScope scope) {
    try {
        writePreferredScope(scope);
    } catch (const std::exception&) {
        // The preference is a convenience; the caller has nothing to do about a failed write.
    }
}

// ---- Reads -----------------------------------------------------------------------------------------

std::vector<ApprovalRule> ApprovalRuleStore::selectRulesLocked(const ApprovalRuleListQuery& query,
                                                               bool expiryFilter, std::int64_t limit,
                                                               std::int64_t nowMs) {
    std::string sql = "SELECT * FROM approval_rule WHERE deleted_ms IS NULL";
    std::vector<SQLiteValue> values;
    if (expiryFilter) {
        sql += " AND (expires_ms IS NULL OR expires_ms > ?)";
        values.emplace_back(nowMs);
    }
    if (query.scope) {
        sql += " AND scope = ?";
        values.push_back(SQLiteValue(raw(*query.scope)));
    }
    // An empty string counts as no filter, just like a missing value. `column` is pasted into the
    // SQL, so it must stay one of the fixed names below and never come from input.
    auto filter = [&](const char* column, const std::optional<std::string>& value) {
        if (value && !value->empty()) {
            sql += std::string(" AND ") + column + " = ?";
            values.push_back(SQLiteValue(*value));
        }
    };
    filter("conversation_id", query.conversationID);
    filter("machine_id", query.machineID);
    filter("agent_id", query.agentID);
    sql += " ORDER BY created_ms DESC LIMIT ?";
    values.emplace_back(limit);
    try {
        return decodeRows(database_.query(sql, values));
    } catch (const std::exception&) {
        // A failed query gives an empty list, which a caller cannot tell from having no rules.
        return {};
    }
}

std::vector<ApprovalRule> ApprovalRuleStore::list(const ApprovalRuleListQuery& query) {
    // The limit is forced into 1 to 200: the query's default of 0 returns at most one rule, and
    // 500 returns at most 200.
    const auto limit = std::clamp<std::int64_t>(query.limit, 1, 200);
    // With expired rules included the time is not used, so the clock is not asked.
    const auto nowMs = query.includeExpired ? 0 : now_();
    std::lock_guard guard(lock_);
    return selectRulesLocked(query, !query.includeExpired, limit, nowMs);
}

std::vector<ApprovalRule> ApprovalRuleStore::list(const std::optional<std::string>& conversationID,
                                                  std::optional<ApprovalRuleScope> scope,
                                                  const std::optional<std::string>& machineID,
                                                  const std::optional<std::string>& agentID,
                                                  bool includeExpired, std::int64_t limit) {
    return list(ApprovalRuleListQuery{.scope = scope,
                                      .conversationID = conversationID,
                                      .machineID = machineID,
                                      .agentID = agentID,
                                      .includeExpired = includeExpired,
                                      .limit = limit});
}

// Takes only the scope and ID filters from the query. Its limit and includeExpired are ignored:
// expired rules are included, up to 200 rows.
std::vector<ApprovalRule> ApprovalRuleStore::listLocked(const ApprovalRuleListQuery& query) {
    return selectRulesLocked(query, false, 200, 0);
}

// Counts the rules not marked deleted, expired ones included; a failed query counts as 0.
std::int64_t ApprovalRuleStore::countActive() {
    std::lock_guard guard(lock_);
    try {
        return database_.scalarInt64("SELECT COUNT(*) FROM approval_rule WHERE deleted_ms IS NULL")
            .value_or(0);
    } catch (const std::exception&) {
        return 0;
    }
}

// Returns SQLite's plan for a conversation listing, for example to see whether an index is used.
// EXPLAIN QUERY PLAN does not run the select, so the bound ID need not exist.
std::vector<std::string> ApprovalRuleStore::explainConversationQuery() {
    std::lock_guard guard(lock_);
    std::vector<std::string> details;
    try {
        for (const auto& row : database_.query(
                 "EXPLAIN QUERY PLAN SELECT * FROM approval_rule WHERE conversation_id = ? AND scope = "
                 "'conversation' AND deleted_ms IS NULL ORDER BY created_ms DESC LIMIT 200",
                 {SQLiteValue("c1")})) {
            if (!row.contains("detail"))
                continue;
            if (const auto* detail = row["detail"].textPayload())
                details.push_back(*detail);
        }
    } catch (const std::exception&) {
        return {};
    }
    return details;
}

// Tries the lookups in order and returns the first non-empty ID, so an alias wins over the session
// row, and that over the conversation's primary session.
std::optional<std::string> ApprovalRuleStore::conversationID(const std::string& sessionID) {
    if (sessionID.empty())
        return std::nullopt;
    static constexpr std::array<const char*, 3> lookups{
        "SELECT conversation_id FROM conversation_alias WHERE kind = 'session' AND value = ? LIMIT 1",
        "SELECT conversation_id FROM session WHERE session_id = ? AND deleted_ms IS NULL LIMIT 1",
        "SELECT conversation_id FROM conversation WHERE primary_session_id = ? AND deleted_ms IS NULL LIMIT "
        "1",
    };
    std::lock_guard guard(lock_);
    for (const auto* sql : lookups) {
        try {
            auto id = database_.scalarText(sql, {SQLiteValue(sessionID)});
            if (id && !id->empty())
                return id;
        } catch (const std::exception&) {
            // The next lookup may still find the conversation.
        }
    }
    return std::nullopt;
}

// Rows marked deleted count as existing too. A failed query answers false, which makes
// mergeRemoteLocked leave the rule unstored.
bool ApprovalRuleStore::conversationExistsLocked(const std::string& conversationID) {
    try {
        return database_
                   .scalarInt64("SELECT COUNT(*) FROM conversation WHERE conversation_id = ?",
                                {SQLiteValue(conversationID)})
                   .value_or(0) > 0;
    } catch (const std::exception&) {
        return false;
    }
}

// ---- Create requests -------------------------------------------------------------------------------

ApprovalRuleCreateRequest ApprovalRuleStore::request(const ApprovalRuleProposal& proposal,
                                                     const std::optional<std::string>& originDeviceID) {
    ApprovalRuleCreateRequest r;
    r.scope = raw(proposal.scope);
    // A conversation ID is sent only with the conversation scope, so a stray one in the proposal
    // is dropped.
    if (proposal.scope == ApprovalRuleScope::conversation)
        r.conversationId = proposal.conversationID;
    r.machineId = proposal.machineID;
    r.agentId = proposal.agentID;
    r.tool = proposal.tool;
    r.matchKind = raw(proposal.matchKind);
    r.matchValue = proposal.matchValue;
    r.riskCap = raw(proposal.riskCap);
    r.sourceApprovalId = proposal.sourceApprovalID;
    r.originDeviceId = originDeviceID;
    return r;
}

// Works like the proposal overload, except that the expiry and the origin device come from the
// stored row.
ApprovalRuleCreateRequest ApprovalRuleStore::request(const ApprovalRule& rule) {
    ApprovalRuleCreateRequest r;
    r.scope = raw(rule.scope);
    if (rule.scope == ApprovalRuleScope::conversation)
        r.conversationId = rule.conversationID;
    r.machineId = rule.machineID;
    r.agentId = rule.agentID;
    r.tool = rule.tool;
    r.matchKind = raw(rule.matchKind);
    r.matchValue = rule.matchValue;
    r.riskCap = raw(rule.riskCap);
    r.sourceApprovalId = rule.sourceApprovalID;
    r.expiresMs = rule.expiresMs;
    r.originDeviceId = rule.originDeviceID;
    return r;
}

// ---- Reconciliation --------------------------------------------------------------------------------

std::optional<ApprovalRule> ApprovalRuleStore::findIdenticalLocked(const ApprovalRuleCreateRequest& r,
                                                                   const std::optional<std::string>& c) {
    const bool conversation = r.scope == "conversation";
    std::string sql =
        "SELECT * FROM approval_rule WHERE deleted_ms IS NULL AND scope = ? AND conversation_id IS ?";
    // A conversation rule stored before its computer was known still counts as the same rule.
    sql += conversation ? " AND (machine_id IS NULL OR machine_id = ?)" : " AND machine_id IS ?";
    // IS treats two NULLs as equal where `=` would not, so rules without an agent or match value
    // can still be found.
    sql += " AND agent_id IS ? AND tool = ? AND match_kind = ? AND match_value IS ?"
           " ORDER BY created_ms DESC LIMIT 1";
    try {
        auto row = database_.queryOne(
            sql, {SQLiteValue(r.scope), conversation ? SQLiteValue(c.value_or("")) : SQLiteValue::null(),
                  optionalText(r.machineId), optionalText(r.agentId), SQLiteValue(r.tool),
                  SQLiteValue(r.matchKind), optionalText(r.matchValue)});
        if (!row)
            return std::nullopt;
        return ApprovalRule::fromRow(*row);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Stores the computer's version of a rule and clears out the local rows it replaces: a twin with
// the same meaning but another ID, and the row named by `removeLocalID`. Failed removals are only
// logged, but a failed upsert throws. Returns the merged row even when it was not stored.
ApprovalRule ApprovalRuleStore::mergeRemoteLocked(const ApprovalRuleRemoteRule& remote,
                                                  const std::optional<std::string>& localConversationID,
                                                  const std::optional<std::string>& fallbackMachineID,
                                                  const std::optional<std::string>& removeLocalID) {
    auto row = remote.record(localConversationID);
    if (!row.machineID)
        row.machineID = fallbackMachineID;
    std::optional<std::string> conversation;
    if (row.scope == ApprovalRuleScope::conversation) {
        conversation = row.conversationID;
        // The conversation is not known locally, so nothing is written, removed or taken off the
        // queue.
        if (conversation && !conversationExistsLocked(*conversation))
            return row;
    }
    auto rules = database_.cv().approvalRules();
    ApprovalRuleCreateRequest identity;
    identity.scope = raw(row.scope);
    identity.conversationId = conversation;
    identity.machineId = row.machineID;
    identity.agentId = row.agentID;
    identity.tool = row.tool;
    identity.matchKind = raw(row.matchKind);
    identity.matchValue = row.matchValue;
    // The same ID means the lookup found an earlier copy of this very rule, which the upsert
    // replaces.
    if (auto twin = findIdenticalLocked(identity, conversation); twin && twin->ruleID != row.ruleID) {
        try {
            rules.remove(twin->ruleID);
            failures().succeeded("removing a twin of a merged rule");
        } catch (const std::exception&) {
            // Both copies stay listed until the next complete refresh drops the twin.
            failures().failedWithCurrent("removing a twin of a merged rule");
        }
        // Dropped from the queue even if the removal failed, since the computer already holds an
        // equal rule.
        pendingIDs_.erase(twin->ruleID);
    }
    // When the computer kept the local ID, the row must stay for the upsert to update.
    if (removeLocalID && *removeLocalID != row.ruleID) {
        try {
            rules.remove(*removeLocalID);
            failures().succeeded("removing the local copy of a merged rule");
        } catch (const std::exception&) {
            // Both copies stay listed until the next complete refresh drops the local one.
            failures().failedWithCurrent("removing the local copy of a merged rule");
        }
        pendingIDs_.erase(*removeLocalID);
    }
    // Comes before the queue change: if it throws, this rule's own ID stays pending.
    rules.upsert(row);
    pendingIDs_.erase(row.ruleID);
    try {
        savePendingLocked();
    } catch (const std::exception&) {
        // The queue is saved again with its next change; the rule itself is stored.
    }
    return row;
}

// Stores a new rule locally and marks it for a later sync. Throws when the row or the queue cannot
// be written.
ApprovalRuleCreated ApprovalRuleStore::queueLocal(const ApprovalRuleProposal& proposal,
                                                  const ApprovalRuleCreateRequest& request) {
    const auto t = now_();
    ApprovalRule row;
    // The ID and both row times come from one clock reading, so they agree.
    row.ruleID = uuidv7(t);
    row.scope = proposal.scope;
    if (proposal.scope == ApprovalRuleScope::conversation)
        row.conversationID = proposal.conversationID;
    // The proposal's computer comes first; the request's fills in when the proposal has none.
    row.machineID = proposal.machineID ? proposal.machineID : request.machineId;
    row.agentID = proposal.agentID;
    row.tool = proposal.tool;
    row.matchKind = proposal.matchKind;
    row.matchValue = proposal.matchValue;
    row.riskCap = proposal.riskCap;
    row.sourceApprovalID = proposal.sourceApprovalID;
    row.usedCount = 0;
    row.createdMs = t;
    row.updatedMs = t;
    row.v = 1;
    row.rev = 0;
    row.originDeviceID = request.originDeviceId;
    std::lock_guard guard(lock_);
    // The row goes in before its ID is queued, so a failed insert leaves no queued ID without a
    // rule.
    database_.cv().approvalRules().insert(row);
    pendingIDs_.insert(row.ruleID);
    savePendingLocked();
    return ApprovalRuleCreated{.rule = std::move(row), .pendingSync = true};
}

// Makes a version 7 UUID: 48 bits of milliseconds in front, then random bits around the fixed
// version and variant. IDs from later milliseconds sort after earlier ones as text; within the
// same millisecond the order is random.
std::string ApprovalRuleStore::uuidv7(std::int64_t nowMs) {
    std::array<std::uint8_t, 16> bytes{};
    // A negative time becomes 0 rather than wrapping to a huge unsigned number.
    const auto ms = static_cast<std::uint64_t>(std::max<std::int64_t>(nowMs, 0));
    // Writes the time with the highest byte first, shifting by 40 bits for byte 0 down to 0 bits
    // for byte 5. This order is what makes the text sortable.
    for (int i = 0; i < 6; ++i)
        bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(ms >> (8 * (5 - i)));
    platform::SecureRandom::fill(bytes.data() + 6, 10);
    // Keeps the low four random bits and sets the version to 7: 0xAB becomes 0x7B. The next line
    // sets the top two bits to 10 for the variant: 0xFF becomes 0xBF.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x70);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Dashes before bytes 4, 6, 8 and 10 give groups of 8, 4, 4, 4 and 12 digits: 32 digits
        // and 4 dashes, the 36 characters reserved above.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out += '-';
        out += hex[bytes[i] >> 4];
        out += hex[bytes[i] & 0x0F];
    }
    return out;
}

} // namespace zentrova::store
