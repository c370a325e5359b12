#include "platform/ui/qt/QtTextBlock.hpp"

#include "platform/ui/qt/QtStyle.hpp"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <cmath>
#include <cstring>
#include <list>
#include <string_view>
#include <unordered_map>

namespace zentrova::ui::qt {

namespace {

Qt::TextElideMode elideMode(TruncationMode m) {
    switch (m) {
    case TruncationMode::head:
        return Qt::ElideLeft;
    case TruncationMode::middle:
        return Qt::ElideMiddle;
    case TruncationMode::tail:
        return Qt::ElideRight;
    }
    return Qt::ElideRight;
}

/// The blocks laid out last, by everything their lines depend on; the least recently used goes first.
class TextBlockCache {
public:
    std::shared_ptr<const QtTextBlock> get(const std::string& text, const Environment& env,
                                           std::optional<double> width) {
        std::string key = keyOf(text, env, width);
        if (auto it = index_.find(key); it != index_.end()) {
            order_.splice(order_.begin(), order_, it->second);
            return it->second->block;
        }
        auto block = std::make_shared<const QtTextBlock>(text, env, width);
        order_.push_front({std::move(key), block});
        index_.emplace(order_.front().key, order_.begin());
        while (order_.size() > QtTextBlock::sharedCapacity) {
            index_.erase(order_.back().key);
            order_.pop_back();
        }
        return block;
    }
    std::size_t size() const { return order_.size(); }

private:
    struct Entry {
        std::string key;
        std::shared_ptr<const QtTextBlock> block;
    };

    template <typename T>
    static void append(std::string& key, const T& value) {
        char bytes[sizeof(T)];
        std::memcpy(bytes, &value, sizeof(T));
        key.append(bytes, sizeof(T));
    }

    static std::string keyOf(const std::string& text, const Environment& env, std::optional<double> width) {
        std::string key;
        key.reserve(text.size() + 64);
        append(key, env.font.size);
        append(key, static_cast<int>(env.font.weight));
        append(key, static_cast<int>(env.font.design));
        append(key, env.font.monospacedDigits);
        append(key, width.value_or(-1.0));
        append(key, env.lineLimit.value_or(-1));
        append(key, env.minimumLines);
        append(key, static_cast<int>(env.multilineTextAlignment));
        append(key, static_cast<int>(env.truncationMode));
        append(key, env.minimumScaleFactor);
        // Point sizes follow the screen's logical resolution.
        const QScreen* screen = QGuiApplication::primaryScreen();
        append(key, screen ? screen->logicalDotsPerInchY() : 96.0);
        key += text;
        return key;
    }

    std::list<Entry> order_;
    std::unordered_map<std::string_view, std::list<Entry>::iterator> index_;
};

TextBlockCache& textBlockCache() {
    static TextBlockCache cache;
    return cache;
}

/// Whether `c` is part of a word of a script that separates its words with spaces: not a space, not
/// a wide character (Chinese, Japanese or Korean, between any two of which a line may break).
bool spacedWordCharacter(QChar c) {
    const char16_t u = c.unicode();
    if (c.isSpace() || c.isSurrogate())
        return false;
    const bool wide = (u >= 0x1100 && u <= 0x115F) || (u >= 0x2E80 && u <= 0xA4CF) ||
                      (u >= 0xAC00 && u <= 0xD7A3) || (u >= 0xF900 && u <= 0xFAFF) ||
                      (u >= 0xFE30 && u <= 0xFE4F) || (u >= 0xFF00 && u <= 0xFF60) ||
                      (u >= 0xFFE0 && u <= 0xFFE6);
    return !wide;
}

} // namespace

/// Where the lines of a text may break: the line breaking rules' breaks, of which those between words
/// (after a space, beside a Chinese character) are taken first; the rules also break inside a word
/// after a hyphen or a slash ("7.3.0-fc-" / "v793", "GNU/" / "Linux"), which only a word wider than
/// its line takes.
struct QtTextBlock::Breaks {
    explicit Breaks(const QString& s) {
        betweenWords.assign(static_cast<std::size_t>(s.size()) + 1, false);
        QTextBoundaryFinder rules(QTextBoundaryFinder::Line, s);
        std::vector<int> inside;
        for (qsizetype p = rules.toNextBoundary(); p > 0 && p < s.size(); p = rules.toNextBoundary()) {
            if (spacedWordCharacter(s.at(p - 1)) && spacedWordCharacter(s.at(p)))
                inside.push_back(static_cast<int>(p));
            else
                betweenWords[static_cast<std::size_t>(p)] = true;
        }
        if (inside.empty())
            return;
        // A word joiner at each break inside a word keeps the layout from taking it.
        joined.reserve(s.size() + static_cast<qsizetype>(inside.size()));
        std::size_t next = 0;
        for (qsizetype i = 0; i < s.size(); ++i) {
            if (next < inside.size() && inside[next] == i) {
                joined += QChar(0x2060);
                positions.push_back(static_cast<int>(i));
                ++next;
            }
            joined += s.at(i);
            positions.push_back(static_cast<int>(i));
        }
        positions.push_back(static_cast<int>(s.size()));
    }

