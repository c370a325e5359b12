/*
 * Runs a Socket.IO connection as a series of numbered sessions on one strand. The public handle
 * posts its calls to a shared core, whose session coroutine opens the WebSocket, performs both
 * handshakes and then reads packets until the connection fails. Timers and packet handlers end a
 * session by recording a reason and aborting the connection; the read loop then reports the loss
 * and schedules the next try. Outgoing text passes through one queue with a single writer. Raising
 * the session number makes older coroutines and timers give up, so each must compare its number
 * after a wait.
 */
#include "platform/Json.hpp"
#include "platform/runtime/Runtime.hpp"
#include "platform/socketio/SocketIOClient.hpp"
#include "platform/socketio/SocketIOPacket.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include <atomic>
#include <deque>
#include <map>
#include <vector>

namespace zentrova::platform {

namespace asio = boost::asio;

namespace {

using Clock = std::chrono::steady_clock;

/// The Engine.IO WebSocket URL of a server URL and an Engine.IO path.
Url engineURL(const Url& base, const std::string& path) {
    // The path option replaces the path of the base URL, and the query is replaced too. An option
    // of "socket.io" gives "/socket.io/", and an empty one gives "/".
    Url url = base;
    if (url.scheme == "https")
        url.scheme = "wss";
    else if (url.scheme == "http")
        url.scheme = "ws";
    url.path = path.empty() || path.front() != '/' ? "/" + path : path;
    if (url.path.back() != '/')
        url.path += '/';
    url.query = "EIO=4&transport=websocket";
    url.fragment.clear();
    return url;
}

// The connection state behind the handle. Apart from the atomic status, its changing members are
// used only on the strand and need no lock. It must be owned by a shared_ptr, since posted work
// and coroutines take shared ownership of it.
class Core : public std::enable_shared_from_this<Core> {
public:
    Core(const Url& url, SocketIOOptions options)
        : url_(engineURL(url, options.path))
        , options_(std::move(options))
        , strand_(options_.callbackExecutor ? options_.callbackExecutor : Runtime::makeStrand())
        , openTimer_(strand_)
        , pingTimer_(strand_)
        , reconnectTimer_(strand_) {}

    Executor strand() const { return strand_; }
    SocketIOStatus status() const { return status_.load(); }
    /// Read by callers right after `connect` and `disconnect`, before the strand has run them.
    void markConnecting() {
        auto s = status_.load();
        if (s == SocketIOStatus::notConnected || s == SocketIOStatus::disconnected)
            status_.compare_exchange_strong(s, SocketIOStatus::connecting);
    }
    void markDisconnected() { status_ = SocketIOStatus::disconnected; }

    template <typename F>
    void post(F&& work) {
        // Posted work never runs inside the call, so a handler that calls the client finishes
        // before its request takes effect. The captured pointer keeps the core alive until then.
        asio::post(strand_,
                   [self = shared_from_this(), work = std::forward<F>(work)]() mutable { work(*self); });
    }

    void addClientHandler(SocketIOClientEvent event, SocketIOClient::Handler handler) {
        clientHandlers_[event].push_back(std::move(handler));
    }
    void addHandler(const std::string& event, SocketIOClient::Handler handler) {
        handlers_[event].push_back(std::move(handler));
    }
    void removeAllHandlers() {
        clientHandlers_.clear();
        handlers_.clear();
    }

    void connect(Json payload) {
        payload_ = std::move(payload);
        if (wanted_ && status_.load() != SocketIOStatus::disconnected)
            return;
        wanted_ = true;
        attempts_ = 0;
        status_ = SocketIOStatus::connecting;
        startSession();
    }

    void disconnect() {
        bool wasConnected = nspConnected_;
        wanted_ = false;
        // The running session now sees a foreign number when it resumes and leaves quietly, so
        // this disconnect is not also reported as a loss and starts no reconnection.
        ++session_;
        cancelTimers();
        outbox_.clear();
        if (auto connection = ws_) {
            ws_.reset();
            // Only a connected namespace gets a goodbye, which goes out as "41": message 4 around
            // DISCONNECT 1.
            std::string bye =
                wasConnected ? EngineIOPacket{EngineIOPacket::Type::message, "1"}.encode() : std::string();
            // The closing coroutine owns the connection from here, so a later connect can set up a
            // new one without waiting for it.
            asio::co_spawn(strand_, closeGracefully(connection, std::move(bye)), asio::detached);
        }
        nspConnected_ = false;
        status_ = SocketIOStatus::disconnected;
        failAcks();
        if (wasConnected)
            fire(SocketIOClientEvent::disconnect, Json::array({"io client disconnect"}));
    }

