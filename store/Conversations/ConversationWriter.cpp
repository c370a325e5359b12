/*
 * Turns a list of sessions and machines into the conversation tables of an SQLite database. A
 * refresh is converted by record() and machineRecord() into a snapshot, which write() compares by
 * signature with the last committed one and passes to writeAll() through the transaction helper;
 * the two import methods call writeAll() directly on the database they are given. There, machines
 * are stored first, sessions are grouped into conversations, each group is matched to a stored
 * conversation through its aliases, and then the rows are upserted and the search index updated.
 * The upserts mostly keep a stored value when the incoming one is NULL, so a sparse record does
 * not erase what a fuller one left. lock_ guards the last signature and the set of signatures
 * being written, not the database work.
 */
#include "store/Conversations/ConversationWriter.hpp"

#include "db/KXDB.hpp"
#include "domain/ConversationIdentity.hpp"
#include "domain/ConversationIndex.hpp"
#include "domain/DomainID.hpp"
#include "kit/Sync/ConversationListJournal.hpp"
#include "platform/DefaultsStore.hpp"
#include "platform/text/Text.hpp"
#include "store/Conversation/DBTransactionHelper.hpp"
#include "store/Search/SearchIndexer.hpp"
#include "store/Sync/ConversationStateDocuments.hpp"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>
#include <map>
#include <set>

