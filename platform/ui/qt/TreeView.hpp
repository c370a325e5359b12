#pragma once
// Realises a resolved view tree as widgets and keeps them matched to the trees that follow: a node
// that keeps its kind (and, in a list of children, its identity or position) keeps its widget, so
// focus, text selection, scroll positions and running animations survive an update. Layout comes
// from the layout engine and is applied as widget geometry; changes inside an animated node move
// there over the animation's time. Alerts and sheets that nodes carry are shown as dialogs while
// the nodes carry them; a sheet's dialog keeps the size its content asks for as the content changes.
// Main thread only.

#include "platform/runtime/Async.hpp"
#include "platform/ui/LayoutEngine.hpp"
#include "platform/ui/Node.hpp"
#include "platform/ui/qt/QtMeasurer.hpp"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QDialog;

namespace zentrova::ui::qt {

class NodeWidget;

class TreeView : public QWidget {
public:
    explicit TreeView(QWidget* parent = nullptr);
    TreeView(const TreeView&) = delete;
    TreeView& operator=(const TreeView&) = delete;
    ~TreeView() override;

    /// Shows `tree`, which must be resolved, updating the widgets of the previous tree in place.
    void setTree(Node tree);
    const Node& tree() const { return tree_; }

    /// Called after a control changed something: an action ran, a binding was written, a dialog was
    /// answered. The owner rebuilds its view in response.
    void setOnChange(std::function<void()> onChange) { onChange_ = std::move(onChange); }
    void notifyChange();

    /// Lays the tree out at the current size at once, without animation (resizes of a widget that
    /// is not shown yet deliver no resize event).
    void layoutNow();
    /// True while a layout (the tree laid out and its widgets placed) or the reconciliation of a tree
    /// just set walks the items; `setTree` must wait for the end.
    bool isLayingOut() const { return inLayout_ || reconciling_; }

    /// Fills the background with the window colour of the tree's appearance.
    void setPaintsBackground(bool paints);

    /// The size the tree asks for when offered nothing / offered `available`.
    Size idealSize();
    Size fittingSize(Size available);

    /// The box widget of the node with `identifier`, or null.
    NodeWidget* boxFor(std::string_view identifier) const;
    /// The widget a user meets for `identifier`: a native control's own widget, else the box.
    QWidget* widgetFor(std::string_view identifier) const;
    std::vector<std::string> identifiers() const;
    /// The alert dialogs and sheets on screen for this tree.
    std::vector<QWidget*> presentedDialogs() const;
    /// The box a sheet on screen for this tree is presented from (`dialog` one of
    /// `presentedDialogs`); null for an alert or another window.
    QWidget* sheetPresenter(const QWidget* dialog) const;

    /// What shows cramped or broken in the view as last laid out, one line each: a text shown
    /// narrower than its one line (wrapped, cut or shrunk) while its row leaves room for that line,
    /// a native control narrower than its title, a text or control past the edge of the view or of
    /// its scroll view, and a symbol without a picture. A sheet is a view of its own.
    std::vector<std::string> crampedContent() const;

    /// The shortest timeline period in the tree, if it has a timeline.
    std::optional<std::chrono::milliseconds> timelinePeriod() const;
    /// Where the tasks of the tree's nodes run; the main queue unless set.
    void setTaskExecutor(platform::Executor executor);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    struct Item;
    struct ControlState;
    struct LeafHandler;
    class LazyIndex;

    std::unique_ptr<Item> makeItem(const Node& node, QWidget* parent);
    void makeLeaf(Item& item, const Node& node);
    void updateItem(Item& item, const Node& node);
    void updateLeaf(Item& item, const Node& node);
    void reconcile(std::vector<std::unique_ptr<Item>>& items, const std::vector<Node>& nodes,
                   QWidget* parent);
    void reconcile(std::vector<std::unique_ptr<Item>>& items, const std::vector<const Node*>& nodes,
                   QWidget* parent);
    static bool realisesChildren(const Node& node);
    static bool isLazy(const Node& node);
    void realiseLazy(Item& item);
    void markRows(Item& item);
    /// Takes the node's lifecycle modifiers into its item; a changed watched value queues its action.
    void takeLifecycle(Item& item, const Node& node, bool created);
    void watchProxy(ScrollProxy& proxy);
    /// After a layout: queues frame reports, appear actions, and starts the tasks whose key changed.
    void afterLayout();
    /// Runs the queued actions (change, appear, disappear, reports), then tells the owner.
    void runDeferred();
    platform::Executor taskExecutor() const;
    static void enter(NodeWidget& box, const Transition& transition, const Animation& animation,
                      QRect target);
    static void leave(NodeWidget& box, const Transition& transition, const Animation& animation);
    static QPoint pushShift(Transition::From edge, QSize size);
    static int signature(const Node& node);

    void relayout(bool animated);
    void apply(Item& item, QPoint parentOrigin, Point space, const class LayoutResult& layout,
               std::optional<Animation> animation, bool animated);
    void syncPresentations(Item& item);
    /// Closes the alerts and sheets of `item` and everything below it.
    static void closePresentations(Item& item);
    void syncAlert(Item& item);
    void syncSheet(Item& item);
    /// Sizes a sheet's dialog to its content's ideal size (at least 200 × 80) and to at least the
    /// box that presents it, and before it shows places it centred on that box.
    void fitSheet(QDialog& dialog, TreeView& content) const;
    const Item* findItem(const Item& from, std::string_view identifier) const;

    Node tree_;
    /// Counts the trees shown: an item whose node is of the current tree needs no update from it.
    std::uint64_t generation_ = 0;
    std::unique_ptr<Item> root_;
    std::function<void()> onChange_;
    QtMeasurer measurer_;
    /// The sizes of the current tree that stay from one of its layouts to the next.
    LayoutEngine::SizeMemo memo_;
    bool paintsBackground_ = false;
    bool inLayout_ = false;
    bool reconciling_ = false;
    /// The newest tree set during a layout, shown once the loop is back; a tree set after it, outside
    /// a layout, replaces it.
    std::optional<Node> pendingTree_;
    bool built_ = false;
    bool tearingDown_ = false;
    std::vector<Action> deferred_;
    std::unique_ptr<platform::Executor> taskExecutor_;
};

} // namespace zentrova::ui::qt
