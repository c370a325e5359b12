#include "platform/ui/qt/DialogWindow.hpp"

#include "platform/ui/qt/QtMenus.hpp"
#include "platform/ui/qt/WindowPlacement.hpp"

#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QDialog>
#include <QEvent>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLayout>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QTreeView>
#include <QWidget>
#include <QWindowStateChangeEvent>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>
#include <xcb/xcb.h>

namespace zentrova::ui::qt::dialogs {

namespace {

Rect rectOf(const QRect& r) {
    return {static_cast<double>(r.x()), static_cast<double>(r.y()), static_cast<double>(r.width()),
            static_cast<double>(r.height())};
}

QRect freeAreaAround(const QWidget& widget) {
    QScreen* screen = widget.screen();
    if (screen == nullptr)
        screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->availableGeometry() : QRect();
}

/// The decoration around a window's content: where the content starts in its frame, and how much
/// larger the frame is. A dialog not yet decorated is taken to get the one `like` has.
struct Decoration {
    QPoint offset;
    QSize extra;
};

Decoration decorationOf(const QWidget& window, const QWidget* like) {
    const QWidget* source = &window;
    if (window.frameGeometry() == window.geometry() && like != nullptr)
        source = like;
    return {source->geometry().topLeft() - source->frameGeometry().topLeft(),
            (source->frameGeometry().size() - source->size()).expandedTo(QSize(0, 0))};
}

/// Puts `window`'s frame at `frameTopLeft`: its content goes where the decoration leaves it, so the
/// place holds whether or not the window manager has decorated it yet.
void moveFrame(QWidget& window, QPoint frameTopLeft, const Decoration& decoration) {
    const QPoint content = frameTopLeft + decoration.offset;
    if (window.geometry().topLeft() != content)
        window.setGeometry(QRect(content, window.size()));
}

/// Tells the window manager that `dialog` keeps its place: of the functions only closing, and a
/// title and border without minimise or maximise buttons (Qt's own hints always allow moving).
void forbidMoving(QWidget& dialog) {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr || x11->connection() == nullptr)
        return;
    xcb_connection_t* connection = x11->connection();
    static constexpr char name[] = "_MOTIF_WM_HINTS";
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr),
        &std::free);
    if (!atom)
        return;
    constexpr std::uint32_t functionsAndDecorations = 1 | 2;
    constexpr std::uint32_t closeOnly = 32;
    constexpr std::uint32_t borderTitleMenu = 2 | 8 | 16;
    const std::uint32_t hints[5] = {functionsAndDecorations, closeOnly, borderTitleMenu, 0, 0};
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(dialog.winId()),
                        atom->atom, atom->atom, 32, 5, hints);
    xcb_flush(connection);
}

void countPresenting(QWidget* owner, int change) {
    if (owner == nullptr)
        return;
    const int now = std::max(0, owner->property(presentingProperty).toInt() + change);
    owner->setProperty(presentingProperty, now);
}

bool minimised(const QWidget& window) {
    return (window.windowState() & Qt::WindowMinimized) != 0;
}

/// Asks the window manager to give `window` back from its minimised state (mapping it again).
void restore(QWidget& window) {
    if (minimised(window))
        window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
}

/// The sheets and alerts shown on `window`, and theirs over them: each after the one it is held on,
/// the application's current modal dialog last of its level.
std::vector<QWidget*> heldOn(QWidget& window) {
    std::vector<QWidget*> held;
    std::vector<QWidget*> owners{&window};
    QWidget* modal = QApplication::activeModalWidget();
    for (std::size_t i = 0; i < owners.size(); ++i) {
        const auto level = held.size();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != owners[i] && w->isVisible() && qobject_cast<QDialog*>(w) != nullptr &&
                w->parentWidget() != nullptr && w->parentWidget()->window() == owners[i] &&
                std::find(held.begin(), held.end(), w) == held.end()) {
                held.push_back(w);
                owners.push_back(w);
            }
        std::stable_partition(held.begin() + static_cast<std::ptrdiff_t>(level), held.end(),
                              [modal](QWidget* w) { return w != modal; });
    }
    return held;
}

