/*
 * Opens stored messages with a second key, derived from the account's master secret, the machine
 * id and a key id, and accepts a result only when it has the shape of a mirrored text turn. The
 * session metadata decides first whether there is a reader at all and which key id it uses. Each
 * message then passes checks on its outer fields before it is decrypted, and its body is checked
 * afterwards. The key is the reader's only state and does not change between messages.
 */
#include "kit/Mirror/HistoricalMirrorReader.hpp"

#include "kit/Crypto/AESGCMEnvelope.hpp"
#include "kit/Mirror/MirrorSessionWriter.hpp"
#include "kit/Mirror/TerminalTakeover.hpp"
#include "kit/Models/TerminalMirrorInfo.hpp"
#include "platform/Json.hpp"

#include <cctype>

namespace zentrova::kit {

using platform::Json;
namespace json = platform::json;

namespace {

constexpr std::string_view sentFrom = "zentrova-terminal-mirror";
// Counts the whole id, prefix included, so the hex part is 35 minus the prefix's length.
constexpr std::size_t localIdLength = 35;

bool isMirrorLocalId(const std::optional<std::string>& localId) {
    if (!localId || localId->size() != localIdLength ||
        !localId->starts_with(MirrorSessionWriter::localIdPrefix))
        return false;
    // The cast is needed because isxdigit is undefined for negative values, which a non-ASCII byte
    // gives where char is signed.
    for (std::size_t i = MirrorSessionWriter::localIdPrefix.size(); i < localId->size(); ++i)
        if (!std::isxdigit(static_cast<unsigned char>((*localId)[i])))
            return false;
    return true;
}

bool hasType(const Json& object, std::string_view type) {
    return json::tolerantString(object, "type") == type;
}

bool isAssistantText(const Json& content) {
    if (!hasType(content, "output"))
        return false;
    const Json* data = json::tolerantObject(content, "data");
    if (data == nullptr || !hasType(*data, "assistant") || json::tolerantBool(*data, "isSidechain") == true)
        return false;
    const Json* message = json::tolerantObject(*data, "message");
    if (message == nullptr || json::tolerantString(*message, "role") != "assistant")
        return false;
    const Json* parts = json::tolerantArray(*message, "content");
    if (parts == nullptr || parts->empty())
        return false;
    // One part of another type rejects the whole turn, so mixed content is not passed on in part.
    for (const auto& part : *parts)
        if (!part.is_object() || !hasType(part, "text") || !json::tolerantString(part, "text"))
            return false;
    return true;
}

/// A plain text turn that this computer's terminal mirror wrote.
bool isMirrorTextTurn(const Json& body) {
    if (!body.is_object())
        return false;
    const Json* meta = json::tolerantObject(body, "meta");
    const Json* content = json::tolerantObject(body, "content");
    if (meta == nullptr || json::tolerantString(*meta, "sentFrom") != sentFrom || content == nullptr)
        return false;
    auto role = json::tolerantString(body, "role");
    if (role == "user")
        return hasType(*content, "text") && json::tolerantString(*content, "text").has_value();
    if (role == "agent")
        return isAssistantText(*content);
    return false;
}

} // namespace

HistoricalMirrorReader::HistoricalMirrorReader(platform::Bytes key)
    : key_(std::move(key)) {}

std::optional<HistoricalMirrorReader> HistoricalMirrorReader::make(const SessionMetadata& metadata,
                                                                   const AccountKeys& accountKeys,
                                                                   platform::ByteView primary) {
    const auto& marker = metadata.zentrovaMirror;
    // The machine id must be present because it goes into the key derivation below.
    if (metadata.startedBy != "terminal" || !metadata.machineId || metadata.machineId->empty() || !marker ||
        marker->source != TerminalMirrorInfo::terminalSource || !marker->readOnly || marker->bridge == true)
        return std::nullopt;
    const std::string& id = marker->claudeSessionId;
    std::string keyId;
    // The id is checked before a key is derived from it. Codex ids go through the same check as
    // Claude ids, but only Claude ids are turned into a native key id; the others are used as they
    // are.
    switch (marker->kind().kind()) {
    case MirrorAgentKind::Case::claude:
        if (!TerminalTakeover::isValidClaudeSessionId(id))
            return std::nullopt;
        keyId = MirrorSessionWriter::nativeKeyId(std::string("claude"), id);
        break;
    case MirrorAgentKind::Case::codex:
        if (!TerminalTakeover::isValidClaudeSessionId(id))
            return std::nullopt;
        keyId = id;
        break;
    case MirrorAgentKind::Case::dsh:
        if (!TerminalTakeover::isValidDshSessionId(id))
            return std::nullopt;
        keyId = id;
        break;
    case MirrorAgentKind::Case::other:
        return std::nullopt;
    }
    auto key = MirrorSessionWriter::dataKey(accountKeys.masterSecret(), *metadata.machineId, keyId);
    // With a key equal to the primary one, a reader could open nothing that the primary key does
    // not. The four-iterator form also compares the lengths, so keys of different sizes count as
    // different.
    if (std::equal(key.begin(), key.end(), primary.begin(), primary.end()))
        return std::nullopt;
    return HistoricalMirrorReader(std::move(key));
}

HistoricalMirrorReaderFactory HistoricalMirrorReader::factory() {
    return [](const SessionMetadata& metadata, const AccountKeys& accountKeys,
              platform::ByteView primary) -> std::shared_ptr<const HistoricalMessageReader> {
        auto reader = make(metadata, accountKeys, primary);
        if (!reader)
            return nullptr;
        // make_shared can build this because it calls the public move constructor; the constructor
        // that takes a key is private.
        return std::make_shared<const HistoricalMirrorReader>(std::move(*reader));
    };
}

std::optional<platform::Bytes> HistoricalMirrorReader::read(const SessionMessage& message) const {
    if (message.seq < 1 || !isMirrorLocalId(message.localId) || message.content.t != "encrypted")
        return std::nullopt;
    auto sealed = SessionCrypto::decodeBase64(message.content.c);
    if (!sealed)
        return std::nullopt;
    platform::Bytes plaintext;
    // A decryption error becomes an empty result, so a message sealed with some other key is
    // passed over instead of raising an error to the caller.
    try {
        plaintext = AESGCMEnvelope::decrypt(*sealed, key_);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // Opening with this key is not enough: a body that is not JSON or not a text turn is dropped
    // as well. What is returned is the decrypted bytes themselves, not the parsed body written out
    // again.
    auto body = json::tryParse(platform::textOf(plaintext));
    if (!body || !isMirrorTextTurn(*body))
        return std::nullopt;
    return plaintext;
}

} // namespace zentrova::kit
