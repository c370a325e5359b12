// The per-session sync of DshMirrorEngine: reads the complete new Zstandard frames of a session file
// within the call's byte budget, converts their events, keeps the relay session created, reopened or
// ended, appends the messages and keeps the reply preview, turn pushes, liveness and list hints.

#include "app/Mirror/Engines/DshMirrorEngine.hpp"
#include "app/Mirror/Engines/MirrorHintsPublisher.hpp"
#include "app/Mirror/Transcripts/DshFramePlan.hpp"
#include "app/Mirror/Transcripts/DshSessionConverter.hpp"
#include "kit/Mirror/BackgroundRunRules.hpp"
#include "kit/Models/SessionTitleRules.hpp"

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace zentrova::app {

using platform::Async;

namespace {

bool ownedElsewhere(const DshSessionConverter::Head& head) {
    const auto& header = head.header;
    return header.origin == DshMirrorEngine::subagentOrigin || header.parentSession.has_value() ||
           header.delegationDepth != 0 || head.driverIsPelto;
}

/// What the title of a new relay session comes from: a generated title of the session, its first
/// prompt, its folder.
kit::SessionTitleRules::Input firstTitle(const DshSessionConverter::Head& head,
                                         const DshSessionConverter::ChunkResult& converted,
                                         const std::string& directory, const DshSessionCandidate& candidate) {
    kit::SessionTitleRules::Input input;
    if (head.titleIsGenerated)
        input.summary = head.title;
    else if (converted.titleIsGenerated)
        input.summary = converted.title;
    input.firstUserText = head.firstUserText;
    if (!input.firstUserText && !converted.userTexts.empty())
        input.firstUserText = converted.userTexts.front();
    input.path = directory;
    input.date = head.header.createdAt ? head.header.createdAt : std::optional(candidate.created);
    return input;
}

} // namespace

Async<void> DshMirrorEngine::sync(const DshSessionCandidate& candidate, MirrorSessionState& session,
                                  const TerminalMirrorSettings& settings, const UsageAccountContext& context,
                                  const kit::MirrorSessionWriter& writer, WallTime reference) {
    assertOnStrand();
    const std::string& id = candidate.sessionId;
    const auto& file = candidate.fileURL;
    const WallTime now = reference;
    const auto age = now - candidate.modified;
    const bool firstSight = !session.peltoSessionId.has_value();

    // 1. Working directory and ownership.
    std::optional<DshSessionConverter::Head> head;
    if (!session.path) {
        head = DshSessionConverter::head(file, DshSessionConverter::headFrames);
        if (ownedElsewhere(*head)) {
            session.managed = true;
            co_return;
        }
        if (!head->header.cwd)
            co_return;
        session.path = *head->header.cwd;
    }
    const std::string directory = *session.path;

    // 2. Excluded projects.
    if (co_await leaveIfExcluded(settings, directory, session, writer))
        co_return;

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
        co_await leaveToDaemon(directory, session, writer);
        co_return;
    }

    // 7. A new session is mirrored once it has an answer or has been quiet for a minute.
    if (firstSight && !hasItems) {
        session.offset = newOffset;
        co_return;
    }
    if (firstSight && waitsForAnswer(session, converted.sawAssistant, age, head.has_value()))
        co_return;

    // 8. Accounting.
    const bool quiet = age > quietAge && !hasItems;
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
        auto reopening = open(session, writer, descriptor(id, context, directory, localized("dsh 会话")));
        co_await std::move(reopening);
    } else if (firstSight) {
        if (!head)
            head = DshSessionConverter::head(file, DshSessionConverter::headFrames);
        auto described =
            descriptor(id, context, directory,
                       kit::SessionTitleRules::resolve(firstTitle(*head, converted, directory, candidate),
                                                       localized("终端会话"))
                           .title);
        described.hints.userMessageCount = session.userMessages;
        described.hints.backgroundReason = session.background;
        auto opening = open(session, writer, std::move(described));
        co_await std::move(opening);
    }
    const std::string relayId = *session.peltoSessionId;

    // 10-11. Appending and the reply preview.
    {
        auto messages = outgoing(
            id, converted.items, [](const auto& item) { return item.seq; }, firstSight, firstSightMessageCap);
        auto appending = appendAndPreview(session, id, hasItems, std::move(messages), converted.replySignals,
                                          context, writer, now);
        co_await std::move(appending);
    }

    // 12. Turn pushes; turns that ended before mirroring began are never pushed.
    if (firstSight)
        notifier_.absorb(converted.completions, id);
    else
        announce(converted.completions, id, relayId, now);

    // 13. Progress.
    session.offset = newOffset;
    if (converted.lastSeq)
        session.nextLine = *converted.lastSeq + 1;

    // 14. Liveness and ending; a session of one turn that ended is a single run.
    const bool ended =
        co_await keepAliveOrEnd(session, id, relayId, age <= quietAge, firstSight, now, writer);
    if (ended && !session.background)
        session.background =
            kit::BackgroundRunRules::singleRunReason("dsh", session.userMessages.value_or(0), true);

    // 15. List hints.
    if (s_.presence) {
        std::optional<std::string> firstPrompt;
        if (!converted.userTexts.empty())
            firstPrompt = converted.userTexts.front();
        auto publishing = MirrorHintsPublisher::publish(
            session, relayId, descriptor(id, context, directory, ""), firstPrompt, candidate.created,
            s_.presence, writer, s_.clock->now());
        co_await std::move(publishing);
    }
}

} // namespace zentrova::app
