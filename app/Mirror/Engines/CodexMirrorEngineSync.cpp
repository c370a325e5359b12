// The per-thread sync of CodexMirrorEngine: reads a rollout's complete new lines, converts them,
// keeps the relay session created, reopened or ended, appends the messages and keeps the reply
// preview, prompts, turn pushes and liveness of the thread.

#include "app/Mirror/Engines/CodexMirrorEngine.hpp"
#include "app/Mirror/Engines/MirrorEngineSteps.hpp"
#include "app/Mirror/Transcripts/CodexRolloutConverter.hpp"
#include "app/Sessions/MirrorReplay.hpp"
#include "kit/Models/SessionTitleRules.hpp"

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace zentrova::app {

using platform::Async;

namespace {

/// Reads the head of a rollout whose working directory is not known yet: nothing when the thread is
/// no user session (marked managed) or the head names no directory yet.
std::optional<CodexRolloutHead> placeThread(const std::filesystem::path& file, MirrorSessionState& session) {
    auto head = CodexRolloutConverter::head(file);
    if (!CodexRolloutScanner::isUserSession(head)) {
        session.managed = true;
        return std::nullopt;
    }
    if (!head.cwd)
        return std::nullopt;
    if (CodexRolloutScanner::isExecRun(head)) {
        if (CodexRolloutScanner::isTempDirectory(*head.cwd)) {
            session.managed = true;
            return std::nullopt;
        }
        session.quiet = true;
    } else {
        session.quiet.reset();
    }
    session.path = *head.cwd;
    return head;
}

} // namespace

Async<void> CodexMirrorEngine::sync(const CodexRolloutCandidate& candidate, MirrorSessionState& session,
                                    const TerminalMirrorSettings& settings,
                                    const UsageAccountContext& context,
                                    const kit::MirrorSessionWriter& writer, WallTime reference,
                                    const std::set<std::string>& processDirectories,
                                    bool isNewestInDirectory) {
    assertOnStrand();
    // A continuation when the thread has a relay session at entry, a first sight otherwise.
    const bool firstSight = !session.peltoSessionId.has_value();
    const std::string& thread = candidate.threadId;
    const auto& file = candidate.fileURL;
    const WallTime now = reference;
    const auto age = now - candidate.modified;

    // 1. Working directory and ownership.
    std::optional<CodexRolloutHead> head;
    if (!session.path) {
        head = placeThread(file, session);
        if (!head)
            co_return;
    }
    const std::string directory = *session.path;

    // 2. Excluded projects.
    if (co_await leaveIfExcluded(settings, directory, session, writer))
        co_return;

    // 3. A large file seen for the first time is read from its last 8 MiB.
    if (!session.peltoSessionId && session.offset == 0 && std::uint64_t(candidate.size) > tailThreshold) {
        const auto start = MirrorEngineSteps::skipToTail(file, tailThreshold);
        session.offset = start.offset;
        session.nextLine = start.line;
        if (!head)
            head = CodexRolloutConverter::head(file);
    }

    // 4-6. Reading, replay check and conversion.
    const auto chunk = MirrorEngineSteps::readNewLines(file, session.offset);
    auto prepared = MirrorReplay::prepare(session.replay, session.offset, chunk.end, chunk.lines);
    const std::vector<std::string>& lines = prepared.lines;
    const auto converted = CodexRolloutConverter::convert(lines, session.nextLine, thread,
                                                          head ? head->model : std::optional<std::string>());

    // 7. Threads the daemon drives are mirrored by the daemon itself.
    if (converted.driverIsPelto) {
        co_await leaveToDaemon(directory, session, writer);
        co_return;
    }

    // 8. A thread is mirrored once it has an answer or has been quiet for a minute.
    if (firstSight &&
        (lines.empty() || waitsForAnswer(session, converted.sawAssistant, age, head.has_value())))
        co_return;

    // 9. Turn state and running.
    if (converted.turnOpen)
        openTurns_[thread] = *converted.turnOpen;
    const bool processRule = isNewestInDirectory && processDirectories.count(directory) > 0;
    bool running = processRule;
    if (candidate.archived) {
        running = false;
    } else if (age <= activeAge) {
        running = true;
    } else if (age <= openTurnWindow && !(session.ended && lines.empty())) {
        auto known = openTurns_.find(thread);
        if (known == openTurns_.end())
            known = openTurns_.emplace(thread, CodexRolloutConverter::tailTurnOpen(file)).first;
        running = known->second || processRule;
    }

    // 10. The relay session.
    if (!firstSight && session.ended && (!lines.empty() || running)) {
        auto reopening =
            open(session, writer, descriptor(thread, context, directory, localized("Codex 会话")));
        co_await std::move(reopening);
    } else if (firstSight) {
        if (!head)
            head = CodexRolloutConverter::head(file);
        kit::SessionTitleRules::Input input;
        input.customTitle =
            CodexRolloutConverter::indexedTitle(scanner_.sessionsDirectory.parent_path(), thread);
        input.firstUserText = head->firstUserText;
        if (!input.firstUserText && !converted.userTexts.empty())
            input.firstUserText = converted.userTexts.front();
        input.path = directory;
        input.date = candidate.created;
        if (session.quiet == true && !session.background)
            session.background = std::string(execBackground);
        auto described = descriptor(thread, context, directory,
                                    kit::SessionTitleRules::resolve(input, localized("终端会话")).title);
        described.hints.backgroundReason = session.background;
        auto opening = open(session, writer, std::move(described));
        co_await std::move(opening);
    }
    const std::string relayId = *session.peltoSessionId;

    // 11-12. Appending and the reply preview.
    {
        auto messages = outgoing(
            thread, converted.items, [](const auto& item) { return item.line; }, firstSight,
            firstSightMessageCap);
        auto appending = appendAndPreview(session, thread, !lines.empty(), std::move(messages),
                                          converted.replySignals, context, writer, now);
        co_await std::move(appending);
    }

    // 13. Prompts and turn pushes; turns and prompts from before mirroring began are never pushed.
    CodexPromptTracker& tracker = promptTrackers_[thread];
    if (head && !tracker.approvalPolicy)
        tracker.approvalPolicy = head->approvalPolicy;
    tracker.ingest(converted, now);
    if (!firstSight) {
        auto completions = converted.completions;
        const auto due = tracker.ready(now);
        completions.insert(completions.end(), due.begin(), due.end());
        if (session.quiet != true)
            announce(completions, thread, relayId, now);
    } else {
        tracker.absorbOpen();
        notifier_.absorb(converted.completions, thread);
    }

    // 14. Progress.
    if (!chunk.lines.empty() || chunk.end < session.offset) {
        session.replay = prepared.proof;
        session.offset = chunk.end;
        session.nextLine += std::int64_t(lines.size());
    }

    // 15. Liveness and ending.
    co_await keepAliveOrEnd(session, thread, relayId, running, firstSight, now, writer);
}

} // namespace zentrova::app
