#pragma once
// The production HTTP session over libcurl's multi interface. A request is handed to curl on the
// calling thread; curl is then told about socket readiness by the caller's own main queue when the
// caller runs on one, else by the runtime's reactor thread (which also keeps curl's timers), so no
// thread of the session's own waits in poll, and the answer is posted to the caller's executor (never
// once that executor's context has ended: its transfers are then dropped and stopped). Connections
// are kept and reused by later requests to the same host. Redirects are followed here, hop by hop, so that
// every hop is checked like the first request.

#include "platform/http/HttpSession.hpp"

#include <memory>

namespace zentrova::platform {

class SystemHttpSession final : public HttpSession {
public:
    explicit SystemHttpSession(HttpSessionConfiguration configuration = {});
    /// Transfers still running end with CancellationError.
    ~SystemHttpSession() override;

    Async<HttpResponse> data(HttpRequest request) override;
    /// With the system sleeper the engine keeps the deadline itself, beside the transfer's idle
    /// time-out, so the race costs no task and no timer of its own; any other sleeper keeps its time.
    Async<std::optional<HttpResponse>> dataWithin(HttpRequest request, std::chrono::nanoseconds timeout,
                                                  Sleeper& sleeper) override;
    /// The engine keeps the request for the transfer; a redirect hop copies it to change it.
    Async<std::optional<HttpResponse>> send(std::shared_ptr<const HttpRequest> request,
                                            std::optional<std::chrono::nanoseconds> deadline,
                                            Sleeper& sleeper) override;
    const HttpSessionConfiguration& configuration() const override { return configuration_; }
    std::shared_ptr<HttpSession> makeCopy(const HttpSessionConfiguration& configuration) const override;

    /// Redirect hops followed before a request fails with httpTooManyRedirects.
    static constexpr int maximumRedirects = 16;

    class Engine;

private:
    HttpSessionConfiguration configuration_;
    std::shared_ptr<Engine> engine_;
};

} // namespace zentrova::platform
