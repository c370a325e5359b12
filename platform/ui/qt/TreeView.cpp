/*
 * Turns a tree of nodes into Qt widgets and keeps the two in step. `setTree` reconciles the new
 * tree with the items of the previous one, reusing a widget where identity and signature match;
 * `relayout` then computes the frames and `apply` moves the widgets to them. The walks do not run
 * the tree's appear, change, report and task actions themselves: they queue them in `deferred_`
 * for `runDeferred`, because such an action may set another tree. Items point into `tree_`, so the
 * tree may be replaced only together with the update of its items. Control handlers write through
 * bindings held in a shared state, then call `notifyChange` so that the owner can build the next
 * tree.
 */
#include "platform/ui/qt/TreeView.hpp"

#include "platform/runtime/MainQueue.hpp"
#include "platform/runtime/Runtime.hpp"
#include "platform/ui/LayoutEngine.hpp"
#include "platform/ui/Task.hpp"
#include "platform/ui/qt/DialogWindow.hpp"
#include "platform/ui/qt/LeafWidgets.hpp"
#include "platform/ui/qt/ModalAlert.hpp"
#include "platform/ui/qt/NodeAccessible.hpp"
#include "platform/ui/qt/NodeWidget.hpp"
#include "platform/ui/qt/QtMenus.hpp"
#include "platform/ui/qt/QtStyle.hpp"
#include "platform/ui/qt/QtTextBlock.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPauseAnimation>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSequentialAnimationGroup>
#include <QStyle>
#include <QTextDocument>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace zentrova::ui::qt {

/// The latest content of a native control, shared with the control's signal handlers so that they
/// always write through the bindings of the newest tree.
struct TreeView::ControlState {
    ToggleContent toggle;
    FieldContent field;
    PickerContent picker;
    ButtonContent button;
    MenuContent menu;
    bool updating = false; // set while the host itself writes into the control
};

// The lasting counterpart of one node: its widgets, its child items and what must survive from one
// tree to the next. Dropping the owning pointer is how a node leaves the view, since the
// destructor closes its dialogs, cancels its task, queues its disappear action and removes its
// box.
struct TreeView::Item {
    TreeView* owner = nullptr;
    NodeKind kind = NodeKind::empty;
    // Compared with the signature of a new node before the item is reused; a different value means
    // that the leaf would need another widget class.
    int signature = 0;
    std::optional<std::string> identity;
    std::size_t occurrence = 0; // the order among the siblings that repeat `identity`
    // Points into the owner's `tree_`, not owned. `updateItem` renews it while `setTree` still
    // holds the previous tree.
    const Node* node = nullptr;
    std::uint64_t generation = 0; // the tree `node` belongs to (see TreeView::generation_)
    bool lazy = false; // a lazy stack or list: its children are the rows realised by the last layout
    // Handed to the layout through `LazyIndex::rowsFor`; the row indices it holds afterwards are
    // turned into `children` by `realiseLazy`.
    LazyRows lazyRows;
    Rect absolute;      // the frame in the view's coordinates, unrounded
    Rect content;       // the frame inside padding and frame, in the view's coordinates, unrounded
    bool placed = true; // the last layout gave the node a frame (a candidate a chooser passed over got none)
    // The last frame queued for the node's frame report, kept so that an unchanged frame is not
    // reported again.
    std::optional<Rect> reported;
    // Set by the first `afterLayout` that visits the item. The destructor queues the disappear
    // action only when this is set, so an item dropped before that tells nobody it has gone.
    bool appeared = false;
    Action onDisappear;
    // The `onChange` value last seen; empty when the node had none, so that a first value counts
    // as no change.
    std::optional<std::string> changeValue;
    // The key the current task was queued with. Another key in a later tree cancels that task and
    // starts a new one in `afterLayout`.
    std::optional<std::string> taskKey;
    platform::TaskHandle task;
    std::optional<Transition> transition;
    std::optional<Animation> transitionAnimation;
    bool reduceMotion = false;
    // Set for a node created after the view has shown its first tree; `apply` clears it when it
    // first gives the box a frame and plays the entry.
    bool entering = false;
    // Expires with the item. A queued task start holds it weakly, and so learns that its raw item
    // pointer no longer stands.
    std::shared_ptr<int> alive = std::make_shared<int>(0);
    QPointer<NodeWidget> box;
    QPointer<QWidget> leaf;
    // The widget that child boxes are made in: the box itself, or the scrolled content widget of a
    // scroll view.
    QPointer<QWidget> childParent;
    QPointer<QScrollArea> scroll;
    // The leaf is a Qt control that the user operates; it then carries the identifier and
    // `widgetFor` answers it instead of the box.
    bool nativeLeaf = false;
    const LeafHandler* leafHandler = nullptr;
    // Shared with the control's signal handlers, which may hold a queued write after the item
    // itself has gone.
    std::shared_ptr<ControlState> control;
    std::vector<std::unique_ptr<Item>> backgrounds;
    std::vector<std::unique_ptr<Item>> children;
    std::vector<std::unique_ptr<Item>> overlays;
    // The move under way. `apply` stops it before giving the box another frame, or its next step
    // would overwrite that frame.
    QPointer<QAbstractAnimation> animation;

    QPointer<QMessageBox> alertBox;
    // Title, message and button titles of the alert shown; as long as these stay the same, the
    // open box is kept.
    std::string alertKey;
    // A pointer to a pointer on purpose: the message box's handlers keep the outer one, while
    // `syncAlert` swaps the inner one, so a click runs the action of the newest tree.
    std::shared_ptr<std::shared_ptr<const Alert>> alertHolder;
    // Shared with the handlers of the current box and true once it was answered or closed from
    // here, so that its end is handled once.
    std::shared_ptr<bool> alertAnswered;
    QPointer<QDialog> sheetDialog;
    QPointer<TreeView> sheetView;
    std::shared_ptr<std::shared_ptr<const Sheet>> sheetHolder;
    std::shared_ptr<bool> sheetClosing;

    Item() = default;
    Item(const Item&) = delete;
    Item& operator=(const Item&) = delete;
    // The member lists of child items are destroyed after this body, so the disappear action of a
    // parent is queued before those of its children.
    ~Item() {
        closeAlert();
        closeSheet();
        task.cancel();
        // During the teardown of the whole view nothing is queued and nothing fades: no later
        // `runDeferred` would carry the actions out.
        const bool live = owner && !owner->tearingDown_;
        if (live && appeared && onDisappear)
            owner->deferred_.push_back(onDisappear);
        // The pointer is null when Qt has already deleted the box, for instance along with a
        // parent widget.
        if (!box)
            return;
        // A box that cannot be seen or has no area has nothing to fade, so it takes the short way
        // below.
        if (live && transition && !reduceMotion && box->isVisible() && !box->geometry().isEmpty()) {
            TreeView::leave(*box, *transition, transitionAnimation.value_or(transition->animation));
            return;
        }
        // Hidden at once but deleted from the event loop, because the removal may be running
        // inside a signal or event of this very widget.
        box->hide();
        box->deleteLater();
    }
    void closeAlert() {
        // Set before `close()`, whose `finished` signal would otherwise be taken for the user's
        // dismissal and run `onDismiss`.
        if (alertAnswered)
            *alertAnswered = true;
        if (alertBox) {
            alertBox->close();
            alertBox->deleteLater();
        }
        alertBox = nullptr;
        alertKey.clear();
    }
    void closeSheet() {
        // Set first for the same reason as in `closeAlert`: a sheet that the tree takes away was
        // not dismissed by the user.
        if (sheetClosing)
            *sheetClosing = true;
        if (sheetDialog) {
            sheetDialog->close();
            sheetDialog->deleteLater();
        }
        sheetDialog = nullptr;
        // The nested view is a descendant of the dialog and is deleted with it.
        sheetView = nullptr;
    }
};

