/*
 * Paints single pieces of content: text, symbols, shapes, pictures, drawings, separators, progress
 * and live layer trees. Apart from the layer leaf, setNode stores what painting needs from the
 * node and asks for a repaint, and paintEvent later draws from those fields. The progress leaf
 * also runs a timer while it has no value to show. The layer leaf keeps its source from node to
 * node and leaves the painting to an embedded view, which the source's change handler refreshes.
 */
#include "platform/ui/qt/LeafWidgets.hpp"

#include "platform/ui/LayerSource.hpp"
#include "platform/ui/qt/LayerHostView.hpp"
#include "platform/ui/qt/QtStyle.hpp"
#include "platform/ui/qt/QtTextBlock.hpp"

#include <QPainter>

#include <cmath>

namespace zentrova::ui::qt {

LeafWidget::LeafWidget(QWidget* parent)
    : QWidget(parent) {
    // Mouse events pass through to the widget underneath, so a leaf on top of a control does not
    // swallow its clicks.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
}

// ---- Text ----

void TextLeaf::setNode(const Node& node) {
    const auto* t = node.contentAs<TextContent>();
    text_ = t ? t->string : std::string();
    env_ = node.environment();
    update();
}

void TextLeaf::setLayoutWidth(double width) {
    // An unset width compares unequal to any number, so the first call is always stored.
    if (layoutWidth_ == width)
        return;
    layoutWidth_ = width;
    update();
}

double TextLeaf::lineWidth() const {
    // The widget's own width is in whole pixels. If the layout measured the text at 80.4, breaking
    // lines at 80 could wrap a word that had fitted, so the layout's width wins once it is set.
    return layoutWidth_.value_or(static_cast<double>(width()));
}

void TextLeaf::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    const double lines = lineWidth();
    QtTextBlock::shared(text_, env_, lines)
        ->paint(p, QRectF(0, 0, lines, height()), QtStyle::color(env_.foreground, env_.colorScheme));
}

// ---- Symbol ----

void SymbolLeaf::setNode(const Node& node) {
    const auto* s = node.contentAs<SymbolContent>();
    symbol_ = s ? s->name : std::string();
    filePath_ = s ? s->filePath : std::string();
    color_ = node.environment().foreground;
    scheme_ = node.environment().colorScheme;
    update();
}

void SymbolLeaf::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (!filePath_.empty()) {
        // A file that gives no icon falls through to the named symbol. The file's picture keeps
        // its own colours; the foreground colour tints the symbol alone.
        if (QIcon icon = QtStyle::fileIcon(filePath_); !icon.isNull()) {
            icon.paint(&p, rect());
            return;
        }
    }
    QtStyle::paintSymbol(p, symbol_, QRectF(rect()), QtStyle::color(color_, scheme_));
}

// ---- Shape ----

void ShapeLeaf::setNode(const Node& node) {
    if (const auto* s = node.contentAs<ShapeContent>())
        shape_ = *s;
    // Content of another type leaves the last shape in place, while the colours still follow the
    // new node.
    foreground_ = node.environment().foreground;
    scheme_ = node.environment().colorScheme;
    update();
}

void ShapeLeaf::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(rect());
    // A shape with neither fill nor stroke is filled with the foreground colour; one with a stroke
    // alone stays hollow.
    if (shape_.fill || !shape_.stroke)
        p.fillPath(QtStyle::shapePath(shape_, r), QtStyle::color(shape_.fill.value_or(foreground_), scheme_));
    if (shape_.stroke) {
        // The outline lies inside the edge.
        double half = shape_.lineWidth / 2;
        // A pen straddles its path, so the path moves in by half the line: a width of 2 on an edge
        // from 0 to 10 runs the path from 1 to 9 and inks 0 to 2 and 8 to 10.
        QPen pen(QtStyle::color(*shape_.stroke, scheme_), shape_.lineWidth);
        p.strokePath(QtStyle::shapePath(shape_, r.adjusted(half, half, -half, -half)), pen);
    }
}

// ---- Image ----

void ImageLeaf::setNode(const Node& node) {
    if (const auto* i = node.contentAs<ImageContent>()) {
        data_ = i->data;
        interpolation_ = i->interpolation;
    }
    update();
}

void ImageLeaf::paintEvent(QPaintEvent*) {
    // QImage trusts the size it is given and would read past a shorter buffer, so such data paints
    // nothing. Surplus bytes are tolerated.
    if (!data_ || data_->width <= 0 || data_->height <= 0 ||
        data_->rgba.size() <
            static_cast<std::size_t>(data_->width) * static_cast<std::size_t>(data_->height) * 4)
        return;
    // Wraps data_ without copying, which holds because the image is gone before this call returns.
    QImage image(data_->rgba.data(), data_->width, data_->height, data_->width * 4, QImage::Format_RGBA8888);
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform, interpolation_);
    p.drawImage(QRectF(rect()), image);
}

// ---- Canvas ----

void CanvasLeaf::setNode(const Node& node) {
    if (const auto* c = node.contentAs<CanvasContent>())
        drawing_ = c->drawing;
    scheme_ = node.environment().colorScheme;
    update();
}

void CanvasLeaf::paintEvent(QPaintEvent*) {
    if (!drawing_)
        return;
    QPainter p(this);
    QtStyle::paintDrawing(p, *drawing_, QRectF(rect()), scheme_);
}

// ---- Divider ----

