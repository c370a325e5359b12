#pragma once
// The rest of a relayed HTTP body, read from its stream in long-polled chunks: only chunks with bytes
// are handed on, and the stream's end ends the sequence. The iterator never closes the stream.

#include "platform/crypto/Bytes.hpp"
#include "platform/runtime/Async.hpp"

#include <memory>
#include <optional>
#include <string>

namespace zentrova::kit {

class LocalTunnelClient;

class LocalBodyStream {
public:
    class Iterator {
    public:
        /// The next non-empty chunk, or nothing at the end (then without any further call). Throws the
        /// read's LocalTunnelError or CancellationError.
        platform::Async<std::optional<platform::Bytes>> next();

    private:
        friend class LocalBodyStream;
        Iterator(std::shared_ptr<const LocalTunnelClient> client, std::string streamId);
        std::shared_ptr<const LocalTunnelClient> client_;
        std::string streamId_;
        bool finished_ = false;
    };

    LocalBodyStream(std::shared_ptr<const LocalTunnelClient> client, std::string streamId);
    const std::string& streamId() const { return streamId_; }
    Iterator makeAsyncIterator() const { return Iterator(client_, streamId_); }

private:
    std::shared_ptr<const LocalTunnelClient> client_;
    std::string streamId_;
};

} // namespace zentrova::kit
