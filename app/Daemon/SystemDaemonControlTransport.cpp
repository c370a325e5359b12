#include "app/Daemon/SystemDaemonControlTransport.hpp"

#include "domain/TestNetworkIsolation.hpp"
#include "platform/runtime/Runtime.hpp"

#include <curl/curl.h>

#include <algorithm>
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

std::size_t collect(char* data, std::size_t size, std::size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

int urlErrorCode(CURLcode code) {
    switch (code) {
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

/// One blocking exchange; throws DaemonControlTransportError.
DaemonControlReply exchange(const DaemonControlRequest& request) {
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy)
        throw DaemonControlTransportError(DaemonControlTransportError::unknown, "no transfer handle");
    std::string url = request.url.string();
    std::string body;
    std::unique_ptr<curl_slist, ListDeleter> headers;
    for (const auto& [name, value] : request.headers) {
        std::string line = name + ": " + value;
        headers.reset(curl_slist_append(headers.release(), line.c_str()));
    }
    // No "Expect: 100-continue" round trip for the small JSON bodies.
    headers.reset(curl_slist_append(headers.release(), "Expect:"));
    double seconds = std::isfinite(request.timeoutSeconds) ? std::clamp(request.timeoutSeconds, 0.001, 3600.0) : 3600.0;
    long timeoutMs = std::max(1L, static_cast<long>(std::ceil(seconds * 1000)));

    CURL* h = easy.get();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, timeoutMs);
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    if (request.body) {
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body->data());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
    } else if (request.method == "POST") {
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, "");
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
    }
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

platform::Async<DaemonControlReply> SystemDaemonControlTransport::send(DaemonControlRequest request) {
    domain::TestNetworkIsolation::assertAllowed(request.url);
    DaemonControlReply reply;
    std::exception_ptr failure;
    std::function<void()> work = [&] {
        try {
            reply = exchange(request);
        } catch (...) {
            failure = std::current_exception();
        }
    };
    co_await platform::Runtime::runBlocking(std::move(work));
    if (failure)
        std::rethrow_exception(failure);
    co_return reply;
}

} // namespace zentrova::app
