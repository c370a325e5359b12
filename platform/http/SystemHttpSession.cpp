#include "platform/http/SystemHttpSession.hpp"

#include "platform/http/URLError.hpp"
#include "platform/runtime/Deadline.hpp"
#include "platform/runtime/IntrusiveList.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "platform/runtime/MoveOnlyFunction.hpp"
#include "platform/runtime/Runtime.hpp"
#include "platform/runtime/Sleeper.hpp"

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/execution/context.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/query.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <optional>
#include <string_view>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace zentrova::platform {

namespace asio = boost::asio;
using SteadyClock = std::chrono::steady_clock;

namespace {

/// How the engine ends a transfer whose deadline passed; `dataWithin` turns it into no answer.
struct DeadlinePassed {};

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

class TransferWaiters;

constexpr std::size_t notActive = static_cast<std::size_t>(-1);

/// One request on its way through the engine, hop after hop.
struct Transfer {
    /// The current hop: the sender's request read in place while it is kept by the sender (`kept`),
    /// else the transfer's own (`own`), which a redirect makes from the hop before.
    std::shared_ptr<const HttpRequest> kept;
    HttpRequest own;
    const HttpRequest& request() const { return kept ? *kept : own; }
    /// The current hop to change (a redirect's): the kept request is copied first.
    HttpRequest& ownRequest() {
        if (kept) {
            own = *kept;
            kept.reset();
        }
        return own;
    }
    SteadyClock::duration idleTimeout{};
    bool waitsForConnectivity = false;
    int redirects = 0;
    /// The awaiting task's main queue, when it runs on one: its sockets are waited on there.
    std::optional<MainQueue::DescriptorWaits> callerWaits;
    /// The engine, for a waiter dropped with its context to stop the transfer it no longer awaits.
    std::weak_ptr<SystemHttpSession::Engine> engine;

    // Under the engine's lock.
    CURL* easy = nullptr;
    std::size_t activeIndex = notActive; // its place among the engine's active transfers
    /// The answer as it arrives; once the transfer has finished well, the awaiting task's to take.
    HttpResponse response;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    SteadyClock::time_point lastProgress{};
    SteadyClock::time_point hopStarted{};
    curl_off_t seenUp = 0;
    curl_off_t seenDown = 0;
    std::optional<SteadyClock::time_point> retryAt;  // waiting for a network
    std::optional<SteadyClock::time_point> deadline; // the whole transfer's, across hops and waits
    bool bodyOverLimit = false;                      // the answer passed request.maxResponseBytes

    // Completion, once: by the engine, by the awaiting task's cancellation, or by the end of the
    // awaiting task's execution context, which drops the handler instead. The handler owns the
    // task's coroutine and the executor may lead into the context's services, so both are touched
    // only under `completionMutex` while the transfer is listed in that context's waiters, and a
    // context that ends waits for a completion in progress.
    std::atomic<bool> done{false};
    std::mutex completionMutex;
    MoveOnlyFunction<void(std::exception_ptr)> handler;
    Executor executor;                  // the handler's, work tracked; empty once it is posted or dropped
    TransferWaiters* waiters = nullptr; // the executor's context's list, while listed there

    // Under the waiters' lock: its place in that list, which keeps it alive for a context that ends
    // meanwhile.
    IntrusiveListLinks<Transfer> listed;

