#pragma once
// A node of the view tree. Views are pure functions from a model snapshot to a tree of these values;
// the desktop host realises a tree as widgets, and tests inspect it (ViewInspector) without any
// toolkit. A node is a kind with its content, its children and its modifiers.
//
// Modifiers are layers: each call wraps what came before, as in `text.padding(4).background(card)`
// (the card covers the padding) against `text.background(card).padding(4)` (it does not). Within one
// node the layers go, inside out: fixed size, padding, frame, background and overlay, offset, then
// opacity, hidden and shadow; a call that would go inside a layer already set wraps the node in a
// group first, so the order of calls is always the order of layers. Environment values (font,
// colour, line limit, disabled, appearance) flow to the node's content, its backgrounds and overlays
// and everything below, until a descendant sets its own.
//
// Lifecycle modifiers tell the host what to run around a node's time on screen: appear and disappear
// actions, an action when a value changes, a task keyed on a value, and reports of the node's frame
// in a named coordinate space. A lazy stack or lazy list holds its rows as nodes or as a builder of
// rows (RowSource), and the host realises (and measures) only those near the viewport, keeping the
// heights it measured; a builder makes only the rows realised.

#include "platform/ui/Accessibility.hpp"
#include "platform/ui/Alert.hpp"
#include "platform/ui/Animation.hpp"
#include "platform/ui/Binding.hpp"
#include "platform/ui/Color.hpp"
#include "platform/ui/Drawing.hpp"
#include "platform/ui/Environment.hpp"
#include "platform/ui/Font.hpp"
#include "platform/ui/Geometry.hpp"
#include "platform/ui/KeyboardShortcut.hpp"
#include "platform/ui/MenuItem.hpp"
#include "platform/ui/ScrollProxy.hpp"

#include <chrono>
#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