namespace {

/// Holds `flag` set for as long as it lives, and clears it on every way out, one by an exception
/// included: a flag left set would hold back every later tree and layout of the view.
class FlagHeld {
public:
    explicit FlagHeld(bool& flag)
        : flag_(flag) {
        flag_ = true;
    }
    ~FlagHeld() { flag_ = false; }
    FlagHeld(const FlagHeld&) = delete;
    FlagHeld& operator=(const FlagHeld&) = delete;

private:
    bool& flag_;
};

// Whether a button or menu of this style is drawn from its child nodes instead of by a native push
// button. `realisesChildren`, `signature`, `createButton` and `createMenu` all rely on this one
// answer; if they differed, a button could end up with both looks or with none.
bool labelLayout(ButtonStyle style) {
    return style == ButtonStyle::plain || style == ButtonStyle::borderless || style == ButtonStyle::link;
}

// Gives a native control its title from the texts of its label: "Save" and "as" become "Save as".
// A node without texts gives an empty title.
std::string joinedTexts(const Node& node) {
    std::string out;
    for (const auto& t : node.texts()) {
        if (!out.empty())
            out += " ";
        out += t;
    }
    return out;
}

QRect rounded(const Rect& r) {
    const int x0 = static_cast<int>(std::lround(r.x));
    const int y0 = static_cast<int>(std::lround(r.y));
    const int x1 = static_cast<int>(std::lround(r.maxX()));
    const int y1 = static_cast<int>(std::lround(r.maxY()));
    return {x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
}

// A spring with a damping fraction below 1 overshoots its end and comes back (`OutBack`); from 1
// upwards it just slows down into it.
QEasingCurve curveOf(const Animation& a) {
    switch (a.curve) {
    case Animation::Curve::spring:
        return QEasingCurve(a.dampingFraction >= 1 ? QEasingCurve::OutCubic : QEasingCurve::OutBack);
    case Animation::Curve::easeOut:
        return QEasingCurve(QEasingCurve::OutCubic);
    case Animation::Curve::easeInOut:
        return QEasingCurve(QEasingCurve::InOutCubic);
    case Animation::Curve::linear:
        return QEasingCurve(QEasingCurve::Linear);
    }
    // Reached only by a value outside the enumeration, as the switch answers all the named curves
    // it lists.
    return QEasingCurve(QEasingCurve::InOutCubic);
}

/// Writes a text input's focus into its binding.
class FocusWatcher : public QObject {
public:
    FocusWatcher(QObject* parent, std::function<void(bool)> onFocus)
        : QObject(parent)
        , onFocus_(std::move(onFocus)) {}

protected:
    // The event is passed on and not consumed, so the input still handles its own focus. The
    // callback runs before the input has seen the event.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)
            onFocus_(event->type() == QEvent::FocusIn);
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void(bool)> onFocus_;
};

/// A segmented control: a row of checkable buttons of which one is on, each as wide as its title
/// needs (`QtStyle::segmentWidth`), shared out in that proportion when the control is laid out
/// wider or narrower.
class SegmentedControl : public QWidget {
public:
    explicit SegmentedControl(QWidget* parent)
        : QWidget(parent)
        , group_(new QButtonGroup(this)) {
        group_->setExclusive(true);
    }
    // Rebuilds the buttons only when the labels differ. A tree that changes just the selection or
    // the tags keeps the widgets, and with them the keyboard focus or a press in progress.
    void setOptions(const std::vector<PickerOption>& options, const std::string& selected,
                    const QFont& font) {
        bool same = options.size() == labels_.size();
        for (std::size_t i = 0; same && i < options.size(); ++i)
            same = options[i].label == labels_[i];
        if (!same) {
            for (auto* b : group_->buttons()) {
                // Taken out of the group at once, since deletion comes later: the new buttons
                // reuse the same ids from 0, and `button(id)` must not find an old one.
                group_->removeButton(b);
                b->deleteLater();
            }
            labels_.clear();
            tags_.clear();
            for (std::size_t i = 0; i < options.size(); ++i) {
                auto* b = new QPushButton(QString::fromStdString(options[i].label), this);
                b->setCheckable(true);
                // A child widget created after its parent was shown stays hidden until it is shown
                // itself.
                b->show();
                group_->addButton(b, static_cast<int>(i));
                labels_.push_back(options[i].label);
            }
        }
        // Filled anew even when the labels are the same, because the tags behind them may have
        // changed.
        tags_.clear();
        for (const auto& o : options)
            tags_.push_back(o.tag);
        for (std::size_t i = 0; i < tags_.size(); ++i) {
            auto* b = group_->button(static_cast<int>(i));
            b->setFont(font);
            // The state comes from the binding here, so the button must not announce it as a
            // change.
            QSignalBlocker block(b);
            b->setChecked(tags_[i] == selected);
        }
        placeButtons();
    }
    QButtonGroup* group() const { return group_; }
    const std::vector<std::string>& tags() const { return tags_; }

protected:
    void resizeEvent(QResizeEvent*) override { placeButtons(); }

private:
    // Shares the width out in proportion to what the titles need. Titles needing 30 and 50 in a
    // control 160 wide get 30 * 160 / 80 = 60 and the remaining 100.
    void placeButtons() {
        std::vector<double> widths;
        double total = 0;
        for (std::size_t i = 0; i < labels_.size(); ++i) {
            auto* b = group_->button(static_cast<int>(i));
            widths.push_back(QtStyle::segmentWidth(b->text(), b->font()));
            total += widths.back();
        }
        double x = 0;
        for (std::size_t i = 0; i < widths.size(); ++i) {
            // The last segment ends exactly at the control's width, whatever the fractions before
            // it added up to.
            const double next = i + 1 == widths.size() ? width() : x + widths[i] * width() / total;
            // The running edge stays a fraction and is rounded for placing only, so that segments
            // neither overlap nor leave a gap.
            const int left = static_cast<int>(std::lround(x));
            group_->button(static_cast<int>(i))
                ->setGeometry(left, 0, static_cast<int>(std::lround(next)) - left, height());
            x = next;
        }
    }

    QButtonGroup* group_;
    std::vector<std::string> labels_;
    std::vector<std::string> tags_;
};

} // namespace

TreeView::TreeView(QWidget* parent)
    : QWidget(parent) {
    NodeAccessible::install();
}

// The flag comes first, as the item destructors read it. The items go here and not with the
// members, while `deferred_` and the child widgets they touch still exist.
TreeView::~TreeView() {
    tearingDown_ = true;
    root_.reset();
}

// Works on a copy: a callback that sets another `onChange_` would otherwise destroy the function
// it is running in.
void TreeView::notifyChange() {
    auto onChange = onChange_;
    if (onChange)
        onChange();
}

void TreeView::setPaintsBackground(bool paints) {
    paintsBackground_ = paints;
    update();
}

// Whether the children of a node get items and boxes of their own. Where they do not, a toggle,
// native button or native menu takes their texts as its title through `joinedTexts`.
bool TreeView::realisesChildren(const Node& node) {
    switch (node.kind()) {
    case NodeKind::toggle:
    case NodeKind::textField:
    case NodeKind::picker:
    case NodeKind::progress:
    case NodeKind::layerHost: // its child is the resting picture, for hosts without layers
        return false;
    case NodeKind::button:
        return labelLayout(node.contentAs<ButtonContent>()->style);
    case NodeKind::menu:
        return labelLayout(node.contentAs<MenuContent>()->style);
    default:
        return true;
    }
}

// Tells which widget class a node needs. The kind is multiplied by 8 to leave room for the
// variant, so a kind numbered 3 gives 24 or 25 and cannot meet the values of its neighbours. A
// property that makes a `create` function choose another widget has to be counted here, or the
// `update` function would meet the wrong widget.
int TreeView::signature(const Node& node) {
    int variant = 0;
    if (const auto* t = node.contentAs<TextContent>())
        variant = t->selectable ? 1 : 0;
    else if (const auto* f = node.contentAs<FieldContent>())
        variant = f->kind == FieldKind::multiLine ? 1 : 0;
    else if (const auto* p = node.contentAs<PickerContent>())
        variant = p->style == PickerStyle::segmented ? 1 : 0;
    else if (const auto* b = node.contentAs<ButtonContent>())
        variant = labelLayout(b->style) ? 0 : 1;
    else if (const auto* m = node.contentAs<MenuContent>())
        variant = labelLayout(m->style) ? 0 : 1;
    return static_cast<int>(node.kind()) * 8 + variant;
}

// Builds the item and widgets of a node and, for the children it realises, of the whole subtree.
// The boxes get no frame here; `apply` places them after the next layout.
std::unique_ptr<TreeView::Item> TreeView::makeItem(const Node& node, QWidget* parent) {
    auto item = std::make_unique<Item>();
    item->owner = this;
    item->kind = node.kind();
    item->signature = signature(node);
    item->identity = node.modifiers().identity;
    item->node = &node;
    item->generation = generation_;
    item->lazy = isLazy(node);
    item->box = new NodeWidget(*this, parent);
    item->childParent = item->box;
    takeLifecycle(*item, node, true);
    for (const auto& layer : node.modifiers().backgrounds)
        item->backgrounds.push_back(makeItem(layer, item->box));
    // Comes before the children, because the leaf of a scroll view replaces `childParent` with its
    // content widget.
    makeLeaf(*item, node);
    // The rows of a lazy node are left out: which of them are needed is known only after a layout,
    // and `realiseLazy` makes them then.
    if (realisesChildren(node) && !item->lazy)
        for (const auto& child : node.children())
            item->children.push_back(makeItem(child, item->childParent));
    for (const auto& layer : node.modifiers().overlays)
        item->overlays.push_back(makeItem(layer, item->box));
    // Comes before `updateLeaf`, which copies the object name, accessible name and tooltip from
    // the box to a native control.
    item->box->setNode(node);
    updateLeaf(*item, node);
    // Stacking: backgrounds below the content, overlays above it.
    for (auto& b : item->backgrounds)
        b->box->raise();
    if (item->leaf)
        item->leaf->raise();
    // Children of a scroll view live in its content widget, where raising them would say nothing
    // about their place among the layers of this box.
    for (auto& c : item->children)
        if (c->box->parentWidget() == item->box)
            c->box->raise();
    for (auto& o : item->overlays)
        o->box->raise();
    return item;
}

/// How the leaf of one kind of node is made and brought up to date: each kind has one handler, whose
/// `update` knows the widgets its `create` makes (a node keeps its widget only while its kind and
/// variant stay, see `signature`).
struct TreeView::LeafHandler {
    using Changed = std::function<void()>;
    // Runs once, when the item is made, with `item.control` already in place for the handlers to
    // capture. It may leave `item.leaf` null, as for a button drawn by its children.
    void (*create)(Item& item, const Node& node, const Changed& changed);
    // Runs after `create` and again for a new tree that keeps the item. `updateLeaf` sets
    // `state.updating` around it.
    void (*update)(Item& item, const Node& node, const Environment& env, ControlState& state);

    /// The handler of `kind`; nothing for the kinds without a leaf of their own.
    static const LeafHandler* forKind(NodeKind kind);

    static void createText(Item& item, const Node& node, const Changed& changed);
    static void updateText(Item& item, const Node& node, const Environment& env, ControlState& state);
    template <typename Leaf>
    static void createPainted(Item& item, const Node& node, const Changed& changed);
    static void updatePainted(Item& item, const Node& node, const Environment& env, ControlState& state);
    static void createToggle(Item& item, const Node& node, const Changed& changed);
    static void updateToggle(Item& item, const Node& node, const Environment& env, ControlState& state);
    static void createField(Item& item, const Node& node, const Changed& changed);
    static void updateField(Item& item, const Node& node, const Environment& env, ControlState& state);
    static void createPicker(Item& item, const Node& node, const Changed& changed);
    static void updatePicker(Item& item, const Node& node, const Environment& env, ControlState& state);
    static void createButton(Item& item, const Node& node, const Changed& changed);
    static void updateButton(Item& item, const Node& node, const Environment& env, ControlState& state);
    static void createMenu(Item& item, const Node& node, const Changed& changed);
    static void updateMenu(Item& item, const Node& node, const Environment& env, ControlState& state);
    static void createScroll(Item& item, const Node& node, const Changed& changed);
    static void updateScroll(Item& item, const Node& node, const Environment& env, ControlState& state);
};

// The handlers are static, so the pointer an item keeps stays valid. Kinds that merely arrange
// others, such as stacks and spacers, fall to the default and get a box alone.
const TreeView::LeafHandler* TreeView::LeafHandler::forKind(NodeKind kind) {
    static const LeafHandler text{createText, updateText};
    static const LeafHandler symbol{createPainted<SymbolLeaf>, updatePainted};
    static const LeafHandler image{createPainted<ImageLeaf>, updatePainted};
    static const LeafHandler canvas{createPainted<CanvasLeaf>, updatePainted};
    static const LeafHandler shape{createPainted<ShapeLeaf>, updatePainted};
    static const LeafHandler divider{createPainted<DividerLeaf>, updatePainted};
    static const LeafHandler progress{createPainted<ProgressLeaf>, updatePainted};
    static const LeafHandler toggle{createToggle, updateToggle};
    static const LeafHandler field{createField, updateField};
    static const LeafHandler picker{createPicker, updatePicker};
    static const LeafHandler button{createButton, updateButton};
    static const LeafHandler menu{createMenu, updateMenu};
    static const LeafHandler scroll{createScroll, updateScroll};
    static const LeafHandler layerHost{createPainted<LayerSourceLeaf>, updatePainted};
    switch (kind) {
    case NodeKind::layerHost:
        return &layerHost;
    case NodeKind::text:
        return &text;
    case NodeKind::symbol:
        return &symbol;
    case NodeKind::image:
        return &image;
    case NodeKind::canvas:
        return &canvas;
    case NodeKind::shape:
        return &shape;
    case NodeKind::divider:
        return &divider;
    case NodeKind::progress:
        return &progress;
    case NodeKind::toggle:
        return &toggle;
    case NodeKind::textField:
        return &field;
    case NodeKind::picker:
        return &picker;
    case NodeKind::button:
        return &button;
    case NodeKind::menu:
        return &menu;
    case NodeKind::scrollView:
    case NodeKind::list:
        return &scroll;
    default:
        return nullptr;
    }
}

// Selecting text with the mouse needs a real label; other text is painted by a light leaf.
// `signature` counts the difference, so a text that becomes selectable gets a new item.
void TreeView::LeafHandler::createText(Item& item, const Node& node, const Changed&) {
    if (node.contentAs<TextContent>()->selectable) {
        auto* label = new QLabel(item.box);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        label->setWordWrap(true);
        item.leaf = label;
    } else {
        item.leaf = new TextLeaf(item.box);
    }
}

void TreeView::LeafHandler::updateText(Item& item, const Node& node, const Environment& env,
                                       ControlState& state) {
    // The cast tells which of the two widgets `createText` made: a null result means the painted
    // leaf.
    auto* label = dynamic_cast<QLabel*>(item.leaf.data());
    if (!label) {
        updatePainted(item, node, env, state);
        return;
    }
    label->setText(QString::fromStdString(node.contentAs<TextContent>()->string));
    label->setFont(QtStyle::font(env.font));
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, QtStyle::color(env.foreground, env.colorScheme));
    label->setPalette(pal);
}

template <typename Leaf>
void TreeView::LeafHandler::createPainted(Item& item, const Node&, const Changed&) {
    item.leaf = new Leaf(item.box);
}

// The cast holds because this runs for the leaves of `createPainted` and for the `TextLeaf` that
// `updateText` hands on.
void TreeView::LeafHandler::updatePainted(Item& item, const Node& node, const Environment&, ControlState&) {
    static_cast<LeafWidget*>(item.leaf.data())->setNode(node);
}

