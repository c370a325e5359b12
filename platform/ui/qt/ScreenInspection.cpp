/*
 * Reads the application's visible windows into plain records and drives them with synthetic input,
 * all inside the process. The work starts from a fresh list of the visible top-level widgets that
 * hold a tree view or are message boxes; the views then resolve identifiers to widgets. A record
 * from windows() carries the widget's pointer without owning it, and later calls look that pointer
 * up in the fresh list, so a record whose window has closed or been hidden finds nothing. Clicks,
 * button presses and tabs run the pending events before they return, so take new records after
 * them.
 */
#include "platform/ui/qt/ScreenInspection.hpp"

#include "platform/ui/qt/DesktopApplication.hpp"
#include "platform/ui/qt/NodeWidget.hpp"
#include "platform/ui/qt/TreeView.hpp"

#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace zentrova::ui::qt {

namespace {

/// The views that belong to `window` itself (a sheet's view belongs to its dialog).
std::vector<TreeView*> viewsOf(QWidget* window) {
    // The search descends into child dialogs too, hence the comparison of each view's own window
    // with the one asked about.
    std::vector<TreeView*> out;
    // The view is no QObject of its own kind (it has no meta-object), so it is found by its C++ type.
    for (auto* widget : window->findChildren<QWidget*>())
        if (auto* view = dynamic_cast<TreeView*>(widget);
            view && view->window() == window && view->isVisibleTo(window))
            out.push_back(view);
    return out;
}

std::vector<QWidget*> shownWindows() {
    std::vector<QWidget*> out;
    for (auto* w : QApplication::topLevelWidgets())
        if (w->isVisible() && (!viewsOf(w).empty() || qobject_cast<QMessageBox*>(w)))
            out.push_back(w);
    return out;
}

} // namespace

std::vector<ScreenInspection::Window> ScreenInspection::windows() {
    std::vector<Window> out;
    for (auto* w : shownWindows()) {
        Window window;
        window.title = w->windowTitle().toStdString();
        const QRect f = w->frameGeometry();
        window.frame = {static_cast<double>(f.x()), static_cast<double>(f.y()),
                        static_cast<double>(f.width()), static_cast<double>(f.height())};
        window.popup = w->windowType() == Qt::Popup;
        // A window with a parent counts as a dialog unless it is a popup; a QDialog counts even
        // then.
        if (QWidget* parent = w->parentWidget(); parent && (qobject_cast<QDialog*>(w) || !window.popup)) {
            window.dialog = true;
            window.owner = parent->window()->windowTitle().toStdString();
            for (auto* view : viewsOf(parent->window()))
                if (QWidget* box = view->sheetPresenter(w); box && box->isVisible()) {
                    // Global coordinates, like the frame above, so that the two rectangles can be
                    // compared directly.
                    const QPoint at = box->mapToGlobal(QPoint(0, 0));
                    window.presenter =
                        Rect{static_cast<double>(at.x()), static_cast<double>(at.y()),
                             static_cast<double>(box->width()), static_cast<double>(box->height())};
                }
        }
        for (auto* view : viewsOf(w)) {
            for (auto& line : view->crampedContent())
                window.cramped.push_back(std::move(line));
            for (auto& identifier : view->identifiers())
                window.identifiers.push_back(std::move(identifier));
        }
        // The search by object name also reaches rings in child dialogs; only a visible one in
        // this very window counts.
        for (auto* ring : w->findChildren<QWidget*>(QString::fromLatin1(NodeWidget::focusRingName)))
            window.focusRing = window.focusRing || (ring->window() == w && ring->isVisible());
        if (auto* box = qobject_cast<QMessageBox*>(w))
            for (auto* button : box->buttons())
                if (auto* push = qobject_cast<QPushButton*>(button))
                    window.buttons.push_back({push->text().toStdString(), push->isDefault(),
                                              box->buttonRole(push) == QMessageBox::DestructiveRole});
        window.widget = w;
        out.push_back(std::move(window));
    }
    // Qt promises no order for its top-level widgets. Sorting by title gives one, though windows
    // with equal titles stay in the order Qt listed them.
    std::stable_sort(out.begin(), out.end(),
                     [](const Window& a, const Window& b) { return a.title < b.title; });
    return out;
}

