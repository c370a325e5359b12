#pragma once
// Turns the raw text the injector types (literal characters, control keys, cursor sequences and
// bracketed pastes) into tmux steps; text that tmux cannot reproduce exactly is refused whole.

#include "app/Inject/Hosts/TmuxStep.hpp"

#include <optional>
#include <string_view>
#include <vector>

namespace zentrova::app {

struct TmuxPayload {
    /// The steps of `text`, with a final "Enter" when `appendReturn`; nothing when a scalar has no
    /// tmux key (Control-A, a bare CSI) or a bracketed paste is not closed.
    static std::optional<std::vector<TmuxStep>> steps(std::string_view text, bool appendReturn);
};

} // namespace zentrova::app
