#include "app/Mirror/Engines/MirrorRelayCopies.hpp"

#include "app/Mirror/Engines/MirrorEngineSteps.hpp"
#include "kit/Mirror/MirrorSessionWriteError.hpp"
#include "kit/Wire/PeltoAPIError.hpp"

#include <algorithm>
#include <optional>
#include <set>
#include <utility>

namespace zentrova::app {

platform::Async<void> MirrorRelayCopies::archiveRunning(const kit::MirrorSessionWriter& writer,
                                                        MirrorState& state) {
    for (auto& [session, entry] : state.sessions) {
        if (!isRunning(entry))
            continue;
        try {
            auto archive = writer.api()->archiveMirrorSession(*entry.peltoSessionId);
            co_await std::move(archive);
            entry.ended = true;
        } catch (...) {
            // Left running; the next stop or pass tries again.
        }
    }
}

platform::Async<bool> MirrorRelayCopies::endVanished(
    const kit::MirrorSessionWriter& writer, MirrorState& state, const std::set<std::string>& present,
    std::map<std::string, int>& quietTicks, std::function<bool()> stillCurrent,
    std::optional<std::string>& failure,
    std::function<platform::Async<void>(const std::string&, const MirrorSessionState&)> beforeArchive) {
    for (auto it = state.sessions.begin(); it != state.sessions.end();) {
        if (present.count(it->first) > 0) {
            ++it;
            continue;
        }
        MirrorSessionState& entry = it->second;
        if (entry.managed) {
            it = state.sessions.erase(it);
            continue;
        }
        if (entry.peltoSessionId && !entry.ended) {
            const std::string session = it->first;
            if (beforeArchive) {
                auto before = beforeArchive(session, entry);
                co_await std::move(before);
            }
            try {
                auto archive = writer.api()->archiveMirrorSession(*entry.peltoSessionId);
                co_await std::move(archive);
                entry.ended = true;
                quietTicks.erase(session);
            } catch (...) {
                if (relayForgot(std::current_exception())) {
                    entry.peltoSessionId.reset();
                    entry.ended = false;
                    quietTicks.erase(session);
                } else {
                    failure = MirrorEngineSteps::describe(std::current_exception());
                }
            }
            if (!stillCurrent())
                co_return false;
        }
        ++it;
    }
    co_return true;
}

platform::Async<MirrorPurgeResult> MirrorRelayCopies::purge(const kit::MirrorSessionWriter& writer,
                                                            const std::string& machineId, MirrorState& state,
                                                            std::vector<std::string> onDisk) {
    MirrorPurgeResult result;
    std::vector<std::pair<std::string, std::optional<std::string>>> targets;
    std::set<std::string> targetIds;
    std::set<std::string> candidates;
    for (auto it = state.sessions.begin(); it != state.sessions.end();) {
        candidates.insert(it->first);
        if (it->second.peltoSessionId) {
            if (targetIds.insert(*it->second.peltoSessionId).second)
                targets.emplace_back(*it->second.peltoSessionId, it->first);
            ++it;
        } else {
            it = state.sessions.erase(it);
        }
    }
    for (auto& session : onDisk)
        candidates.insert(std::move(session));
    try {
        auto finding = writer.findServerMirrors(
            machineId, std::vector<std::string>(candidates.begin(), candidates.end()));
        const auto found = co_await std::move(finding);
        for (const auto& mirror : found)
            if (targetIds.insert(mirror.sessionId).second)
                targets.emplace_back(mirror.sessionId, mirror.claudeSessionId);
    } catch (...) {
        // The relay's list is a help only; the local targets are purged regardless.
    }
    for (const auto& [relayId, session] : targets) {
        try {
            auto deletion = writer.api()->deleteMirrorSession(relayId);
            co_await std::move(deletion);
            ++result.deleted;
            if (session)
                state.sessions.erase(*session);
        } catch (...) {
            ++result.failed;
        }
    }
    co_return result;
}

bool MirrorRelayCopies::relayForgot(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const kit::PeltoAPIError& e) {
        return e.code == kit::PeltoAPIError::Code::http && e.status == 404;
    } catch (const kit::MirrorSessionWriteError& e) {
        return e.code == kit::MirrorSessionWriteError::Code::unavailable;
    } catch (...) {
        return false;
    }
}

int MirrorRelayCopies::mirroredCount(const MirrorState& state) {
    return int(std::count_if(state.sessions.begin(), state.sessions.end(),
                             [](const auto& item) { return item.second.peltoSessionId.has_value(); }));
}

} // namespace zentrova::app