    bool isDone() const { return done.load(std::memory_order_acquire); }
    /// Completes the awaiting task; on success the answer is `response`, which the engine leaves
    /// alone from here on, for the task to take when it resumes.
    void finish(std::exception_ptr error);
    /// `at`, or the transfer's deadline when that comes first: when the sweep must next look at it.
    friend SteadyClock::time_point beforeDeadline(const Transfer& t, SteadyClock::time_point at) {
        return t.deadline ? std::min(*t.deadline, at) : at;
    }
    void fail(URLError::Code code, std::string detail = {}) {
        finish(std::make_exception_ptr(URLError(code, std::move(detail), request().url.string())));
    }
};

/// The transfers awaited by tasks of one execution context, listed intrusively so that a request
/// allocates nothing for it. When the context shuts down (a main queue or an io_context being
/// destroyed) each one's handler and executor are dropped while the context still stands, its
/// transfer is stopped, and a completion that comes later finds nothing to post to.
class TransferWaiters final : public asio::execution_context::service,
                              public ClosableIntrusiveList<Transfer, &Transfer::listed> {
public:
    static inline asio::execution_context::id id;

    explicit TransferWaiters(asio::execution_context& context)
        : asio::execution_context::service(context) {}

private:
    void shutdown() override;
};

/// The session's curl multi handle and everything that touches it, under the engine's lock. A request
/// is handed to curl on the caller's own thread, so sending it wakes no other thread; the sockets curl
/// asks about are waited on by the caller's main queue or the runtime's reactor thread, and the
/// thread that sees one ready drives curl.
/// curl's timer is one steady timer that is re-armed only for an earlier expiry (a later one waits
/// for the armed wait to pass), so a request normally touches no timer at all.
class SystemHttpSession::Engine : public std::enable_shared_from_this<SystemHttpSession::Engine> {
public:
    explicit Engine(const HttpSessionConfiguration& configuration)
        : executor_(Runtime::reactor())
        , curlTimer_(executor_)
        , sweepTimer_(executor_) {
        initialiseCurlOnce();
        multi_ = curl_multi_init();
        curl_multi_setopt(multi_, CURLMOPT_MAX_HOST_CONNECTIONS,
                          std::max(1L, configuration.maximumConnectionsPerHost));
        curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &Engine::onSocket);
        curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
        curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &Engine::onTimer);
        curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
    }
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    ~Engine() {
        // Nothing else holds the engine now, so no handler of it runs.
        destroying_ = true;
        for (auto& t : active_) {
            curl_multi_remove_handle(multi_, t->easy);
            destroyHandle(t->easy);
            t->easy = nullptr;
            t->finish(std::make_exception_ptr(CancellationError()));
        }
        active_.clear();
        for (auto& t : waiting_)
            t->finish(std::make_exception_ptr(CancellationError()));
        for (auto& [fd, socket] : sockets_)
            releaseDescriptor(*socket);
        sockets_.clear();
        for (CURL* easy : idleHandles_)
            destroyHandle(easy);
        curl_multi_cleanup(multi_); // closes the kept connections
    }

    /// Starts the transfer on the calling thread. Its completion is posted to its owner, never run
    /// from here.
    void submit(const std::shared_ptr<Transfer>& transfer) {
        std::lock_guard lock(mutex_);
        if (stopping_)
            transfer->finish(std::make_exception_ptr(CancellationError()));
        else
            start(transfer);
        settle();
    }

    void cancel(const std::shared_ptr<Transfer>& transfer) {
        std::lock_guard lock(mutex_);
        stop(transfer, std::make_exception_ptr(CancellationError()));
        settle();
    }

    /// The session is going away: whatever is still running ends as cancelled.
    void shutdown() {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        std::vector<std::shared_ptr<Transfer>> left;
        for (auto& t : active_)
            left.push_back(t);
        for (auto& t : waiting_)
            left.push_back(t);
        for (auto& t : left)
            stop(t, std::make_exception_ptr(CancellationError()));
        // Waits still pending (a kept connection's) would hold the engine until their socket stirs.
        for (auto& [fd, socket] : sockets_)
            releaseDescriptor(*socket);
        sockets_.clear();
        curlTimer_.cancel();
        sweepTimer_.cancel();
    }

