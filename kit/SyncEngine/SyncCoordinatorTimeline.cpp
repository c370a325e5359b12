// The sync engine's timeline decoding: one relay message to a timeline row and to a raw chat row, the
// reply text, preview, role and turn end read out of every content shape agents write, merging a batch
// of relay messages into an open timeline, the transcript page the computer's session window reads, the
// user-set title and the reason a session cannot be read.

#include "kit/Messages/MessageJSONValue.hpp"
#include "kit/Messages/MessageNormalizer.hpp"
#include "kit/SessionCrypto.hpp"
#include "kit/SyncEngine/SyncCoordinator.hpp"
#include "platform/crypto/Bytes.hpp"
#include "platform/text/Text.hpp"

#include <algorithm>
#include <functional>
#include <set>
#include <unordered_map>
#include <unordered_set>

namespace zentrova::kit {

namespace {

using Object = platform::JsonValue::Object;
using Json = MessageJSONValue;

// Row text for a message that cannot be decrypted; it is shown with its own role and the
// placeholder flag, so code should test those and not this text.
constexpr std::string_view undecryptableText = "无法解密";
constexpr std::string_view genericPreview = "消息";

// A missing key, a value of another type and an empty string all count as false, so an empty
// parent or subagent id does not hide a message.
bool isNonEmptyString(const Object& object, std::string_view key) {
    const auto* value = Json::string(object, key);
    return value != nullptr && !value->empty();
}

bool equals(const std::string* value, std::string_view expected) {
    return value != nullptr && *value == expected;
}

// Agents write the event with a hyphen or an underscore, and both have to count or a finished turn
// would seem to go on.
bool isTurnEndEvent(std::string_view t) {
    return t == "turn-end" || t == "turn_end";
}

/// The message's JSON object, nothing for a plaintext that is not one.
std::optional<MessageJSONValue> decodedObject(const platform::Bytes& plain) {
    // Returns the value and not a pointer to its object, since that object lives inside the value;
    // the caller must keep the value while it uses the pointer.
    auto value = MessageJSONValue::decodeText(platform::textOf(plain));
    if (!value || value->objectValue() == nullptr)
        return std::nullopt;
    return value;
}

/// The trailing text blocks of an assistant message, joined in document order.
std::string trailingTextBlocks(const platform::JsonValue::Array& blocks) {
    // Walks from the end and stops at the first block that is not plain text. For text "a", a tool
    // call, text "b ", text "c" it collects "c" and "b ", joins them in reverse without a
    // separator and returns "b c". If the last block is a tool call, the result is empty.
    std::vector<const std::string*> collected;
    for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) {
        // Relies on each block being an object, which outputReplyText checks before calling; a
        // null objectValue would be dereferenced here.
        const auto& block = *it->objectValue();
        const auto* text = Json::string(block, "text");
        if (block.empty() || !equals(Json::string(block, "type"), "text") ||
            Json::isTrue(block, "thinking") || text == nullptr)
            break;
        collected.push_back(text);
    }
    std::string joined;
    for (auto it = collected.rbegin(); it != collected.rend(); ++it)
        joined += **it;
    return platform::text::trim(joined, platform::text::isWhiteSpace);
}

std::string outputReplyText(const Object& data) {
    if (!equals(Json::string(data, "type"), "assistant"))
        return {};
    // Meta entries, compact summaries, API error messages and messages that belong to a parent
    // tool use are not the agent's own reply, so they give an empty text.
    if (Json::isTrue(data, "isMeta") || Json::isTrue(data, "isCompactSummary") ||
        Json::isTrue(data, "isApiErrorMessage") || isNonEmptyString(data, "parent_tool_use_id"))
        return {};
    const auto* message = Json::object(data, "message");
    if (message == nullptr)
        return {};
    const auto* role = Json::string(*message, "role");
    // A missing role is accepted, as the outer type already says assistant; only a different role
    // rules the message out.
    if (role != nullptr && *role != "assistant")
        return {};
    const auto* blocks = Json::array(*message, "content");
    if (blocks == nullptr)
        return {};
    // One block that is not an object discards the whole reply. This is the precondition
    // trailingTextBlocks depends on.
    for (const auto& block : *blocks)
        if (block.objectValue() == nullptr)
            return {};
    return trailingTextBlocks(*blocks);
}

std::string dataReplyText(const Object& data) {
    // A string type settles the matter: "message" gives the message text and any other type gives
    // nothing. Only data without a string type is read as an event.
    if (const auto* dataType = Json::member(data, "type"); dataType != nullptr && dataType->stringValue()) {
        if (*dataType->stringValue() != "message")
            return {};
        const auto* message = Json::string(data, "message");
        return message != nullptr ? *message : std::string();
    }
    const auto* ev = Json::object(data, "ev");
    if (ev == nullptr || !equals(Json::string(*ev, "t"), "text") || Json::isTrue(*ev, "thinking") ||
        equals(Json::string(data, "role"), "user"))
        return {};
    const auto* text = Json::string(*ev, "text");
    return text != nullptr ? *text : std::string();
}

// Fills in what the relay knows without decrypting. The role, text, turn end, placeholder flag and
// fingerprint are left for decodeTimeline to set.
TimelineMessage timelineShell(const SessionMessage& message) {
    TimelineMessage row;
    row.id = message.id;
    row.seq = message.seq;
    row.localId = message.localId;
    row.createdAt = message.createdAt;
    row.deliveryState = MessageDeliveryState::delivered;
    row.isReceiptOnly = false;
    return row;
}

// updatedAt is left out on purpose: replaceKnown compares it separately, with a stricter rule when
// the bodies are equal.
bool sameRelayBody(const SessionMessage& a, const SessionMessage& b) {
    return a.id == b.id && a.seq == b.seq && a.localId == b.localId && a.content.t == b.content.t &&
           a.content.c == b.content.c && a.createdAt == b.createdAt;
}

} // namespace

