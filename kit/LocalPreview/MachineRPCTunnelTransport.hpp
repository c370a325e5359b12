#pragma once
// The tunnel's calls as machine remote calls over the realtime channel, sealed with the computer's
// encryptor, under the channel's own call time-out. Errors pass through unchanged.

#include "kit/Crypto/SessionEncryptor.hpp"
#include "kit/LocalPreview/LocalTunnelTransport.hpp"
#include "kit/Sync/SyncRealtimeTransport.hpp"

#include <memory>
#include <string>

namespace zentrova::kit {

class MachineRPCTunnelTransport final : public LocalTunnelTransport {
public:
    MachineRPCTunnelTransport(std::shared_ptr<SyncRealtimeTransport> realtime, std::string machineId,
                              std::shared_ptr<const SessionEncryptor> encryptor)
        : realtime_(std::move(realtime))
        , machineId_(std::move(machineId))
        , encryptor_(std::move(encryptor)) {}

    platform::Async<platform::Bytes> call(std::string method, std::string paramsJSON) override {
        co_return co_await realtime_->machineRPC(machineId_, std::move(method), std::move(paramsJSON),
                                                 encryptor_);
    }

private:
    std::shared_ptr<SyncRealtimeTransport> realtime_;
    std::string machineId_;
    std::shared_ptr<const SessionEncryptor> encryptor_;
};

} // namespace zentrova::kit