void DividerLeaf::setNode(const Node& node) {
    scheme_ = node.environment().colorScheme;
    update();
}

void DividerLeaf::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QtStyle::color(Color::role(ColorRole::separator), scheme_));
}

// ---- Progress ----

ProgressLeaf::ProgressLeaf(QWidget* parent)
    : LeafWidget(parent) {
    timer_.setInterval(80);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] {
        // Twelve steps of 80 ms make one turn in 960 ms.
        phase_ = (phase_ + 1) % 12;
        update();
    });
}

void ProgressLeaf::setNode(const Node& node) {
    if (const auto* pr = node.contentAs<ProgressContent>())
        value_ = pr->value;
    scheme_ = node.environment().colorScheme;
    // A known value needs no animation. Without one the timer starts here if the leaf is already
    // on screen; otherwise showEvent starts it, so a hidden spinner causes no wakeups.
    if (value_)
        timer_.stop();
    else if (isVisible())
        timer_.start();
    update();
}

void ProgressLeaf::showEvent(QShowEvent*) {
    if (!value_)
        timer_.start();
}

void ProgressLeaf::hideEvent(QHideEvent*) {
    timer_.stop();
}

void ProgressLeaf::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(rect());
    if (value_) {
        const double radius = r.height() / 2;
        p.setPen(Qt::NoPen);
        p.setBrush(QtStyle::color(Color::role(ColorRole::separator), scheme_));
        p.drawRoundedRect(r, radius, radius);
        QRectF filled = r;
        // Values outside 0 to 1 are clamped: on a bar 200 wide, 0.3 fills 60 and 1.7 fills 200.
        filled.setWidth(r.width() * std::clamp(*value_, 0.0, 1.0));
        p.setBrush(QtStyle::color(Color::role(ColorRole::accent), scheme_));
        p.drawRoundedRect(filled, radius, radius);
        return;
    }
    // Twelve spokes, the newest darkest, turning one step per tick.
    const double side = std::min(r.width(), r.height());
    const QPointF c = r.center();
    const QColor base = QtStyle::color(Color::role(ColorRole::secondaryLabel), scheme_);
    QPen pen;
    pen.setWidthF(std::max(1.0, side / 10));
    pen.setCapStyle(Qt::RoundCap);
    for (int i = 0; i < 12; ++i) {
        QColor color = base;
        // Opacity rises from 0.2 at spoke phase_ to full at the spoke just before it: in phase 3,
        // spoke 3 is faintest and spoke 2 darkest. The next tick makes spoke 3 the darkest, so the
        // wheel turns clockwise.
        color.setAlphaF(static_cast<float>(base.alphaF() * (0.2 + 0.8 * ((i + 12 - phase_) % 12) / 11.0)));
        pen.setColor(color);
        p.setPen(pen);
        // Spoke 0 points up and spoke 3 to the right, 30 degrees apart.
        const double angle = i * M_PI / 6;
        const QPointF dir(std::sin(angle), -std::cos(angle));
        // The round cap adds half the pen, 0.05 of the side, so from a side of 10 upwards a spoke
        // ends at 0.5, just at the edge.
        p.drawLine(c + dir * side * 0.25, c + dir * side * 0.45);
    }
}

// ---- Layer source ----

LayerSourceLeaf::LayerSourceLeaf(QWidget* parent)
    : LeafWidget(parent) {}

LayerSourceLeaf::~LayerSourceLeaf() {
    // The handler holds a plain pointer to the hosted view. It is taken away before the members
    // are destroyed, so a late change report cannot reach a view that is gone.
    if (source_)
        source_->setChangeHandler(nullptr);
}

void LayerSourceLeaf::setNode(const Node& node) {
    const auto* content = node.contentAs<LayerHostContent>();
    if (!content)
        return;
    // Made once and then kept for the leaf's life: later nodes update the same source, so its
    // running animations are not started over.
    if (!source_ && content->make)
        source_ = content->make();
    if (!source_)
        return;
    if (content->update)
        content->update(*source_);
    // The hosted view has a fixed size, so a new size needs a new view; the source and its state
    // carry over.
    if (!host_ || !(size_ == content->size)) {
        size_ = content->size;
        LayerSource* source = source_.get();
        // The old view goes first and drops its callbacks, so two views do not drive one source.
        host_.reset();
        host_ = std::make_unique<LayerHostView>(
            LayerHostView::Source{
                .root = [source]() -> const Layer& { return source->rootLayer(); },
                .mediaTime = [source] { return source->mediaTime(); },
                .isAnimating = [source] { return source->isAnimating(); },
                .onFrozen = [source](bool frozen) { source->setFrozen(frozen); },
            },
            size_);
        // Replaces the handler that pointed at the previous view.
        source_->setChangeHandler([host = host_.get()] { host->refresh(); });
        auto* widget = static_cast<QWidget*>(host_->nativeWidget());
        // The leaf becomes the widget's Qt parent while host_ still owns it. That works because
        // host_, a member, is destroyed before the QWidget base deletes its remaining children.
        widget->setParent(this);
        widget->setAttribute(Qt::WA_TransparentForMouseEvents);
        widget->move(0, 0);
        // setParent hides a widget, so it has to be shown again.
        widget->show();
    }
    // Needed for a kept view as well: the update may have started an animation, and this is what
    // gets the timer going.
    host_->refresh();
}

} // namespace zentrova::ui::qt
