// One transcript's sync: admission, the choice of relay session, reading and appending the complete
// new lines, the reading position (moved only after the append succeeded), hints, title, reply
// preview, the session-alive signal and the end of a session that stopped running.

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "app/Localization/AppResources.hpp"
#include "app/Mirror/Engines/TerminalMirrorEngine.hpp"
#include "app/Mirror/Engines/TranscriptLineBatch.hpp"
#include "app/Mirror/Transcripts/TranscriptConverter.hpp"
#include "app/Sessions/MirrorPresence.hpp"
#include "app/Sessions/MirrorReplay.hpp"
#include "app/Sessions/MirrorReplyTracker.hpp"
#include "kit/Models/SessionTitleRules.hpp"
#include "kit/Models/TerminalMirrorInfo.hpp"
#include "platform/Log.hpp"
#include "platform/runtime/Runtime.hpp"

namespace zentrova::app {

using platform::Async;

namespace {

const platform::Logger& mirrorLog() {
    static const platform::Logger logger(platform::logSubsystem, "mirror");
    return logger;
}

constexpr std::chrono::seconds placeAge{30};
constexpr std::chrono::seconds quietAdmission{60};
constexpr std::chrono::seconds recentlyRunning{45};
constexpr std::chrono::seconds aliveEvery{25};
constexpr std::size_t headBytes = 262144;
constexpr std::size_t headLines = 200;
constexpr std::uint64_t tailBytes = 8388608;

MirrorSessionState resetKeepingPath(const MirrorSessionState& session) {
    MirrorSessionState fresh;
    fresh.path = session.path;
    return fresh;
}

} // namespace

kit::MirrorSessionWriter::SessionMetadataSender TerminalMirrorEngine::reconcileSender() const {
    if (!s_.presence) {
        return {};
    }
    auto presence = s_.presence;
    return [presence](std::string sessionId, std::int64_t expectedVersion,
                      std::string sealed) -> Async<kit::RealtimeMetadataUpdate> {
        return presence->updateMetadata(std::move(sessionId), expectedVersion, std::move(sealed));
    };
}

Async<void> TerminalMirrorEngine::sync(TerminalSessionCandidate candidate, MirrorSessionState& session,
                                       TerminalMirrorSettings settings, UsageAccountContext context,
                                       const kit::MirrorSessionWriter& writer, Time reference,
                                       std::set<std::string> processDirectories,
                                       std::map<std::string, std::string> knownFirstUuids,
                                       bool isNewestInProject) {
    assertOnStrand();
    const std::string claudeId = candidate.claudeSessionId;
    std::optional<TerminalSessionHead> head;
    bool headReadHere = false;
    const auto readHead = [&] {
        if (!head) {
            head = config_.scanner.head(candidate.fileURL, headBytes, headLines);
            headReadHere = true;
        }
    };

    // 1. A session the daemon runs is never newly mirrored from here.
    if (daemonOwnedClaudeIds_.contains(claudeId) && (!session.peltoSessionId || session.ended)) {
        co_return;
    }
    // 2. Place the transcript.
    if (!session.path) {
        if (reference - candidate.created < placeAge) {
            co_return;
        }
        readHead();
        if (head->entrypoint) {
            if (!config_.scanner.terminalEntrypoints.contains(*head->entrypoint)) {
                session.managed = true;
                co_return;
            }
        } else if (reference - candidate.modified <= quietAdmission) {
            co_return;
        }
        if (head->firstUuid) {
            const auto owner = knownFirstUuids.find(*head->firstUuid);
            if (owner != knownFirstUuids.end() && owner->second != claudeId) {
                session.managed = true;
                co_return;
            }
        }
        if (!head->cwd) {
            co_return;
        }
        session.path = head->cwd;
    }
    const std::string path = *session.path;

    // 3. Excluded project.
    if (settings.isExcluded(path)) {
        if (session.peltoSessionId) {
            auto removed = writer.api()->deleteMirrorSession(*session.peltoSessionId);
            co_await std::move(removed);
        }
        subagents_.erase(claudeId);
        pendingSlashes_.erase(claudeId);
        session = resetKeepingPath(session);
        co_return;
    }
    // 4. Key of a mirrored session.
    if (session.peltoSessionId && !session.ended) {
        auto check = retireIfKeyIsStale(session, claudeId, path, context, writer, false);
        if (co_await std::move(check)) {
            co_return;
        }
    }
    // 5. Not mirrored yet.
    if (!session.peltoSessionId) {
        if (takeoverBlocked_.contains(claudeId)) {
            co_return;
        }
        if (config_.daemonGate && !config_.daemonGate->isOpen(reference, startedAt_.value_or(reference))) {
            heldAtGate_ = true;
            co_return;
        }
        if (session.offset == 0 && candidate.size > tailBytes) {
            const auto tail = MirrorEngineSteps::skipToTail(candidate.fileURL, tailBytes);
            session.offset = tail.offset;
            session.nextLine = tail.line;
            readHead();
        }
    }

    // 6-8. Read and process.
    const bool isNew = !session.peltoSessionId;
    const auto chunk = MirrorEngineSteps::readNewLines(candidate.fileURL, session.offset);
    const auto prepared = MirrorReplay::prepare(session.replay, session.offset, chunk.end, chunk.lines);
    std::optional<PendingSlash> pending;
    if (const auto found = pendingSlashes_.find(claudeId); found != pendingSlashes_.end()) {
        pending = found->second;
    }
    TranscriptSubagentTracker tracker;
    if (const auto found = subagents_.find(claudeId); found != subagents_.end()) {
        tracker = found->second;
    } else {
        tracker.turn = claudeId;
    }
    auto batch = TranscriptLineBatch::process(prepared.lines, session.nextLine, claudeId, reference, pending,
                                              tracker, head ? head->firstUserText : std::nullopt,
                                              head ? head->summary : std::nullopt, live_, now());

    // 9. Something other than a terminal user drives the session.
    if (batch.foreign) {
        if (session.peltoSessionId) {
            try {
                auto removed = writer.api()->deleteMirrorSession(*session.peltoSessionId);
                co_await std::move(removed);
            } catch (...) {
                // The session is no longer mirrored either way; its old copy stays on the relay.
                mirrorLog().error("deleting the relay copy of a session driven elsewhere failed");
            }
        }
        subagents_.erase(claudeId);
        pendingSlashes_.erase(claudeId);
        session = resetKeepingPath(session);
        session.managed = true;
        co_return;
    }
    // 10. User message count, and whether a new session is ready.
    if (!isNew) {
        if (session.userMessages) {
            *session.userMessages += batch.userCount;
        }
    } else {
        if (prepared.lines.empty()) {
            co_return;
        }
        if (!batch.sawAssistant && reference - candidate.modified <= quietAdmission) {
            if (headReadHere) {
                session.path.reset();
            }
            co_return;
        }
        if (session.offset == 0) {
            session.userMessages = batch.userCount;
        } else {
            session.userMessages.reset();
        }
    }
    // 11-13. Running state.
    bool running = false;
    if (registryRunning_) {
        running = registryRunning_->contains(claudeId);
    } else {
        running = reference - candidate.modified <= recentlyRunning ||
                  (isNewestInProject && processDirectories.contains(path));
    }
    const bool hot = running || !prepared.lines.empty();
    config_.backgroundDirs->note(session, path, hot, reference);
    const std::string runningSource =
        registryRunning_ ? std::string(kit::TerminalMirrorInfo::registrySource) : std::string("heuristic");

    // 14-16. The relay session.
    std::string keyId = session.shared.value_or(false)
                            ? kit::MirrorSessionWriter::nativeKeyId(std::nullopt, claudeId)
                            : claudeId;
    if (session.peltoSessionId && session.ended && (!prepared.lines.empty() || running)) {
        kit::MirrorSessionDescriptor revived;
        revived.claudeSessionId = claudeId;
        revived.machineId = context.machineId;
        revived.host = s_.hostName;
        revived.path = path;
        revived.name = AppResources::tr("终端会话");
        revived.os = std::string(kit::MirrorSessionDescriptor::linuxOS);
        revived.runningSource = runningSource;
        revived.flavor = "claude";
        revived.isMirror = true;
        revived.shared = session.shared.value_or(false);
        auto ensured = writer.ensureSession(revived, reconcileSender());
        session.peltoSessionId = co_await std::move(ensured);
        session.ended = false;
        auto check = retireIfKeyIsStale(session, claudeId, path, context, writer, true);
        if (co_await std::move(check)) {
            co_return;
        }
    } else if (!session.peltoSessionId) {
        readHead();
        session.firstUuid = head->firstUuid;
        kit::SessionTitleRules::Input input;
        input.customTitle = batch.lastCustomTitle ? batch.lastCustomTitle : head->customTitle;
        input.summary = batch.lastSummary ? batch.lastSummary : batch.firstSummary;
        input.firstUserText = batch.firstPrompt;
        input.path = path;
        input.date = candidate.created;
        const auto title = kit::SessionTitleRules::resolve(input, AppResources::tr("终端会话")).title;
        TitleTrack track;
        track.published = title;
        titles_[claudeId] = track;
        kit::MirrorSessionDescriptor created;
        created.claudeSessionId = claudeId;
        created.machineId = context.machineId;
        created.host = s_.hostName;
        created.path = path;
        created.name = title;
        created.os = std::string(kit::MirrorSessionDescriptor::linuxOS);
        created.runningSource = runningSource;
        created.flavor = "claude";
        created.isMirror = true;
        created.hints.userMessageCount = session.userMessages;
        created.hints.backgroundReason = session.background;
        created.shared = true;
        auto ensured = writer.ensureSession(created, reconcileSender());
        session.peltoSessionId = co_await std::move(ensured);
        session.shared = true;
        keyId = kit::MirrorSessionWriter::nativeKeyId(std::nullopt, claudeId);
        auto takeover = takeoverIsUnreadable(session, claudeId, keyId, context, writer);
        if (co_await std::move(takeover)) {
            co_return;
        }
        keyVerified_.insert(claudeId);
        if (created.hints.userMessageCount) {
            session.hintedCount = created.hints.userMessageCount;
        }
        if (created.hints.backgroundReason) {
            session.hintedBackground = created.hints.backgroundReason;
        }
        session.ended = false;
    }
    const std::string peltoId = *session.peltoSessionId;

    // 17-18. Append.
    auto messages = std::move(batch.messages);
    if (isNew && messages.size() > firstAppendLimit) {
        messages.erase(messages.begin(), messages.end() - std::ptrdiff_t(firstAppendLimit));
    }
    std::map<std::string, std::int64_t> sequences;
    if (!prepared.lines.empty() || batch.hasSlashRecords) {
        auto sent = writer.append(std::move(messages), peltoId, context.machineId, keyId);
        sequences = co_await std::move(sent);
    }
    if (!prepared.lines.empty()) {
        subagents_[claudeId] = batch.tracker;
    }
    // 20. Reply preview.
    if (s_.presence && (!sequences.empty() || session.replyTracker)) {
        auto preview = MirrorReplyTracker::sync(batch.signals, sequences, session, claudeId, keyId,
                                                context.machineId, reference, writer, s_.presence);
        co_await std::move(preview);
    }
    // 21. The reading position moves only now, after the append.
    if (!chunk.lines.empty() || chunk.end < session.offset) {
        session.replay = prepared.proof;
        session.offset = chunk.end;
        session.nextLine += std::int64_t(prepared.lines.size());
    }
    // 22.
    if (batch.pending) {
        pendingSlashes_[claudeId] = *batch.pending;
    } else {
        pendingSlashes_.erase(claudeId);
    }
    // 23-24. Hints and title.
    {
        auto hints = publishHints(session, claudeId, peltoId, path, writer, context, runningSource,
                                  batch.firstPrompt, candidate.created);
        co_await std::move(hints);
    }
    if (!isNew && !session.ended) {
        auto seen = batch.lastCustomTitle ? batch.lastCustomTitle : batch.lastSummary;
        auto title = publishTitle(claudeId, session.shared.value_or(false), peltoId, path, writer, context,
                                  runningSource, seen, reference);
        co_await std::move(title);
    }

    // 25-27. Alive and end.
    if (running) {
        quietTicks_[claudeId] = 0;
        const auto last = lastAlive_.find(claudeId);
        if (last == lastAlive_.end() || reference - last->second >= aliveEvery) {
            lastAlive_[claudeId] = reference;
            if (s_.presence) {
                // The signal travels in its own task: a realtime link that is down must not hold up
                // the sync of every running session.
                auto presence = s_.presence;
                platform::Runtime::spawn(executor_, [presence, peltoId]() -> Async<void> {
                    auto signal = presence->alive(peltoId);
                    co_await std::move(signal);
                });
            }
        }
        co_return;
    }
    if (session.ended) {
        co_return;
    }
    const int quiet = ++quietTicks_[claudeId];
    if (quiet < 2 && !isNew) {
        co_return;
    }
    if (const auto slash = pendingSlashes_.find(claudeId); slash != pendingSlashes_.end()) {
        const auto record =
            TranscriptConverter::slashCommandRecord(slash->second.command, std::nullopt, slash->second.at);
        if (record) {
            const auto line = slash->second.line;
            pendingSlashes_.erase(slash);
            std::vector<kit::MirrorOutgoingMessage> last(1);
            last[0].localId = kit::MirrorSessionWriter::localId(claudeId, line);
            last[0].record.assign(record->begin(), record->end());
            try {
                auto sent = writer.append(std::move(last), peltoId, context.machineId, keyId);
                co_await std::move(sent);
            } catch (...) {
                // The session ends all the same; the phone only misses its last slash command.
                mirrorLog().error("sending a session's last slash command failed");
            }
        }
    }
    {
        auto flushed =
            flushSubagentStops(writer, claudeId, keyId, peltoId, session.nextLine, context.machineId);
        co_await std::move(flushed);
    }
    {
        auto archived = writer.api()->archiveMirrorSession(peltoId);
        co_await std::move(archived);
    }
    session.ended = true;
    lastAlive_.erase(claudeId);
}

} // namespace zentrova::app
