// The inject service's ear on the realtime connection: the keys of the key-value changes the relay
// announces ("kv-batch-update"), from whichever client the account has at the time.

// g++ 12 misreads asio's coroutine frame allocator here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "app/Inject/Service/TerminalInjectService.hpp"
#include "kit/Realtime/PeltoRealtime.hpp"

namespace zentrova::app {

using platform::Async;

namespace {

struct ChangeStream {
    std::function<Async<std::shared_ptr<kit::PeltoRealtime>>()> client;
    std::optional<kit::PeltoRealtime::EventStream> events;
};

Async<std::optional<std::vector<std::string>>> nextChanges(std::shared_ptr<ChangeStream> stream) {
    if (!stream->events) {
        std::shared_ptr<kit::PeltoRealtime> client;
        if (stream->client) {
            auto asking = stream->client();
            client = co_await std::move(asking);
        }
        if (!client)
            co_return std::nullopt;
        // The stream does not keep the client: when the account's client is replaced or
        // disconnected, the stream ends and the next call asks for the current one.
        stream->events.emplace(client->events());
    }
    for (;;) {
        auto waiting = stream->events->next();
        auto event = co_await std::move(waiting);
        if (!event) {
            stream->events.reset();
            co_return std::nullopt;
        }
        if (const auto* batch = event->as<kit::RealtimeEvent::KVBatchUpdate>()) {
            std::vector<std::string> keys;
            keys.reserve(batch->changes.size());
            for (const auto& change : batch->changes)
                keys.push_back(change.key);
            co_return keys;
        }
    }
}

} // namespace

TerminalInjectService::KeyChanges TerminalInjectService::realtimeKeyChanges(
    std::function<Async<std::shared_ptr<kit::PeltoRealtime>>()> client) {
    auto stream = std::make_shared<ChangeStream>();
    stream->client = std::move(client);
    return [stream]() { return nextChanges(stream); };
}

} // namespace zentrova::app
