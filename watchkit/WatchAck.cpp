#include "watchkit/WatchAck.hpp"

#include "platform/Json.hpp"
#include "watchkit/WatchCommand.hpp"

namespace zentrova::watch {

namespace json = platform::json;
using platform::Json;
using platform::JsonError;

Json WatchAck::encode() const {
    Json out{{"commandId", WatchCommandID::write(commandId)},
             {"status", status == Status::applied ? "applied" : "rejected"},
             {"duplicate", duplicate}};
    if (message)
        out["message"] = *message;
    if (transcript)
        out["transcript"] = *transcript;
    if (queued)
        out["queued"] = *queued;
    return out;
}

WatchAck WatchAck::decode(const Json& object) {
    json::requireObject(object, "watch ack");
    WatchAck ack;
    ack.commandId = WatchCommandID::read(object, "commandId");
    const std::string status = json::requiredString(object, "status");
    if (status == "applied")
        ack.status = Status::applied;
    else if (status == "rejected")
        ack.status = Status::rejected;
    else
        throw JsonError(JsonError::Code::invalidValue, "status", "unknown ack status " + status);
    ack.message = json::optionalString(object, "message");
    ack.duplicate = json::requiredBool(object, "duplicate");
    ack.transcript = json::optionalString(object, "transcript");
    ack.queued = json::optionalBool(object, "queued");
    return ack;
}

} // namespace zentrova::watch
