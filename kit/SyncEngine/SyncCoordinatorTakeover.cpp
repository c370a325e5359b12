// Taking a mirrored terminal session over: asking the computer's daemon to continue the conversation
// in a session it runs, so that the phone can drive it. Codex resumes in place; dsh starts a daemon
// session that resumes (or forks) the dsh session; Claude resumes its own session when the registry
// vouches that the terminal has let it go, else continues in a fork. Also the stop of a session on a
// computer and the computers' data keys handed out for purges.

#include "domain/Localization/ZVLocalizer.hpp"
#include "kit/Diagnostics/UserFacingError.hpp"
#include "kit/Localization/KitResources.hpp"
#include "kit/Mirror/InPlaceContinue.hpp"
#include "kit/Mirror/TerminalTakeover.hpp"
#include "kit/Mirror/TerminalTakeoverError.hpp"
#include "kit/Models/MirrorAgentKind.hpp"
#include "kit/Sync/SyncError.hpp"
#include "kit/SyncEngine/SyncCoordinator.hpp"
#include "platform/Json.hpp"

namespace zentrova::kit {

namespace {

using platform::Json;

// A data key of another length is refused by machinePurgeDataKey and left out by
// machinePurgeDataKeys, so both must go on using this one length.
constexpr std::size_t purgeKeyBytes = 32;
// Prefix a dsh session id must carry; isDshSessionId cuts it off and checks the rest like a Claude
// id.
constexpr std::string_view sessionIdPrefix = "session-";
constexpr std::string_view unexpectedForkReply = "unexpected reply";
constexpr std::string_view stayedInOriginal = "消息仍保留在原会话中，请稍后重试";

/// The user-facing description of any failure of a call.
std::string describe(const std::exception_ptr& error) {
    // The pointer must hold an exception, because rethrowing a null one is undefined behaviour;
    // the take-over tests its captured failure before it calls this.
    try {
        std::rethrow_exception(error);
    } catch (const LocalizedError& localized) {
        // A localized error without a text leaves its handler and ends at the generic text below;
        // it does not go on to the later handlers.
        if (auto text = localized.errorDescription())
            return *text;
    } catch (const SyncError& sync) {
        return sync.errorDescription();
    } catch (const std::exception& other) {
        return other.what();
    } catch (...) {
        // Not an exception with a text: the generic text below.
    }
    return UserFacingError::genericText();
}

// Parameters leave as compact JSON with escaped slashes, so a directory such as /home/a is written
// as \/home\/a in the text that gets sealed.
std::string paramsText(const Json& params) {
    return platform::json::writeCompact(params, platform::SlashEscaping::escaped);
}

/// The spawn answer of a take-over: the new session id, or the refusal as a take-over error.
std::string takenOverSession(const SpawnResult& result, platform::ByteView reply, bool refusalMayBeBusy) {
    // The alternatives are tested one by one and only success returns; each other outcome becomes
    // an exception, so a caller that gets a string can use it as the new session id.
    if (const auto* success = std::get_if<SpawnResult::Success>(&result.value))
        return success->sessionId;
    if (const auto* pending = std::get_if<SpawnResult::Pending>(&result.value))
        throw TerminalTakeoverError::pending(pending->retryAfterMilliseconds);
    if (const auto* missing = std::get_if<SpawnResult::DirectoryConfirmationRequired>(&result.value))
        throw TerminalTakeoverError::directoryMissing(missing->directory);
    // What is left must be the failed alternative: std::get throws std::bad_variant_access for
    // anything else, so a new kind of spawn result needs its own branch above this line.
    const auto& failed = std::get<SpawnResult::Failed>(result.value);
    // The dsh path passes true, and spawnRefusal then chooses the error from the message and the
    // raw reply. The Claude path passes false and reports a plain spawn failure with the daemon's
    // message.
    if (refusalMayBeBusy)
        throw SyncCoordinator::spawnRefusal(failed.message, reply);
    throw TerminalTakeoverError::spawnFailed(failed.message);
}

// For "session-X" the check runs on "X". The prefix test has to come first, since it guarantees
// that the text is long enough for substr, which throws when the start lies past the end.
bool isDshSessionId(const std::string& id) {
    return id.starts_with(sessionIdPrefix) &&
           TerminalTakeover::isValidClaudeSessionId(std::string_view(id).substr(sessionIdPrefix.size()));
}

/// The refusal of a Codex take-over whose resume answered with anything but the session itself.
std::string stayedInOriginalText() {
    return domain::ZVLocalizer::format(std::string(stayedInOriginal), KitResources::bundle().get(),
                                       domain::ZVLanguage::resolved(), {});
}

/// The key of the session's computer, or the take-over's refusal.
SessionCrypto takeoverMachineKey(const std::map<std::string, SessionCrypto>& machineCryptos,
                                 const SessionMetadata& metadata) {
    // Success also proves that machineId is set. The callers rely on this when they dereference
    // metadata.machineId for the remote calls that follow.
    if (metadata.machineId)
        if (auto key = machineCryptos.find(*metadata.machineId); key != machineCryptos.end())
            return key->second;
    throw TerminalTakeoverError(TerminalTakeoverError::Case::machineUnavailable);
}

} // namespace

// Sends no permission mode and no confirmation. The fork flag is read in the dsh branch only; for
// Codex and Claude this runs like an unconfirmed ordinary take-over.
platform::Async<std::string> SyncCoordinator::takeOverTerminalSessionFork(std::string sessionId) {
    co_return co_await takeOverTerminalSession(std::move(sessionId), std::nullopt, false, true);
}

// Returns the id of the session to drive from now on: the same id for Codex, the id from the spawn
// answer for dsh and Claude. All checks on the mirrored session come before the first remote call,
// so a refused one costs the daemon nothing. The permission mode and the confirmation matter to
// Claude alone.
platform::Async<std::string>
SyncCoordinator::takeOverTerminalSession(std::string sessionId, std::optional<std::string> permissionMode,
                                         bool confirmedWhileRunning, bool fork) {
    // The lambda is a coroutine that reads its captures through the closure, so the closure must
    // stay alive until the body ends. That is why it captures copies and is moved into isolated
    // instead of being called here.
    std::function<platform::Async<std::string>()> body =
        [this, sessionId, permissionMode, confirmedWhileRunning, fork]() -> platform::Async<std::string> {
        using Error = TerminalTakeoverError;
        auto record = sessionRecords.find(sessionId);
        auto found = sessionMetadata.find(sessionId);
        if (record == sessionRecords.end() || found == sessionMetadata.end())
            throw Error(Error::Case::sessionUnavailable);
        // The metadata is copied and the active flag read out now, so nothing after a suspension
        // depends on iterators into maps that other work may have changed.
        const SessionMetadata metadata = found->second;
        const bool recordActive = record->second.active;
        if (!metadata.zentrovaMirror || metadata.zentrovaMirror->source != TerminalMirrorInfo::terminalSource)
            throw Error(Error::Case::notMirrorSession);
        const TerminalMirrorInfo marker = *metadata.zentrovaMirror;
        const auto agent = marker.kind();
        // An agent this engine cannot continue is refused by name before its id is checked, as the
        // id format depends on the kind of agent.
        if (agent.kind() == MirrorAgentKind::Case::other)
            throw Error::unsupportedAgent(agent.otherAgent());
        // Despite its name, claudeSessionId holds the agent's own session id for every kind; only
        // dsh ids carry the prefix.
        const bool validId = agent.kind() == MirrorAgentKind::Case::dsh
                                 ? isDshSessionId(marker.claudeSessionId)
                                 : TerminalTakeover::isValidClaudeSessionId(marker.claudeSessionId);
        // The directory goes into the daemon's parameters, so a missing or invalid path ends the
        // take-over here and the later dereference of metadata.path holds.
        if (!validId || !metadata.path || !TerminalTakeover::isValidDirectory(*metadata.path))
            throw Error(Error::Case::invalidSession);
        const std::string directory = *metadata.path;

        if (agent.kind() == MirrorAgentKind::Case::codex) {
            if (!metadata.machineId)
                throw Error(Error::Case::invalidSession);
            // Codex needs no spawn parameters, only the computer and the session id. An exception
            // from this call reaches the caller unchanged, unlike the dsh and Claude calls, which
            // turn theirs into take-over errors.
            auto result = co_await resumeSession(*metadata.machineId, sessionId, SessionAgentModes{});
            const auto* success = std::get_if<SpawnResult::Success>(&result.value);
            // Resuming in place must give back the same id. If "A" was asked for and the answer is
            // a success with "B", or a pending or failed result, the user is told that the message
            // stayed in the original session.
            if (success == nullptr || success->sessionId != sessionId)
                throw Error::spawnFailed(stayedInOriginalText());
            co_return sessionId;
        }

        if (agent.kind() == MirrorAgentKind::Case::dsh) {
            const SessionCrypto machineKey = takeoverMachineKey(machineCryptos, metadata);
            // Without a resume mode the dsh session itself is resumed; with forkResumeMode the
            // daemon is asked to branch off a copy.
            auto params = TerminalTakeover::dshSpawnParams(
                directory, marker.claudeSessionId, std::nullopt,
                fork ? std::optional<std::string>(TerminalTakeover::forkResumeMode) : std::nullopt);
            platform::Bytes reply;
            std::exception_ptr callFailure;
            try {
                auto encryptor = machineKey.encryptor();
                reply = co_await realtime->machineRPC(*metadata.machineId,
                                                      std::string(TerminalTakeover::rpcMethod),
                                                      paramsText(params), std::move(encryptor));
            } catch (...) {
                callFailure = std::current_exception();
            }
            if (callFailure) {
                auto text = describe(callFailure);
                // A thrown failure carries no decoded reply, so its text is the only way to tell a
                // busy session from another spawn failure; hence no second argument for
                // sessionBusy.
                if (InPlaceContinue::isBusyMessage(text))
                    throw Error::sessionBusy(text, std::nullopt);
                throw Error::spawnFailed(text);
            }
            co_return takenOverSession(decodeSpawn(reply), reply, true);
        }

        // Claude: the live activity says whether the terminal still runs, else the relay record.
        const auto activity = activities.find(sessionId);
        // An activity entry wins even when it contradicts the record: inactive there and active in
        // the record gives false. The record counts only when there is no entry at all.
        const bool running = activity != activities.end() ? activity->second.active : recordActive;
        const bool registry = marker.runningSource == TerminalMirrorInfo::registrySource;
        // The choice rests on three facts: whether the terminal runs, whether the user confirmed,
        // and whether the running state comes from the registry. Needing confirmation stops here,
        // before a key is looked up or the daemon is called.
        const auto plan = TerminalTakeover::plan(running, confirmedWhileRunning, registry);
        if (plan == TerminalTakeover::Plan::needsConfirmation)
            throw Error(Error::Case::terminalStillRunning);
        const SessionCrypto machineKey = takeoverMachineKey(machineCryptos, metadata);
        // Stays the terminal's own id unless the plan asks for a copy; the spawn below then
        // resumes whichever id stands here.
        std::string resumeId = marker.claudeSessionId;
        if (plan == TerminalTakeover::Plan::forkCopy) {
            platform::Bytes forkReply;
            std::exception_ptr forkFailure;
            try {
                // The encryptor is moved into its call, so the fork and the spawn each take a
                // fresh one from the same key.
                auto encryptor = machineKey.encryptor();
                forkReply = co_await realtime->machineRPC(
                    *metadata.machineId, std::string(TerminalTakeover::forkRPCMethod),
                    paramsText(TerminalTakeover::forkParams(directory, marker.claudeSessionId)),
                    std::move(encryptor));
            } catch (...) {
                forkFailure = std::current_exception();
            }
            if (forkFailure)
                throw Error::forkFailed(describe(forkFailure));
            // fresh points into answer, so answer has to live until the id is copied into
            // resumeId. Text that is not JSON, a non-object and a missing or non-string id all
            // leave fresh null.
            auto answer = platform::json::tryParse(platform::textOf(forkReply));
            const Json* fresh = nullptr;
            if (answer && answer->is_object())
                if (auto it = answer->find("newClaudeSessionId"); it != answer->end() && it->is_string())
                    fresh = &*it;
            // The null test must stay first, as the second half dereferences fresh. The returned
            // id gets the same check as the original one because it goes straight into the spawn
            // parameters.
            if (fresh == nullptr || !TerminalTakeover::isValidClaudeSessionId(fresh->get<std::string>()))
                throw Error::forkFailed(std::string(unexpectedForkReply));
            resumeId = fresh->get<std::string>();
        }
        platform::Bytes reply;
        std::exception_ptr callFailure;
        try {
            auto encryptor = machineKey.encryptor();
            reply = co_await realtime->machineRPC(
                *metadata.machineId, std::string(TerminalTakeover::rpcMethod),
                paramsText(TerminalTakeover::spawnParams(directory, resumeId, permissionMode)),
                std::move(encryptor));
        } catch (...) {
            callFailure = std::current_exception();
        }
        if (callFailure)
            throw Error::spawnFailed(describe(callFailure));
        co_return takenOverSession(decodeSpawn(reply), reply, false);
    };
    co_return co_await isolated<std::string>(std::move(body));
}

// Only a missing key or a thrown call failure reaches the caller; the daemon's reply is not read.
platform::Async<void> SyncCoordinator::stopSession(std::string machineId, std::string sessionId) {
    std::function<platform::Async<void>()> body = [this, machineId, sessionId]() -> platform::Async<void> {
        auto key = machineCryptos.find(machineId);
        if (key == machineCryptos.end())
            throw SyncError::of(SyncError::Code::machineUnavailable);
        // The encryptor is taken before the call suspends, so the map iterator is not used
        // afterwards.
        auto encryptor = key->second.encryptor();
        const auto params = paramsText(Json{{"sessionId", sessionId}});
        co_await realtime->machineRPC(machineId, "stop-session", params, std::move(encryptor));
    };
    co_await isolated(std::move(body));
}

// Must be called on the strand, because it reads machineCryptos directly without going through
// isolated. An unknown computer, one without a data key and one with a key of the wrong length all
// give the same error.
platform::Bytes SyncCoordinator::machinePurgeDataKey(const std::string& machineId) {
    assertOnStrand();
    auto key = machineCryptos.find(machineId);
    if (key == machineCryptos.end() || !key->second.dataEncryptionKey() ||
        key->second.dataEncryptionKey()->size() != purgeKeyBytes)
        throw SyncError::of(SyncError::Code::machineUnavailable);
    return *key->second.dataEncryptionKey();
}

// Computers without a data key of the right length are skipped, where the single lookup throws.
// With three computers of which one has no data key, the map has two entries; with none usable it
// is empty.
std::map<std::string, platform::Bytes> SyncCoordinator::machinePurgeDataKeys() {
    assertOnStrand();
    std::map<std::string, platform::Bytes> keys;
    for (const auto& [machineId, key] : machineCryptos)
        if (key.dataEncryptionKey() && key.dataEncryptionKey()->size() == purgeKeyBytes)
            keys.emplace(machineId, *key.dataEncryptionKey());
    return keys;
}

} // namespace zentrova::kit
