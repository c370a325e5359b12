#include "platform/ui/qt/NodeWidget.hpp"

#include "platform/ui/DroppedItem.hpp"
#include "platform/ui/qt/KeyboardFocus.hpp"
#include "platform/ui/qt/QtMenus.hpp"
#include "platform/ui/qt/QtStyle.hpp"
#include "platform/ui/qt/TreeView.hpp"

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QShortcut>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <functional>
#include <vector>

namespace zentrova::ui::qt {

namespace {

std::string joined(const std::vector<std::string>& parts) {
    std::string out;
    for (const auto& p : parts) {
        if (p.empty())
            continue;
        if (!out.empty())
            out += ", ";
        out += p;
    }
    return out;
}

bool labelLayout(ButtonStyle style) {
    return style == ButtonStyle::plain || style == ButtonStyle::borderless || style == ButtonStyle::link;
}

std::optional<std::string> firstValue(const Node& node) {
    for (const auto& child : node.children()) {
        if (child.modifiers().accessibility.value)
            return child.modifiers().accessibility.value;
        if (auto v = firstValue(child))
            return v;
    }
    return std::nullopt;
}

QAccessible::Role roleOf(const Node& node) {
    const auto& a = node.modifiers().accessibility;
    if (a.isToggle)
        return QAccessible::CheckBox;
    if (a.isHeader)
        return QAccessible::Heading;
    switch (node.kind()) {
    case NodeKind::button:
        return QAccessible::Button;
    case NodeKind::menu:
        return QAccessible::ButtonMenu;
    case NodeKind::text:
        return QAccessible::StaticText;
    case NodeKind::symbol:
    case NodeKind::image:
    case NodeKind::canvas:
        return QAccessible::Graphic;
    case NodeKind::list:
        return QAccessible::List;
    case NodeKind::divider:
        return QAccessible::Separator;
    case NodeKind::progress:
        return QAccessible::ProgressBar;
    default:
        return QAccessible::Grouping;
    }
}

/// The ring around a focused box, a little outside its edges; it lets the mouse through. It stands in
/// another widget than the box (the one that holds the tree or a scroll view's content), so it
/// watches every widget from the box up to its own: the box moves on screen when any of them moves,
/// resizes or hides, without a move of its own.
class FocusRing : public QWidget {
public:
    static constexpr int outset = 3;

    /// `rehost` places the ring again from the box's side (a box that changed parents may need the
    /// ring in another widget); it runs after the event that called for it.
    FocusRing(QWidget* parent, QColor color, QWidget* box, std::function<void()> rehost)
        : QWidget(parent)
        , color_(color)
        , box_(box)
        , rehost_(std::move(rehost)) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        setObjectName(QString::fromLatin1(NodeWidget::focusRingName));
    }
    ~FocusRing() override { unwatch(); }

    /// Ends the ring with its box: it follows nothing more, goes from the screen at once and is
    /// deleted once the event loop is back.
    void retire() {
        unwatch();
        box_ = nullptr;
        rehost_ = nullptr;
        hide();
        deleteLater();
    }

    /// Puts the ring around the box, or hides it while nothing of the box is on screen (a box in a
    /// place the layout gave no room, scrolled out of its view, under a hidden widget).
    void follow() {
        watch();
        QWidget* host = parentWidget();
        if (!box_ || !host || !box_->isVisible() || !host->isAncestorOf(box_) ||
            box_->visibleRegion().isEmpty()) {
            hide();
            return;
        }
        setGeometry(
            QRect(box_->mapTo(host, QPoint(0, 0)), box_->size()).adjusted(-outset, -outset, outset, outset));
        raise();
        show();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(color_, 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 6, 6);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
            follow();
            break;
        case QEvent::ParentChange:
            if (rehost_ && box_)
                QTimer::singleShot(0, box_.data(), rehost_);
            follow();
            break;
        default:
            break;
        }
        return QWidget::eventFilter(watched, event);
    }

private:
    // The widgets from the box up to the ring's own widget, both included.
    void watch() {
        std::vector<QPointer<QWidget>> chain;
        for (QWidget* w = box_; w; w = w->parentWidget()) {
            chain.emplace_back(w);
            if (w == parentWidget())
                break;
        }
        if (chain == watched_)
            return;
        unwatch();
        watched_ = std::move(chain);
        for (const auto& w : watched_)
            w->installEventFilter(this);
    }
    void unwatch() {
        for (const auto& w : watched_)
            if (w)
                w->removeEventFilter(this);
        watched_.clear();
    }