    void emit(const std::string& event, Json args, std::optional<std::int64_t> ackID) {
        // The event name becomes the first element of the data: "update" with [1,2] is written as
        // ["update",1,2].
        Json data = Json::array({event});
        for (auto& arg : args)
            data.push_back(std::move(arg));
        SocketIOPacket packet;
        packet.type = SocketIOPacket::Type::event;
        packet.id = ackID;
        packet.data = json::writeCompact(data);
        send(EngineIOPacket{EngineIOPacket::Type::message, packet.encode()}.encode());
    }

    void emit(const std::string& event, Json args) {
        if (!nspConnected_)
            return;
        emit(event, std::move(args), std::nullopt);
    }

    void emitWithAck(const std::string& event, Json args, std::chrono::milliseconds timeout,
                     SocketIOClient::AckCallback callback) {
        // Nothing is sent or stored in this case, so the callback runs here and no timer is
        // needed.
        if (!nspConnected_ || timeout <= std::chrono::milliseconds(0)) {
            callback(true, Json::array());
            return;
        }
        std::int64_t id = nextAckID_++;
        auto timer = std::make_shared<asio::steady_timer>(strand_, timeout);
        // Stored before the event is sent, so the answer finds its entry. The first id is 0, which
        // gives a message such as 420["update",1].
        acks_.emplace(id, PendingAck{std::move(callback), timer});
        // A weak pointer keeps a waiting timer from prolonging the life of the core.
        std::weak_ptr<Core> weak = shared_from_this();
        timer->async_wait([weak, id](boost::system::error_code ec) {
            if (ec)
                return;
            if (auto self = weak.lock())
                self->completeAck(id, true, Json::array());
        });
        emit(event, std::move(args), id);
    }

private:
    struct PendingAck {
        SocketIOClient::AckCallback callback;
        std::shared_ptr<asio::steady_timer> timer;
    };

    void fire(SocketIOClientEvent event, const Json& args) {
        auto it = clientHandlers_.find(event);
        if (it == clientHandlers_.end())
            return;
        // The loop runs over a copy, so it does not depend on the registered list staying
        // unchanged while handlers run.
        auto handlers = it->second;
        for (auto& handler : handlers)
            handler(args);
    }

    void dispatch(const std::string& event, const Json& args) {
        auto it = handlers_.find(event);
        if (it == handlers_.end())
            return;
        auto handlers = it->second;
        for (auto& handler : handlers)
            handler(args);
    }

    void completeAck(std::int64_t id, bool timedOut, const Json& args) {
        auto it = acks_.find(id);
        // Whichever comes first, answer or timeout, removes the entry; the later one finds nothing
        // here. This keeps the callback to a single call.
        if (it == acks_.end())
            return;
        auto pending = std::move(it->second);
        // Removed before the callback runs, so the callback never sees its own entry as pending.
        acks_.erase(it);
        pending.timer->cancel();
        pending.callback(timedOut, args);
    }

    void failAcks() {
        // The map is emptied before the first callback, so no entry can be completed a second time
        // from inside the loop.
        auto acks = std::move(acks_);
        acks_.clear();
        for (auto& [id, pending] : acks) {
            pending.timer->cancel();
            pending.callback(true, Json::array());
        }
    }

    void cancelTimers() {
        openTimer_.cancel();
        pingTimer_.cancel();
        reconnectTimer_.cancel();
    }

    void startSession() {
        std::uint64_t id = ++session_;
        asio::co_spawn(strand_, runSession(shared_from_this(), id), asio::detached);
    }

    /// Aborts the session's connection after `after` unless the session moved on; `why` becomes the
    /// reason of the loss.
    void arm(asio::steady_timer& timer, std::chrono::milliseconds after, std::uint64_t id, std::string why) {
        // Setting a new expiry cancels the wait already pending on this timer, which then ends
        // with an error code and does nothing.
        timer.expires_after(after);
        std::weak_ptr<Core> weak = shared_from_this();
        timer.async_wait([weak, id, why = std::move(why)](boost::system::error_code ec) {
            auto self = weak.lock();
            if (ec || !self || self->session_ != id)
                return;
            // The reason is stored before the abort because the read loop picks it up when its
            // read fails. The timer does not report the loss itself.
            self->lossReason_ = why;
            if (self->ws_)
                self->ws_->abort();
        });
    }

