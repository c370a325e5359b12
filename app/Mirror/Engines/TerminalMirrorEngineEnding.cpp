// The three ways mirroring ends: switching off (archive what runs), purging (delete every relay copy,
// relay-only ones too) and a hand-off to the daemon (close the mirror, never mirror it again).

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "app/Mirror/Engines/TerminalMirrorEngine.hpp"
#include "platform/Log.hpp"

namespace zentrova::app {

using platform::Async;

namespace {

const platform::Logger& mirrorLog() {
    static const platform::Logger logger(platform::logSubsystem, "mirror");
    return logger;
}

std::string keyIdOf(const std::string& claudeId, const MirrorSessionState& session) {
    return session.shared.value_or(false) ? kit::MirrorSessionWriter::nativeKeyId(std::nullopt, claudeId)
                                          : claudeId;
}

std::vector<kit::MirrorOutgoingMessage> endRecords(const std::string& claudeId, std::int64_t nextLine,
                                                   const std::vector<std::string>& stops) {
    std::vector<kit::MirrorOutgoingMessage> messages;
    const auto base = kit::MirrorSessionWriter::localId(claudeId, nextLine);
    for (std::size_t i = 0; i < stops.size(); ++i) {
        kit::MirrorOutgoingMessage message;
        message.localId = base + "-end" + std::to_string(i);
        message.record.assign(stops[i].begin(), stops[i].end());
        messages.push_back(std::move(message));
    }
    return messages;
}

} // namespace

Async<void> TerminalMirrorEngine::flushSubagentStops(const kit::MirrorSessionWriter& writer,
                                                     std::string claudeId, std::string keyId,
                                                     std::string peltoId, std::int64_t nextLine,
                                                     std::string machineId) {
    assertOnStrand();
    const auto found = subagents_.find(claudeId);
    if (found == subagents_.end()) {
        co_return;
    }
    auto tracker = found->second;
    // Removed before the append is awaited, so no other pass drains the same runs.
    subagents_.erase(found);
    const auto stops = tracker.drainStops(std::nullopt);
    if (stops.empty()) {
        co_return;
    }
    try {
        auto sent = writer.append(endRecords(claudeId, nextLine, stops), peltoId, machineId, keyId);
        co_await std::move(sent);
    } catch (...) {
        // The session ends all the same; the phone only misses the end of its subagent runs.
        mirrorLog().error("sending the end of a session's subagent runs failed");
    }
}

Async<void> TerminalMirrorEngine::endOnRelay(const kit::MirrorSessionWriter& writer, std::string claudeId,
                                             std::string peltoId, std::string keyId, std::int64_t nextLine,
                                             std::string machineId) {
    {
        auto flushed = flushSubagentStops(writer, claudeId, keyId, peltoId, nextLine, machineId);
        co_await std::move(flushed);
    }
    auto archived = writer.end(peltoId);
    co_await std::move(archived);
}

void TerminalMirrorEngine::endingBegins() {
    pendingSlashes_.clear();
}

Async<void> TerminalMirrorEngine::endRunning(const Account& account, const kit::MirrorSessionWriter& writer,
                                             MirrorState& state) {
    assertOnStrand();
    for (auto& [id, session] : state.sessions) {
        if (!session.peltoSessionId || session.ended || session.managed) {
            continue;
        }
        try {
            auto ended = endOnRelay(writer, id, *session.peltoSessionId, keyIdOf(id, session),
                                    session.nextLine, account.context.machineId);
            co_await std::move(ended);
            session.ended = true;
        } catch (...) {
            // Left running; the next stop or pass tries again.
        }
    }
}

Async<void> TerminalMirrorEngine::markHandedOff(std::string claudeSessionId) {
    return isolated([this, claudeSessionId]() -> Async<void> {
        assertOnStrand();
        const auto creds = credentials(std::nullopt);
        if (!creds) {
            co_return;
        }
        const auto stateStore = store(creds->context);
        auto state = stateStore.load();
        MirrorSessionState session;
        if (const auto found = state.sessions.find(claudeSessionId); found != state.sessions.end()) {
            session = found->second;
        }
        if (session.peltoSessionId && !session.ended) {
            const auto writer = s_.writerFactory(creds->context, creds->keySeed);
            try {
                auto ended =
                    endOnRelay(writer, claudeSessionId, *session.peltoSessionId,
                               keyIdOf(claudeSessionId, session), session.nextLine, creds->context.machineId);
                co_await std::move(ended);
            } catch (...) {
                // The daemon owns the session from now on; its old mirror may stay open on the relay.
                mirrorLog().error("ending the mirror of a session handed to the daemon failed");
            }
            session.ended = true;
        }
        session.managed = true;
        pendingSlashes_.erase(claudeSessionId);
        // A pass in flight stores this record over its own copy of the session.
        handOffs_[claudeSessionId] = session;
        state.sessions[claudeSessionId] = session;
        try {
            stateStore.save(state);
        } catch (...) {
            // Only a pass in flight sees the hand-off then; a later one may mirror the session again.
            mirrorLog().error("saving a session's hand-off to the daemon failed");
        }
        publishStatus();
    });
}

} // namespace zentrova::app
