/*
 * Carries a reply through two slots: a text signal fills waiting, and the end of the turn moves it
 * to ready, where it stays until it is published, replaced or given up. sync() drives a pass: it
 * copies the tracker out of the session state, lets consume() apply the signals and name a due
 * delivery, publishes that, and stores the tracker back. The slots hold only sequence and line,
 * not the text, so a delivery from an earlier pass is read back from the relay and reduced to its
 * excerpt by restoredText(). Each failed attempt goes through deferDelivery().
 */
#include "app/Sessions/MirrorReplyTracker.hpp"

#include "app/Sessions/MirrorPresence.hpp"
#include "app/Sessions/MirrorSessionState.hpp"
#include "app/Sessions/MirrorStateJson.hpp"
#include "kit/Mirror/MirrorSessionWriter.hpp"
#include "platform/Json.hpp"
#include "platform/runtime/Cancellation.hpp"
#include "platform/text/Text.hpp"

namespace zentrova::app {

namespace {

platform::Json encodeReceipt(const MirrorReplyTracker::Receipt& receipt) {
    return {{"sequence", receipt.sequence},
            {"line", receipt.line},
            {"receivedAt", MirrorTime::referenceSeconds(receipt.receivedAt)}};
}

// A missing or null receipt means an empty slot, but one that is present must be complete, or the
// decoding throws.
std::optional<MirrorReplyTracker::Receipt> decodeReceipt(const platform::Json& object, std::string_view key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        return std::nullopt;
    }
    platform::json::requireObject(*it, key);
    return MirrorReplyTracker::Receipt{platform::json::requiredInt(*it, "sequence"),
                                       platform::json::requiredInt(*it, "line"),
                                       mirrorjson::requiredTime(*it, "receivedAt")};
}

} // namespace

std::optional<std::string> MirrorReplyTracker::excerpt(const std::string& text) {
    const std::string joined = platform::text::collapse(text, platform::text::isWhiteSpace);
    if (joined.empty()) {
        return std::nullopt;
    }
    // Judged by the first character alone, so prose that opens with a bracket is turned away as
    // well.
    if (joined.front() == '{' || joined.front() == '[' || joined.front() == '<') {
        return std::nullopt;
    }
    if (joined.find("```") != std::string::npos) {
        return std::nullopt;
    }
    // The ellipsis counts towards the limit: 80 characters stay as they are, while 81 become 79
    // plus the ellipsis, 80 again.
    if (platform::text::characterCount(joined) >= 81) {
        return platform::text::prefixCharacters(joined, 79) + "…";
    }
    return joined;
}

std::optional<MirrorReplyTracker::Delivery>
MirrorReplyTracker::consume(const std::vector<MirrorReplySignal>& signals,
                            const std::map<std::string, std::int64_t>& sequences, const std::string& nativeID,
                            WallTime now) {
    // Only a reply whose turn has not ended expires; one in ready is bound by its number of
    // attempts instead. At exactly 300 seconds it is still kept.
    if (waiting && now - waiting->receivedAt > waitingLifetime) {
        waiting.reset();
    }
    std::optional<std::string> pending;
    std::optional<std::string> readyText;
    for (const auto& signal : signals) {
        switch (signal.kind) {
        case MirrorReplySignal::Kind::clear:
            // Leaves ready alone: a reply whose turn has already ended is still published.
            waiting.reset();
            pending.reset();
            break;
        case MirrorReplySignal::Kind::text: {
            // Drops the older reply before the new one is examined. If the new one has no relay
            // sequence or no usable excerpt, nothing waits, and the end of the turn cannot publish
            // an outdated reply in its place.
            waiting.reset();
            pending.reset();
            const auto found = sequences.find(kit::MirrorSessionWriter::localId(nativeID, signal.line));
            if (found == sequences.end() || found->second <= 0) {
                break;
            }
            auto short_ = excerpt(signal.text);
            if (!short_) {
                break;
            }
            waiting = Receipt{found->second, signal.line, now};
            pending = std::move(short_);
            break;
        }
        case MirrorReplySignal::Kind::finished:
            // Sequence numbers decide which reply is newer. With ready at 40, a waiting reply at
            // 42 replaces it and starts with a fresh set of attempts, while 40 read again changes
            // nothing, so repeated signals cannot restart the retries.
            if (waiting &&
                ((!ready && waiting->sequence > 0) || (ready && ready->sequence < waiting->sequence))) {
                ready = waiting;
                failures = 0;
                retryAfter.reset();
                // Empty when the reply was read in an earlier pass and only the end of its turn in
                // this one; sync() then has to fetch the text. It is set together with ready, so
                // the two belong to the same reply.
                readyText = pending;
            }
            waiting.reset();
            pending.reset();
            break;
        }
    }
    if (!ready) {
        return std::nullopt;
    }
    // Holds back a retry only, because a newly promoted reply has cleared the pause above.
    if (retryAfter && *retryAfter > now) {
        return std::nullopt;
    }
    return Delivery{*ready, readyText};
}

