/*
 * Checks how a caret given as a terminal cell becomes a UTF-16 offset into the screen text, and
 * how the probe finds the pane that shows a given screen. A fake runner stands in for tmux: tests
 * fill its tables of panes and screens, and it records the arguments of each command. That record
 * shows which pane was asked and whether the remembered one was tried first.
 */
#include "app/Inject/Hosts/TmuxCursorProbe.hpp"

#include "app/Inject/Hosts/TerminalScriptError.hpp"
#include "app/Screen/TerminalCursorAnalysis.hpp"

#include <gtest/gtest.h>

#include <map>

namespace zentrova::app {
namespace {

// Each of the 30 characters is one UTF-16 unit but three bytes in UTF-8, so a rule row with its
// line feed adds 31 to an offset.
const std::string tmuxRule = [] {
    std::string r;
    for (int i = 0; i < 30; ++i)
        r += "\u2500";
    return r;
}();

// Answers list-panes and the combined cursor and capture command from a table per socket and pane.
class FakeTmux final : public TmuxCommandRunning {
public:
    std::map<std::string, std::string> panes;
    std::map<std::string, std::string> screens;
    mutable std::vector<std::vector<std::string>> calls;

    std::vector<std::string> sockets() const override { return {"/tmp/a", "/tmp/b"}; }
    std::string run(const std::string& socket, const std::vector<std::string>& arguments,
                    const std::optional<std::string>&) const override {
        calls.push_back(arguments);
        if (arguments.front() == "list-panes") {
            auto it = panes.find(socket);
            // Only /tmp/b gets panes in the test, so listing /tmp/a fails and the probe has to
            // carry on with the next socket.
            if (it == panes.end())
                throw TerminalScriptError::failed("no server");
            return it->second;
        }
        // The pane id is the fourth argument of the combined command. A pane without a table entry
        // makes at() throw.
        return screens.at(socket + " " + arguments[3]);
    }
};

TEST(TmuxCursorProbeTest, FindsThePaneThatShowsTheScreenAndReadsItsCaret) {
    auto tmux = std::make_shared<FakeTmux>();
    const std::string box = "above\n" + tmuxRule + "\n\u276F \u4F60\u597D\n" + tmuxRule + "\n";
    tmux->panes["/tmp/b"] = "%1\n%7\nbogus\n";
    tmux->screens["/tmp/b %1"] = "0 0\nsomething else\n";
    // The caret sits after the two wide characters: cells 2 + 2 + 2.
    tmux->screens["/tmp/b %7"] = "6 2\n" + box;
    TmuxCursorProbe probe(tmux);

    // The extra line break in front and the blanks behind must not prevent the match.
    auto reading = probe.reading("\r\n" + box + "  \n", {});
    ASSERT_TRUE(reading);
    // "above" and its line feed give 6, the rule row 31, and the prompt sign, space and two wide
    // characters 4, so the caret is at 41.
    EXPECT_EQ(reading->caret, 6u + 31u + 4u);
    EXPECT_EQ(TerminalCursorAnalysis::cursorAtBoxEnd(*reading), true);
    EXPECT_EQ(tmux->calls.back(),
              (std::vector<std::string>{"display-message", "-p", "-t", "%7", "#{cursor_x} #{cursor_y}", ";",
                                        "capture-pane", "-p", "-t", "%7"}));

    EXPECT_FALSE(probe.reading("not on any pane", {}));
    EXPECT_FALSE(probe.reading(" \n ", {}));

    // The pane that matched is read first, alone; when it shows something else the panes are listed.
    tmux->calls.clear();
    ASSERT_TRUE(probe.reading(box, {}));
    EXPECT_EQ(tmux->calls.size(), 1u);
    // The two panes swap roles, so the remembered %7 no longer matches and the search must end at
    // %1.
    tmux->screens["/tmp/b %7"] = "0 0\nthe agent quit\n";
    tmux->screens["/tmp/b %1"] = "6 2\n" + box;
    tmux->calls.clear();
    reading = probe.reading(box, {});
    ASSERT_TRUE(reading);
    EXPECT_EQ(reading->caret, 6u + 31u + 4u);
    EXPECT_EQ(tmux->calls.back().at(3), "%1");
    EXPECT_GT(tmux->calls.size(), 1u);
}

TEST(TmuxCursorProbeTest, TurnsCellsIntoUTF16Offsets) {
    struct Case {
        std::string row;
        std::size_t cell;
        std::size_t offset;
    };
    // The emoji takes two cells and two UTF-16 units, a wide Chinese character two cells but one
    // unit, and a combining accent no cell but one unit. Cell 1 after the accented e is therefore
    // offset 2.
    const Case cases[] = {
        {"\u276F hi", 2, 2}, {"\u276F \U0001F600x", 4, 4}, {"e\u0301x", 1, 2}, {"\u4F60\u597D", 2, 1},
        {"\u276F", 2, 2},
    };
    for (const auto& c : cases) {
        auto reading = TmuxCursorProbe::readingOf("top\n" + c.row + "\n", c.cell, 1);
        // The 4 covers "top" and its line feed, which precede the row.
        EXPECT_EQ(reading.caret, 4 + c.offset) << c.row;
    }
    // A caret past the row's text pads the row, so that it stays on the row.
    auto padded = TmuxCursorProbe::readingOf(tmuxRule + "\n\u276F\n" + tmuxRule, 2, 1);
    EXPECT_EQ(padded.caret, 31u + 2u);
    EXPECT_EQ(TerminalCursorAnalysis::cursorAtBoxEnd(padded), true);
    EXPECT_EQ(TmuxCursorProbe::cellWidth(U'\u0301'), 0);
    EXPECT_EQ(TmuxCursorProbe::cellWidth(U'\uAC00'), 2);
    EXPECT_EQ(TmuxCursorProbe::cellWidth(U'a'), 1);
}

} // namespace
} // namespace zentrova::app
