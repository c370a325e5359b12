#pragma once
// What an engine's pass read about agent replies, in transcript order: a reply text at a line, a
// reason to forget the reply seen so far, or the end of the agent's turn.

#include <cstdint>
#include <string>

namespace zentrova::app {

struct MirrorReplySignal {
    enum class Kind { text, clear, finished };
    Kind kind = Kind::clear;
    /// For `text`: the transcript line the reply was read at and its text.
    std::int64_t line = 0;
    std::string text;

    static MirrorReplySignal reply(std::int64_t line, std::string text) {
        return {Kind::text, line, std::move(text)};
    }
    static MirrorReplySignal clear() { return {Kind::clear, 0, {}}; }
    static MirrorReplySignal finished() { return {Kind::finished, 0, {}}; }
    friend bool operator==(const MirrorReplySignal&, const MirrorReplySignal&) = default;
};

} // namespace zentrova::app