void TreeView::LeafHandler::createToggle(Item& item, const Node&, const Changed& changed) {
    auto state = item.control;
    auto* check = new QCheckBox(item.box);
    // `clicked` comes from the user and not from `setChecked`, so writing the binding's value into
    // the box starts no round trip.
    QObject::connect(check, &QCheckBox::clicked, check, [state, changed](bool on) {
        if (state->updating)
            return;
        // The write may lead to a new tree that drops this checkbox, so it is handed on instead of
        // made inside the signal. The shared state is captured by value and remains even if the
        // checkbox has gone by then.
        QtMenus::runAfterEvent([state, on] { state->toggle.isOn.set(on); });
        changed();
    });
    item.leaf = check;
    item.nativeLeaf = true;
}

void TreeView::LeafHandler::updateToggle(Item& item, const Node& node, const Environment& env,
                                         ControlState& state) {
    auto* check = static_cast<QCheckBox*>(item.leaf.data());
    state.toggle = *node.contentAs<ToggleContent>();
    check->setFont(QtStyle::font(env.font));
    check->setText(QString::fromStdString(joinedTexts(node)));
    // Read from the binding on each update, so a click that the binding did not accept is undone
    // on screen.
    check->setChecked(state.toggle.isOn.get());
}

void TreeView::LeafHandler::createField(Item& item, const Node& node, const Changed& changed) {
    auto state = item.control;
    // Writes only when the binding says otherwise. Focus that `updateField` gives because the
    // binding asked for it therefore causes no write and no further change notice.
    auto focus = [state, changed](bool focused) {
        if (state->field.focused && state->field.focused->get() != focused) {
            QtMenus::runGuarded([state, focused] { state->field.focused->set(focused); });
            changed();
        }
    };
    if (node.contentAs<FieldContent>()->kind == FieldKind::multiLine) {
        auto* editor = new QPlainTextEdit(item.box);
        editor->document()->setDocumentMargin(editorDocumentMargin);
        QObject::connect(editor, &QPlainTextEdit::textChanged, editor, [state, changed, editor] {
            // `textChanged` also fires for the `setPlainText` in `updateField`; without this test
            // the host's own write would come back as the user's typing.
            if (state->updating)
                return;
            QtMenus::runGuarded(
                [state, text = editor->toPlainText().toStdString()] { state->field.text.set(text); });
            changed();
        });
        editor->installEventFilter(new FocusWatcher(editor, focus));
        item.leaf = editor;
    } else {
        auto* line = new QLineEdit(item.box);
        // `textEdited` reports the user's edits and not `setText`, so this handler needs no test
        // of `updating`.
        QObject::connect(line, &QLineEdit::textEdited, line, [state, changed](const QString& text) {
            QtMenus::runGuarded([state, value = text.toStdString()] { state->field.text.set(value); });
            changed();
        });
        // The action is looked up when Return is pressed, so it is the one of the newest tree; a
        // field without one ignores the key.
        QObject::connect(line, &QLineEdit::returnPressed, line, [state, changed] {
            if (!state->field.onSubmit)
                return;
            QtMenus::runAfterEvent(state->field.onSubmit);
            changed();
        });
        line->installEventFilter(new FocusWatcher(line, focus));
        item.leaf = line;
    }
    item.nativeLeaf = true;
}

// Brings the field in line with its bindings. Which of the two inputs it is was settled in
// `createField`, and `signature` keeps that choice stable.
void TreeView::LeafHandler::updateField(Item& item, const Node& node, const Environment& env,
                                        ControlState& state) {
    state.field = *node.contentAs<FieldContent>();
    const QString text = QString::fromStdString(state.field.text.get());
    const bool wantsFocus = state.field.focused && state.field.focused->get();
    if (auto* editor = dynamic_cast<QPlainTextEdit*>(item.leaf.data())) {
        editor->setFont(QtStyle::font(env.font));
        editor->setFrameShape(QFrame::NoFrame);
        editor->viewport()->setAutoFillBackground(false);
        editor->setStyleSheet(QStringLiteral("background: transparent"));
        // After ordinary typing both texts are already equal. Setting the text regardless would
        // send the cursor to the start and empty the undo history at each keystroke.
        if (editor->toPlainText() != text)
            editor->setPlainText(text);
        if (wantsFocus && !editor->hasFocus())
            editor->setFocus();
        return;
    }
    auto* line = static_cast<QLineEdit*>(item.leaf.data());
    line->setFont(QtStyle::font(env.font));
    line->setPlaceholderText(QString::fromStdString(state.field.placeholder));
    line->setEchoMode(state.field.kind == FieldKind::secure ? QLineEdit::Password : QLineEdit::Normal);
    line->setFrame(state.field.bordered);
    // A field without a border lets the background drawn by its node show through; an empty style
    // sheet restores the native look when the border is back.
    line->setStyleSheet(state.field.bordered ? QString() : QStringLiteral("background: transparent"));
    // As for the editor, an equal text is left alone so that the cursor stays where the user is
    // typing.
    if (line->text() != text)
        line->setText(text);
    if (wantsFocus && !line->hasFocus())
        line->setFocus();
}

void TreeView::LeafHandler::createPicker(Item& item, const Node& node, const Changed& changed) {
    auto state = item.control;
    if (node.contentAs<PickerContent>()->style == PickerStyle::segmented) {
        auto* segments = new SegmentedControl(item.box);
        QObject::connect(
            segments->group(), &QButtonGroup::idClicked, segments, [state, changed, segments](int id) {
                // The id is the index given in `setOptions`, and QButtonGroup uses negative ids
                // for unnumbered buttons, so both ends are checked before it indexes the tags.
                if (id < 0 || static_cast<std::size_t>(id) >= segments->tags().size())
                    return;
                // The tag is copied now: by the time the write runs, a new tree may have given the
                // control other options.
                QtMenus::runAfterEvent([state, tag = segments->tags()[static_cast<std::size_t>(id)]] {
                    state->picker.selection.set(tag);
                });
                changed();
            });
        item.leaf = segments;
    } else {
        auto* combo = new QComboBox(item.box);
        // `activated` reports a choice by the user, not `setCurrentIndex`, so `updatePicker` can
        // select an entry without writing to the binding.
        QObject::connect(combo, &QComboBox::activated, combo, [state, changed](int index) {
            // The index is checked against the options of the newest tree, which are the ones the
            // tag is then taken from.
            if (index < 0 || static_cast<std::size_t>(index) >= state->picker.options.size())
                return;
            QtMenus::runAfterEvent([state, tag = state->picker.options[static_cast<std::size_t>(index)].tag] {
                state->picker.selection.set(tag);
            });
            changed();
        });
        item.leaf = combo;
    }
    item.nativeLeaf = true;
}

void TreeView::LeafHandler::updatePicker(Item& item, const Node& node, const Environment& env,
                                         ControlState& state) {
    state.picker = *node.contentAs<PickerContent>();
    if (auto* segments = dynamic_cast<SegmentedControl*>(item.leaf.data())) {
        segments->setOptions(state.picker.options, state.picker.selection.get(), QtStyle::font(env.font));
        return;
    }
    auto* combo = static_cast<QComboBox*>(item.leaf.data());
    combo->setFont(QtStyle::font(env.font));
    // Compares the labels first, because refilling the list throws away its current entry. The
    // tags need no comparison: they are read from the state and not stored in the combo box.
    bool same = combo->count() == static_cast<int>(state.picker.options.size());
    for (int i = 0; same && i < combo->count(); ++i)
        same = combo->itemText(i).toStdString() == state.picker.options[static_cast<std::size_t>(i)].label;
    if (!same) {
        combo->clear();
        for (const auto& o : state.picker.options)
            combo->addItem(QString::fromStdString(o.label));
    }
    // Selects the entry whose tag the binding holds; a tag that no option has leaves the current
    // entry as it is.
    for (std::size_t i = 0; i < state.picker.options.size(); ++i)
        if (state.picker.options[i].tag == state.picker.selection.get())
            combo->setCurrentIndex(static_cast<int>(i));
}

// For a label style the leaf stays null, which makes `updateLeaf` pass over the item.
void TreeView::LeafHandler::createButton(Item& item, const Node& node, const Changed& changed) {
    // A label-style button is drawn by its children; only the others are native buttons.
    if (labelLayout(node.contentAs<ButtonContent>()->style))
        return;
    auto state = item.control;
    auto* push = new QPushButton(item.box);
    QObject::connect(push, &QPushButton::clicked, push, [state, changed] {
        // The action is read from the shared state at the click, so a button kept through several
        // trees runs the newest one.
        QtMenus::runAfterEvent(state->button.action);
        changed();
    });
    item.leaf = push;
    item.nativeLeaf = true;
}

void TreeView::LeafHandler::updateButton(Item& item, const Node& node, const Environment& env,
                                         ControlState& state) {
    auto* push = static_cast<QPushButton*>(item.leaf.data());
    push->setFont(QtStyle::controlFont(env));
    push->setText(QString::fromStdString(joinedTexts(node)));
    const auto* b = node.contentAs<ButtonContent>();
    state.button = *b;
    // Begins with a default palette and not with the button's own, so that a colour from an
    // earlier style or role does not linger.
    QPalette pal = QPalette();
    if (b->style == ButtonStyle::borderedProminent) {
        pal.setColor(QPalette::Button, QtStyle::color(Color::role(ColorRole::accent), env.colorScheme));
        pal.setColor(QPalette::ButtonText, Qt::white);
    } else if (b->role == ButtonRole::destructive) {
        pal.setColor(QPalette::ButtonText, QtStyle::color(Color::role(ColorRole::red), env.colorScheme));
    }
    push->setPalette(pal);
    // In a dialog the default button is the one that Return presses.
    push->setDefault(b->style == ButtonStyle::borderedProminent);
}

void TreeView::LeafHandler::createMenu(Item& item, const Node& node, const Changed& changed) {
    if (labelLayout(node.contentAs<MenuContent>()->style))
        return;
    auto state = item.control;
    auto* push = new QPushButton(item.box);
    // The items come from the shared state when the menu opens, at the lower left corner of the
    // button.
    QObject::connect(push, &QPushButton::clicked, push, [state, changed, push] {
        // Shown without a loop of its own and on the heap as the button's child: a rebuild that
        // drops the box while the menu is open takes the menu with it.
        QtMenus::popUp(*new QMenu(push), state->menu.items, changed,
                       push->mapToGlobal(QPoint(0, push->height())));
    });
    item.leaf = push;
    item.nativeLeaf = true;
}

void TreeView::LeafHandler::updateMenu(Item& item, const Node& node, const Environment& env,
                                       ControlState& state) {
    auto* push = static_cast<QPushButton*>(item.leaf.data());
    push->setFont(QtStyle::controlFont(env));
    push->setText(QString::fromStdString(joinedTexts(node)));
    state.menu = *node.contentAs<MenuContent>();
}

void TreeView::LeafHandler::createScroll(Item& item, const Node&, const Changed&) {
    auto* area = new QScrollArea(item.box);
    area->setFrameShape(QFrame::NoFrame);
    // `apply` sizes the content widget from the layout, so the scroll area must not fit it to the
    // viewport.
    area->setWidgetResizable(false);
    area->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget;
    area->setWidget(content);
    // After setWidget, which turns the content's filling on: filled, it paints the style's window
    // grey over whatever the page draws under the scroll view.
    content->setAutoFillBackground(false);
    item.scroll = area;
    // Child boxes made in the content widget move with it when the user scrolls, without being
    // placed one by one.
    item.childParent = content;
    item.leaf = area;
    // Scrolling moves lazy rows into view and changes reported positions.
    QPointer<TreeView> owner(item.owner);
    // A layout moves the bars itself, through their ranges and through scroll requests. Those
    // signals arrive while it is running and are ignored here; the rounds in `relayout` take care
    // of them.
    auto scrolled = [owner](int) {
        if (owner && !owner->isLayingOut()) {
            owner->relayout(false);
            owner->runDeferred();
        }
    };
    QObject::connect(area->verticalScrollBar(), &QScrollBar::valueChanged, area, scrolled);
    QObject::connect(area->horizontalScrollBar(), &QScrollBar::valueChanged, area, scrolled);
}

