#pragma once
// The small values of a live desk: who holds the desk's control lease, the two quality profiles, and
// the guard that checks the order of inbound frames (a welcome or an error first, screen bytes only
// after the welcome). Plain values.

#include "platform/WireEnum.hpp"
#include "platform/crypto/Bytes.hpp"
#include "zentlive/LiveStream.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

namespace zentrova::zentlive {

enum class LiveQualityProfile { smooth, saver };

inline constexpr auto liveQualityProfiles = platform::makeWireTable<LiveQualityProfile>(
    std::pair{LiveQualityProfile::smooth, "smooth"}, std::pair{LiveQualityProfile::saver, "saver"});

struct LiveLeaseState {
    enum class Holder { agent, human, none };

    struct Paused {
        std::int64_t agents = 0;
        std::int64_t turns = 0;
        std::int64_t jobs = 0;
        friend bool operator==(const Paused&, const Paused&) = default;
    };

    struct Countdown {
        enum class Kind { idle, disconnect };
        Kind kind = Kind::idle;
        std::int64_t remainingMs = 0;
        friend bool operator==(const Countdown&, const Countdown&) = default;
    };

    Holder holder = Holder::none;
    std::int64_t epoch = 0;
    bool mine = false;
    Paused paused;
    std::optional<Countdown> countdown;

    friend bool operator==(const LiveLeaseState&, const LiveLeaseState&) = default;
};

inline constexpr auto liveLeaseHolders = platform::makeWireTable<LiveLeaseState::Holder>(
    std::pair{LiveLeaseState::Holder::agent, "agent"}, std::pair{LiveLeaseState::Holder::human, "human"},
    std::pair{LiveLeaseState::Holder::none, "none"});

inline constexpr auto liveCountdownKinds = platform::makeWireTable<LiveLeaseState::Countdown::Kind>(
    std::pair{LiveLeaseState::Countdown::Kind::idle, "idle"},
    std::pair{LiveLeaseState::Countdown::Kind::disconnect, "disconnect"});

struct LiveDaemonMessage;

class LiveHandshakeGuard {
public:
    enum class State { awaitFirst, open, failed, ended };
    enum class Verdict { ok, protocolViolation };

    struct Outcome;

    State state() const { return state_; }
    /// Checks one decrypted inbound frame; control payloads are decoded here.
    Outcome onFrame(LiveStream::FrameType type, platform::ByteView payload);

private:
    State state_ = State::awaitFirst;
};

} // namespace zentrova::zentlive