namespace zentrova::ui {

class Node;
struct KeyedTask;  // platform/ui/Task.hpp
struct DropTarget; // platform/ui/DroppedItem.hpp
class LayerSource; // platform/ui/LayerSource.hpp

enum class NodeKind {
    empty,
    group,
    component,
    text,
    symbol,
    image,
    canvas,
    vstack,
    hstack,
    zstack,
    spacer,
    divider,
    shape,
    button,
    toggle,
    textField,
    picker,
    progress,
    scrollView,
    list,
    section,
    menu,
    lazyVStack,
    viewThatFits,
    layerHost,
};
const char* name(NodeKind kind);

enum class ShapeKind { rectangle, roundedRectangle, capsule, circle, ellipse };
enum class ButtonStyle { plain, borderless, bordered, borderedProminent, link };
enum class ToggleStyle { checkbox, switchStyle };
enum class FieldKind { singleLine, secure, multiLine };
enum class PickerStyle { segmented, menu };
enum class ProgressStyle { circular, linear };
enum class ContentMode { fit, fill };

/// A raster image: row-major RGBA, eight bits per component.
struct ImageData {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};

/// A frame around a node: fixed lengths, or bounds within which the node follows what it is offered.
/// A maximum of `infinity` makes the node take all the length it is offered.
struct FlexFrame {
    std::optional<double> width;
    std::optional<double> height;
    std::optional<double> minWidth;
    std::optional<double> maxWidth;
    std::optional<double> minHeight;
    std::optional<double> maxHeight;
    Alignment alignment;
};

struct Shadow {
    Color color;
    double radius = 0;
    double x = 0;
    double y = 0;
};

struct TextContent {
    std::string string;
    bool selectable = false;
};
struct SymbolContent {
    std::string name;
    /// When set, the desktop's icon for this file's type is drawn in place of the symbol (in its own
    /// colours); the symbol stands in when the desktop has none.
    std::string filePath{};
};
struct ImageContent {
    std::shared_ptr<const ImageData> data;
    bool resizable = false;
    bool interpolation = true;
    ContentMode mode = ContentMode::fit;
};
struct CanvasContent {
    std::shared_ptr<const Drawing> drawing;
};
struct StackContent {
    double spacing = 8;
    Alignment alignment; // a vertical stack reads the horizontal part, a horizontal one the vertical
};
struct SpacerContent {
    double minLength = 8;
};
struct ShapeContent {
    ShapeKind shape = ShapeKind::rectangle;
    double cornerRadius = 0;
    std::optional<Color> fill; // neither fill nor stroke: filled with the foreground colour
    std::optional<Color> stroke;
    double lineWidth = 1;
};
struct ButtonContent {
    Action action;
    ButtonStyle style = ButtonStyle::plain;
    ButtonRole role = ButtonRole::none;
};
struct ToggleContent {
    Binding<bool> isOn;
    ToggleStyle style = ToggleStyle::checkbox;
};
struct FieldContent {
    Binding<std::string> text;
    std::string placeholder;
    FieldKind kind = FieldKind::singleLine;
    bool bordered = true;
    bool autocorrection = true;
    std::optional<Binding<bool>> focused;
    Action onSubmit;
};
struct PickerOption {
    std::string tag;
    std::string label;
};
struct PickerContent {
    Binding<std::string> selection;
    std::vector<PickerOption> options;
    PickerStyle style = PickerStyle::menu;
    std::string label;
    bool labelHidden = false;
};
struct ProgressContent {
    std::optional<double> value; // none: indeterminate
    ProgressStyle style = ProgressStyle::circular;
};
struct ScrollContent {
    Axis axis = Axis::vertical;
    bool showsIndicators = true;
    std::shared_ptr<ScrollProxy> proxy{};
};
struct ListContent {
    std::optional<Binding<std::string>> selection; // rows are selected by their `id`
    bool lazy = false;
    std::shared_ptr<ScrollProxy> proxy{};
};
/// The first child whose ideal length along `axis` fits what the chooser is offered is shown; the
/// last when none fits.
struct FitsContent {
    Axis axis = Axis::vertical;
};
struct SectionContent {
    bool hasHeader = true; // the first child is the header
};
struct MenuContent {
    std::vector<MenuItem> items;
    bool showsIndicator = true;
    ButtonStyle style = ButtonStyle::borderless;
};
/// A live layer tree with its own motion, hosted in the tree: the host makes the source once, when
/// the node is first realised, keeps it while the node keeps its place and kind, and hands it to
/// `update` on every update (the first included). The node's one child is what the source shows at
/// rest; a host without layers (the inspector) sees only that.
struct LayerHostContent {
    Size size;
    std::function<std::shared_ptr<LayerSource>()> make;
    std::function<void(LayerSource&)> update;
};
struct ComponentContent {
    std::function<Node(const Environment&)> body;
};

struct Sheet;

/// The rows of a lazy stack or lazy list made one by one when they are first needed: a view with
/// thousands of rows gives their identities and a builder, and a build of its tree makes no row
/// node at all. `identities` holds each row's `id` (none: the row is known by its position), read
/// without building it; `build(index)` makes the row at `index`, which takes that id. Copies of the
/// node share the source, so what `build` captures must stay as it was when the source was made.
struct RowSource {
    std::vector<std::optional<std::string>> identities;
    std::function<Node(std::size_t index)> build;
};

/// Any type with `Node body(const Environment&) const` is a view and converts to a node.
template <typename V>
concept ViewType = requires(const V& view, const Environment& env) {
    { view.body(env) } -> std::convertible_to<Node>;
};

class Node {
public:
    using Content =
        std::variant<std::monostate, TextContent, SymbolContent, ImageContent, CanvasContent, StackContent,
                     SpacerContent, ShapeContent, ButtonContent, ToggleContent, FieldContent, PickerContent,
                     ProgressContent, ScrollContent, ListContent, SectionContent, MenuContent,
                     ComponentContent, FitsContent, LayerHostContent>;

    /// An action run when `value` differs from the value of the tree before (not on first display).
    struct ChangeAction {
        std::string value;
        Action action;
    };
    /// Where the node's frame is reported: in the coordinate space of the nearest enclosing node
    /// (itself included) named `space`, or of the host's root when no node carries that name.
    struct FrameReport {
        std::string space;
        std::function<void(Rect)> report;
    };

    /// The modifiers of one node; see the file comment for their order.
    struct Modifiers {
        bool fixedWidth = false;
        bool fixedHeight = false;
        EdgeInsets padding;
        std::optional<FlexFrame> frame;
        std::vector<Node> backgrounds; // the first is nearest to the content
        std::vector<Node> overlays;    // the last is on top
        Point offset;
        double opacity = 1;
        bool hidden = false;
        std::optional<Shadow> shadow;

        EnvironmentOverrides environment;
        Accessibility accessibility;
        std::optional<std::string> identity;
        std::optional<std::string> help;
        std::optional<KeyboardShortcut> shortcut;
        std::optional<Animation> animation;
        bool animationSet = false; // `animation(nullopt)` turns an inherited animation off
        std::vector<MenuItem> contextMenu;
        std::shared_ptr<const Alert> alert;
        std::shared_ptr<const Sheet> sheet;