/// Gives the keyboard to the top of what is shown on `window`: its last held dialog, else itself.
void activateTop(QWidget& window) {
    const std::vector<QWidget*> held = heldOn(window);
    QWidget* top = held.empty() ? &window : held.back();
    top->raise();
    top->activateWindow();
}

/// Keeps one dialog on the window it belongs to; a child of the dialog, so it goes with it. The window
/// is its parent's window as it is now: a view may present before it is put into its window, so the
/// keeper watches the application's events rather than one window's. A pinned dialog is centred on
/// its window whenever it or its window moves or resizes; one that is not is centred when it shows
/// and is then the window manager's and the user's to move and resize.
class OwnerKeeper final : public QObject {
public:
    OwnerKeeper(QDialog& dialog, QWidget* centreOn, bool pinned)
        : QObject(&dialog)
        , dialog_(&dialog)
        , centreOn_(centreOn)
        , pinned_(pinned) {
        hold(true);
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~OwnerKeeper() override { hold(false); }

    void place() {
        QWidget* owner = currentOwner();
        if (!dialog_ || owner == nullptr)
            return;
        const Decoration decoration = decorationOf(*dialog_, owner);
        const QSize size = dialog_->size() + decoration.extra;
        const QRect over = centreOn_ && centreOn_->isVisible() && centreOn_->window() == owner
                               ? QRect(centreOn_->mapToGlobal(QPoint(0, 0)), centreOn_->size())
                               : owner->frameGeometry();
        const Point at =
            WindowPlacement::onOwner({static_cast<double>(size.width()), static_cast<double>(size.height())},
                                     rectOf(over), rectOf(freeAreaAround(*owner)));
        moveFrame(*dialog_, QPoint(static_cast<int>(at.x), static_cast<int>(at.y)), decoration);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type != QEvent::Show && type != QEvent::Hide && type != QEvent::Move && type != QEvent::Resize &&
            type != QEvent::Close && type != QEvent::WindowStateChange && type != QEvent::WindowActivate)
            return false;
        if (!dialog_)
            return false;
        if (watched == dialog_) {
            if (type == QEvent::Show)
                hold(true);
            if (type == QEvent::Hide)
                hold(false);
            if ((type == QEvent::Show || (pinned_ && (type == QEvent::Move || type == QEvent::Resize))) &&
                dialog_->isVisible())
                place();
            if (type == QEvent::Show) {
                framed_ = false;
                shown(true);
            }
            // A window manager frames a window without moving it, so a dialog it may move is placed
            // again once, in the frame it has when it first gets the keyboard: before, its frame was
            // a guess, and later moves are the user's.
            if (type == QEvent::WindowActivate && !pinned_ && !framed_ &&
                dialog_->frameGeometry() != dialog_->geometry()) {
                framed_ = true;
                place();
            }
            if (type == QEvent::Hide && !event->spontaneous())
                closed();
            if (type == QEvent::WindowStateChange && minimised(*dialog_))
                minimiseOwner();
        } else if (dialog_->isVisible() && watched == currentOwner()) {
            hold(true); // the window it is in now, if the view was put into another since
            // A dialog the user may move stays where it is while its window moves or shows again.
            if (pinned_ && (type == QEvent::Show || type == QEvent::Move || type == QEvent::Resize))
                place();
            if (type == QEvent::Show)
                shown(pinned_);
            // The window minimised takes its dialog along, and back from minimised brings it back over it.
            if (type == QEvent::WindowStateChange) {
                const bool was =
                    (static_cast<QWindowStateChangeEvent*>(event)->oldState() & Qt::WindowMinimized) != 0;
                if (!was && minimised(*currentOwner()) && !minimised(*dialog_)) {
                    dialog_->setWindowState(dialog_->windowState() | Qt::WindowMinimized);
                } else if (was && !minimised(*currentOwner())) {
                    restore(*dialog_);
                    dialog_->raise();
                }
            }
            // The window that its dialog blocks was given the keyboard (a click on it around the
            // dialog: Qt asks for the window's activation at the press, and a window manager focuses
            // what is clicked). Qt drops every key for a window that a modal dialog blocks before
            // any event filter sees it, so neither the dialog nor the tray's shortcuts (Ctrl+Q) would
            // hear a key: the top of what is shown on it takes the keyboard back.
            if (type == QEvent::WindowActivate && dialog_->isModal())
                keyboardToTop();
            // A window that closes takes its sheet with it, as though it was cancelled; a sheet
            // left behind would stand alone over nothing.
            if (type == QEvent::Close)
                if (auto* dialog = qobject_cast<QDialog*>(dialog_.data()))
                    dialog->reject();
        }
        return false;
    }

private:
    /// The dialog or its window has just been shown. A window is shown before it is on screen, where
    /// its decoration becomes known without a move of its own: placed again once the loop has put it
    /// there (`placeAgain`). And raised above its window, which may have a newer native window than
    /// the dialog's (the tray's panel makes its window anew as it starts holding): a window that is
    /// mapped stays where it was made in the stack, and without a window manager nothing else lifts a
    /// dialog over its window.
    void shown(bool placeAgain) {
        if (placeAgain)
            QMetaObject::invokeMethod(
                this, [this] { place(); }, Qt::QueuedConnection);
        dialog_->raise();
    }

