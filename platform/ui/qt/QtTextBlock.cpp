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

} // namespace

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
    const double minScale = std::clamp(env.minimumScaleFactor, 0.1, 1.0);
    // Text with a line limit shrinks towards its minimum scale before it is cut.
    for (double scale = 1.0;; scale = std::max(minScale, scale - 0.05)) {
        layOut(s, env, width, scale);
        if (scale <= minScale)
            break;
        bool fits = true;
        if (env.lineLimit) {
            QTextLayout probe(s, font_);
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
        lineCount(s, size_.width) != lineCount(s, *width))
        size_.width = *width;
}

std::size_t QtTextBlock::lineCount(const QString& s, double width) const {
    QTextLayout layout(s, font_);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    std::size_t count = 0;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        ++count;
    }
    layout.endLayout();
    return count;
}

void QtTextBlock::layOut(const QString& s, const Environment& env, std::optional<double> width,
                         double scale) {
    font_ = QtStyle::font(env.font, scale);
    QFontMetricsF fm(font_);
    lineHeight_ = std::ceil(fm.lineSpacing());
    ascent_ = fm.ascent();
    lines_.clear();
    cut_ = false;

    QTextLayout layout(s, font_);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    struct Raw {
        int start, length;
        double width;
    };
    std::vector<Raw> raw;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width.value_or(1e7));
        raw.push_back({line.textStart(), line.textLength(), line.naturalTextWidth()});
    }
    layout.endLayout();
    if (raw.empty())
        raw.push_back({0, 0, 0});

    const std::size_t limit =
        env.lineLimit ? static_cast<std::size_t>(std::max(1, *env.lineLimit)) : raw.size();
    const bool cut = raw.size() > limit;
    cut_ = cut;
    // A line that ends where the text offers no break: the layout broke a word it could not hold.
    brokenInWord_ = false;
    if (raw.size() > 1) {
        QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, s);
        for (std::size_t i = 0; i + 1 < std::min(limit, raw.size()) && !brokenInWord_; ++i) {
            const int end = raw[i].start + raw[i].length;
            if (end <= 0 || end >= s.size() || s.at(end - 1) == QChar::LineSeparator)
                continue;
            breaks.setPosition(end);
            brokenInWord_ = !breaks.isAtBoundary();
        }
    }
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
