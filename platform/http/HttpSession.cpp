/*
 * Supplies the default behaviour of a session, built on the virtual data, and holds the
 * process-wide request guard. send picks dataWithin or data by whether a deadline is given.
 */
#include "platform/http/HttpSession.hpp"

#include "platform/runtime/Deadline.hpp"

#include <mutex>

namespace zentrova::platform {

namespace {

std::mutex& guardMutex() {
    // Built on first use, so a guard can be installed during static initialisation of another
    // source file.
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<const HttpSession::RequestGuard>& guardSlot() {
    static std::shared_ptr<const HttpSession::RequestGuard> guard;
    return guard;
}

} // namespace

Async<std::optional<HttpResponse>>
HttpSession::dataWithin(HttpRequest request, std::chrono::nanoseconds timeout, Sleeper& sleeper) {
    return withDeadline(sleeper, timeout, data(std::move(request)));
}

Async<std::optional<HttpResponse>> HttpSession::send(std::shared_ptr<const HttpRequest> request,
                                                     std::optional<std::chrono::nanoseconds> deadline,
                                                     Sleeper& sleeper) {
    if (deadline)
        co_return co_await dataWithin(*request, *deadline, sleeper);
    co_return co_await data(*request);
}

std::shared_ptr<HttpSession> HttpSession::makeCopy(const HttpSessionConfiguration&) const {
    return nullptr;
}

void HttpSession::setRequestGuard(RequestGuard guard) {
    std::lock_guard lock(guardMutex());
    // An empty function is stored as null, so checkRequest has one test to make.
    guardSlot() = guard ? std::make_shared<const RequestGuard>(std::move(guard)) : nullptr;
}

void HttpSession::checkRequest(const Url& url) {
    std::shared_ptr<const RequestGuard> guard;
    {
        std::lock_guard lock(guardMutex());
        // The guard is copied under the lock and run outside it: it may block or replace itself,
        // and the copy keeps it alive meanwhile.
        guard = guardSlot();
    }
    if (guard)
        (*guard)(url);
}

bool HttpSession::isSupportedScheme(const std::string& scheme) {
    return scheme == "http" || scheme == "https";
}

} // namespace zentrova::platform