void MirrorReplyTracker::deferDelivery(WallTime now) {
    // Also keeps the index below within the four pauses: failures 0 to 3 wait 3, 15, 60 and 180
    // seconds, and the next call finds 4 and gives up. The counter left behind does no harm, as
    // consume() resets it with the next promotion.
    if (failures > 3) {
        ready.reset();
        return;
    }
    retryAfter = now + retryPauses[failures];
    ++failures;
}

std::optional<std::string> MirrorReplyTracker::restoredText(const std::string& record) {
    const auto json = platform::json::tryParse(record);
    if (!json || !json->is_object()) {
        return std::nullopt;
    }
    // A missing key fails the comparison just as a different value does.
    const auto isText = [](const platform::Json& object, std::string_view key, std::string_view expected) {
        const auto value = platform::json::tolerantString(object, key);
        return value && *value == expected;
    };
    if (!isText(*json, "role", "agent")) {
        return std::nullopt;
    }
    const auto* content = platform::json::tolerantObject(*json, "content");
    if (!content || !isText(*content, "type", "output")) {
        return std::nullopt;
    }
    const auto* data = platform::json::tolerantObject(*content, "data");
    if (!data || !isText(*data, "type", "assistant")) {
        return std::nullopt;
    }
    // An absent flag does not equal true, so records without these flags pass.
    if (platform::json::tolerantBool(*data, "isSidechain") == true ||
        platform::json::tolerantBool(*data, "isApiErrorMessage") == true) {
        return std::nullopt;
    }
    const auto* message = platform::json::tolerantObject(*data, "message");
    if (!message || !isText(*message, "role", "assistant")) {
        return std::nullopt;
    }
    const auto* blocks = platform::json::tolerantArray(*message, "content");
    if (!blocks) {
        return std::nullopt;
    }
    std::string joined;
    bool first = true;
    // Looks through all blocks before any text is joined, since a tool call may follow the text
    // and rules out the whole record.
    for (const auto& element : *blocks) {
        if (!element.is_object()) {
            return std::nullopt;
        }
        if (isText(element, "type", "tool_use")) {
            return std::nullopt;
        }
    }
    for (const auto& element : *blocks) {
        if (!isText(element, "type", "text")) {
            continue;
        }
        const auto text = platform::json::tolerantString(element, "text");
        if (!text) {
            continue;
        }
        if (!first) {
            joined += ' ';
        }
        joined += *text;
        first = false;
    }
    return excerpt(joined);
}