    static Async<void> runSession(std::shared_ptr<Core> self, std::uint64_t id) {
        std::string failure;
        try {
            // What the previous session left behind must not colour this one: an old reason would
            // replace the real failure, and an old flag would silence its error event.
            self->lossReason_.clear();
            self->errorReported_ = false;
            std::unique_ptr<WebSocketConnection> opened =
                co_await WebSocketConnection::connect(self->url_, self->options_.webSocket);
            // The connection took time to open, and a disconnect may have come meanwhile. It was
            // never stored in ws_, so it has to be aborted here.
            if (id != self->session_) {
                opened->abort();
                co_return;
            }
            std::shared_ptr<WebSocketConnection> connection = std::move(opened);
            self->ws_ = connection;
            // The limit starts once the WebSocket is open and runs until the namespace answers
            // CONNECT, so it covers both handshakes but not the time spent opening the socket.
            self->arm(self->openTimer_, self->options_.openTimeout, id, "open timeout");
            std::string first = co_await connection->read();
            auto open = EngineIOPacket::decode(first);
            std::optional<EngineIOHandshake> handshake;
            if (open && open->type == EngineIOPacket::Type::open)
                handshake = EngineIOHandshake::decode(open->data);
            // A wrong first packet takes the same way out as a broken connection: the throw lands
            // in the handlers below and ends in sessionLost.
            if (!handshake)
                throw WebSocketError(WebSocketError::Code::closed, "no Engine.IO open packet");
            if (id != self->session_)
                co_return;
            self->pingWindow_ = handshake->pingWindow();
            // The ping deadline runs from the open packet onwards, so a server that never sends a
            // first ping is noticed too.
            self->arm(self->pingTimer_, self->pingWindow_, id, "ping timeout");
            SocketIOPacket hello;
            hello.type = SocketIOPacket::Type::connect;
            // A payload of {"a":1} goes out as 40{"a":1}; one that is not an object is left out,
            // giving a bare 40.
            hello.data = self->payload_.is_object() ? json::writeCompact(self->payload_) : std::string();
            self->send(EngineIOPacket{EngineIOPacket::Type::message, hello.encode()}.encode());
            for (;;) {
                std::string text = co_await connection->read();
                if (id != self->session_)
                    co_return;
                self->handle(id, text);
                if (id != self->session_)
                    co_return;
            }
        } catch (const WebSocketError& error) {
            failure = error.what();
        } catch (const CancellationError&) {
            failure = "cancelled";
        } catch (const std::exception& error) {
            failure = error.what();
        }
        // A session that has been replaced or disconnected must not touch the state, which may
        // already belong to its successor.
        if (id != self->session_)
            co_return;
        // A recorded reason wins over the exception text, which would only describe the abort that
        // followed it.
        self->sessionLost(self->lossReason_.empty() ? "transport close: " + failure : self->lossReason_);
    }

    void handle(std::uint64_t id, const std::string& text) {
        auto packet = EngineIOPacket::decode(text);
        if (!packet)
            return;
        switch (packet->type) {
        case EngineIOPacket::Type::ping:
            // Each ping restarts the full window. With the default 25,000 and 20,000 ms, the
            // connection is given up 45,000 ms after the last ping.
            arm(pingTimer_, pingWindow_, id, "ping timeout");
            send(EngineIOPacket{EngineIOPacket::Type::pong, packet->data}.encode());
            return;
        case EngineIOPacket::Type::close:
            lossReason_ = "transport close";
            // Aborting leaves the clean-up to the read loop, so sessionLost has one caller and
            // runs once for a session.
            if (ws_)
                ws_->abort();
            return;
        case EngineIOPacket::Type::message:
            break;
        default:
            return;
        }
        std::optional<Json> parsed;
        auto message = SocketIOPacket::decode(packet->data, parsed);
        if (!message || message->nsp != "/")
            return;
        switch (message->type) {
        case SocketIOPacket::Type::connect:
            // Only the namespace's answer ends the open limit; the Engine.IO open packet alone
            // does not.
            openTimer_.cancel();
            nspConnected_ = true;
            // A completed connection starts the count afresh, so the next loss begins again with
            // the shortest wait and the full number of tries.
            attempts_ = 0;
            status_ = SocketIOStatus::connected;
            fire(SocketIOClientEvent::connect, Json::array());
            return;
        case SocketIOPacket::Type::connectError: {
            Json data = parsed ? std::move(*parsed) : Json(nullptr);
            // Tells sessionLost that the error event has already been fired, so that a refusal is
            // not reported twice. The refusal still leads to a reconnection if the options allow
            // one.
            errorReported_ = true;
            lossReason_ = "connect error";
            fire(SocketIOClientEvent::error, Json::array({data}));
            if (id == session_ && ws_)
                ws_->abort();
            return;
        }
        case SocketIOPacket::Type::disconnect:
            lossReason_ = "io server disconnect";
            if (ws_)
                ws_->abort();
            return;
        case SocketIOPacket::Type::event: {
            if (!parsed)
                return;
            Json data = std::move(*parsed);
            // The data must be an array that starts with the event name. Anything else is dropped
            // without ending the session.
            if (!data.is_array() || data.empty() || !data[0].is_string())
                return;
            std::string name = data[0].get<std::string>();
            // With the name removed, ["update",{"a":1}] reaches the handlers of "update" as
            // [{"a":1}].
            data.erase(data.begin());
            dispatch(name, data);
            return;
        }
        case SocketIOPacket::Type::ack: {
            if (!message->id)
                return;
            Json data = parsed ? std::move(*parsed) : Json::array();
            // Callbacks are promised a list, so a single value such as 5 is wrapped as [5].
            if (!data.is_array())
                data = Json::array({data});
            completeAck(*message->id, false, data);
            return;
        }
        default:
            return;
        }
    }

