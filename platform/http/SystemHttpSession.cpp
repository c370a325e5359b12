#include "platform/http/SystemHttpSession.hpp"

#include "platform/http/URLError.hpp"
#include "platform/runtime/MoveOnlyFunction.hpp"

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace zentrova::platform {

namespace asio = boost::asio;
using SteadyClock = std::chrono::steady_clock;

namespace {

void initialiseCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

URLError::Code codeFor(CURLcode result, long osErrno) {
    switch (result) {
    case CURLE_OPERATION_TIMEDOUT:
        return URLError::Code::timedOut;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return URLError::Code::cannotFindHost;
    case CURLE_COULDNT_CONNECT:
        return osErrno == ENETUNREACH ? URLError::Code::notConnectedToInternet
                                      : URLError::Code::cannotConnectToHost;
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
        return URLError::Code::networkConnectionLost;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_CACERT_BADFILE:
        return URLError::Code::secureConnectionFailed;
    case CURLE_PEER_FAILED_VERIFICATION:
        return URLError::Code::serverCertificateUntrusted;
    case CURLE_UNSUPPORTED_PROTOCOL:
        return URLError::Code::unsupportedURL;
    case CURLE_URL_MALFORMAT:
        return URLError::Code::badURL;
    case CURLE_TOO_MANY_REDIRECTS:
        return URLError::Code::httpTooManyRedirects;
    case CURLE_WEIRD_SERVER_REPLY:
        return URLError::Code::badServerResponse;
    case CURLE_BAD_CONTENT_ENCODING:
        return URLError::Code::cannotDecodeContentData;
    case CURLE_ABORTED_BY_CALLBACK:
        return URLError::Code::cancelled;
    case CURLE_FILESIZE_EXCEEDED:
        return URLError::Code::dataLengthExceedsMaximum;
    default:
        return URLError::Code::unknown;
    }
}

bool isRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool sameOrigin(const Url& a, const Url& b) {
    return a.scheme == b.scheme && HttpHeaders::sameName(a.host, b.host) &&
           a.effectivePort() == b.effectivePort();
}

} // namespace

/// One request on its way through the engine, hop after hop.
struct Transfer {
    HttpRequest request; // the current hop
    SteadyClock::duration idleTimeout{};
    bool waitsForConnectivity = false;
    int redirects = 0;

    // Engine thread only.
    CURL* easy = nullptr;
    curl_slist* headerList = nullptr;
    HttpResponse response;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    SteadyClock::time_point lastProgress{};
    SteadyClock::time_point hopStarted{};
    curl_off_t seenUp = 0;
    curl_off_t seenDown = 0;
    std::optional<SteadyClock::time_point> retryAt; // waiting for a network

    // Completion, once.
    std::mutex mutex;
    bool done = false;
    MoveOnlyFunction<void(std::exception_ptr, HttpResponse)> complete;

    void finish(std::exception_ptr error, HttpResponse answer) {
        MoveOnlyFunction<void(std::exception_ptr, HttpResponse)> handler;
        {
            std::lock_guard lock(mutex);
            if (done)
                return;
            done = true;
            handler = std::move(complete);
        }
        if (handler)
            handler(error, std::move(answer));
    }
    void fail(URLError::Code code, std::string detail = {}) {
        finish(std::make_exception_ptr(URLError(code, std::move(detail), request.url.string())), {});
    }
};

class SystemHttpSession::Engine {
public:
    explicit Engine(const HttpSessionConfiguration& configuration) {
        initialiseCurlOnce();
        multi_ = curl_multi_init();
        curl_multi_setopt(multi_, CURLMOPT_MAX_HOST_CONNECTIONS,
                          std::max(1L, configuration.maximumConnectionsPerHost));
        thread_ = std::thread([this] { run(); });
    }
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    ~Engine() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        curl_multi_wakeup(multi_);
        thread_.join();
        curl_multi_cleanup(multi_);
    }

    void submit(std::shared_ptr<Transfer> transfer) {
        {
            std::lock_guard lock(mutex_);
            if (!stopping_) {
                incoming_.push_back(std::move(transfer));
                transfer = nullptr;
            }
        }
        if (transfer)
            transfer->finish(std::make_exception_ptr(CancellationError()), {});
        else
            curl_multi_wakeup(multi_);
    }

    void cancel(std::shared_ptr<Transfer> transfer) {
        {
            std::lock_guard lock(mutex_);
            cancels_.push_back(std::move(transfer));
        }
        curl_multi_wakeup(multi_);
    }

private:
    void run() {
        for (;;) {
            std::deque<std::shared_ptr<Transfer>> incoming;
            std::vector<std::shared_ptr<Transfer>> cancels;
            {
                std::lock_guard lock(mutex_);
                if (stopping_)
                    break;
                incoming.swap(incoming_);
                cancels.swap(cancels_);
            }
            for (auto& t : incoming)
                start(t);
            for (auto& t : cancels)
                stop(t, std::make_exception_ptr(CancellationError()));

            int running = 0;
            curl_multi_perform(multi_, &running);
            int queued = 0;
            while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
                if (message->msg == CURLMSG_DONE)
                    done(message->easy_handle, message->data.result);
            }
            auto now = SteadyClock::now();
            sweep(now);
            curl_multi_poll(multi_, nullptr, 0, pollTimeoutMs(now), nullptr);
        }
        // The session is going away: whatever is still running ends as cancelled.
        std::vector<std::shared_ptr<Transfer>> left;
        for (auto& [easy, t] : active_)
            left.push_back(t);
        for (auto& t : waiting_)
            left.push_back(t);
        {
            std::lock_guard lock(mutex_);
            for (auto& t : incoming_)
                left.push_back(t);
            incoming_.clear();
        }
        for (auto& t : left)
            stop(t, std::make_exception_ptr(CancellationError()));
    }

    void start(const std::shared_ptr<Transfer>& t) {
        {
            std::lock_guard lock(t->mutex);
            if (t->done)
                return;
        }
        CURL* easy = curl_easy_init();
        if (easy == nullptr) {
            t->fail(URLError::Code::unknown, "no transfer handle");
            return;
        }
        t->easy = easy;
        t->response = HttpResponse{};
        t->response.url = t->request.url;
        t->errorBuffer[0] = '\0';
        t->seenUp = t->seenDown = 0;
        t->hopStarted = t->lastProgress = SteadyClock::now();

        const std::string url = t->request.url.string();
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
        curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, t->errorBuffer);
        curl_easy_setopt(easy, CURLOPT_PRIVATE, t.get());
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Engine::onBody);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, t.get());
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Engine::onHeader);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, t.get());
        curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Engine::onProgress);
        curl_easy_setopt(easy, CURLOPT_XFERINFODATA, t.get());

        const std::string& method = t->request.method.empty() ? std::string("GET") : t->request.method;
        if (t->request.body) {
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(t->request.body->size()));
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS, t->request.body->data());
            if (method != "POST")
                curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
        } else if (method == "HEAD") {
            curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
        } else if (method == "POST") {
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS, "");
        } else if (method != "GET") {
            curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
        }

        curl_slist* list = nullptr;
        for (const auto& [name, value] : t->request.headers.fields()) {
            std::string line = value.empty() ? name + ";" : name + ": " + value;
            list = curl_slist_append(list, line.c_str());
        }
        // No "Expect: 100-continue" round trip for larger bodies.
        list = curl_slist_append(list, "Expect:");
        t->headerList = list;
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list);

        active_[easy] = t;
        curl_multi_add_handle(multi_, easy);
    }

    /// Detaches the transfer's current hop from curl.
    void release(Transfer& t) {
        if (t.easy != nullptr) {
            active_.erase(t.easy);
            curl_multi_remove_handle(multi_, t.easy);
            curl_easy_cleanup(t.easy);
            t.easy = nullptr;
        }
        if (t.headerList != nullptr) {
            curl_slist_free_all(t.headerList);
            t.headerList = nullptr;
        }
    }

    void stop(const std::shared_ptr<Transfer>& t, std::exception_ptr error) {
        release(*t);
        std::erase(waiting_, t);
        t->finish(error, {});
    }

    void done(CURL* easy, CURLcode result) {
        auto it = active_.find(easy);
        if (it == active_.end())
            return;
        auto t = it->second;
        if (result != CURLE_OK) {
            long osErrno = 0;
            curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &osErrno);
            std::string detail =
                t->errorBuffer[0] != '\0' ? std::string(t->errorBuffer) : curl_easy_strerror(result);
            release(*t);
            auto code = codeFor(result, osErrno);
            if (code == URLError::Code::notConnectedToInternet && t->waitsForConnectivity) {
                // Try again in a second, as long as the idle time-out allows.
                t->retryAt = SteadyClock::now() + std::chrono::seconds(1);
                if (*t->retryAt - t->hopStarted < t->idleTimeout) {
                    waiting_.push_back(t);
                    return;
                }
                code = URLError::Code::timedOut;
            }
            t->fail(code, detail);
            return;
        }
        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        t->response.status = static_cast<int>(status);
        release(*t);
        if (isRedirect(t->response.status)) {
            if (auto location = t->response.headers.value("Location"))
                return redirect(t, *location);
        }
        HttpResponse answer = std::move(t->response);
        t->finish(nullptr, std::move(answer));
    }

    void redirect(const std::shared_ptr<Transfer>& t, const std::string& location) {
        if (++t->redirects > maximumRedirects)
            return t->fail(URLError::Code::httpTooManyRedirects);
        auto next = t->request.url.resolving(location);
        if (!next)
            return t->fail(URLError::Code::redirectToNonExistentLocation, "redirect to " + location);
        if (!isSupportedScheme(next->scheme) || !next->hasHost())
            return t->fail(URLError::Code::unsupportedURL, "redirect to " + next->scheme + " URL");
        try {
            checkRequest(*next);
        } catch (...) {
            return t->finish(std::current_exception(), {});
        }
        int status = t->response.status;
        HttpRequest& r = t->request;
        const bool toGet =
            (status == 303 && r.method != "HEAD") || ((status == 301 || status == 302) && r.method == "POST");
        if (toGet) {
            r.method = "GET";
            r.body.reset();
            r.headers.remove("Content-Type");
            r.headers.remove("Content-Length");
        }
        // Credentials stay with the origin they were meant for.
        if (!sameOrigin(r.url, *next))
            r.headers.remove("Authorization");
        r.url = *next;
        start(t);
    }

    /// Ends transfers that made no progress for their idle time-out and restarts waiting ones.
    void sweep(SteadyClock::time_point now) {
        std::vector<std::shared_ptr<Transfer>> idle;
        for (auto& [easy, t] : active_)
            if (now - t->lastProgress >= t->idleTimeout)
                idle.push_back(t);
        for (auto& t : idle) {
            release(*t);
            t->fail(URLError::Code::timedOut, "no progress within the time-out");
        }
        std::vector<std::shared_ptr<Transfer>> due;
        for (auto& t : waiting_)
            if (t->retryAt && *t->retryAt <= now)
                due.push_back(t);
        for (auto& t : due) {
            std::erase(waiting_, t);
            auto started = t->hopStarted;
            t->retryAt.reset();
            start(t);
            t->hopStarted = started;
        }
    }

    int pollTimeoutMs(SteadyClock::time_point now) const {
        long curlTimeout = -1;
        curl_multi_timeout(multi_, &curlTimeout);
        auto wait = std::chrono::milliseconds(curlTimeout < 0 ? 1000 : std::min(curlTimeout, 1000L));
        auto consider = [&](SteadyClock::time_point at) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(at - now) +
                        std::chrono::milliseconds(1);
            wait = std::max(std::chrono::milliseconds(0), std::min(wait, left));
        };
        for (const auto& [easy, t] : active_)
            consider(t->lastProgress + t->idleTimeout);
        for (const auto& t : waiting_)
            if (t->retryAt)
                consider(*t->retryAt);
        return static_cast<int>(wait.count());
    }

    static size_t onBody(char* data, size_t size, size_t count, void* user) {
        auto* t = static_cast<Transfer*>(user);
        t->response.body.append(data, size * count);
        t->lastProgress = SteadyClock::now();
        return size * count;
    }

    static size_t onHeader(char* data, size_t size, size_t count, void* user) {
        auto* t = static_cast<Transfer*>(user);
        std::string_view line(data, size * count);
        t->lastProgress = SteadyClock::now();
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.remove_suffix(1);
        if (line.starts_with("HTTP/")) {
            t->response.headers.clear(); // a new answer (an interim one came before)
        } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
            std::string_view value = line.substr(colon + 1);
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
                value.remove_prefix(1);
            t->response.headers.add(std::string(line.substr(0, colon)), std::string(value));
        }
        return size * count;
    }

    static int onProgress(void* user, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded) {
        auto* t = static_cast<Transfer*>(user);
        if (downloaded != t->seenDown || uploaded != t->seenUp) {
            t->seenDown = downloaded;
            t->seenUp = uploaded;
            t->lastProgress = SteadyClock::now();
        }
        return 0;
    }

    CURLM* multi_ = nullptr;
    std::thread thread_;
    std::mutex mutex_;
    bool stopping_ = false;
    std::deque<std::shared_ptr<Transfer>> incoming_;
    std::vector<std::shared_ptr<Transfer>> cancels_;
    // Engine thread only.
    std::unordered_map<CURL*, std::shared_ptr<Transfer>> active_;
    std::vector<std::shared_ptr<Transfer>> waiting_;
};

