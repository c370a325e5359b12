#pragma once
// What delivering a text to a session gave: sent, queued with a line to show, or failed with a reason.

#include <string>

namespace zentrova::watch {

struct WatchSendResult {
    enum class Kind { queued, failed, sent };
    Kind kind = Kind::sent;
    /// The line to show (queued) or the reason (failed; possibly a wire text).
    std::string text;

    static WatchSendResult queued(std::string line) { return {Kind::queued, std::move(line)}; }
    static WatchSendResult failed(std::string reason) { return {Kind::failed, std::move(reason)}; }
    static WatchSendResult sent() { return {Kind::sent, {}}; }
    friend bool operator==(const WatchSendResult&, const WatchSendResult&) = default;
};

} // namespace zentrova::watch