ScreenInspection::Picture ScreenInspection::savePicture(const Window& window,
                                                        const std::filesystem::path& file) {
    Picture picture;
    auto* w = static_cast<QWidget*>(window.widget);
    const auto shown = shownWindows();
    // The pointer is only compared here, not dereferenced, so a record of a destroyed window is
    // turned away before the grab.
    if (!w || std::find(shown.begin(), shown.end(), w) == shown.end())
        return picture;
    const QImage image = w->grab().toImage();
    picture.saved = !image.isNull() && image.save(QString::fromStdString(file.string()), "PNG");
    // One pixel unlike the top left one is enough to end both loops. A picture of a single colour,
    // or a null image with no rows, leaves `varied` as it was.
    for (int y = 0; y < image.height() && !picture.varied; ++y)
        for (int x = 0; x < image.width() && !picture.varied; ++x)
            picture.varied = image.pixel(x, y) != image.pixel(0, 0);
    return picture;
}

namespace {

// Clicks the centre of the first visible widget that goes by `identifier`, in the window `only`,
// or in whichever shown window has it first when `only` is null. True means that the events were
// sent, not that the widget acted on them.
bool clickIn(std::string_view identifier, const void* only) {
    for (auto* window : shownWindows()) {
        if (only && window != only)
            continue;
        for (auto* view : viewsOf(window)) {
            QWidget* target = view->widgetFor(identifier);
            if (!target || !target->isVisibleTo(window))
                continue;
            const QPoint local = target->rect().center();
            const QPoint global = target->mapToGlobal(local);
            // Handling the press may delete the target; the guarded pointer then turns null and
            // the release is left out.
            QPointer<QWidget> still(target);
            QMouseEvent press(QEvent::MouseButtonPress, QPointF(local), QPointF(global), Qt::LeftButton,
                              Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(target, &press);
            if (still) {
                // The release names the left button as its cause but reports no button as held, as
                // Qt does for a real one.
                QMouseEvent release(QEvent::MouseButtonRelease, QPointF(local), QPointF(global),
                                    Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
                QApplication::sendEvent(target, &release);
            }
            DesktopApplication::processEvents();
            return true;
        }
    }
    return false;
}

} // namespace

bool ScreenInspection::click(std::string_view identifier) {
    return clickIn(identifier, nullptr);
}

bool ScreenInspection::click(std::string_view identifier, const Window& window) {
    // A null widget has to be refused here, since clickIn would take it as leave to search all
    // windows.
    return window.widget && clickIn(identifier, window.widget);
}

bool ScreenInspection::press(const Window& alert, std::string_view title) {
    const auto shown = shownWindows();
    auto* box = qobject_cast<QMessageBox*>(static_cast<QWidget*>(alert.widget));
    if (!box || std::find(shown.begin(), shown.end(), box) == shown.end())
        return false;
    for (auto* button : box->buttons())
        if (button->text().toStdString() == title) {
            button->click();
            DesktopApplication::processEvents();
            return true;
        }
    return false;
}

void ScreenInspection::tab(const Window& window) {
    const auto shown = shownWindows();
    auto* w = static_cast<QWidget*>(window.widget);
    if (!w || std::find(shown.begin(), shown.end(), w) == shown.end())
        return;
    // Without a focus widget the key goes to the window itself. Sending it directly means that the
    // window need not be the active one.
    QWidget* target = w->focusWidget() ? w->focusWidget() : w;
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    DesktopApplication::processEvents();
}

// The first visible widget with the identifier decides the answer; later matches are not looked
// at.
bool ScreenInspection::shownWhole(std::string_view identifier) {
    for (auto* window : shownWindows())
        for (auto* view : viewsOf(window)) {
            QWidget* target = view->widgetFor(identifier);
            if (!target || !target->isVisibleTo(window))
                continue;
            // The part of it that each widget up to the window leaves inside its own rectangle.
            QRect shown = target->rect();
            // Each step moves the rectangle into the parent's coordinates and clips it there,
            // ending in the window's. A target 100 wide at x = 250 in a parent 300 wide keeps only
            // 50, so it differs from `whole` and the result is false.
            for (QWidget* w = target; w != window && w->parentWidget(); w = w->parentWidget())
                shown = shown.translated(w->pos()) & w->parentWidget()->rect();
            const QRect whole(target->mapTo(window, QPoint(0, 0)), target->size());
            if (shown != whole)
                return false;
            const QRect onScreen(target->mapToGlobal(QPoint(0, 0)), target->size());
            const QScreen* screen = window->screen();
            // Being whole inside the window is not enough, as the window may hang over the
            // screen's edge. With no screen known, only the window's own area is tested.
            return window->geometry().contains(onScreen) &&
                   (!screen || screen->geometry().contains(onScreen));
        }
    return false;
}

} // namespace zentrova::ui::qt