namespace zentrova::store {

namespace {

using db::SQLiteValue;
using Record = ConversationListSessionRecord;
using Channel = domain::ConversationMember::Channel;

// Milliseconds since the epoch, the unit in which this code fills the _ms columns.
std::int64_t wallClock() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string trimmed(std::string_view text) {
    return platform::text::trim(text, platform::text::isWhiteSpace);
}

/// The trimmed text, or none when it is blank.
std::optional<std::string> nonBlank(const std::optional<std::string>& text) {
    if (!text)
        return std::nullopt;
    auto cut = trimmed(*text);
    if (cut.empty())
        return std::nullopt;
    return cut;
}

// Counts characters, not bytes. signature() and upsertPreview() both cut here, so text beyond the
// limit is neither stored nor able to make a list look changed.
std::string previewCut(std::string_view text) {
    return platform::text::prefixCharacters(text, ConversationWriter::previewCharacterLimit);
}

// Both mirror channels share one role. The switch has no default, so a compiler can warn about a
// new enumerator; the last return covers a value outside the enum.
const char* containerRole(Channel channel) {
    switch (channel) {
    case Channel::readOnlyMirror:
    case Channel::bridgeMirror:
        return "mirror_mac";
    case Channel::adoptedMirror:
        return "adopted";
    case Channel::liveSession:
        return "phone_remote";
    }
    return "mirror_mac";
}

/// The session table takes only "daemon" and "terminal"; the other starters stay on the conversation.
SQLiteValue sessionStartedBy(const std::optional<db::ConversationStartedBy>& startedBy) {
    // An absent starter is unequal to both values, so it also ends as NULL, and upsertSession then
    // keeps the starter already stored.
    if (startedBy == db::ConversationStartedBy::daemon || startedBy == db::ConversationStartedBy::terminal)
        return SQLiteValue(std::string(db::rawValue(*startedBy)));
    return SQLiteValue();
}

// An absent value is bound as NULL. What that means depends on the column: for started_by the
// upsert keeps the stored value, while for last_turn_outcome a NULL can replace it.
template <typename E>
SQLiteValue enumText(const std::optional<E>& value) {
    return value ? SQLiteValue(std::string(db::rawValue(*value))) : SQLiteValue();
}

// A session without a message time is ranked by its update time, so it still takes part in the
// ordering and in the maximum for the conversation.
std::int64_t activityOf(const Record& record) {
    return record.lastMessageAt.value_or(record.updatedAt);
}

// False for both forms of an unknown computer: the empty id a record arrives with and the
// placeholder id writeAll() puts in its place.
bool realMachine(const std::string& machineID) {
    return !machineID.empty() && machineID != ConversationWriter::unknownMachineID;
}

// The stored conversation a group belongs to. writeAll() reads the two flags together: a deleted
// conversation is left behind for a new one only when the match did not come from a session id or
// tag.
struct Match {
    std::string conversationID;
    bool tombstoned = false;
    bool bySession = false;
};

// Builds the list for an IN clause: 3 gives "?, ?, ?" and 0 gives an empty text.
std::string placeholders(std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
        text += i ? ", ?" : "?";
    return text;
}

// Looks up the group's session ids, tags and native keys in the alias table with one query and
// prefers a row whose conversation is not deleted. Lineage aliases are not searched. No result
// means that the caller has to make a new conversation id.
std::optional<Match> resolve(const std::vector<Record>& group, db::KXDB& database) {
    std::vector<std::string> sessions, tags, natives;
    for (const auto& record : group) {
        sessions.push_back(record.sessionID);
        tags.push_back(record.tag);
        for (const auto& key : record.nativeKeys)
            natives.push_back(ConversationWriter::nativeAliasValue(record.machineID, key));
    }
    std::vector<std::string> clauses;
    std::vector<SQLiteValue> values;
    // Session ids and tags are bound twice, because by_session stands in the SELECT list, ahead of
    // the WHERE clause. With one session s, one tag t and native keys n1 and n2, the order is s,
    // t, s, t, n1, n2. Changing the order of the SQL parts means changing it here too.
    for (const auto& value : sessions)
        values.emplace_back(value);
    for (const auto& value : tags)
        values.emplace_back(value);
    auto clause = [&](const char* kind, const std::vector<std::string>& list) {
        if (list.empty())
            return;
        // The kind is joined into the SQL text because it comes only from the three literals
        // below; the values themselves are bound as parameters.
        clauses.push_back(std::string("(a.kind = '") + kind + "' AND a.value IN (" +
                          placeholders(list.size()) + "))");
        for (const auto& value : list)
            values.emplace_back(value);
    };
    clause("session", sessions);
    clause("tag", tags);
    clause("native", natives);
    if (clauses.empty())
        return std::nullopt;
    std::string where;
    for (std::size_t i = 0; i < clauses.size(); ++i)
        where += (i ? " OR " : "") + clauses[i];
    auto rows =
        database.query("SELECT a.conversation_id, c.lifecycle, (a.kind IN ('session','tag') AND a.value "
                       "IN (" +
                           placeholders(sessions.size() + tags.size()) +
                           ")) AS by_session FROM conversation_alias a JOIN conversation c ON "
                           "c.conversation_id = a.conversation_id WHERE " +
                           where,
                       values);
    if (rows.empty())
        return std::nullopt;
    // Starts from the first row, so a deleted conversation is returned only when no live one
    // matches.
    const db::SQLiteRow* chosen = &rows.front();
    for (const auto& row : rows) {
        std::optional<std::string> lifecycle;
        try {
            lifecycle = row.optionalText("lifecycle");
        } catch (...) {
            // A lifecycle that cannot be read counts as live.
        }
        // An absent lifecycle is unequal to the text, so a NULL ends the search just as a live one
        // does.
        if (lifecycle != "tombstone") {
            chosen = &row;
            break;
        }
    }
    try {
        Match match{.conversationID = chosen->text("conversation_id"),
                    .tombstoned = chosen->text("lifecycle") == "tombstone"};
        try {
            match.bySession = chosen->optionalInt64("by_session").value_or(0) != 0;
        } catch (...) {
            // A flag that cannot be read counts as not matched by session.
        }
        return match;
    } catch (...) {
        // A required column that cannot be read makes the whole group count as unmatched, and
        // writeAll() then gives it a new id.
        return std::nullopt;
    }
}

// Inserts the machine or fills in its row: a NULL in the record keeps the stored value,
// confirmed_by_server can rise but not fall, and monitor_only is set at insertion only.
// last_seen_ms needs the CASE because SQLite's MAX with several arguments returns NULL if one of
// them is NULL: stored 500 with incoming NULL stays 500, and with incoming 700 becomes 700.
void upsertMachine(const ConversationMachineRecord& machine, db::KXDB& database) {
    database.execute(
        "INSERT INTO machine (machine_id, host, nickname, platform, os_version, home_dir, daemon_version, "
        "app_version, color_index, monitor_only, confirmed_by_server, last_seen_ms, v) VALUES (?, ?, ?, ?, "
        "?, ?, "
        "?, ?, ?, ?, ?, ?, 1) ON CONFLICT(machine_id) DO UPDATE SET host = COALESCE(excluded.host, "
        "machine.host), "
        "nickname = COALESCE(excluded.nickname, machine.nickname), platform = COALESCE(excluded.platform, "
        "machine.platform), os_version = COALESCE(excluded.os_version, machine.os_version), home_dir = "
        "COALESCE(excluded.home_dir, machine.home_dir), daemon_version = COALESCE(excluded.daemon_version, "
        "machine.daemon_version), app_version = COALESCE(excluded.app_version, machine.app_version), "
        "color_index "
        "= COALESCE(excluded.color_index, machine.color_index), confirmed_by_server = "
        "MAX(machine.confirmed_by_server, excluded.confirmed_by_server), last_seen_ms = CASE WHEN "
        "excluded.last_seen_ms IS NULL THEN machine.last_seen_ms WHEN machine.last_seen_ms IS NULL THEN "
        "excluded.last_seen_ms ELSE MAX(machine.last_seen_ms, excluded.last_seen_ms) END",
        {machine.machineID, machine.host, machine.nickname, machine.platform, machine.osVersion,
         machine.homeDir, machine.daemonVersion, machine.appVersion, machine.colorIndex,
         std::int64_t{machine.monitorOnly}, std::int64_t{machine.confirmedByServer}, machine.lastSeenMs});
}

// Works on its own copy, newest first. Equal times are settled by session id, so the same group
// yields the same titles whatever order its records came in.
std::vector<Record> byUpdatedDescending(std::vector<Record> group) {
    std::stable_sort(group.begin(), group.end(), [](const Record& a, const Record& b) {
        if (a.updatedAt != b.updatedAt)
            return a.updatedAt > b.updatedAt;
        return a.sessionID < b.sessionID;
    });
    return group;
}

// Takes a pointer to a member, so one search serves all text fields. The order of the records
// decides who wins, and the text comes back trimmed.
template <typename Field>
std::optional<std::string> firstNonBlank(const std::vector<Record>& ordered, Field field) {
    for (const auto& record : ordered)
        if (auto text = nonBlank(record.*field))
            return text;
    return std::nullopt;
}

// Writes the one conversation row of a group, which must not be empty. Machine, agent, folder,
// branch and native id come from the primary record, while titles, liveness and creation time are
// gathered from the whole group.
void upsertConversation(const std::string& id, const Record& primary, const std::vector<Record>& group,
                        std::int64_t lastActivity, std::int64_t now, db::KXDB& database) {
    auto ordered = byUpdatedDescending(group);
    // Each kind of title is searched on its own, so a user title from an older session can stand
    // beside a native title from the newest one.
    auto titleUser = firstNonBlank(ordered, &Record::titleUser);
    auto titleNative = firstNonBlank(ordered, &Record::titleNative);
    auto titleSummary = firstNonBlank(ordered, &Record::titleSummary);
    auto prompt = firstNonBlank(ordered, &Record::titlePrompt);
    // The fallback title shares the prompt's column. prompt stays a separate variable so that
    // titleSource can still tell which of the two was found.
    auto titlePrompt = prompt ? prompt : firstNonBlank(ordered, &Record::fallbackTitle);
    const char* titleSource = titleUser      ? "user"
                              : titleNative  ? "native"
                              : titleSummary ? "summary"
                              : prompt       ? "prompt"
                                             : "fallback";
    // One active session is enough to make the whole conversation live.
    bool live = std::any_of(group.begin(), group.end(), [](const Record& r) { return r.active; });
    // The largest value stands for "none found". Creation times of zero or less are passed over:
    // 0, 700 and 500 give 500, and a group with only zeros gets the snapshot time.
    std::int64_t created = std::numeric_limits<std::int64_t>::max();
    for (const auto& record : group)
        if (record.createdAt > 0)
            created = std::min(created, record.createdAt);
    if (created == std::numeric_limits<std::int64_t>::max())
        created = now;
    std::optional<std::string> nativeID;
    if (!primary.nativeKeys.empty() && !primary.nativeKeys.front().empty()) {
        const auto& key = primary.nativeKeys.front();
        // Drops everything up to the first colon and keeps later ones: "x:12:3" becomes "12:3". A
        // key without a colon is stored whole.
        auto colon = key.find(':');
        nativeID = colon == std::string::npos ? key : key.substr(colon + 1);
    }
    // On conflict, agent and primary session are replaced, while the machine is kept if the
    // incoming one is the placeholder, so the SQL literal has to stay equal to unknownMachineID.
    // Tombstoned and archived rows keep their lifecycle, whatever the sessions say. updated_ms
    // carries the snapshot time, so the turn outcome of an older snapshot does not replace a newer
    // one. Times only widen: creation takes the minimum, update and activity the maximum. Each
    // update adds one to rev.
    database.execute(
        "INSERT INTO conversation (conversation_id, kind, machine_id, agent_id, cwd, git_branch, native_id, "
        "primary_session_id, started_by, title_user, title_native, title_summary, title_prompt, "
        "title_source, "
        "lifecycle, last_turn_outcome, created_ms, updated_ms, last_activity_ms, v, rev) VALUES (?, "
        "'normal', ?, ?, "
        "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 1, 0) ON CONFLICT(conversation_id) DO UPDATE SET "
        "machine_id = "
        "CASE WHEN excluded.machine_id = 'unknown-machine' THEN conversation.machine_id ELSE "
        "excluded.machine_id "
        "END, agent_id = excluded.agent_id, primary_session_id = excluded.primary_session_id, cwd = "
        "COALESCE(excluded.cwd, conversation.cwd), git_branch = COALESCE(excluded.git_branch, "
        "conversation.git_branch), native_id = COALESCE(excluded.native_id, conversation.native_id), "
        "started_by = "
        "COALESCE(excluded.started_by, conversation.started_by), title_user = COALESCE(excluded.title_user, "
        "conversation.title_user), title_native = COALESCE(excluded.title_native, "
        "conversation.title_native), "
        "title_summary = COALESCE(excluded.title_summary, conversation.title_summary), title_prompt = "
        "COALESCE(excluded.title_prompt, conversation.title_prompt), title_source = CASE WHEN "
        "excluded.title_user "
        "IS NOT NULL THEN 'user' WHEN excluded.title_native IS NOT NULL THEN 'native' WHEN "
        "excluded.title_summary "
        "IS NOT NULL THEN 'summary' WHEN excluded.title_prompt IS NOT NULL THEN 'prompt' ELSE "
        "COALESCE(conversation.title_source, 'fallback') END, lifecycle = CASE WHEN conversation.lifecycle "
        "IN "
        "('tombstone', 'archived') THEN conversation.lifecycle ELSE excluded.lifecycle END, "
        "last_turn_outcome = "
        "CASE WHEN excluded.updated_ms >= conversation.updated_ms THEN excluded.last_turn_outcome ELSE "
        "conversation.last_turn_outcome END, created_ms = MIN(conversation.created_ms, excluded.created_ms), "
        "updated_ms = MAX(conversation.updated_ms, excluded.updated_ms), last_activity_ms = "
        "MAX(conversation.last_activity_ms, excluded.last_activity_ms), rev = conversation.rev + 1",
        {id, primary.machineID, primary.agentID, primary.cwd, primary.gitBranch, nativeID, primary.sessionID,
         enumText(primary.startedBy), titleUser, titleNative, titleSummary, titlePrompt, titleSource,
         live ? "live" : "ended", enumText(ordered.front().lastTurnOutcome), created, now, lastActivity});
}

void upsertSession(const Record& record, const std::string& id, std::int64_t now, db::KXDB& database) {
    std::optional<std::int64_t> serverSequence;
    // Negative numbers and the two largest values of the type are treated as no sequence at all,
    // so they are stored as NULL and cannot displace a stored one.
    if (record.serverSequence && *record.serverSequence >= 0 &&
        *record.serverSequence < std::numeric_limits<std::int64_t>::max() - 1)
        serverSequence = record.serverSequence;
    // A known session is moved to the given conversation, and its tag and active flag are
    // overwritten. seq_server only goes up, with -1 standing in for NULL: stored 40 stays 40 for
    // an incoming 38 or NULL, and becomes 45 for 45. The cursor, both version columns and
    // created_ms are set at insertion and left alone afterwards.
    database.execute(
        "INSERT INTO session (session_id, conversation_id, tag, container_role, active, seq_cursor, "
        "seq_server, "
        "metadata_version, agent_state_version, started_by, last_alive_ms, created_ms, updated_ms, v) VALUES "
        "(?, ?, "
        "?, ?, ?, 0, ?, 0, 0, ?, ?, ?, ?, 1) ON CONFLICT(session_id) DO UPDATE SET conversation_id = "
        "excluded.conversation_id, tag = excluded.tag, active = excluded.active, container_role = "
        "COALESCE(excluded.container_role, session.container_role), started_by = "
        "COALESCE(excluded.started_by, "
        "session.started_by), last_alive_ms = COALESCE(excluded.last_alive_ms, session.last_alive_ms), "
        "seq_server "
        "= CASE WHEN COALESCE(excluded.seq_server, -1) > COALESCE(session.seq_server, -1) THEN "
        "excluded.seq_server "
        "ELSE session.seq_server END, updated_ms = MAX(session.updated_ms, excluded.updated_ms)",
        {record.sessionID, id, record.tag, containerRole(record.channel), std::int64_t{record.active},
         serverSequence, sessionStartedBy(record.startedBy), record.lastAliveMs, record.createdAt,
         std::max(record.updatedAt, now)});
}

// Records the names by which resolve() finds this conversation next time. An alias that already
// exists keeps its owner, since a conflict does nothing; that is why writeAll() moves native
// aliases with an UPDATE before calling this.
void insertAliases(const Record& record, const std::string& id, std::int64_t now, db::KXDB& database) {
    auto source = std::string(db::rawValue(record.aliasSource));
    auto alias = [&](const char* kind, const std::string& value) {
        database.execute(
            "INSERT INTO conversation_alias (kind, value, conversation_id, source, created_ms) VALUES "
            "(?, ?, ?, ?, ?) ON CONFLICT(kind, value) DO NOTHING",
            {kind, value, id, source, now});
    };
    if (!record.sessionID.empty())
        alias("session", record.sessionID);
    if (!record.tag.empty())
        alias("tag", record.tag);
    for (const auto& key : record.nativeKeys)
        alias("native", ConversationWriter::nativeAliasValue(record.machineID, key));
    // Keeps the link to the continued session under its own kind, apart from the "session" aliases
    // that resolve() matches on.
    if (record.continuesSessionID && !record.continuesSessionID->empty())
        alias("lineage", *record.continuesSessionID);
}

// Widens the period in which an agent or machine was seen: first_seen_ms can only move back and
// last_seen_ms only forward. A row marked 'installed' keeps that mark, even though this code
// reports 'conversation'.
void upsertSeen(const char* type, const std::string& id, std::int64_t now, db::KXDB& database) {
    database.execute(
        "INSERT INTO entity_seen (entity_type, entity_id, first_seen_ms, last_seen_ms, seen_via, created_ms, "
        "updated_ms, v) VALUES (?, ?, ?, ?, 'conversation', ?, ?, 1) ON CONFLICT(entity_type, entity_id) DO "
        "UPDATE "
        "SET first_seen_ms = MIN(entity_seen.first_seen_ms, excluded.first_seen_ms), last_seen_ms = "
        "MAX(entity_seen.last_seen_ms, excluded.last_seen_ms), seen_via = CASE WHEN entity_seen.seen_via = "
        "'installed' THEN 'installed' ELSE excluded.seen_via END, updated_ms = MAX(entity_seen.updated_ms, "
        "excluded.updated_ms)",
        {type, id, now, now, now, now});
}

// The opening user text comes from the oldest session that has one, the closing agent text from
// the most recently active one, so a chain of sessions reads as one conversation.
void upsertPreview(const std::vector<Record>& group, const std::string& id, std::int64_t now,
                   db::KXDB& database) {
    auto byCreation = group;
    std::stable_sort(byCreation.begin(), byCreation.end(),
                     [](const Record& a, const Record& b) { return a.createdAt < b.createdAt; });
    auto byActivity = group;
    std::stable_sort(byActivity.begin(), byActivity.end(), [](const Record& a, const Record& b) {
        if (activityOf(a) != activityOf(b))
            return activityOf(a) > activityOf(b);
        return a.sessionID < b.sessionID;
    });
    auto firstUser = firstNonBlank(byCreation, &Record::firstUserText);
    auto lastAgent = firstNonBlank(byActivity, &Record::lastAgentText);
    // With neither text there is nothing to store, and an existing preview stays as it is. With
    // just one, the other is bound as NULL and the stored text is kept.
    if (!firstUser && !lastAgent)
        return;
    if (firstUser)
        firstUser = previewCut(*firstUser);
    if (lastAgent)
        lastAgent = previewCut(*lastAgent);
    database.execute(
        "INSERT INTO conversation_preview (conversation_id, first_user_text, last_agent_text, "
        "updated_ms) VALUES (?, ?, ?, ?) ON CONFLICT(conversation_id) DO UPDATE SET first_user_text = "
        "COALESCE(excluded.first_user_text, conversation_preview.first_user_text), last_agent_text = "
        "COALESCE(excluded.last_agent_text, conversation_preview.last_agent_text), updated_ms = "
        "MAX(conversation_preview.updated_ms, excluded.updated_ms)",
        {id, firstUser, lastAgent, now});
}

std::string newConversationID() {
    return domain::DomainID::newV7(std::chrono::system_clock::now());
}

} // namespace

// An empty clock is replaced by the wall clock, so now_ can be called in either case.
ConversationWriter::ConversationWriter(DatabaseProvider databaseProvider, Clock now)
    : databaseProvider_(std::move(databaseProvider))
    , now_(now ? std::move(now) : Clock(wallClock)) {}

// Only this form sets a defaults store; without one, takeoverLinks() returns an empty map.
ConversationWriter::ConversationWriter(DatabaseProvider databaseProvider,
                                       std::shared_ptr<const platform::DefaultsStore> defaults,
                                       std::string takeoverLinksKey, Clock now)
    : ConversationWriter(std::move(databaseProvider), std::move(now)) {
    defaults_ = std::move(defaults);
    takeoverLinksKey_ = std::move(takeoverLinksKey);
}

// Translates one session of the list without touching the database. Blank titles become absent
// here, so that they cannot hide a usable title from another session of the group.
ConversationListSessionRecord ConversationWriter::record(const kit::SessionSummary& session) {
    ConversationListSessionRecord record;
    record.sessionID = session.id;
    // An unknown computer is left as an empty id; writeAll() swaps it for the placeholder.
    record.machineID = session.machineId.value_or("");
    record.agentID =
        session.agentFlavor ? *session.agentFlavor : std::string(kit::syncAgentWire.name(session.agent));
    record.agentFlavor = session.agentFlavor;
    // The list gives no separate tag here, so the session id serves as both and insertAliases()
    // stores the same value under two kinds.
    record.tag = session.id;
    record.titleUser = nonBlank(session.customTitle);
    record.titleNative = nonBlank(session.nativeTitle);
    record.titleSummary = nonBlank(session.summaryText);
    if (session.firstUserText) {
        auto lines = platform::text::split(*session.firstUserText, platform::text::isLineBreak);
        // Only the first line is tried. If it is blank, this record offers no prompt title and the
        // fallback title can take its place.
        if (!lines.empty())
            record.titlePrompt = nonBlank(lines.front());
    }
    record.fallbackTitle = nonBlank(session.title);
    record.nativeKeys = session.conversationNativeKeys();
    record.continuesSessionID = session.continuesSessionId;
    record.parentSessionID = session.parentSessionId;
    record.isChildSession = session.parentSessionId && !session.parentSessionId->empty();
    record.isSideChat = false;
    record.active = session.active;
    record.channel = session.conversationChannel();
    record.createdAt = session.createdAt;
    record.updatedAt = session.updatedAt;
    record.lastMessageAt = session.lastMessageAt;
    // A session that cannot be decrypted or is gone from the server reports no sequence, and
    // upsertSession then keeps the one already stored.
    if (!session.encryptionUnavailable.value_or(false) && !session.goneOnServer.value_or(false))
        record.serverSequence = session.messageSeq;
    if (session.active)
        record.lastAliveMs = session.activeAt;
    record.cwd = session.path;
    record.firstUserText = session.firstUserText;
    record.lastAgentText = session.lastAgentText;
    // A session that is active but not thinking gets no outcome. That is bound as NULL and clears
    // an older "running" or "completed" when this record is the newest of its group.
    if (!session.active)
        record.lastTurnOutcome = db::ConversationLastTurnOutcome::completed;
    else if (session.isThinking)
        record.lastTurnOutcome = db::ConversationLastTurnOutcome::running;
    record.aliasSource = db::ConversationAliasSource::server;
    record.hostName = session.host;
    return record;
}

// An activity time of zero or less means none, so the stored last_seen_ms is kept instead of being
// compared with a zero.
ConversationMachineRecord ConversationWriter::machineRecord(const kit::MachineSummary& machine) {
    return ConversationMachineRecord{
        .machineID = machine.id,
        .host = machine.host,
        .nickname = machine.displayName,
        .platform = machine.platform,
        .homeDir = machine.homeDir,
        .daemonVersion = machine.cliVersion,
        .lastSeenMs = machine.activeAt > 0 ? std::optional<std::int64_t>(machine.activeAt) : std::nullopt,
        .confirmedByServer = true,
        .isOnline = machine.isOnline};
}

std::map<std::string, std::string> ConversationWriter::takeoverLinks() const {
    std::map<std::string, std::string> links;
    if (!defaults_)
        return links;
    auto value = defaults_->value(takeoverLinksKey_);
    const auto* dictionary = value ? value->asDictionary() : nullptr;
    if (!dictionary)
        return links;
    for (const auto& [key, entry] : *dictionary) {
        const auto* text = entry.asString();
        // One entry that is not text discards the whole map, including links already read, so the
        // result is either complete or empty.
        if (!text)
            return {};
        links[key] = *text;
    }
    return links;
}

void ConversationWriter::registerInJournal(const std::shared_ptr<ConversationWriter>& writer) {
    kit::ConversationListJournal::registerSink(writer);
}

// The given time becomes the snapshot's now, from which the timestamps of the written rows are
// taken. write() then decides whether there is anything to store.
void ConversationWriter::conversationListDidRefresh(const std::vector<kit::SessionSummary>& sessions,
                                                    const std::vector<kit::MachineSummary>& machines,
                                                    std::int64_t at) {
    ConversationListSnapshot snapshot{.now = at, .takeoverLinks = takeoverLinks()};
    for (const auto& session : sessions)
        snapshot.sessions.push_back(record(session));
    for (const auto& machine : machines)
        snapshot.machines.push_back(machineRecord(machine));
    write(snapshot);
}

// Goes around write(): there is no signature check, the last signature is not updated, and no
// transaction is opened around the rows. The machine rows come from the machine ids in the
// sessions alone.
void ConversationWriter::importSessions(const std::vector<kit::SessionSummary>& sessions, std::int64_t at,
                                        db::KXDB& database) {
    if (sessions.empty())
        return;
    ConversationListSnapshot snapshot{.now = at};
    for (const auto& session : sessions)
        snapshot.sessions.push_back(record(session));
    writeAll(snapshot, database);
}

// Puts the machine in front so that equal native keys on two computers stay apart: "m1" and "x:42"
// give "m1|x:42". Reading and writing aliases must both go through here, or they no longer match.
std::string ConversationWriter::nativeAliasValue(const std::string& machineID, const std::string& nativeKey) {
    return machineID + "|" + nativeKey;
}

// A snapshot without sessions is ignored as a whole, even if it lists machines.
void ConversationWriter::importSnapshot(const ConversationListSnapshot& snapshot, db::KXDB& database) {
    if (snapshot.sessions.empty())
        return;
    writeAll(snapshot, database);
}

// Each step relies on the one before: machines precede the conversations that name them, and a
// conversation's id is settled before its sessions, aliases and preview are written with it.
void ConversationWriter::writeAll(const ConversationListSnapshot& snapshot, db::KXDB& database) {
    const std::int64_t now = snapshot.now;
    // Step 1: machines, with the placeholder for sessions whose computer is unknown.
    std::set<std::string> known;
    for (const auto& machine : snapshot.machines)
        known.insert(machine.machineID);
    // A copy, because empty machine ids are filled in below while the snapshot stays constant.
    auto records = snapshot.sessions;
    bool placeholder = false;
    for (auto& record : records)
        if (record.machineID.empty()) {
            record.machineID = unknownMachineID;
            placeholder = true;
        }
    if (placeholder)
        database.execute(
            "INSERT INTO machine (machine_id, retired_ms, v) VALUES (?, ?, 1) ON CONFLICT(machine_id) "
            "DO NOTHING",
            {unknownMachineID, now});
    auto machines = snapshot.machines;
    // Adds a bare record for a machine that only a session mentions. insert().second is true just
    // the first time, so several sessions on one computer add it once, and a machine from the
    // snapshot is not added again.
    for (const auto& record : records)
        if (record.machineID != unknownMachineID && known.insert(record.machineID).second)
            machines.push_back(ConversationMachineRecord{.machineID = record.machineID});
    for (const auto& machine : machines)
        if (!machine.machineID.empty())
            upsertMachine(machine, database);

    // Step 2: group the sessions that make conversations (sub-agents do not) by their chain's primary.
    std::vector<Record> eligible;
    std::vector<domain::ConversationMember> members;
    for (const auto& record : records) {
        // A skipped sub-agent gets no session row, alias or conversation, though its machine was
        // already stored in step 1.
        if (record.isChildSession && !record.isSideChat)
            continue;
        eligible.push_back(record);
        members.push_back(domain::ConversationMember{
            .id = record.sessionID,
            .machineID = record.machineID,
            .hostName = record.hostName,
            .agentFlavor = record.agentFlavor ? *record.agentFlavor : record.agentID,
            .nativeKeys = record.nativeKeys,
            .continuesSessionID = record.continuesSessionID,
            .isChildSession = record.isChildSession && !record.isSideChat,
            .channel = record.channel,
            .active = record.active,
            .updatedAt = record.updatedAt,
            .lastMessageAt = record.lastMessageAt,
            .createdAt = record.createdAt});
    }
    std::set<std::string> online;
    for (const auto& machine : machines)
        if (machine.isOnline)
            online.insert(machine.machineID);
    auto index = domain::ConversationIdentity::build(
        members, {}, [&](const std::string& machineID) { return online.count(machineID) > 0; });
    // Groups in order of first appearance, so that a list is always written the same way.
    std::vector<std::pair<std::string, std::vector<Record>>> groups;
    std::map<std::string, std::size_t> groupAt;
    for (const auto& record : eligible) {
        // A session for which the index names no primary forms a group under its own id.
        auto key = index.primary(record.sessionID).value_or(record.sessionID);
        // groupAt maps a primary to its position in groups. For sessions A, B and C with primaries
        // A, B and A, the result is A with A and C, followed by B with B.
        auto [found, inserted] = groupAt.try_emplace(key, groups.size());
        if (inserted)
            groups.emplace_back(key, std::vector<Record>{});
        groups[found->second].second.push_back(record);
    }

    // Step 3: a conversation for every group.
    std::vector<std::string> ids;
    // Native aliases that leave a deleted conversation for the group's new one, by group.
    std::vector<std::optional<std::string>> movedFrom(groups.size());
    // All ids are settled before any conversation row of this snapshot is written, so an earlier
    // group cannot influence how a later one is matched. Two groups may therefore arrive at the
    // same stored id.
    for (std::size_t g = 0; g < groups.size(); ++g) {
        auto match = resolve(groups[g].second, database);
        if (!match) {
            ids.push_back(newConversationID());
        } else if (match->tombstoned && !match->bySession) {
            // Only the native keys point at a deleted conversation: the sessions start a new one and
            // take their native aliases along once its row exists.
            ids.push_back(newConversationID());
            movedFrom[g] = match->conversationID;
        } else {
            // This also covers a deleted conversation matched by session id or tag. It keeps its
            // id here and step 4 passes it over, so a refresh does not bring it back.
            ids.push_back(match->conversationID);
        }
    }

    // Step 4: the rows of each conversation.
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const auto& [key, group] = groups[g];
        const auto& id = ids[g];
        if (database.scalarText("SELECT lifecycle FROM conversation WHERE conversation_id = ?", {id}) ==
            "tombstone")
            continue;
        // The tombstone table is asked as well, which stops an id recorded there even if its
        // conversation row is absent or carries another lifecycle.
        if (database
                .scalarInt64("SELECT COUNT(*) FROM tombstone WHERE entity = 'conversation' AND id = ?", {id})
                .value_or(0) >= 1)
            continue;
        // The group's key is normally the session id of one of its records. If none carries it,
        // the latest update wins, and on equal times the smaller session id.
        const Record* primary = nullptr;
        for (const auto& record : group)
            if (record.sessionID == key)
                primary = &record;
        if (!primary)
            for (const auto& record : group)
                if (!primary || record.updatedAt > primary->updatedAt ||
                    (record.updatedAt == primary->updatedAt && record.sessionID < primary->sessionID))
                    primary = &record;
        std::int64_t lastActivity = index.lastActivityOf(key);
        for (const auto& record : group)
            lastActivity = std::max(lastActivity, activityOf(record));
        // Must be read before upsertConversation, which may replace the placeholder machine;
        // afterwards the change could no longer be noticed.
        auto storedMachine =
            database.scalarText("SELECT machine_id FROM conversation WHERE conversation_id = ?", {id});
        upsertConversation(id, *primary, group, lastActivity, now, database);
        // Runs after the new conversation row exists and before insertAliases, whose inserts would
        // otherwise meet the old rows and leave them with the deleted conversation. Only aliases
        // still owned by that conversation are moved.
        if (movedFrom[g])
            for (const auto& record : group)
                for (const auto& nativeKey : record.nativeKeys)
                    database.execute(
                        "UPDATE conversation_alias SET conversation_id = ? WHERE kind = 'native' AND "
                        "value = ? AND conversation_id = ?",
                        {id, nativeAliasValue(record.machineID, nativeKey), *movedFrom[g]});
        for (const auto& record : group) {
            upsertSession(record, id, now, database);
            insertAliases(record, id, now, database);
        }
        // True only when the computer becomes known for a conversation stored under the
        // placeholder. Once the row names a real machine, later snapshots no longer come through
        // here.
        if (storedMachine == unknownMachineID && realMachine(primary->machineID))
            ConversationStateDocuments::restageTrashAfterRehome(id, now, database);
        upsertSeen("agent", primary->agentID, now, database);
        if (realMachine(primary->machineID))
            upsertSeen("machine", primary->machineID, now, database);
        upsertPreview(group, id, now, database);
        // Creates the state row once; an existing one, with whatever has been set on it, is left
        // untouched.
        database.execute(
            "INSERT INTO conversation_state (conversation_id, created_ms, updated_ms, v) VALUES (?, ?, "
            "?, 1) ON CONFLICT(conversation_id) DO NOTHING",
            {id, now, now});
    }