// A list has no `ScrollContent`, so `sc` is null and it scrolls vertically with its bar shown when
// needed. The bar across the scrolling direction stays off in both cases.
void TreeView::LeafHandler::updateScroll(Item& item, const Node& node, const Environment&, ControlState&) {
    auto* area = static_cast<QScrollArea*>(item.leaf.data());
    const auto* sc = node.contentAs<ScrollContent>();
    const bool horizontal = sc && sc->axis == Axis::horizontal;
    const auto shown = !sc || sc->showsIndicators ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff;
    area->setHorizontalScrollBarPolicy(horizontal ? shown : Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBarPolicy(horizontal ? Qt::ScrollBarAlwaysOff : shown);
}

// The state exists before `create` runs, as the handlers capture it there. It is made even for a
// node without a leaf.
void TreeView::makeLeaf(Item& item, const Node& node) {
    item.control = std::make_shared<ControlState>();
    item.leafHandler = LeafHandler::forKind(node.kind());
    if (!item.leafHandler)
        return;
    // A weak pointer, because a control's handler can still call back when the view is already
    // gone.
    QPointer<TreeView> self(this);
    item.leafHandler->create(item, node, [self] {
        if (self)
            self->notifyChange();
    });
}

// Writes the node's values into the leaf with `updating` set, so that signals caused by the
// writing are not taken for the user's. The box must already have the node.
void TreeView::updateLeaf(Item& item, const Node& node) {
    QWidget* leaf = item.leaf;
    if (!leaf || !item.leafHandler)
        return;
    ControlState& state = *item.control;
    state.updating = true;
    item.leafHandler->update(item, node, node.environment(), state);
    if (item.nativeLeaf) {
        // The control itself is what desktop tools meet: it carries the identifier and the label.
        leaf->setObjectName(item.box->objectName());
        // A box without an accessible name leaves the control the name it has.
        leaf->setAccessibleName(item.box->accessibleName().isEmpty() ? leaf->accessibleName()
                                                                     : item.box->accessibleName());
        leaf->setAccessibleDescription(item.box->accessibleDescription());
        leaf->setToolTip(item.box->toolTip());
        // Taken off the box, so that a search by object name meets one widget and not two nested
        // ones.
        item.box->setObjectName(QString());
    }
    state.updating = false;
}

// Carries an item over to a node of the new tree, widgets and all. The caller must have checked
// that the signatures agree, since the leaf is updated and not replaced.
void TreeView::updateItem(Item& item, const Node& node) {
    item.node = &node;
    item.generation = generation_;
    item.lazyRows.indexedFor = nullptr; // a new tree may reuse the old one's addresses
    item.identity = node.modifiers().identity;
    takeLifecycle(item, node, false);
    item.box->setNode(node);
    updateLeaf(item, node);
    reconcile(item.backgrounds, node.modifiers().backgrounds, item.box);
    // The rows of a lazy item still show nodes of the previous tree at this point. `realiseLazy`
    // reconciles them in the layout that follows, while `setTree` keeps that tree alive.
    if (realisesChildren(node) && !item.lazy)
        reconcile(item.children, node.children(), item.childParent);
    reconcile(item.overlays, node.modifiers().overlays, item.box);
    // Stacks the boxes again, because a box made during the reconciliation lies on top of its
    // siblings, overlays included.
    for (auto& b : item.backgrounds)
        b->box->raise();
    if (item.leaf)
        item.leaf->raise();
    for (auto& c : item.children)
        if (c->box->parentWidget() == item.box)
            c->box->raise();
    for (auto& o : item.overlays)
        o->box->raise();
}

// Adapts a list of nodes to the overload below. The pointers refer to elements of `nodes`, which
// must stay unchanged during the call.
void TreeView::reconcile(std::vector<std::unique_ptr<Item>>& items, const std::vector<Node>& nodes,
                         QWidget* parent) {
    std::vector<const Node*> pointers;
    pointers.reserve(nodes.size());
    for (const auto& n : nodes)
        pointers.push_back(&n);
    reconcile(items, pointers, parent);
}

// Makes `items` match `nodes` in number and order, reusing what it can. With old rows A, B, A and
// new rows B, A, the old B and the first A are kept; the second A, the one with occurrence 1,
// finds no counterpart and is destroyed.
void TreeView::reconcile(std::vector<std::unique_ptr<Item>>& items, const std::vector<const Node*>& nodes,
                         QWidget* parent) {
    // A row with an identity keeps the widget of the old row with the same identity and the same
    // order among the rows that repeat it; a row without one keeps the widget at its position.
    std::unordered_map<std::string, std::vector<std::unique_ptr<Item>*>> byIdentity;
    // The map holds the addresses of the slots in `items`, so that vector must not grow or shrink
    // before the new list is complete.
    for (auto& old : items)
        if (old && old->identity)
            byIdentity[*old->identity].push_back(&old);
    std::unordered_map<std::string, std::size_t> seen;
    std::vector<std::unique_ptr<Item>> next;
    next.reserve(nodes.size());
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const Node& node = *nodes[i];
        const auto& identity = node.modifiers().identity;
        std::size_t occurrence = 0;
        std::unique_ptr<Item>* match = nullptr;
        if (identity) {
            // Counts from 0 how often the identity came before in the new list, to be compared
            // with the number the old item was given.
            occurrence = seen[*identity]++;
            auto it = byIdentity.find(*identity);
            if (it != byIdentity.end())
                for (auto* candidate : it->second)
                    if (*candidate && (*candidate)->occurrence == occurrence &&
                        (*candidate)->signature == signature(node)) {
                        match = candidate;
                        break;
                    }
        } else if (i < items.size() && items[i] && !items[i]->identity &&
                   items[i]->signature == signature(node)) {
            match = &items[i];
        }
        if (match) {
            // Moving out leaves the slot null, and the search above skips null slots, so one item
            // cannot serve two rows.
            std::unique_ptr<Item> taken = std::move(*match);
            // A lazy row realised again by a layout of the same tree (a scroll step) is as it was.
            if (taken->node != &node || taken->generation != generation_)
                updateItem(*taken, node);
            next.push_back(std::move(taken));
        } else {
            // Also the way for a row whose identity is known but whose signature changed: it gets
            // new widgets, and the old item goes with the rest.
            next.push_back(makeItem(node, parent));
        }
        // Recorded for new and kept items alike, since the next reconciliation compares against
        // it.
        next.back()->occurrence = occurrence;
    }
    items = std::move(next); // what was not taken is destroyed, its widgets hidden and deleted later
}

// Replaces the tree shown: reconcile, lay out, scroll to moved focus, open or close dialogs, then
// run the queued actions. The order matters, because each step reads what the one before has set
// up.
void TreeView::setTree(Node tree) {
    if (isLayingOut()) {
        // The walk of the layout (or of the reconciliation) holds the items and the nodes of the
        // tree shown: the newest tree follows once the loop is back.
        const bool queued = pendingTree_.has_value();
        // Later trees replace the waiting one and post no second call, so three trees set during
        // one layout lead to a single update with the last.
        pendingTree_ = std::move(tree);
        if (!queued)
            QMetaObject::invokeMethod(
                this,
                [this] {
                    // A tree set directly in the meantime has already cleared the waiting one.
                    if (!pendingTree_)
                        return;
                    Node newest = std::move(*pendingTree_);
                    // Cleared before the call below, which may have to make a tree wait again.
                    pendingTree_.reset();
                    setTree(std::move(newest));
                },
                Qt::QueuedConnection);
        return;
    }
    pendingTree_.reset();             // an older tree set during a layout is not shown after this one
    Node previous = std::move(tree_); // the items point into it until they are updated
    tree_ = std::move(tree);
    // A node of the new tree may sit at an address that the old one used; the number tells the two
    // apart where the pointers alone would look equal.
    ++generation_;
    // What the layout engine remembered belongs to the previous tree and must not answer for this
    // one.
    memo_.clear();
    // Kept to notice whether the update moved the focus. Focus that stays where it was causes no
    // scrolling, so a page the user has scrolled is left alone.
    QPointer<QWidget> focusBefore = QApplication::focusWidget();
    {
        // While the items are being reconciled their lists are half built: a box hidden with the
        // focus makes Qt pass the focus on and scroll it into view, whose scroll would lay out (and
        // walk) those lists. The layout below follows once they are whole, and the scroll to the
        // box that has the focus now after it.
        const FlagHeld reconciling(reconciling_);
        if (root_ && !tree_.isEmpty() && root_->signature == signature(tree_) &&
            root_->identity == tree_.modifiers().identity)
            updateItem(*root_, tree_);
        else {
            // The old items go before the new ones are made. This is also the way to an empty
            // tree, which leaves no root.
            root_.reset();
            if (!tree_.isEmpty())
                root_ = makeItem(tree_, this);
        }
    }
    if (root_) {
        // A new tree is the case in which moves may be animated; layouts after a scroll or a
        // resize pass false.
        relayout(true);
        if (QWidget* focus = QApplication::focusWidget();
            focus != focusBefore && focus && isAncestorOf(focus))
            for (QWidget* above = focus->parentWidget(); above != nullptr && above != this;
                 above = above->parentWidget())
                if (auto* area = qobject_cast<QScrollArea*>(above)) {
                    // Scrolls the innermost scroll area around the focused widget and stops there,
                    // leaving the outer ones as they are.
                    area->ensureWidgetVisible(focus);
                    break;
                }
        // Needs the layout first, because `placed` decides which items may present a dialog and
        // `apply` is what sets it.
        syncPresentations(*root_);
    }
    // Set after the first tree, so that its nodes are simply there, while nodes created later play
    // their entry transition.
    built_ = true;
    runDeferred();
}

// Runs after the layout, when the rows of lazy lists exist as items. The rows of a section are
// taken one level further down, as the section's own box is not selectable.
void TreeView::markRows(Item& item) {
    // List rows with a selection are selected by a click.
    if (const auto* list = item.node->contentAs<ListContent>(); list && list->selection) {
        const std::string selected = list->selection->get();
        // A copy of the binding for the click handlers, which outlive this call.
        auto selection = *list->selection;
        auto rows = [&](Item& row) {
            // The identity is what gets written as the selection, so a row without one cannot be
            // selected.
            if (row.identity)
                row.box->setRowSelection([selection, id = *row.identity] { selection.set(id); },
                                         *row.identity == selected);
        };
        for (auto& child : item.children) {
            if (child->kind == NodeKind::section)
                for (auto& row : child->children)
                    rows(*row);
            else
                rows(*child);
        }
    }
    for (auto& c : item.children)
        markRows(*c);
}

// The size the tree takes when nothing limits it. It uses an engine without lazy host or memo, so
// asking does not disturb the state of the layout shown. An empty tree gives a default size.
Size TreeView::idealSize() {
    if (tree_.isEmpty())
        return {};
    LayoutEngine engine(measurer_);
    return engine.sizeThatFits(tree_, Proposal::unspecified());
}

// Like `idealSize`, but within the room offered, where text may wrap.
Size TreeView::fittingSize(Size available) {
    if (tree_.isEmpty())
        return {};
    LayoutEngine engine(measurer_);
    return engine.sizeThatFits(tree_, Proposal::of(available));
}

