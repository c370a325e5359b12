/*
 * Collapses session rows that belong to one conversation and later puts their messages back
 * together. Folding converts every row to an identity member, lets the conversation identity
 * decide which rows are superseded, and stores the resulting chain and the other rows inside the
 * primary. Owner lookup and reading order then work from that stored chain alone, and merging
 * takes it with the transcripts keyed by member id.
 */
#include "app/SessionsWindow/ConversationFolder.hpp"

#include "domain/ConversationIdentity.hpp"
#include "kit/Sync/ConversationTimelineReader.hpp"

#include <algorithm>

namespace zentrova::app {

namespace {

using Channel = domain::ConversationMember::Channel;
using LocalRow = kit::ConversationTimelineReader::LocalRow;

// Serves only the merge order: the merged message keeps its own kind, so nothing is lost when
// other kinds collapse to one role here.
LocalRow::Role role(SessionWindowMessage::Kind kind) {
    switch (kind) {
    case SessionWindowMessage::Kind::user:
        return LocalRow::Role::user;
    case SessionWindowMessage::Kind::agent:
        return LocalRow::Role::agent;
    default:
        return LocalRow::Role::other;
    }
}

} // namespace

domain::ConversationMember ConversationFolder::member(const SessionItem& item) {
    domain::ConversationMember m;
    m.id = item.id;
    m.machineID = "this-mac";
    m.agentFlavor = item.agentId;
    // Rows showing the same transcript get equal keys, made of the transcript kind, a colon and
    // its session id; a row without a transcript has no key.
    if (item.transcript)
        m.nativeKeys = {std::string(rawValue(item.transcript->kind)) + ":" + item.transcript->sessionId};
    m.continuesSessionID = item.continuesItemID;
    // The terminal is tested first, so a daemon row that also has a terminal counts as a bridge
    // mirror, not as a live session.
    m.channel = item.terminal                          ? Channel::bridgeMirror
                : item.source == SessionSource::daemon ? Channel::liveSession
                                                       : Channel::readOnlyMirror;
    switch (item.status.value) {
    case SessionStatus::Case::waiting:
    case SessionStatus::Case::running:
    case SessionStatus::Case::idle:
    case SessionStatus::Case::possiblyStuck:
        m.active = true;
        break;
    default:
        m.active = false;
    }
    m.updatedAt = SessionItem::milliseconds(item.lastActivity);
    // Without a creation time the last activity stands in, making both stamps equal.
    m.createdAt = SessionItem::milliseconds(item.createdAt.value_or(item.lastActivity));
    return m;
}

std::vector<SessionItem> ConversationFolder::fold(const std::vector<SessionItem>& items) {
    std::vector<domain::ConversationMember> members;
    members.reserve(items.size());
    for (const auto& item : items)
        members.push_back(member(item));
    const auto index =
        domain::ConversationIdentity::build(members, {}, [](const std::string&) { return true; });
    // With nothing superseded the rows go back as they came, without a chain being set on them.
    if (index.supersededIDs.empty())
        return items;
    // Holds pointers into the caller's list, which stays unchanged while the output is built from
    // copies. For duplicate ids the first row wins.
    std::map<std::string, const SessionItem*> byID;
    for (const auto& item : items)
        byID.emplace(item.id, &item);
    std::vector<SessionItem> out;
    for (const auto& item : items) {
        if (index.supersededIDs.count(item.id))
            continue;
        auto chainIDs = index.memberIDs.find(item.id);
        if (chainIDs == index.memberIDs.end() || chainIDs->second.size() < 2) {
            out.push_back(item);
            continue;
        }
        auto primary = item;
        primary.chain = domain::ConversationChain(item.id, chainIDs->second);
        // The copy may already carry members from an earlier fold; without clearing, they would be
        // listed twice.
        primary.chainMembers.clear();
        for (const auto& id : chainIDs->second) {
            if (id == item.id)
                continue;
            if (auto found = byID.find(id); found != byID.end()) {
                primary.chainMembers.push_back(*found->second);
                // The folded row is as recent as its latest member: a primary last active at 10:00
                // with a member at 10:05 shows 10:05.
                primary.lastActivity = std::max(primary.lastActivity, found->second->lastActivity);
            }
        }
        out.push_back(std::move(primary));
    }
    return out;
}

std::optional<SessionItem> ConversationFolder::owner(const std::string& id,
                                                     const std::vector<SessionItem>& items) {
    // A row with the id itself is looked for through the whole list first, so it wins even when an
    // earlier row's chain also holds that id.
    for (const auto& item : items)
        if (item.id == id)
            return item;
    for (const auto& item : items)
        if (item.chain && item.chain->contains(id))
            return item;
    return std::nullopt;
}

std::vector<SessionItem> ConversationFolder::readOrder(const SessionItem& item) {
    if (!item.chain)
        return {item};
    std::map<std::string, const SessionItem*> byID;
    byID.emplace(item.id, &item);
    for (const auto& m : item.chainMembers)
        byID.emplace(m.id, &m);
    std::vector<SessionItem> out;
    // Chain ids for which no row was stored are skipped, so the result can be shorter than the
    // chain.
    for (const auto& id : item.chain->memberIDs())
        if (auto found = byID.find(id); found != byID.end())
            out.push_back(*found->second);
    return out;
}

SessionWindowTranscript
ConversationFolder::merge(const domain::ConversationChain& chain,
                          const std::map<std::string, SessionWindowTranscript>& transcripts) {
    std::map<std::string, std::vector<LocalRow>> rows;
    bool truncated = false;
    for (const auto& [id, transcript] : transcripts) {
        auto& list = rows[id];
        // Every message is added, unfiltered, so that a row's index here equals its index in the
        // transcript; the lookup after the merge depends on that.
        for (const auto& m : transcript.messages)
            list.push_back({role(m.kind), m.text, 0, false});
        truncated = truncated || transcript.truncated;
    }
    SessionWindowTranscript out;
    const auto positions = kit::ConversationTimelineReader::mergeLocal(chain, rows);
    for (std::size_t p = 0; p < positions.size(); ++p) {
        auto found = transcripts.find(positions[p].memberID);
        if (found == transcripts.end() || positions[p].index >= found->second.messages.size())
            continue;
        const auto& m = found->second.messages[positions[p].index];
        // The id is the position in the merged timeline, not a count of messages added: if
        // position 1 of three is skipped, the ids are 0 and 2.
        out.messages.push_back({static_cast<std::int64_t>(p), m.kind, m.text, std::nullopt, std::nullopt});
    }
    out.truncated = truncated;
    return out;
}

} // namespace zentrova::app
