/*
 * Builds the JSON parameters for opening a desk, releasing its lease and forcing that release, and
 * reads the JSON answers into flat structs. Each call passes the machine id, a fixed method name,
 * its parameters and the shared deadline to the client, and names the result type it wants back.
 * The decoders take each member by its wire name through the zentwire helpers, so a renamed key
 * must change here and on the answering side together. Nothing is kept between calls.
 */
#include "zentlive/LiveOpen.hpp"

#include "domain/Zent/ZentWire.hpp"
#include "zent/ZentClient.hpp"
#include "zentlive/LiveStream.hpp"

#include <chrono>

// The live calls of the assistant client: each under its own deadline of 30 seconds, whatever the
// client's timeout.

namespace zentrova::zentlive {

using platform::Async;
using platform::Json;
namespace w = domain::zentwire;

namespace {

constexpr double liveCallDeadline = 30;

// Checks that the member is an object before anything is read out of it. The result is a
// reference, not a copy, so `object` has to outlive it.
const Json& liveObjectMember(const Json& object, const char* key) {
    const Json& value = w::requiredValue(object, key);
    w::requireObject(value, key);
    return value;
}

std::int64_t liveMilliseconds(std::chrono::system_clock::time_point now) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
}

} // namespace

LiveOpenResult LiveOpenResult::decode(const Json& answer) {
    const Json& desk = liveObjectMember(answer, "desk");
    const Json& lease = liveObjectMember(answer, "lease");
    LiveOpenResult r;
    r.streamID = w::requiredString(answer, "streamId");
    r.daemonPub = w::requiredString(answer, "daemonPub");
    r.expiresMs = w::requiredInteger(answer, "expiresMs");
    r.deskID = w::requiredString(desk, "id");
    r.assistant = w::requiredString(desk, "assistant");
    r.width = w::requiredInteger(desk, "w");
    r.height = w::requiredInteger(desk, "h");
    // Only the mapped enum value is kept here, whereas LiveReleaseResult keeps the holder's word
    // itself.
    const std::string holder = w::requiredString(lease, "holder");
    r.leaseHolder = holder == "agent"   ? LiveLeaseState::Holder::agent
                    : holder == "human" ? LiveLeaseState::Holder::human
                                        : LiveLeaseState::Holder::none;
    r.leaseEpoch = w::requiredInteger(lease, "epoch");
    r.leaseMine = w::requiredBool(lease, "mine");
    return r;
}

LiveReleaseResult LiveReleaseResult::decode(const Json& answer) {
    // The braces fill the members in the order of their declaration. The first two are both
    // strings, so swapping them in the struct would still compile and mix up desk id and holder.
    return {w::requiredString(answer, "deskId"), w::requiredString(answer, "holder"),
            w::requiredInteger(answer, "epoch"), w::requiredBool(answer, "released")};
}

Async<LiveOpenResult> liveOpen(const zent::ZentClient& client, std::string machineID, std::string assistant,
                               LiveQualityProfile quality, platform::Bytes phonePub, std::string deviceID,
                               std::optional<std::string> resume, platform::Bytes submissionID,
                               std::chrono::system_clock::time_point now) {
    // The machine id is not among the parameters; it goes to the client as an argument of its own.
    // The quality travels as its word from the wire table, "smooth" or "saver".
    Json params{{"assistant", std::move(assistant)},           {"quality", liveQualityProfiles.name(quality)},
                {"phonePub", liveBase64URL(phonePub)},         {"deviceId", std::move(deviceID)},
                {"submissionId", liveBase64URL(submissionID)}, {"ts", liveMilliseconds(now)}};
    // Without a token the key is left out altogether; it is not sent as null.
    if (resume)
        params["resume"] = std::move(*resume);
    return client.call<LiveOpenResult>(std::move(machineID), "zent-live-open", std::move(params),
                                       liveCallDeadline);
}

Async<LiveReleaseResult> liveRelease(const zent::ZentClient& client, std::string machineID,
                                     std::string assistant, std::string holdToken, std::string deviceID) {
    Json params{{"assistant", std::move(assistant)},
                {"holdToken", std::move(holdToken)},
                {"deviceId", std::move(deviceID)}};
    return client.call<LiveReleaseResult>(std::move(machineID), "zent-live-release", std::move(params),
                                          liveCallDeadline);
}

Async<LiveReleaseResult> liveForceRelease(const zent::ZentClient& client, std::string machineID,
                                          std::string assistant, platform::Bytes submissionID,
                                          std::chrono::system_clock::time_point now) {
    // In place of the hold token and device id of `liveRelease`, this sends a submission id and
    // the time. The caller supplies both, so nothing here reads the clock.
    Json params{{"assistant", std::move(assistant)},
                {"submissionId", liveBase64URL(submissionID)},
                {"ts", liveMilliseconds(now)}};
    return client.call<LiveReleaseResult>(std::move(machineID), "zent-live-force-release", std::move(params),
                                          liveCallDeadline);
}

} // namespace zentrova::zentlive