    void sessionLost(const std::string& reason) {
        openTimer_.cancel();
        pingTimer_.cancel();
        if (ws_)
            ws_->abort();
        ws_.reset();
        // Text queued for the lost connection is dropped; otherwise it would go out on the next
        // one ahead of its CONNECT packet.
        outbox_.clear();
        bool wasConnected = nspConnected_;
        nspConnected_ = false;
        // Set before the handlers run, so that they already read the new status.
        status_ = wanted_ && options_.reconnects ? SocketIOStatus::connecting : SocketIOStatus::disconnected;
        // The loss is told before the pending acknowledgements time out, so that a caller can tell
        // an interrupted call from an unanswered one.
        if (wasConnected)
            fire(SocketIOClientEvent::disconnect, Json::array({reason}));
        else if (!errorReported_)
            fire(SocketIOClientEvent::error, Json::array({reason}));
        failAcks();
        // With a limit of 2, the losses at counts 0 and 1 are followed by a try and the one at
        // count 2 ends it. A limit of 0 allows no try at all.
        if (!wanted_ || !options_.reconnects ||
            (options_.reconnectAttempts >= 0 && attempts_ >= options_.reconnectAttempts)) {
            status_ = SocketIOStatus::disconnected;
            return;
        }
        status_ = SocketIOStatus::connecting;
        // Fired only for the first loss of a series; later failed tries leave the count above
        // zero.
        if (attempts_ == 0)
            fire(SocketIOClientEvent::reconnect, Json::array({reason}));
        // The wait doubles with each try up to the maximum: by default 1000, 2000, 4000 and then
        // 5000 ms. The cap of 20 on the shift keeps the factor within range however many tries
        // there have been.
        std::chrono::milliseconds delay = options_.reconnectWait * (1L << std::min(attempts_, 20));
        delay = std::min(delay, options_.reconnectWaitMax);
        ++attempts_;
        std::uint64_t id = session_;
        reconnectTimer_.expires_after(delay);
        std::weak_ptr<Core> weak = shared_from_this();
        reconnectTimer_.async_wait([weak, id](boost::system::error_code ec) {
            auto self = weak.lock();
            if (ec || !self || !self->wanted_ || self->session_ != id)
                return;
            // The count was raised when the timer was set, so the first try is reported as 1.
            self->fire(SocketIOClientEvent::reconnectAttempt, Json::array({self->attempts_}));
            if (self->wanted_ && self->session_ == id)
                self->startSession();
        });
    }

    void send(std::string text) {
        outbox_.push_back(std::move(text));
        // A running writer will reach the new text by itself. Starting a second one would let two
        // writes overlap on the same connection.
        if (!writing_ && ws_) {
            writing_ = true;
            asio::co_spawn(strand_, drain(shared_from_this(), ws_), asio::detached);
        }
    }

    static Async<void> drain(std::shared_ptr<Core> self, std::shared_ptr<WebSocketConnection> connection) {
        while (!self->outbox_.empty() && self->ws_ == connection) {
            std::string text = std::move(self->outbox_.front());
            // Taken off the queue before the wait, because the queue may be cleared or refilled
            // while the write is pending.
            self->outbox_.pop_front();
            bool failed = false;
            try {
                co_await connection->write(std::move(text));
            } catch (const std::exception&) {
                failed = true;
            }
            if (failed) {
                // The writer reports nothing itself; the abort makes the read loop fail and handle
                // the loss.
                connection->abort();
                break;
            }
        }
        self->writing_ = false;
        // While this writer was still finishing, a new session may have queued text that send
        // could not start a writer for. Without this hand-over that text would stay in the queue
        // until another send.
        if (!self->outbox_.empty() && self->ws_ && self->ws_ != connection) {
            self->writing_ = true;
            asio::co_spawn(self->strand_, drain(self, self->ws_), asio::detached);
        }
    }

