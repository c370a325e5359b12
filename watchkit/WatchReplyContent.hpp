#pragma once
// The agent's last reply of a session with the message it answered, sized for the watch, and the
// suggested answers offered as chips.

#include "platform/JsonFwd.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zentrova::watch {

struct WatchReplyContent {
    static constexpr std::int64_t maxReplyBytes = 8192;
    static constexpr std::int64_t maxUserBytes = 512;

    std::string sessionId;
    std::string reply;
    std::optional<std::string> userMessage;
    /// The texts were cut to fit.
    bool truncated = false;

    /// The text within `byteLimit` UTF-8 bytes: whole when it fits, else the longest prefix of whole
    /// scalars within `byteLimit` - 3 bytes and "…"; the flag says whether it was cut.
    static std::pair<std::string, bool> capping(std::string_view text, std::int64_t byteLimit);

    platform::Json encode() const;
    static WatchReplyContent decode(const platform::Json& json);
    friend bool operator==(const WatchReplyContent&, const WatchReplyContent&) = default;
};

struct WatchReplySuggestion {
    static constexpr std::size_t maxChips = 3;
    /// "继续", "可以", "没了，谢谢", localised on every read.
    static std::vector<std::string> finishedChips();
    /// The non-blank options (untrimmed), else the finished chips for a finished turn; at most three.
    static std::vector<std::string> chips(const std::optional<std::vector<std::string>>& questionOptions,
                                          bool finished);
};

} // namespace zentrova::watch
