/*
 * Records the live sessions in the account database and answers with what the database then lists.
 * A refresh fetches the live list, writes it as one snapshot, reads the active conversations back
 * and swaps in the live row wherever the ids match. Archived conversations come from the database
 * alone. The database is requested anew for each listing, and when it is absent or read-only the
 * live list is returned as it is, or an empty list for archived items.
 */
#include "app/SessionsWindow/DBSessionListProvider.hpp"

#include "app/Sessions/TerminalAgent.hpp"
#include "db/KXDB.hpp"
#include "platform/HostName.hpp"
#include "store/Conversations/ConversationListReader.hpp"
#include "store/Conversations/ConversationListRow.hpp"
#include "store/Conversations/ConversationListSessionRecord.hpp"
#include "store/Conversations/ConversationListSnapshot.hpp"
#include "store/Conversations/ConversationMachineRecord.hpp"
#include "store/Conversations/ConversationWriter.hpp"

#include <map>
#include <stdexcept>

namespace zentrova::app {

namespace {

using Outcome = db::ConversationLastTurnOutcome;
using Channel = domain::ConversationMember::Channel;

std::int64_t epochMs(SessionItem::Date date) {
    return SessionItem::milliseconds(date);
}

} // namespace

// A null database provider throws while the members are being initialised, before a writer is
// created or registered.
DBSessionListProvider::DBSessionListProvider(std::shared_ptr<SessionListProviding> legacy,
                                             std::string machineID, DatabaseProvider databaseProvider,
                                             std::shared_ptr<const platform::DefaultsStore> defaults)
    : legacy_(std::move(legacy))
    , machineID_(machineID.empty() ? std::string(localMachineID) : std::move(machineID))
    , databaseProvider_(databaseProvider ? std::move(databaseProvider)
                                         : throw std::invalid_argument(
                                               "the session list needs the account database's provider")) {
    // Uses the member because the parameter has already been moved from. The clock passed along
    // gives epoch milliseconds, the unit used for all stamps here.
    writer_ = std::make_shared<store::ConversationWriter>(
        databaseProvider_, std::move(defaults), store::ConversationWriter::defaultTakeoverLinksKey,
        [] { return epochMs(std::chrono::system_clock::now()); });
    // The one listener of the sync engine's refreshed lists is this writer, held weakly by the journal:
    // the lists land in the same conversation tables the window reads, until the provider goes.
    store::ConversationWriter::registerInJournal(writer_);
}

DBSessionListProvider::~DBSessionListProvider() = default;

std::shared_ptr<db::KXDB> DBSessionListProvider::writableDatabase() const {
    auto database = databaseProvider_();
    if (!database || database->state().isReadOnly())
        return nullptr;
    return database;
}

store::ConversationListSessionRecord
DBSessionListProvider::record(const SessionItem& item, const std::string& machineID, std::int64_t stamp) {
    store::ConversationListSessionRecord r;
    r.sessionID = item.id;
    r.machineID = machineID.empty() ? std::string(localMachineID) : machineID;
    r.agentID = item.agentId;
    r.agentFlavor = item.agentId;
    r.tag = item.id;
    r.fallbackTitle = item.title;
    // Both branches build agent, colon, session id. A claude row with transcript "abc" gives
    // "claude:abc", and so does a terminal row with that claude session id; the transcript is
    // preferred when both exist.
    if (item.transcript && !item.transcript->sessionId.empty())
        r.nativeKeys = {item.agentId + ":" + item.transcript->sessionId};
    else if (item.terminal && !item.terminal->target.claudeSessionId.empty())
        r.nativeKeys = {"claude:" + item.terminal->target.claudeSessionId};
    switch (item.status.value) {
    case SessionStatus::Case::running:
    case SessionStatus::Case::possiblyStuck:
        r.active = true;
        r.lastTurnOutcome = Outcome::running;
        break;
    // Active, but with no outcome set: neither status tells how the last turn ended.
    case SessionStatus::Case::waiting:
    case SessionStatus::Case::idle:
        r.active = true;
        break;
    case SessionStatus::Case::done:
        r.lastTurnOutcome = Outcome::completed;
        break;
    case SessionStatus::Case::failed:
        r.lastTurnOutcome = Outcome::failed;
        break;
    // Leaves the record inactive and without an outcome.
    case SessionStatus::Case::offline:
        break;
    }
    r.channel = item.source == SessionSource::daemon ? Channel::liveSession : Channel::readOnlyMirror;
    const auto updated = epochMs(item.lastActivity);
    // Keeps creation from lying after the last update or after the refresh. With stamp 1000,
    // activity at 900 gives 900, while activity at 1200 gives 1000.
    r.createdAt = std::min(stamp, updated);
    r.updatedAt = updated;
    // Only an active session was seen alive at this refresh; for the others the field stays
    // untouched.
    if (r.active)
        r.lastAliveMs = stamp;
    if (!item.project.empty())
        r.cwd = item.project;
    r.aliasSource = db::ConversationAliasSource::macMirror;
    return r;
}

SessionItem DBSessionListProvider::item(const store::ConversationListRow& row) {
    SessionItem i;
    i.id = row.primarySessionID;
    i.agentId = row.agentID;
    i.agentName = TerminalAgent::forId(row.agentID).displayName;
    i.title = row.title;
    i.project = row.previewFirst.value_or("");
    // The order is the priority: a row with one pending approval shows as waiting even if its last
    // turn is running or failed. Lifecycle counts only when none of these apply, so a completed
    // turn in a live conversation shows as idle.
    if (row.pendingApprovalCount >= 1)
        i.status = SessionStatus::waiting();
    else if (row.lastTurnOutcome == "running")
        i.status = SessionStatus::running();
    else if (row.lastTurnOutcome == "failed")
        i.status = SessionStatus::failed();
    else
        i.status = row.lifecycle == "live" ? SessionStatus::idle() : SessionStatus::done();
    i.lastActivity = SessionItem::Date(std::chrono::milliseconds(row.lastActivityMs));
    i.source = SessionSource::daemon;
    return i;
}

platform::Async<SessionListProviding::Listing> DBSessionListProvider::listSessions(Date now) {
    // Fetched first because it is also the answer for each fallback below.
    auto live = co_await legacy_->listSessions(now);
    auto database = writableDatabase();
    if (!database)
        co_return live;
    // One stamp serves the whole snapshot, so session, machine and snapshot times agree.
    const auto stamp = epochMs(now);

    store::ConversationListSnapshot snapshot;
    for (const auto& i : live.items)
        snapshot.sessions.push_back(record(i, machineID_, stamp));
    store::ConversationMachineRecord machine;
    machine.machineID = machineID_;
    machine.host = platform::HostName::hostName();
    machine.nickname = machine.host;
    machine.platform = "linux";
    machine.lastSeenMs = stamp;
    machine.confirmedByServer = true;
    machine.isOnline = true;
    snapshot.machines = {machine};
    snapshot.now = stamp;
    // Must come before the read below, which is meant to see the sessions of this refresh.
    writer_->write(snapshot);

    std::vector<store::ConversationListRow> rows;
    try {
        rows =
            store::ConversationListReader(*database).all(store::ConversationListView::active, std::nullopt,
                                                         std::nullopt, std::nullopt, pageSize, maximumRows);
    } catch (const std::exception&) {
        // A failed read falls back to the live list rather than showing an empty window.
        co_return live;
    }
    // Points into the live list, which must stay unchanged until the answer is built.
    std::map<std::string, const SessionItem*> byID;
    for (const auto& i : live.items)
        byID.emplace(i.id, &i);
    Listing out;
    out.daemonReachable = live.daemonReachable;
    out.items.reserve(rows.size());
    for (const auto& row : rows) {
        // Order and selection follow the database: a live session appears only if its id is the
        // primary of a row read. The live row is preferred because it holds details such as
        // transcript and terminal that a converted row lacks.
        if (auto found = byID.find(row.primarySessionID); found != byID.end())
            out.items.push_back(*found->second);
        else
            out.items.push_back(item(row));
    }
    co_return out;
}

platform::Async<std::vector<SessionItem>> DBSessionListProvider::archivedItems(Date) {
    std::vector<SessionItem> out;
    auto database = writableDatabase();
    if (!database)
        co_return out;
    try {
        for (const auto& row :
             store::ConversationListReader(*database).all(store::ConversationListView::archived, std::nullopt,
                                                          std::nullopt, std::nullopt, pageSize, maximumRows))
            out.push_back(item(row));
    } catch (const std::exception&) {
        // Drops rows already converted when a later one fails, so the answer is either complete or
        // empty.
        out.clear();
    }
    co_return out;
}

} // namespace zentrova::app
