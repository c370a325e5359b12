// The per-session sync of DshMirrorEngine: reads the complete new Zstandard frames of a session file
// within the call's byte budget, converts their events, keeps the relay session created, reopened or
// ended, appends the messages and keeps the reply preview, turn pushes, liveness and list hints.

#include "app/Localization/AppResources.hpp"
#include "app/Mirror/DshFramePlan.hpp"
#include "app/Mirror/DshMirrorEngine.hpp"
#include "app/Mirror/DshSessionConverter.hpp"
#include "app/Mirror/MirrorHintsPublisher.hpp"
#include "app/Mirror/MirrorReplyTracker.hpp"
#include "domain/Localization/ZVLocalizer.hpp"
#include "kit/Mirror/BackgroundRunRules.hpp"
#include "kit/Models/SessionTitleRules.hpp"
#include "platform/crypto/Bytes.hpp"

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace zentrova::app {

using platform::Async;

namespace {

std::string localized(const std::string& key) {
    const auto bundle = AppResources::bundle();
    return domain::ZVLocalizer::string(key, bundle.get(), domain::ZVLanguage::resolved());
}

// Push and event are taken by value because this coroutine runs on the pool and may outlive the
// sync that started it.
Async<void> sendDetached(std::shared_ptr<const MirrorPushSending> push, MirrorPushEvent event) {
    try {
        auto sending = push->send(std::move(event));
        co_await std::move(sending);
    } catch (...) {
        // A push is best effort; its outcome is never the sync's business.
    }
}

// Drops the relay id, offset and counts but keeps the directory, so a following sync can test the
// exclusion without reading the head again.
MirrorSessionState freshWithPath(const std::string& path) {
    MirrorSessionState fresh;
    fresh.path = path;
    return fresh;
}

// One sign is enough: a subagent origin, a parent session, a delegation depth other than 0, or
// Pelto as the driver.
bool ownedElsewhere(const DshSessionConverter::Head& head) {
    const auto& header = head.header;
    return header.origin == DshMirrorEngine::subagentOrigin || header.parentSession.has_value() ||
           header.delegationDepth != 0 || head.driverIsPelto;
}

} // namespace

// Changes session in place, and the pass stores it even when this throws, so fields are set only
// once the step they record has succeeded. An exception while appending, for example, leaves the
// offset where it was, and the next pass reads the same frames again.
Async<void> DshMirrorEngine::sync(const DshSessionCandidate& candidate, MirrorSessionState& session,
                                  const TerminalMirrorSettings& settings, const UsageAccountContext& context,
                                  const kit::MirrorSessionWriter& writer, WallTime reference) {
    assertOnStrand();
    const std::string& id = candidate.sessionId;
    const auto& file = candidate.fileURL;
    const WallTime now = reference;
    const auto age = now - candidate.modified;
    // Fixed before the relay session is created, so it stays true for the rest of this call even
    // after peltoSessionId has been set in step 9.
    const bool firstSight = !session.peltoSessionId.has_value();

    // 1. Working directory and ownership.
    std::optional<DshSessionConverter::Head> head;
    std::string directory;
    // This function stores a path only after the ownership check below has passed, so a known path
    // spares reading the head again.
    if (session.path) {
        directory = *session.path;
    } else {
        head = DshSessionConverter::head(file, DshSessionConverter::headFrames);
        if (ownedElsewhere(*head)) {
            session.managed = true;
            co_return;
        }
        // Without a working directory neither the exclusion nor the descriptor can be worked out.
        // The session is left untouched and looked at again on a later pass.
        if (!head->header.cwd)
            co_return;
        session.path = *head->header.cwd;
        directory = *head->header.cwd;
    }

    // 2. Excluded projects.
    if (settings.isExcluded(directory)) {
        // The deletion comes before the reset: if it throws, the relay id is still there and the
        // next pass can try again.
        if (session.peltoSessionId) {
            auto deletion = writer.api()->deleteMirrorSession(*session.peltoSessionId);
            co_await std::move(deletion);
        }
        session = freshWithPath(directory);
        co_return;
    }

    // 3-5. New frames within the budgets, their events and the next offset. A file rewritten under
    // the engine is read again from its start, without the events already handed on.
    DshFramePlan plan = DshFramePlan::plan(file, session.offset, !firstSight);
    std::vector<std::string> lines = plan.read(file, !firstSight || plan.rewritten);
    if (plan.rewritten)
        lines = DshFramePlan::droppingSeen(std::move(lines), session.nextLine);
    const auto converted =
        DshSessionConverter::convert(lines, id, head ? head->model : std::optional<std::string>());
    const std::uint64_t newOffset = plan.offset;
    const bool hasItems = !converted.items.empty();

    // 6. Sessions the daemon drives are mirrored by the daemon itself.
    if (converted.driverIsPelto) {
        // A failed deletion is ignored here so that the managed mark is set in any case; from then
        // on the pass skips this session.
        if (session.peltoSessionId) {
            try {
                auto deletion = writer.api()->deleteMirrorSession(*session.peltoSessionId);
                co_await std::move(deletion);
            } catch (...) {
            }
        }
        session = freshWithPath(directory);
        session.managed = true;
        co_return;
    }

    // 7. A new session is mirrored once it has an answer or has been quiet for a minute.
    if (firstSight) {
        // Frames without anything to show are consumed. The pass then leaves the session alone
        // until its file grows past this offset.
        if (!hasItems) {
            session.offset = newOffset;
            co_return;
        }
        // The offset is not moved, so the same frames are read again next time. A lone prompt
        // written 20 s ago waits; after more than 60 s it is mirrored even without an answer.
        // Dropping a path found in this call makes the next one read the head again, and with it
        // the model.
        if (!converted.sawAssistant && age <= readyAge) {
            if (head)
                session.path.reset();
            co_return;
        }
    }

    // 8. Accounting.
    const bool quiet = age > quietAge && !hasItems;
    // A known count grows by the new prompts, so 2 stored and 3 new give 5. On first sight the
    // count is trusted only if the whole session was read; after a partial read it stays unset,
    // because it would be too low.
    if (!firstSight) {
        if (session.userMessages)
            *session.userMessages += std::int64_t(converted.userTexts.size());
    } else if (plan.wholeSession) {
        session.userMessages = std::int64_t(converted.userTexts.size());
    } else {
        session.userMessages.reset();
    }
    backgroundDirs_.note(session, directory, !quiet, now);

    // 9. The relay session.
    if (!firstSight && session.ended && !quiet) {
        auto ensuring = writer.ensureSession(descriptor(id, context, directory, localized("dsh 会话")));
        session.peltoSessionId = co_await std::move(ensuring);
        session.ended = false;
    } else if (firstSight) {
        // The head is missing here when an earlier pass stored the path but found nothing to
        // mirror.
        if (!head)
            head = DshSessionConverter::head(file, DshSessionConverter::headFrames);
        std::optional<std::string> firstPrompt = head->firstUserText;
        if (!firstPrompt && !converted.userTexts.empty())
            firstPrompt = converted.userTexts.front();
        // Only a generated title is used as the summary, and the one in the head goes before one
        // found in the new events.
        std::optional<std::string> summary;
        if (head->titleIsGenerated)
            summary = head->title;
        else if (converted.titleIsGenerated)
            summary = converted.title;
        kit::SessionTitleRules::Input input;
        input.summary = summary;
        input.firstUserText = firstPrompt;
        input.path = directory;
        input.date = head->header.createdAt ? head->header.createdAt : std::optional(candidate.created);
        const auto title = kit::SessionTitleRules::resolve(input, localized("终端会话"));
        auto described = descriptor(id, context, directory, title.title);
        described.hints.userMessageCount = session.userMessages;
        described.hints.backgroundReason = session.background;
        // Copied before described is moved into the call, because the hints are needed afterwards.
        const auto hints = described.hints;
        auto ensuring = writer.ensureSession(std::move(described));
        session.peltoSessionId = co_await std::move(ensuring);
        // Recorded only after ensureSession has returned, so the state never claims hints that
        // were not sent.
        if (session.userMessages)
            session.hintedCount = session.userMessages;
        if (hints.backgroundReason)
            session.hintedBackground = hints.backgroundReason;
        session.ended = false;
    }
    const std::string relayId = *session.peltoSessionId;

    // 10. Appending.
    std::map<std::string, std::int64_t> sequences;
    if (hasItems) {
        std::vector<kit::MirrorOutgoingMessage> messages;
        for (const auto& item : converted.items) {
            // Items may lack a record, so the list can end up empty even though there were items.
            if (!item.output.record)
                continue;
            const auto bytes = platform::bytesOf(*item.output.record);
            // The local id is built from the session id and the item's own number, so an item that
            // is read twice gets the same id both times.
            messages.push_back({kit::MirrorSessionWriter::localId(id, item.seq),
                                platform::Bytes(bytes.begin(), bytes.end())});
        }
        // Keeps the newest messages: of 450 the first 150 are dropped. Later syncs append
        // everything they read.
        if (firstSight && messages.size() > firstSightMessageCap)
            messages.erase(messages.begin(), messages.end() - std::ptrdiff_t(firstSightMessageCap));
        auto appending = writer.append(std::move(messages), relayId, context.machineId, id);
        sequences = co_await std::move(appending);
    }

    // 11. Reply preview.
    if (c_.presence) {
        auto preview = MirrorReplyTracker::sync(converted.replySignals, sequences, session, id, id,
                                                context.machineId, now, writer, c_.presence);
        co_await std::move(preview);
    }

    // 12. Turn pushes; turns that ended before mirroring began are never pushed.
    if (!firstSight) {
        // The push runs detached on the pool with its own copies, so a slow push service does not
        // hold up the sync.
        auto event = notifier_.evaluate(converted.completions, id, relayId, now);
        if (event && c_.push)
            platform::Runtime::spawn(platform::Runtime::pool(),
                                     [push = c_.push, event = *event] { return sendDetached(push, event); });
    } else {
        notifier_.absorb(converted.completions, id);
    }

    // 13. Progress.
    session.offset = newOffset;
    // The number after the last event seen, used to drop known lines when the file has been
    // rewritten: a lastSeq of 41 gives 42. Without a numbered event the old value stays.
    if (converted.lastSeq)
        session.nextLine = *converted.lastSeq + 1;

    // 14. Liveness and ending.
    if (age <= quietAge) {
        quietTicks_[id] = 0;
        const auto last = lastAlive_.find(id);
        // Limits the alive calls to one per 25 s and session. With passes at 0, 10, 20 and 30 s,
        // only those at 0 and 30 send one.
        if (last == lastAlive_.end() || now - last->second >= aliveInterval) {
            lastAlive_[id] = now;
            if (c_.presence) {
                auto alive = c_.presence->alive(relayId);
                co_await std::move(alive);
            }
        }
    } else if (!session.ended) {
        // Two quiet syncs without a fresh one between them are needed, so a short pause does not
        // end the session. A session first seen when already quiet is archived at once. If
        // archiving throws, ended stays false and the next sync tries again.
        const int ticks = ++quietTicks_[id];
        if (ticks >= 2 || firstSight) {
            auto archive = writer.api()->archiveMirrorSession(relayId);
            co_await std::move(archive);
            session.ended = true;
            lastAlive_.erase(id);
            if (!session.background)
                session.background =
                    kit::BackgroundRunRules::singleRunReason("dsh", session.userMessages.value_or(0), true);
        }
    }

    // 15. List hints.
    if (c_.presence) {
        std::optional<std::string> firstPrompt;
        if (!converted.userTexts.empty())
            firstPrompt = converted.userTexts.front();
        auto publishing = MirrorHintsPublisher::publish(
            session, relayId, descriptor(id, context, directory, ""), firstPrompt, candidate.created,
            c_.presence, writer, c_.clock->now());
        co_await std::move(publishing);
    }
}

} // namespace zentrova::app
