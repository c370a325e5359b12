/*
 * Sends JSON calls to a computer over the transport and decodes the replies into shares, HTTP
 * responses and streams. Each call passes through rpc, which checks for cancellation, and
 * callAndDecode, which turns transport failures into LocalTunnelError. HTTP requests, upgrades,
 * stream reads and stream writes also hold a place in the gate given to make while their call
 * runs; share management and closes do not. A response whose body continues leads through
 * bodyStream or collectBody to repeated readStream calls, and its stream must be closed once it is
 * no longer read.
 */
#include "kit/LocalPreview/LocalTunnelClient.hpp"

#include "kit/Crypto/Base64Coding.hpp"
#include "kit/LocalPreview/LocalTransferCoding.hpp"
#include "kit/LocalPreview/LocalTunnelError.hpp"
#include "kit/LocalPreview/LocalTunnelJSON.hpp"
#include "kit/LocalPreview/LocalTunnelReply.hpp"
#include "platform/Json.hpp"
#include "platform/runtime/Cancellation.hpp"
#include "platform/text/Text.hpp"

#include <boost/asio/this_coro.hpp>

#include <algorithm>

namespace zentrova::kit {

namespace {

using platform::Async;
using platform::Bytes;
using platform::Json;

// An exception_ptr cannot be inspected directly, so it is thrown again here to reach its message;
// whatever is not a std::exception gets a fixed text.
std::string describeFailure(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown failure";
    }
}

} // namespace

platform::Json LocalTunnelClient::headerObject(const std::vector<LocalHeader>& headers) {
    return LocalTunnelReply::headerObject(headers);
}

platform::Json LocalTunnelClient::decodeReply(platform::ByteView reply) {
    return LocalTunnelReply::decodeReply(reply);
}

// The passed gate may be shared with others, while the gate of four for stream reads belongs to
// this client alone. The client must be held by a shared_ptr, because bodyStream calls
// shared_from_this.
std::shared_ptr<LocalTunnelClient> LocalTunnelClient::make(std::shared_ptr<LocalTunnelTransport> transport,
                                                           std::shared_ptr<LocalTunnelGate> gate,
                                                           platform::Executor executor) {
    return std::shared_ptr<LocalTunnelClient>(new LocalTunnelClient(
        std::move(transport), std::move(gate), LocalTunnelGate::make(4, std::move(executor))));
}

LocalTunnelClient::LocalTunnelClient(std::shared_ptr<LocalTunnelTransport> transport,
                                     std::shared_ptr<LocalTunnelGate> gate,
                                     std::shared_ptr<LocalTunnelGate> streamReads)
    : transport_(std::move(transport))
    , gate_(std::move(gate))
    , streamReads_(std::move(streamReads)) {}

Async<Json> LocalTunnelClient::rpc(std::string method, Json params) const {
    // The two clean-up calls go out even from a cancelled task, once that task lets its awaits go on
    // (throw_if_cancelled off, as collectBody does for its close).
    if (method != "local-stream-close" && method != "local-unshare-port")
        co_await platform::throwIfCancelled();
    co_return co_await callAndDecode(std::move(method), std::move(params));
}

// Parameters that cannot be written as JSON are reported as malformedResponse, before anything is
// sent.
Async<Json> LocalTunnelClient::callAndDecode(std::string method, Json params) const {
    std::string text;
    try {
        text = platform::json::writeCompact(params);
    } catch (const std::exception&) {
        throw LocalTunnelError::malformedResponse();
    }
    Bytes reply;
    std::exception_ptr failure;
    try {
        reply = co_await transport_->call(std::move(method), std::move(text));
    } catch (const LocalTunnelError&) {
        // Already in the form callers expect; the handler below would wrap it as a transport
        // failure.
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Cancellation stays a CancellationError, so callers can tell a stopped task from a broken
        // connection.
        if (platform::isCancellation(failure))
            throw platform::CancellationError();
        throw LocalTunnelError::transport(describeFailure(failure));
    }
    co_return decodeReply(reply);
}

// Runs one call while holding a place in the gate. The failure is kept and thrown again after
// leave, so the place is given back whether the call succeeds or not.
Async<Json> LocalTunnelClient::gatedRPC(std::shared_ptr<LocalTunnelGate> gate, std::string method,
                                        Json params) const {
    // Outside the try, so an enter that throws is not followed by a leave for a place never taken.
    co_await gate->enter();
    std::exception_ptr failure;
    Json reply;
    try {
        reply = co_await rpc(std::move(method), std::move(params));
    } catch (...) {
        failure = std::current_exception();
    }
    gate->leave();
    if (failure)
        std::rethrow_exception(failure);
    co_return reply;
}

