/*
 * Decodes relay payloads by reading a type tag, "t" inside "body" for updates and "type" at the
 * top level for ephemerals, then building the event case for that tag. The public entry points
 * hand the payload to a helper in the unnamed namespace, and an empty result from it means "keep
 * this raw", so they fall back to `unknown`. Records are parsed through the `from_json` overloads
 * of RealtimeModels.cpp, whose exceptions are stopped in `decodeRecord`. No state is kept between
 * calls.
 */
#include "kit/Realtime/RealtimeEventDecoder.hpp"

#include "platform/Json.hpp"

#include <cmath>
#include <limits>

namespace zentrova::kit {

using platform::Json;

namespace {

/// A record of type T decoded from `value`, or nothing when it does not decode.
template <typename T>
std::optional<T> decodeRecord(const Json& value) {
    // `get` default-constructs a T and fills it through `from_json`, which may throw halfway
    // through its fields. Catching here discards that half-filled record, so callers see a
    // complete T or nothing.
    try {
        return value.get<T>();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The returned pointer refers into `object`, so it is valid only while that JSON value lives
// unchanged. The branches below therefore copy the string into the event. A missing key and a
// value of another type both give null.
const std::string* stringMember(const Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return nullptr;
    return it->get_ptr<const std::string*>();
}

// A key that is present with a JSON null gives a non-null pointer to that null value; a null
// pointer means the key is missing.
const Json* member(const Json& object, const char* key) {
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

/// A present encrypted value that fails to decode (null, not an object, no version) is absent.
std::optional<RealtimeEncryptedValue> encryptedValue(const Json& body, const char* key) {
    const Json* value = member(body, key);
    if (value == nullptr)
        return std::nullopt;
    return decodeRecord<RealtimeEncryptedValue>(*value);
}

// Checks run from the outside in: payload object, body object, tag, envelope, then the fields of
// the tagged case. Any failure gives up on the whole event, except for the optional parts of the
// two update cases for sessions and machines.
std::optional<RealtimeEvent> decodeUpdate(const Json& payload) {
    if (!payload.is_object())
        return std::nullopt;
    const Json* body = member(payload, "body");
    if (body == nullptr || !body->is_object())
        return std::nullopt;
    const std::string* type = stringMember(*body, "t");
    if (type == nullptr)
        return std::nullopt;
    // The envelope is read from the payload, not the body, so its "id" is distinct from an "id"
    // inside the body. It is decoded before the tag is compared, so a bad envelope rejects even a
    // recognised tag.
    auto envelope = decodeRecord<RealtimeUpdateEnvelope>(payload);
    if (!envelope)
        return std::nullopt;

    const Json& b = *body;
    if (*type == "new-message") {
        const std::string* sid = stringMember(b, "sid");
        const Json* message = member(b, "message");
        if (sid == nullptr || message == nullptr)
            return std::nullopt;
        auto decoded = decodeRecord<SessionMessage>(*message);
        if (!decoded)
            return std::nullopt;
        return RealtimeEvent{RealtimeEvent::NewMessage{*envelope, *sid, std::move(*decoded)}};
    }
    if (*type == "new-session") {
        auto snapshot = decodeRecord<RealtimeSessionSnapshot>(b);
        if (!snapshot)
            return std::nullopt;
        return RealtimeEvent{RealtimeEvent::NewSession{*envelope, std::move(*snapshot)}};
    }
    if (*type == "update-session") {
        const std::string* id = stringMember(b, "id");
        if (id == nullptr)
            return std::nullopt;
        // Each encrypted value stands alone: if "metadata" has no version but "agentState" is well
        // formed, the event is still produced with only `agentState` set. A body with just the tag
        // and "id" gives an event with both absent.
        return RealtimeEvent{RealtimeEvent::UpdateSession{*envelope, *id, encryptedValue(b, "metadata"),
                                                          encryptedValue(b, "agentState")}};
    }
    if (*type == "delete-session") {
        const std::string* sid = stringMember(b, "sid");
        if (sid == nullptr)
            return std::nullopt;
        return RealtimeEvent{RealtimeEvent::DeleteSession{*envelope, *sid}};
    }
    if (*type == "new-machine") {
        auto snapshot = decodeRecord<RealtimeMachineSnapshot>(b);
        if (!snapshot)
            return std::nullopt;
        return RealtimeEvent{RealtimeEvent::NewMachine{*envelope, std::move(*snapshot)}};
    }
    if (*type == "update-machine") {
        const std::string* machineId = stringMember(b, "machineId");
        if (machineId == nullptr)
            return std::nullopt;
        // Only "machineId" is mandatory. An "activeAt" of "5" (text) leaves that one field absent
        // instead of rejecting the update, so consumers must check each optional before using it.
        return RealtimeEvent{RealtimeEvent::UpdateMachine{
            *envelope, *machineId, encryptedValue(b, "metadata"), encryptedValue(b, "daemonState"),
            platform::json::tolerantBool(b, "active"), RealtimeEventDecoder::int64(member(b, "activeAt"))}};
    }
    if (*type == "delete-machine") {
        const std::string* machineId = stringMember(b, "machineId");
        if (machineId == nullptr)
            return std::nullopt;
        return RealtimeEvent{RealtimeEvent::DeleteMachine{*envelope, *machineId}};
    }
    if (*type == "update-account") {
        auto update = decodeRecord<RealtimeAccountUpdate>(b);
        if (!update)
            return std::nullopt;
        return RealtimeEvent{RealtimeEvent::UpdateAccount{*envelope, std::move(*update)}};
    }
    if (*type == "kv-batch-update") {
        const Json* changes = member(b, "changes");
        if (changes == nullptr)
            return std::nullopt;
        // The list decodes as a unit: one bad entry among ten throws out of the conversion, and
        // the whole batch ends up as an unknown event instead of nine changes. An empty array is
        // accepted and gives no changes.
        auto decoded = decodeRecord<std::vector<RealtimeKVChange>>(*changes);
        if (!decoded)
            return std::nullopt;
        return RealtimeEvent{RealtimeEvent::KVBatchUpdate{*envelope, std::move(*decoded)}};
    }
    return std::nullopt;
}

// Ephemeral payloads are flat: tag and fields share one object and there is no envelope, so
// records are decoded from the payload itself.
std::optional<RealtimeEvent> decodeEphemeral(const Json& payload) {
    if (!payload.is_object())
        return std::nullopt;
    const std::string* type = stringMember(payload, "type");
    if (type == nullptr)
        return std::nullopt;
    if (*type == "activity") {
        const std::string* id = stringMember(payload, "id");
        auto active = platform::json::tolerantBool(payload, "active");
        auto activeAt = RealtimeEventDecoder::int64(member(payload, "activeAt"));
        auto thinking = platform::json::tolerantBool(payload, "thinking");
        // `!active` and `!thinking` test whether a value was read, not what it is: "active": false
        // passes and is delivered as false. Unlike an "update-machine" body, a missing field here
        // rejects the event.
        if (id == nullptr || !active || !activeAt || !thinking)
            return std::nullopt;
        return RealtimeEvent{RealtimeEvent::Activity{*id, *active, *activeAt, *thinking}};
    }
    if (*type == "usage") {
        auto usage = decodeRecord<RealtimeUsage>(payload);
        if (!usage)
            return std::nullopt;
        return RealtimeEvent{RealtimeEvent::Usage{std::move(*usage)}};
    }
    if (*type == "machine-activity") {
        const std::string* id = stringMember(payload, "id");
        auto active = platform::json::tolerantBool(payload, "active");
        auto activeAt = RealtimeEventDecoder::int64(member(payload, "activeAt"));
        if (id == nullptr || !active || !activeAt)
            return std::nullopt;
        return RealtimeEvent{RealtimeEvent::MachineActivity{*id, *active, *activeAt}};
    }
    if (*type == "session-event") {
        auto event = decodeRecord<RealtimeSessionEvent>(payload);
        if (!event)
            return std::nullopt;
        return RealtimeEvent{RealtimeEvent::SessionEventOccurred{std::move(*event)}};
    }
    return std::nullopt;
}

} // namespace

// A null payload skips decoding and goes straight to the fallback, which records which of the two
// events it came with.
RealtimeEvent RealtimeEventDecoder::update(const Json* payload) {
    if (payload != nullptr)
        if (auto event = decodeUpdate(*payload))
            return std::move(*event);
    return unknown("update", payload);
}

RealtimeEvent RealtimeEventDecoder::ephemeral(const Json* payload) {
    if (payload != nullptr)
        if (auto event = decodeEphemeral(*payload))
            return std::move(*event);
    return unknown("ephemeral", payload);
}

std::optional<std::int64_t> RealtimeEventDecoder::int64(const Json* value) {
    if (value == nullptr)
        return std::nullopt;
    if (value->is_number_integer()) {
        // Unsigned values need their own range check, because a plain conversion would turn
        // 9223372036854775808 (2^63) into a negative number. 9223372036854775807 is the largest
        // value that passes.
        if (value->is_number_unsigned()) {
            auto u = value->get<std::uint64_t>();
            if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                return std::nullopt;
            return static_cast<std::int64_t>(u);
        }
        return value->get<std::int64_t>();
    }
    if (value->is_number_float()) {
        // Truncating first means 1.9 gives 1 and -1.9 gives -1. The range check has to come before
        // the cast, since casting an infinite, NaN or out-of-range double is undefined behaviour;
        // -2^63 itself fits and is let through.
        double d = std::trunc(value->get<double>());
        // 2^63 is exactly representable; anything at or past it does not fit.
        if (!std::isfinite(d) || d >= 9223372036854775808.0 || d < -9223372036854775808.0)
            return std::nullopt;
        return static_cast<std::int64_t>(d);
    }
    return std::nullopt;
}

RealtimeEvent RealtimeEventDecoder::unknown(std::string_view eventName, const Json* raw) {
    Json object;
    if (raw != nullptr && raw->is_object()) {
        object = *raw;
        // Set after the copy, so an "eventName" already in the payload is overwritten:
        // {"eventName": "x", "a": 1} from an update becomes {"eventName": "update", "a": 1}.
        object["eventName"] = eventName;
    } else {
        object = Json::object();
        object["eventName"] = eventName;
        // A payload of 5 is stored as {"eventName": "update", "value": 5}. A missing argument and
        // an explicit JSON null look the same here, both with "value" null.
        object["value"] = raw != nullptr ? *raw : Json(nullptr);
    }
    return RealtimeEvent{
        RealtimeEvent::Unknown{std::make_shared<const RealtimeUnknownPayload>(std::move(object))}};
}

} // namespace zentrova::kit
