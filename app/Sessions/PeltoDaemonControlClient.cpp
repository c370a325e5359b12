#include "app/Sessions/PeltoDaemonControlClient.hpp"

#include "app/Daemon/DaemonControlAuth.hpp"
#include "app/Sessions/DaemonListLog.hpp"
#include "app/Sessions/DaemonSessionLister.hpp"
#include "platform/http/URLError.hpp"

namespace zentrova::app {

PeltoDaemonControlClient::PeltoDaemonControlClient(std::filesystem::path stateFile,
                                                   std::shared_ptr<DaemonControlTransport> transport,
                                                   DaemonListLog* log,
                                                   std::function<std::chrono::system_clock::time_point()> now)
    : stateFile_(std::move(stateFile))
    , transport_(std::move(transport))
    , log_(log != nullptr ? log : &DaemonListLog::shared())
    , now_(now ? std::move(now) : [] { return std::chrono::system_clock::now(); }) {}

std::optional<std::vector<HandoffDaemonSession>> PeltoDaemonControlClient::decode(std::string_view body) {
    auto children = DaemonSessionLister::decode(body);
    if (!children)
        return std::nullopt;
    std::vector<HandoffDaemonSession> sessions;
    sessions.reserve(children->size());
    for (auto& child : *children)
        sessions.push_back({child.pid, std::move(child.peltoSessionId), std::move(child.nativeAgent),
                            std::move(child.nativeInputMode), std::move(child.nativeSessionId)});
    return sessions;
}

platform::Async<std::vector<HandoffDaemonSession>> PeltoDaemonControlClient::sessions() {
    DaemonControlTransport& transport = transport_ ? *transport_ : DaemonControlAuth::sharedTransport();
    std::optional<DaemonControlReply> reply;
    std::optional<std::string> failure;
    try {
        reply = co_await DaemonControlAuth::send(stateFile_, "/list", "POST", std::string("{}"),
                                                 std::chrono::milliseconds(2000), transport);
    } catch (const platform::CancellationError&) {
        throw;
    } catch (const platform::URLError&) {
        failure = "list failed: URLError";
    } catch (const std::exception&) {
        failure = "list failed: Error";
    }
    if (failure) {
        log_->note(*failure, now_());
        co_return std::vector<HandoffDaemonSession>{};
    }
    if (!reply) {
        log_->noteState("list", "list skipped: no daemon endpoint in the state file");
        co_return std::vector<HandoffDaemonSession>{};
    }
    log_->noteState("list", std::nullopt);
    if (reply->status != 200) {
        log_->note("list answered HTTP " + std::to_string(reply->status), now_());
        co_return std::vector<HandoffDaemonSession>{};
    }
    auto sessions = decode(reply->body);
    if (!sessions) {
        log_->note("list reply could not be decoded (" + std::to_string(reply->body.size()) + " bytes)",
                   now_());
        co_return std::vector<HandoffDaemonSession>{};
    }
    co_return std::move(*sessions);
}

} // namespace zentrova::app