/// The lazy layout host over the items: the rows kept by each lazy item and the offsets of the
/// scroll views, found by the nodes the items show.
class TreeView::LazyIndex : public LazyLayoutHost {
public:
    // Records raw pointers to items and nodes, so an index holds only until the items change;
    // `relayout` builds another one after `realiseLazy` has added or removed rows.
    explicit LazyIndex(Item& root) { index(root); }
    // Null tells the engine that no rows are kept for this node, either because it has no item or
    // because the item is not lazy.
    LazyRows* rowsFor(const Node& lazy) override {
        auto it = items_.find(&lazy);
        return it == items_.end() || !it->second->lazy ? nullptr : &it->second->lazyRows;
    }
    // The offset is in whole pixels, as the scroll bars hold it; a node without a scroll area has
    // none.
    std::optional<Point> scrollOffset(const Node& scroll) override {
        auto it = items_.find(&scroll);
        if (it == items_.end() || !it->second->scroll)
            return std::nullopt;
        QScrollArea* area = it->second->scroll;
        return Point{static_cast<double>(area->horizontalScrollBar()->value()),
                     static_cast<double>(area->verticalScrollBar()->value())};
    }
    Item* item(const Node& node) const {
        auto it = items_.find(&node);
        return it == items_.end() ? nullptr : it->second;
    }
    // The order follows the hash map and is arbitrary, so callers must treat the items alike.
    std::vector<Item*> lazyItems() const {
        std::vector<Item*> out;
        for (const auto& [node, item] : items_)
            if (item->lazy)
                out.push_back(item);
        return out;
    }

private:
    void index(Item& item) {
        items_[item.node] = &item;
        for (auto* list : {&item.backgrounds, &item.children, &item.overlays})
            for (auto& c : *list)
                index(*c);
    }
    std::unordered_map<const Node*, Item*> items_;
};

namespace {

bool isLazyNode(const Node& node) {
    const auto* lc = node.contentAs<ListContent>();
    return node.kind() == NodeKind::lazyVStack || (lc && lc->lazy);
}

// Searches depth first and returns the first node with the identity, or null. For a lazy node the
// identities of its rows are compared before anything inside the rows is looked at.
const Node* findIdentity(const Node& node, const std::string& identity) {
    if (node.modifiers().identity == identity)
        return &node;
    if (isLazyNode(node)) {
        // A lazy node's rows are searched by their own identity, and inside only those built.
        for (std::size_t i = 0; i < node.rowCount(); ++i)
            if (node.rowIdentity(i) == identity)
                return &node.row(i);
        for (std::size_t i = 0; i < node.rowCount(); ++i)
            if (node.rowIsBuilt(i))
                if (const Node* found = findIdentity(node.row(i), identity))
                    return found;
        return nullptr;
    }
    for (const auto& c : node.children())
        if (const Node* found = findIdentity(c, identity))
            return found;
    return nullptr;
}

} // namespace

// Lays the tree out in the view's present size and places the widgets. Scroll requests are taken
// first; then up to four rounds of layout, realising, placing and scrolling follow, ending with
// the first that moves no scroll bar. The resulting actions are queued, so callers run
// `runDeferred` when they are ready for them.
void TreeView::relayout(bool animated) {
    // Placing widgets can trigger scroll and resize events that lead back here, and the lists
    // being walked must not change under the outer call.
    if (!root_ || isLayingOut())
        return;
    const FlagHeld layingOut(inLayout_);
    // The scroll requests of every proxy in the tree, carried out after the layout.
    std::vector<std::pair<Item*, ScrollProxy::Request>> requests;
    {
        LazyIndex index(*root_);
        std::function<void(Item&)> collect = [&](Item& item) {
            std::shared_ptr<ScrollProxy> proxy;
            if (const auto* sc = item.node->contentAs<ScrollContent>())
                proxy = sc->proxy;
            else if (const auto* lc = item.node->contentAs<ListContent>())
                proxy = lc->proxy;
            // Taking the requests empties the proxy, so each is carried out in this layout or
            // dropped. Without a scroll area they remain with the proxy.
            if (proxy && item.scroll)
                for (auto& r : proxy->takePending())
                    requests.emplace_back(&item, std::move(r));
            for (auto& c : item.children)
                collect(*c);
        };
        collect(*root_);
    }
    for (int round = 0; round < 4; ++round) {
        LazyIndex index(*root_);
        // Each lazy item gets the identity of the last request, whichever scroll view that request
        // came from.
        for (Item* lazy : index.lazyItems()) {
            lazy->lazyRows.target.reset();
            for (const auto& [scroll, request] : requests)
                lazy->lazyRows.target = request.identity;
        }
        // Rows measured at another height than counted with move the rows below: lay out again.
        std::optional<LayoutResult> layout;
        // At most three passes: heights that still change after that are accepted, and the last
        // layout is used.
        for (int pass = 0; pass < 3; ++pass) {
            for (Item* lazy : index.lazyItems())
                lazy->lazyRows.changed = false;
            LayoutEngine engine(measurer_);
            engine.setLazyHost(&index);
            engine.setMemo(&memo_);
            layout = engine.layout(tree_, {static_cast<double>(width()), static_cast<double>(height())});
            bool changed = false;
            for (Item* lazy : index.lazyItems())
                changed = changed || lazy->lazyRows.changed;
            if (!changed)
                break;
        }
        // Rows that the layout chose must have items before `apply` can place them. From here on
        // `index` no longer covers all items and is not used again.
        realiseLazy(*root_);
        apply(*root_, QPoint(0, 0), Point{}, *layout, std::nullopt, animated);
        // Later rounds merely follow a scroll made in this one and put the boxes in place at once.
        animated = false;
        // Scroll to the requested rows; a move realises other rows, so the layout runs again.
        bool moved = false;
        for (const auto& [scroll, request] : requests) {
            // A request for an identity that is not in the scroll view is passed over.
            const Node* target = findIdentity(*scroll->node, request.identity);
            if (!target)
                continue;
            const std::optional<Rect> found = layout->frame(*target);
            const std::optional<Rect> shown = layout->contentFrame(*scroll->node);
            const std::optional<Size> extent = layout->scrollContentSize(*scroll->node);
            if (!found || !shown || !extent)
                continue;
            const Rect frame = *found;
            const double viewportHeight = shown->height;
            // Frames inside a scroll view count from the top of its content. For a row at 300, 40
            // high, in a viewport of 200, bottom gives 140, top gives 300 and centre gives 320 -
            // 100 = 220.
            double offset = request.anchor == VerticalAlignment::bottom ? frame.maxY() - viewportHeight
                            : request.anchor == VerticalAlignment::top
                                ? frame.y
                                : frame.y + frame.height / 2 - viewportHeight / 2;
            // Keeps the content from being scrolled past its end: with a content height of 450 and
            // a viewport of 200 the largest offset is 250, so a request for 300 stops there.
            offset = std::clamp(offset, 0.0, std::max(0.0, extent->height - viewportHeight));
            QScrollBar* bar = scroll->scroll->verticalScrollBar();
            // Rounds up, so that the last fraction of a row aligned at the bottom still shows:
            // 139.6 becomes 140. The 0.01 absorbs calculation noise, so 140.005 also gives 140 and
            // not 141.
            const int value = static_cast<int>(std::ceil(offset - 0.01));
            if (bar->value() != value) {
                bar->setValue(value);
                moved = true;
            }
        }
        if (!moved)
            break;
    }
    // A target left in place would steer later layouts too, such as the one after the user scrolls
    // away.
    if (LazyIndex index(*root_); true)
        for (Item* lazy : index.lazyItems())
            lazy->lazyRows.target.reset();
    markRows(*root_);
    // The walks that need the items to hold still are over. `FlagHeld` clears the flag once more
    // on return, and earlier if something above throws.
    inLayout_ = false;
    afterLayout();
}

// Gives each lazy item boxes for the rows the last layout chose. Rows that remain keep their
// widgets, those that left are destroyed, and the walk then goes on into the rows just made.
void TreeView::realiseLazy(Item& item) {
    if (item.lazy) {
        std::vector<const Node*> rows;
        rows.reserve(item.lazyRows.realised.size());
        // An index may come from a longer list than the node has now, so it is checked before the
        // row is fetched.
        for (std::size_t i : item.lazyRows.realised)
            if (i < item.node->rowCount())
                rows.push_back(&item.node->row(i));
        reconcile(item.children, rows, item.childParent);
    }
    for (auto* list : {&item.backgrounds, &item.children, &item.overlays})
        for (auto& c : *list)
            realiseLazy(*c);
}

bool TreeView::isLazy(const Node& node) {
    if (node.kind() == NodeKind::lazyVStack)
        return true;
    const auto* lc = node.contentAs<ListContent>();
    return lc && lc->lazy;
}

// Copies into the item what its destructor needs, so that it does not have to read the node.
// Changes are noticed here, but their actions are queued and not run, because the items are only
// half updated.
void TreeView::takeLifecycle(Item& item, const Node& node, bool created) {
    const auto& m = node.modifiers();
    item.onDisappear = m.onDisappear;
    item.transition = m.transition;
    // Empty when the node sets no animation; the transition's own is then used.
    item.transitionAnimation = m.animationSet ? m.animation : std::nullopt;
    item.reduceMotion = node.environment().reduceMotion;
    // Nodes of the first tree and nodes under reduced motion appear in place without a transition.
    if (created)
        item.entering = built_ && m.transition && !item.reduceMotion;
    if (m.onChange) {
        // A kept node going from "a" to "b" queues the action once; a new node that starts with
        // "a" queues nothing.
        if (!created && item.changeValue && *item.changeValue != m.onChange->value && m.onChange->action)
            deferred_.push_back(m.onChange->action);
        item.changeValue = m.onChange->value;
    } else {
        // Forgets the value, so that a node which gets `onChange` back later starts afresh.
        item.changeValue.reset();
    }
    // Covers a task that was removed. A task whose key changed is dealt with in `afterLayout`,
    // where the new one is started as well.
    if (!m.task && item.taskKey) {
        item.task.cancel();
        item.taskKey.reset();
    }
    if (auto* sc = node.contentAs<ScrollContent>(); sc && sc->proxy)
        watchProxy(*sc->proxy);
    if (auto* lc = node.contentAs<ListContent>(); lc && lc->proxy)
        watchProxy(*lc->proxy);
}

// A request may come from anywhere, even from inside a layout, so the new layout is posted to the
// event loop. The first one to run takes all the requests waiting in the proxy.
void TreeView::watchProxy(ScrollProxy& proxy) {
    QPointer<TreeView> self(this);
    proxy.setOnRequest([self] {
        if (self)
            QMetaObject::invokeMethod(
                self,
                [self] {
                    if (self)
                        self->relayout(false);
                },
                Qt::QueuedConnection);
    });
}