// Besides blank roles, it rejects the names rawChatMessage itself assigns to unreadable,
// unsupported and gap rows, so a decrypted message that carries one of them is not taken for a
// displayable role.
bool SyncCoordinator::isDisplayRole(std::string_view role) {
    if (platform::text::trim(role, platform::text::isWhiteSpace).empty())
        return false;
    return role != RawChatMessage::undecryptableRole && role != RawChatMessage::unsupportedFormatRole &&
           role != RawChatMessage::historyGapRole;
}

// Two kinds of nothing must be kept apart. No value means that the object is not a session
// envelope and the caller should use the general readers; the quiet projection means that it is
// one but has nothing to show, and the caller must stop there.
std::optional<SessionProjection>
SyncCoordinator::sessionProjection(const platform::JsonValue::Object* object) {
    if (object == nullptr || !equals(Json::string(*object, "role"), "session"))
        return std::nullopt;
    const SessionProjection quiet;
    const auto* body = Json::object(*object, "content");
    if (body == nullptr)
        return quiet;
    // The event may lie directly in content or one level deeper in content.data; when data is an
    // object, it is the only place looked at.
    if (const auto* data = Json::object(*body, "data"))
        body = data;
    if (isNonEmptyString(*body, "subagent"))
        return quiet;
    const auto* ev = Json::object(*body, "ev");
    const auto* t = ev != nullptr ? Json::string(*ev, "t") : nullptr;
    if (t == nullptr)
        return quiet;
    const auto* speakerValue = Json::string(*body, "role");
    // An envelope without a role is taken as the agent's. The view points into the object, which
    // must outlive it.
    std::string_view speaker = speakerValue != nullptr ? std::string_view(*speakerValue) : "agent";
    const auto* evText = Json::string(*ev, "text");
    std::string text = evText != nullptr ? *evText : std::string();
    if (speaker == "user" && *t == "text")
        return SessionProjection{TimelineRole::user, std::move(text), false, std::nullopt};
    if (speaker != "agent")
        return quiet;
    // Thinking text is kept quiet, while other agent text is shown even when it is empty.
    if (*t == "text") {
        if (Json::isTrue(*ev, "thinking"))
            return quiet;
        return SessionProjection{TimelineRole::agent, std::move(text), false, std::nullopt};
    }
    // The last field is true at a turn start, false at a turn end and unset for plain text, so
    // text alone says nothing about whether a turn is running. A start has the session role; an
    // end has the agent role and also sets endsTurn.
    if (*t == "turn-start" || *t == "turn_start")
        return SessionProjection{TimelineRole::session, {}, false, true};
    if (isTurnEndEvent(*t))
        return SessionProjection{TimelineRole::agent, {}, true, false};
    return quiet;
}