private:
    /// What a handle sent last (its URL, its header fields and their curl list); it goes with its
    /// handle.
    struct HandleState {
        std::optional<Url> url;
        std::vector<HttpHeaders::Field> fields;
        bool sendsBody = false;
        curl_slist* list = nullptr;
    };

    /// One socket curl asked us to watch: on the reactor, or on the main queue of the task that uses
    /// it (`queue`), so that its readiness drives curl on that task's own thread.
    struct Socket {
        explicit Socket(const Executor& executor)
            : descriptor(executor) {}
        std::optional<MainQueue::DescriptorWaits> queue;
        asio::posix::stream_descriptor descriptor;
        curl_socket_t fd = CURL_SOCKET_BAD;
        int wanted = 0; // CURL_POLL_IN, _OUT or _INOUT
        bool readWaiting = false;
        bool writeWaiting = false;
        bool waitedForWrite = false; // the reactor now reports every time it turns writable
        bool released = false;
    };

    static void releaseDescriptor(Socket& socket) {
        if (socket.released)
            return;
        socket.released = true;
        if (socket.queue) {
            socket.queue->forget(socket.fd);
            return;
        }
        boost::system::error_code ignored;
        if (socket.descriptor.is_open()) {
            socket.descriptor.cancel(ignored);
            socket.descriptor.release(); // curl owns the socket and closes it itself
        }
    }

    CURL* acquireHandle() {
        if (!idleHandles_.empty()) {
            CURL* easy = idleHandles_.back();
            idleHandles_.pop_back();
            return easy;
        }
        CURL* easy = curl_easy_init();
        if (easy != nullptr)
            configure(easy);
        return easy;
    }

    /// What every transfer of the engine shares; a handle keeps it from one transfer to the next,
    /// and `start` sets everything that differs between transfers.
    void configure(CURL* easy) {
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
        curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Engine::onBody);
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Engine::onHeader);
        curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Engine::onProgress);
        // A connection remembers these, so its socket is closed through the engine whichever
        // handle closes it.
        curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, &Engine::onOpenSocket);
        curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, this);
        curl_easy_setopt(easy, CURLOPT_CLOSESOCKETFUNCTION, &Engine::onCloseSocket);
        curl_easy_setopt(easy, CURLOPT_CLOSESOCKETDATA, this);
    }

    void recycleHandle(CURL* easy) {
        if (idleHandles_.size() >= 16) {
            destroyHandle(easy);
            return;
        }
        // Nothing of the ended transfer stays reachable from the idle handle.
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, nullptr);
        curl_easy_setopt(easy, CURLOPT_PRIVATE, nullptr);
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
        idleHandles_.push_back(easy);
    }

    void destroyHandle(CURL* easy) {
        curl_easy_cleanup(easy);
        if (auto it = handleStates_.find(easy); it != handleStates_.end()) {
            curl_slist_free_all(it->second.list);
            handleStates_.erase(it);
        }
    }

    /// The header list of a transfer on the handle of `cached`: the one the handle sent last when the
    /// fields are the same (a client's requests to its relay differ in their URL only), else one built
    /// afresh.
    curl_slist* headerListFor(HandleState& cached, const HttpRequest& request, bool sendsBody) {
        if (cached.list != nullptr && cached.sendsBody == sendsBody &&
            cached.fields == request.headers.fields())
            return cached.list;
        curl_slist_free_all(cached.list);
        curl_slist* list = nullptr;
        bool namesContentType = false;
        for (const auto& [name, value] : request.headers.fields()) {
            std::string line = value.empty() ? name + ";" : name + ": " + value;
            list = curl_slist_append(list, line.c_str());
            namesContentType = namesContentType || strcasecmp(name.c_str(), "Content-Type") == 0;
        }
        // curl labels any posted body as a form unless told otherwise; a request that names no type
        // sends none.
        if (!namesContentType && sendsBody)
            list = curl_slist_append(list, "Content-Type:");
        // No "Expect: 100-continue" round trip for larger bodies.
        list = curl_slist_append(list, "Expect:");
        cached.list = list;
        cached.fields = request.headers.fields();
        cached.sendsBody = sendsBody;
        return list;
    }

    void start(const std::shared_ptr<Transfer>& t) {
        if (t->isDone())
            return;
        CURL* easy = acquireHandle();
        if (easy == nullptr) {
            t->fail(URLError::Code::unknown, "no transfer handle");
            return;
        }
        t->easy = easy;
        // A hop starts from an empty answer (a redirect's came before it); the URL that answered is
        // noted once it has.
        t->response.status = 0;
        t->response.headers.clear();
        t->response.body.clear();
        t->errorBuffer[0] = '\0';
        t->seenUp = t->seenDown = 0;
        t->hopStarted = t->lastProgress = SteadyClock::now();

        // The handle keeps its URL from one transfer to the next: a request to the URL it sent last
        // (a client polling its relay) sets none and builds no text of it.
        HandleState& handle = handleStates_[easy];
        const Url& target = t->request().url;
        if (!handle.url || *handle.url != target) {
            const std::string url = target.string();
            curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
            handle.url = target;
        }
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, t->errorBuffer);
        curl_easy_setopt(easy, CURLOPT_PRIVATE, t.get());
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, t.get());
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, t.get());
        curl_easy_setopt(easy, CURLOPT_XFERINFODATA, t.get());

        // The method, from a clean slate: the handle may come from any earlier transfer.
        const char* methodText = t->request().method.empty() ? "GET" : t->request().method.c_str();
        const std::string_view method = methodText;
        const bool isPost = method == "POST";
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, nullptr);
        curl_easy_setopt(easy, CURLOPT_NOBODY, 0L);
        if (t->request().body || isPost) {
            const std::string_view body = t->request().body ? std::string_view(*t->request().body) : "";
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.data());
            if (!isPost)
                curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, methodText);
        } else {
            curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
            if (method == "HEAD")
                curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
            else if (method != "GET")
                curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, methodText);
        }

        curl_easy_setopt(easy, CURLOPT_HTTPHEADER,
                         headerListFor(handle, t->request(), t->request().body || isPost));

        t->activeIndex = active_.size();
        active_.push_back(t);
        scheduleSweep(beforeDeadline(*t, t->lastProgress + t->idleTimeout));
        curl_multi_add_handle(multi_, easy);
    }

    /// Detaches the transfer's current hop from curl.
    void release(Transfer& t) {
        if (t.easy != nullptr) {
            unlistActive(t);
            curl_multi_remove_handle(multi_, t.easy);
            recycleHandle(t.easy);
            t.easy = nullptr;
        }
    }

    void stop(const std::shared_ptr<Transfer>& t, std::exception_ptr error) {
        release(*t);
        std::erase(waiting_, t);
        t->finish(error);
    }

    /// Takes the transfer off the active ones: the last one fills its place.
    void unlistActive(Transfer& t) {
        const std::size_t index = t.activeIndex;
        if (index >= active_.size() || active_[index].get() != &t)
            return;
        if (index + 1 != active_.size()) {
            active_[index] = std::move(active_.back());
            active_[index]->activeIndex = index;
        }
        active_.pop_back();
        t.activeIndex = notActive;
    }

    void done(CURL* easy, CURLcode result) {
        // A handle in curl's hands belongs to the active transfer it names.
        char* owner = nullptr;
        if (curl_easy_getinfo(easy, CURLINFO_PRIVATE, &owner) != CURLE_OK || owner == nullptr)
            return;
        auto* named = reinterpret_cast<Transfer*>(owner);
        if (named->easy != easy || named->activeIndex >= active_.size() ||
            active_[named->activeIndex].get() != named)
            return;
        auto t = active_[named->activeIndex];
        if (result != CURLE_OK) {
            long osErrno = 0;
            curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &osErrno);
            std::string detail =
                t->errorBuffer[0] != '\0' ? std::string(t->errorBuffer) : curl_easy_strerror(result);
            release(*t);
            auto code =
                t->bodyOverLimit ? URLError::Code::dataLengthExceedsMaximum : codeFor(result, osErrno);
            if (code == URLError::Code::notConnectedToInternet && t->waitsForConnectivity) {
                // Try again in a second, as long as the idle time-out allows.
                t->retryAt = SteadyClock::now() + std::chrono::seconds(1);
                if (*t->retryAt - t->hopStarted < t->idleTimeout) {
                    waiting_.push_back(t);
                    scheduleSweep(beforeDeadline(*t, *t->retryAt));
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
            if (auto location = t->response.headers.find("Location"))
                return redirect(t, *location);
        }
        t->response.url = t->request().url;
        t->finish(nullptr);
    }

    void redirect(const std::shared_ptr<Transfer>& t, std::string_view location) {
        if (++t->redirects > maximumRedirects)
            return t->fail(URLError::Code::httpTooManyRedirects);
        auto next = t->request().url.resolving(location);
        if (!next)
            return t->fail(URLError::Code::redirectToNonExistentLocation,
                           "redirect to " + std::string(location));
        if (!isSupportedScheme(next->scheme) || !next->hasHost())
            return t->fail(URLError::Code::unsupportedURL, "redirect to " + next->scheme + " URL");
        try {
            checkRequest(*next);
        } catch (...) {
            return t->finish(std::current_exception());
        }
        int status = t->response.status;
        HttpRequest& r = t->ownRequest();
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

    /// Hands curl's finished transfers to their owners.
    void collectFinished() {
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
            if (message->msg == CURLMSG_DONE)
                done(message->easy_handle, message->data.result);
        }
    }

    void act(curl_socket_t fd, int events) {
        int running = 0;
        curl_multi_socket_action(multi_, fd, events, &running);
        collectFinished();
    }

    /// Ends every entry into the engine: runs what curl asked to run at once (its timer set to zero
    /// from inside one of its calls), then arms curl's timer for what it asked to run later.
    void settle() {
        while (runNow_ && !stopping_) {
            runNow_ = false;
            curlDueAt_.reset();
            act(CURL_SOCKET_TIMEOUT, 0);
        }
        runNow_ = false;
        armCurlTimer();
    }

    // Sockets: curl says what it waits for; the reactor says when it is ready.

    // A connection's socket (one that curl opened and closes through the engine) stays registered
    // from the first wait curl asks for until curl closes it, so a kept connection is not registered
    // again for every request. While curl wants nothing of it, a wait still pending may end; it then
    // wakes curl for a socket curl ignores and is not renewed. Any other descriptor curl waits on
    // (its resolver's) is closed without telling us, so it is forgotten as soon as curl is done
    // with it.

    static int onSocket(CURL* easy, curl_socket_t fd, int what, void* user, void*) {
        auto* engine = static_cast<Engine*>(user);
        if (engine->destroying_)
            return 0;
        if (what == CURL_POLL_REMOVE) {
            if (!engine->connectionSockets_.contains(fd))
                engine->forget(fd);
            else if (auto it = engine->sockets_.find(fd); it != engine->sockets_.end())
                it->second->wanted = 0;
            return 0;
        }
        // The socket is waited on where the transfer that asks for it runs.
        std::optional<MainQueue::DescriptorWaits> queue;
        char* owner = nullptr;
        if (easy != nullptr && curl_easy_getinfo(easy, CURLINFO_PRIVATE, &owner) == CURLE_OK &&
            owner != nullptr)
            queue = reinterpret_cast<Transfer*>(owner)->callerWaits;
        if (auto it = engine->sockets_.find(fd); it != engine->sockets_.end()) {
            const Socket& known = *it->second;
            // Once it waited for writing (a connect, a large body), the reactor reports each time
            // the socket can take more; when curl wants only to read, a fresh registration stops
            // that.
            const bool writeReports = !known.queue && known.waitedForWrite && !(what & CURL_POLL_OUT);
            if (known.queue != queue || writeReports)
                engine->forget(fd);
        }
        auto& socket = engine->sockets_[fd];
        if (!socket) {
            socket = std::make_shared<Socket>(engine->executor_);
            socket->fd = fd;
            socket->queue = queue;
            if (!socket->queue && !engine->attach(*socket)) {
                engine->sockets_.erase(fd);
                return -1; // curl fails the transfer
            }
        }
        socket->wanted = what;
        engine->watch(socket);
        return 0;
    }

    /// Registers the socket with the reactor; false when it cannot be.
    bool attach(Socket& socket) {
        socket.queue.reset();
        boost::system::error_code ec;
        socket.descriptor.assign(socket.fd, ec);
        if (ec)
            socket.released = true;
        return !ec;
    }

    /// What curl does itself, with the socket noted as a connection's.
    static curl_socket_t onOpenSocket(void* user, curlsocktype, curl_sockaddr* address) {
        const curl_socket_t fd = ::socket(address->family, address->socktype, address->protocol);
        if (fd != CURL_SOCKET_BAD)
            static_cast<Engine*>(user)->connectionSockets_.insert(fd);
        return fd;
    }

    static int onCloseSocket(void* user, curl_socket_t fd) {
        auto* engine = static_cast<Engine*>(user);
        engine->connectionSockets_.erase(fd);
        engine->forget(fd);
        return ::close(fd);
    }

    void forget(curl_socket_t fd) {
        auto it = sockets_.find(fd);
        if (it == sockets_.end())
            return;
        releaseDescriptor(*it->second);
        sockets_.erase(it);
    }

    void watch(const std::shared_ptr<Socket>& socket) {
        if (socket->released)
            return;
        if (socket->queue && !watchOnQueue(socket)) {
            // The task's queue is gone or cannot wait on it: the reactor takes the socket over.
            socket->queue->forget(socket->fd);
            socket->readWaiting = socket->writeWaiting = false;
            if (!attach(*socket))
                return;
        }
        if (socket->queue)
            return;
        if ((socket->wanted & CURL_POLL_IN) && !socket->readWaiting) {
            socket->readWaiting = true;
            socket->descriptor.async_wait(asio::posix::stream_descriptor::wait_read,
                                          [self = shared_from_this(), socket](boost::system::error_code ec) {
                                              std::lock_guard lock(self->mutex_);
                                              socket->readWaiting = false;
                                              self->ready(socket, CURL_CSELECT_IN, ec);
                                          });
        }
        if ((socket->wanted & CURL_POLL_OUT) && !socket->writeWaiting) {
            socket->writeWaiting = true;
            socket->waitedForWrite = true;
            socket->descriptor.async_wait(asio::posix::stream_descriptor::wait_write,
                                          [self = shared_from_this(), socket](boost::system::error_code ec) {
                                              std::lock_guard lock(self->mutex_);
                                              socket->writeWaiting = false;
                                              self->ready(socket, CURL_CSELECT_OUT, ec);
                                          });
        }
    }

    /// The waits curl wants of a socket that the main queue watches; false when the queue cannot.
    bool watchOnQueue(const std::shared_ptr<Socket>& socket) {
        for (const bool forWriting : {false, true}) {
            bool& waiting = forWriting ? socket->writeWaiting : socket->readWaiting;
            if (!(socket->wanted & (forWriting ? CURL_POLL_OUT : CURL_POLL_IN)) || waiting)
                continue;
            waiting = true;
            if (!socket->queue->wait(socket->fd, forWriting, [self = shared_from_this(), socket, forWriting] {
                    std::lock_guard lock(self->mutex_);
                    (forWriting ? socket->writeWaiting : socket->readWaiting) = false;
                    self->ready(socket, forWriting ? CURL_CSELECT_OUT : CURL_CSELECT_IN, {});
                }))
                return false;
        }
        return true;
    }

    void ready(const std::shared_ptr<Socket>& socket, int events, boost::system::error_code ec) {
        if (socket->released || ec == asio::error::operation_aborted || stopping_)
            return;
        if (ec)
            events |= CURL_CSELECT_ERR;
        act(socket->fd, events);
        watch(socket); // waits are one-shot; curl may still want the socket
        settle();
    }

    // curl's timer. curl names the one expiry it wants (replacing the one before) from inside its
    // own calls; zero means "as soon as this call returns", which `settle` does on the same thread.

    static int onTimer(CURLM*, long milliseconds, void* user) {
        auto* engine = static_cast<Engine*>(user);
        if (engine->destroying_)
            return 0;
        if (milliseconds < 0) {
            engine->runNow_ = false;
            engine->curlDueAt_.reset(); // an armed wait that still comes finds nothing due
        } else if (milliseconds == 0) {
            engine->runNow_ = true;
        } else {
            engine->runNow_ = false;
            engine->curlDueAt_ = SteadyClock::now() + std::chrono::milliseconds(milliseconds);
        }
        return 0;
    }

    /// One wait at a time, at the earliest expiry asked for since it was armed: a later expiry is
    /// left to the armed wait, which arms again when it passes, so only an earlier one re-arms.
    void armCurlTimer() {
        if (!curlDueAt_ || stopping_)
            return;
        if (curlArmed_ && curlArmedAt_ <= *curlDueAt_)
            return;
        curlArmed_ = true;
        curlArmedAt_ = *curlDueAt_;
        const auto generation = ++timerGeneration_;
        curlTimer_.expires_at(curlArmedAt_);
        curlTimer_.async_wait([self = shared_from_this(), generation](boost::system::error_code) {
            std::lock_guard lock(self->mutex_);
            if (generation != self->timerGeneration_ || self->stopping_)
                return; // replaced by an earlier wait, or the session ended
            self->curlArmed_ = false;
            if (self->curlDueAt_ && *self->curlDueAt_ <= SteadyClock::now()) {
                self->curlDueAt_.reset();
                self->act(CURL_SOCKET_TIMEOUT, 0);
            }
            self->settle();
        });
    }

    // The idle time-outs and the waits for a network: one timer at the earliest of them.

    void scheduleSweep(SteadyClock::time_point at) {
        if (sweepArmed_ && sweepAt_ <= at)
            return;
        sweepArmed_ = true;
        sweepAt_ = at;
        sweepTimer_.expires_at(at);
        sweepTimer_.async_wait([self = shared_from_this(), at](boost::system::error_code ec) {
            std::lock_guard lock(self->mutex_);
            if (ec || self->stopping_ || self->sweepAt_ != at)
                return;
            self->sweepArmed_ = false;
            self->sweep(SteadyClock::now());
            self->settle();
        });
    }

    /// Ends transfers that made no progress for their idle time-out and restarts waiting ones.
    void sweep(SteadyClock::time_point now) {
        auto pastDeadline = [now](const std::shared_ptr<Transfer>& t) {
            return t->deadline && *t->deadline <= now;
        };
        std::vector<std::shared_ptr<Transfer>> ended;
        for (auto& t : waiting_)
            if (pastDeadline(t))
                ended.push_back(t);
        for (auto& t : active_)
            if (pastDeadline(t))
                ended.push_back(t);
        for (auto& t : ended)
            stop(t, std::make_exception_ptr(DeadlinePassed()));
        std::vector<std::shared_ptr<Transfer>> idle;
        for (auto& t : active_)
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
        std::optional<SteadyClock::time_point> next;
        auto consider = [&](SteadyClock::time_point at) {
            if (!next || at < *next)
                next = at;
        };
        for (const auto& t : active_)
            consider(beforeDeadline(*t, t->lastProgress + t->idleTimeout));
        for (const auto& t : waiting_)
            if (t->retryAt)
                consider(beforeDeadline(*t, *t->retryAt));
        if (next)
            scheduleSweep(*next);
    }

    static size_t onBody(char* data, size_t size, size_t count, void* user) {
        auto* t = static_cast<Transfer*>(user);
        if (t->request().maxResponseBytes &&
            t->response.body.size() + size * count > *t->request().maxResponseBytes) {
            t->bodyOverLimit = true;
            return 0; // curl stops the transfer with a write error
        }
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
            // A new answer (an interim one came before); room for the fields of a usual one.
            t->response.headers.clear();
            t->response.headers.reserve(16);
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

    Executor executor_;
    std::mutex mutex_;
    // Under mutex_ from here on.
    asio::steady_timer curlTimer_;
    asio::steady_timer sweepTimer_;
    CURLM* multi_ = nullptr;
    bool stopping_ = false;
    bool destroying_ = false;
    bool runNow_ = false;
    std::optional<SteadyClock::time_point> curlDueAt_;
    bool curlArmed_ = false;
    SteadyClock::time_point curlArmedAt_{};
    std::uint64_t timerGeneration_ = 0;
    bool sweepArmed_ = false;
    SteadyClock::time_point sweepAt_{};
    /// The transfers in curl's hands, each at its `activeIndex` (kept without a node per transfer).
    std::vector<std::shared_ptr<Transfer>> active_;
    std::vector<std::shared_ptr<Transfer>> waiting_;
    std::unordered_map<curl_socket_t, std::shared_ptr<Socket>> sockets_;
    std::unordered_set<curl_socket_t> connectionSockets_; // opened by curl through the engine
    std::vector<CURL*> idleHandles_;
    std::unordered_map<CURL*, HandleState> handleStates_;
};

void Transfer::finish(std::exception_ptr error) {
    if (done.exchange(true, std::memory_order_acq_rel))
        return;
    std::shared_ptr<Transfer> listing; // let go after the lock: it may be the last hold on this
    {
        std::lock_guard lock(completionMutex);
        if (handler)
            asio::post(executor, [h = std::move(handler), error]() mutable { h(error); });
        // Let the executor go at once, not whenever the engine drops the transfer, which may be after
        // its context has ended.
        handler = {};
        executor = Executor();
        if (waiters != nullptr) {
            listing = waiters->remove(*this);
            waiters = nullptr;
        }
    }
}

void TransferWaiters::shutdown() {
    while (auto t = closeAndPopFront()) {
        MoveOnlyFunction<void(std::exception_ptr)> handler;
        Executor executor;
        {
            std::lock_guard lock(t->completionMutex);
            t->waiters = nullptr;
            handler = std::move(t->handler);
            executor = std::move(t->executor);
            t->handler = {};
            t->executor = Executor();
        }
        // Both go here, while the context still stands: the handler owns the coroutine, whose frames
        // asio unwinds through the executor.
        handler = {};
        executor = Executor();
        // Nobody awaits the transfer any more; its cancellation completes to nothing.
        if (!t->isDone())
            if (auto engine = t->engine.lock())
                engine->cancel(t);
    }
}

namespace {

/// Hands the transfer to the engine; the completion runs on the awaiting task's executor, and the
/// task's cancellation stops the transfer. The transfer is listed in that executor's context first,
/// so a context that ends before the completion drops it there.
struct TransferInitiation {
    std::shared_ptr<SystemHttpSession::Engine> engine;
    std::shared_ptr<Transfer> transfer;

    template <typename Handler>
    void operator()(Handler handler) {
        auto slot = asio::get_associated_cancellation_slot(handler);
        const auto callerExecutor = asio::get_associated_executor(handler);
        Executor target = asio::prefer(callerExecutor, asio::execution::outstanding_work.tracked);
        transfer->callerWaits = MainQueue::descriptorWaits(callerExecutor);
        transfer->engine = engine;
        auto& waiters = asio::use_service<TransferWaiters>(asio::query(target, asio::execution::context));
        {
            // Set before the engine sees the transfer; the engine's lock publishes them.
            std::lock_guard lock(transfer->completionMutex);
            if (!waiters.add(transfer)) {
                // The context is ending: nothing is sent, and the task goes with it.
                asio::post(target, [h = std::move(handler)]() mutable {
                    h(std::make_exception_ptr(CancellationError()));
                });
                return;
            }
            transfer->waiters = &waiters;
            transfer->executor = std::move(target);
            transfer->handler = [h = std::move(handler), slot](std::exception_ptr e) mutable {
                slot.clear();
                h(e);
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
    return asio::async_initiate<Token, void(std::exception_ptr)>(
        TransferInitiation{std::move(engine), std::move(transfer)}, token);
}

} // namespace

SystemHttpSession::SystemHttpSession(HttpSessionConfiguration configuration)
    : configuration_(configuration)
    , engine_(std::make_shared<Engine>(configuration)) {}

SystemHttpSession::~SystemHttpSession() {
    engine_->shutdown();
}

std::shared_ptr<HttpSession>
SystemHttpSession::makeCopy(const HttpSessionConfiguration& configuration) const {
    return std::make_shared<SystemHttpSession>(configuration);
}

namespace {

/// A transfer of `request`, checked and with its idle time-out, not yet started; the caller gives it
/// the request.
std::shared_ptr<Transfer> transferFor(const HttpSessionConfiguration& configuration,
                                      const HttpRequest& request) {
    if (!HttpSession::isSupportedScheme(request.url.scheme) || !request.url.hasHost())
        throw URLError(URLError::Code::unsupportedURL, "only http and https are spoken",
                       request.url.string());
    HttpSession::checkRequest(request.url);
    auto transfer = std::make_shared<Transfer>();
    auto idle = configuration.timeoutIntervalForRequest;
    if (request.timeoutInterval && request.timeoutInterval->count() > 0 &&
        (idle.count() <= 0 || *request.timeoutInterval < idle))
        idle = *request.timeoutInterval;
    if (idle.count() <= 0)
        idle = std::chrono::hours(24 * 7);
    transfer->idleTimeout = std::chrono::duration_cast<SteadyClock::duration>(idle);
    transfer->waitsForConnectivity = configuration.waitsForConnectivity;
    return transfer;
}

} // namespace

Async<HttpResponse> SystemHttpSession::data(HttpRequest request) {
    auto transfer = transferFor(configuration_, request);
    transfer->own = std::move(request);
    auto engine = engine_;
    co_await runTransfer(engine, transfer, asio::use_awaitable);
    co_return std::move(transfer->response);
}

Async<std::optional<HttpResponse>>
SystemHttpSession::dataWithin(HttpRequest request, std::chrono::nanoseconds timeout, Sleeper& sleeper) {
    if (dynamic_cast<SystemSleeper*>(&sleeper) == nullptr)
        co_return co_await HttpSession::dataWithin(std::move(request), timeout, sleeper);
    auto transfer = transferFor(configuration_, request);
    transfer->own = std::move(request);
    transfer->deadline = deadlineAfter(timeout);
    auto engine = engine_;
    try {
        co_await runTransfer(engine, transfer, asio::use_awaitable);
    } catch (const DeadlinePassed&) {
        // The deadline passed: no answer within the time is the answer below.
        co_return std::nullopt;
    }
    co_return std::move(transfer->response);
}

Async<std::optional<HttpResponse>> SystemHttpSession::send(std::shared_ptr<const HttpRequest> request,
                                                           std::optional<std::chrono::nanoseconds> deadline,
                                                           Sleeper& sleeper) {
    if (deadline && dynamic_cast<SystemSleeper*>(&sleeper) == nullptr)
        co_return co_await HttpSession::dataWithin(HttpRequest(*request), *deadline, sleeper);
    auto transfer = transferFor(configuration_, *request);
    transfer->kept = std::move(request);
    if (deadline)
        transfer->deadline = deadlineAfter(*deadline);
    auto engine = engine_;
    try {
        co_await runTransfer(engine, transfer, asio::use_awaitable);
    } catch (const DeadlinePassed&) {
        // The deadline passed: no answer within the time is the answer below.
        co_return std::nullopt;
    }
    co_return std::move(transfer->response);
}

} // namespace zentrova::platform
