/*
 * Converts records to JSON bytes and wraps those bytes in messages under one key per record type.
 * Outgoing values pass through encode and then dictionary; incoming messages go through read,
 * which looks up the key and calls the matching decode function. The byte-level decoders throw,
 * while the message-level readers turn a failure into an empty result. Requests travel
 * differently, as plain texts under requestKey, and a glance has only the byte form.
 */
#include "watchkit/WatchCodec.hpp"

#include "platform/Json.hpp"

namespace zentrova::watch {

namespace {

using platform::Json;

WatchBytes bytesOf(const Json& json) {
    const std::string text = platform::json::writeCompact(json, platform::SlashEscaping::escaped);
    return WatchBytes(text.begin(), text.end());
}

// Both failure stages, text that does not parse and a record that T::decode refuses, end as
// notDecodable, so callers of the decoders have one error type to catch. The original reason
// survives only as the message of the second stage.
template <typename T>
T decodeRecord(const WatchBytes& bytes) {
    const auto parsed =
        platform::json::tryParse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (!parsed)
        throw WatchCodecError(WatchCodecError::Code::notDecodable, "The data is not valid JSON");
    try {
        return T::decode(*parsed);
    } catch (const std::exception& error) {
        throw WatchCodecError(WatchCodecError::Code::notDecodable, error.what());
    }
}

const WatchBytes* bytesUnder(const WatchMessage& message, std::string_view key) {
    const auto found = message.find(std::string(key));
    if (found == message.end())
        return nullptr;
    // get_if gives null when the entry holds a text, so a value of the wrong type reads like a
    // missing key. The pointer refers into the message and is valid only while that entry lives.
    return std::get_if<WatchBytes>(&found->second);
}

const std::string* textUnder(const WatchMessage& message, std::string_view key) {
    const auto found = message.find(std::string(key));
    if (found == message.end())
        return nullptr;
    return std::get_if<std::string>(&found->second);
}

template <typename T, typename Decode>
std::optional<T> read(const WatchMessage& message, std::string_view key, Decode decode) {
    const WatchBytes* bytes = bytesUnder(message, key);
    if (bytes == nullptr)
        return std::nullopt;
    // The reason for a failure is lost here: a snapshot of another schema version looks the same
    // as a missing one. Code that must tell them apart has to call decodeSnapshot itself.
    try {
        return decode(*bytes);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

WatchBytes WatchCodec::encode(const WatchSnapshot& snapshot) {
    return bytesOf(snapshot.encode());
}
WatchBytes WatchCodec::encode(const WatchCommand& command) {
    return bytesOf(command.encode());
}
WatchBytes WatchCodec::encode(const WatchAck& ack) {
    return bytesOf(ack.encode());
}
WatchBytes WatchCodec::encode(const WatchGlance& glance) {
    return bytesOf(glance.encode());
}
WatchBytes WatchCodec::encode(const WatchReplyContent& reply) {
    return bytesOf(reply.encode());
}

WatchSnapshot WatchCodec::decodeSnapshot(const WatchBytes& bytes) {
    auto snapshot = decodeRecord<WatchSnapshot>(bytes);
    // The version is compared after the whole record has decoded, so bytes that fail to decode
    // report notDecodable whatever version they carry.
    if (snapshot.schemaVersion != WatchSnapshot::currentSchemaVersion)
        throw WatchCodecError(WatchCodecError::Code::unsupportedVersion,
                              "Unsupported watch snapshot version");
    return snapshot;
}
WatchCommand WatchCodec::decodeCommand(const WatchBytes& bytes) {
    return decodeRecord<WatchCommand>(bytes);
}
WatchAck WatchCodec::decodeAck(const WatchBytes& bytes) {
    return decodeRecord<WatchAck>(bytes);
}
WatchGlance WatchCodec::decodeGlance(const WatchBytes& bytes) {
    return decodeRecord<WatchGlance>(bytes);
}
WatchReplyContent WatchCodec::decodeReply(const WatchBytes& bytes) {
    return decodeRecord<WatchReplyContent>(bytes);
}

WatchMessage WatchCodec::dictionary(const WatchSnapshot& snapshot) {
    return {{std::string(snapshotKey), encode(snapshot)}};
}
WatchMessage WatchCodec::dictionary(const WatchCommand& command) {
    return {{std::string(commandKey), encode(command)}};
}
WatchMessage WatchCodec::dictionary(const WatchAck& ack) {
    return {{std::string(ackKey), encode(ack)}};
}
WatchMessage WatchCodec::dictionary(const WatchReplyContent& reply) {
    return {{std::string(replyKey), encode(reply)}};
}

std::optional<WatchSnapshot> WatchCodec::snapshot(const WatchMessage& message) {
    return read<WatchSnapshot>(message, snapshotKey, decodeSnapshot);
}
std::optional<WatchCommand> WatchCodec::command(const WatchMessage& message) {
    return read<WatchCommand>(message, commandKey, decodeCommand);
}
std::optional<WatchAck> WatchCodec::ack(const WatchMessage& message) {
    return read<WatchAck>(message, ackKey, decodeAck);
}
std::optional<WatchReplyContent> WatchCodec::reply(const WatchMessage& message) {
    return read<WatchReplyContent>(message, replyKey, decodeReply);
}

// Refresh and reply requests share requestKey, so one message can carry only one of them.
bool WatchCodec::isRefreshRequest(const WatchMessage& message) {
    const std::string* request = textUnder(message, requestKey);
    return request != nullptr && *request == refreshRequest;
}

WatchMessage WatchCodec::replyDictionary(const std::string& sessionId) {
    // Both values are stored as texts, not bytes, because replySessionId looks them up with
    // textUnder.
    return {{std::string(requestKey), std::string(replyRequest)}, {"sessionId", sessionId}};
}

std::optional<std::string> WatchCodec::replySessionId(const WatchMessage& message) {
    const std::string* request = textUnder(message, requestKey);
    const std::string* session = textUnder(message, "sessionId");
    // An empty session id is refused too, so a returned id always has at least one character.
    if (request == nullptr || *request != replyRequest || session == nullptr || session->empty())
        return std::nullopt;
    return *session;
}

} // namespace zentrova::watch