// An empty result stands for every case without a visible reply, such as thinking, side chains,
// subagents and events. The content type selects the reader: "output" goes to outputReplyText,
// other kinds with a data object go to dataReplyText.
std::string SyncCoordinator::agentReplyText(const platform::JsonValue::Object& object) {
    const auto* content = Json::object(object, "content");
    if (content == nullptr)
        return {};
    const auto* kindValue = Json::member(*content, "type");
    const std::string* kind = kindValue != nullptr ? kindValue->stringValue() : nullptr;
    // Content without a type is treated as text. If it has no text string, control falls through
    // to data below, so an untyped message that carries its reply there is still read.
    if (kindValue == nullptr || equals(kind, "text")) {
        if (Json::isTrue(*content, "thinking") || Json::isTrue(*content, "isSidechain") ||
            isNonEmptyString(*content, "subagent"))
            return {};
        if (const auto* text = Json::string(*content, "text"))
            return *text;
    } else if (equals(kind, "event")) {
        return {};
    }
    const auto* data = Json::object(*content, "data");
    if (data == nullptr || isNonEmptyString(*data, "subagent") || Json::isTrue(*data, "isSidechain"))
        return {};
    if (equals(kind, "output"))
        return outputReplyText(*data);
    return dataReplyText(*data);
}

// A session envelope is decided by its projection alone. For others only the agent role can end a
// turn, and an event name in data.ev takes precedence over data.type.
bool SyncCoordinator::isTurnEnd(const platform::JsonValue::Object* object) {
    if (auto projection = sessionProjection(object))
        return projection->endsTurn;
    if (object == nullptr || !equals(Json::string(*object, "role"), "agent"))
        return false;
    const auto* content = Json::object(*object, "content");
    const auto* data = content != nullptr ? Json::object(*content, "data") : nullptr;
    if (data == nullptr)
        return false;
    if (const auto* ev = Json::object(*data, "ev"))
        if (const auto* t = Json::string(*ev, "t"))
            return isTurnEndEvent(*t);
    const auto* dataType = Json::string(*data, "type");
    if (dataType == nullptr)
        return false;
    if (*dataType == "task_complete" || *dataType == "turn_aborted")
        return true;
    // "result" counts only inside output content; with another content type the same data leaves
    // the turn open. content cannot be null here, because data was read from it.
    return *dataType == "result" && equals(Json::string(*content, "type"), "output");
}

// A missing, blank or reserved role falls back to session, and so does an unknown one such as
// "system".
TimelineRole SyncCoordinator::role(const platform::JsonValue::Object* object) {
    const auto* role = object != nullptr ? Json::string(*object, "role") : nullptr;
    if (role == nullptr || !isDisplayRole(*role))
        return TimelineRole::session;
    if (*role == "user")
        return TimelineRole::user;
    if (*role == "agent")
        return TimelineRole::agent;
    return TimelineRole::session;
}

// Agent messages return their reply text even when it is empty, so tool and event rows get no
// generic label. Other roles take the first string found in content.text, data.message,
// data.output and data.ev.text, and the generic word if there is none.
std::string SyncCoordinator::preview(const platform::JsonValue::Object* object) {
    const auto* role = object != nullptr ? Json::string(*object, "role") : nullptr;
    if (role == nullptr || !isDisplayRole(*role))
        return {};
    if (*role == "agent")
        return agentReplyText(*object);
    if (const auto* content = Json::object(*object, "content")) {
        if (const auto* text = Json::string(*content, "text"))
            return *text;
        if (const auto* data = Json::object(*content, "data")) {
            if (const auto* message = Json::string(*data, "message"))
                return *message;
            if (const auto* output = Json::string(*data, "output"))
                return *output;
            if (const auto* ev = Json::object(*data, "ev"))
                if (const auto* text = Json::string(*ev, "text"))
                    return *text;
        }
    }
    return std::string(genericPreview);
}