    /// Whether a line that ends at `end` of the text ends between words, or at an explicit line break.
    /// The layout breaks after any space, also where the rules keep the space with what follows it
    /// (" /home", " )").
    bool endsBetweenWords(const QString& s, int end) const {
        return end <= 0 || end >= s.size() || s.at(end - 1).isSpace() ||
               betweenWords[static_cast<std::size_t>(end)];
    }

    std::vector<bool> betweenWords; // by position in the text
    QString joined;                 // the text with its breaks inside words held, when it has any
    std::vector<int> positions;     // of each position of `joined` in the text
};

std::vector<QtTextBlock::LineSpan> QtTextBlock::layOutLines(const QString& s, const QFont& font,
                                                            std::optional<double> width) {
    QTextLayout layout(s, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    std::vector<QtTextBlock::LineSpan> lines;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width.value_or(1e7));
        lines.push_back({line.textStart(), line.textLength(), line.naturalTextWidth()});
    }
    layout.endLayout();
    return lines;
}

std::shared_ptr<const QtTextBlock> QtTextBlock::shared(const std::string& text, const Environment& env,
                                                       std::optional<double> width) {
    return textBlockCache().get(text, env, width);
}

std::size_t QtTextBlock::sharedCount() {
    return textBlockCache().size();
}

QtTextBlock::QtTextBlock(const std::string& text, const Environment& env, std::optional<double> width)
    : alignment_(env.multilineTextAlignment) {
    QString s = QString::fromStdString(text);
    s.replace(QChar('\n'), QChar::LineSeparator);
    const Breaks breaks(s);
    const double minScale = std::clamp(env.minimumScaleFactor, 0.1, 1.0);
    // Text with a line limit shrinks towards its minimum scale before it is cut.
    for (double scale = 1.0;; scale = std::max(minScale, scale - 0.05)) {
        layOut(s, breaks, env, width, scale);
        if (scale <= minScale)
            break;
        bool fits = true;
        if (env.lineLimit) {
            // Words and versions whole, as the lines take them while they can.
            QTextLayout probe(breaks.joined.isEmpty() ? s : breaks.joined, font_);
            probe.beginLayout();
            int count = 0;
            while (true) {
                QTextLine line = probe.createLine();
                if (!line.isValid())
                    break;
                line.setLineWidth(width.value_or(1e7));
                ++count;
                if (width && line.naturalTextWidth() > *width + 0.01)
                    fits = false;
            }
            probe.endLayout();
            if (count > *env.lineLimit)
                fits = false;
        }
        if (fits || !env.lineLimit || minScale >= 1)
            break;
    }
    // The block is painted at the width it chose, not at the one it was offered; laid out again at
    // its widest line a wrapped text can break otherwise (a line that just fitted no longer does)
    // and take a line more than its height holds. It then keeps the width it was offered.
    if (width && std::isfinite(*width) && size_.width < *width && (lines_.size() > 1 || cut_) &&
        lineCount(s, breaks, size_.width) != lineCount(s, breaks, *width))
        size_.width = *width;
}