namespace {

/// Hands the transfer to the engine; the completion runs on the awaiting task's executor, and the
/// task's cancellation stops the transfer.
struct TransferInitiation {
    std::shared_ptr<SystemHttpSession::Engine> engine;
    std::shared_ptr<Transfer> transfer;

    template <typename Handler>
    void operator()(Handler handler) {
        auto slot = asio::get_associated_cancellation_slot(handler);
        auto work =
            asio::prefer(asio::get_associated_executor(handler), asio::execution::outstanding_work.tracked);
        {
            std::lock_guard lock(transfer->mutex);
            transfer->complete = [h = std::move(handler), work, slot](std::exception_ptr e,
                                                                      HttpResponse r) mutable {
                asio::post(work, [h = std::move(h), e, r = std::move(r), slot]() mutable {
                    slot.clear();
                    h(e, std::move(r));
                });
            };
        }
        if (slot.is_connected()) {
            std::weak_ptr<SystemHttpSession::Engine> weak = engine;
            std::weak_ptr<Transfer> weakTransfer = transfer;
            slot.assign([weak, weakTransfer](asio::cancellation_type) {
                auto e = weak.lock();
                auto t = weakTransfer.lock();
                if (e && t)
                    e->cancel(t);
            });
        }
        engine->submit(transfer);
    }
};

/// A plain function, so that no temporary with captures lives inside the co_await expression.
template <typename Token>
auto runTransfer(std::shared_ptr<SystemHttpSession::Engine> engine, std::shared_ptr<Transfer> transfer,
                 Token token) {
    return asio::async_initiate<Token, void(std::exception_ptr, HttpResponse)>(
        TransferInitiation{std::move(engine), std::move(transfer)}, token);
}

} // namespace

