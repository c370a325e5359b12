/*
 * Seals inbox documents into bounded text and opens them again. On the way out a document becomes
 * compact JSON, which seal compresses, boxes, prefixes with a format byte and encodes as base64.
 * On the way in, open undoes those steps in reverse, parseDocument insists on a JSON object, and
 * the ring or mark decoder builds the value. Nothing is kept between calls, and each size limit is
 * checked as early as its step allows.
 */
#include "kit/Inbox/AgentInboxCodec.hpp"

#include "kit/Crypto/Base64Coding.hpp"
#include "kit/Crypto/Box.hpp"
#include "kit/Inbox/AgentInboxCodecError.hpp"
#include "kit/Usage/UsageZlib.hpp"
#include "kit/Usage/UsageZlibError.hpp"
#include "platform/Json.hpp"

namespace zentrova::kit {

namespace json = platform::json;

AgentInboxCodecError::AgentInboxCodecError(Code c, const char* message)
    : Error(message)
    , code(c) {}

// The constructor sets only the message and code, so the detail is filled in afterwards; it takes
// part in equality, so two errors with different format bytes differ.
AgentInboxCodecError AgentInboxCodecError::unsupportedFormat(std::optional<std::uint8_t> firstByte) {
    AgentInboxCodecError error(Code::unsupportedFormat, "unsupportedFormat");
    error.formatByte = firstByte;
    return error;
}
AgentInboxCodecError AgentInboxCodecError::unsupportedSchema(std::int64_t version) {
    AgentInboxCodecError error(Code::unsupportedSchema, "unsupportedSchema");
    error.schemaVersion = version;
    return error;
}
AgentInboxCodecError AgentInboxCodecError::invalidBase64() {
    return {Code::invalidBase64, "invalidBase64"};
}
AgentInboxCodecError AgentInboxCodecError::tooLarge() {
    return {Code::tooLarge, "tooLarge"};
}
AgentInboxCodecError AgentInboxCodecError::corruptPayload() {
    return {Code::corruptPayload, "corruptPayload"};
}

namespace {

// The view borrows the text. The encoders pass a temporary string, which lives until the whole
// expression with its seal call has finished, so the view must not be stored beyond that.
platform::ByteView bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Text that does not parse and JSON whose root is not an object end in the same error, so the
// decoders can look up keys without checking the root again.
platform::Json parseDocument(platform::ByteView bytes) {
    auto parsed = json::tryParse(platform::textOf(bytes));
    if (!parsed || !parsed->is_object())
        throw AgentInboxCodecError::corruptPayload();
    return std::move(*parsed);
}

} // namespace

std::string AgentInboxCodec::seal(platform::ByteView jsonBytes, platform::ByteView contentPublicKey) {
    const platform::Bytes stream = UsageZlib::compress(jsonBytes);
    const platform::Bytes bundle = Box::encrypt(stream, contentPublicKey);
    platform::Bytes payload;
    payload.reserve(bundle.size() + 1);
    // The format byte stays outside the box, so open can choose or refuse a format before it
    // decrypts anything.
    payload.push_back(compressedFormatByte);
    payload.insert(payload.end(), bundle.begin(), bundle.end());
    std::string text = Base64Coding::encode(payload);
    // The limit applies to the base64 text, not the JSON. Four characters carry three bytes, so
    // 524,288 characters hold at most 393,216 payload bytes, format byte included.
    if (text.size() > maxEncodedValueBytes)
        throw AgentInboxCodecError::tooLarge();
    return text;
}

platform::Bytes AgentInboxCodec::open(std::string_view text, platform::ByteView contentSecretKey) {
    if (text.size() > maxEncodedValueBytes)
        throw AgentInboxCodecError::tooLarge();
    // The strict check comes first, and a failure in the decoder itself is reported under the same
    // code, so callers see one error for bad base64.
    if (!Base64Coding::isStrict(text))
        throw AgentInboxCodecError::invalidBase64();
    platform::Bytes payload;
    try {
        payload = Base64Coding::decode(text);
    } catch (const Base64CodingError&) {
        throw AgentInboxCodecError::invalidBase64();
    }
    // An empty payload has no format byte to report, and front() below needs at least one byte.
    if (payload.empty())
        throw AgentInboxCodecError::unsupportedFormat(std::nullopt);
    const std::uint8_t format = payload.front();
    if (format != compressedFormatByte && format != plainFormatByte)
        throw AgentInboxCodecError::unsupportedFormat(format);
    platform::Bytes opened = Box::decrypt(platform::ByteView(payload).subspan(1), contentSecretKey);
    if (format == plainFormatByte) {
        // Nothing is inflated in this format, so the size can be checked after decryption.
        if (opened.size() > maxDecodedJSONBytes)
            throw AgentInboxCodecError::tooLarge();
        return opened;
    }
    try {
        // The limit goes into the decompressor because a small stream can inflate to a very large
        // document.
        return UsageZlib::decompress(opened, static_cast<std::int64_t>(maxDecodedJSONBytes));
    } catch (const UsageZlibError& error) {
        // Only the size failure keeps its meaning; every other zlib error becomes corruptPayload,
        // so a UsageZlibError from inflation does not reach callers of open.
        if (error.code == UsageZlibError::Code::tooLarge)
            throw AgentInboxCodecError::tooLarge();
        throw AgentInboxCodecError::corruptPayload();
    }
}

std::string AgentInboxCodec::ringJSON(const AgentInboxRing& ring) {
    // Keeps the tail of the list: with 250 messages and a cap of 200, first is 50 and entries 50
    // to 249 are written. Position alone decides what is dropped; timestamps are not consulted.
    const std::size_t first = ring.messages.size() > AgentInboxRing::maxMessages
                                  ? ring.messages.size() - AgentInboxRing::maxMessages
                                  : 0;
    platform::Json messages = platform::Json::array();
    for (std::size_t i = first; i < ring.messages.size(); ++i)
        messages.push_back(ring.messages[i].encode());
    const platform::Json document{{"schemaVersion", AgentInboxRing::schemaVersion},
                                  {"machineId", ring.machineId},
                                  {"updatedAt", ring.updatedAt},
                                  {"messages", std::move(messages)}};
    return json::writeCompact(document, platform::SlashEscaping::plain);
}

std::string AgentInboxCodec::readStateJSON(const AgentInboxReadState& state) {
    // Marks are written with "/" escaped, unlike the ring, so the two kinds of document differ in
    // bytes even for the same string.
    return json::writeCompact(state.encode(), platform::SlashEscaping::escaped);
}

std::string AgentInboxCodec::deletedStateJSON(const AgentInboxDeletedState& state) {
    return json::writeCompact(state.encode(), platform::SlashEscaping::escaped);
}

std::string AgentInboxCodec::encodeRing(const AgentInboxRing& ring, platform::ByteView contentPublicKey) {
    return seal(bytesOf(ringJSON(ring)), contentPublicKey);
}

AgentInboxRing AgentInboxCodec::decodeRing(std::string_view text, platform::ByteView contentSecretKey) {
    return decodeRingJSON(open(text, contentSecretKey));
}

AgentInboxRing AgentInboxCodec::decodeRingJSON(platform::ByteView jsonBytes) {
    const platform::Json document = parseDocument(jsonBytes);
    const platform::Json* schema = document.contains("schemaVersion") ? &document["schemaVersion"] : nullptr;
    const platform::Json* machine = document.contains("machineId") ? &document["machineId"] : nullptr;
    const platform::Json* messages = json::tolerantArray(document, "messages");
    // The shape is checked before the version, so a document of another version that also lacks a
    // messages array reports corruptPayload, not unsupportedSchema.
    if (schema == nullptr || !schema->is_number_integer() || machine == nullptr || !machine->is_string() ||
        messages == nullptr)
        throw AgentInboxCodecError::corruptPayload();
    AgentInboxRing ring;
    // A missing updatedAt leaves the ring's default, but one that is present and cannot be read as
    // an integer rejects the document.
    if (document.contains("updatedAt")) {
        auto updatedAt = json::tolerantInt(document, "updatedAt");
        if (!updatedAt)
            throw AgentInboxCodecError::corruptPayload();
        ring.updatedAt = *updatedAt;
    }
    const auto version = json::tolerantInt(document, "schemaVersion");
    if (!version)
        throw AgentInboxCodecError::corruptPayload();
    if (*version != AgentInboxRing::schemaVersion)
        throw AgentInboxCodecError::unsupportedSchema(*version);
    ring.machineId = machine->get<std::string>();
    // A message that does not decode is skipped without failing the ring, so one bad entry does
    // not hide the others. The survivors keep their stored order.
    for (const auto& element : *messages)
        if (auto message = AgentInboxMessage::decode(element);
            message && message->machineId == ring.machineId)
            ring.messages.push_back(std::move(*message));
    return ring;
}

std::string AgentInboxCodec::encodeReadState(const AgentInboxReadState& state,
                                             platform::ByteView contentPublicKey) {
    return seal(bytesOf(readStateJSON(state)), contentPublicKey);
}

AgentInboxReadState AgentInboxCodec::decodeReadState(std::string_view text,
                                                     platform::ByteView contentSecretKey) {
    const platform::Json document = parseDocument(open(text, contentSecretKey));
    // Only the conversion is guarded: failures of open and parseDocument already carry their own
    // errors and pass through unchanged.
    try {
        return AgentInboxReadState::decode(document);
    } catch (const platform::JsonError&) {
        throw AgentInboxCodecError::corruptPayload();
    }
}

std::string AgentInboxCodec::encodeDeletedState(const AgentInboxDeletedState& state,
                                                platform::ByteView contentPublicKey) {
    return seal(bytesOf(deletedStateJSON(state)), contentPublicKey);
}

AgentInboxDeletedState AgentInboxCodec::decodeDeletedState(std::string_view text,
                                                           platform::ByteView contentSecretKey) {
    const platform::Json document = parseDocument(open(text, contentSecretKey));
    // As with the read marks, a JsonError from the state's decoder is turned into corruptPayload,
    // so callers need not handle JSON errors.
    try {
        return AgentInboxDeletedState::decode(document);
    } catch (const platform::JsonError&) {
        throw AgentInboxCodecError::corruptPayload();
    }
}

} // namespace zentrova::kit