std::vector<QtTextBlock::LineSpan> QtTextBlock::breakLines(const QString& s, const Breaks& breaks,
                                                           std::optional<double> width) const {
    if (breaks.joined.isEmpty())
        return layOutLines(s, font_, width);
    // Between words first; a word wider than its line breaks where the rules let it, else anywhere.
    auto lines = layOutLines(breaks.joined, font_, width);
    for (auto& line : lines) {
        const int end = breaks.positions[static_cast<std::size_t>(line.start + line.length)];
        line.start = breaks.positions[static_cast<std::size_t>(line.start)];
        line.length = end - line.start;
    }
    for (std::size_t i = 0; i + 1 < lines.size(); ++i)
        if (!breaks.endsBetweenWords(s, lines[i].start + lines[i].length))
            return layOutLines(s, font_, width);
    return lines;
}

std::size_t QtTextBlock::lineCount(const QString& s, const Breaks& breaks, double width) const {
    return breakLines(s, breaks, width).size();
}

void QtTextBlock::layOut(const QString& s, const Breaks& breaks, const Environment& env,
                         std::optional<double> width, double scale) {
    font_ = QtStyle::font(env.font, scale);
    QFontMetricsF fm(font_);
    lineHeight_ = std::ceil(fm.lineSpacing());
    ascent_ = fm.ascent();
    lines_.clear();
    cut_ = false;

    std::vector<LineSpan> raw = breakLines(s, breaks, width);
    if (raw.empty())
        raw.push_back({0, 0, 0});

    const std::size_t limit =
        env.lineLimit ? static_cast<std::size_t>(std::max(1, *env.lineLimit)) : raw.size();
    const bool cut = raw.size() > limit;
    cut_ = cut;
    // A line that ends inside a word: the layout broke a word it could not hold.
    brokenInWord_ = false;
    for (std::size_t i = 0; i + 1 < std::min(limit, raw.size()) && !brokenInWord_; ++i)
        brokenInWord_ = !breaks.endsBetweenWords(s, raw[i].start + raw[i].length);
    for (std::size_t i = 0; i < std::min(limit, raw.size()); ++i) {
        QString text = s.mid(raw[i].start, raw[i].length);
        while (text.endsWith(QChar::LineSeparator))
            text.chop(1);
        lines_.push_back({text, raw[i].width});
    }
    if (!lines_.empty() && width) {
        Line& last = lines_.back();
        // The last line that shows takes the rest of the text, cut with an ellipsis.
        QString rest =
            cut ? s.mid(raw[limit - 1].start).replace(QChar::LineSeparator, QChar(' ')) : last.text;
        if (cut || fm.horizontalAdvance(rest) > *width + 0.01) {
            Qt::TextElideMode mode = limit == 1 ? elideMode(env.truncationMode) : Qt::ElideRight;
            last.text = fm.elidedText(rest, mode, *width);
            last.width = fm.horizontalAdvance(last.text);
            cut_ = true;
        }
    }
    double widest = 0;
    for (const auto& l : lines_)
        widest = std::max(widest, l.width);
    double w = std::ceil(widest);
    if (width)
        w = std::min(w, *width);
    const std::size_t shown =
        std::max(lines_.size(), static_cast<std::size_t>(std::max(1, env.minimumLines)));
    size_ = {w, lineHeight_ * static_cast<double>(shown)};
}

void QtTextBlock::paint(QPainter& painter, const QRectF& rect, const QColor& color) const {
    painter.save();
    painter.setFont(font_);
    painter.setPen(color);
    double y = rect.top();
    for (const auto& line : lines_) {
        double x = rect.left();
        if (alignment_ == TextAlignment::center)
            x += (rect.width() - line.width) / 2;
        else if (alignment_ == TextAlignment::trailing)
            x += rect.width() - line.width;
        painter.drawText(QPointF(x, y + ascent_), line.text);
        y += lineHeight_;
    }
    painter.restore();
}

} // namespace zentrova::ui::qt
