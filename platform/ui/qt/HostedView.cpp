#include "platform/ui/qt/HostedView.hpp"

#include "platform/Log.hpp"
#include "platform/ui/qt/DesktopApplication.hpp"
#include "platform/ui/qt/TreeView.hpp"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPixmap>
#include <QPointer>

#include <cmath>
#include <exception>

namespace zentrova::ui::qt {

struct HostedView::Impl {
    Body body;
    Environment environment;
    QPointer<TreeView> view;
    std::function<void()> onUpdate;
    bool pending = false;
    bool updating = false;
    // Deferred work checks this token, so that nothing runs into a view that is gone.
    std::shared_ptr<int> alive = std::make_shared<int>(0);
};

HostedView::HostedView(Body body)
    : HostedView(std::move(body), DesktopApplication::systemEnvironment()) {}

HostedView::HostedView(Body body, Environment environment)
    : impl_(std::make_unique<Impl>()) {
    impl_->body = std::move(body);
    impl_->environment = environment;
    impl_->view = new TreeView;
    std::weak_ptr<int> alive = impl_->alive;
    impl_->view->setOnChange([this, alive] {
        if (!alive.expired())
            setNeedsUpdate();
    });
    update();
}

HostedView::~HostedView() {
    impl_->alive.reset();
    if (TreeView* view = impl_->view) {
        // A control of this view may be the one whose action is ending the view: delete it later.
        view->setOnChange(nullptr);
        view->hide();
        view->setParent(nullptr);
        view->deleteLater();
    }
}

void HostedView::setEnvironment(Environment environment) {
    impl_->environment = environment;
    update();
}

const Environment& HostedView::environment() const {
    return impl_->environment;
}

void HostedView::update() {
    if (impl_->updating) {
        setNeedsUpdate();
        return;
    }
    impl_->updating = true;
    try {
        Node tree = impl_->body ? impl_->body(impl_->environment) : Node();
        impl_->view->setTree(tree.resolved(impl_->environment));
    } catch (const std::exception& e) {
        // The last good tree stays on screen.
        platform::Logger(platform::logSubsystem, "ui")
            .error(std::string("building a view failed: ") + e.what());
    }
    impl_->updating = false;
    if (impl_->onUpdate)
        impl_->onUpdate();
}

void HostedView::setNeedsUpdate() {
    if (impl_->pending)
        return;
    impl_->pending = true;
    std::weak_ptr<int> alive = impl_->alive;
    QMetaObject::invokeMethod(
        impl_->view,
        [this, alive] {
            if (alive.expired())
                return;
            impl_->pending = false;
            update();
        },
        Qt::QueuedConnection);
}

void HostedView::setOnUpdate(std::function<void()> onUpdate) {
    impl_->onUpdate = std::move(onUpdate);
}

Size HostedView::idealSize() const {
    return impl_->view->idealSize();
}

Size HostedView::size() const {
    return {static_cast<double>(impl_->view->width()), static_cast<double>(impl_->view->height())};
}

void HostedView::resize(Size size) {
    impl_->view->resize(static_cast<int>(std::ceil(size.width)), static_cast<int>(std::ceil(size.height)));
    impl_->view->layoutNow();
}

void HostedView::setPaintsBackground(bool paints) {
    impl_->view->setPaintsBackground(paints);
}

std::optional<Rect> HostedView::frameOf(std::string_view identifier) const {
    QWidget* w = impl_->view->widgetFor(identifier);
    if (!w)
        return std::nullopt;
    QPoint topLeft = w->mapTo(impl_->view, QPoint(0, 0));
    return Rect{static_cast<double>(topLeft.x()), static_cast<double>(topLeft.y()),
                static_cast<double>(w->width()), static_cast<double>(w->height())};
}

namespace {

/// Delivers a click where the desktop would: to the topmost widget under `point` (in `top`'s
/// coordinates) that takes the mouse, from which Qt passes it up to the control that handles it.
void clickIn(QWidget* top, QPoint point, QWidget* fallback) {
    QWidget* target = top->childAt(point);
    if (!target)
        target = fallback ? fallback : top;
    QPoint local = target->mapFrom(top, point);
    QPoint global = target->mapToGlobal(local);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(local), QPointF(global), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QPointer<QWidget> still(target);
    QApplication::sendEvent(target, &press);
    if (still) {
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(local), QPointF(global), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(target, &release);
    }
    DesktopApplication::processEvents();
}

} // namespace

bool HostedView::click(std::string_view identifier) {
    QWidget* w = impl_->view->widgetFor(identifier);
    if (!w || !w->isVisibleTo(impl_->view))
        return false;
    QWidget* top = w->window();
    QPoint centre = w->mapTo(top, w->rect().center());
    QWidget* under = top->childAt(centre);
    // Something else covers the widget's centre: click the widget itself.
    if (under && under != w && !w->isAncestorOf(under)) {
        top = w;
        centre = w->rect().center();
    }
    clickIn(top, centre, w);
    return true;
}

bool HostedView::clickAt(Point point) {
    TreeView* view = impl_->view;
    QPoint p(static_cast<int>(std::lround(point.x)), static_cast<int>(std::lround(point.y)));
    if (!view->rect().contains(p))
        return false;
    QWidget* top = view->window();
    clickIn(top, view->mapTo(top, p), nullptr);
    return true;
}

namespace {

std::optional<std::string> accessibleText(QWidget* w, QAccessible::Text which) {
    if (!w)
        return std::nullopt;
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
    if (!a)
        return std::nullopt;
    return a->text(which).toStdString();
}

} // namespace

std::optional<std::string> HostedView::accessibleName(std::string_view identifier) const {
    return accessibleText(impl_->view->widgetFor(identifier), QAccessible::Name);
}

std::optional<std::string> HostedView::accessibleDescription(std::string_view identifier) const {
    return accessibleText(impl_->view->widgetFor(identifier), QAccessible::Description);
}

std::optional<std::string> HostedView::accessibleValue(std::string_view identifier) const {
    return accessibleText(impl_->view->widgetFor(identifier), QAccessible::Value);
}

bool HostedView::isEnabled(std::string_view identifier) const {
    QWidget* w = impl_->view->widgetFor(identifier);
    return w && w->isEnabled();
}

std::vector<std::string> HostedView::objectNames() const {
    std::vector<std::string> out;
    for (QWidget* w : impl_->view->findChildren<QWidget*>())
        if (!w->objectName().isEmpty() && !w->objectName().startsWith("qt_"))
            out.push_back(w->objectName().toStdString());
    return out;
}

std::vector<std::string> HostedView::presentedAlertTitles() const {
    std::vector<std::string> out;
    for (QWidget* w : impl_->view->presentedDialogs())
        if (auto* box = qobject_cast<QMessageBox*>(w))
            out.push_back(box->text().toStdString());
    return out;
}

bool HostedView::answerAlert(std::string_view buttonTitle) {
    for (QWidget* w : impl_->view->presentedDialogs()) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (!box)
            continue;
        for (QAbstractButton* b : box->buttons()) {
            if (b->text().toStdString() == buttonTitle) {
                b->click();
                DesktopApplication::processEvents();
                return true;
            }
        }
    }
    return false;
}

bool HostedView::saveImage(const std::filesystem::path& file) {
    if (impl_->view->width() <= 0 || impl_->view->height() <= 0)
        resize(idealSize());
    QPixmap pixmap = impl_->view->grab();
    return !pixmap.isNull() && pixmap.save(QString::fromStdString(file.string()), "PNG");
}

void* HostedView::nativeWidget() const {
    return impl_->view.data();
}

} // namespace zentrova::ui::qt
