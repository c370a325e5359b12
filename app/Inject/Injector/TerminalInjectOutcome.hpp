#pragma once
// The result of every injector operation that acts on a terminal: refused (not carried out, the screen
// or the request does not allow it now), failed (attempted or prepared, no confirmed effect) or sent
// (carried out and confirmed on screen). Reasons are short kebab-case words, "state:" and a raw
// inject state, or "send:" and a host's reply.

#include <string>

namespace zentrova::app {

struct TerminalInjectOutcome {
    enum class Kind { refused, failed, sent };

    Kind kind = Kind::sent;
    /// Empty for `sent`.
    std::string reason;

    static TerminalInjectOutcome refused(std::string reason) { return {Kind::refused, std::move(reason)}; }
    static TerminalInjectOutcome failed(std::string reason) { return {Kind::failed, std::move(reason)}; }
    static TerminalInjectOutcome sent() { return {Kind::sent, {}}; }

    friend bool operator==(const TerminalInjectOutcome&, const TerminalInjectOutcome&) = default;
};

} // namespace zentrova::app
