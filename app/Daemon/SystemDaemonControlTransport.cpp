/*
 * Performs one HTTP exchange with libcurl on a blocking worker while the caller waits in a
 * coroutine. The two sides share an Exchange: the worker fills in the reply or the failure, the
 * latch opens once the task has ended, and only then does the caller read either. If the wait
 * itself throws, the caller raises the abort flag, which libcurl's progress callback polls, and
 * leaves without the result. Transfer errors become DaemonControlTransportError codes, whereas an
 * HTTP error status is an ordinary reply.
 */
#include "app/Daemon/SystemDaemonControlTransport.hpp"

#include "app/Daemon/CompletionLatch.hpp"
#include "domain/TestNetworkIsolation.hpp"
#include "platform/runtime/Runtime.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <memory>

namespace zentrova::app {

namespace {

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// libcurl may call this several times for one body, so it appends. Returning anything but the full
// byte count would make libcurl fail the transfer.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

// The aborted case arises when abortWhenAsked returns 1, so a requested stop is reported as
// cancelled and not as a lost connection. Codes not listed become unknown.
int urlErrorCode(CURLcode code) {
    switch (code) {
    case CURLE_ABORTED_BY_CALLBACK:
        return DaemonControlTransportError::cancelled;
    case CURLE_OPERATION_TIMEDOUT:
        return DaemonControlTransportError::timedOut;
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
        return DaemonControlTransportError::cannotConnectToHost;
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
        return DaemonControlTransportError::networkConnectionLost;
    default:
        return DaemonControlTransportError::unknown;
    }
}

// A non-zero result makes libcurl end the transfer. The flag is atomic because the waiting side
// sets it while a worker is inside the transfer.
int abortWhenAsked(void* abort, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<std::atomic<bool>*>(abort)->load() ? 1 : 0;
}

/// One blocking exchange; throws DaemonControlTransportError. Setting `abort` ends it early.
DaemonControlReply performExchange(const DaemonControlRequest& request, std::atomic<bool>& abort) {
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy)
        throw DaemonControlTransportError(DaemonControlTransportError::unknown, "no transfer handle");
    std::string url = request.url.string();
    std::string body;
    std::unique_ptr<curl_slist, ListDeleter> headers;
    for (const auto& [name, value] : request.headers) {
        std::string line = name + ": " + value;
        // The release gives up the old head before the append returns the new one; otherwise reset
        // would free the list that was just extended. libcurl copies the text, so the local line
        // may go.
        headers.reset(curl_slist_append(headers.release(), line.c_str()));
    }
    // No "Expect: 100-continue" round trip for the small JSON bodies.
    headers.reset(curl_slist_append(headers.release(), "Expect:"));
    // NaN and infinity become an hour, and zero or a negative value becomes 1 ms. A 0 must not
    // reach libcurl, which takes it as no time-out at all. Rounding up keeps fractions: 0.0015 s
    // gives 2 ms.
    double seconds = std::isfinite(request.timeoutSeconds) ? std::clamp(request.timeoutSeconds, 0.001, 3600.0) : 3600.0;
    long timeoutMs = std::max(1L, static_cast<long>(std::ceil(seconds * 1000)));

    CURL* h = easy.get();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http");
    // Transfers run on worker threads, where libcurl must not use signals for its time-outs.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // Proxy settings from the environment are bypassed for all hosts, and redirects are not
    // followed, so the request goes only to the host in its URL.
    curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, timeoutMs);
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    // CUSTOMREQUEST changes just the method word; the POSTFIELDS options are what make libcurl
    // send a body. It does not copy the bytes, so the request must stay unchanged until the
    // transfer ends. A POST without a body gets an explicit size of 0, so that it is still sent as
    // a POST with a length.
    if (request.body) {
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body->data());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
    } else if (request.method == "POST") {
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, "");
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
    }
    // Progress reporting is off by default in libcurl; without this line abortWhenAsked would
    // never be called.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, abortWhenAsked);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &abort);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
    CURLcode code = curl_easy_perform(h);
    if (code != CURLE_OK)
        throw DaemonControlTransportError(urlErrorCode(code), curl_easy_strerror(code));
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    return DaemonControlReply{static_cast<int>(status), std::move(body)};
}

} // namespace

SystemDaemonControlTransport::SystemDaemonControlTransport() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
}

SystemDaemonControlTransport& SystemDaemonControlTransport::shared() {
    static SystemDaemonControlTransport transport;
    return transport;
}

namespace {

/// One request in flight: it runs as a task of its own on the blocking workers, so that a caller that
/// is cancelled stops waiting at once and the transfer is told to abort.
struct Exchange {
    DaemonControlRequest request;
    // The worker writes reply and failure without a lock; they may be read only after done has
    // opened.
    DaemonControlReply reply;
    std::exception_ptr failure;
    std::atomic<bool> abort{false};
    CompletionLatch done;
};

platform::Async<void> runExchange(std::shared_ptr<Exchange> pending) {
    std::function<void()> work = [pending] {
        try {
            pending->reply = performExchange(pending->request, pending->abort);
        } catch (...) {
            // Kept here so that send can rethrow it to the caller once the latch is open.
            pending->failure = std::current_exception();
        }
    };
    co_await platform::Runtime::runBlocking(std::move(work));
}

} // namespace

platform::Async<DaemonControlReply> SystemDaemonControlTransport::send(DaemonControlRequest request) {
    domain::TestNetworkIsolation::assertAllowed(request.url);
    auto pending = std::make_shared<Exchange>();
    pending->request = std::move(request);
    // Both lambdas hold the Exchange, because the transfer uses its request and abort flag by
    // reference and may still run after send has left.
    platform::Runtime::spawn(
        platform::Runtime::pool(), [pending] { return runExchange(pending); },
        [pending](std::exception_ptr) { pending->done.open(); });
    std::exception_ptr interrupted;
    try {
        co_await pending->done.wait();
    } catch (...) {
        interrupted = std::current_exception();
    }
    if (interrupted) {
        // Ends the transfer at libcurl's next progress call; whatever it then stores is not read.
        pending->abort = true;
        std::rethrow_exception(interrupted);
    }
    if (pending->failure)
        std::rethrow_exception(pending->failure);
    co_return pending->reply;
}

} // namespace zentrova::app