// Optional values go out only when present, and an empty title or session id counts as absent. A
// zero ttlSeconds or maxBytes is still sent, since only presence is tested for the numbers.
Async<LocalShareGrant> LocalTunnelClient::share(std::int64_t port, std::optional<std::string> title,
                                                std::optional<std::string> sessionId,
                                                std::optional<std::int64_t> ttlSeconds,
                                                std::optional<std::int64_t> maxBytes) const {
    Json params{{"port", port}};
    if (title && !title->empty())
        params["title"] = *title;
    if (sessionId && !sessionId->empty())
        params["sessionId"] = *sessionId;
    if (ttlSeconds)
        params["ttlSeconds"] = *ttlSeconds;
    if (maxBytes)
        params["maxBytes"] = *maxBytes;
    auto reply = co_await rpc(std::string("local-share-port"), std::move(params));
    co_return LocalTunnelReply::strictly([&] { return LocalShareGrant::decode(reply); });
}

Async<LocalShareSnapshot> LocalTunnelClient::unshare(std::string shareId) const {
    Json params{{"shareId", shareId}};
    auto reply = co_await rpc(std::string("local-unshare-port"), std::move(params));
    // Here the list sits under "state", whereas local-list-shares returns it as the reply itself.
    co_return LocalTunnelReply::strictly(
        [&] { return LocalShareSnapshot::decode(platform::json::requiredMember(reply, "state")); });
}

Async<LocalShareSnapshot> LocalTunnelClient::shareSnapshot() const {
    auto reply = co_await rpc(std::string("local-list-shares"), Json::object());
    co_return LocalTunnelReply::strictly([&] { return LocalShareSnapshot::decode(reply); });
}

Async<std::vector<LocalListener>>
LocalTunnelClient::listListening(std::optional<std::vector<std::int64_t>> rootPids,
                                 std::optional<std::string> projectDir) const {
    Json params = Json::object();
    // An empty process list is left out, so it asks the same as giving none.
    if (rootPids && !rootPids->empty())
        params["rootPids"] = *rootPids;
    // Only an absolute path is sent: "/work/app" goes out, "app" is dropped without an error.
    if (projectDir && projectDir->starts_with('/'))
        params["projectDir"] = *projectDir;
    auto reply = co_await rpc(std::string("local-list-listening"), std::move(params));
    co_return LocalTunnelReply::strictly([&] {
        const auto& list = platform::json::requiredMember(reply, "listeners");
        if (!list.is_array())
            throw platform::JsonError(platform::JsonError::Code::wrongType, "listeners", "not an array");
        std::vector<LocalListener> listeners;
        for (const auto& listener : list)
            listeners.push_back(LocalListener::decode(listener));
        return listeners;
    });
}

// Sends one HTTP request and returns its head with the first part of the body. The head is decoded
// before the body so that the stream id is already known, and the stream can be closed, if the
// body turns out to be bad.
Async<LocalHTTPResponse> LocalTunnelClient::request(std::string shareId, std::string method, std::string path,
                                                    std::vector<LocalHeader> headers,
                                                    std::optional<Bytes> body,
                                                    std::optional<std::string> publicOrigin) const {
    Json params{{"shareId", shareId},
                {"method", method},
                {"path", path},
                {"headers", headerObject(headers)},
                {"acceptTransfer", Json::array({"deflate-raw"})}};
    // JSON cannot carry raw bytes, so the body travels as Base64; an empty body is sent as none.
    if (body && !body->empty())
        params["body"] = Base64Coding::encode(*body);
    if (publicOrigin)
        params["publicOrigin"] = *publicOrigin;
    auto reply = co_await gatedRPC(gate_, std::string("local-http-request"), std::move(params));

    LocalHTTPResponse response;
    LocalTunnelReply::strictly([&] {
        response.status = static_cast<int>(local_tunnel_json::requiredWhole(reply, "status"));
        response.statusMessage = platform::json::optionalString(reply, "statusMessage").value_or("");
        response.headers = headerList(LocalTunnelReply::headerRows(reply));
        response.contentLength = local_tunnel_json::optionalWhole(reply, "contentLength");
        response.more = platform::json::optionalBool(reply, "more").value_or(false);
        response.streamId = platform::json::optionalString(reply, "streamId");
        // The lambda fills response directly; the value returned only gives the wrapper a result
        // and is ignored.
        return 0;
    });
    // C++ does not allow co_await inside a catch handler, so the failure is stored and the stream
    // is closed after the handler ends.
    std::exception_ptr failure;
    try {
        response.body = bodyField(reply);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (response.streamId) {
            // Remembers whether this coroutine throws on cancellation, turns that off while the
            // close is awaited, then restores it. Otherwise a cancelled task would throw at the
            // await and the close would not go out.
            const bool stops = co_await boost::asio::this_coro::throw_if_cancelled();
            co_await boost::asio::this_coro::throw_if_cancelled(false);
            co_await closeStream(*response.streamId);
            co_await boost::asio::this_coro::throw_if_cancelled(stops);
        }
        std::rethrow_exception(failure);
    }
    // A body that claims to continue without naming its stream could never be finished, so the
    // response is refused rather than returned cut short.
    if (response.more && !response.streamId)
        throw LocalTunnelError::malformedResponse();
    co_return response;
}

