/*
 * Builds one timeline out of the messages of a chain's member sessions. orderedRows sorts each
 * member's rows and mergeLanes interleaves the members by event time; refAt then reduces each row
 * to the fields handed to RelayDuplicateHider, whose verdict decides which rows merge copies out
 * and which ids hiddenIDs returns. mergeLocal reuses the same interleaving for local rows without
 * hiding duplicates. The intermediate rows are pointers into the caller's data, so the chain and
 * the members must stay unchanged until the result is built.
 */
#include "kit/Sync/ConversationTimelineReader.hpp"

#include "domain/RelayDuplicateHider.hpp"

#include <algorithm>
#include <string_view>

namespace zentrova::kit {

namespace {

using Object = MessageJSONValue::Object;
using Ref = domain::TimelineRowRef;

// The object is static so that the reference stays valid after the return; a local one would
// dangle.
const Object& emptyObject() {
    static const Object empty;
    return empty;
}

// A missing or non-object value becomes the empty object, so nested reads can be chained without
// null checks and simply find nothing at the end.
const Object& objectOr(const Object& parent, std::string_view key) {
    const auto* found = MessageJSONValue::object(parent, key);
    return found ? *found : emptyObject();
}

std::optional<std::string> stringOf(const Object& object, std::string_view key) {
    if (const auto* found = MessageJSONValue::string(object, key))
        return *found;
    return std::nullopt;
}

bool stringIs(const Object& object, std::string_view key, std::string_view expected) {
    const auto* found = MessageJSONValue::string(object, key);
    return found && *found == expected;
}

/// The payload of a "session" message: its "data" object, else the content object itself.
const Object* sessionPayload(const RawChatMessage& message) {
    if (message.role != "session" || !message.content)
        return nullptr;
    const auto* content = message.content->objectValue();
    if (!content)
        return nullptr;
    if (const auto* data = MessageJSONValue::object(*content, "data"))
        return data;
    return content;
}

/// The one element of an array that holds exactly one, when it is an object.
const Object* soleObject(const Object& parent, std::string_view key) {
    const auto* array = MessageJSONValue::array(parent, key);
    if (!array || array->size() != 1)
        return nullptr;
    return array->front().objectValue();
}

// The row keeps the key RelayDuplicateHider derives from the text, not the text itself.
void setText(Ref& ref, const std::string& text) {
    ref.kind = Ref::Kind::text;
    ref.textKey = domain::RelayDuplicateHider::textKey(text);
}

void fillAgentOutput(Ref& ref, const Object& content) {
    const auto& data = objectOr(content, "data");
    const auto& message = objectOr(data, "message");
    const auto* element = soleObject(message, "content");
    // A message whose content holds, say, a text block and a tool_use block returns here with its
    // kind untouched, because no single kind or call id would describe it; refAt can still give it
    // a content hash.
    if (!element)
        return;
    if (stringIs(data, "type", "assistant")) {
        if (stringIs(*element, "type", "text")) {
            if (const auto* text = MessageJSONValue::string(*element, "text"))
                setText(ref, *text);
        } else if (stringIs(*element, "type", "tool_use")) {
            ref.kind = Ref::Kind::toolStart;
            ref.callID = stringOf(*element, "id");
        }
    } else if (stringIs(data, "type", "user") && stringIs(*element, "type", "tool_result")) {
        ref.kind = Ref::Kind::toolEnd;
        // "tool_use_id" repeats the "id" of the tool_use block it answers, so a tool's start and
        // end rows carry the same callID.
        ref.callID = stringOf(*element, "tool_use_id");
    }
}

void fillAgentEvent(Ref& ref, const Object& content) {
    const auto& data = objectOr(content, "data");
    const auto* type = MessageJSONValue::string(data, "type");
    if (!type)
        return;
    if (*type == "message") {
        if (const auto* text = MessageJSONValue::string(data, "message"))
            setText(ref, *text);
    } else if (*type == "tool-call" || *type == "tool_call") {
        ref.kind = Ref::Kind::toolStart;
        ref.callID = stringOf(data, "callId");
        // "callId" wins; "id" is read only when "callId" is missing or not a string.
        if (!ref.callID)
            ref.callID = stringOf(data, "id");
    } else if (*type == "tool-call-result" || *type == "tool_call_result" || *type == "tool-result") {
        ref.kind = Ref::Kind::toolEnd;
        ref.callID = stringOf(data, "callId");
    }
}

void fillSession(Ref& ref, std::int64_t eventTime, const Object& content) {
    // Has to pick the same object as sessionPayload, or a row's time and its other fields would
    // come from different places.
    const auto* data = MessageJSONValue::object(content, "data");
    const Object& payload = data ? *data : content;
    const auto& event = objectOr(payload, "ev");
    // Replaces the created time set by refAt, so the ref carries the same time the row is
    // interleaved by.
    ref.createdMs = eventTime;
    if (const auto* role = MessageJSONValue::string(payload, "role")) {
        if (*role == "user")
            ref.role = Ref::Role::user;
        else if (*role == "agent")
            ref.role = Ref::Role::agent;
    }
    // A row whose "claudeUuid" starts with "dsh-" loses its local id and is given neither a
    // nativeRecordID nor an envelopeID. A row without a "claudeUuid" still gets its envelopeID.
    const auto* uuid = MessageJSONValue::string(payload, "claudeUuid");
    if (uuid && uuid->starts_with("dsh-")) {
        // Rows the computer synthesised carry no ids of the agent's own transcript to compare.
        ref.originLocalID.reset();
    } else {
        if (uuid)
            ref.nativeRecordID = *uuid;
        ref.envelopeID = stringOf(payload, "id");
    }
    const auto* type = MessageJSONValue::string(event, "t");
    if (!type)
        return;
    if (*type == "text") {
        const auto* text = MessageJSONValue::string(event, "text");
        // Thinking text, and text whose payload has a "subagent" key with whatever value, does not
        // become a text row; its kind stays as it was and refAt may give it a content hash
        // instead.
        if (text && !MessageJSONValue::isTrue(event, "thinking") && !payload.contains("subagent"))
            setText(ref, *text);
    } else if (*type == "tool-call-start" || *type == "tool-call-end") {
        ref.kind = *type == "tool-call-start" ? Ref::Kind::toolStart : Ref::Kind::toolEnd;
        ref.callID = stringOf(event, "call");
    } else if (*type == "turn-start") {
        ref.kind = Ref::Kind::turnStart;
    } else if (*type == "turn-end") {
        ref.kind = Ref::Kind::turnEnd;
    }
}

/// One member's rows in their order, with the event time each interleaves by.
struct Lane {
    // Times need not rise within a lane, since orderedRows sorts by seq first and only the head of
    // a lane is compared. Lane A with 10, 5 and lane B with 7 merge to B7, A10, A5, so a member's
    // own order is never broken.
    std::vector<std::int64_t> times;
    std::size_t next = 0;
};

/// K-way merge of the lanes (chain order): the smallest event time at the lanes' heads goes next,
/// equal times to the lane earlier in the chain. Calls `take(lane, index)` per row.
template <typename Take>
void mergeLanes(std::vector<Lane>& lanes, Take&& take) {
    std::size_t left = 0;
    for (const auto& lane : lanes)
        left += lane.times.size();
    // The count of rows left guarantees that some lane still has a head on each turn, so best is
    // not null when take is called.
    for (; left > 0; --left) {
        Lane* best = nullptr;
        std::size_t bestIndex = 0;
        for (std::size_t i = 0; i < lanes.size(); ++i) {
            auto& lane = lanes[i];
            if (lane.next >= lane.times.size())
                continue;
            // Strictly earlier only: on equal times the lane earlier in the chain keeps the turn.
            if (!best || lane.times[lane.next] < best->times[best->next]) {
                best = &lane;
                bestIndex = i;
            }
        }
        take(bestIndex, best->next);
        ++best->next;
    }
}

/// One row of the merged order, pointing into the caller's members.
struct OrderedRow {
    const std::string* memberID = nullptr;
    int memberIndex = 0;
    const RawChatMessage* message = nullptr;
    std::int64_t eventTime = 0;
};

/// Every row of the chain's members in timeline order: each member's rows by (seq, createdAt), the
/// members interleaved by event time. Nothing is copied, and each event time is read once.
std::vector<OrderedRow> orderedRows(const domain::ConversationChain& chain,
                                    const ConversationTimelineReader::Members& members) {
    std::vector<std::vector<OrderedRow>> sorted;
    std::vector<Lane> lanes;
    const auto& ids = chain.memberIDs();
    for (std::size_t i = 0; i < ids.size(); ++i) {
        auto found = members.find(ids[i]);
        // A member missing from the map gets no lane, but the others keep their chain position:
        // with a, b, c and no entry for b, c is lane 1 with memberIndex 2.
        if (found == members.end())
            continue;
        // sorted and lanes grow together, so the lane index that mergeLanes reports also finds the
        // member's row vector.
        auto& rows = sorted.emplace_back();
        rows.reserve(found->second.size());
        for (const auto& message : found->second)
            rows.push_back({&ids[i], static_cast<int>(i), &message, 0});
        // seq decides first: seq 4 created at 200 comes before seq 5 created at 100. Rows equal in
        // both keep their input order because the sort is stable.
        std::stable_sort(rows.begin(), rows.end(), [](const OrderedRow& a, const OrderedRow& b) {
            return a.message->seq != b.message->seq ? a.message->seq < b.message->seq
                                                    : a.message->createdAt < b.message->createdAt;
        });
        auto& lane = lanes.emplace_back();
        lane.times.reserve(rows.size());
        for (auto& row : rows) {
            row.eventTime = ConversationTimelineReader::eventTime(*row.message);
            lane.times.push_back(row.eventTime);
        }
    }
    std::vector<OrderedRow> out;
    mergeLanes(lanes, [&](std::size_t lane, std::size_t index) { out.push_back(sorted[lane][index]); });
    return out;
}

std::vector<Ref> orderedRefs(const std::vector<OrderedRow>& rows);

} // namespace

std::int64_t ConversationTimelineReader::eventTime(const RawChatMessage& message) {
    if (const auto* payload = sessionPayload(message)) {
        // A time that does not fit 64 bits reads as none (the created time stands in).
        if (auto time = MessageJSONValue::integer(*payload, "time"); time && *time > 0)
            return *time;
    }
    // Also reached by messages of other roles and by session times of zero or less.
    return message.createdAt;
}

namespace {

// Declared ahead because ref, which is defined first, calls it.
Ref refAt(const RawChatMessage& message, const std::string& memberID, std::int64_t memberIndex,
          std::int64_t eventTime);

} // namespace

domain::TimelineRowRef ConversationTimelineReader::ref(const RawChatMessage& message,
                                                       const std::string& memberID,
                                                       std::int64_t memberIndex) {
    // Only session rows use the passed event time, so for other roles it is 0 and no payload is
    // searched.
    return refAt(message, memberID, memberIndex, message.role == "session" ? eventTime(message) : 0);
}

namespace {

Ref refAt(const RawChatMessage& message, const std::string& memberID, std::int64_t memberIndex,
          std::int64_t eventTime) {
    Ref ref;
    ref.id = message.id;
    ref.memberID = memberID;
    ref.memberIndex = memberIndex;
    ref.seq = message.seq;
    ref.createdMs = message.createdAt;
    ref.originLocalID = message.localId;
    ref.isRelay = message.isRelay;
    // Missing or non-object content reads as an empty object, so the row still gets its ids, times
    // and known role.
    const Object* contentObject = message.content ? message.content->objectValue() : nullptr;
    const Object& content = contentObject ? *contentObject : emptyObject();
    if (message.role == "user") {
        ref.role = Ref::Role::user;
        if (const auto* text = MessageJSONValue::string(content, "text"))
            setText(ref, *text);
    } else if (message.role == "agent") {
        ref.role = Ref::Role::agent;
        if (stringIs(content, "type", "output"))
            fillAgentOutput(ref, content);
        else if (stringIs(content, "type", "codex") || stringIs(content, "type", "acp"))
            fillAgentEvent(ref, content);
    } else if (message.role == "session") {
        fillSession(ref, eventTime, content);
    }
    // A row that ends up with no more specific kind carries a hash of its whole content in place
    // of a text key or call id.
    if (ref.kind == Ref::Kind::other && message.content)
        ref.contentHash = static_cast<std::int64_t>(message.content->hash());
    return ref;
}

std::vector<Ref> orderedRefs(const std::vector<OrderedRow>& rows) {
    std::vector<Ref> refs;
    refs.reserve(rows.size());
    for (const auto& row : rows)
        refs.push_back(refAt(*row.message, *row.memberID, row.memberIndex, row.eventTime));
    return refs;
}

} // namespace

std::set<std::string> ConversationTimelineReader::hiddenIDs(const domain::ConversationChain& chain,
                                                            const Members& members) {
    return domain::RelayDuplicateHider::hiddenIDs(orderedRefs(orderedRows(chain, members)));
}

std::vector<ConversationRow> ConversationTimelineReader::merge(const domain::ConversationChain& chain,
                                                               const Members& members) {
    const auto rows = orderedRows(chain, members);
    // hidden runs parallel to rows: entry i answers for rows[i], so the refs must be built in the
    // same order and number as the rows.
    const auto hidden = domain::RelayDuplicateHider::hiddenRows(orderedRefs(rows));
    // Only the rows that stay are copied out.
    std::vector<ConversationRow> out;
    out.reserve(static_cast<std::size_t>(std::count(hidden.begin(), hidden.end(), false)));
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (!hidden[i])
            out.push_back({*rows[i].memberID, rows[i].memberIndex, *rows[i].message});
    return out;
}

std::vector<ConversationTimelineReader::Position>
ConversationTimelineReader::mergeLocal(const domain::ConversationChain& chain,
                                       const std::map<std::string, std::vector<LocalRow>>& members) {
    // Local rows are numbered 1, 2, ... in input order, so the (seq, createdAt) sort keeps that order.
    std::vector<const std::string*> laneIDs;
    std::vector<Lane> lanes;
    for (const auto& id : chain.memberIDs()) {
        auto found = members.find(id);
        if (found == members.end())
            continue;
        // Points at the map's own key, which stays in place as long as members is unchanged.
        laneIDs.push_back(&found->first);
        auto& lane = lanes.emplace_back();
        lane.times.reserve(found->second.size());
        for (const auto& row : found->second)
            lane.times.push_back(row.createdMs);
    }
    std::vector<Position> out;
    // Rows are not sorted here, so index is the row's place in the member's input vector.
    mergeLanes(lanes, [&](std::size_t lane, std::size_t index) { out.push_back({*laneIDs[lane], index}); });
    return out;
}

std::vector<RawChatMessage>
ConversationTimelineReader::displayMessages(const std::vector<ConversationRow>& rows) {
    std::vector<RawChatMessage> out;
    out.reserve(rows.size());
    for (const auto& row : rows) {
        out.push_back(row.message);
        // The seqs of different members can repeat or fall across merged rows, so the copies are
        // renumbered: 7, 3, 8 become 1, 2, 3. Taking the size after the push makes the first one
        // 1. The input rows keep their original seq.
        out.back().seq = static_cast<std::int64_t>(out.size());
    }
    return out;
}

} // namespace zentrova::kit