    /// The dialog was closed (hidden by the program, not minimised): its window, or the dialog still
    /// shown over it, has the keyboard again, unless the user is in another window by then. Without a
    /// window manager nothing else gives it back, and Escape and Tab would reach no window. Queued:
    /// the window is told after the dialog's own hide is over, and the dialog may be deleted by then.
    void closed() {
        QPointer<QWidget> owner = currentOwner();
        if (!owner)
            return;
        QPointer<QWidget> dialog = dialog_;
        QTimer::singleShot(0, owner, [owner, dialog] {
            if (!owner || !owner->isVisible() || minimised(*owner) || (dialog && dialog->isVisible()))
                return;
            QWidget* active = QApplication::activeWindow();
            const std::vector<QWidget*> held = heldOn(*owner);
            if (active != nullptr && active != owner && active != dialog &&
                std::find(held.begin(), held.end(), active) == held.end())
                return;
            activateTop(*owner);
        });
    }

    /// Its window, blocked by the dialog, was activated: the dialog shown on top of it (this one or
    /// one over it) is activated instead, once the activation is over, if the window still has the
    /// keyboard then and the dialog is still shown.
    void keyboardToTop() {
        QPointer<QWidget> owner = currentOwner();
        if (!owner)
            return;
        QPointer<QWidget> dialog = dialog_;
        QTimer::singleShot(0, owner, [owner, dialog] {
            if (owner && dialog && dialog->isVisible() && QApplication::activeWindow() == owner)
                activateTop(*owner);
        });
    }

    /// A window manager minimised the dialog by itself (openbox offers every dialog a minimise
    /// button): its window goes with it, as it cannot be used without it, and it comes back with it.
    void minimiseOwner() {
        QPointer<QWidget> owner = currentOwner();
        if (!owner || minimised(*owner))
            return;
        QTimer::singleShot(0, owner, [owner] {
            if (owner && owner->isVisible() && !minimised(*owner))
                owner->setWindowState(owner->windowState() | Qt::WindowMinimized);
        });
    }

    QWidget* currentOwner() const {
        QWidget* parent = dialog_ ? dialog_->parentWidget() : nullptr;
        return parent != nullptr ? parent->window() : nullptr;
    }

