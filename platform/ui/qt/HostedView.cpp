#include "platform/ui/qt/HostedView.hpp"

#include "platform/Log.hpp"
#include "platform/runtime/Clock.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "platform/runtime/Runtime.hpp"
#include "platform/runtime/Sleeper.hpp"
#include "platform/ui/qt/DesktopApplication.hpp"
#include "platform/ui/qt/NodeWidget.hpp"
#include "platform/ui/qt/TreeView.hpp"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAccessible>
#include <QApplication>
#include <QDropEvent>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QUrl>
#include <QWindow>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>

namespace zentrova::ui::qt {

/// Follows the state of the window the view is in: its activation, exposure and minimisation, and
/// whether the application is active. The desktop tells nothing of windows covered by others, so a
/// window counts as visible while it is exposed, not minimised and the application active.
class WindowWatcher : public QObject {
public:
    WindowWatcher(QWidget* view, std::function<void()> changed)
        : QObject(view)
        , view_(view)
        , changed_(std::move(changed)) {
        view->installEventFilter(this);
        QObject::connect(qApp, &QGuiApplication::applicationStateChanged, this, [this] { changed_(); });
        watchTop();
    }

    WindowState state() const {
        WindowState s;
        if (!view_)
            return s;
        QWidget* top = view_->window();
        s.applicationActive = QGuiApplication::applicationState() == Qt::ApplicationActive;
        s.key = top->isActiveWindow();
        QWindow* handle = top->windowHandle();
        const bool exposed = handle && handle->isExposed();
        s.visible = view_->isVisible() && exposed && !top->isMinimized() && s.applicationActive;
        return s;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::ParentChange:
        case QEvent::Show:
            watchTop();
            changed_();
            break;
        case QEvent::Hide:
        case QEvent::WindowActivate:
        case QEvent::WindowDeactivate:
        case QEvent::WindowStateChange:
        case QEvent::ActivationChange:
            changed_();
            break;
        case QEvent::Expose:
            // Exposure is only known once the event is handled: look after it.
            QMetaObject::invokeMethod(
                this, [this] { changed_(); }, Qt::QueuedConnection);
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void watchTop() {
        if (!view_)
            return;
        QWidget* top = view_->window();
        if (top != top_) {
            if (top_)
                top_->removeEventFilter(this);
            top_ = top;
            if (top != view_)
                top->installEventFilter(this);
        }
        QWindow* handle = top->windowHandle();
        if (handle != handle_) {
            if (handle_)
                handle_->removeEventFilter(this);
            handle_ = handle;
            if (handle)
                handle->installEventFilter(this);
        }
    }

    QPointer<QWidget> view_;
    QPointer<QWidget> top_;
    QPointer<QWindow> handle_;
    std::function<void()> changed_;
};

namespace {

/// With ZENTROVA_LOG_VIEW_BUILDS set (not "0"), every evaluation of a view's body that reaches its
/// widgets writes one line "zentrova: view built <n>" to standard error, n counting the builds of the
/// process: the idle bench counts the lines of its window. Read once; off, it costs a test.
bool logsViewBuilds() {
    static const bool logs = [] {
        const char* value = std::getenv("ZENTROVA_LOG_VIEW_BUILDS");
        return value != nullptr && *value != '\0' && std::string_view(value) != "0";
    }();
    return logs;
}

void noteViewBuilt() {
    static unsigned long long builds = 0;
    std::fprintf(stderr, "zentrova: view built %llu\n", ++builds);
}

platform::Async<void> tickTimeline(std::weak_ptr<int> alive, HostedView* view,
                                   std::chrono::milliseconds period, const platform::Clock* clock,
                                   platform::Sleeper* sleeper) {
    for (;;) {
        const auto sinceTick = clock->now().time_since_epoch() % period;
        co_await sleeper->sleep(period - sinceTick);
        if (alive.expired())
            co_return;
        view->update();
    }
}

} // namespace

struct HostedView::Impl {
    Body body;
    Environment environment;
    QPointer<TreeView> view;
    QPointer<WindowWatcher> watcher;
    std::function<void()> onUpdate;
    const platform::Clock* clock = &platform::SystemClock::shared();
    platform::Sleeper* sleeper = &platform::SystemSleeper::shared();
    platform::TaskHandle tick;
    std::optional<std::chrono::milliseconds> tickPeriod;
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
    impl_->watcher = new WindowWatcher(impl_->view, [this, alive] {
        if (alive.expired() || !impl_->watcher)
            return;
        // The window's state changes while Qt is delivering a show, hide or activation, maybe in the
        // middle of walking the window's widgets: the tree is rebuilt once that delivery is over.
        if (impl_->watcher->state() != impl_->environment.window)
            setNeedsUpdate();
    });
    update();
}

HostedView::~HostedView() {
    impl_->alive.reset();
    impl_->tick.cancel();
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
    // Asked for inside an update, or inside the tree's layout (a field's focus leaving as its box is
    // hidden writes its binding there): the tree is swapped once that is over, not under its walk.
    if (impl_->updating || impl_->view->isLayingOut()) {
        setNeedsUpdate();
        return;
    }
    impl_->updating = true;
    if (impl_->watcher)
        impl_->environment.window = impl_->watcher->state();
    impl_->environment.now = impl_->clock->now();
    // Work the tree runs at once while it is set (a field's focus leaving, what appears) may end
    // this view's owner, and the view with it: nothing of the view is touched once that happened.
    const std::weak_ptr<int> alive = impl_->alive;
    try {
        Node tree = impl_->body ? impl_->body(impl_->environment) : Node();
        if (alive.expired())
            return;
        impl_->view->setTree(tree.resolved(impl_->environment));
        if (logsViewBuilds())
            noteViewBuilt();
        if (alive.expired())
            return;
        restartTick();
    } catch (const std::exception& e) {
        if (alive.expired())
            return;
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

void HostedView::setTimeSource(const platform::Clock& clock, platform::Sleeper& sleeper) {
    impl_->clock = &clock;
    impl_->sleeper = &sleeper;
    impl_->tick.cancel();
    impl_->tickPeriod.reset();
    update();
}

void HostedView::restartTick() {
    // One tick for every timeline of the tree: the shortest period, on the clock's multiples of it.
    const auto period = impl_->view->timelinePeriod();
    if (period == impl_->tickPeriod && (!period || !impl_->tick.isFinished()))
        return;
    impl_->tick.cancel();
    impl_->tick = {};
    impl_->tickPeriod = period;
    if (!period || period->count() <= 0)
        return;
    std::weak_ptr<int> alive = impl_->alive;
    impl_->tick = platform::Runtime::spawn(
        platform::MainQueue::shared().executor(),
        [alive, this, p = *period, clock = impl_->clock, sleeper = impl_->sleeper] {
            return tickTimeline(alive, this, p, clock, sleeper);
        },
        [](std::exception_ptr) {});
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

std::vector<std::string> HostedView::crampedContent() const {
    return impl_->view->crampedContent();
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

namespace {

QAbstractScrollArea* scrollAreaOf(QWidget* w) {
    if (!w)
        return nullptr;
    if (auto* area = qobject_cast<QAbstractScrollArea*>(w))
        return area;
    return w->findChild<QScrollArea*>();
}

} // namespace

std::optional<HostedView::ScrollPosition> HostedView::scrollPosition(std::string_view identifier) const {
    QAbstractScrollArea* area = scrollAreaOf(impl_->view->widgetFor(identifier));
    if (!area)
        return std::nullopt;
    return ScrollPosition{static_cast<double>(area->verticalScrollBar()->value()),
                          static_cast<double>(area->verticalScrollBar()->maximum())};
}

bool HostedView::scrollTo(std::string_view identifier, double offset) {
    QAbstractScrollArea* area = scrollAreaOf(impl_->view->widgetFor(identifier));
    if (!area)
        return false;
    area->verticalScrollBar()->setValue(static_cast<int>(std::lround(offset)));
    DesktopApplication::processEvents();
    return true;
}

bool HostedView::typeText(std::string_view identifier, const std::string& text) {
    QWidget* w = impl_->view->widgetFor(identifier);
    if (auto* editor = qobject_cast<QPlainTextEdit*>(w)) {
        editor->setPlainText(QString::fromStdString(text));
    } else if (auto* line = qobject_cast<QLineEdit*>(w)) {
        // Typing, unlike setting the text, is what reports an edit.
        line->selectAll();
        line->insert(QString::fromStdString(text));
    } else {
        return false;
    }
    DesktopApplication::processEvents();
    return true;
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

bool HostedView::dropURLs(std::string_view identifier, const std::vector<std::string>& urls) {
    QWidget* w = impl_->view->boxFor(identifier);
    if (!w)
        return false;
    QMimeData data;
    QList<QUrl> list;
    for (const auto& u : urls)
        list << QUrl(QString::fromStdString(u));
    data.setUrls(list);
    const QPoint centre = w->rect().center();
    QDragEnterEvent enter(centre, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &enter);
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(QPointF(centre), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &drop);
    DesktopApplication::processEvents();
    return drop.isAccepted();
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
