#pragma once
// The lines of one text node at a width, laid out the same way for measuring and for painting:
// wrapped between words (between any two Chinese characters), inside a word only where it is wider
// than its line, cut to the line limit with an ellipsis at the truncation mode's end, and shrunk
// down to the minimum scale factor before it is cut.

#include "platform/ui/Node.hpp"

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

class QPainter;

namespace zentrova::ui::qt {

class QtTextBlock {
public:
    QtTextBlock(const std::string& text, const Environment& env, std::optional<double> width);

    /// The block of `text` at `width` in the text attributes of `env`, laid out once and kept for the
    /// next measure or paint of the same text (shaping is what a layout pass spends most on, and a
    /// scroll step lays the same rows out again). The most recently used blocks are kept, at most
    /// `sharedCapacity`.
    static std::shared_ptr<const QtTextBlock> shared(const std::string& text, const Environment& env,
                                                     std::optional<double> width);
    static constexpr std::size_t sharedCapacity = 4096;
    /// How many blocks are kept now.
    static std::size_t sharedCount();

    Size size() const { return size_; }
    /// Whether the block leaves part of its text out: lines past its line limit, or an ellipsis on
    /// its last line.
    bool cut() const { return cut_; }
    /// Whether a line of the block ends inside a word (after a hyphen or a slash, or anywhere), as a
    /// word or a version number wider than the block does, not after a space or beside a Chinese
    /// character.
    bool brokenInWord() const { return brokenInWord_; }
    void paint(QPainter& painter, const QRectF& rect, const QColor& color) const;

private:
    struct Line {
        QString text;
        double width;
    };
    /// One line of the text as the layout broke it: where it starts, how long it is, how wide.
    struct LineSpan {
        int start, length;
        double width;
    };
    struct Breaks;
    void layOut(const QString& text, const Breaks& breaks, const Environment& env,
                std::optional<double> width, double scale);
    /// The lines `text` breaks into at `width` in the block's font, before any line limit.
    std::vector<LineSpan> breakLines(const QString& text, const Breaks& breaks,
                                     std::optional<double> width) const;
    static std::vector<LineSpan> layOutLines(const QString& text, const QFont& font,
                                             std::optional<double> width);
    std::size_t lineCount(const QString& text, const Breaks& breaks, double width) const;

    QFont font_;
    std::vector<Line> lines_;
    double lineHeight_ = 0;
    double ascent_ = 0;
    TextAlignment alignment_ = TextAlignment::leading;
    Size size_;
    bool cut_ = false;
    bool brokenInWord_ = false;
};

} // namespace zentrova::ui::qt