    QColor color_;
    QPointer<QWidget> box_;
    std::function<void()> rehost_;
    std::vector<QPointer<QWidget>> watched_;
};

} // namespace

NodeWidget::NodeWidget(TreeView& owner, QWidget* parent)
    : QWidget(parent)
    , owner_(owner) {
    KeyboardFocus::watch();
}

void NodeWidget::setNode(const Node& node) {
    const auto& m = node.modifiers();
    const Environment& env = node.environment();
    kind_ = node.kind();
    identifier_ = m.accessibility.identifier;
    scheme_ = env.colorScheme;

    clickable_ = false;
    destructive_ = false;
    menuIndicator_ = false;
    action_ = nullptr;
    rowSelect_ = nullptr;
    rowSelected_ = false;
    menuItems_.clear();
    if (const auto* b = node.contentAs<ButtonContent>(); b && labelLayout(b->style)) {
        clickable_ = true;
        action_ = b->action;
        destructive_ = b->role == ButtonRole::destructive;
    }
    if (const auto* menu = node.contentAs<MenuContent>(); menu && labelLayout(menu->style)) {
        clickable_ = true;
        menuItems_ = menu->items;
        menuIndicator_ = menu->showsIndicator;
        indicatorColor_ = env.foreground;
    }
    // A click focuses a box as Tab does, so that Space and Return then press it (the ring stays for
    // the keyboard).
    setFocusPolicy(clickable_ ? Qt::StrongFocus : Qt::NoFocus);
    setCursor(node.contentAs<ButtonContent>() && node.contentAs<ButtonContent>()->style == ButtonStyle::link
                  ? Qt::PointingHandCursor
                  : Qt::ArrowCursor);
    setEnabled(!env.disabled);
    setVisible(!m.hidden);
    setToolTip(m.help ? QString::fromStdString(*m.help) : QString());
    contextMenu_ = m.contextMenu;
    drop_ = m.drop;
    setAcceptDrops(drop_ != nullptr && !env.disabled);

    // Assistive technology: the identifier is the object name and the accessible name, so desktop
    // accessibility tools and tests find the node by it; the human label goes to the description.
    AccessInfo info;
    std::string label = m.accessibility.label ? *m.accessibility.label : std::string();
    const bool merged =
        m.accessibility.children.has_value() && *m.accessibility.children != AccessibilityChildren::contain;
    if (label.empty() && (merged || node.kind() == NodeKind::text || node.kind() == NodeKind::button ||
                          node.kind() == NodeKind::menu))
        label = joined(node.texts(false));
    info.name = identifier_ ? *identifier_ : label;
    info.description = identifier_ ? label : std::string();
    if (m.accessibility.value)
        info.value = *m.accessibility.value;
    else if (merged)
        info.value = firstValue(node).value_or("");
    info.role = static_cast<int>(roleOf(node));
    info.merged = merged;
    info.hidden = m.accessibility.hidden;
    access_ = info;
    setObjectName(identifier_ ? QString::fromStdString(*identifier_) : QString());
    setAccessibleName(QString::fromStdString(info.name));
    setAccessibleDescription(QString::fromStdString(info.description));

    updateEffects(node);
    updateShortcut(node);
    update();
}

void NodeWidget::updateEffects(const Node& node) {
    opacity_ = node.modifiers().opacity;
    shadow_ = node.modifiers().shadow;
    applyEffects(node.environment().colorScheme);
}

void NodeWidget::setTransitionOpacity(double opacity) {
    transitionOpacity_ = std::clamp(opacity, 0.0, 1.0);
    applyEffects(scheme_);
}

void NodeWidget::applyEffects(ColorScheme scheme) {
    // One graphics effect per widget: while the node is see-through (or fading) the shadow waits.
    const double opacity = opacity_ * transitionOpacity_;
    if (opacity < 1) {
        auto* effect = dynamic_cast<QGraphicsOpacityEffect*>(graphicsEffect());
        if (!effect) {
            effect = new QGraphicsOpacityEffect(this);
            setGraphicsEffect(effect);
        }
        effect->setOpacity(opacity);
    } else if (shadow_) {
        auto* effect = dynamic_cast<QGraphicsDropShadowEffect*>(graphicsEffect());
        if (!effect) {
            effect = new QGraphicsDropShadowEffect(this);
            setGraphicsEffect(effect);
        }
        effect->setColor(QtStyle::color(shadow_->color, scheme));
        effect->setBlurRadius(shadow_->radius * 2);
        effect->setOffset(shadow_->x, shadow_->y);
    } else if (graphicsEffect()) {
        setGraphicsEffect(nullptr);
    }
}

