/*
 * Models the connection as a plain status that the test moves: `connect` only gets as far as
 * connecting, and `accept`, `drop` and `disconnect` do the rest. Outgoing events land in `emits`,
 * and those wanting an acknowledgement can also wait in `pendingAcks` until the test answers them
 * or times them out. No timer runs, and callbacks run inside the call that triggers them, so a
 * handler may re-enter the client.
 */
#pragma once
// A Socket.IO client whose connection the test drives by hand.

#include "platform/Json.hpp"
#include "platform/socketio/SocketIOClient.hpp"

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace zentrova::testing {

/// A Socket.IO client whose connection the test drives by hand: it records what the realtime client
/// does and fires the events the test asks for, on the test's thread.
class FakeSocketIOClient final : public platform::SocketIOClient {
public:
    struct Emit {
        std::string event;
        platform::Json args;
        bool acked = false;
        std::chrono::milliseconds timeout{0};
    };

    FakeSocketIOClient(platform::Url madeFor, platform::SocketIOOptions madeWith)
        : url(std::move(madeFor))
        , options(std::move(madeWith)) {}

    void onClientEvent(platform::SocketIOClientEvent event, Handler handler) override {
        clientHandlers.emplace_back(event, std::move(handler));
    }
    void on(const std::string& event, Handler handler) override {
        handlers.emplace_back(event, std::move(handler));
    }
    void connect(const platform::Json& payload) override {
        payloads.push_back(payload);
        if (currentStatus != platform::SocketIOStatus::connected)
            currentStatus = platform::SocketIOStatus::connecting;
    }
    platform::SocketIOStatus status() const override { return currentStatus; }
    void emit(const std::string& event, const platform::Json& args) override {
        // An event sent while not connected is dropped and leaves no entry in `emits`, unlike
        // `emitWithAck`, which records before it looks at the status.
        if (currentStatus == platform::SocketIOStatus::connected)
            emits.push_back({event, args, false, {}});
    }
    void emitWithAck(const std::string& event, const platform::Json& args, std::chrono::milliseconds timeout,
                     AckCallback callback) override {
        emits.push_back({event, args, true, timeout});
        // Without a connection, or with a timeout of zero or less, the callback is told of a
        // timeout (true, empty array) before this method returns. Otherwise a timeout of, say,
        // 5000 ms is only recorded, and the entry waits for the test.
        if (currentStatus != platform::SocketIOStatus::connected || timeout <= std::chrono::milliseconds(0)) {
            if (!swallowAcks)
                callback(true, platform::Json::array());
            return;
        }
        pendingAcks.push_back({event, std::move(callback)});
    }
    void removeAllHandlers() override {
        handlers.clear();
        clientHandlers.clear();
        handlersRemoved = true;
    }
    void disconnect() override {
        disconnected = true;
        // Set before the callbacks run, so one that emits again finds the connection closed. No
        // disconnect event is fired, and with `swallowAcks` the entries stay pending.
        currentStatus = platform::SocketIOStatus::disconnected;
        if (!swallowAcks)
            timeOutAcks();
    }
    platform::Executor callbackExecutor() const override { return {}; }

    // Driving the connection.
    void fire(platform::SocketIOClientEvent event, const platform::Json& args = platform::Json::array()) {
        // Iterates over a copy because a handler may add or remove handlers: one removed meanwhile
        // still runs in this round, and one added waits for the next.
        auto copy = clientHandlers;
        for (auto& [e, handler] : copy)
            if (e == event)
                handler(args);
    }
    void fireServer(const std::string& event, const platform::Json& args) {
        auto copy = handlers;
        for (auto& [e, handler] : copy)
            if (e == event)
                handler(args);
    }
    void accept() {
        // The status changes first, so connect handlers can already emit and have it recorded.
        currentStatus = platform::SocketIOStatus::connected;
        fire(platform::SocketIOClientEvent::connect);
    }
    /// The connection is lost: the disconnect is told first, then pending acknowledgements time out.
    void drop(const std::string& reason) {
        // Connecting, not disconnected: a later `accept` brings the connection back with the same
        // handlers.
        currentStatus = platform::SocketIOStatus::connecting;
        fire(platform::SocketIOClientEvent::disconnect, platform::Json::array({reason}));
        timeOutAcks();
    }
    /// Answers the oldest pending acknowledgement of `event`; false when there is none.
    bool answer(const std::string& event, const platform::Json& args) {
        auto it =
            std::find_if(pendingAcks.begin(), pendingAcks.end(), [&](auto& p) { return p.first == event; });
        if (it == pendingAcks.end())
            return false;
        // Moved out and erased before the call, since the callback may emit again and grow
        // `pendingAcks`, which would invalidate the iterator. False as the first argument means
        // answered; `timeOut` passes true.
        auto callback = std::move(it->second);
        pendingAcks.erase(it);
        callback(false, args);
        return true;
    }
    bool timeOut(const std::string& event) {
        auto it =
            std::find_if(pendingAcks.begin(), pendingAcks.end(), [&](auto& p) { return p.first == event; });
        if (it == pendingAcks.end())
            return false;
        auto callback = std::move(it->second);
        pendingAcks.erase(it);
        callback(true, platform::Json::array());
        return true;
    }
    void timeOutAcks() {
        // Emptied before any callback runs, so the loop covers only the acknowledgements pending
        // at its start.
        auto acks = std::move(pendingAcks);
        pendingAcks.clear();
        for (auto& [event, callback] : acks)
            callback(true, platform::Json::array());
    }
    std::vector<Emit> emitsNamed(const std::string& event) const {
        std::vector<Emit> out;
        for (const auto& e : emits)
            if (e.event == event)
                out.push_back(e);
        return out;
    }

    platform::Url url;
    platform::SocketIOOptions options;
    platform::SocketIOStatus currentStatus = platform::SocketIOStatus::notConnected;
    std::vector<std::pair<platform::SocketIOClientEvent, Handler>> clientHandlers;
    std::vector<std::pair<std::string, Handler>> handlers;
    std::vector<platform::Json> payloads;
    std::vector<Emit> emits;
    std::vector<std::pair<std::string, AckCallback>> pendingAcks;
    bool handlersRemoved = false;
    bool disconnected = false;
    /// A socket that loses acknowledgement callbacks (never calls them).
    bool swallowAcks = false;
};

} // namespace zentrova::testing