    static Async<void> closeGracefully(std::shared_ptr<WebSocketConnection> connection, std::string bye) {
        try {
            if (!bye.empty())
                co_await connection->write(std::move(bye));
        } catch (const std::exception&) {
            // The goodbye is a courtesy: the connection closes below whether or not it went out.
        }
        co_await connection->close();
    }

    // Must stay declared before options_, because the constructor reads the path from its argument
    // before moving that argument away.
    Url url_;
    SocketIOOptions options_;
    // Must stay declared before the timers, which are constructed on it.
    Executor strand_;
    std::atomic<SocketIOStatus> status_{SocketIOStatus::notConnected};
    std::map<SocketIOClientEvent, std::vector<SocketIOClient::Handler>> clientHandlers_;
    std::map<std::string, std::vector<SocketIOClient::Handler>> handlers_;
    Json payload_;
    // True from connect until disconnect; a lost connection does not change it, which is what
    // allows reconnecting.
    bool wanted_ = false;
    // Raised by every session start and every disconnect. Work that carries an older number is out
    // of date.
    std::uint64_t session_ = 0;
    std::shared_ptr<WebSocketConnection> ws_;
    // True between the namespace's CONNECT answer and the end of the session. It decides whether
    // events are sent and whether a loss is told as disconnect or as error.
    bool nspConnected_ = false;
    bool errorReported_ = false;
    std::string lossReason_;
    std::chrono::milliseconds pingWindow_{45'000};
    std::map<std::int64_t, PendingAck> acks_;
    std::int64_t nextAckID_ = 0;
    std::deque<std::string> outbox_;
    // True while a drain coroutine is running, even if it still serves an earlier connection.
    bool writing_ = false;
    int attempts_ = 0;
    asio::steady_timer openTimer_;
    asio::steady_timer pingTimer_;
    asio::steady_timer reconnectTimer_;
};

/// The handle callers hold; letting go of it disconnects.
class SystemSocketIOClient final : public SocketIOClient {
public:
    SystemSocketIOClient(const Url& url, const SocketIOOptions& options)
        : core_(std::make_shared<Core>(url, options)) {}
    ~SystemSocketIOClient() override {
        // Handlers go first, so none hears of this disconnect, but pending acknowledgement
        // callbacks still run as timed out. The posted work holds the core until it is done.
        core_->post([](Core& core) {
            core.removeAllHandlers();
            core.disconnect();
        });
    }

    void onClientEvent(SocketIOClientEvent event, Handler handler) override {
        core_->post([event, handler = std::move(handler)](Core& core) mutable {
            core.addClientHandler(event, std::move(handler));
        });
    }
    void on(const std::string& event, Handler handler) override {
        core_->post([event, handler = std::move(handler)](Core& core) mutable {
            core.addHandler(event, std::move(handler));
        });
    }
    void connect(const Json& payload) override {
        core_->markConnecting();
        core_->post([payload](Core& core) mutable { core.connect(std::move(payload)); });
    }
    SocketIOStatus status() const override { return core_->status(); }
    void emit(const std::string& event, const Json& args) override {
        core_->post([event, args](Core& core) mutable { core.emit(event, std::move(args)); });
    }
    void emitWithAck(const std::string& event, const Json& args, std::chrono::milliseconds timeout,
                     AckCallback callback) override {
        // Since the whole call is posted, the callback runs on the strand even when it times out
        // at once, never inside the caller's own call.
        core_->post([event, args, timeout, callback = std::move(callback)](Core& core) mutable {
            core.emitWithAck(event, std::move(args), timeout, std::move(callback));
        });
    }
    void removeAllHandlers() override {
        core_->post([](Core& core) { core.removeAllHandlers(); });
    }
    void disconnect() override {
        // Changing the status early does not hide the disconnect event, because the posted work
        // looks at nspConnected_ instead.
        core_->markDisconnected();
        core_->post([](Core& core) { core.disconnect(); });
    }
    Executor callbackExecutor() const override { return core_->strand(); }

private:
    std::shared_ptr<Core> core_;
};

} // namespace

std::shared_ptr<SocketIOClient> makeSystemSocketIOClient(const Url& url, const SocketIOOptions& options) {
    // Nothing is opened yet; handlers can be registered before connect starts the first session.
    return std::make_shared<SystemSocketIOClient>(url, options);
}

} // namespace zentrova::platform