        Action onAppear;
        Action onDisappear;
        std::shared_ptr<const ChangeAction> onChange;
        std::shared_ptr<const KeyedTask> task;
        std::optional<std::string> coordinateSpace;
        std::shared_ptr<const FrameReport> frameReport;
        std::optional<Transition> transition;
        std::shared_ptr<const DropTarget> drop;
        /// The node is a timeline: the host builds the tree again at every multiple of this period.
        std::optional<std::chrono::milliseconds> timelinePeriod;
    };

    /// The empty node: it takes no space and stacks leave it out.
    Node() = default;
    Node(NodeKind kind, Content content, std::vector<Node> children = {});
    template <ViewType V>
    requires(!std::is_base_of_v<Node, V>)
        Node(V view) // NOLINT(google-explicit-constructor): views nest like nodes
        : Node(NodeKind::component, ComponentContent{[v = std::move(view)](const Environment& env) -> Node {
                   return v.body(env);
               }}) {}

    NodeKind kind() const { return kind_; }
    bool isEmpty() const { return kind_ == NodeKind::empty; }
    const Content& content() const { return content_; }
    template <typename T>
    const T* contentAs() const {
        return std::get_if<T>(&content_);
    }
    template <typename T>
    T* mutableContentAs() {
        return std::get_if<T>(&content_);
    }
    /// A lazy stack or lazy list builds all its rows when asked for its children; its host reads
    /// them one by one through `row`.
    const std::vector<Node>& children() const { return rows_ ? allRows() : children_; }
    std::vector<Node>& mutableChildren();
    /// The rows of a lazy stack or lazy list, which resolving leaves unbuilt: each is built and
    /// resolved when first asked for, so only the rows a host realises are ever made. For other
    /// nodes, the children. `rowIdentity` reads a row's `id` without building it.
    std::size_t rowCount() const;
    const std::optional<std::string>& rowIdentity(std::size_t index) const;
    const Node& row(std::size_t index) const;
    bool rowIsBuilt(std::size_t index) const;
    /// What the rows of a lazy node were made from (its row nodes or its row source): lazy nodes of
    /// two trees that share it have the same rows with the same identities. Null for other nodes.
    std::shared_ptr<const void> rowOrigin() const;
    const Modifiers& modifiers() const { return mods_ ? *mods_ : defaultModifiers(); }
    /// The environment this node was resolved in; the default environment before `resolved`.
    const Environment& environment() const;
    bool isResolved() const { return env_ != nullptr; }

    /// The strings of the texts in this subtree, depth first, leaving out hidden nodes (and, unless
    /// `withAccessibilityHidden`, nodes hidden from assistive technology). A resolved tree is expected.
    std::vector<std::string> texts(bool withAccessibilityHidden = true) const;

    /// The tree with every view expanded into nodes for `env`, groups without modifiers spliced into
    /// their parents, empty nodes removed, and each node's environment recorded.
    Node resolved(const Environment& env = {}) const;

    // Layout.
    Node padding(double all = 8) &&;
    Node padding(Edge edges, double length) &&;
    Node padding(EdgeInsets insets) &&;
    Node frame(std::optional<double> width, std::optional<double> height,
               Alignment alignment = Alignment::center()) &&;
    Node frame(FlexFrame frame) &&;
    Node fixedSize(bool horizontal = true, bool vertical = true) &&;
    Node background(Node layer) &&;
    Node overlay(Node layer, Alignment alignment = Alignment::center()) &&;
    Node offset(double x, double y) &&;

    // Appearance.
    Node opacity(double value) &&;
    Node hidden(bool value = true) &&;
    Node shadow(Color color, double radius, double x = 0, double y = 0) &&;
    /// Shapes only: the fill, or the outline drawn inside the edge.
    Node fill(Color color) &&;
    Node stroke(Color color, double lineWidth = 1) &&;

    // Environment for this node and everything below.
    Node font(Font font) &&;
    Node font(double size, FontWeight weight = FontWeight::regular) &&;
    Node fontWeight(FontWeight weight) &&;
    Node monospacedDigit() &&;
    Node foreground(Color color) &&;
    Node lineLimit(std::optional<int> lines) &&;
    /// Text (and a multi-line editor) takes at least `minimum` lines and at most `maximum`.
    Node lineLimit(int minimum, int maximum) &&;
    Node multilineTextAlignment(TextAlignment alignment) &&;
    Node truncationMode(TruncationMode mode) &&;
    Node minimumScaleFactor(double factor) &&;
    Node disabled(bool value = true) &&;
    Node colorScheme(ColorScheme scheme) &&;
    Node reduceMotion(bool value) &&;
    Node controlSize(ControlSize size) &&;

