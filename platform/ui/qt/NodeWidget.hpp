#pragma once
// The widget of one node: a box at the node's frame that holds the node's backgrounds, content and
// overlays. A plain button's or menu's box takes the clicks on its whole rectangle; the box also
// carries the node's object name, tooltip, shortcut, context menu and what assistive technology
// reads (through NodeAccessible).

#include "platform/ui/Node.hpp"

#include <QPointer>
#include <QWidget>

#include <optional>
#include <string>
#include <vector>

class QShortcut;

namespace zentrova::ui::qt {

class TreeView;

class NodeWidget : public QWidget {
public:
    /// What assistive technology reads of the node.
    struct AccessInfo {
        std::string name;        // the identifier when the node has one, else its label
        std::string description; // the label when the identifier took the name
        std::string value;
        int role = 0;        // a QAccessible::Role
        bool merged = false; // the node is one element; its children are not exposed
        bool hidden = false;
    };

    /// The object name of the widget that draws a focused box's ring.
    static constexpr const char* focusRingName = "zentrova.focus-ring";

    NodeWidget(TreeView& owner, QWidget* parent);
    ~NodeWidget() override;

    /// Takes the node's box-level properties; the node is resolved.
    void setNode(const Node& node);
    NodeKind kind() const { return kind_; }
    const AccessInfo& access() const { return access_; }
    const std::optional<std::string>& identifier() const { return identifier_; }
    /// True for a plain button or menu that is enabled: a click on it acts.
    bool clickable() const { return clickable_ && isEnabled(); }
    /// Does what a click does: runs the button's action, opens the menu or selects the list row.
    void activate();
    /// Makes the box a row of a list with a selection: a click runs `select`; a selected row is
    /// drawn on the selection colour. Called after `setNode`.
    void setRowSelection(Action select, bool selected);
    /// The opacity of a running enter or leave transition, times the node's own.
    void setTransitionOpacity(double opacity);
    double transitionOpacity() const { return transitionOpacity_; }
    /// A button with the destructive role: the focus never comes to it by itself.
    bool destructive() const { return destructive_; }
    /// Shows or hides the focus ring as the window's keyboard mode now says (`KeyboardFocus`).
    void keyboardModeChanged() { placeFocusRing(); }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void updateEffects(const Node& node);
    void updateShortcut(const Node& node);
    /// Shows the focus ring around the box while a clickable box has the focus, else removes it.
    void placeFocusRing();
    /// Hides the focus ring now and deletes it once the event loop is back.
    void removeFocusRing();
    /// Gives the focus, which came to this destructive box by itself, to the next box that takes it
    /// and is not destructive, or to none.
    void passFocusOn();
    /// Shows `items` as a menu at `at` on the screen and returns once it closed.
    void popUpMenu(const std::vector<MenuItem>& items, QPoint at);

    TreeView& owner_;
    NodeKind kind_ = NodeKind::empty;
    std::optional<std::string> identifier_;
    Action action_;
    std::vector<MenuItem> menuItems_;
    std::vector<MenuItem> contextMenu_;
    Action rowSelect_;
    bool rowSelected_ = false;
    bool clickable_ = false;
    bool destructive_ = false;
    bool pressed_ = false;
    bool menuIndicator_ = false;
    Color indicatorColor_;
    ColorScheme scheme_ = ColorScheme::light;
    AccessInfo access_;
    std::optional<KeyboardShortcut> shortcutSpec_;
    QPointer<QShortcut> shortcut_;
    void applyEffects(ColorScheme scheme);

    double opacity_ = 1;
    double transitionOpacity_ = 1;
    std::optional<Shadow> shadow_;
    std::shared_ptr<const DropTarget> drop_;
    bool targeted_ = false;
    /// Drawn around the box by a widget of its own over the box's surroundings, so that it runs
    /// outside the box and never across the letters of a label laid out tight in it.
    QPointer<QWidget> focusRing_;
};

} // namespace zentrova::ui::qt