// Any failure to decrypt yields a placeholder row instead of an exception, so one bad message does
// not stop a merge. Text that decrypts but is not a JSON object is a different case: it passes a
// null object and becomes an empty session row.
TimelineMessage SyncCoordinator::decodeTimeline(const SessionCrypto& crypto, const SessionMessage& message) {
    platform::Bytes plain;
    try {
        plain = crypto.decryptMessage(message);
    } catch (...) {
        return decodeTimeline(message, false, nullptr);
    }
    auto value = decodedObject(plain);
    // The pointer refers into value, which therefore has to stay alive until the row has been
    // built.
    return decodeTimeline(message, true, value ? value->objectValue() : nullptr);
}

TimelineMessage SyncCoordinator::decodeTimeline(const SessionMessage& message, bool decrypted,
                                                const platform::JsonValue::Object* object) {
    auto row = timelineShell(message);
    if (!decrypted) {
        row.role = TimelineRole::undecryptable;
        row.text = std::string(undecryptableText);
        row.isEncryptedPlaceholder = true;
        row.isTurnEnd = false;
        // Zero marks that no body was read; a readable row gets the hash of its encrypted content
        // instead.
        row.bodyFingerprint = 0;
        return row;
    }
    // The projection supplies role, text and turn end together. The three general readers are used
    // only if the message is not a session envelope.
    if (auto projection = sessionProjection(object)) {
        row.role = projection->role;
        row.text = std::move(projection->text);
        row.isTurnEnd = projection->endsTurn;
    } else {
        row.role = role(object);
        row.text = preview(object);
        row.isTurnEnd = isTurnEnd(object);
    }
    row.isEncryptedPlaceholder = false;
    // Hashed from the sealed text, so it follows changes of the relay body without comparing
    // texts. std::hash promises equal results only within one run of the program, so the value
    // must not be stored and compared in a later one.
    row.bodyFingerprint = static_cast<std::int64_t>(std::hash<std::string>{}(message.content.c));
    return row;
}