// Gives nothing when the body is already whole. The returned stream shares ownership of the
// client, which keeps the client alive while the stream is read.
std::optional<LocalBodyStream> LocalTunnelClient::bodyStream(const LocalHTTPResponse& response) const {
    if (!response.more || !response.streamId)
        return std::nullopt;
    return LocalBodyStream(shared_from_this(), *response.streamId);
}

// Joins the part already received with the rest of the stream, up to limit bytes in total. Any
// failure is held back until the stream has been closed, then thrown; the bytes gathered so far
// are dropped with it.
Async<Bytes> LocalTunnelClient::collectBody(LocalHTTPResponse response, std::int64_t limit) const {
    Bytes collected = std::move(response.body);
    std::exception_ptr failure;
    // The first part alone can pass the limit; then nothing more is read, but the stream is still
    // closed below.
    if (static_cast<std::int64_t>(collected.size()) > limit) {
        failure = std::make_exception_ptr(LocalTunnelError::bodyTooLarge(limit));
    } else if (auto stream = bodyStream(response)) {
        auto iterator = stream->makeAsyncIterator();
        try {
            while (auto chunk = co_await iterator.next()) {
                // Tested before appending, so collected never exceeds the limit: with a limit of
                // 10 and 6 bytes held, a chunk of 4 fits and a chunk of 5 throws.
                if (static_cast<std::int64_t>(collected.size() + chunk->size()) > limit)
                    throw LocalTunnelError::bodyTooLarge(limit);
                collected.insert(collected.end(), chunk->begin(), chunk->end());
            }
        } catch (...) {
            failure = std::current_exception();
        }
    }
    // Depends on the id alone, so the close also follows a full read and a response that named a
    // stream without having more to send.
    if (response.streamId) {
        // Also from a cancelled task: the close must reach the computer, so the awaits go on.
        const bool stops = co_await boost::asio::this_coro::throw_if_cancelled();
        co_await boost::asio::this_coro::throw_if_cancelled(false);
        co_await closeStream(*response.streamId);
        co_await boost::asio::this_coro::throw_if_cancelled(stops);
    }
    if (failure)
        std::rethrow_exception(failure);
    co_return collected;
}

// Opens an upgraded connection through the tunnel. The result is used through its stream, so a
// reply without a stream id is an error whatever its status, unlike request, which needs one only
// when more body follows.
Async<LocalUpgradeResponse> LocalTunnelClient::openUpgrade(std::string shareId, std::string path,
                                                           std::vector<LocalHeader> headers,
                                                           std::optional<std::string> publicOrigin) const {
    Json params{{"shareId", shareId}, {"path", path}, {"headers", headerObject(headers)}};
    if (publicOrigin)
        params["publicOrigin"] = *publicOrigin;
    auto reply = co_await gatedRPC(gate_, std::string("local-upgrade-open"), std::move(params));
    co_return LocalTunnelReply::strictly([&] {
        LocalUpgradeResponse response;
        response.status = static_cast<int>(local_tunnel_json::requiredWhole(reply, "status"));
        response.statusMessage = platform::json::optionalString(reply, "statusMessage").value_or("");
        response.headers = headerList(LocalTunnelReply::headerRows(reply));
        auto streamId = platform::json::optionalString(reply, "streamId");
        if (!streamId)
            throw LocalTunnelError::malformedResponse();
        response.streamId = std::move(*streamId);
        return response;
    });
}

