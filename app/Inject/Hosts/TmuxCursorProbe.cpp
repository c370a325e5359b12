/*
 * Finds a pane by the text on its screen and converts its cursor cell into an offset in that text.
 * The wanted text is normalised once, then compared with the last matching pane and after that
 * with the panes of each socket in turn. paneReading fetches and checks one pane, and readingOf
 * does the conversion. A tmux run that fails counts as no match, so the search moves on. The last
 * match is shared between threads under the mutex, which is not held while tmux runs.
 */
#include "app/Inject/Hosts/TmuxCursorProbe.hpp"

#include "app/Screen/ScreenText.hpp"
#include "app/Screen/TerminalCursorAnalysis.hpp"
#include "platform/text/Text.hpp"

#include <charconv>

namespace zentrova::app {

namespace st = screentext;

namespace {

bool inRange(char32_t c, char32_t low, char32_t high) {
    return c >= low && c <= high;
}

// Accepts nothing but digits that fill the whole text: empty text, a sign, a trailing space and a
// value too large for the type all give nothing.
std::optional<std::size_t> number(std::string_view text) {
    std::size_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

bool isPaneId(std::string_view id) {
    return id.size() > 1 && id.front() == '%' && number(id.substr(1));
}

} // namespace

int TmuxCursorProbe::cellWidth(char32_t c) {
    // The zero-width ranges are tested first, so a joiner or variation selector cannot be counted
    // as wide by the emoji test below.
    if (inRange(c, 0x0300, 0x036F) || inRange(c, 0x1AB0, 0x1AFF) || inRange(c, 0x1DC0, 0x1DFF) ||
        inRange(c, 0x20D0, 0x20FF) || inRange(c, 0xFE00, 0xFE0F) || inRange(c, 0xFE20, 0xFE2F) ||
        c == 0x200B || c == 0x200C || c == 0x200D || inRange(c, 0xE0100, 0xE01EF))
        return 0;
    if (inRange(c, 0x1100, 0x115F) || inRange(c, 0x2E80, 0x303E) || inRange(c, 0x3041, 0x33FF) ||
        inRange(c, 0x3400, 0x4DBF) || inRange(c, 0x4E00, 0x9FFF) || inRange(c, 0xA000, 0xA4CF) ||
        inRange(c, 0xAC00, 0xD7A3) || inRange(c, 0xF900, 0xFAFF) || inRange(c, 0xFE30, 0xFE4F) ||
        inRange(c, 0xFF00, 0xFF60) || inRange(c, 0xFFE0, 0xFFE6) || inRange(c, 0x20000, 0x3FFFD) ||
        platform::text::isEmojiPresentation(c))
        return 2;
    return 1;
}

TerminalCursorReading TmuxCursorProbe::readingOf(const std::string& capture, std::size_t cursorX,
                                                 std::size_t cursorY) {
    auto rows = st::splitLines(st::withoutCR(capture));
    // Adds empty rows until the cursor's row exists, so the indexing below stays in range when the
    // capture has fewer lines.
    while (rows.size() <= cursorY)
        rows.emplace_back();
    std::size_t caret = 0;
    // Code points above 0xFFFF take two UTF-16 units. For rows "ab" and "cd" with the cursor at x
    // 1, y 1, the row above gives 2, its newline 1 and the "c" 1, so the caret is 4.
    for (std::size_t i = 0; i < cursorY; ++i)
        for (char32_t c : platform::text::codePoints(rows[i]))
            caret += c > 0xFFFF ? 2 : 1;
    // One newline for each row above the cursor, matching the join at the end.
    caret += cursorY;
    std::size_t cells = 0;
    for (char32_t c : platform::text::codePoints(rows[cursorY])) {
        int width = cellWidth(c);
        // Stops at the first visible character at or past the cell. Zero-width marks there are
        // still taken, so the caret does not fall between a letter and its accent: "e" plus a
        // combining accent with the cursor at 1 gives 2.
        if (cells >= cursorX && width > 0)
            break;
        cells += static_cast<std::size_t>(width);
        caret += c > 0xFFFF ? 2 : 1;
    }
    // For the row "$" with the cursor at 2, one space is added and the caret moves from 1 to 2, so
    // it always lies within the returned text.
    if (cells < cursorX) {
        rows[cursorY].append(cursorX - cells, ' ');
        caret += cursorX - cells;
    }
    return {st::join(rows, "\n"), caret};
}

std::optional<TerminalCursorReading> TmuxCursorProbe::paneReading(const Pane& pane,
                                                                  const std::string& wanted) const {
    std::string output;
    try {
        // Cursor and screen come from one run; with two, the cursor could belong to a later screen
        // than the rows.
        output = tmux_->run(pane.socket,
                            {"display-message", "-p", "-t", pane.id, "#{cursor_x} #{cursor_y}", ";",
                             "capture-pane", "-p", "-t", pane.id},
                            std::nullopt);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    std::size_t newline = output.find('\n');
    if (newline == std::string::npos)
        return std::nullopt;
    std::string_view head = std::string_view(output).substr(0, newline);
    std::size_t space = head.find(' ');
    if (space == std::string_view::npos)
        return std::nullopt;
    auto x = number(head.substr(0, space));
    auto y = number(head.substr(space + 1));
    std::string capture = output.substr(newline + 1);
    // The comparison uses the normalised capture, but readingOf gets the raw one, because cursor
    // cells refer to the rows as tmux shows them.
    if (!x || !y || !TerminalCursorAnalysis::normalized(capture).ends_with(wanted))
        return std::nullopt;
    return readingOf(capture, *x, *y);
}

// The bounds are not used: a pane is recognised by its text alone.
std::optional<TerminalCursorReading> TmuxCursorProbe::reading(std::string_view matching,
                                                              const Bounds&) const {
    std::string wanted = TerminalCursorAnalysis::normalized(matching);
    // An empty text must stop here, since every capture ends with it and the first pane tried
    // would match.
    if (wanted.empty() || !tmux_)
        return std::nullopt;
    std::optional<Pane> last;
    {
        // Copied out in a short scope, so the lock is released before tmux is asked.
        std::lock_guard lock(mutex_);
        last = last_;
    }
    if (last)
        if (auto found = paneReading(*last, wanted))
            return found;
    for (const std::string& socket : tmux_->sockets()) {
        std::string panes;
        try {
            panes = tmux_->run(socket, {"list-panes", "-a", "-F", "#{pane_id}"}, std::nullopt);
        } catch (const std::exception&) {
            continue;
        }
        for (const std::string& line : st::splitLines(panes)) {
            Pane pane{socket, st::trimWhite(line)};
            // Skips blank or unexpected lines, so only "%" followed by a number is passed to tmux
            // as a target.
            if (!isPaneId(pane.id))
                continue;
            if (auto found = paneReading(pane, wanted)) {
                std::lock_guard lock(mutex_);
                // Replaced only on a match; a search that finds nothing keeps the earlier pane as
                // the next first try.
                last_ = pane;
                return found;
            }
        }
    }
    return std::nullopt;
}

} // namespace zentrova::app
