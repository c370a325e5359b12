#pragma once
// A session's inbox: the phone's pending requests, oldest first, and the stamp that tells the
// computer the phone is looking at the session. Stored sealed with the session's encryptor under
// "terminal.in." + session id and rewritten whole on every change.

#include "kit/Inject/TerminalInjectRequest.hpp"
#include "platform/JsonFwd.hpp"
#include "platform/runtime/Clock.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::kit {

struct TerminalInjectInbox {
    int v = 1;
    /// When the phone last wrote the inbox, milliseconds since 1970; 0 for never.
    std::int64_t watchAt = 0;
    std::vector<TerminalInjectRequest> requests;
    /// Project files whose stamps the phone wants in the status document.
    std::optional<std::vector<std::string>> watchPaths;

    TerminalInjectInbox() = default;
    TerminalInjectInbox(std::int64_t watchStamp, std::vector<TerminalInjectRequest> pending,
                        std::optional<std::vector<std::string>> paths = std::nullopt)
        : watchAt(watchStamp)
        , requests(std::move(pending))
        , watchPaths(std::move(paths)) {}

    /// True while the watch stamp is younger than 30 s (a stamp in the future included); a stamp of
    /// 0, or one too far off to subtract, is not watched.
    bool isWatched(platform::Clock::WallTime now) const;

    friend bool operator==(const TerminalInjectInbox&, const TerminalInjectInbox&) = default;
};

void to_json(platform::Json& j, const TerminalInjectInbox& v);
/// Strict: "v", "watchAt" and "requests" are required, and one undecodable request fails the inbox.
void from_json(const platform::Json& j, TerminalInjectInbox& v);

} // namespace zentrova::kit