    // Accessibility.
    Node accessibilityIdentifier(std::string id) &&;
    Node accessibilityLabel(std::string label) &&;
    Node accessibilityValue(std::string value) &&;
    Node accessibilityHint(std::string hint) &&;
    Node accessibilityHidden(bool value = true) &&;
    Node accessibilityHeader() &&;
    Node accessibilityToggle() &&;
    Node accessibilitySelected(bool value) &&;
    Node accessibilityElement(AccessibilityChildren children) &&;

    // Behaviour.
    /// The identity that keeps a row's widget (and its focus, scroll position, animation) across
    /// updates of a list or stack, and by which a list selects its rows.
    Node id(std::string identity) &&;
    Node help(std::string tooltip) &&;
    Node keyboardShortcut(KeyboardShortcut shortcut) &&;
    /// Changes of layout and opacity inside this node move with `animation`; none makes them jump.
    Node animation(std::optional<Animation> animation) &&;
    Node contextMenu(std::vector<MenuItem> items) &&;
    /// Presents `alert` while this node is in the tree with it; none presents nothing.
    Node alert(std::optional<Alert> alert) &&;
    /// Presents `content` as a sheet over the window while set; `onDismiss` runs when the user closes it.
    Node sheet(std::optional<Node> content, Action onDismiss = {}) &&;
    /// Comes in and leaves the tree with `transition` (when the change is animated).
    Node transition(Transition transition) &&;
    /// Takes drops of files; see DropTarget.
    Node onDrop(DropTarget target) &&;

    // Lifecycle.
    /// Runs when the node is first shown, and when it comes back after its identity changed.
    Node onAppear(Action action) &&;
    /// Runs when the node leaves the screen (removed, or replaced under a new identity).
    Node onDisappear(Action action) &&;
    /// Runs `action` when `value` differs from what it was in the tree shown before.
    Node onChange(std::string value, Action action) &&;
    /// Runs `task` while the node is shown, anew whenever its key changes; see KeyedTask.
    Node task(KeyedTask task) &&;
    /// Names the node's coordinate space: frames reported in `name` are relative to its top left (for a
    /// scroll view, the top left of what it shows, so positions move as the content scrolls).
    Node coordinateSpace(std::string name) &&;
    /// Reports the node's frame in the coordinate space `space` after every layout that changed it.
    Node onFrameChange(std::string space, std::function<void(Rect)> report) &&;
    /// Asks the host to build the tree again at every multiple of `period` (see TimelineView).
    Node timelinePeriod(std::chrono::milliseconds period) &&;

protected:
    /// Makes this (lazy) node's rows those of `source`, built when first asked for.
    void setRows(std::shared_ptr<const RowSource> source);
    /// Keeps this (lazy) node's children as rows resolved one by one when first asked for.
    void keepRowsUnbuilt();

private:
    enum class Stage { none = 0, fixedSize = 1, padding = 2, frame = 3, layers = 4, offset = 5, visual = 6 };
    Stage outermostStage() const;
    /// The node itself when a modifier of `stage` can be merged into it, else the node wrapped in a group.
    Node prepared(Stage stage, bool mergesWithSame) &&;
    /// The node wrapped in a group that takes over its identity.
    Node wrapped() &&;
    Node shallowCopy() const;
    Node resolvedWith(const std::shared_ptr<const Environment>& parentEnv) const;
    struct PendingRows;
    const std::vector<Node>& allRows() const;
    static const Modifiers& defaultModifiers();
    /// The modifiers to change: this node's own (copied first when another node shares them).
    Modifiers& mods();
    const Modifiers& mods() const { return modifiers(); }

    NodeKind kind_ = NodeKind::empty;
    Content content_;
    std::vector<Node> children_;
    // Most nodes set few modifiers or none and copies share them: a node holds them apart, made on
    // the first change and copied when a change meets modifiers another node shares.
    std::shared_ptr<Modifiers> mods_;
    std::shared_ptr<const Environment> env_;
    // The rows of a lazy node, built (and, once the node is resolved, resolved) when first asked
    // for, shared by its copies (children_ is then empty).
    std::shared_ptr<PendingRows> rows_;
};

struct Sheet {
    Node content;
    Action onDismiss;
};

} // namespace zentrova::ui
