// The three ways mirroring ends: switching off (archive what runs), purging (delete every relay copy,
// relay-only ones too) and a hand-off to the daemon (close the mirror, never mirror it again).

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "app/Mirror/Engines/TerminalMirrorEngine.hpp"
#include "app/Sessions/MirrorStateStore.hpp"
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

Async<void> TerminalMirrorEngine::stopAndEndRunning() {
    return isolated([this]() -> Async<void> {
        {
            auto stopped = stopAndWaitOnStrand();
            co_await std::move(stopped);
        }
        pendingSlashes_.clear();
        const auto creds = credentials(std::nullopt);
        if (!creds) {
            co_return;
        }
        const auto store = storeFor(creds->context);
        auto state = store.load();
        const auto writer = config_.writerFactory(creds->context, creds->keySeed);
        std::vector<std::string> ids;
        for (const auto& [id, session] : state.sessions) {
            (void)session;
            ids.push_back(id);
        }
        for (const auto& id : ids) {
            auto session = state.sessions[id];
            if (!session.peltoSessionId || session.ended || session.managed) {
                continue;
            }
            bool archived = false;
            try {
                auto ended = endOnRelay(writer, id, *session.peltoSessionId, keyIdOf(id, session),
                                        session.nextLine, creds->context.machineId);
                co_await std::move(ended);
                archived = true;
            } catch (...) {
                archived = false;
            }
            if (archived) {
                session.ended = true;
            }
            state.sessions[id] = session;
        }
        try {
            store.save(state);
        } catch (...) {
            mirrorLog().error("saving the mirror state after switching off failed");
        }
        status_.enabled = false;
        status_.runningCount = 0;
        reportStatus();
    });
}

Async<MirrorPurgeResult> TerminalMirrorEngine::purgeAll(std::optional<UsageAccountContext> context) {
    return isolated<MirrorPurgeResult>([this, context]() -> Async<MirrorPurgeResult> {
        {
            auto stopped = stopAndWaitOnStrand();
            co_await std::move(stopped);
        }
        pendingSlashes_.clear();
        MirrorPurgeResult result;
        const auto creds = credentials(context);
        if (!creds) {
            co_return result;
        }
        const auto store = storeFor(creds->context);
        auto state = store.load();
        const auto writer = config_.writerFactory(creds->context, creds->keySeed);
        std::vector<std::string> candidates;
        std::vector<std::pair<std::string, std::string>> targets;
        std::set<std::string> targeted;
        for (auto it = state.sessions.begin(); it != state.sessions.end();) {
            candidates.push_back(it->first);
            if (it->second.peltoSessionId) {
                if (targeted.insert(*it->second.peltoSessionId).second) {
                    targets.emplace_back(*it->second.peltoSessionId, it->first);
                }
                ++it;
            } else {
                it = state.sessions.erase(it);
            }
        }
        for (auto& id : config_.scanner.allSessionIds()) {
            candidates.push_back(std::move(id));
        }
        try {
            auto found = writer.findServerMirrors(creds->context.machineId, candidates);
            const auto mirrors = co_await std::move(found);
            for (const auto& mirror : mirrors) {
                if (targeted.insert(mirror.sessionId).second) {
                    targets.emplace_back(mirror.sessionId, mirror.claudeSessionId);
                }
            }
        } catch (...) {
            // The local targets are purged all the same; copies only the relay knows of stay there.
            mirrorLog().error("listing the relay's mirrors for the purge failed");
        }
        for (const auto& [peltoId, claudeId] : targets) {
            bool deleted = false;
            try {
                auto removed = writer.deleteSession(peltoId);
                co_await std::move(removed);
                deleted = true;
            } catch (...) {
                deleted = false;
            }
            if (deleted) {
                ++result.deleted;
                state.sessions.erase(claudeId);
            } else {
                ++result.failed;
            }
        }
        try {
            if (state.sessions.empty()) {
                store.remove();
            } else {
                store.save(state);
            }
        } catch (...) {
            mirrorLog().error("saving the mirror state after the purge failed");
        }
        int mirrored = 0;
        for (const auto& [id, session] : state.sessions) {
            (void)id;
            mirrored += session.peltoSessionId ? 1 : 0;
        }
        status_.mirroredCount = mirrored;
        status_.runningCount = 0;
        reportStatus();
        co_return result;
    });
}

Async<void> TerminalMirrorEngine::markHandedOff(std::string claudeSessionId) {
    return isolated([this, claudeSessionId]() -> Async<void> {
        assertOnStrand();
        const auto creds = credentials(std::nullopt);
        if (!creds) {
            co_return;
        }
        const auto store = storeFor(creds->context);
        auto state = store.load();
        MirrorSessionState session;
        if (const auto found = state.sessions.find(claudeSessionId); found != state.sessions.end()) {
            session = found->second;
        }
        if (session.peltoSessionId && !session.ended) {
            const auto writer = config_.writerFactory(creds->context, creds->keySeed);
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
            store.save(state);
        } catch (...) {
            // Only a pass in flight sees the hand-off then; a later one may mirror the session again.
            mirrorLog().error("saving a session's hand-off to the daemon failed");
        }
        reportStatus();
    });
}

} // namespace zentrova::app