// Collects what the layout has to tell the nodes: appearances, frame reports and task starts.
// Nothing runs here, since an action could replace the very tree being walked.
void TreeView::afterLayout() {
    if (!root_)
        return;
    // Frame reports, in the named coordinate space of the nearest enclosing node that has it.
    std::vector<std::pair<std::string, Point>> spaces;
    std::vector<std::pair<std::function<void(Rect)>, Rect>> reports;
    std::vector<Action> appears;
    std::vector<Action> starts;
    std::function<void(Item&)> walk = [&](Item& item) {
        const auto& m = item.node->modifiers();
        const bool named = m.coordinateSpace.has_value();
        // Entered before the node's own report is looked at, so a node that reports in the space
        // it names itself gets the origin 0,0.
        if (named)
            spaces.emplace_back(*m.coordinateSpace, Point{item.absolute.x, item.absolute.y});
        if (m.frameReport && m.frameReport->report) {
            // Stays at the view's own origin when no enclosing node has the named space. A node at
            // 120,80 in a space at 100,50 reports 20,30.
            Point origin;
            for (auto it = spaces.rbegin(); it != spaces.rend(); ++it)
                if (it->first == m.frameReport->space) {
                    origin = it->second;
                    break;
                }
            Rect r{item.absolute.x - origin.x, item.absolute.y - origin.y, item.absolute.width,
                   item.absolute.height};
            // Without this test a report that leads to a new tree would be sent again by that
            // tree's layout, and so on without end.
            if (!item.reported || *item.reported != r) {
                item.reported = r;
                reports.emplace_back(m.frameReport->report, r);
            }
        }
        if (!item.appeared) {
            item.appeared = true;
            if (m.onAppear)
                appears.push_back(m.onAppear);
        }
        if (m.task && (!item.taskKey || *item.taskKey != m.task->key)) {
            item.task.cancel();
            // Recorded now although the start is merely queued, so that another layout before then
            // does not queue the task twice.
            item.taskKey = m.task->key;
            // Started with the other queued actions, so that no task body runs inside a layout.
            starts.push_back([this, alive = std::weak_ptr<int>(item.alive), slot = &item,
                              body = m.task->body] {
                if (!alive.expired())
                    slot->task = platform::Runtime::spawn(taskExecutor(), body, [](std::exception_ptr) {});
            });
        }
        for (auto* list : {&item.backgrounds, &item.children, &item.overlays})
            for (auto& c : *list)
                walk(*c);
        // Leaves the space again, as it must not be visible to the node's siblings.
        if (named)
            spaces.pop_back();
    };
    walk(*root_);
    // Appear actions are queued ahead of the frame reports, and these ahead of the task starts, so
    // a task finds the effects of both.
    for (auto& a : appears)
        deferred_.push_back(std::move(a));
    for (auto& [report, r] : reports)
        deferred_.push_back([report = report, r = r] { report(r); });
    for (auto& start : starts)
        deferred_.push_back(std::move(start));
}

// Runs the actions that the walks queued, then tells the owner once. While a layout is under way
// the actions stay queued for a later call.
void TreeView::runDeferred() {
    if (deferred_.empty() || isLayingOut())
        return;
    // Taken out before they run, because an action may set a tree or force a layout, which queues
    // more and calls this method again.
    auto actions = std::move(deferred_);
    // A moved-from vector has no guaranteed content, so it is emptied explicitly.
    deferred_.clear();
    for (auto& a : actions)
        QtMenus::runGuarded(a);
    notifyChange();
}

platform::Executor TreeView::taskExecutor() const {
    return taskExecutor_ ? *taskExecutor_ : platform::MainQueue::shared().executor();
}

void TreeView::layoutNow() {
    relayout(false);
    runDeferred();
}

// The shortest period wins, so that one timer can serve all the nodes: 1000 ms and 250 ms give 250
// ms. Nothing is returned when no node asks for one.
std::optional<std::chrono::milliseconds> TreeView::timelinePeriod() const {
    std::optional<std::chrono::milliseconds> shortest;
    std::function<void(const Node&)> walk = [&](const Node& n) {
        if (const auto& p = n.modifiers().timelinePeriod; p && (!shortest || *p < *shortest))
            shortest = *p;
        // Of a lazy node, only the rows built so far (those realised) can be on screen.
        for (std::size_t i = 0; i < n.rowCount(); ++i)
            if (n.rowIsBuilt(i))
                walk(n.row(i));
    };
    walk(tree_);
    return shortest;
}

void TreeView::setTaskExecutor(platform::Executor executor) {
    taskExecutor_ = std::make_unique<platform::Executor>(std::move(executor));
}

// Fades a box in and, for a push, slides it to `target`. A box 300 wide pushed in from the
// trailing edge starts 300 to the right and stands 150 to the right when the progress is 0.5. The
// animation is a child of the box and ends with it.
void TreeView::enter(NodeWidget& box, const Transition& transition, const Animation& animation,
                     QRect target) {
    auto* run = new QVariantAnimation(&box);
    run->setStartValue(0.0);
    run->setEndValue(1.0);
    run->setDuration(static_cast<int>(std::lround(animation.settleTime().count())));
    run->setEasingCurve(curveOf(animation));
    QPointer<NodeWidget> moving(&box);
    const QPoint shift =
        transition.kind == Transition::Kind::push ? pushShift(transition.edge, target.size()) : QPoint(0, 0);
    // Set before the animation starts, or the box could be painted once at full strength in its
    // final place.
    box.setTransitionOpacity(0);
    if (!shift.isNull())
        box.move(target.topLeft() + shift);
    QObject::connect(run, &QVariantAnimation::valueChanged, &box, [moving, target, shift](const QVariant& v) {
        if (!moving)
            return;
        const double t = v.toDouble();
        moving->setTransitionOpacity(t);
        // A plain fade leaves the position alone, so a layout may still move the box meanwhile.
        if (!shift.isNull())
            moving->move(target.topLeft() + QPoint(static_cast<int>(std::lround(shift.x() * (1 - t))),
                                                   static_cast<int>(std::lround(shift.y() * (1 - t)))));
    });
    run->start(QAbstractAnimation::DeleteWhenStopped);
}

// Called from the destructor of the item, so it works with the box alone and copies what it needs
// of the transition.
void TreeView::leave(NodeWidget& box, const Transition& transition, const Animation& animation) {
    // The widget stays where it was, above its siblings, while it fades (and slides) out.
    box.raise();
    auto* run = new QVariantAnimation(&box);
    run->setStartValue(1.0);
    run->setEndValue(0.0);
    run->setDuration(static_cast<int>(std::lround(animation.settleTime().count())));
    run->setEasingCurve(curveOf(animation));
    const QPoint start = box.pos();
    // A page pushed in from one edge leaves towards the opposite one.
    const QPoint shift =
        transition.kind == Transition::Kind::push ? -pushShift(transition.edge, box.size()) : QPoint(0, 0);
    // The progress runs from 1 down to 0, so the shift grows while the opacity falls: a box 300
    // wide that came from the trailing edge ends 300 to the left of its place.
    QPointer<NodeWidget> moving(&box);
    QObject::connect(run, &QVariantAnimation::valueChanged, &box, [moving, start, shift](const QVariant& v) {
        if (!moving)
            return;
        const double t = v.toDouble();
        moving->setTransitionOpacity(t);
        moving->move(start + QPoint(static_cast<int>(std::lround(shift.x() * (1 - t))),
                                    static_cast<int>(std::lround(shift.y() * (1 - t)))));
    });
    // No item owns the box any more, so the end of the animation is what removes it.
    QObject::connect(run, &QAbstractAnimation::finished, &box, [moving] {
        if (moving)
            moving->deleteLater();
    });
    run->start(QAbstractAnimation::DeleteWhenStopped);
}

// The way from the resting place to just outside the given edge, one full width or height of the
// box.
QPoint TreeView::pushShift(Transition::From edge, QSize size) {
    switch (edge) {
    case Transition::From::leading:
        return {-size.width(), 0};
    case Transition::From::trailing:
        return {size.width(), 0};
    case Transition::From::top:
        return {0, -size.height()};
    case Transition::From::bottom:
        return {0, size.height()};
    }
    return {};
}

// Gives an item and its subtree the frames of a layout. `parentOrigin` is the rounded corner of
// the parent box, which widget positions count from; `space` leads from the layout's coordinates,
// those of the view or of the enclosing scroll content, to the view's. `animation` is inherited
// from the nearest ancestor that sets one.
void TreeView::apply(Item& item, QPoint parentOrigin, Point space, const LayoutResult& layout,
                     std::optional<Animation> animation, bool animated) {
    const Node& node = *item.node;
    // A node that sets its animation to none therefore stops the inherited one for its whole
    // subtree.
    if (node.modifiers().animationSet)
        animation = node.modifiers().animation;
    // Reduce motion turns every animation below off: changes jump to their end.
    if (node.environment().reduceMotion)
        animation.reset();
    auto frame = layout.frame(node);
    // Read later by `syncPresentations`, which closes the dialogs of items without a frame.
    item.placed = frame.has_value();
    if (!frame) {
        // A candidate the chooser passed over is off the screen altogether: hidden, its controls can
        // take neither a click, nor the focus, nor a screen reader's attention beside the chosen one.
        item.box->setGeometry(0, 0, 0, 0);
        item.box->hide();
        return;
    }
    // Brings back a box that an earlier layout had passed over, unless the node itself asks to be
    // hidden.
    if (item.box->isHidden() && !node.modifiers().hidden)
        item.box->show();
    item.absolute = {frame->x + space.x, frame->y + space.y, frame->width, frame->height};
    const Rect inner = layout.contentFrame(node).value_or(*frame);
    item.content = {inner.x + space.x, inner.y + space.y, inner.width, inner.height};
    const QRect absolute = rounded(*frame);
    // Both corners are rounded before they are subtracted, so nesting does not add up errors. A
    // frame at 10.6 in a parent at 5.4 gives 11 - 5 = 6 and lands on pixel 11; rounding the
    // difference of 5.2 would land it on 10.
    const QRect target = absolute.translated(-parentOrigin);
    NodeWidget* box = item.box;
    // Stopping also deletes the animation, which leaves the pointer null.
    if (item.animation)
        item.animation->stop();
    // Tested ahead of the move: a new box has no earlier place to move from.
    if (item.entering) {
        item.entering = false;
        box->setGeometry(target);
        enter(*box, *item.transition, animation.value_or(item.transition->animation), target);
    } else if (animated && animation && box->isVisible() && !box->geometry().isEmpty() &&
               box->geometry() != target) {
        // Made without a parent, since either the box or the group with the delay takes it over
        // below.
        auto* move = new QVariantAnimation;
        move->setStartValue(box->geometry());
        move->setEndValue(target);
        move->setDuration(static_cast<int>(std::lround(animation->settleTime().count())));
        move->setEasingCurve(curveOf(*animation));
        QPointer<NodeWidget> moving(box);
        QObject::connect(move, &QVariantAnimation::valueChanged, box, [moving](const QVariant& v) {
            if (moving)
                moving->setGeometry(v.toRect());
        });
        QAbstractAnimation* run = move;
        if (animation->delay > std::chrono::milliseconds::zero()) {
            // The delay is a pause in front of the move; the group then stands for both, so
            // stopping it also stops a move that has not begun.
            auto* group = new QSequentialAnimationGroup(box);
            group->addPause(static_cast<int>(animation->delay.count()));
            group->addAnimation(move);
            run = group;
        } else {
            move->setParent(box);
        }
        item.animation = run;
        run->start(QAbstractAnimation::DeleteWhenStopped);
    } else {
        box->setGeometry(target);
    }
    if (item.leaf) {
        // The leaf covers the content frame, which lies inside the node's padding, and its
        // position counts from the corner of the box.
        item.leaf->setGeometry(rounded(inner).translated(-absolute.topLeft()));
        if (auto* text = dynamic_cast<TextLeaf*>(item.leaf.data())) {
            // Passes on the unrounded width, so that the text breaks its lines as the layout
            // measured it; a width rounded down could break a line that just fits.
            text->setLayoutWidth(inner.width);
            // A text cut to its room shows its whole text when the pointer rests on it.
            if (!node.modifiers().help)
                box->setToolTip(QtTextBlock::shared(text->text(), text->environment(), inner.width)->cut()
                                    ? QString::fromStdString(text->text())
                                    : QString());
        }
    }
    for (auto& layer : item.backgrounds)
        apply(*layer, absolute.topLeft(), space, layout, animation, animated);
    for (auto& layer : item.overlays)
        apply(*layer, absolute.topLeft(), space, layout, animation, animated);
    if (item.scroll) {
        Size content = layout.scrollContentSize(node).value_or(Size{});
        // Rounded up, so that a fraction of the last row is not cut off.
        item.childParent->resize(static_cast<int>(std::ceil(content.width)),
                                 static_cast<int>(std::ceil(content.height)));
        // The ranges follow the layout at once (a widget not shown yet gets no resize event), so
        // that a scroll request made now is carried out now.
        const Rect viewport = layout.contentFrame(node).value_or(Rect{});
        QScrollBar* vbar = item.scroll->verticalScrollBar();
        QScrollBar* hbar = item.scroll->horizontalScrollBar();
        vbar->setRange(0, std::max(0, static_cast<int>(std::ceil(content.height - viewport.height))));
        hbar->setRange(0, std::max(0, static_cast<int>(std::ceil(content.width - viewport.width))));
        vbar->setPageStep(std::max(1, static_cast<int>(viewport.height)));
        // Includes the scroll offset, so that `absolute` tells where a child appears now. In a
        // viewport at 40 that is scrolled by 100, a row at 130 in the content stands at 70.
        const Point contentOrigin{viewport.x + space.x - hbar->value(), viewport.y + space.y - vbar->value()};
        // Boxes in a scroll view count from the corner of the content widget, hence the parent
        // origin 0,0; the scroll area moves that widget itself.
        for (auto& child : item.children)
            apply(*child, QPoint(0, 0), contentOrigin, layout, animation, animated);
    } else {
        for (auto& child : item.children)
            apply(*child, absolute.topLeft(), space, layout, animation, animated);
    }
}

