#pragma once
// The lines of one text node at a width, laid out the same way for measuring and for painting:
// wrapped at word boundaries (anywhere in Chinese), cut to the line limit with an ellipsis at the
// truncation mode's end, and shrunk down to the minimum scale factor before it is cut.

#include "platform/ui/Node.hpp"

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>

#include <optional>
#include <vector>

class QPainter;

namespace zentrova::ui::qt {

class QtTextBlock {
public:
    QtTextBlock(const std::string& text, const Environment& env, std::optional<double> width);

    Size size() const { return size_; }
    void paint(QPainter& painter, const QRectF& rect, const QColor& color) const;

private:
    struct Line {
        QString text;
        double width;
    };
    void layOut(const QString& text, const Environment& env, std::optional<double> width, double scale);

    QFont font_;
    std::vector<Line> lines_;
    double lineHeight_ = 0;
    double ascent_ = 0;
    TextAlignment alignment_ = TextAlignment::leading;
    Size size_;
};

} // namespace zentrova::ui::qt
