// Starting a session on a computer in one of its folders with a chosen agent and modes, and ending a
// session there. One remote call each: the spawn on the computer's key, the kill on the session's.
// Neither changes the engine's lists; they follow what the relay reports.

#include "kit/Sync/SyncError.hpp"
#include "kit/SyncEngine/SyncCoordinator.hpp"
#include "platform/Json.hpp"

namespace zentrova::kit {

namespace {

// Makes the remote calls that start and end a session. Both spawnSession overloads end in the one
// taking an agent id, which builds the request text first and then, inside isolated, looks up the
// computer's key and sends it. killSession does the same with the session's key but checks the
// answer itself. A missing key throws before anything is sent.
std::string spawnRequest(const std::string& directory, bool approvedNewDirectoryCreation,
                         const std::string& agentID, const std::optional<std::string>& permissionMode,
                         const std::optional<std::string>& sandboxMode,
                         const std::optional<std::string>& modelMode,
                         const std::optional<std::string>& effortLevel) {
    platform::OrderedJson request = platform::OrderedJson::object();
    request["type"] = "spawn-in-directory";
    request["directory"] = directory;
    request["approvedNewDirectoryCreation"] = approvedNewDirectoryCreation;
    request["agent"] = agentID;
    // An unset mode leaves its key out of the request instead of sending null.
    auto optional = [&](const char* key, const std::optional<std::string>& value) {
        if (value)
            request[key] = *value;
    };
    optional("permissionMode", permissionMode);
    optional("sandboxMode", sandboxMode);
    optional("modelMode", modelMode);
    optional("effortLevel", effortLevel);
    // Slashes are escaped, so the directory /a/b is written as \/a\/b.
    return platform::json::writeCompact(request, platform::SlashEscaping::escaped);
}

} // namespace

platform::Async<SpawnResult>
SyncCoordinator::spawnSession(std::string machineId, std::string directory, SyncAgent agent,
                              std::optional<std::string> permissionMode,
                              std::optional<std::string> sandboxMode, std::optional<std::string> modelMode,
                              std::optional<std::string> effortLevel, bool approvedNewDirectoryCreation) {
    // Only translates the agent to its wire name; the other overload does the rest.
    co_return co_await spawnSession(std::move(machineId), std::move(directory),
                                    std::string(syncAgentWire.name(agent)), std::move(permissionMode),
                                    std::move(sandboxMode), std::move(modelMode), std::move(effortLevel),
                                    approvedNewDirectoryCreation);
}

platform::Async<SpawnResult>
SyncCoordinator::spawnSession(std::string machineId, std::string directory, std::string agentID,
                              std::optional<std::string> permissionMode,
                              std::optional<std::string> sandboxMode, std::optional<std::string> modelMode,
                              std::optional<std::string> effortLevel, bool approvedNewDirectoryCreation) {
    auto params = spawnRequest(directory, approvedNewDirectoryCreation, agentID, permissionMode, sandboxMode,
                               modelMode, effortLevel);
    // The body holds its own copies of the computer id and the request, independent of this
    // function's arguments.
    std::function<platform::Async<SpawnResult>()> body = [this, machineId,
                                                          params]() -> platform::Async<SpawnResult> {
        auto key = machineCryptos.find(machineId);
        if (key == machineCryptos.end())
            throw SyncError::of(SyncError::Code::machineUnavailable);
        // Taken from the map entry before the await and handed to the call, so the iterator is not
        // needed after suspension, when the map may have changed.
        auto encryptor = key->second.encryptor();
        auto reply =
            co_await realtime->machineRPC(machineId, "spawn-pelto-session", params, std::move(encryptor));
        co_return decodeSpawn(reply);
    };
    co_return co_await isolated<SpawnResult>(std::move(body));
}

// Returns normally only when the answer reports success; there is no result value to inspect.
platform::Async<void> SyncCoordinator::killSession(std::string sessionId) {
    std::function<platform::Async<void>()> body = [this, sessionId]() -> platform::Async<void> {
        auto sessionCrypto = crypto(sessionId);
        if (!sessionCrypto)
            throw SyncError::of(SyncError::Code::sessionUnavailable);
        auto encryptor = sessionCrypto->encryptor();
        auto reply = co_await realtime->sessionRPC(sessionId, "killSession", "{}", std::move(encryptor));
        // The answer must carry a boolean "success"; its "message" is not passed on.
        const auto answer = platform::json::parse(platform::textOf(reply));
        platform::json::requireObject(answer, "killSession answer");
        // A refusal throws the same error as a missing session key, so callers cannot tell the two
        // apart by the code.
        if (!platform::json::requiredBool(answer, "success"))
            throw SyncError::of(SyncError::Code::sessionUnavailable);
    };
    co_await isolated(std::move(body));
}

} // namespace zentrova::kit