void TreeView::syncPresentations(Item& item) {
    // Only what is on screen presents: a candidate that a chooser passed over keeps its items (they
    // are cheap to keep and may be chosen again) but not its alerts and sheets, which would show a
    // second time beside the chosen one's.
    if (!item.placed) {
        closePresentations(item);
        return;
    }
    syncAlert(item);
    syncSheet(item);
    for (auto& c : item.children)
        syncPresentations(*c);
    for (auto& b : item.backgrounds)
        syncPresentations(*b);
    for (auto& o : item.overlays)
        syncPresentations(*o);
}

// Goes through the whole subtree without asking for `placed`: `apply` stops at an item without a
// frame, so the flags below it still tell of an earlier layout.
void TreeView::closePresentations(Item& item) {
    item.closeAlert();
    item.closeSheet();
    for (auto* list : {&item.backgrounds, &item.children, &item.overlays})
        for (auto& c : *list)
            closePresentations(*c);
}

// Opens, keeps or closes the alert of one item. An alert that reads the same stays open and merely
// gets the newest actions through the holder; one that reads differently is replaced by a new box.
void TreeView::syncAlert(Item& item) {
    const auto& alert = item.node->modifiers().alert;
    if (!alert) {
        if (item.alertBox)
            item.closeAlert();
        return;
    }
    // The separator keeps the parts apart: without it the title "ab" with the message "c" would
    // give the same key as "a" with "bc".
    std::string key = alert->title + "\x1f" + alert->message.value_or("");
    for (const auto& b : alert->buttons)
        key += "\x1f" + b.title;
    if (!item.alertHolder)
        item.alertHolder = std::make_shared<std::shared_ptr<const Alert>>();
    *item.alertHolder = alert;
    if (item.alertBox && item.alertKey == key)
        return;
    // Marks the old box as answered first, so that replacing an alert does not run its
    // `onDismiss`.
    item.closeAlert();

    auto* box = new QMessageBox(window());
    box->setWindowModality(Qt::WindowModal); // a message box's modality sets its window kind: first
    dialogs::makeDialog(*box, {});
    ModalAlert::fill(*box, *alert);
    QtStyle::styleAlert(*box);
    auto holder = item.alertHolder;
    // A new flag for each box: handlers of the box just closed keep their own, which is already
    // set.
    auto answered = std::make_shared<bool>(false);
    QPointer<TreeView> self(this);
    QObject::connect(
        box, &QMessageBox::buttonClicked, box, [holder, answered, self](QAbstractButton* button) {
            // A click is followed by `finished`, whose handler would run `onDismiss` a second time
            // if the flag were not shared.
            if (*answered)
                return;
            *answered = true;
            const Alert& a = **holder;
            // The buttons are looked up in the newest alert, so the index is checked against its
            // list before use.
            if (const auto index = ModalAlert::indexOf(button); index && *index < a.buttons.size())
                QtMenus::runAfterEvent(a.buttons[*index].action);
            QtMenus::runAfterEvent(a.onDismiss);
            if (self)
                self->notifyChange();
        });
    // The way out without a button, such as closing the window; after a click the flag is already
    // set and nothing happens.
    QObject::connect(box, &QDialog::finished, box, [holder, answered, self](int) {
        if (*answered)
            return;
        *answered = true;
        QtMenus::runAfterEvent((*holder)->onDismiss);
        if (self)
            self->notifyChange();
    });
    item.alertBox = box;
    item.alertKey = key;
    item.alertAnswered = answered;
    dialogs::keepOnOwner(*box);
    // `open` returns at once and needs no event loop of its own, so the rest of `setTree` goes on
    // while the alert shows.
    box->open();
}

// Opens, updates or closes the sheet of one item. Its content is a tree in a nested `TreeView`, so
// an open sheet is updated by the same reconciliation as the main view and keeps its inputs and
// their focus.
void TreeView::syncSheet(Item& item) {
    const auto& sheet = item.node->modifiers().sheet;
    if (!sheet) {
        if (item.sheetDialog)
            item.closeSheet();
        return;
    }
    if (!item.sheetHolder)
        item.sheetHolder = std::make_shared<std::shared_ptr<const Sheet>>();
    *item.sheetHolder = sheet;
    if (item.sheetDialog && item.sheetView) {
        // The sheet follows its content's size: a sheet that grows (a waiting state that turns into
        // a code, a line and a button) would otherwise cut its content off at the first size.
        item.sheetView->setTree(sheet->content);
        fitSheet(*item.sheetDialog, *item.sheetView);
        return;
    }
    auto* dialog = new QDialog(window());
    dialog->setWindowModality(Qt::WindowModal);
    dialogs::makeDialog(*dialog, {});
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    // What the screen cannot hold of a tall sheet scrolls inside it (`fitSheet`).
    auto* scroller = new QScrollArea(dialog);
    scroller->setFrameShape(QFrame::NoFrame);
    // Lets the nested view fill the dialog. Below the minimum height that `fitSheet` gives the
    // view, the area scrolls instead of squeezing it.
    scroller->setWidgetResizable(true);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* view = new TreeView(scroller);
    view->setPaintsBackground(true);
    scroller->setWidget(view);
    layout->addWidget(scroller);
    QPointer<TreeView> self(this);
    // Changes inside the sheet are passed to the presenting view, whose owner builds the tree that
    // holds the sheet's content.
    view->setOnChange([self] {
        if (self)
            self->notifyChange();
    });
    auto holder = item.sheetHolder;
    auto closing = std::make_shared<bool>(false);
    // Runs for a dismissal by the user. `closeSheet` sets the flag beforehand, so a sheet removed
    // by the tree stays silent here.
    QObject::connect(dialog, &QDialog::finished, dialog, [holder, closing, self](int) {
        if (*closing)
            return;
        *closing = true;
        QtMenus::runAfterEvent((*holder)->onDismiss);
        if (self)
            self->notifyChange();
    });
    // Stored before the size is worked out, because `sheetPresenter` finds the presenting box by
    // comparing this pointer.
    item.sheetDialog = dialog;
    item.sheetView = view;
    item.sheetClosing = closing;
    view->setTree(sheet->content);
    fitSheet(*dialog, *view);
    dialogs::keepOnOwner(*dialog, sheetPresenter(dialog));
    dialog->open();
}

// Fixes the dialog's size from its content, the box it is presented from and the screen, in that
// order. The width is settled first, since the height of wrapping text depends on it.
void TreeView::fitSheet(QDialog& dialog, TreeView& content) const {
    // A sheet covers the view that presents it: at least that view's size (a card's fields do not
    // show around it). Its window keeps it centred on that view (`dialogs::keepOnOwner`).
    const QWidget* presenter = sheetPresenter(&dialog);
    // A presenter that is not visible has no size worth covering, so the content alone decides.
    const QWidget* under = presenter && presenter->isVisible() ? presenter : nullptr;
    double width = std::max(200.0, std::ceil(content.idealSize().width));
    double height = 80;
    if (under)
        width = std::max(width, static_cast<double>(under->width()));
    if (!content.tree_.isEmpty()) {
        LayoutEngine engine(content.measurer_);
        // Measures the height at the width just chosen, with no limit on it; an empty sheet stays
        // at 80.
        height = std::max(
            height, std::ceil(engine.sizeThatFits(content.tree_, Proposal{width, std::nullopt}).height));
    }
    if (under)
        height = std::max(height, static_cast<double>(under->height()));
    // Never taller than the screen of its window holds, title bar included: a sheet of a fixed size
    // that runs past the screen's edge cannot be shrunk by the window manager, and its buttons would
    // lie off the screen. The rest scrolls inside it.
    content.setMinimumHeight(static_cast<int>(height));
    const QWidget* owner = dialog.parentWidget() ? dialog.parentWidget()->window() : nullptr;
    const QScreen* screen = owner && owner->screen() ? owner->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        // A dialog that has not been shown yet has no decoration to measure, so that of its
        // owner's window stands in.
        const QWidget* framed = dialog.isVisible() ? &dialog : owner;
        const int decoration = framed ? framed->frameGeometry().height() - framed->geometry().height() : 0;
        // With 800 available and a decoration of 30 the room is 770: a content of 900 gets a
        // dialog of 770 and scrolls the other 130.
        const double room = std::max(80, screen->availableGeometry().height() - decoration);
        if (height > room) {
            height = room;
            // Makes room for the scroll bar beside the content, which would otherwise be narrower
            // than the width its height was measured at.
            width += QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
        }
    }
    const QSize size(static_cast<int>(width), static_cast<int>(height));
    // As large as its content and its card, never resized by hand (nor maximised by the window manager).
    if (dialog.size() != size || dialog.minimumSize() != size || dialog.maximumSize() != size)
        dialog.setFixedSize(size);
}

// Returns the item whose box has the identifier, or null. The walk ends at the first box that
// shows; a hidden match is remembered and used when there is no better one.
const TreeView::Item* TreeView::findItem(const Item& from, std::string_view identifier) const {
    // A view that fits keeps the candidates it did not place, hidden, and they carry the same
    // identifiers: the one that shows is the one meant, else the first.
    const Item* first = nullptr;
    std::function<const Item*(const Item&)> walk = [&](const Item& item) -> const Item* {
        if (item.box && item.box->identifier() && *item.box->identifier() == identifier) {
            // Visibility relative to this view, so the answer is the same while the window itself
            // is not shown yet.
            if (item.box->isVisibleTo(this))
                return &item;
            if (!first)
                first = &item;
        }
        for (const auto* list : {&item.backgrounds, &item.children, &item.overlays})
            for (const auto& c : *list)
                if (const Item* found = walk(*c))
                    return found;
        return nullptr;
    };
    const Item* shown = walk(from);
    return shown ? shown : first;
}

NodeWidget* TreeView::boxFor(std::string_view identifier) const {
    if (!root_)
        return nullptr;
    const Item* item = findItem(*root_, identifier);
    return item ? item->box.data() : nullptr;
}

// Answers the widget to send input to: the native control where there is one, else the box, which
// handles clicks for nodes drawn by their children.
QWidget* TreeView::widgetFor(std::string_view identifier) const {
    if (!root_)
        return nullptr;
    const Item* item = findItem(*root_, identifier);
    if (!item)
        return nullptr;
    if (item->nativeLeaf && item->leaf)
        return item->leaf;
    return item->box;
}

