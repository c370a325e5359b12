#pragma once
// The answers of the assistant's live calls: opening a desk (the stream id, the daemon's key, the
// offer's expiry, the desk and its lease) and giving its lease back. The values pass through
// unchecked; the session and the key schedule judge them.

#include "platform/JsonFwd.hpp"
#include "platform/runtime/Async.hpp"
#include "zentlive/LiveLease.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zentrova::zent {
struct ZentClient;
}

namespace zentrova::zentlive {

/// The failure codes the assistant's computer gives for the live calls.
struct LiveRpcCode {
    static constexpr std::string_view unsupported = "live-unsupported";
    static constexpr std::string_view displayFailed = "live-display-failed";
    static constexpr std::string_view busy = "live-busy";
    static constexpr std::string_view badToken = "live-bad-token";
    static constexpr std::string_view ownStream = "live-own-stream";
    static constexpr std::string_view notHeld = "live-not-held";
    static constexpr std::string_view replay = "live-replay";
    static constexpr std::string_view clockSkew = "live-clock-skew";
};

struct LiveOpenResult {
    std::string streamID;
    std::string daemonPub; // still base64url text
    std::int64_t expiresMs = 0;
    std::string deskID;
    std::string assistant;
    std::int64_t width = 0;
    std::int64_t height = 0;
    LiveLeaseState::Holder leaseHolder = LiveLeaseState::Holder::none;
    std::int64_t leaseEpoch = 0;
    bool leaseMine = false;

    /// Every member required; a holder word other than "agent" and "human" reads as none.
    static LiveOpenResult decode(const platform::Json& answer);
    friend bool operator==(const LiveOpenResult&, const LiveOpenResult&) = default;
};

struct LiveReleaseResult {
    std::string deskID;
    std::string holder; // as received
    std::int64_t epoch = 0;
    bool released = false;

    static LiveReleaseResult decode(const platform::Json& answer);
    friend bool operator==(const LiveReleaseResult&, const LiveReleaseResult&) = default;
};

// The live desk's calls, each under a deadline of 30 s whatever the client's `timeout` is. Opening
// sends the phone's key and the submission id as unpadded base64url and `now` as whole milliseconds.
platform::Async<LiveOpenResult> liveOpen(const zent::ZentClient& client, std::string machineID,
                                         std::string assistant, LiveQualityProfile quality,
                                         platform::Bytes phonePub, std::string deviceID,
                                         std::optional<std::string> resume, platform::Bytes submissionID,
                                         std::chrono::system_clock::time_point now);
platform::Async<LiveReleaseResult> liveRelease(const zent::ZentClient& client, std::string machineID,
                                               std::string assistant, std::string holdToken,
                                               std::string deviceID);
platform::Async<LiveReleaseResult> liveForceRelease(const zent::ZentClient& client, std::string machineID,
                                                    std::string assistant, platform::Bytes submissionID,
                                                    std::chrono::system_clock::time_point now);

} // namespace zentrova::zentlive
