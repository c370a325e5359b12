#pragma once
// The reply preview of one mirrored session: the latest agent reply waits for its turn to end, then
// is published as the "replyPreview" of the relay session's encrypted metadata, retried a few times
// with growing pauses. Kept in the session's state record, so a reply finished just before a restart
// is still published.

#include "app/Sessions/MirrorReplySignal.hpp"
#include "platform/JsonFwd.hpp"
#include "platform/runtime/Async.hpp"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::kit {
class MirrorSessionWriter;
}

namespace zentrova::app {

class MirrorPresence;
struct MirrorSessionState;

struct MirrorReplyTracker {
    using WallTime = std::chrono::system_clock::time_point;

    struct Receipt {
        /// The relay's sequence number of the message carrying the reply line.
        std::int64_t sequence = 0;
        std::int64_t line = 0;
        WallTime receivedAt;
        friend bool operator==(const Receipt&, const Receipt&) = default;
    };

    struct Delivery {
        Receipt receipt;
        /// The excerpt, when the reply became ready in this very call.
        std::optional<std::string> text;
    };

    /// Pauses before the next attempt, by the number of failures so far.
    static constexpr std::chrono::seconds retryPauses[] = {std::chrono::seconds(3), std::chrono::seconds(15),
                                                           std::chrono::seconds(60),
                                                           std::chrono::seconds(180)};
    /// A waiting reply older than this is forgotten.
    static constexpr std::chrono::seconds waitingLifetime{300};

    std::string sessionID;
    std::optional<Receipt> waiting;
    std::optional<Receipt> ready;
    std::int64_t failures = 0;
    std::optional<WallTime> retryAfter;

    /// One pass of a session's reply preview: applies the signals to the state's tracker and, when a
    /// reply is due, publishes it through the writer over the presence, counting a failure (or the
    /// task's cancellation) as one failed attempt. `state` must stay alive until the call returns.
    /// Never fails. Without a relay session or a presence the state is left alone.
    static platform::Async<void>
    sync(std::vector<MirrorReplySignal> signals, std::map<std::string, std::int64_t> sequences,
         MirrorSessionState& state, std::string nativeID, std::string keyID, std::string machine,
         WallTime now, const kit::MirrorSessionWriter& writer, std::shared_ptr<MirrorPresence> presence);

    /// Applies a pass's signals; `sequences` maps the local ids appended in the pass to their relay
    /// sequence numbers. Returns the reply to publish now, if any.
    std::optional<Delivery> consume(const std::vector<MirrorReplySignal>& signals,
                                    const std::map<std::string, std::int64_t>& sequences,
                                    const std::string& nativeID, WallTime now);
    /// Records one failed attempt; after the fifth the reply is given up.
    void deferDelivery(WallTime now);

    /// One line of at most 80 characters, or nothing for text that is no prose (JSON, markup, code).
    static std::optional<std::string> excerpt(const std::string& text);
    /// The excerpt of a mirrored assistant record without tool use; nothing for any other record.
    static std::optional<std::string> restoredText(const std::string& record);

    platform::Json encode() const;
    /// Strict; throws platform::JsonError.
    static MirrorReplyTracker decode(const platform::Json& json);

    friend bool operator==(const MirrorReplyTracker&, const MirrorReplyTracker&) = default;
};

} // namespace zentrova::app