// Merges in three steps: index what is there, apply each incoming message in order, then sort
// once. Rows are only replaced in place or appended until the sort, which keeps the positions held
// in localIndex and rawIndex correct. An empty batch returns both lists untouched and unsorted.
TimelineMerge SyncCoordinator::mergeTimeline(std::vector<TimelineMessage> current,
                                             std::vector<SessionMessage> currentRaw,
                                             const std::vector<SessionMessage>& incoming,
                                             const SessionCrypto& crypto) {
    TimelineMerge merged{std::move(current), std::move(currentRaw)};
    if (incoming.empty())
        return merged;
    auto& timeline = merged.timeline;
    auto& raw = merged.raw;
    std::unordered_set<std::string> rawIDs;
    rawIDs.reserve(raw.size() + incoming.size());
    for (const auto& message : raw)
        rawIDs.insert(message.id);
    std::unordered_set<std::string> timelineIDs;
    timelineIDs.reserve(timeline.size() + incoming.size());
    // Maps a local id to its row, so the relay's copy of a message can take the place of the row
    // already shown for it. With duplicates the first row wins.
    std::unordered_map<std::string, std::size_t> localIndex;
    for (std::size_t i = 0; i < timeline.size(); ++i) {
        timelineIDs.insert(timeline[i].id);
        if (timeline[i].localId)
            localIndex.try_emplace(*timeline[i].localId, i);
    }
    // Built the first time a known message comes again; kept in step with later appends.
    std::optional<std::unordered_map<std::string, std::size_t>> rawIndex;
    bool timelineChanged = false;
    bool rawChanged = false;

    auto replaceKnown = [&](const SessionMessage& message) {
        if (!rawIndex) {
            rawIndex.emplace();
            for (std::size_t i = 0; i < raw.size(); ++i)
                rawIndex->try_emplace(raw[i].id, i);
        }
        auto found = rawIndex->find(message.id);
        if (found == rawIndex->end())
            return;
        auto& stored = raw[found->second];
        // With an equal body only a later updatedAt replaces the stored message; with a changed
        // body an equal time is enough. Stored at 5 and arriving at 5, an unchanged message is
        // skipped and a changed one is taken; arriving at 4, both are ignored.
        bool replace = sameRelayBody(message, stored) ? message.updatedAt > stored.updatedAt
                                                      : message.updatedAt >= stored.updatedAt;
        if (!replace)
            return;
        stored = message;
        rawChanged = true;
        auto row = decodeTimeline(crypto, message);
        // timelineIDs knows only that the row exists and not where, so its position has to be
        // searched for.
        auto entry = std::find_if(timeline.begin(), timeline.end(),
                                  [&](const TimelineMessage& t) { return t.id == message.id; });
        if (entry != timeline.end()) {
            *entry = std::move(row);
            timelineChanged = true;
        }
    };

    auto insert = [&](const SessionMessage& message) {
        auto row = decodeTimeline(crypto, message);
        if (row.localId) {
            // The row shown under this local id is overwritten in its slot instead of gaining a
            // second row, so localIndex stays right.
            if (auto optimistic = localIndex.find(*row.localId); optimistic != localIndex.end()) {
                auto& entry = timeline[optimistic->second];
                // Erase has to come before insert: if the old and the new id are the same, the
                // reverse order would drop the id from the set and a later copy would be treated
                // as absent.
                timelineIDs.erase(entry.id);
                timelineIDs.insert(row.id);
                entry = std::move(row);
                timelineChanged = true;
                return;
            }
        }
        // The row exists although the raw message was unknown, or was found by id alone. Only a
        // receipt-only row is filled with the real content; a full row stays as it is.
        if (timelineIDs.contains(row.id)) {
            auto receipt = std::find_if(timeline.begin(), timeline.end(), [&](const TimelineMessage& t) {
                return t.id == row.id && t.isReceiptOnly;
            });
            if (receipt != timeline.end()) {
                *receipt = std::move(row);
                timelineChanged = true;
            }
            return;
        }
        timelineIDs.insert(row.id);
        // The position is recorded before the append, when size() is still the index the new row
        // will get, and before row is moved from.
        if (row.localId)
            localIndex.try_emplace(*row.localId, timeline.size());
        timeline.push_back(std::move(row));
        timelineChanged = true;
    };

    // Each message takes one of three ways: new to raw, it is stored and inserted; known in raw
    // but absent from the timeline, it is only inserted; known in both, it may replace the stored
    // copy. A message that comes twice in one batch takes the first way and then the last.
    for (const auto& message : incoming) {
        if (rawIDs.insert(message.id).second) {
            // If the index is not built yet, nothing needs recording, since building it later
            // covers this message too.
            if (rawIndex)
                rawIndex->try_emplace(message.id, raw.size());
            raw.push_back(message);
            rawChanged = true;
            insert(message);
        } else if (!timelineIDs.contains(message.id)) {
            insert(message);
        } else {
            replaceKnown(message);
        }
    }
    // Sorting must wait until the loop is done, because it moves rows away from their recorded
    // positions. It is skipped when nothing changed.
    if (timelineChanged)
        std::stable_sort(timeline.begin(), timeline.end(),
                         [](const TimelineMessage& a, const TimelineMessage& b) {
                             // The sequence number decides first and the creation time breaks
                             // ties: of two rows with seq 7, one created at 90 comes before one
                             // created at 100. Rows equal in both keep their order.
                             return a.seq != b.seq ? a.seq < b.seq : a.createdAt < b.createdAt;
                         });
    if (rawChanged)
        std::stable_sort(raw.begin(), raw.end(),
                         [](const SessionMessage& a, const SessionMessage& b) { return a.seq < b.seq; });
    return merged;
}

// Gives a row for every message and never throws for a failed decryption. The role tells the
// outcome: undecryptable, unsupported format, or the message's own role with its content.
RawChatMessage SyncCoordinator::rawChatMessage(const SessionMessage& message, const SessionCrypto& crypto) {
    RawChatMessage raw;
    raw.id = message.id;
    raw.seq = message.seq;
    raw.localId = message.localId;
    raw.createdAt = message.createdAt;
    std::optional<platform::Bytes> plain;
    try {
        plain = crypto.decryptMessage(message);
    } catch (...) {
        raw.role = std::string(RawChatMessage::undecryptableRole);
        return raw;
    }
    // Set in advance, so each early return below, for text that is not an object or has no
    // displayable role, leaves the row marked as unsupported.
    raw.role = std::string(RawChatMessage::unsupportedFormatRole);
    auto value = MessageJSONValue::decodeText(platform::textOf(*plain));
    const auto* object = value ? value->objectValue() : nullptr;
    const auto* role = object ? MessageJSONValue::string(*object, "role") : nullptr;
    if (role == nullptr || !isDisplayRole(*role))
        return raw;
    raw.role = *role;
    if (const auto* content = MessageJSONValue::member(*object, "content"))
        raw.content = MessageJSONValue(*content);
    if (const auto* meta = MessageJSONValue::object(*object, "meta")) {
        // Only the exact source "relay" sets the flag; a meta object with another source or none
        // clears it.
        const auto* src = MessageJSONValue::string(*meta, "src");
        raw.isRelay = src != nullptr && *src == "relay";
    }
    return raw;
}

