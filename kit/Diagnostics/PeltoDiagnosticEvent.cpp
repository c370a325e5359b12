/*
 * Converts a diagnostic event to JSON, back from JSON, and to a log line. The two JSON writers put
 * out the same keys in the same order, one as a document and one straight into text, so a new
 * field has to go into both and into the reader. Times are shifted by a fixed offset on the way
 * out and shifted back on the way in. Optional fields that hold nothing are left out, not written
 * as null.
 */
#include "kit/Diagnostics/PeltoDiagnosticEvent.hpp"

#include "platform/Json.hpp"
#include "platform/JsonWriter.hpp"
#include "platform/SecureRandom.hpp"
#include "platform/text/Text.hpp"

#include <cmath>

namespace zentrova::kit {

namespace {

using Clock = std::chrono::system_clock;
// 2001-01-01T00:00:00Z in seconds since 1970.
constexpr double referenceEpoch = 978307200.0;

template <typename T>
void put(platform::OrderedJson& out, const char* key, const std::optional<T>& value) {
    if (value)
        out[key] = *value;
}

} // namespace

PeltoDiagnosticEvent PeltoDiagnosticEvent::make(std::string kind) {
    PeltoDiagnosticEvent event;
    event.id = platform::SecureRandom::upperCaseUUID();
    event.timestamp = Clock::now();
    event.kind = std::move(kind);
    return event;
}

platform::OrderedJson PeltoDiagnosticEvent::toJSON() const {
    platform::OrderedJson out = platform::OrderedJson::object();
    out["id"] = id;
    // Unix time 978307260 becomes 60 here, and a moment before 2001 becomes negative.
    out["timestamp"] = std::chrono::duration<double>(timestamp.time_since_epoch()).count() - referenceEpoch;
    out["kind"] = kind;
    put(out, "method", method);
    put(out, "path", path);
    put(out, "statusCode", statusCode);
    put(out, "errorCode", errorCode);
    put(out, "errorDomain", errorDomain);
    put(out, "rawReason", rawReason);
    put(out, "host", host);
    put(out, "bytes", bytes);
    put(out, "durationMilliseconds", durationMilliseconds);
    return out;
}

std::string PeltoDiagnosticEvent::encoded() const {
    std::string out;
    // A starting size only: escaping can make the text longer, and the string then grows by
    // itself.
    out.reserve(160 + (path ? path->size() : 0) + (rawReason ? rawReason->size() : 0));
    platform::json::CompactWriter w(out, platform::SlashEscaping::escaped);
    // Every helper below passes this same flag on, so the writer can tell the first member from
    // those that need a comma before them.
    bool first = true;
    // A reason can carry bytes that are not UTF-8 (a file name in an error's text); they are stored
    // as U+FFFD rather than lose the event and every write of the ring after it.
    auto string = [&](std::string_view key, std::string_view value) {
        w.knownKey(key, first);
        // The second call relies on the first having left nothing in the output when it returns
        // false.
        if (!w.string(value))
            w.string(platform::text::lossyUTF8(value));
    };
    auto text = [&](std::string_view key, const std::optional<std::string>& value) {
        if (value)
            string(key, *value);
    };
    auto integer = [&](std::string_view key, const auto& value) {
        if (value) {
            w.knownKey(key, first);
            w.integer(*value);
        }
    };
    w.put('{');
    string("id", id);
    w.knownKey("timestamp", first);
    w.number(std::chrono::duration<double>(timestamp.time_since_epoch()).count() - referenceEpoch);
    string("kind", kind);
    text("method", method);
    text("path", path);
    integer("statusCode", statusCode);
    integer("errorCode", errorCode);
    text("errorDomain", errorDomain);
    text("rawReason", rawReason);
    text("host", host);
    integer("bytes", bytes);
    integer("durationMilliseconds", durationMilliseconds);
    w.put('}');
    return out;
}

PeltoDiagnosticEvent PeltoDiagnosticEvent::fromJSON(const platform::Json& json) {
    namespace j = platform::json;
    j::requireObject(json, "diagnostic event");
    PeltoDiagnosticEvent event;
    event.id = j::requiredString(json, "id");
    double seconds = j::requiredDouble(json, "timestamp") + referenceEpoch;
    // Seconds held in a double are cut to the clock's tick, so a reloaded time can differ slightly
    // from the one recorded.
    event.timestamp = Clock::time_point(
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)));
    event.kind = j::requiredString(json, "kind");
    event.method = j::optionalString(json, "method");
    event.path = j::optionalString(json, "path");
    if (auto v = j::optionalInt(json, "statusCode"))
        event.statusCode = static_cast<int>(*v);
    if (auto v = j::optionalInt(json, "errorCode"))
        event.errorCode = static_cast<int>(*v);
    event.errorDomain = j::optionalString(json, "errorDomain");
    event.rawReason = j::optionalString(json, "rawReason");
    event.host = j::optionalString(json, "host");
    event.bytes = j::optionalInt(json, "bytes");
    event.durationMilliseconds = j::optionalInt(json, "durationMilliseconds");
    return event;
}

// Yields, for example, "http GET /v1/items elapsed_ms=12 status=200". The id, timestamp and error
// domain are not shown. The text goes in as it stands, so redaction has to happen before this is
// called.
std::string PeltoDiagnosticEvent::formatted() const {
    std::string line = kind;
    if (method)
        line += " " + *method;
    if (host)
        line += " host=" + *host;
    if (path)
        line += " " + *path;
    if (bytes)
        line += " bytes=" + std::to_string(*bytes);
    if (durationMilliseconds)
        line += " elapsed_ms=" + std::to_string(*durationMilliseconds);
    if (statusCode)
        line += " status=" + std::to_string(*statusCode);
    if (errorCode)
        line += " code=" + std::to_string(*errorCode);
    if (rawReason)
        line += " reason=" + *rawReason;
    return line;
}

} // namespace zentrova::kit
