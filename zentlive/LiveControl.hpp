/*
 * Declares what passes between the control-frame code and its callers. A received payload becomes
 * one LiveDaemonMessage, whose variant holds exactly one kind of message, and callers test for a
 * kind with as. The guard's Outcome pairs such a message with a verdict on the frame that carried
 * it. LiveControl has only static functions and keeps no state.
 */
#pragma once
// The JSON documents inside control frames. The phone's commands are built by `LiveControl` (compact
// JSON, keys sorted, "v" 1; empty bytes should writing ever fail); the daemon's messages are read by
// `LiveControl::decodeDaemon`, which gives nothing for any document it cannot take whole.

#include "platform/crypto/Bytes.hpp"
#include "zentlive/LiveLease.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace zentrova::zentlive {

// A new kind of message needs its struct, an entry in the variant and a branch in
// liveDecodeObject; without the branch it is never produced.
struct LiveDaemonMessage {
    struct Welcome {
        std::int64_t width = 0;
        std::int64_t height = 0;
        LiveQualityProfile quality = LiveQualityProfile::smooth;
        LiveLeaseState lease;
        friend bool operator==(const Welcome&, const Welcome&) = default;
    };
    struct LeaseState {
        LiveLeaseState lease;
        friend bool operator==(const LeaseState&, const LeaseState&) = default;
    };
    struct LeaseAcquired {
        std::string reqID;
        std::int64_t epoch = 0;
        std::string holdToken;
        friend bool operator==(const LeaseAcquired&, const LeaseAcquired&) = default;
    };
    struct LeaseDenied {
        std::string reqID;
        std::string reason;
        friend bool operator==(const LeaseDenied&, const LeaseDenied&) = default;
    };
    struct LeaseLost {
        std::string reason;
        std::int64_t epoch = 0;
        friend bool operator==(const LeaseLost&, const LeaseLost&) = default;
    };
    struct PauseStatus {
        std::int64_t turns = 0;
        std::int64_t jobs = 0;
        std::int64_t queued = 0;
        friend bool operator==(const PauseStatus&, const PauseStatus&) = default;
    };
    struct Error {
        std::string code;
        // Empty when the daemon's error had no string "reqId".
        std::optional<std::string> reqID;
        friend bool operator==(const Error&, const Error&) = default;
    };
    struct Pong {
        friend bool operator==(const Pong&, const Pong&) = default;
    };
    struct Bye {
        friend bool operator==(const Bye&, const Bye&) = default;
    };

    // Welcome comes first, so a default-constructed message holds a Welcome of size 0 × 0, which
    // the decoder itself never returns.
    std::variant<Welcome, LeaseState, LeaseAcquired, LeaseDenied, LeaseLost, PauseStatus, Error, Pong, Bye>
        value;

    // Null when another kind is held. The pointer leads into this message, so it must not outlive
    // it or be used after the value is replaced.
    template <typename T>
    const T* as() const {
        return std::get_if<T>(&value);
    }

    friend bool operator==(const LiveDaemonMessage&, const LiveDaemonMessage&) = default;
};

// Defined here because its optional needs the complete LiveDaemonMessage. The message is empty for
// a violation, but also for an accepted non-control frame, so check it even when the verdict is
// ok.
struct LiveHandshakeGuard::Outcome {
    Verdict verdict;
    std::optional<LiveDaemonMessage> message;
};

struct LiveControl {
    enum class ReleaseReason { user, closed };

    static platform::Bytes hello(LiveQualityProfile quality, std::int64_t viewportWidth,
                                 std::int64_t viewportHeight, const std::vector<std::string>& caps);
    static platform::Bytes qualitySet(LiveQualityProfile quality);
    static platform::Bytes ping();
    static platform::Bytes bye();
    static platform::Bytes leaseAcquire(const std::string& reqID);
    /// A negative idle time is written as 0.
    static platform::Bytes leaseRenew(std::int64_t epoch, std::int64_t idleMs);
    static platform::Bytes leaseRelease(std::int64_t epoch, ReleaseReason reason);

    /// One daemon document of 1 to 4096 bytes, or nothing.
    static std::optional<LiveDaemonMessage> decodeDaemon(platform::ByteView payload);
};

} // namespace zentrova::zentlive
