/*
 * Turns the document into JSON text and back, and seals that text into the relay value. Encoding
 * and decoding try the streaming code first and fall back to a JSON tree when it returns nothing,
 * so the tree defines the result and raises the errors. Members an entry does not know travel
 * through its extra map in both directions. Decoding a relay value runs in a fixed order: unpack
 * the payload, decrypt, read the JSON, then check the version.
 */
#include "store/Sync/ConvStateDocCodec.hpp"

#include "kit/Crypto/Base64Coding.hpp"
#include "kit/Crypto/Box.hpp"
#include "kit/Usage/UsageSnapshotCodec.hpp"
#include "platform/Json.hpp"
#include "store/Sync/ConvStateDocStream.hpp"
#include "store/Sync/SyncJsonFields.hpp"

#include <algorithm>

namespace zentrova::store {

using platform::Json;
using platform::JsonError;

namespace {

// Members with a field of their own; decodeEntry puts the others into extra. A new entry member
// belongs here, in encodeEntry, in decodeEntry and in the stream's member table, or the two paths
// disagree.
constexpr std::string_view entryKeys[] = {"flags",          "restored_ms", "purged_ms",       "trashed_ms",
                                          "purge_after_ms", "updated_ms",  "origin_device_id"};

using syncjson::optionalInt;
using syncjson::requiredInt;

template <typename J>
void putOptional(J& out, const char* key, const std::optional<std::int64_t>& value) {
    // An absent value leaves the key out rather than writing null.
    if (value)
        out[key] = *value;
}

template <typename J>
J encodeEntry(const ConvStateEntry& e) {
    J out = J::object();
    out["flags"] = ConvStateDocCodec::encodeFlags(e.flags);
    putOptional(out, "restored_ms", e.restoredMs);
    putOptional(out, "purged_ms", e.purgedMs);
    putOptional(out, "trashed_ms", e.trashedMs);
    putOptional(out, "purge_after_ms", e.purgeAfterMs);
    out["updated_ms"] = e.updatedMs;
    out["origin_device_id"] = e.originDeviceID;
    // Written after the entry's own members, so an extra of the same name replaces the field. The
    // streaming writer follows the same rule.
    for (const auto& [key, value] : e.extra) {
        // The tree type decides which form of the value is needed, and the branch not chosen is
        // not compiled for that type.
        if constexpr (std::is_same_v<J, platform::OrderedJson>)
            out[key] = value.encodeOrdered();
        else
            out[key] = value.encode();
    }
    return out;
}

template <typename J>
J encodeDocument(const ConvStateDoc& d) {
    J entries = J::object();
    for (const auto& [id, e] : d.entries)
        entries[id] = encodeEntry<J>(e);
    J out = J::object();
    out["v"] = d.v;
    out["entries"] = std::move(entries);
    return out;
}

ConvStateEntry decodeEntry(const Json& object) {
    platform::json::requireObject(object, "entry");
    ConvStateEntry e;
    // Missing or null flags leave the defaults; an object that is present must be complete.
    if (const auto flags = object.find("flags"); flags != object.end() && !flags->is_null())
        e.flags = ConvStateDocCodec::decodeFlags(*flags);
    e.restoredMs = optionalInt(object, "restored_ms");
    e.purgedMs = optionalInt(object, "purged_ms");
    e.trashedMs = optionalInt(object, "trashed_ms");
    e.purgeAfterMs = optionalInt(object, "purge_after_ms");
    // A missing or null update time becomes 0, and a missing device id below becomes the empty
    // string.
    e.updatedMs = optionalInt(object, "updated_ms").value_or(0);
    e.originDeviceID = platform::json::optionalString(object, "origin_device_id").value_or("");
    for (const auto& [key, value] : object.items()) {
        if (std::find(std::begin(entryKeys), std::end(entryKeys), key) == std::end(entryKeys))
            e.extra.emplace(key, JSONValue::decode(value));
    }
    return e;
}

} // namespace

// The three flags that have optional times (pinned and hidden, and archived for its archive time)
// may lack those times, but the four booleans, archiveChangedAtMs and unreadAtMs must be present.
// Members with other names are ignored here and are not kept.
ConversationFlags ConvStateDocCodec::decodeFlags(const Json& object) {
    platform::json::requireObject(object, "flags");
    ConversationFlags f;
    f.archived = platform::json::requiredBool(object, "archived");
    f.archivedAtMs = optionalInt(object, "archivedAtMs");
    f.archiveChangedAtMs = requiredInt(object, "archiveChangedAtMs");
    f.archiveReason = platform::json::optionalString(object, "archiveReason");
    f.pinned = platform::json::requiredBool(object, "pinned");
    f.pinnedAtMs = optionalInt(object, "pinnedAtMs");
    f.hidden = platform::json::requiredBool(object, "hidden");
    f.hiddenAtMs = optionalInt(object, "hiddenAtMs");
    f.unread = platform::json::requiredBool(object, "unread");
    f.unreadAtMs = requiredInt(object, "unreadAtMs");
    f.originDeviceID = platform::json::optionalString(object, "originDeviceID");
    return f;
}

Json ConvStateDocCodec::encodeFlags(const ConversationFlags& f) {
    Json out = Json::object();
    out["archived"] = f.archived;
    putOptional(out, "archivedAtMs", f.archivedAtMs);
    out["archiveChangedAtMs"] = f.archiveChangedAtMs;
    if (f.archiveReason)
        out["archiveReason"] = *f.archiveReason;
    out["pinned"] = f.pinned;
    putOptional(out, "pinnedAtMs", f.pinnedAtMs);
    out["hidden"] = f.hidden;
    putOptional(out, "hiddenAtMs", f.hiddenAtMs);
    out["unread"] = f.unread;
    out["unreadAtMs"] = f.unreadAtMs;
    if (f.originDeviceID)
        out["originDeviceID"] = *f.originDeviceID;
    return out;
}

ConvStateDoc ConvStateDocCodec::decodeDocument(const Json& object) {
    platform::json::requireObject(object, "document");
    ConvStateDoc d;
    d.v = requiredInt(object, "v");
    const Json& entries = platform::json::requiredMember(object, "entries");
    platform::json::requireObject(entries, "entries");
    for (const auto& [id, entry] : entries.items())
        d.entries.emplace(id, decodeEntry(entry));
    return d;
}

std::string ConvStateDocCodec::encodeJSON(const ConvStateDoc& document) {
    // No text means the streaming writer met something it leaves to the tree, so this is a change
    // of path and not an error.
    if (auto text = ConvStateDocStream::write(document))
        return std::move(*text);
    return encodeTreeJSON(document);
}

std::string ConvStateDocCodec::encodeTreeJSON(const ConvStateDoc& document) {
    return platform::json::writeCompact(encodeDocument<Json>(document), platform::SlashEscaping::plain);
}

std::string ConvStateDocCodec::encodeStoredJSON(const ConvStateDoc& document) {
    return platform::json::writeCompact(encodeDocument<platform::OrderedJson>(document),
                                        platform::SlashEscaping::escaped);
}

ConvStateDoc ConvStateDocCodec::decodeJSON(std::string_view json) {
    // The streaming reader gives no reason when it stops. Parsing again through the tree either
    // succeeds or throws the precise error.
    if (auto document = ConvStateDocStream::read(json))
        return std::move(*document);
    return decodeDocument(platform::json::parse(json));
}

ConvStateDoc ConvStateDocCodec::parse(std::string_view json) {
    ConvStateDoc d = decodeJSON(json);
    // Checked after the whole document is read, so malformed JSON is reported before a wrong
    // version.
    if (d.v != ConvStateDoc::schemaVersion)
        throw kit::UsageSnapshotCodecError::unsupportedSchema(d.v);
    return d;
}

ConvStateDoc ConvStateDocCodec::parse(const platform::Bytes& json) {
    return parse(std::string_view(reinterpret_cast<const char*>(json.data()), json.size()));
}

std::string ConvStateDocCodec::encode(const ConvStateDoc& document, platform::ByteView contentPublicKey) {
    const std::string json = encodeJSON(document);
    const platform::Bytes sealed =
        kit::Box::encrypt(platform::ByteView(reinterpret_cast<const std::uint8_t*>(json.data()), json.size()),
                          contentPublicKey);
    // The text of the format byte and the bundle, without joining them first: the first group of
    // three bytes is the format byte and the bundle's first two (a bundle is never that short).
    const std::uint8_t head[3] = {formatByte, sealed[0], sealed[1]};
    std::string text;
    // The payload is the sealed bytes plus one, and each started group of three gives four
    // characters: 5 sealed bytes make 6, and (5 + 3) / 3 * 4 is 8.
    text.reserve((sealed.size() + 3) / 3 * 4);
    // Exactly three bytes encode to four characters without padding, so the next append continues
    // the same base64 text and padding can occur only at its end.
    kit::Base64Coding::append(head, text);
    kit::Base64Coding::append(platform::ByteView(sealed).subspan(2), text);
    return text;
}

ConvStateDoc ConvStateDocCodec::decode(std::string_view value, platform::ByteView contentSecretKey) {
    // The payload still begins with the format byte, which is skipped before decryption.
    const platform::Bytes payload = kit::UsageSnapshotCodec::sealedPayload(value, formatByte);
    return parse(kit::Box::decrypt(platform::ByteView(payload).subspan(1), contentSecretKey));
}

} // namespace zentrova::store
