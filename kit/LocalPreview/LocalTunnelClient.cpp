#include "kit/LocalPreview/LocalTunnelClient.hpp"

#include "kit/Crypto/Base64Coding.hpp"
#include "kit/LocalPreview/LocalTransferCoding.hpp"
#include "kit/LocalPreview/LocalTunnelError.hpp"
#include "kit/LocalPreview/LocalTunnelJSON.hpp"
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

/// The Base64 text of 1 MiB: a longer body field cannot decode to a body the phone takes.
constexpr std::size_t maxBodyFieldCharacters = (LocalTransferCoding::maxBodyBytes + 2) / 3 * 4;

/// Runs a strict read of a reply's fields; any failure is a reply the phone cannot use.
template <typename F>
auto readReply(F&& read) -> decltype(read()) {
    try {
        return read();
    } catch (const LocalTunnelError&) {
        throw;
    } catch (const std::exception&) {
        throw LocalTunnelError::malformedResponse();
    }
}

std::vector<std::vector<std::string>> headerRows(const Json& reply) {
    const auto& rows = platform::json::requiredMember(reply, "headers");
    if (!rows.is_array())
        throw platform::JsonError(platform::JsonError::Code::wrongType, "headers", "not an array");
    std::vector<std::vector<std::string>> out;
    for (const auto& row : rows) {
        if (!row.is_array())
            throw platform::JsonError(platform::JsonError::Code::wrongType, "headers", "row not an array");
        std::vector<std::string> strings;
        for (const auto& cell : row)
            strings.push_back(platform::json::stringElement(cell, "headers"));
        out.push_back(std::move(strings));
    }
    return out;
}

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

Json LocalTunnelClient::headerObject(const std::vector<LocalHeader>& headers) {
    Json object = Json::object();
    for (const auto& header : headers) {
        const auto key = platform::text::lowercased(header.name);
        auto found = object.find(key);
        if (found == object.end()) {
            object[key] = header.value;
            continue;
        }
        *found = found->get<std::string>() + (key == "cookie" ? "; " : ", ") + header.value;
    }
    return object;
}

std::vector<LocalHeader> LocalTunnelClient::headerList(const std::vector<std::vector<std::string>>& rows) {
    std::vector<LocalHeader> headers;
    for (const auto& row : rows)
        if (row.size() >= 2)
            headers.push_back({row[0], row[1]});
    return headers;
}

Bytes LocalTunnelClient::bodyField(const Json& reply, const Base64Decoder& decode) {
    const auto body = readReply([&] { return platform::json::optionalString(reply, "body"); });
    const auto encoding = readReply([&] { return platform::json::optionalString(reply, "bodyEncoding"); });
    if (!body || body->empty())
        return {};
    // Measure before decoding: a longer text cannot be a body of at most 1 MiB, and decoding it first
    // would make the phone hold whatever the computer sends.
    if (body->size() > maxBodyFieldCharacters || !Base64Coding::isStrict(*body))
        throw LocalTunnelError::malformedResponse();
    Bytes bytes;
    try {
        bytes = decode ? decode(*body) : Base64Coding::decode(*body);
    } catch (const std::exception&) {
        throw LocalTunnelError::malformedResponse();
    }
    return LocalTransferCoding::decode(std::move(bytes), encoding.value_or("identity"));
}

Json LocalTunnelClient::decodeReply(platform::ByteView bytes) {
    auto json =
        platform::json::tryParse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (!json || !json->is_object())
        throw LocalTunnelError::malformedResponse();
    bool success = false;
    std::optional<std::string> code, message;
    readReply([&] {
        success = platform::json::requiredBool(*json, "success");
        code = platform::json::optionalString(*json, "code");
        message = platform::json::optionalString(*json, "message");
        return 0;
    });
    if (!success)
        throw LocalTunnelError::remote(code.value_or("unknown"), message.value_or(""));
    return std::move(*json);
}

Async<Json> LocalTunnelClient::rpc(std::string method, Json params) const {
    // The two clean-up calls go out even from a cancelled task, once that task lets its awaits go on
    // (throw_if_cancelled off, as collectBody does for its close).
    if (method != "local-stream-close" && method != "local-unshare-port")
        co_await platform::throwIfCancelled();
    co_return co_await callAndDecode(std::move(method), std::move(params));
}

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
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (platform::isCancellation(failure))
            throw platform::CancellationError();
        throw LocalTunnelError::transport(describeFailure(failure));
    }
    co_return decodeReply(reply);
}

Async<Json> LocalTunnelClient::gatedRPC(std::shared_ptr<LocalTunnelGate> gate, std::string method,
                                        Json params) const {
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
    co_return readReply([&] { return LocalShareGrant::decode(reply); });
}

Async<LocalShareSnapshot> LocalTunnelClient::unshare(std::string shareId) const {
    Json params{{"shareId", shareId}};
    auto reply = co_await rpc(std::string("local-unshare-port"), std::move(params));
    co_return readReply(
        [&] { return LocalShareSnapshot::decode(platform::json::requiredMember(reply, "state")); });
}

Async<LocalShareSnapshot> LocalTunnelClient::shareSnapshot() const {
    auto reply = co_await rpc(std::string("local-list-shares"), Json::object());
    co_return readReply([&] { return LocalShareSnapshot::decode(reply); });
}

Async<std::vector<LocalListener>>
LocalTunnelClient::listListening(std::optional<std::vector<std::int64_t>> rootPids,
                                 std::optional<std::string> projectDir) const {
    Json params = Json::object();
    if (rootPids && !rootPids->empty())
        params["rootPids"] = *rootPids;
    if (projectDir && projectDir->starts_with('/'))
        params["projectDir"] = *projectDir;
    auto reply = co_await rpc(std::string("local-list-listening"), std::move(params));
    co_return readReply([&] {
        const auto& list = platform::json::requiredMember(reply, "listeners");
        if (!list.is_array())
            throw platform::JsonError(platform::JsonError::Code::wrongType, "listeners", "not an array");
        std::vector<LocalListener> listeners;
        for (const auto& listener : list)
            listeners.push_back(LocalListener::decode(listener));
        return listeners;
    });
}

