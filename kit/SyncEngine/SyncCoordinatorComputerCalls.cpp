// The phone's look into a computer: directory listings for a computer or a session, ripgrep over a
// session's project, the git status, diff, commit and restore of that project, and the real path of
// its root. Each is one sealed remote call to the computer's daemon by one pattern (the route's key
// first, the parameter text, one call, the answer's rule); the file reads and writes share it.

#include "kit/Git/GitCommitResult.hpp"
#include "kit/Git/GitDiffReport.hpp"
#include "kit/Git/GitOpsRequest.hpp"
#include "kit/Git/GitOpsResponse.hpp"
#include "kit/Git/GitPathRules.hpp"
#include "kit/Git/GitRestoreResult.hpp"
#include "kit/Git/GitStatusReport.hpp"
#include "kit/Localization/KitResources.hpp"
#include "kit/Sync/ComputerCallAnswers.hpp"
#include "kit/Sync/RemoteCallPayloads.hpp"
#include "kit/Sync/SyncError.hpp"
#include "kit/SyncEngine/SyncCoordinator.hpp"
#include "platform/Json.hpp"
#include "platform/text/Text.hpp"

namespace zentrova::kit {

namespace {

using platform::Json;

// Goes through KitResources::tr before it is shown, as the error for a diff path that fails the
// project path check.
constexpr std::string_view outsideProject = "这个文件在项目之外，不能查看改动";

} // namespace

// Fetches the key for one route, through isolated because crypto() asserts that it runs on the
// strand. The lambda may hold id by reference: id lives in this coroutine's frame, which waits
// until the lookup has ended.
platform::Async<SyncRealtimeTransport::Encryptor> SyncCoordinator::callKey(CallRoute route, std::string id) {
    std::function<platform::Async<SyncRealtimeTransport::Encryptor>()> lookUp =
        [this, route, &id]() -> platform::Async<SyncRealtimeTransport::Encryptor> {
        if (route == CallRoute::machine) {
            // A computer's key is only looked up, not built: a computer without an entry in
            // machineCryptos is unavailable.
            auto found = machineCryptos.find(id);
            if (found == machineCryptos.end())
                throw SyncError::of(SyncError::Code::machineUnavailable);
            co_return found->second.encryptor();
        }
        // Unlike the computer's, a session's crypto can be built here on demand from a record or a
        // bare key. The error is thrown when that yields nothing either.
        auto sessionCrypto = crypto(id);
        if (!sessionCrypto)
            throw SyncError::of(SyncError::Code::sessionUnavailable);
        co_return sessionCrypto->encryptor();
    };
    co_return co_await isolated<SyncRealtimeTransport::Encryptor>(std::move(lookUp));
}

// Sends with the encryptor it is given and does not check that it fits. It must come from callKey
// for the same route and id.
platform::Async<platform::Bytes> SyncCoordinator::remoteCall(CallRoute route, std::string id,
                                                             std::string method, std::string paramsJSON,
                                                             SyncRealtimeTransport::Encryptor encryptor,
                                                             CallTimeout timeout) {
    if (route == CallRoute::machine)
        co_return co_await realtime->machineRPC(std::move(id), std::move(method), std::move(paramsJSON),
                                                std::move(encryptor), timeout);
    co_return co_await realtime->sessionRPC(std::move(id), std::move(method), std::move(paramsJSON),
                                            std::move(encryptor), timeout);
}

// The whole pattern for calls that need no step between key and sending. The key comes first, so
// an unavailable computer or session throws before anything is sent.
platform::Async<platform::Bytes> SyncCoordinator::computerCall(CallRoute route, std::string id,
                                                               std::string method, std::string paramsJSON,
                                                               CallTimeout timeout) {
    // id is copied here because remoteCall still needs it; only the last use may move it.
    auto encryptor = co_await callKey(route, id);
    co_return co_await remoteCall(route, std::move(id), std::move(method), std::move(paramsJSON),
                                  std::move(encryptor), timeout);
}

std::vector<std::string> SyncCoordinator::outputLines(std::string_view output) {
    return ComputerCallAnswers::outputLines(output);
}

// Takes the computer's route, so it needs that computer's key and no session. Errors from the key
// lookup or the call reach the caller.
platform::Async<std::vector<MachineDirectoryEntry>>
SyncCoordinator::listDirectory(std::string machineId, std::string path, CallTimeout timeout) {
    auto params = ComputerCallAnswers::parameters(RemoteCallPayloads::ListRequest{std::move(path)}.encode());
    auto reply = co_await computerCall(CallRoute::machine, std::move(machineId), "listDirectory",
                                       std::move(params), timeout);
    co_return ComputerCallAnswers::listing(reply);
}

// Same method name and same answer rule as listDirectory, but sent on the session's route under
// the session's key.
platform::Async<std::vector<MachineDirectoryEntry>>
SyncCoordinator::listSessionDirectory(std::string sessionId, std::string path, CallTimeout timeout) {
    auto params = ComputerCallAnswers::parameters(RemoteCallPayloads::ListRequest{std::move(path)}.encode());
    auto reply = co_await computerCall(CallRoute::session, std::move(sessionId), "listDirectory",
                                       std::move(params), timeout);
    co_return ComputerCallAnswers::listing(reply);
}

// The arguments travel as a list of separate strings, not as one command line, and the call uses
// the default timeout.
platform::Async<std::vector<std::string>> SyncCoordinator::sessionRipgrep(std::string sessionId,
                                                                          std::vector<std::string> args) {
    auto params =
        ComputerCallAnswers::parameters(RemoteCallPayloads::RipgrepRequest{std::move(args)}.encode());
    auto reply =
        co_await computerCall(CallRoute::session, std::move(sessionId), "ripgrep", std::move(params));
    co_return ComputerCallAnswers::searchLines(reply);
}

platform::Async<GitStatusReport> SyncCoordinator::sessionGitStatus(std::string sessionId) {
    // The status call has no parameters, so it sends an empty JSON object.
    auto reply = co_await computerCall(CallRoute::session, std::move(sessionId), "gitStatus", "{}");
    co_return GitOpsResponse::status(platform::textOf(reply));
}

// Does not use computerCall, because the path is checked between key and call. A missing session
// is therefore reported ahead of a bad path.
platform::Async<GitDiffReport> SyncCoordinator::sessionGitDiff(std::string sessionId, std::string path) {
    auto encryptor = co_await callKey(CallRoute::session, sessionId);
    // A path that fails the check is refused on the phone, and no remote call is made for it.
    if (!GitPathRules::isSafeRelative(path))
        throw SyncError::directoryListingUnavailable(KitResources::tr(outsideProject));
    auto reply = co_await remoteCall(CallRoute::session, std::move(sessionId), "gitDiff",
                                     GitOpsRequest::diff(path), std::move(encryptor));
    co_return GitOpsResponse::diff(platform::textOf(reply));
}

// Takes the key before building the parameters, so an unavailable session throws first. Message
// and paths go out in one request, and GitOpsResponse turns the reply into the result.
platform::Async<GitCommitResult> SyncCoordinator::sessionGitCommit(std::string sessionId, std::string message,
                                                                   std::vector<std::string> paths) {
    auto encryptor = co_await callKey(CallRoute::session, sessionId);
    auto params = GitOpsRequest::commit(message, paths);
    auto reply = co_await remoteCall(CallRoute::session, std::move(sessionId), "gitCommit", std::move(params),
                                     std::move(encryptor));
    co_return GitOpsResponse::commit(platform::textOf(reply));
}

// Follows the order of sessionGitCommit: key, parameters, call, answer. As there, a failed call
// throws and is not turned into a result.
platform::Async<GitRestoreResult> SyncCoordinator::sessionGitRestore(std::string sessionId,
                                                                     std::vector<std::string> paths) {
    auto encryptor = co_await callKey(CallRoute::session, sessionId);
    auto params = GitOpsRequest::restore(paths);
    auto reply = co_await remoteCall(CallRoute::session, std::move(sessionId), "gitRestore",
                                     std::move(params), std::move(encryptor));
    co_return GitOpsResponse::restore(platform::textOf(reply));
}

// Asks the computer for the real path through its "bash" method and treats failure as "no answer"
// instead of an error. An empty result tells the caller to keep the root it passed in.
platform::Async<std::optional<std::string>> SyncCoordinator::sessionResolvedRoot(std::string sessionId,
                                                                                 std::string root) {
    RemoteCallPayloads::ResolvedRootRequest request;
    // Only the working directory is set; the rest of the request keeps its defaults.
    request.cwd = std::move(root);
    auto params = ComputerCallAnswers::parameters(request.encode());
    // Stays empty if the call throws. The parameters are built before the try, so an error in
    // encoding them is not swallowed with the call's own.
    std::optional<platform::Bytes> reply;
    try {
        reply = co_await computerCall(CallRoute::session, std::move(sessionId), "bash", std::move(params));
    } catch (const std::exception&) {
        // No key, no connection or no answer: the caller keeps the root it had.
    }
    // Empty without a reply, and also when resolvedRoot finds no usable path in the one that came.
    co_return reply ? ComputerCallAnswers::resolvedRoot(*reply) : std::nullopt;
}

} // namespace zentrova::kit
