#pragma once
// The HTTP client service: a session sends requests and yields their answers. Only http and https are
// spoken, for requests and for every redirect hop, and each of them passes the process's request
// guard first. The domain installs its test network isolation there before main runs, so every
// session of a program that links the domain is guarded, whoever made it.

#include "platform/http/HttpRequest.hpp"
#include "platform/http/HttpResponse.hpp"
#include "platform/http/HttpSessionConfiguration.hpp"
#include "platform/runtime/Async.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace zentrova::platform {

class Sleeper;

class HttpSession {
public:
    HttpSession() = default;
    HttpSession(const HttpSession&) = delete;
    HttpSession& operator=(const HttpSession&) = delete;
    virtual ~HttpSession() = default;

    /// Sends `request` and returns the answer, whatever its status. Throws URLError when the transfer
    /// fails (unsupportedURL for a scheme other than http or https), CancellationError when the
    /// awaiting task is cancelled; the transfer is then stopped. Callable from any executor.
    virtual Async<HttpResponse> data(HttpRequest request) = 0;
    /// Like `data`, racing `timeout` on `sleeper`: nothing when the time passes first (the transfer
    /// is then stopped). An error of the transfer before that is thrown; when the awaiting task is
    /// cancelled, the transfer's own end decides. By default `data` races a sleep of `sleeper`.
    virtual Async<std::optional<HttpResponse>> dataWithin(HttpRequest request,
                                                          std::chrono::nanoseconds timeout, Sleeper& sleeper);
    /// `request` as a sender that keeps it sends it (a retried request, sent again as it is): the
    /// session reads it in place and never changes it. With `deadline` it is `dataWithin`, nothing
    /// when the time passes first; without, it is `data`. By default a copy goes to those.
    virtual Async<std::optional<HttpResponse>> send(std::shared_ptr<const HttpRequest> request,
                                                    std::optional<std::chrono::nanoseconds> deadline,
                                                    Sleeper& sleeper);
    virtual const HttpSessionConfiguration& configuration() const = 0;
    /// A new session of the same kind built from `configuration`, or null when this kind of session
    /// cannot be copied.
    virtual std::shared_ptr<HttpSession> makeCopy(const HttpSessionConfiguration& configuration) const;

    /// Called with the URL of every request and every redirect hop before it is sent, on any thread;
    /// it may stop the process. The layer that owns the policy installs it once, at static
    /// initialisation; replacing it later replaces the policy for every session.
    using RequestGuard = std::function<void(const Url&)>;
    static void setRequestGuard(RequestGuard guard);
    /// Runs the installed guard (nothing when none is installed).
    static void checkRequest(const Url& url);
    /// True for the schemes a session speaks: "http" and "https".
    static bool isSupportedScheme(const std::string& scheme);
};

} // namespace zentrova::platform