// Performs one long poll on a stream. It takes the places in a fixed order, the client's own gate
// and then the shared one inside gatedRPC, and gives them back in reverse.
Async<LocalStreamChunk> LocalTunnelClient::readStream(std::string streamId,
                                                      std::int64_t waitMilliseconds) const {
    Json params{{"streamId", streamId},
                {"waitMs", std::clamp<std::int64_t>(waitMilliseconds, 0, 20000)},
                {"acceptTransfer", Json::array({"deflate-raw"})}};
    // The client's own gate first, so reads beyond four wait without holding a place in the shared one.
    co_await streamReads_->enter();
    std::exception_ptr failure;
    Json reply;
    try {
        reply = co_await gatedRPC(gate_, std::string("local-stream-read"), std::move(params));
    } catch (...) {
        failure = std::current_exception();
    }
    streamReads_->leave();
    if (failure)
        std::rethrow_exception(failure);
    LocalStreamChunk chunk;
    // Decoded after both places are given back, so inflating a chunk does not hold up other calls.
    chunk.data = bodyField(reply);
    // A reply without "done" means the stream goes on.
    chunk.done = LocalTunnelReply::strictly(
        [&] { return platform::json::optionalBool(reply, "done").value_or(false); });
    co_return chunk;
}

Async<std::int64_t> LocalTunnelClient::writeStream(std::string streamId, Bytes data) const {
    // Refused before waiting for the gate; the data is not split, so a caller with more must send
    // it in several writes.
    if (static_cast<std::int64_t>(data.size()) > maxWriteBytes)
        throw LocalTunnelError::bodyTooLarge(maxWriteBytes);
    co_await gate_->enter();
    std::exception_ptr failure;
    Json reply;
    // The Base64 text is made only once the call is admitted.
    Json params{{"streamId", streamId}, {"data", Base64Coding::encode(data)}};
    try {
        // Calls rpc and not gatedRPC, because this method already holds a place and a second enter
        // would take another one for the same write.
        reply = co_await rpc(std::string("local-stream-write"), std::move(params));
    } catch (...) {
        failure = std::current_exception();
    }
    gate_->leave();
    if (failure)
        std::rethrow_exception(failure);
    // When the reply gives no count, the whole of data is taken as written; data was only encoded,
    // not moved, so its size still holds.
    co_return LocalTunnelReply::strictly([&] {
        return local_tunnel_json::optionalWhole(reply, "written")
            .value_or(static_cast<std::int64_t>(data.size()));
    });
}

// Swallows every failure, so callers can await it during clean-up without losing the error they
// are about to throw. It takes no gate place, so a close does not queue behind running reads.
Async<void> LocalTunnelClient::closeStream(std::string streamId) const {
    Json params{{"streamId", streamId}};
    try {
        co_await rpc(std::string("local-stream-close"), std::move(params));
    } catch (...) {
        // Closing a stream the computer no longer has is harmless; nothing to report.
    }
}

LocalBodyStream::LocalBodyStream(std::shared_ptr<const LocalTunnelClient> client, std::string streamId)
    : client_(std::move(client))
    , streamId_(std::move(streamId)) {}

LocalBodyStream::Iterator::Iterator(std::shared_ptr<const LocalTunnelClient> client, std::string streamId)
    : client_(std::move(client))
    , streamId_(std::move(streamId)) {}

// Gives the next non-empty piece of the body, or nothing once the stream has ended. An empty chunk
// that is not the last only means a poll brought no data, so the loop asks again.
Async<std::optional<Bytes>> LocalBodyStream::Iterator::next() {
    while (!finished_) {
        co_await platform::throwIfCancelled();
        auto chunk = co_await client_->readStream(streamId_, LocalTunnelClient::longPollMilliseconds);
        // Noted before the data is returned, so the last chunk's bytes are still delivered. After
        // an empty chunk and then "ab" with done set, this call returns "ab" and the next returns
        // nothing without another read.
        if (chunk.done)
            finished_ = true;
        if (!chunk.data.empty())
            co_return std::move(chunk.data);
    }
    co_return std::nullopt;
}

} // namespace zentrova::kit