namespace {

/// The items of a drop as the view tree hands them over: each URL of the text/uri-list, a file URL
/// marked as such, loaded as the URL it is.
std::vector<DroppedItem> droppedItems(const QMimeData& data) {
    std::vector<DroppedItem> items;
    for (const QUrl& url : data.urls()) {
        DroppedItem item;
        item.hasFileURL = url.isLocalFile();
        const std::string text = url.toString(QUrl::FullyEncoded).toStdString();
        item.loadFileURL = [text]() -> platform::Async<DroppedItem::Value> {
            if (auto parsed = platform::Url::parse(text))
                co_return DroppedItem::Value{*parsed};
            co_return DroppedItem::Value{platform::Bytes(text.begin(), text.end())};
        };
        items.push_back(std::move(item));
    }
    return items;
}

} // namespace

void NodeWidget::dragEnterEvent(QDragEnterEvent* event) {
    if (!drop_ || !event->mimeData()->hasUrls()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    if (drop_->targeted && !targeted_) {
        targeted_ = true;
        QtMenus::runGuarded([t = *drop_->targeted] { t.set(true); });
        owner_.notifyChange();
    }
}

void NodeWidget::dragMoveEvent(QDragMoveEvent* event) {
    if (drop_ && event->mimeData()->hasUrls())
        event->acceptProposedAction();
    else
        event->ignore();
}

void NodeWidget::dragLeaveEvent(QDragLeaveEvent* event) {
    event->accept();
    if (drop_ && drop_->targeted && targeted_) {
        targeted_ = false;
        QtMenus::runGuarded([t = *drop_->targeted] { t.set(false); });
        owner_.notifyChange();
    }
}

void NodeWidget::dropEvent(QDropEvent* event) {
    auto target = drop_; // the handler may rebuild the tree and with it this node's target
    if (!target || !target->perform || !event->mimeData()->hasUrls()) {
        event->ignore();
        return;
    }
    bool taken = false;
    QtMenus::runGuarded([&] { taken = target->perform(droppedItems(*event->mimeData())); });
    if (taken)
        event->acceptProposedAction();
    else
        event->ignore();
    if (target->targeted && targeted_) {
        targeted_ = false;
        QtMenus::runGuarded([t = *target->targeted] { t.set(false); });
    }
    owner_.notifyChange();
}

void NodeWidget::updateShortcut(const Node& node) {
    const auto& spec = node.modifiers().shortcut;
    if (spec == shortcutSpec_ && (shortcut_ || !spec))
        return;
    if (shortcut_) {
        // Taken away while an event may be on its way through this widget's children: it goes once
        // the event loop is back, and fires no more meanwhile.
        shortcut_->setEnabled(false);
        shortcut_->deleteLater();
        shortcut_ = nullptr;
    }
    shortcutSpec_ = spec;
    if (!spec)
        return;
    shortcut_ = new QShortcut(QKeySequence(QString::fromStdString(spec->portableText())), this);
    shortcut_->setContext(Qt::WindowShortcut);
    QObject::connect(shortcut_, &QShortcut::activated, this, [this] {
        if (isEnabled() && isVisible())
            activate();
    });
}

void NodeWidget::setRowSelection(Action select, bool selected) {
    rowSelect_ = std::move(select);
    rowSelected_ = selected;
    if (rowSelect_ && !clickable_) {
        clickable_ = true;
        setFocusPolicy(Qt::StrongFocus);
    }
    update();
}

void NodeWidget::activate() {
    if (!isEnabled())
        return;
    if (!menuItems_.empty()) {
        popUpMenu(menuItems_, mapToGlobal(QPoint(0, height())));
        return;
    }
    if (!clickable_)
        return;
    // The action may replace the tree and with it this widget: keep what is needed on the stack.
    Action action = action_ ? action_ : rowSelect_;
    QPointer<TreeView> owner(&owner_);
    QtMenus::runAfterEvent(action);
    if (owner)
        owner->notifyChange();
}

void NodeWidget::mousePressEvent(QMouseEvent* event) {
    if (!clickable() || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    pressed_ = true;
    event->accept();
}

void NodeWidget::mouseReleaseEvent(QMouseEvent* event) {
    if (!pressed_) {
        event->ignore();
        return;
    }
    pressed_ = false;
    event->accept();
    if (rect().contains(event->position().toPoint()))
        activate();
}

void NodeWidget::keyPressEvent(QKeyEvent* event) {
    // Space and Return act on the box the user focused (by a click, a key or assistive technology),
    // never on one the focus came to by itself.
    if (clickable() && KeyboardFocus::chosen(this) &&
        (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        activate();
        return;
    }
    QWidget::keyPressEvent(event);
}

void NodeWidget::contextMenuEvent(QContextMenuEvent* event) {
    if (contextMenu_.empty()) {
        event->ignore();
        return;
    }
    popUpMenu(contextMenu_, event->globalPos());
}

void NodeWidget::popUpMenu(const std::vector<MenuItem>& items, QPoint at) {
    // On the heap as the box's child, so that a rebuild that deletes the box while the menu is open
    // takes the menu with it; shown without a loop of its own.
    QPointer<TreeView> owner(&owner_);
    QtMenus::popUp(
        *new QMenu(this), items,
        [owner] {
            if (owner)
                owner->notifyChange();
        },
        at);
}

void NodeWidget::paintEvent(QPaintEvent*) {
    if (!menuIndicator_ && !rowSelected_)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (rowSelected_) {
        p.setPen(Qt::NoPen);
        p.setBrush(QtStyle::color(Color::role(ColorRole::selection), scheme_));
        p.drawRoundedRect(QRectF(rect()).adjusted(2, 1, -2, -1), 6, 6);
    }
    if (menuIndicator_) {
        // A small chevron at the trailing end, where the label leaves room for it.
        QColor c = QtStyle::color(indicatorColor_, scheme_);
        QPen pen(c, 1.3);
        p.setPen(pen);
        const double cx = width() - 7, cy = height() / 2.0;
        p.drawLine(QPointF(cx - 3, cy - 1.5), QPointF(cx, cy + 1.5));
        p.drawLine(QPointF(cx, cy + 1.5), QPointF(cx + 3, cy - 1.5));
    }
}

NodeWidget::~NodeWidget() {
    removeFocusRing();
}

void NodeWidget::removeFocusRing() {
    // The ring is a child of a widget further up, which Qt may be walking right now (hiding a window
    // walks a copy of each widget's children, and this widget's hide event comes in the middle of
    // that walk): it is hidden at once and deleted only once the event loop is back.
    if (!focusRing_)
        return;
    static_cast<FocusRing*>(focusRing_.data())->retire();
    focusRing_ = nullptr;
}

void NodeWidget::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    placeFocusRing();
    if (destructive_ && !KeyboardFocus::chosen(this)) {
        // Not while Qt is still handing the focus over.
        QPointer<NodeWidget> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self && self->destructive_ && self->hasFocus() && !KeyboardFocus::chosen(self))
                self->passFocusOn();
        });
    }
}

