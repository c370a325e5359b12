#pragma once
// The relay WebSocket of a live stream: one binary message per encrypted frame, between the phone's
// socket and the desk daemon's socket of the same stream id. `LiveRelayConnection` is what the
// session needs of it (so tests and other transports can stand in); `URLSessionLiveRelay` is the
// connection over the platform's WebSocket client.

#include "platform/Url.hpp"
#include "platform/crypto/Bytes.hpp"
#include "platform/runtime/Async.hpp"
#include "platform/runtime/AsyncChannel.hpp"
#include "platform/runtime/OneShotEvent.hpp"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace zentrova::platform {
class WebSocketConnection;
}

namespace zentrova::zentlive {

struct LiveRelayURL {
    static constexpr std::string_view pathPrefix = "/v1/zent-stream/";

    /// The stream's WebSocket URL on the relay `serverURL` (text): "http" becomes "ws", any other
    /// scheme "wss"; the path gains the prefix and the id; the query is only "role". Nothing for a
    /// stream id that is not 22 letters, digits, "-" or "_", or a server URL that does not parse.
    static std::optional<platform::Url> make(std::string_view serverURL, std::string_view streamID,
                                             std::string_view role);
};

struct LiveRelayEvent {
    enum class Kind { message, closed, rejected };

    Kind kind = Kind::message;
    platform::Bytes bytes; // message
    int code = 0;          // closed
    std::string reason;    // closed
    int httpStatus = 0;    // rejected

    static LiveRelayEvent message(platform::Bytes bytes) {
        return {Kind::message, std::move(bytes), 0, {}, 0};
    }
    static LiveRelayEvent closed(int code, std::string reason) {
        return {Kind::closed, {}, code, std::move(reason), 0};
    }
    static LiveRelayEvent rejected(int status) { return {Kind::rejected, {}, 0, {}, status}; }

    friend bool operator==(const LiveRelayEvent&, const LiveRelayEvent&) = default;
};

/// One side's connection to the relay. Its events end when it is finished; after `closed` or
/// `rejected` nothing follows, and `close` ends them without a further event.
class LiveRelayConnection {
public:
    virtual ~LiveRelayConnection() = default;
    /// Every event of the connection, in order (copies share one channel).
    virtual platform::AsyncChannel<LiveRelayEvent> events() const = 0;
    /// Sends one binary message; fails once the connection is gone.
    virtual platform::Async<void> send(platform::Bytes bytes) = 0;
    /// Closes with this code and reason; any thread.
    virtual void close(int code, std::string reason) = 0;
};

/// Opens a relay connection (URL, bearer token) whose socket work runs on the given executor (the
/// session's strand). It does not fail: failures arrive as events.
using LiveRelayDial = std::function<std::shared_ptr<LiveRelayConnection>(
    const platform::Url&, const std::string&, const platform::Executor&)>;

class URLSessionLiveRelay final : public LiveRelayConnection,
                                  public std::enable_shared_from_this<URLSessionLiveRelay> {
public:
    /// Dials `url` with the bearer token on `executor` and starts receiving at once; every
    /// operation of the socket runs there. Before it dials, the test-process network guard runs.
    static std::shared_ptr<URLSessionLiveRelay>
    open(const platform::Executor& executor, const platform::Url& url, const std::string& bearerToken);
    /// The dialler for the session's dependencies.
    static LiveRelayDial dialler();

    ~URLSessionLiveRelay() override;

    platform::AsyncChannel<LiveRelayEvent> events() const override { return events_; }
    platform::Async<void> send(platform::Bytes bytes) override;
    void close(int code, std::string reason) override;

    struct Link;

private:
    explicit URLSessionLiveRelay(platform::Executor executor);
    void start(const platform::Url& url, const std::string& bearerToken);

    const platform::Executor executor_;
    platform::AsyncChannel<LiveRelayEvent> events_;
    std::shared_ptr<Link> link_;
};

} // namespace zentrova::zentlive
