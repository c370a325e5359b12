// File contents between the phone and a computer: whole-file reads, writes against the hash the
// caller expects (a changed file comes back as a conflict), ranged reads whose parameters and answers
// belong to their caller, and the two views the local preview tunnel takes of the engine.

#include "kit/LocalPreview/LocalPreviewMachineSnapshot.hpp"
#include "kit/LocalPreview/MachineRPCTunnelTransport.hpp"
#include "kit/Sync/ComputerCallAnswers.hpp"
#include "kit/Sync/RemoteCallPayloads.hpp"
#include "kit/SyncEngine/SyncCoordinator.hpp"

namespace zentrova::kit {

platform::Async<platform::Bytes> SyncCoordinator::readFile(std::string machineId, std::string path) {
    auto params =
        ComputerCallAnswers::parameters(RemoteCallPayloads::ReadFileRequest{std::move(path)}.encode());
    auto reply =
        co_await computerCall(CallRoute::machine, std::move(machineId), "readFile", std::move(params));
    co_return ComputerCallAnswers::fileContent(reply);
}

platform::Async<platform::Bytes> SyncCoordinator::readSessionFile(std::string sessionId, std::string path) {
    auto params =
        ComputerCallAnswers::parameters(RemoteCallPayloads::ReadFileRequest{std::move(path)}.encode());
    auto reply =
        co_await computerCall(CallRoute::session, std::move(sessionId), "readFile", std::move(params));
    co_return ComputerCallAnswers::fileContent(reply);
}

platform::Async<FileWriteOutcome> SyncCoordinator::writeFile(std::string machineId, std::string path,
                                                             platform::Bytes data,
                                                             std::optional<std::string> expectedHash) {
    auto encryptor = co_await callKey(CallRoute::machine, machineId);
    auto params = writeFileRequest(path, data, expectedHash);
    auto reply = co_await remoteCall(CallRoute::machine, std::move(machineId), "writeFile", std::move(params),
                                     std::move(encryptor));
    co_return writeFileOutcome(reply);
}

platform::Async<FileWriteOutcome> SyncCoordinator::writeSessionFile(std::string sessionId, std::string path,
                                                                    platform::Bytes data,
                                                                    std::optional<std::string> expectedHash) {
    auto encryptor = co_await callKey(CallRoute::session, sessionId);
    auto params = writeFileRequest(path, data, expectedHash);
    auto reply = co_await remoteCall(CallRoute::session, std::move(sessionId), "writeFile", std::move(params),
                                     std::move(encryptor));
    co_return writeFileOutcome(reply);
}

platform::Async<platform::Bytes>
SyncCoordinator::readFileRangeRaw(std::string machineId, std::string paramsJSON, CallTimeout timeout) {
    co_return co_await computerCall(CallRoute::machine, std::move(machineId), "readFile",
                                    std::move(paramsJSON), timeout);
}

platform::Async<platform::Bytes>
SyncCoordinator::readSessionFileRangeRaw(std::string sessionId, std::string paramsJSON, CallTimeout timeout) {
    co_return co_await computerCall(CallRoute::session, std::move(sessionId), "readFile",
                                    std::move(paramsJSON), timeout);
}

std::shared_ptr<LocalTunnelTransport> SyncCoordinator::localTunnelTransport(const std::string& machineId) {
    assertOnStrand();
    auto found = machineCryptos.find(machineId);
    if (found == machineCryptos.end())
        return nullptr;
    return std::make_shared<MachineRPCTunnelTransport>(realtime, machineId, found->second.encryptor());
}

std::vector<LocalPreviewMachineSnapshot> SyncCoordinator::localPreviewSnapshots() {
    assertOnStrand();
    std::vector<LocalPreviewMachineSnapshot> snapshots;
    snapshots.reserve(machineLocalPreviews.size());
    for (const auto& [machineId, state] : machineLocalPreviews)
        snapshots.push_back({machineId, state});
    return snapshots;
}

} // namespace zentrova::kit