Async<LocalHTTPResponse> LocalTunnelClient::request(std::string shareId, std::string method, std::string path,
                                                    std::vector<LocalHeader> headers,
                                                    std::optional<Bytes> body,
                                                    std::optional<std::string> publicOrigin) const {
    Json params{{"shareId", shareId},
                {"method", method},
                {"path", path},
                {"headers", headerObject(headers)},
                {"acceptTransfer", Json::array({"deflate-raw"})}};
    if (body && !body->empty())
        params["body"] = Base64Coding::encode(*body);
    if (publicOrigin)
        params["publicOrigin"] = *publicOrigin;
    auto reply = co_await gatedRPC(gate_, std::string("local-http-request"), std::move(params));

    LocalHTTPResponse response;
    readReply([&] {
        response.status = static_cast<int>(local_tunnel_json::requiredWhole(reply, "status"));
        response.statusMessage = platform::json::optionalString(reply, "statusMessage").value_or("");
        response.headers = headerList(headerRows(reply));
        response.contentLength = local_tunnel_json::optionalWhole(reply, "contentLength");
        response.more = platform::json::optionalBool(reply, "more").value_or(false);
        response.streamId = platform::json::optionalString(reply, "streamId");
        return 0;
    });
    std::exception_ptr failure;
    try {
        response.body = bodyField(reply);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (response.streamId) {
            const bool stops = co_await boost::asio::this_coro::throw_if_cancelled();
            co_await boost::asio::this_coro::throw_if_cancelled(false);
            co_await closeStream(*response.streamId);
            co_await boost::asio::this_coro::throw_if_cancelled(stops);
        }
        std::rethrow_exception(failure);
    }
    if (response.more && !response.streamId)
        throw LocalTunnelError::malformedResponse();
    co_return response;
}

std::optional<LocalBodyStream> LocalTunnelClient::bodyStream(const LocalHTTPResponse& response) const {
    if (!response.more || !response.streamId)
        return std::nullopt;
    return LocalBodyStream(shared_from_this(), *response.streamId);
}

Async<Bytes> LocalTunnelClient::collectBody(LocalHTTPResponse response, std::int64_t limit) const {
    Bytes collected = std::move(response.body);
    std::exception_ptr failure;
    if (static_cast<std::int64_t>(collected.size()) > limit) {
        failure = std::make_exception_ptr(LocalTunnelError::bodyTooLarge(limit));
    } else if (auto stream = bodyStream(response)) {
        auto iterator = stream->makeAsyncIterator();
        try {
            while (auto chunk = co_await iterator.next()) {
                if (static_cast<std::int64_t>(collected.size() + chunk->size()) > limit)
                    throw LocalTunnelError::bodyTooLarge(limit);
                collected.insert(collected.end(), chunk->begin(), chunk->end());
            }
        } catch (...) {
            failure = std::current_exception();
        }
    }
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

Async<LocalUpgradeResponse> LocalTunnelClient::openUpgrade(std::string shareId, std::string path,
                                                           std::vector<LocalHeader> headers,
                                                           std::optional<std::string> publicOrigin) const {
    Json params{{"shareId", shareId}, {"path", path}, {"headers", headerObject(headers)}};
    if (publicOrigin)
        params["publicOrigin"] = *publicOrigin;
    auto reply = co_await gatedRPC(gate_, std::string("local-upgrade-open"), std::move(params));
    co_return readReply([&] {
        LocalUpgradeResponse response;
        response.status = static_cast<int>(local_tunnel_json::requiredWhole(reply, "status"));
        response.statusMessage = platform::json::optionalString(reply, "statusMessage").value_or("");
        response.headers = headerList(headerRows(reply));
        auto streamId = platform::json::optionalString(reply, "streamId");
        if (!streamId)
            throw LocalTunnelError::malformedResponse();
        response.streamId = std::move(*streamId);
        return response;
    });
}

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
    chunk.data = bodyField(reply);
    chunk.done = readReply([&] { return platform::json::optionalBool(reply, "done").value_or(false); });
    co_return chunk;
}

Async<std::int64_t> LocalTunnelClient::writeStream(std::string streamId, Bytes data) const {
    if (static_cast<std::int64_t>(data.size()) > maxWriteBytes)
        throw LocalTunnelError::bodyTooLarge(maxWriteBytes);
    co_await gate_->enter();
    std::exception_ptr failure;
    Json reply;
    // The Base64 text is made only once the call is admitted.
    Json params{{"streamId", streamId}, {"data", Base64Coding::encode(data)}};
    try {
        reply = co_await rpc(std::string("local-stream-write"), std::move(params));
    } catch (...) {
        failure = std::current_exception();
    }
    gate_->leave();
    if (failure)
        std::rethrow_exception(failure);
    co_return readReply([&] {
        return local_tunnel_json::optionalWhole(reply, "written")
            .value_or(static_cast<std::int64_t>(data.size()));
    });
}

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

Async<std::optional<Bytes>> LocalBodyStream::Iterator::next() {
    while (!finished_) {
        co_await platform::throwIfCancelled();
        auto chunk = co_await client_->readStream(streamId_, LocalTunnelClient::longPollMilliseconds);
        if (chunk.done)
            finished_ = true;
        if (!chunk.data.empty())
            co_return std::move(chunk.data);
    }
    co_return std::nullopt;
}

} // namespace zentrova::kit
