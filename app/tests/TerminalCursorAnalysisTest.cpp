#include "app/Screen/TerminalCursorAnalysis.hpp"

#include "app/Inject/Mac/AXTerminalCursorProbe.hpp"

#include <gtest/gtest.h>

namespace zentrova::app {
namespace {

const std::string analysisRule = [] {
    std::string r;
    for (int i = 0; i < 30; ++i)
        r += "\u2500";
    return r;
}();

// "above\n" is 6 units, the rule 31: the first box row starts at 37.
TerminalCursorReading reading(const std::string& boxRows, std::size_t caret) {
    return {"above\n" + analysisRule + "\n" + boxRows + "\n" + analysisRule + "\nfooter", caret};
}

TEST(TerminalCursorAnalysisTest, CaretAtTheStartOfTheBoxText) {
    struct Case {
        std::size_t caret;
        std::optional<bool> expected;
    };
    for (const auto& c : {Case{40, true}, Case{41, false}, Case{37, std::nullopt}})
        EXPECT_EQ(TerminalCursorAnalysis::cursorAtBoxTextStart(reading("\u276F  hi", c.caret)), c.expected)
            << c.caret;
    EXPECT_FALSE(TerminalCursorAnalysis::cursorAtBoxTextStart(reading("\u276F   ", 38)));
    EXPECT_FALSE(TerminalCursorAnalysis::cursorAtBoxTextStart(reading("  hi", 39)));
    EXPECT_FALSE(TerminalCursorAnalysis::cursorAtBoxTextStart({"x\n" + analysisRule + "\n\u276F hi", 5}));
}

TEST(TerminalCursorAnalysisTest, CaretAtTheEndOfTheBoxCountsUTF16Units) {
    // "❯ 你好😀" is 1 + 1 + 2 + 2 = 6 units; its row starts at 37.
    auto wide = [](std::size_t caret) { return reading("\u276F \u4F60\u597D\U0001F600  ", caret); };
    EXPECT_EQ(TerminalCursorAnalysis::cursorAtBoxEnd(wide(43)), true);
    EXPECT_EQ(TerminalCursorAnalysis::cursorAtBoxEnd(wide(42)), false);
    EXPECT_EQ(TerminalCursorAnalysis::cursorAtBoxEnd(wide(45)), true);
    EXPECT_EQ(TerminalCursorAnalysis::cursorAtBoxEnd(wide(46)), std::nullopt);

    // A prompt-only row ends just after the glyph.
    EXPECT_EQ(TerminalCursorAnalysis::cursorAtBoxEnd(reading("\u276F   ", 38)), true);
    EXPECT_EQ(TerminalCursorAnalysis::cursorAtBoxEnd(reading("\u276F   ", 37)), false);

    // Two rows: a caret on the first is not at the end.
    auto twoRows = [](std::size_t caret) { return reading("\u276F one\n  two", caret); };
    EXPECT_EQ(TerminalCursorAnalysis::cursorAtBoxEnd(twoRows(40)), false);
    EXPECT_EQ(TerminalCursorAnalysis::cursorAtBoxEnd(twoRows(48)), true);

    EXPECT_EQ(TerminalCursorAnalysis::cursorAtBoxEnd({"x\n" + analysisRule + "\n\u276F hi", 5}),
              std::nullopt);
    EXPECT_EQ(TerminalCursorAnalysis::cursorAtBoxEnd({analysisRule + "\n" + analysisRule, 0}), std::nullopt);
    EXPECT_EQ(TerminalCursorAnalysis::cursorAtBoxEnd(
                  {"x\r\n" + analysisRule + "\r\n\u276F hi\r\n" + analysisRule, 37}),
              true);
}

TEST(TerminalCursorAnalysisTest, Normalizes) {
    EXPECT_EQ(TerminalCursorAnalysis::normalized("\r\n  \n a \t\u00A0\r\n\r\nb  \n\n \n"), " a\n\nb");
    EXPECT_EQ(TerminalCursorAnalysis::normalized("\n \n\t\n"), "");
}

TEST(TerminalCursorAnalysisTest, TheDesktopTerminalProbeHasNoReading) {
    bool askedForBounds = false;
    AXTerminalCursorProbe probe;
    EXPECT_FALSE(probe.reading("screen", [&] {
        askedForBounds = true;
        return std::optional<std::array<int, 4>>();
    }));
    EXPECT_FALSE(askedForBounds);
}

} // namespace
} // namespace zentrova::app