    // Step 5: the search index; its failures never undo the projection.
    SearchIndexer indexer(database, [now] { return now; });
    if (!indexer.isEnabled())
        return;
    // Groups can share an id, and the set keeps such a conversation from being indexed twice.
    std::set<std::string> indexed;
    for (const auto& id : ids) {
        if (!indexed.insert(id).second)
            continue;
        try {
            // Each conversation is indexed in a transaction call of its own, so a failure skips
            // that one and the loop goes on to the next.
            database.transaction([&](db::KXDB&) { indexer.indexConversation(id); });
        } catch (...) {
            // The conversation is stored; it is only missing from search until it is indexed again.
        }
    }
}

std::uint64_t ConversationWriter::signature(const ConversationListSnapshot& snapshot,
                                            const db::KXDB& database) {
    // The fields the list shows, each tagged by its length or presence, folded eight bytes at a time
    // (a text's last bytes as one zero-padded word: its length, folded first, keeps that unambiguous).
    // A 10,000-session list is some megabytes of text, which a byte-at-a-time hash walked for most of
    // the time an unchanged list costs.
    std::uint64_t hash = 1469598103934665603ull;
    auto word = [&](std::uint64_t value) {
        // The multiplication wraps around by design. It carries changes only toward higher bits,
        // so the shift below brings them back down to the low ones.
        hash = (hash ^ value) * 0x9e3779b97f4a7c15ull;
        hash ^= hash >> 29;
    };
    auto number = [&](std::uint64_t value) { word(value); };
    auto text = [&](std::string_view value) {
        number(value.size());
        std::size_t at = 0;
        // A text of 11 bytes folds the number 11, one full word, and then its last 3 bytes in a
        // zeroed word. memcpy is used because the text need not be aligned for a 64-bit read.
        for (; at + sizeof(std::uint64_t) <= value.size(); at += sizeof(std::uint64_t)) {
            std::uint64_t chunk;
            std::memcpy(&chunk, value.data() + at, sizeof chunk);
            word(chunk);
        }
        if (at < value.size()) {
            std::uint64_t chunk = 0;
            std::memcpy(&chunk, value.data() + at, value.size() - at);
            word(chunk);
        }
    };
    auto optionalText = [&](const std::optional<std::string>& value) {
        // The flag keeps an absent text apart from an empty one: the first folds 0, the second
        // folds 1 and then the length 0.
        number(value ? 1 : 0);
        if (value)
            text(*value);
    };
    // What the list shows of a preview: its cut, which is the whole text when it has no more bytes than
    // the limit has characters (the usual case, hashed in place).
    auto previewText = [&](const std::optional<std::string>& value) {
        number(value ? 1 : 0);
        if (!value)
            return;
        // A character takes at least one byte, so a text with no more bytes than the limit cannot
        // have too many characters and needs no cut.
        if (value->size() <= previewCharacterLimit)
            text(*value);
        else
            text(previewCut(*value));
    };
    auto optionalNumber = [&](const std::optional<std::int64_t>& value) {
        number(value ? 1 : 0);
        if (value)
            number(static_cast<std::uint64_t>(*value));
    };
    // The same list must also be written after a switch to another database, so the address of the
    // database object is part of the signature.
    number(reinterpret_cast<std::uintptr_t>(&database));
    number(snapshot.sessions.size());
    // A session field counts as a change only if it is folded here, in this fixed order.
    // snapshot.now is left out, since otherwise every refresh with a new time would look like a
    // new list.
    for (const auto& s : snapshot.sessions) {
        text(s.sessionID);
        text(s.machineID);
        text(s.agentID);
        number(static_cast<std::uint64_t>(s.updatedAt));
        optionalNumber(s.lastMessageAt);
        optionalNumber(s.serverSequence);
        number(s.active);
        optionalText(s.continuesSessionID);
        optionalText(s.parentSessionID);
        number(s.isSideChat);
        optionalText(s.titleUser);
        optionalText(s.titleNative);
        optionalText(s.titleSummary);
        optionalText(s.titlePrompt);
        number(s.lastTurnOutcome ? 1 : 0);
        if (s.lastTurnOutcome)
            text(db::rawValue(*s.lastTurnOutcome));
        previewText(s.firstUserText);
        previewText(s.lastAgentText);
        // The count goes first, so that keys cannot be mistaken for the fields of the next
        // session.
        number(s.nativeKeys.size());
        for (const auto& key : s.nativeKeys)
            text(key);
    }
    number(snapshot.machines.size());
    for (const auto& m : snapshot.machines) {
        text(m.machineID);
        number(m.isOnline);
        optionalNumber(m.lastSeenMs);
    }
    // A changed link alone is enough to have an otherwise equal list written again.
    number(snapshot.takeoverLinks.size());
    for (const auto& [key, value] : snapshot.takeoverLinks) {
        text(key);
        text(value);
    }
    return hash;
}

