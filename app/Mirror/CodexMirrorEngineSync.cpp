// The per-thread sync of CodexMirrorEngine: reads a rollout's complete new lines, converts them,
// keeps the relay session created, reopened or ended, appends the messages and keeps the reply
// preview, prompts, turn pushes and liveness of the thread.

#include "app/Localization/AppResources.hpp"
#include "app/Mirror/CodexMirrorEngine.hpp"
#include "app/Mirror/CodexRolloutConverter.hpp"
#include "app/Mirror/MirrorReplay.hpp"
#include "app/Mirror/MirrorReplyTracker.hpp"
#include "app/Mirror/TerminalMirrorEngine.hpp"
#include "domain/Localization/ZVLocalizer.hpp"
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

Async<void> sendDetached(std::shared_ptr<const MirrorPushSending> push, MirrorPushEvent event) {
    try {
        auto sending = push->send(std::move(event));
        co_await std::move(sending);
    } catch (...) {
        // A push is best effort; its outcome is never the sync's business.
    }
}

MirrorSessionState freshWithPath(const std::string& path) {
    MirrorSessionState fresh;
    fresh.path = path;
    return fresh;
}

} // namespace

Async<void> CodexMirrorEngine::sync(const CodexRolloutCandidate& candidate, MirrorSessionState& session,
                                    const TerminalMirrorSettings& settings,
                                    const UsageAccountContext& context,
                                    const kit::MirrorSessionWriter& writer, WallTime reference,
                                    const std::set<std::string>& processDirectories,
                                    bool isNewestInDirectory) {
    assertOnStrand();
    const std::string& thread = candidate.threadId;
    const auto& file = candidate.fileURL;
    const WallTime now = reference;
    const auto age = now - candidate.modified;
    const bool firstSight = !session.peltoSessionId.has_value();

    // 1. Working directory and ownership.
    std::optional<CodexRolloutHead> head;
    std::string directory;
    if (session.path) {
        directory = *session.path;
    } else {
        head = CodexRolloutConverter::head(file);
        if (!CodexRolloutScanner::isUserSession(*head)) {
            session.managed = true;
            co_return;
        }
        if (!head->cwd)
            co_return;
        if (CodexRolloutScanner::isExecRun(*head)) {
            if (CodexRolloutScanner::isTempDirectory(*head->cwd)) {
                session.managed = true;
                co_return;
            }
            session.quiet = true;
        } else {
            session.quiet.reset();
        }
        session.path = *head->cwd;
        directory = *head->cwd;
    }

    // 2. Excluded projects.
    if (settings.isExcluded(directory)) {
        if (session.peltoSessionId) {
            auto deletion = writer.api()->deleteMirrorSession(*session.peltoSessionId);
            co_await std::move(deletion);
        }
        session = freshWithPath(directory);
        co_return;
    }

    // 3. A large file seen for the first time is read from its last 8 MiB.
    if (!session.peltoSessionId && session.offset == 0 && std::uint64_t(candidate.size) > tailThreshold) {
        const auto start = TerminalMirrorEngine::skipToTail(file, tailThreshold);
        session.offset = start.offset;
        session.nextLine = start.line;
        if (!head)
            head = CodexRolloutConverter::head(file);
    }

    // 4-6. Reading, replay check and conversion.
    const auto chunk = TerminalMirrorEngine::readNewLines(file, session.offset);
    auto prepared = MirrorReplay::prepare(session.replay, session.offset, chunk.end, chunk.lines);
    const std::vector<std::string>& lines = prepared.lines;
    const auto converted = CodexRolloutConverter::convert(lines, session.nextLine, thread,
                                                          head ? head->model : std::optional<std::string>());

    // 7. Threads the daemon drives are mirrored by the daemon itself.
    if (converted.driverIsPelto) {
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

    // 8. A thread is mirrored once it has an answer or has been quiet for a minute.
    if (firstSight) {
        if (lines.empty())
            co_return;
        if (!converted.sawAssistant && age <= readyAge) {
            if (head)
                session.path.reset();
            co_return;
        }
    }

    // 9. Turn state and running.
    if (converted.turnOpen)
        openTurns_[thread] = *converted.turnOpen;
    const bool processRule = isNewestInDirectory && processDirectories.count(directory) > 0;
    bool running;
    if (candidate.archived) {
        running = false;
    } else if (age <= activeAge) {
        running = true;
    } else if (age <= openTurnWindow && !(session.ended && lines.empty())) {
        auto known = openTurns_.find(thread);
        if (known == openTurns_.end())
            known = openTurns_.emplace(thread, CodexRolloutConverter::tailTurnOpen(file)).first;
        running = known->second || processRule;
    } else {
        running = processRule;
    }

    // 10. The relay session.
    if (!firstSight && session.ended && (!lines.empty() || running)) {
        auto ensuring = writer.ensureSession(descriptor(thread, context, directory, localized("Codex 会话")));
        session.peltoSessionId = co_await std::move(ensuring);
        session.ended = false;
    } else if (firstSight) {
        if (!head)
            head = CodexRolloutConverter::head(file);
        const auto customTitle =
            CodexRolloutConverter::indexedTitle(c_.scanner.sessionsDirectory.parent_path(), thread);
        std::optional<std::string> firstPrompt = head->firstUserText;
        if (!firstPrompt && !converted.userTexts.empty())
            firstPrompt = converted.userTexts.front();
        kit::SessionTitleRules::Input input;
        input.customTitle = customTitle;
        input.firstUserText = firstPrompt;
        input.path = directory;
        input.date = candidate.created;
        const auto title = kit::SessionTitleRules::resolve(input, localized("终端会话"));
        if (session.quiet == true && !session.background)
            session.background = std::string(execBackground);
        auto described = descriptor(thread, context, directory, title.title);
        described.hints.backgroundReason = session.background;
        const auto reason = described.hints.backgroundReason;
        auto ensuring = writer.ensureSession(std::move(described));
        session.peltoSessionId = co_await std::move(ensuring);
        if (reason)
            session.hintedBackground = reason;
        session.ended = false;
    }
    const std::string relayId = *session.peltoSessionId;

    // 11. Appending.
    std::map<std::string, std::int64_t> sequences;
    if (!lines.empty()) {
        std::vector<kit::MirrorOutgoingMessage> messages;
        for (const auto& item : converted.items) {
            if (!item.output.record)
                continue;
            const auto bytes = platform::bytesOf(*item.output.record);
            messages.push_back({kit::MirrorSessionWriter::localId(thread, item.line),
                                platform::Bytes(bytes.begin(), bytes.end())});
        }
        if (firstSight && messages.size() > firstSightMessageCap)
            messages.erase(messages.begin(), messages.end() - std::ptrdiff_t(firstSightMessageCap));
        auto appending = writer.append(std::move(messages), relayId, context.machineId, thread);
        sequences = co_await std::move(appending);
    }

    // 12. Reply preview.
    if (c_.presence) {
        auto preview = MirrorReplyTracker::sync(converted.replySignals, sequences, session, thread, thread,
                                                context.machineId, now, writer, c_.presence);
        co_await std::move(preview);
    }

    // 13. Prompts and turn pushes.
    CodexPromptTracker tracker;
    if (auto known = promptTrackers_.find(thread); known != promptTrackers_.end())
        tracker = known->second;
    if (head && !tracker.approvalPolicy)
        tracker.approvalPolicy = head->approvalPolicy;
    tracker.ingest(converted, now);
    if (!firstSight) {
        auto due = tracker.ready(now);
        promptTrackers_[thread] = tracker;
        if (session.quiet != true) {
            std::vector<MirrorTurnCompletion> completions = converted.completions;
            completions.insert(completions.end(), due.begin(), due.end());
            auto event = notifier_.evaluate(completions, thread, relayId, now);
            if (event && c_.push)
                platform::Runtime::spawn(platform::Runtime::pool(), [push = c_.push, event = *event] {
                    return sendDetached(push, event);
                });
        }
    } else {
        tracker.absorbOpen();
        notifier_.absorb(converted.completions, thread);
        promptTrackers_[thread] = tracker;
    }

    // 14. Progress.
    if (!chunk.lines.empty() || chunk.end < session.offset) {
        session.replay = prepared.proof;
        session.offset = chunk.end;
        session.nextLine += std::int64_t(lines.size());
    }

    // 15. Liveness and ending.
    if (running) {
        quietTicks_[thread] = 0;
        const auto last = lastAlive_.find(thread);
        if (last == lastAlive_.end() || now - last->second >= aliveInterval) {
            lastAlive_[thread] = now;
            if (c_.presence) {
                auto alive = c_.presence->alive(relayId);
                co_await std::move(alive);
            }
        }
    } else if (!session.ended) {
        const int ticks = ++quietTicks_[thread];
        if (ticks >= 2 || firstSight) {
            auto archive = writer.api()->archiveMirrorSession(relayId);
            co_await std::move(archive);
            session.ended = true;
            lastAlive_.erase(thread);
        }
    }
}

} // namespace zentrova::app
