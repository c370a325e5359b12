/*
 * Converts an acknowledgement to and from JSON in two forms: a tree, through encode and decode,
 * and flat text, through write and decodeRecord. Both readers share one template, so they accept
 * and reject the same fields. A new field has to be added to encode, readWatchAck and write alike.
 */
#include "watchkit/WatchAck.hpp"

#include "platform/Json.hpp"
#include "platform/JsonFlat.hpp"
#include "watchkit/WatchCommand.hpp"

namespace zentrova::watch {

namespace json = platform::json;
using platform::Json;
using platform::JsonError;

Json WatchAck::encode() const {
    Json out{{"commandId", WatchCommandID::write(commandId)},
             {"status", status == Status::applied ? "applied" : "rejected"},
             {"duplicate", duplicate}};
    // Unset optional fields are left out, not written as null.
    if (message)
        out["message"] = *message;
    if (transcript)
        out["transcript"] = *transcript;
    if (queued)
        out["queued"] = *queued;
    return out;
}

namespace {

// These two overloads are the only step that differs between the forms; the template picks one by
// the object's type.
domain::UUID ackCommandID(const Json& object) {
    return WatchCommandID::read(object, "commandId");
}
domain::UUID ackCommandID(const json::FlatObject& object) {
    return WatchCommandID::readRecord(object, "commandId");
}

// One reading for the tree and for the stored document's quick path.
template <typename Object>
WatchAck readWatchAck(const Object& object) {
    json::requireObject(object, "watch ack");
    WatchAck ack;
    ack.commandId = ackCommandID(object);
    const std::string status = json::requiredString(object, "status");
    // An unrecognised status throws, so it cannot pass as the default, applied.
    if (status == "applied")
        ack.status = WatchAck::Status::applied;
    else if (status == "rejected")
        ack.status = WatchAck::Status::rejected;
    else
        throw JsonError(JsonError::Code::invalidValue, "status", "unknown ack status " + status);
    ack.message = json::optionalString(object, "message");
    ack.duplicate = json::requiredBool(object, "duplicate");
    ack.transcript = json::optionalString(object, "transcript");
    ack.queued = json::optionalBool(object, "queued");
    return ack;
}

} // namespace

WatchAck WatchAck::decode(const Json& object) {
    return readWatchAck(object);
}

WatchAck WatchAck::decodeRecord(const json::FlatObject& record) {
    return readWatchAck(record);
}

void WatchAck::write(json::FlatWriter& out) const {
    // Keys in the tree writer's (sorted) order.
    out.beginObject();
    // The sorted order is kept by hand, which is why duplicate stands before message here but
    // status comes first in encode.
    out.key("commandId");
    out.string(WatchCommandID::write(commandId));
    out.key("duplicate");
    out.boolean(duplicate);
    out.member("message", message);
    out.member("queued", queued);
    out.key("status");
    out.string(status == Status::applied ? "applied" : "rejected");
    out.member("transcript", transcript);
    out.endObject();
}

} // namespace zentrova::watch
