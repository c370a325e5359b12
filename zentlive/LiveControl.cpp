/*
 * Builds the phone's JSON commands, reads the daemon's JSON messages and checks the order in which
 * frames arrive. Every command passes through one helper that adds the type and version. A
 * received payload goes through decodeDaemon, which checks size and shape, and then to
 * liveDecodeObject, which picks the message by its type and reads members through typed helpers.
 * LiveHandshakeGuard::onFrame uses the same decoder and remembers its state between calls, so
 * frames must be passed to it in the order received.
 */
#include "zentlive/LiveControl.hpp"

#include "platform/Json.hpp"

namespace zentrova::zentlive {

using platform::Bytes;
using platform::Json;
namespace json = platform::json;
using Message = LiveDaemonMessage;

namespace {

// "type" and "v" are set last, so they replace members of the same name. A command without members
// comes out as {"type":"ping","v":1}.
Bytes liveControlDocument(const char* type, Json members) {
    members["type"] = type;
    members["v"] = 1;
    // An exception while writing becomes empty bytes, so callers see a failure only by checking
    // for an empty result.
    try {
        // nlohmann's objects keep their keys sorted, nested ones included.
        std::string text = json::writeCompact(members);
        return Bytes(text.begin(), text.end());
    } catch (const std::exception&) {
        return {};
    }
}

/// An integer member: a JSON number (not a boolean) truncated toward zero, which must lie within the
/// signed 64-bit range; anything else fails the message.
std::optional<std::int64_t> liveInt(const Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_number())
        return std::nullopt;
    return json::truncatedNumber(*it);
}

// Gives nothing for a missing member and for one of another type alike; an empty string is
// accepted.
std::optional<std::string> liveString(const Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

// Reads a lease whole or not at all: a known holder, an integer epoch, a boolean "mine" and a
// "paused" object with its three counts are all required.
std::optional<LiveLeaseState> liveLease(const Json& object) {
    if (!object.is_object())
        return std::nullopt;
    auto holderText = liveString(object, "holder");
    auto holder = holderText ? liveLeaseHolders.parse(*holderText) : std::nullopt;
    auto epoch = liveInt(object, "epoch");
    auto mine = object.find("mine");
    auto paused = object.find("paused");
    if (!holder || !epoch || mine == object.end() || !mine->is_boolean() || paused == object.end() ||
        !paused->is_object())
        return std::nullopt;
    auto agents = liveInt(*paused, "agents");
    auto turns = liveInt(*paused, "turns");
    auto jobs = liveInt(*paused, "jobs");
    if (!agents || !turns || !jobs)
        return std::nullopt;
    // The values are positional, and several share one integer type, so a swapped pair would still
    // compile. Keep them in the member order of LiveLeaseState.
    LiveLeaseState lease{*holder, *epoch, mine->get<bool>(), {*agents, *turns, *jobs}, std::nullopt};
    // A missing or null countdown means there is none. One that is present but malformed fails the
    // whole lease instead of being dropped.
    if (auto countdown = object.find("countdown"); countdown != object.end() && !countdown->is_null()) {
        if (!countdown->is_object())
            return std::nullopt;
        auto kindText = liveString(*countdown, "kind");
        auto kind = kindText ? liveCountdownKinds.parse(*kindText) : std::nullopt;
        auto remaining = liveInt(*countdown, "remainingMs");
        if (!kind || !remaining)
            return std::nullopt;
        lease.countdown = LiveLeaseState::Countdown{*kind, *remaining};
    }
    return lease;
}

std::optional<Message> liveDecodeObject(const Json& j) {
    auto version = j.find("v");
    // Compared as a double, so 1 and 1.0 both pass, while "1", true and 2 do not. This comes
    // before the type is read, so another version is refused whatever the message.
    if (version == j.end() || !version->is_number() || version->get<double>() != 1)
        return std::nullopt;
    auto type = liveString(j, "type");
    if (!type)
        return std::nullopt;
    const std::string& t = *type;
    if (t == "welcome") {
        auto desk = j.find("desk");
        if (desk == j.end() || !desk->is_object())
            return std::nullopt;
        auto w = liveInt(*desk, "w");
        auto h = liveInt(*desk, "h");
        auto qualityText = liveString(j, "quality");
        auto quality = qualityText ? liveQualityProfiles.parse(*qualityText) : std::nullopt;
        // The contains check must come first, because indexing a const JSON object by a missing
        // key is undefined in nlohmann's library.
        auto lease = j.contains("lease") ? liveLease(j["lease"]) : std::nullopt;
        // A desk of zero or negative size is refused here, so a decoded Welcome has both sides at
        // 1 or more.
        if (!w || !h || *w <= 0 || *h <= 0 || !quality || !lease)
            return std::nullopt;
        return Message{Message::Welcome{*w, *h, *quality, *lease}};
    }
    if (t == "lease.state") {
        // The lease members sit at the top level of this message, while "welcome" nests them under
        // "lease".
        auto lease = liveLease(j);
        if (!lease)
            return std::nullopt;
        return Message{Message::LeaseState{*lease}};
    }
    if (t == "lease.acquired") {
        auto reqID = liveString(j, "reqId");
        auto epoch = liveInt(j, "epoch");
        auto token = liveString(j, "holdToken");
        if (!reqID || !epoch || !token)
            return std::nullopt;
        return Message{Message::LeaseAcquired{*reqID, *epoch, *token}};
    }
    if (t == "lease.denied") {
        auto reqID = liveString(j, "reqId");
        // The reason stays plain text and is not matched against a list, so an unfamiliar one
        // still decodes.
        auto reason = liveString(j, "reason");
        if (!reqID || !reason)
            return std::nullopt;
        return Message{Message::LeaseDenied{*reqID, *reason}};
    }
    if (t == "lease.lost") {
        auto reason = liveString(j, "reason");
        auto epoch = liveInt(j, "epoch");
        if (!reason || !epoch)
            return std::nullopt;
        return Message{Message::LeaseLost{*reason, *epoch}};
    }
    if (t == "pause.status") {
        auto turns = liveInt(j, "turns");
        auto jobs = liveInt(j, "jobs");
        auto queued = liveInt(j, "queued");
        if (!turns || !jobs || !queued)
            return std::nullopt;
        return Message{Message::PauseStatus{*turns, *jobs, *queued}};
    }
    if (t == "pong")
        return Message{Message::Pong{}};
    if (t == "bye")
        return Message{Message::Bye{}};
    if (t == "error") {
        auto code = liveString(j, "code");
        if (!code)
            return std::nullopt;
        // The request id is optional: a missing or non-string one leaves it empty and the error
        // still decodes.
        return Message{Message::Error{*code, liveString(j, "reqId")}};
    }
    // An unknown type gives nothing, which the handshake guard treats as a violation. A new daemon
    // message therefore needs a branch above before a daemon may send it.
    return std::nullopt;
}

} // namespace

Bytes LiveControl::hello(LiveQualityProfile quality, std::int64_t viewportWidth, std::int64_t viewportHeight,
                         const std::vector<std::string>& caps) {
    // The quality name comes from the same table that parses it in "welcome", so both directions
    // share one spelling. An empty caps list is written as an empty array.
    return liveControlDocument("hello", Json{{"quality", liveQualityProfiles.name(quality)},
                                             {"viewport", Json{{"w", viewportWidth}, {"h", viewportHeight}}},
                                             {"caps", Json(caps)}});
}

Bytes LiveControl::qualitySet(LiveQualityProfile quality) {
    return liveControlDocument("quality.set", Json{{"quality", liveQualityProfiles.name(quality)}});
}

Bytes LiveControl::ping() {
    return liveControlDocument("ping", Json::object());
}

Bytes LiveControl::bye() {
    return liveControlDocument("bye", Json::object());
}

Bytes LiveControl::leaseAcquire(const std::string& reqID) {
    return liveControlDocument("lease.acquire", Json{{"reqId", reqID}});
}

Bytes LiveControl::leaseRenew(std::int64_t epoch, std::int64_t idleMs) {
    return liveControlDocument("lease.renew", Json{{"epoch", epoch}, {"idleMs", idleMs < 0 ? 0 : idleMs}});
}

Bytes LiveControl::leaseRelease(std::int64_t epoch, ReleaseReason reason) {
    return liveControlDocument(
        "lease.release",
        Json{{"epoch", epoch}, {"reason", reason == ReleaseReason::user ? "user" : "closed"}});
}

std::optional<LiveDaemonMessage> LiveControl::decodeDaemon(platform::ByteView payload) {
    // The size is checked before parsing, so an oversized payload costs no parsing work.
    if (payload.empty() || payload.size() > LiveStream::maxControlJSONBytes)
        return std::nullopt;
    auto parsed = json::tryParse(platform::textOf(payload));
    // A valid JSON array, string or number is refused too, since the decoder looks members up by
    // key.
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    return liveDecodeObject(*parsed);
}

// Moves from awaitFirst to open on a welcome, to ended on an error, and to failed on anything
// else. From ended, any further frame leads to failed, and failed is final: every later frame gets
// the same violation.
LiveHandshakeGuard::Outcome LiveHandshakeGuard::onFrame(LiveStream::FrameType type,
                                                        platform::ByteView payload) {
    const Outcome violation{Verdict::protocolViolation, std::nullopt};
    switch (state_) {
    case State::failed:
        return violation;
    case State::ended:
        state_ = State::failed;
        return violation;
    case State::awaitFirst: {
        // Stays empty for a first frame that is not a control frame, which then falls through to
        // the violation below.
        std::optional<LiveDaemonMessage> message;
        if (type == LiveStream::FrameType::control)
            message = LiveControl::decodeDaemon(payload);
        if (message && message->as<LiveDaemonMessage::Welcome>()) {
            state_ = State::open;
            return {Verdict::ok, std::move(message)};
        }
        // An error as the first answer is passed on as ok so the caller receives its code, but no
        // frame may follow it.
        if (message && message->as<LiveDaemonMessage::Error>()) {
            state_ = State::ended;
            return {Verdict::ok, std::move(message)};
        }
        state_ = State::failed;
        return violation;
    }
    case State::open:
        break;
    }
    // Once open, other frame types pass without their payload being looked at, so an ok verdict
    // can come without a message.
    if (type != LiveStream::FrameType::control)
        return {Verdict::ok, std::nullopt};
    auto message = LiveControl::decodeDaemon(payload);
    // A second welcome breaks the protocol just as an unreadable document does. An error message
    // at this stage is handed on and the state stays open.
    if (!message || message->as<LiveDaemonMessage::Welcome>()) {
        state_ = State::failed;
        return violation;
    }
    return {Verdict::ok, std::move(message)};
}

} // namespace zentrova::zentlive
