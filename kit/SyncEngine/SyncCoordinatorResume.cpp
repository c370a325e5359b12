// The resume call: asks a computer's daemon to resume a conversation there, so that messages queued
// for it can be delivered. The flush loop calls it before posting to a mirrored conversation.

#include "kit/Sync/ComputerResumeIssue.hpp"
#include "kit/Sync/SyncError.hpp"
#include "kit/SyncEngine/SyncCoordinator.hpp"
#include "platform/text/Text.hpp"

namespace zentrova::kit {

namespace {

constexpr std::string_view resumeMethod = "resume-pelto-session";

} // namespace

platform::Async<SpawnResult> SyncCoordinator::resumeSession(std::string machineId, std::string sessionId,
                                                            SessionAgentModes modes) {
    std::function<platform::Async<SpawnResult>()> body =
        [this, machineId = std::move(machineId), sessionId = std::move(sessionId),
         modes = std::move(modes)]() -> platform::Async<SpawnResult> {
        assertOnStrand();
        auto machine = machineCryptos.find(machineId);
        if (machine == machineCryptos.end())
            throw SyncError::of(SyncError::Code::machineUnavailable);
        auto encryptor = machine->second.encryptor();
        auto request = resumeRequestBody(machineId, sessionId, modes);
        if (!platform::text::isValidUTF8(request))
            request = "{}";
        auto reply = co_await realtime->machineRPC(machineId, std::string(resumeMethod), std::move(request),
                                                   std::move(encryptor));
        if (auto issue = ComputerResumeIssue::decode(reply))
            throw *issue;
        co_return decodeSpawn(reply);
    };
    co_return co_await isolated<SpawnResult>(std::move(body));
}

} // namespace zentrova::kit