// Lists them in walk order, layers below the content first. Hidden candidates are included, so an
// identifier may occur more than once.
std::vector<std::string> TreeView::identifiers() const {
    std::vector<std::string> out;
    std::function<void(const Item&)> walk = [&](const Item& i) {
        if (i.box && i.box->identifier())
            out.push_back(*i.box->identifier());
        for (const auto* list : {&i.backgrounds, &i.children, &i.overlays})
            for (const auto& c : *list)
                walk(*c);
    };
    if (root_)
        walk(*root_);
    return out;
}

// Covers the dialogs of this view's own items. A dialog presented from inside a sheet belongs to
// the sheet's nested view and is not listed.
std::vector<QWidget*> TreeView::presentedDialogs() const {
    std::vector<QWidget*> out;
    std::function<void(const Item&)> walk = [&](const Item& i) {
        if (i.alertBox)
            out.push_back(i.alertBox);
        if (i.sheetDialog)
            out.push_back(i.sheetDialog);
        for (const auto* list : {&i.backgrounds, &i.children, &i.overlays})
            for (const auto& c : *list)
                walk(*c);
    };
    if (root_)
        walk(*root_);
    return out;
}

// The box whose item presents `dialog`; null for a null dialog or one that this view does not
// present.
QWidget* TreeView::sheetPresenter(const QWidget* dialog) const {
    QWidget* out = nullptr;
    std::function<void(const Item&)> walk = [&](const Item& i) {
        if (i.sheetDialog && i.sheetDialog.data() == dialog)
            out = i.box;
        for (const auto* list : {&i.backgrounds, &i.children, &i.overlays})
            for (const auto& c : *list)
                if (!out)
                    walk(*c);
    };
    if (root_ && dialog)
        walk(*root_);
    return out;
}

// Walks the visible items and describes what is squeezed, cut off or out of bounds, one line for
// each finding. `path` holds the way from the root to the current item and `bounds` the edges it
// must stay within; both grow and shrink with the walk.
std::vector<std::string> TreeView::crampedContent() const {
    std::vector<std::string> out;
    if (!root_)
        return out;
    auto quoted = [](const std::string& text) {
        std::string line = text;
        std::replace(line.begin(), line.end(), '\n', ' ');
        return "\"" + line + "\"";
    };
    auto pixels = [](double v) { return std::to_string(static_cast<long>(std::lround(v))); };
    // What a node's outer frame leaves around its content and padding.
    auto frameSlack = [](const Item& item) {
        // A node 200 wide with a content of 150 and paddings of 20 together leaves 200 - 150 - 20
        // = 30.
        return std::max(0.0,
                        item.absolute.width - item.content.width - item.node->modifiers().padding.width());
    };
    // A frame that fixes or bounds the width is the view's own choice: no room beyond it counts.
    auto bounded = [](const Item& item) {
        // An infinite maximum width is a wish to fill the room and does not count as a bound.
        const auto& f = item.node->modifiers().frame;
        return f && (f->width || (f->maxWidth && std::isfinite(*f->maxWidth)));
    };
    auto isLayerOf = [](const Item& parent, const Item* child) {
        for (const auto* list : {&parent.backgrounds, &parent.overlays})
            for (const auto& layer : *list)
                if (layer.get() == child)
                    return true;
        return false;
    };
    std::vector<const Item*> path;
    // The width the text at the end of `path` could grow by without anything else moving or
    // shrinking: what its frames, its stacks and the view leave beside what they hold, a spacer's
    // length past its minimum included.
    auto room = [&]() {
        const Item* child = path.back();
        double free = frameSlack(*child);
        // The text's own frame fixes its width, so the room of its ancestors is not open to it.
        if (bounded(*child))
            return free;
        // Climbs from the parent of the text to the root, with `child` being the node just left.
        for (std::size_t i = path.size() - 1; i-- > 0;) {
            const Item& parent = *path[i];
            // A background or overlay has the whole box of its parent for itself; siblings and
            // stacks further up do not matter to it.
            if (isLayerOf(parent, child))
                return free + std::max(0.0, parent.absolute.width - child->absolute.width);
            // In a row the siblings take their share. With a content of 300, two spacings of 8 and
            // children of 100, 80 and a spacer of 60 with a minimum of 10, used is 16 + 100 + 80 +
            // 10 = 206, which leaves 94.
            if (parent.kind == NodeKind::hstack) {
                const auto* stack = parent.node->contentAs<StackContent>();
                double used = stack && parent.children.size() > 1
                                  ? stack->spacing * static_cast<double>(parent.children.size() - 1)
                                  : 0;
                for (const auto& c : parent.children) {
                    used += c->absolute.width;
                    if (const auto* spacer = c->node->contentAs<SpacerContent>(); c->kind == NodeKind::spacer)
                        used -= std::max(0.0, c->absolute.width - (spacer ? spacer->minLength : 0));
                }
                free += std::max(0.0, parent.content.width - used);
            } else {
                // In other containers the children do not compete for the width, so the room is
                // what this child leaves of the content.
                free += std::max(0.0, parent.content.width - child->absolute.width);
            }
            // A scroll view takes the width it is offered, whatever its content.
            if (parent.scroll)
                return free;
            free += frameSlack(parent);
            if (bounded(parent))
                return free;
            child = &parent;
        }
        return free + std::max(0.0, static_cast<double>(width()) - child->absolute.width);
    };
    struct Bounds {
        double left, right, top, bottom;
    };
    // The lowest entry is the view itself; each scroll view on the way puts its own limits on top.
    std::vector<Bounds> bounds{{0, static_cast<double>(width()), 0, static_cast<double>(height())}};
    std::function<void(const Item&)> walk = [&](const Item& item) {
        // Returns before anything is pushed, so `path` and `bounds` stay balanced. What lies
        // inside a hidden or empty box is skipped with it.
        if (!item.box || !item.box->isVisibleTo(this) || item.box->geometry().isEmpty())
            return;
        path.push_back(&item);
        const Rect& f = item.absolute;
        const Bounds& b = bounds.back();
        std::string what;
        if (const auto* t = item.node->contentAs<TextContent>(); t && !t->string.empty()) {
            what = quoted(t->string);
            const Environment& env = item.node->environment();
            // The size of the text with no limit on its width, as the measure for what is shown.
            const Size ideal = QtTextBlock::shared(t->string, env, std::nullopt)->size();
            double shownWidth = item.content.width;
            bool cramped = false;
            if (auto* label = qobject_cast<QLabel*>(item.leaf.data())) {
                shownWidth = label->width();
                // The label wraps if it is higher at its present width than at one so large that
                // no line needs wrapping.
                cramped = label->heightForWidth(label->width()) > label->heightForWidth(1 << 20);
            } else if (auto* leaf = dynamic_cast<TextLeaf*>(item.leaf.data())) {
                shownWidth = leaf->lineWidth();
                const Size shown = QtTextBlock::shared(t->string, env, shownWidth)->size();
                // Higher than ideal means wrapped, narrower means shortened; half a pixel of
                // difference is left to rounding.
                cramped = shown.height > ideal.height + 0.5 || shown.width < ideal.width - 0.5;
            }
            const double free = cramped ? room() : 0;
            // Reported only if the free room would have been enough. A line of 120 shown in 90 is
            // reported with 40 free, as 130 suffices, but not with 20 free, where the text has to
            // wrap anyway.
            if (cramped && shownWidth + free + 0.5 >= ideal.width)
                out.push_back(what + " is shown in " + pixels(shownWidth) + " of the " + pixels(ideal.width) +
                              " its line takes, while its row leaves " + pixels(shownWidth + free));
            if (auto* leaf = dynamic_cast<TextLeaf*>(item.leaf.data())) {
                // Whatever the room, the whole text stays readable: lines cut off below the box, or
                // an ellipsis with the text nowhere else to read (the host gives a cut text its whole
                // text as its tooltip, unless the view gave it a help of its own).
                const auto shown = QtTextBlock::shared(t->string, env, leaf->lineWidth());
                if (shown->size().height > leaf->height() + 0.5)
                    out.push_back(what + " needs " + pixels(shown->size().height) + " for its lines at " +
                                  pixels(leaf->lineWidth()) + " and is given " + pixels(leaf->height()) +
                                  ": its last lines are cut off");
                // The tooltip of an enclosing box counts too, as the pointer on the text also
                // rests on that box.
                bool readable = false;
                for (const Item* at : path)
                    readable = readable || (at->box && at->box->toolTip().toStdString().find(t->string) !=
                                                           std::string::npos);
                if (shown->brokenInWord())
                    out.push_back(what + " breaks inside a word at " + pixels(leaf->lineWidth()));
                if (shown->cut() && !readable)
                    out.push_back(what + " is cut at " + pixels(leaf->lineWidth()) +
                                  " with no tooltip or other place to read it whole");
            }
        } else if (item.nativeLeaf && item.leaf) {
            const std::string title = joinedTexts(*item.node);
            const auto& identifier = item.node->modifiers().accessibility.identifier;
            what = "the control " + (title.empty() && identifier ? *identifier : quoted(title));
            const int hint = item.leaf->sizeHint().width();
            // Only push buttons and checkboxes have to show a whole title; fields and pickers may
            // well be narrower than their size hint.
            const bool titled =
                qobject_cast<QPushButton*>(item.leaf.data()) || qobject_cast<QCheckBox*>(item.leaf.data());
            if (titled && item.leaf->width() + 1 < hint)
                out.push_back(what + " is " + pixels(item.leaf->width()) + " wide, its title needs " +
                              pixels(hint));
        } else if (const auto* symbol = item.node->contentAs<SymbolContent>();
                   symbol && symbol->filePath.empty() &&
                   QtStyle::symbolImage(symbol->name, 16, Qt::black, 1).isNull()) {
            // `what` stays empty for a symbol, so its position is not checked below.
            out.push_back("the symbol \"" + symbol->name + "\" has no picture");
        }
        // Compares in the view's coordinates with half a pixel of tolerance, against the innermost
        // limits.
        if (!what.empty() && (f.x < b.left - 0.5 || f.maxX() > b.right + 0.5 || f.y < b.top - 0.5 ||
                              f.maxY() > b.bottom + 0.5))
            out.push_back(what + " stands past the edge of its view, at " + pixels(f.x) + "," + pixels(f.y) +
                          " to " + pixels(f.maxX()) + "," + pixels(f.maxY()));
        if (item.scroll) {
            const auto* sc = item.node->contentAs<ScrollContent>();
            const bool horizontal = sc && sc->axis == Axis::horizontal;
            const Rect& v = item.content;
            // Along its axis a scroll view can bring anything into sight, so only the edges across
            // it limit its content.
            bounds.push_back(horizontal ? Bounds{-infinity, infinity, v.y, v.maxY()}
                                        : Bounds{v.x, v.maxX(), -infinity, infinity});
        }
        for (const auto* list : {&item.backgrounds, &item.children, &item.overlays})
            for (const auto& c : *list)
                walk(*c);
        if (item.scroll)
            bounds.pop_back();
        // Undoes the push made on entry, after the whole subtree has been visited.
        path.pop_back();
    };
    walk(*root_);
    return out;
}

// Not animated, so that the content follows the window's edge while it is dragged. The actions run
// right after, so frame reports reach the nodes during the resize.
void TreeView::resizeEvent(QResizeEvent*) {
    relayout(false);
    runDeferred();
}

// Without the flag nothing is painted and whatever lies behind the view shows through. The colour
// scheme is that of the tree's root.
void TreeView::paintEvent(QPaintEvent*) {
    if (!paintsBackground_)
        return;
    QPainter p(this);
    p.fillRect(rect(),
               QtStyle::color(Color::role(ColorRole::windowBackground), tree_.environment().colorScheme));
}

} // namespace zentrova::ui::qt