    /// Counts the dialog in its window's presentations while it is held; moves the count to the
    /// window it is in now.
    void hold(bool held) {
        QWidget* owner = held ? currentOwner() : nullptr;
        if (holder_ == owner && held_ == held)
            return;
        if (held_)
            countPresenting(holder_, -1);
        held_ = held && owner != nullptr;
        holder_ = owner;
        if (held_)
            countPresenting(holder_, 1);
    }

    // Plain widgets: the dialog sends its last events from QWidget's destructor, no longer a QDialog.
    QPointer<QWidget> dialog_;
    QPointer<QWidget> centreOn_;
    QPointer<QWidget> holder_;
    bool pinned_;
    /// A dialog that is not pinned has been placed in the window manager's frame since it showed.
    bool framed_ = false;
    bool held_ = false;
};

} // namespace

QString defaultTitle() {
    return QStringLiteral("Zentrova");
}

void makeDialog(QDialog& dialog, const QString& title) {
    dialog.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    dialog.setWindowTitle(title.isEmpty() ? defaultTitle() : title);
}

void keepOnOwner(QDialog& dialog, QWidget* centreOn) {
    QWidget* parent = dialog.parentWidget();
    if (parent == nullptr)
        return;
    // The window holds first: the tray's panel turns from a popup, which a modal window over it
    // would close, into a panel that stays, before the dialog exists on screen.
    auto* keeper = new OwnerKeeper(dialog, centreOn, true);
    forbidMoving(dialog);
    keeper->place();
}

void placeClearOfWindows(QDialog& dialog) {
    // Its size as it will show: styled and laid out first.
    dialog.ensurePolished();
    if (QLayout* layout = dialog.layout())
        layout->activate();
    if (!dialog.testAttribute(Qt::WA_Resized))
        dialog.resize(dialog.sizeHint().expandedTo(dialog.minimumSizeHint()));
    std::vector<Rect> open;
    const QWidget* reference = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w == &dialog || !w->isVisible() || w->windowType() == Qt::ToolTip ||
            w->windowType() == Qt::Desktop)
            continue;
        open.push_back(rectOf(w->frameGeometry()));
        if (reference == nullptr)
            reference = w;
    }
    const QRect area = freeAreaAround(reference != nullptr ? *reference : dialog);
    if (area.isEmpty())
        return;
    const Decoration decoration = decorationOf(dialog, reference);
    const QSize outer = dialog.size() + decoration.extra;
    const Size size = WindowPlacement::fitted(
        {static_cast<double>(outer.width()), static_cast<double>(outer.height())}, rectOf(area));
    if (size.width < outer.width() || size.height < outer.height())
        dialog.resize(static_cast<int>(size.width) - decoration.extra.width(),
                      static_cast<int>(size.height) - decoration.extra.height());
    const Point at = WindowPlacement::placed(size, rectOf(area), open);
    moveFrame(dialog, QPoint(static_cast<int>(at.x), static_cast<int>(at.y)), decoration);
}