SyncCoordinator::TranscriptPage SyncCoordinator::transcriptPage(const std::vector<SessionMessage>& messages,
                                                                std::string_view sessionID,
                                                                const SessionCrypto& crypto) {
    // The key is captured by reference, which holds because the other overload calls the function
    // only before it returns.
    return transcriptPage(messages, sessionID, [&crypto](const SessionMessage& message) {
        return rawChatMessage(message, crypto);
    });
}

SyncCoordinator::TranscriptPage
SyncCoordinator::transcriptPage(const std::vector<SessionMessage>& messages, std::string_view sessionID,
                                const std::function<RawChatMessage(const SessionMessage&)>& rawOf) {
    // Sorts pointers so the messages are not copied; the caller's list must stay unchanged while
    // the page is built.
    std::vector<const SessionMessage*> sorted;
    sorted.reserve(messages.size());
    for (const auto& message : messages)
        sorted.push_back(&message);
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const SessionMessage* a, const SessionMessage* b) { return a->seq < b->seq; });
    // After the sort the copy with the lowest seq is kept: the same id at seq 3 and seq 5 yields
    // only the one at 3, and the other is not even decoded.
    std::set<std::string> seen;
    std::vector<RawChatMessage> raw;
    for (const auto* message : sorted)
        if (seen.insert(message->id).second)
            raw.push_back(rawOf(*message));
    auto result = MessageNormalizer::normalizeWithSubagents(raw);
    TranscriptPage page;
    page.items = std::move(result.items);
    // Built from the id pairs, which are still intact after only the items were moved out of
    // result.
    std::unordered_map<std::string, std::string> sources(result.sourceMessageIDs.begin(),
                                                         result.sourceMessageIDs.end());
    auto targets = ReplyReadTarget::latest(sessionID, raw, nullptr, page.items, sources);
    // Without an entry for this session the page keeps its default target.
    if (auto it = targets.find(std::string(sessionID)); it != targets.end())
        page.target = it->second;
    return page;
}

// Uses only the items; the reply target worked out along the way is dropped.
std::vector<ChatItem> SyncCoordinator::transcriptItems(const std::vector<SessionMessage>& messages,
                                                       const SessionCrypto& crypto) {
    return transcriptPage(messages, "", crypto).items;
}

std::optional<std::string> SyncCoordinator::customTitle(const std::optional<SessionMetadata>& metadata) {
    if (!metadata)
        return std::nullopt;
    // The bot's name is tried only if the metadata has no name at all. A name of blanks still
    // counts as present, so with the name "  " and a bot called "Helper" the result is no title.
    std::optional<std::string> candidate = metadata->name;
    if (!candidate && metadata->bot)
        candidate = metadata->bot->name;
    if (!candidate)
        return std::nullopt;
    auto trimmed = platform::text::trim(*candidate, platform::text::isWhiteSpace);
    if (trimmed.empty())
        return std::nullopt;
    // A mirrored session may carry a name the user did not choose, so it counts only when
    // nameCustom says so. Sessions that are not mirrored need no such mark.
    if (!metadata->zentrovaMirror || metadata->nameCustom == true)
        return trimmed;
    return std::nullopt;
}

// Only two crypto error codes have a reason of their own. Other codes leave the handler and, like
// a null pointer, which is tested first because it must not be rethrown, end at the old pairing.
SessionUnreadableReason SyncCoordinator::unreadableReason(const std::exception_ptr& error) {
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const SessionCryptoError& cryptoError) {
        if (cryptoError.code == SessionCryptoError::Code::unsupportedVersion)
            return SessionUnreadableReason::needsUpdate;
        if (cryptoError.code == SessionCryptoError::Code::tombstoned)
            return SessionUnreadableReason::destroyed;
    } catch (...) {
        // Any other failure to open a session is read as a pairing that no longer holds.
    }
    return SessionUnreadableReason::oldPairing;
}

} // namespace zentrova::kit