SystemHttpSession::SystemHttpSession(HttpSessionConfiguration configuration)
    : configuration_(configuration)
    , engine_(std::make_shared<Engine>(configuration)) {}

SystemHttpSession::~SystemHttpSession() = default;

std::shared_ptr<HttpSession>
SystemHttpSession::makeCopy(const HttpSessionConfiguration& configuration) const {
    return std::make_shared<SystemHttpSession>(configuration);
}

Async<HttpResponse> SystemHttpSession::data(HttpRequest request) {
    if (!isSupportedScheme(request.url.scheme) || !request.url.hasHost())
        throw URLError(URLError::Code::unsupportedURL, "only http and https are spoken",
                       request.url.string());
    checkRequest(request.url);
    auto transfer = std::make_shared<Transfer>();
    auto idle = configuration_.timeoutIntervalForRequest;
    if (request.timeoutInterval && request.timeoutInterval->count() > 0 &&
        (idle.count() <= 0 || *request.timeoutInterval < idle))
        idle = *request.timeoutInterval;
    if (idle.count() <= 0)
        idle = std::chrono::hours(24 * 7);
    transfer->idleTimeout = std::chrono::duration_cast<SteadyClock::duration>(idle);
    transfer->waitsForConnectivity = configuration_.waitsForConnectivity;
    transfer->request = std::move(request);
    auto engine = engine_;
    co_return co_await runTransfer(engine, transfer, asio::use_awaitable);
}

} // namespace zentrova::platform