void bringToFront(QWidget& window) {
    // An open menu (the footer's, a row's) closes first, as it does when the user turns to another
    // window: the window raised over it would hide it while it keeps the pointer and the keyboard.
    for (int open = 0; open < 8; ++open) {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu == nullptr)
            break;
        menu->close();
    }
    restore(window);
    window.show();
    window.raise();
    // Over a window that was raised above them, its dialogs go on top again: without a window manager
    // nothing else lifts them, and the window, blocked by them, would take no input.
    std::vector<QWidget*> raised = heldOn(window);
    for (QWidget* dialog : raised) {
        restore(*dialog);
        dialog->raise();
    }
    // So do the application-modal dialogs of its other windows (a file chooser or a question over
    // the tray's panel), with theirs over them: one holds the whole application's input, and would
    // otherwise lie under the window it blocks. The current one goes on top and has the keyboard. A
    // window-modal sheet of another window blocks only that window and stays with it.
    std::vector<QWidget*> modal;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != &window && w->isVisible() && w->windowModality() == Qt::ApplicationModal &&
            std::find(raised.begin(), raised.end(), w) == raised.end())
            modal.push_back(w);
    QWidget* current = QApplication::activeModalWidget();
    std::stable_partition(modal.begin(), modal.end(), [current](QWidget* w) { return w != current; });
    for (QWidget* dialog : modal) {
        if (std::find(raised.begin(), raised.end(), dialog) != raised.end())
            continue;
        restore(*dialog);
        dialog->raise();
        raised.push_back(dialog);
        for (QWidget* over : heldOn(*dialog)) {
            restore(*over);
            over->raise();
            raised.push_back(over);
        }
    }
    if (current != nullptr && std::find(raised.begin(), raised.end(), current) != raised.end()) {
        activateTop(*current);
        return;
    }
    activateTop(window);
}

void showOverOwner(QDialog& dialog) {
    dialog.setWindowModality(Qt::ApplicationModal);
    if (dialog.parentWidget() != nullptr)
        (new OwnerKeeper(dialog, nullptr, false))->place();
    else
        placeClearOfWindows(dialog);
    dialog.show();
    dialog.raise();
    dialog.activateWindow();
}

void showFileDialog(QFileDialog& dialog) {
    // Qt sizes the detail columns by sample texts ("128.88 GB"), which a size in words ("133 bytes"),
    // a date of the locale or a title of the interface language outgrows: each takes at least its
    // title's and its texts' width once the folder's entries are in. The name takes the rest, so a
    // dialog made wider shows longer names.
    auto* tree = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    auto* model = dialog.findChild<QFileSystemModel*>();
    if (tree != nullptr && model != nullptr) {
        tree->header()->setStretchLastSection(false);
        tree->header()->setSectionResizeMode(0, QHeaderView::Stretch);
        QPointer<QTreeView> guarded(tree);
        auto fit = [guarded] {
            if (!guarded)
                return;
            QHeaderView* header = guarded->header();
            for (int column = 1; column < header->count(); ++column) {
                const int wanted =
                    std::max(static_cast<QAbstractItemView*>(guarded.data())->sizeHintForColumn(column),
                             header->sectionSizeHint(column));
                if (header->sectionSize(column) < wanted)
                    header->resizeSection(column, wanted);
            }
        };
        // Queued: the view lays out the rows the model has just added after the signal.
        QObject::connect(model, &QFileSystemModel::directoryLoaded, tree, fit, Qt::QueuedConnection);
        fit();
    }
    showOverOwner(dialog);
}

void answerOnce(QDialog& dialog, std::function<std::function<void()>(QDialog* dialog, int result)> read) {
    auto pending = std::make_shared<std::function<std::function<void()>(QDialog*, int)>>(std::move(read));
    auto answer = [pending](QDialog* from, int result) {
        if (!*pending)
            return;
        const auto reader = std::move(*pending);
        *pending = nullptr;
        QtMenus::runAfterEvent(reader(from, result));
    };
    QPointer<QDialog> guarded(&dialog);
    QObject::connect(&dialog, &QDialog::finished, &dialog, [answer, guarded](int result) {
        if (!guarded)
            return;
        answer(guarded.data(), result);
        guarded->deleteLater();
    });
    QObject::connect(&dialog, &QObject::destroyed, [answer] { answer(nullptr, QDialog::Rejected); });
}

QWidget* presentingWindow() {
    if (QWidget* popup = QApplication::activePopupWidget())
        return popup;
    if (QWidget* active = QApplication::activeWindow(); active != nullptr && active->isVisible())
        return active;
    if (QWidget* under = QApplication::widgetAt(QCursor::pos());
        under != nullptr && under->window()->isVisible())
        return under->window();
    return nullptr;
}

} // namespace zentrova::ui::qt::dialogs
