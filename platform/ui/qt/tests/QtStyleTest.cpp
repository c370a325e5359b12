/*
 * Checks how the Qt layer turns symbols, fonts, texts and file names into something drawable.
 * Expected values come from measured pixels and metrics, so the results depend on the icon themes
 * and fonts installed, and some assertions name the package to install. The text block tests
 * compare blocks with one another, not with fixed sizes, which keeps them valid for different
 * fonts.
 */
#include "platform/ui/qt/QtStyle.hpp"

#include "platform/ui/SymbolCatalog.hpp"
#include "platform/ui/Views.hpp"
#include "platform/ui/qt/QtTextBlock.hpp"
#include "platform/ui/qt/tests/OffscreenDesktop.hpp"

#include <QFontMetricsF>
#include <QPainter>
#include <QRawFont>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

using namespace zentrova::ui;
using namespace zentrova::ui::qt;

class QtStyleTest : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, because fonts, pixmaps and theme icons need a
    // running Qt application.
    static void SetUpTestSuite() { OffscreenDesktop::use(); }
};

TEST_F(QtStyleTest, MappedSymbolsDrawTheirIconAndUnknownOnesAPlaceholder) {
    QImage icon = QtStyle::symbolImage("chevron.left", 16, Qt::red, 1);
    ASSERT_FALSE(icon.isNull()) << "the symbolic icon theme is not installed (scripts/packages.txt)";
    int painted = 0;
    // Pixels with little alpha are passed over: colour recovered from a faint edge is too
    // imprecise to compare.
    for (int y = 0; y < icon.height(); ++y)
        for (int x = 0; x < icon.width(); ++x)
            if (QColor c = icon.pixelColor(x, y); c.alpha() > 16) {
                ++painted;
                EXPECT_GE(c.red(), 240); // the icon's shape in the foreground colour
                EXPECT_LE(c.green(), 16);
            }
    // Without this count an entirely transparent image would pass, as the colour checks above
    // would never run.
    EXPECT_GT(painted, 10);
    // An unknown symbol gives a null image here; the placeholder comes only from paintSymbol,
    // tested next.
    EXPECT_TRUE(QtStyle::symbolImage("no.such.symbol", 16, Qt::red, 1).isNull());

    QImage canvas(20, 20, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QPainter p(&canvas);
    QtStyle::paintSymbol(p, "no.such.symbol", QRectF(0, 0, 20, 20), Qt::black);
    p.end();
    EXPECT_GT(qAlpha(canvas.pixel(0, 10)), 0); // the placeholder's outline is visible
}

// A symbol's picture fills its box as a symbol does: one drawn as a small square in the middle of its
// box reads as the placeholder of a missing picture.
TEST_F(QtStyleTest, EverySymbolsPictureSpansMostOfItsBox) {
    for (auto symbol : SymbolCatalog::symbols()) {
        const QImage icon = QtStyle::symbolImage(std::string(symbol), 32, Qt::black, 1);
        ASSERT_FALSE(icon.isNull()) << symbol;
        // The bounds start inside out, so the first inked pixel sets all four. If nothing is inked
        // in a 32-pixel image, the span is -1 - 32 + 1 = -32 and the check fails.
        int left = icon.width(), right = -1, top = icon.height(), bottom = -1;
        for (int y = 0; y < icon.height(); ++y)
            for (int x = 0; x < icon.width(); ++x)
                if (qAlpha(icon.pixel(x, y)) > 64) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
        // Both bounds are inclusive, hence the 1: ink from column 4 to 27 spans 24. The longer
        // side counts, so a flat symbol such as a dash can pass.
        const int span = std::max(right - left, bottom - top) + 1;
        EXPECT_GE(span, icon.width() / 2) << symbol << " spans " << span << " of " << icon.width();
    }
}

TEST_F(QtStyleTest, ChineseTextHasGlyphsAndWrapsWithinTheWidth) {
    QFont font = QtStyle::font(Font::system(12));
    // Asks for the font that serves Simplified Chinese, which may be a fallback and not the family
    // the style names.
    QRawFont raw = QRawFont::fromFont(font, QFontDatabase::SimplifiedChinese);
    ASSERT_TRUE(raw.isValid());
    EXPECT_TRUE(raw.supportsCharacter(QChar(0x8BBE))) << "no CJK font is installed (fonts-noto-cjk)"; // 设

    Environment env;
    env.font = Font::system(12);
    QtTextBlock oneLine("把终端里运行的会话同步到手机", env, std::nullopt);
    QtTextBlock wrapped("把终端里运行的会话同步到手机", env, 60.0);
    EXPECT_GT(oneLine.size().width, 60);
    EXPECT_LE(wrapped.size().width, 60);
    // The text has 14 full-width characters of about 12 each, some 168 in one line. A width of 60
    // holds at most five of them, so it takes at least three lines.
    EXPECT_GE(wrapped.size().height, 3 * oneLine.size().height);
    // With a limit of one line, the same text at the same width must be as tall as the unwrapped
    // one.
    env.lineLimit = 1;
    QtTextBlock cut("把终端里运行的会话同步到手机", env, 60.0);
    EXPECT_EQ(cut.size().height, oneLine.size().height);
}

TEST_F(QtStyleTest, SharedTextBlocksAreReusedOnlyForTheSameTextAttributesAndWidth) {
    Environment env;
    env.font = Font::system(12);
    const std::string text = "把终端里运行的会话同步到手机";
    const auto first = QtTextBlock::shared(text, env, 60.0);
    // Compares the handles, not the contents: the second request must return the very same block.
    EXPECT_EQ(QtTextBlock::shared(text, env, 60.0), first);
    EXPECT_EQ(first->size(), QtTextBlock(text, env, 60.0).size());
    // Anything the lines depend on makes another block.
    struct Case {
        const char* name;
        std::function<void(Environment&, std::string&, std::optional<double>&)> change;
    };
    // Each case changes a single input of the request. Some, such as 61 instead of 60, may well
    // give the same lines, yet they must still count as different.
    const std::vector<Case> cases = {
        {"text", [](Environment&, std::string& t, std::optional<double>&) { t += "。"; }},
        {"width", [](Environment&, std::string&, std::optional<double>& w) { w = 61.0; }},
        {"no width", [](Environment&, std::string&, std::optional<double>& w) { w.reset(); }},
        {"size", [](Environment& e, std::string&, std::optional<double>&) { e.font.size = 13; }},
        {"weight",
         [](Environment& e, std::string&, std::optional<double>&) { e.font.weight = FontWeight::bold; }},
        {"design", [](Environment& e, std::string&,
                      std::optional<double>&) { e.font.design = FontDesign::monospaced; }},
        {"line limit", [](Environment& e, std::string&, std::optional<double>&) { e.lineLimit = 1; }},
        {"minimum lines", [](Environment& e, std::string&, std::optional<double>&) { e.minimumLines = 4; }},
        {"scale", [](Environment& e, std::string&, std::optional<double>&) { e.minimumScaleFactor = 0.5; }},
        {"alignment", [](Environment& e, std::string&,
                         std::optional<double>&) { e.multilineTextAlignment = TextAlignment::center; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh copies for each case, so that one change does not carry over into the next.
        Environment other = env;
        std::string otherText = text;
        std::optional<double> width = 60.0;
        c.change(other, otherText, width);
        const auto block = QtTextBlock::shared(otherText, other, width);
        EXPECT_NE(block, first);
        // A new block is not enough: it must also measure like one built directly from the changed
        // inputs, which fails if a change reached the cache's key but not the layout.
        EXPECT_EQ(block->size(), QtTextBlock(otherText, other, width).size());
    }
    // The least recently used blocks go once the cache is full; the count stays bounded.
    for (std::size_t i = 0; i < QtTextBlock::sharedCapacity + 10; ++i)
        QtTextBlock::shared("行 " + std::to_string(i), env, 60.0);
    // Ten more distinct texts than the cache holds were requested, so it is exactly full and the
    // first block, unused since, has been pushed out. Requesting it again must build another.
    EXPECT_EQ(QtTextBlock::sharedCount(), QtTextBlock::sharedCapacity);
    EXPECT_NE(QtTextBlock::shared(text, env, 60.0), first);
}

TEST_F(QtStyleTest, FontSizesArePointsOnScreen) {
    QFontMetricsF small(QtStyle::font(Font::system(10)));
    QFontMetricsF large(QtStyle::font(Font::system(20)));
    // Doubling the size should about double the line height; the tolerance leaves room for
    // rounding in the font's metrics.
    EXPECT_NEAR(large.height() / small.height(), 2.0, 0.25);
    // pixelSize is -1 for a font whose size was set in points, so QFontInfo then supplies the size
    // resolved for the screen. Either way, size 12 must come to about 12 pixels.
    EXPECT_NEAR(QtStyle::font(Font::system(12)).pixelSize() > 0
                    ? QtStyle::font(Font::system(12)).pixelSize()
                    : QFontInfo(QtStyle::font(Font::system(12))).pixelSize(),
                12, 1);
}

TEST_F(QtStyleTest, FilesGetTheThemesIconForTheirTypeByName) {
    // Neither file exists: the type comes from the name alone.
    for (const char* path : {"/nowhere/report.pdf", "/nowhere/notes.txt", "/nowhere/photo.png"}) {
        const QIcon icon = QtStyle::fileIcon(path);
        ASSERT_FALSE(icon.isNull()) << path
                                    << ": the desktop icon theme is not installed (scripts/packages.txt)";
        // An icon can be non-null and still have no picture to give, so one is rendered too.
        EXPECT_FALSE(icon.pixmap(22, 22).isNull()) << path;
    }
}