// A coroutine: most arguments are taken by value so that they outlive its suspensions, but state
// and writer are references and must stay valid until it ends. The work is done on a copy, and
// state.replyTracker is written once at the end, after the awaits, so other code may see the old
// tracker meanwhile.
platform::Async<void> MirrorReplyTracker::sync(std::vector<MirrorReplySignal> signals,
                                               std::map<std::string, std::int64_t> sequences,
                                               MirrorSessionState& state, std::string nativeID,
                                               std::string keyID, std::string machine, WallTime now,
                                               const kit::MirrorSessionWriter& writer,
                                               std::shared_ptr<MirrorPresence> presence) {
    if (!state.peltoSessionId || !presence) {
        co_return;
    }
    // Without signals an existing tracker still needs its pass, for a retry that has come due or a
    // waiting reply that has expired.
    if (signals.empty() && !state.replyTracker) {
        co_return;
    }
    const std::string sessionId = *state.peltoSessionId;
    MirrorReplyTracker tracker;
    // Receipts carry sequence numbers of one relay session, so a tracker of another session is
    // replaced by an empty one.
    if (state.replyTracker && state.replyTracker->sessionID == sessionId) {
        tracker = *state.replyTracker;
    } else {
        tracker.sessionID = sessionId;
    }
    const auto delivery = tracker.consume(signals, sequences, nativeID, now);
    if (delivery) {
        if (co_await platform::taskCancelled()) {
            tracker.deferDelivery(now);
        } else {
            std::optional<std::string> text = delivery->text;
            bool failed = false;
            bool dropped = false;
            // Happens on each retry, and when the turn ended in a later pass than the reply was
            // read.
            if (!text) {
                std::optional<platform::Bytes> stored;
                try {
                    stored = co_await writer.readConfirmedRecord(
                        sessionId, machine, keyID, delivery->receipt.sequence,
                        kit::MirrorSessionWriter::localId(nativeID, delivery->receipt.line));
                } catch (const std::exception&) {
                    stored.reset();
                }
                if (!stored || stored->empty()) {
                    // A read that throws or brings nothing may succeed later, so it counts as a
                    // failed attempt.
                    failed = true;
                } else if (auto restored = restoredText(platform::textOf(*stored))) {
                    text = std::move(restored);
                } else {
                    // The record was read but yields no excerpt. Another attempt at the same
                    // record would end the same way, so the reply is dropped without a retry.
                    dropped = true;
                }
            }
            if (failed) {
                tracker.deferDelivery(now);
            } else if (dropped) {
                tracker.ready.reset();
            } else {
                // Holds its own reference to the presence and its own copy of the id, so it does
                // not depend on the locals of this call.
                kit::MirrorSessionWriter::MetadataSender send =
                    [presence,
                     sessionId](std::int64_t expectedVersion,
                                std::string sealed) -> platform::Async<kit::RealtimeMetadataUpdate> {
                    return presence->updateMetadata(sessionId, expectedVersion, std::move(sealed));
                };
                bool published = false;
                try {
                    co_await writer.updateReplyPreview(sessionId, machine, keyID, delivery->receipt.sequence,
                                                       *text, send);
                    published = true;
                } catch (const std::exception&) {
                    published = false;
                }
                if (published) {
                    tracker.ready.reset();
                } else {
                    tracker.deferDelivery(now);
                }
            }
        }
    }
    // An idle tracker is removed rather than stored, which lets the next pass without signals
    // return early.
    if (tracker.waiting || tracker.ready) {
        state.replyTracker = std::move(tracker);
    } else {
        state.replyTracker.reset();
    }
}

// Empty slots are left out, and decode() reads their absence as empty again.
platform::Json MirrorReplyTracker::encode() const {
    platform::Json json = {{"sessionID", sessionID}, {"failures", failures}};
    if (waiting) {
        json["waiting"] = encodeReceipt(*waiting);
    }
    if (ready) {
        json["ready"] = encodeReceipt(*ready);
    }
    if (retryAfter) {
        json["retryAfter"] = MirrorTime::referenceSeconds(*retryAfter);
    }
    return json;
}

MirrorReplyTracker MirrorReplyTracker::decode(const platform::Json& json) {
    platform::json::requireObject(json, "replyTracker");
    MirrorReplyTracker tracker;
    tracker.sessionID = platform::json::requiredString(json, "sessionID");
    tracker.waiting = decodeReceipt(json, "waiting");
    tracker.ready = decodeReceipt(json, "ready");
    tracker.failures = platform::json::requiredInt(json, "failures");
    tracker.retryAfter = mirrorjson::optionalTime(json, "retryAfter");
    return tracker;
}

} // namespace zentrova::app