// Stores a snapshot unless the same one was the last committed or is being written at this moment.
// Without a database, or with a read-only one, it returns without recording anything, so the same
// list can still be written later.
void ConversationWriter::write(const ConversationListSnapshot& snapshot) {
    auto database = databaseProvider_ ? databaseProvider_() : nullptr;
    if (!database || database->isReadOnly())
        return;
    auto signature = ConversationWriter::signature(snapshot, *database);
    {
        std::lock_guard guard(lock_);
        // Checking and marking happen under one lock, so of two threads with the same list only
        // one goes on. The lock is released before the database work, which lets other lists and
        // resetStateCache() proceed meanwhile.
        if (lastSnapshotSignature_ == signature || writing_.count(signature))
            return;
        writing_.insert(signature);
    }
    auto outcome = DBTransactionHelper{.database = database,
                                       .mode = SliceMode::on,
                                       .slice = SliceName::list,
                                       .entityKind = "list",
                                       .now = snapshot.now}
                       .performDBWrite([&](db::KXDB& db) { writeAll(snapshot, db); });
    // Only a committed snapshot counts as written: a failed one is tried again when it comes back.
    std::lock_guard guard(lock_);
    // The mark is removed whatever the outcome, since a signature left in the set would block
    // every later attempt with that list.
    writing_.erase(signature);
    // Only the latest signature is remembered: for lists A, B and A again, the third is written
    // once more because B has replaced A.
    if (outcome == DBWriteOutcome::bothCarriers)
        lastSnapshotSignature_ = signature;
}

// Forgets the last committed signature, so the next list is written even if nothing changed.
// Writes in progress keep their marks and still hold back a duplicate.
void ConversationWriter::resetStateCache() {
    std::lock_guard guard(lock_);
    lastSnapshotSignature_.reset();
}

} // namespace zentrova::store
