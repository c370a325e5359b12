// The in-memory timelines of the sessions the phone has open: one live relay message applied at a
// time, single rows appended in timeline order, the live window of relay rows trimmed by what is
// committed, the queued outgoing messages shown as local rows, and the outbox matched against the
// relay rows so that delivered messages leave it.

#include "kit/Messages/MessageJSONValue.hpp"
#include "kit/Models/AgentStateValue.hpp"
#include "kit/SessionCrypto.hpp"
#include "kit/SyncEngine/SyncCoordinator.hpp"
#include "platform/text/Text.hpp"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace zentrova::kit {

namespace {

MessageDeliveryState pendingState(const PersistedOutboxMessage& message) {
    if (!message.deliveryState)
        return MessageDeliveryState::queued;
    switch (*message.deliveryState) {
    case OutboxDeliveryState::queued:
        return MessageDeliveryState::queued;
    case OutboxDeliveryState::sending:
        return MessageDeliveryState::sending;
    case OutboxDeliveryState::failed:
        return MessageDeliveryState::failed;
    }
    return MessageDeliveryState::queued;
}

bool isAttachment(const PersistedOutboxMessage& message) {
    return message.isAttachment.value_or(false);
}

/// The last `limit` user-perceived characters of `text`.
std::string textTail(const std::string& text, std::size_t limit) {
    if (text.size() <= limit)
        return text;
    auto characters = platform::text::characters(text);
    if (characters.size() <= limit)
        return text;
    std::string tail;
    for (auto it = characters.end() - static_cast<std::ptrdiff_t>(limit); it != characters.end(); ++it)
        tail += *it;
    return tail;
}

/// The decrypted plaintext of a base64 ciphertext; nothing when either step fails.
std::optional<platform::Bytes> openCiphertext(const SessionCrypto& crypto, const std::string& base64) {
    auto sealed = SessionCrypto::decodeBase64(base64);
    if (!sealed || !crypto.encryptor())
        return std::nullopt;
    try {
        return crypto.encryptor()->decrypt(*sealed);
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace

bool SyncCoordinator::timelineOrder(const TimelineMessage& a, const TimelineMessage& b) {
    return a.seq != b.seq ? a.seq < b.seq : a.createdAt < b.createdAt;
}

TimelineMessage SyncCoordinator::outboxRow(const PersistedOutboxMessage& message) {
    TimelineMessage row;
    row.id = message.localId;
    row.seq = TimelineMessage::outboxSeq;
    row.localId = message.localId;
    row.createdAt = message.createdAt;
    row.role = TimelineRole::user;
    row.text = message.plaintext;
    row.isEncryptedPlaceholder = false;
    row.deliveryState = pendingState(message);
    row.isTurnEnd = false;
    row.isReceiptOnly = false;
    row.bodyFingerprint = 0;
    return row;
}

void SyncCoordinator::applyLiveMessage(const std::string& sessionId, const SessionMessage& message,
                                       const SessionCrypto& crypto, SummaryRebuild rebuild) {
    assertOnStrand();
    // Read before this message changes anything: the touched rebuild needs the rest as last built.
    const bool touchedOnly = rebuild == SummaryRebuild::touched && summariesMatchInputs();
    const auto rebuildSummaries = [this, touchedOnly, &sessionId] {
        if (!touchedOnly) {
            rebuildApprovalsAndSessions();
            return;
        }
        touchedSummaries.insert(sessionId);
        rebuildTouchedSummaries();
    };
    // The message is opened at most once, for the turn's state and for its row.
    struct Opened {
        bool decrypted = false;
        std::optional<MessageJSONValue> value;
        const platform::JsonValue::Object* object() const { return value ? value->objectValue() : nullptr; }
    };
    std::optional<Opened> opened;
    const auto open = [&]() -> const Opened& {
        if (!opened) {
            opened.emplace();
            std::optional<platform::Bytes> plain;
            try {
                plain = crypto.decryptMessage(message);
            } catch (...) {
                // Content that does not open: nothing about the turn, the placeholder row.
            }
            if (plain) {
                opened->decrypted = true;
                opened->value = MessageJSONValue::decodeText(platform::textOf(*plain));
            }
        }
        return *opened;
    };
    const auto row = [&] {
        const Opened& o = open();
        return decodeTimeline(message, o.decrypted, o.object());
    };

    if (auto record = sessionRecords.find(sessionId); record != sessionRecords.end()) {
        const std::int64_t oldSeq = record->second.seq;
        record->second.seq = std::max(record->second.seq, message.seq);
        record->second.updatedAt = std::max(record->second.updatedAt, message.createdAt);
        if (message.seq >= oldSeq) {
            const std::optional<bool> thinking = lifecycleThinking(open().object());
            if (thinking) {
                SessionActivity activity;
                if (auto known = activities.find(sessionId); known != activities.end()) {
                    activity.active = known->second.active;
                    activity.activeAt = known->second.activeAt;
                } else {
                    activity.active = record->second.active;
                    activity.activeAt = record->second.activeAt;
                }
                activity.thinking = *thinking;
                activity.receivedAt = clock.now();
                activities.insert_or_assign(sessionId, activity);
                if (*thinking)
                    scheduleThinkingExpiry(sessionId);
                else
                    persistMessages(sessionId);
            }
        }
    }

    if (openTimelines.contains(sessionId) && detailCacheGate->shouldAppendLiveMessage(sessionId)) {
        auto last = lastSequence.find(sessionId);
        if (last != lastSequence.end() && message.seq == last->second + 1) {
            appendTimeline(sessionId, message, row());
            lastSequence[sessionId] = message.seq;
            persistMessages(sessionId);
            reconcileOutboxWithServer(sessionId);
            rebuildSummaries();
            return;
        }
        std::vector<SessionMessage> incoming{message};
        auto current = std::move(openTimelines[sessionId]);
        auto currentRaw = std::move(rawTimelines[sessionId]);
        auto merged = mergeTimeline(std::move(current), std::move(currentRaw), incoming, crypto);
        openTimelines[sessionId] = std::move(merged.timeline);
        rawTimelines[sessionId] = std::move(merged.raw);
        trimLiveWindow(sessionId);
        reconcileOutboxWithServer(sessionId);
        overlayOutbox(sessionId);
        rebuildSummaries();
        // A repeat of what the timeline already reaches, or an unnumbered start, needs no catch-up.
        last = lastSequence.find(sessionId);
        const bool covered = last != lastSequence.end() ? last->second >= message.seq : message.seq < 1;
        if (!covered) {
            std::weak_ptr<SyncCoordinator> weak = weak_from_this();
            platform::Runtime::spawn(strand(), [weak, sessionId]() -> platform::Async<void> {
                auto engine = weak.lock();
                if (!engine)
                    co_return;
                co_await engine->catchUp(sessionId);
            });
        }
        return;
    }

    auto live = liveAgentTexts.find(sessionId);
    const bool older = live != liveAgentTexts.end() ? live->second.seq > message.seq : message.seq < 0;
    if (!older) {
        const auto decoded = row();
        if (decoded.role == TimelineRole::agent && !decoded.isEncryptedPlaceholder &&
            !platform::text::isBlank(decoded.text))
            liveAgentTexts.insert_or_assign(
                sessionId,
                LiveAgentText{message.seq, textTail(decoded.text, liveAgentTextLimit), message.createdAt});
    }
    rebuildSummaries();
}

void SyncCoordinator::appendTimeline(const std::string& sessionId, const SessionMessage& message,
                                     TimelineMessage row) {
    assertOnStrand();
    appendTimeline(sessionId, std::move(row));
    auto& raw = rawTimelines[sessionId];
    if (!raw.empty() && raw.back().seq < message.seq)
        raw.push_back(message);
    else if (std::none_of(raw.begin(), raw.end(),
                          [&](const SessionMessage& m) { return m.id == message.id; }))
        raw.push_back(message);
    trimLiveWindow(sessionId);
}

void SyncCoordinator::appendTimeline(const std::string& sessionId, TimelineMessage message) {
    assertOnStrand();
    auto& rows = openTimelines[sessionId];
    if (!message.localId && message.seq != TimelineMessage::outboxSeq && !rows.empty() &&
        timelineOrder(rows.back(), message)) {
        rows.push_back(std::move(message));
        return;
    }
    auto found = std::find_if(rows.begin(), rows.end(), [&](const TimelineMessage& row) {
        return row.id == message.id || (row.localId && message.localId && *row.localId == *message.localId);
    });
    if (found == rows.end()) {
        rows.push_back(std::move(message));
    } else {
        const bool replaceable = found->seq == TimelineMessage::outboxSeq || found->isReceiptOnly;
        if (!replaceable || message.seq == TimelineMessage::outboxSeq)
            return;
        *found = std::move(message);
    }
    rows = stableSorted(std::move(rows), timelineOrder);
}

void SyncCoordinator::trimLiveWindow(const std::string& sessionId) {
    assertOnStrand();
    auto rawEntry = rawTimelines.find(sessionId);
    if (rawEntry == rawTimelines.end() || rawEntry->second.size() < liveWindowBound)
        return;
    auto& raw = rawEntry->second;
    const std::size_t excess = raw.size() - liveWindowKeep;
    auto committedEntry = committedMessageIDs.find(sessionId);
    std::size_t drop = 0;
    if (committedEntry != committedMessageIDs.end())
        while (drop < excess && committedEntry->second.contains(raw[drop].id))
            ++drop;
    if (drop < excess)
        trimPending.insert(sessionId);
    if (drop == 0)
        return;
    std::unordered_set<std::string> dropped;
    dropped.reserve(drop);
    for (std::size_t i = 0; i < drop; ++i) {
        dropped.insert(raw[i].id);
        committedEntry->second.erase(raw[i].id);
    }
    raw.erase(raw.begin(), raw.begin() + static_cast<std::ptrdiff_t>(drop));
    if (auto open = openTimelines.find(sessionId); open != openTimelines.end())
        std::erase_if(open->second, [&](const TimelineMessage& row) { return dropped.contains(row.id); });
    if (auto cache = rawChatCache.find(sessionId); cache != rawChatCache.end() && !cache->second.empty())
        for (const auto& id : dropped)
            cache->second.erase(id);
    if (!raw.empty()) {
        auto lowest =
            std::min_element(raw.begin(), raw.end(),
                             [](const SessionMessage& a, const SessionMessage& b) { return a.seq < b.seq; });
        oldestSequence[sessionId] = lowest->seq;
    }
    olderExhausted.erase(sessionId);
}

std::vector<TimelineMessage> SyncCoordinator::deliveryTimeline(const std::string& sessionId) {
    assertOnStrand();
    std::vector<TimelineMessage> rows;
    if (auto open = openTimelines.find(sessionId); open != openTimelines.end())
        rows = open->second;
    const auto* pending = sends.records(sessionId);
    if (pending == nullptr || pending->empty())
        return rows;
    std::unordered_set<std::string> shown;
    for (const auto& row : rows)
        if (row.localId)
            shown.insert(*row.localId);
    for (const auto& message : *pending)
        if (!isAttachment(message) && !shown.contains(message.localId))
            rows.push_back(outboxRow(message));
    return rows;
}

void SyncCoordinator::overlayOutbox(const std::string& sessionId) {
    assertOnStrand();
    if (!rawTimelines.contains(sessionId) && !openTimelines.contains(sessionId))
        return;
    const auto* pending = sends.records(sessionId);
    if (pending == nullptr || pending->empty())
        return;
    std::vector<TimelineMessage> rows;
    if (auto open = openTimelines.find(sessionId); open != openTimelines.end())
        rows = std::move(open->second);
    std::unordered_set<std::string> served;
    if (auto raw = rawTimelines.find(sessionId); raw != rawTimelines.end())
        for (const auto& message : raw->second)
            if (message.localId)
                served.insert(*message.localId);
    std::unordered_map<std::string, std::size_t> index;
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].localId)
            index.try_emplace(*rows[i].localId, i);
    bool appended = false;
    for (const auto& message : *pending) {
        if (served.contains(message.localId))
            continue;
        if (auto known = index.find(message.localId); known != index.end()) {
            auto& row = rows[known->second];
            const auto state = pendingState(message);
            if (row.seq == TimelineMessage::outboxSeq && row.deliveryState != state)
                row.deliveryState = state;
            continue;
        }
        if (isAttachment(message))
            continue;
        index.emplace(message.localId, rows.size());
        rows.push_back(outboxRow(message));
        appended = true;
    }
    if (appended)
        rows = stableSorted(std::move(rows), timelineOrder);
    openTimelines[sessionId] = std::move(rows);
}

void SyncCoordinator::reconcileOutboxWithServer(const std::string& sessionId) {
    assertOnStrand();
    const auto* pendingEntry = sends.records(sessionId);
    if (pendingEntry == nullptr || pendingEntry->empty())
        return;
    const auto& pending = *pendingEntry;
    std::unordered_map<std::string, const EncryptedEnvelope*> server;
    if (auto raw = rawTimelines.find(sessionId); raw != rawTimelines.end())
        for (const auto& message : raw->second)
            if (message.localId)
                server.insert_or_assign(*message.localId, &message.content);
    std::vector<const PersistedOutboxMessage*> matched;
    for (const auto& message : pending)
        if (server.contains(message.localId))
            matched.push_back(&message);
    if (matched.empty())
        return;
    const auto sessionCrypto = crypto(sessionId);

    auto confirmed = [&](const PersistedOutboxMessage& message) {
        const EncryptedEnvelope& copy = *server.at(message.localId);
        if (!sessionCrypto || copy.t != "encrypted")
            return false;
        auto served = openCiphertext(*sessionCrypto, copy.c);
        if (!served)
            return false;
        if (copy.c == message.encryptedContent)
            return true;
        // The relay may hold the same message sealed again: compare what both say.
        auto queued = openCiphertext(*sessionCrypto, message.encryptedContent);
        if (!queued)
            return false;
        auto servedValue = AgentStateValue::decodeText(platform::textOf(*served));
        auto queuedValue = AgentStateValue::decodeText(platform::textOf(*queued));
        return servedValue && queuedValue && *servedValue == *queuedValue;
    };

    std::set<std::string> conflictGroups;
    std::vector<const PersistedOutboxMessage*> agreeing;
    for (const auto* message : matched) {
        if (confirmed(*message))
            agreeing.push_back(message);
        else
            conflictGroups.insert(message->sendGroup());
    }
    // Read before the review below rewrites the outbox entry.
    std::set<std::string> delivered;
    std::vector<std::string> resent;
    for (const auto* message : agreeing) {
        if (conflictGroups.contains(message->sendGroup()))
            continue;
        delivered.insert(message->localId);
        if (message->resentCandidate.value_or(false))
            resent.push_back(message->localId);
    }
    if (!conflictGroups.empty()) {
        std::set<std::string> toReview;
        for (const auto& message : pending)
            if (conflictGroups.contains(message.sendGroup()) &&
                message.review != PersistedOutboxMessage::Review::unconfirmed)
                toReview.insert(message.localId);
        if (!toReview.empty())
            failUnusableSend(sessionId, toReview, true, std::nullopt);
    }
    if (delivered.empty())
        return;
    recordResent(sessionId, resent);
    // failUnusableSend may have rewritten the entry: the outbox looks it up again.
    sends.removeDelivered(sessionId, delivered);
}

bool SyncCoordinator::isTurnRunning(const std::string& sessionId) {
    assertOnStrand();
    auto activity = activities.find(sessionId);
    return activity != activities.end() && activity->second.thinking &&
           clock.now() - activity->second.receivedAt < thinkingWindow;
}

} // namespace zentrova::kit
