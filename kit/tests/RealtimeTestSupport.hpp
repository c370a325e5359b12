#pragma once
// Stand-ins the realtime client's tests share: a scriptable Socket.IO client, a diagnostics recorder
// that keeps what it was told, and an auth session that counts its invalidations.

#include "kit/Realtime/PeltoRealtime.hpp"
#include "platform/Json.hpp"

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zentrova::kit::testsupport {

class RecordingDiagnostics final : public RealtimeDiagnosticsRecorder {
public:
    struct Entry {
        std::string event;
        std::optional<std::string> reason;
    };
    void setServerURL(const platform::Url& url) override {
        std::lock_guard lock(mutex_);
        serverURL_ = url;
    }
    void recordRealtime(std::string_view event, const std::optional<std::string>& reason) override {
        std::lock_guard lock(mutex_);
        entries_.push_back({std::string(event), reason});
    }
    std::vector<Entry> entries() const {
        std::lock_guard lock(mutex_);
        return entries_;
    }
    /// How often `event` was recorded with exactly `reason`.
    int count(const std::string& event, const std::optional<std::string>& reason) const {
        std::lock_guard lock(mutex_);
        return static_cast<int>(std::count_if(entries_.begin(), entries_.end(), [&](const Entry& e) {
            return e.event == event && e.reason == reason;
        }));
    }
    std::optional<platform::Url> serverURL() const {
        std::lock_guard lock(mutex_);
        return serverURL_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
    std::optional<platform::Url> serverURL_;
};

class CountingAuthSession final : public RealtimeAuthSession {
public:
    explicit CountingAuthSession(std::string token)
        : token_(std::move(token)) {}
    std::string token() const override { return token_; }
    void invalidate() override { ++invalidations; }
    std::atomic<int> invalidations{0};

private:
    std::string token_;
};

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
        if (currentStatus == platform::SocketIOStatus::connected)
            emits.push_back({event, args, false, {}});
    }
    void emitWithAck(const std::string& event, const platform::Json& args, std::chrono::milliseconds timeout,
                     AckCallback callback) override {
        emits.push_back({event, args, true, timeout});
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
        currentStatus = platform::SocketIOStatus::disconnected;
        if (!swallowAcks)
            timeOutAcks();
    }
    platform::Executor callbackExecutor() const override { return {}; }

    // Driving the connection.
    void fire(platform::SocketIOClientEvent event, const platform::Json& args = platform::Json::array()) {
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
        currentStatus = platform::SocketIOStatus::connected;
        fire(platform::SocketIOClientEvent::connect);
    }
    /// The connection is lost: the disconnect is told first, then pending acknowledgements time out.
    void drop(const std::string& reason) {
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

/// Makes fake clients and keeps each one it made, newest last.
struct FakeSocketFactory {
    std::vector<std::shared_ptr<FakeSocketIOClient>> made;
    bool swallowAcks = false;

    platform::SocketIOClientFactory factory() {
        return [this](const platform::Url& url, const platform::SocketIOOptions& options) {
            auto client = std::make_shared<FakeSocketIOClient>(url, options);
            client->swallowAcks = swallowAcks;
            made.push_back(client);
            return std::static_pointer_cast<platform::SocketIOClient>(client);
        };
    }
    FakeSocketIOClient& last() { return *made.back(); }
};

} // namespace zentrova::kit::testsupport