void NodeWidget::passFocusOn() {
    for (QWidget* next = nextInFocusChain(); next && next != this; next = next->nextInFocusChain()) {
        const auto* box = dynamic_cast<const NodeWidget*>(next);
        if (next->window() == window() && (next->focusPolicy() & Qt::TabFocus) && next->isVisible() &&
            next->isEnabled() && !(box && box->destructive_)) {
            KeyboardFocus::giveByItself(*next);
            return;
        }
    }
    clearFocus();
}

void NodeWidget::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    placeFocusRing();
}

void NodeWidget::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    if (focusRing_)
        placeFocusRing();
}

void NodeWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (focusRing_)
        placeFocusRing();
}

void NodeWidget::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    removeFocusRing();
}

void NodeWidget::placeFocusRing() {
    // Only where the keyboard moves the focus: after the mouse, the first box of a page, which gets
    // the focus when its window is activated or its page replaced, would show a ring nobody asked for.
    if (!clickable() || !hasFocus() || !isVisible() || !KeyboardFocus::shown(this)) {
        removeFocusRing();
        return;
    }
    // The ring stands in the widget that holds the whole tree, or the content of the scroll view the
    // box is in, above everything there: the boxes around this one would cut it at their edges.
    QWidget* host = parentWidget();
    while (
        host && host != &owner_ &&
        !(host->parentWidget() && qobject_cast<QAbstractScrollArea*>(host->parentWidget()->parentWidget())))
        host = host->parentWidget();
    if (!host) {
        removeFocusRing();
        return;
    }
    if (!focusRing_ || focusRing_->parentWidget() != host) {
        removeFocusRing();
        QPointer<NodeWidget> self(this);
        focusRing_ = new FocusRing(host, QtStyle::color(Color::role(ColorRole::accent).opacity(0.6), scheme_),
                                   this, [self] {
                                       if (self)
                                           self->placeFocusRing();
                                   });
    }
    static_cast<FocusRing*>(focusRing_.data())->follow();
}

} // namespace zentrova::ui::qt
