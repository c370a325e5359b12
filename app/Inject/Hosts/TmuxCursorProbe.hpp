#pragma once
// Reads the caret of the tmux pane that shows a given screen text: the pane whose normalised capture
// ends with the text, its rows and its cursor cell read in one tmux invocation, the cell turned into a
// UTF-16 offset (a wide character takes two cells, a combining mark none). The pane that matched
// last is tried first; the servers' panes are listed only when it no longer shows the text.

#include "app/Inject/Hosts/TmuxCommandRunning.hpp"
#include "app/Screen/TerminalCursorProbing.hpp"

#include <memory>
#include <mutex>
#include <string>

namespace zentrova::app {

class TmuxCursorProbe final : public TerminalCursorProbing {
public:
    explicit TmuxCursorProbe(std::shared_ptr<const TmuxCommandRunning> tmux)
        : tmux_(std::move(tmux)) {}

    std::optional<TerminalCursorReading> reading(std::string_view matching,
                                                 const Bounds& bounds) const override;

    /// The screen cells a scalar takes: 2 for wide and emoji characters, 0 for combining marks and
    /// joiners, 1 for the rest.
    static int cellWidth(char32_t c);
    /// The reading of one pane from its capture and cursor cell; the cursor row is padded with spaces
    /// when the cell lies past its text (tmux drops trailing blanks).
    static TerminalCursorReading readingOf(const std::string& capture, std::size_t cursorX,
                                           std::size_t cursorY);

private:
    struct Pane {
        std::string socket;
        std::string id;
    };
    /// The pane's reading when its capture ends with `wanted`; nullopt when it does not or tmux fails.
    std::optional<TerminalCursorReading> paneReading(const Pane& pane, const std::string& wanted) const;

    std::shared_ptr<const TmuxCommandRunning> tmux_;
    mutable std::mutex mutex_;
    mutable std::optional<Pane> last_;
};

} // namespace zentrova::app
