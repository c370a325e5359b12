#pragma once
// The engine's realtime channel for the benchmarks that drive the engine directly: it connects to
// nothing, streams only what the bench pushes into `states` and `events`, and refuses every call.

#include "kit/Realtime/RealtimeStreamSink.hpp"
#include "kit/Sync/SyncError.hpp"
#include "kit/Sync/SyncRealtimeTransport.hpp"

#include <cstdint>
#include <string>

namespace zentrova::kit {

class BenchQuietRealtime final : public SyncRealtimeTransport {
public:
    using SyncRealtimeTransport::machineRPC;
    using SyncRealtimeTransport::sessionRPC;
    platform::Async<void> connect() override { co_return; }
    platform::Async<void> disconnect() override { co_return; }
    platform::Async<void> setAppState(bool) override { co_return; }
    RealtimeStream<RealtimeConnectionState> connectionStates() override { return states.makeStream(); }
    RealtimeStream<RealtimeEvent> eventStream() override { return events.makeStream(); }
    platform::Async<platform::Bytes> sessionRPC(std::string, std::string, std::string, Encryptor) override {
        throw SyncError::of(SyncError::Code::sessionUnavailable);
    }
    platform::Async<platform::Bytes> machineRPC(std::string, std::string, std::string, Encryptor) override {
        throw SyncError::of(SyncError::Code::machineUnavailable);
    }
    platform::Async<RealtimeMetadataUpdate> updateSessionMetadata(std::string, std::int64_t,
                                                                  std::string) override {
        throw SyncError::of(SyncError::Code::sessionUnavailable);
    }
    RealtimeStreamSink<RealtimeConnectionState> states;
    RealtimeStreamSink<RealtimeEvent> events;
};

} // namespace zentrova::kit
