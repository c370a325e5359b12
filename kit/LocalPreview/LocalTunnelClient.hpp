#pragma once
// The phone's client of a computer's local tunnel: shares a local port, lists the computer's listening
// servers and shares, relays HTTP requests, streamed bodies and upgraded connections. Every operation is
// one "local-…" call with a success envelope. HTTP requests, upgrade opens, stream reads and writes go
// through the shared gate; stream reads also through the client's own gate of four, entered first. Held
// by shared pointer, immutable: any number of tasks may use it at once.

#include "kit/LocalPreview/LocalBodyStream.hpp"
#include "kit/LocalPreview/LocalHTTPResponse.hpp"
#include "kit/LocalPreview/LocalListener.hpp"
#include "kit/LocalPreview/LocalShareGrant.hpp"
#include "kit/LocalPreview/LocalStreamChunk.hpp"
#include "kit/LocalPreview/LocalTunnelGate.hpp"
#include "kit/LocalPreview/LocalTunnelReply.hpp"
#include "kit/LocalPreview/LocalTunnelTransport.hpp"
#include "kit/LocalPreview/LocalUpgradeResponse.hpp"
#include "platform/JsonFwd.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::kit {

class LocalTunnelClient final : public std::enable_shared_from_this<LocalTunnelClient> {
public:
    /// The wait of each read of a streamed HTTP body.
    static constexpr int longPollMilliseconds = 15000;
    /// The most bytes of one stream write.
    static constexpr std::int64_t maxWriteBytes = 262144;

    /// `gate` is shared with the creator's other clients; the stream-read gate of four is this client's
    /// own, on `executor` (required, as for LocalTunnelGate::make).
    static std::shared_ptr<LocalTunnelClient> make(std::shared_ptr<LocalTunnelTransport> transport,
                                                   std::shared_ptr<LocalTunnelGate> gate,
                                                   platform::Executor executor);

    const std::shared_ptr<LocalTunnelGate>& concurrencyGate() const { return gate_; }
    const std::shared_ptr<LocalTunnelGate>& streamReadGate() const { return streamReads_; }

    platform::Async<LocalShareGrant> share(std::int64_t port, std::optional<std::string> title = std::nullopt,
                                           std::optional<std::string> sessionId = std::nullopt,
                                           std::optional<std::int64_t> ttlSeconds = std::nullopt,
                                           std::optional<std::int64_t> maxBytes = std::nullopt) const;
    /// Sent also from a cancelled task that lets its awaits go on (asio's throw_if_cancelled off):
    /// it cleans up.
    platform::Async<LocalShareSnapshot> unshare(std::string shareId) const;
    platform::Async<LocalShareSnapshot> shareSnapshot() const;
    platform::Async<std::vector<LocalListener>>
    listListening(std::optional<std::vector<std::int64_t>> rootPids,
                  std::optional<std::string> projectDir) const;

    /// One HTTP request through a share: the response head and the first part of its body.
    platform::Async<LocalHTTPResponse> request(std::string shareId, std::string method, std::string path,
                                               std::vector<LocalHeader> headers,
                                               std::optional<platform::Bytes> body = std::nullopt,
                                               std::optional<std::string> publicOrigin = std::nullopt) const;
    /// The stream of the rest of the body, when the response says more follows.
    std::optional<LocalBodyStream> bodyStream(const LocalHTTPResponse& response) const;
    /// The whole body of at most `limit` bytes (bodyTooLarge beyond it); the stream the response names
    /// is closed whatever happens, also on cancellation.
    platform::Async<platform::Bytes> collectBody(LocalHTTPResponse response, std::int64_t limit) const;

    platform::Async<LocalUpgradeResponse>
    openUpgrade(std::string shareId, std::string path, std::vector<LocalHeader> headers,
                std::optional<std::string> publicOrigin = std::nullopt) const;
    /// One long-polled read; the wait is clamped to 0…20000 ms. An empty chunk that is not done means
    /// the wait ran out.
    platform::Async<LocalStreamChunk> readStream(std::string streamId, std::int64_t waitMilliseconds) const;
    /// Bytes accepted by the computer; more than `maxWriteBytes` fail before anything is sent.
    platform::Async<std::int64_t> writeStream(std::string streamId, platform::Bytes data) const;
    /// Never throws; sent also from a cancelled task that lets its awaits go on, as collectBody does.
    platform::Async<void> closeStream(std::string streamId) const;

    static platform::Json headerObject(const std::vector<LocalHeader>& headers);
    static std::vector<LocalHeader> headerList(const std::vector<std::vector<std::string>>& rows) {
        return LocalTunnelReply::headerList(rows);
    }
    using Base64Decoder = LocalTunnelReply::Base64Decoder;
    static platform::Bytes bodyField(const platform::Json& reply, const Base64Decoder& decode = {}) {
        return LocalTunnelReply::bodyField(reply, decode);
    }
    static platform::Json decodeReply(platform::ByteView reply);

private:
    LocalTunnelClient(std::shared_ptr<LocalTunnelTransport> transport, std::shared_ptr<LocalTunnelGate> gate,
                      std::shared_ptr<LocalTunnelGate> streamReads);
    platform::Async<platform::Json> rpc(std::string method, platform::Json params) const;
    platform::Async<platform::Json> callAndDecode(std::string method, platform::Json params) const;
    /// `rpc` while holding a place in `gate`, left whether the call succeeds or throws.
    platform::Async<platform::Json> gatedRPC(std::shared_ptr<LocalTunnelGate> gate, std::string method,
                                             platform::Json params) const;

    std::shared_ptr<LocalTunnelTransport> transport_;
    std::shared_ptr<LocalTunnelGate> gate_;
    std::shared_ptr<LocalTunnelGate> streamReads_;
};

} // namespace zentrova::kit
