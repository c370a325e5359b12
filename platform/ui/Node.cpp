/*
 * Builds view trees by value and resolves them for layout. A modifier consumes the node and hands
 * back the same node or a group around it, so that effects apply in the order they were called.
 * Resolving walks down with an environment: components run their bodies, bare groups dissolve into
 * their parents and empty nodes drop out. Rows of lazy stacks and lists wait in `PendingRows`
 * until asked for. Modifiers are shared by pointer and cloned before a write.
 */
#include "platform/ui/Node.hpp"

#include "platform/ui/DroppedItem.hpp"
#include "platform/ui/Task.hpp"

#include <algorithm>
#include <utility>

namespace zentrova::ui {

const char* name(NodeKind kind) {
    switch (kind) {
    case NodeKind::empty:
        return "empty";
    case NodeKind::group:
        return "group";
    case NodeKind::component:
        return "component";
    case NodeKind::text:
        return "text";
    case NodeKind::symbol:
        return "symbol";
    case NodeKind::image:
        return "image";
    case NodeKind::canvas:
        return "canvas";
    case NodeKind::vstack:
        return "vstack";
    case NodeKind::hstack:
        return "hstack";
    case NodeKind::zstack:
        return "zstack";
    case NodeKind::spacer:
        return "spacer";
    case NodeKind::divider:
        return "divider";
    case NodeKind::shape:
        return "shape";
    case NodeKind::button:
        return "button";
    case NodeKind::toggle:
        return "toggle";
    case NodeKind::textField:
        return "textField";
    case NodeKind::picker:
        return "picker";
    case NodeKind::progress:
        return "progress";
    case NodeKind::scrollView:
        return "scrollView";
    case NodeKind::list:
        return "list";
    case NodeKind::section:
        return "section";
    case NodeKind::menu:
        return "menu";
    case NodeKind::lazyVStack:
        return "lazyVStack";
    case NodeKind::viewThatFits:
        return "viewThatFits";
    case NodeKind::layerHost:
        return "layerHost";
    }
    return "empty";
}

namespace {

const Environment& defaultEnvironment() {
    static const Environment env;
    return env;
}

/// The modifiers that tell the host what to run or report around a node's time on screen.
bool hasLifecycle(const Node::Modifiers& m) {
    return m.onAppear || m.onDisappear || m.onChange || m.task || m.coordinateSpace || m.frameReport ||
           m.transition || m.drop || m.timelinePeriod;
}

// Tells whether a wrapper can be dissolved without loss: `resolvedWith` then drops a component's
// own node or moves a group's children up. A modifier added to `Modifiers` has to be tested here
// or in `hasLifecycle`, or it would vanish there.
bool hasNoModifiers(const Node::Modifiers& m) {
    static const Node::Modifiers none;
    if (hasLifecycle(m) || m.environment.minimumLines)
        return false;
    return !m.fixedWidth && !m.fixedHeight && m.padding == none.padding && !m.frame &&
           m.backgrounds.empty() && m.overlays.empty() && m.offset == none.offset && m.opacity == 1 &&
           !m.hidden && !m.shadow && !m.environment.colorScheme && !m.environment.reduceMotion &&
           !m.environment.font && !m.environment.fontWeight && !m.environment.monospacedDigits &&
           !m.environment.foreground && !m.environment.lineLimit && !m.environment.multilineTextAlignment &&
           !m.environment.truncationMode && !m.environment.minimumScaleFactor && !m.environment.disabled &&
           !m.environment.controlSize && !m.accessibility.identifier && !m.accessibility.label &&
           !m.accessibility.value && !m.accessibility.hint && !m.accessibility.hidden &&
           !m.accessibility.isHeader && !m.accessibility.isToggle && !m.accessibility.isSelected &&
           !m.accessibility.children && !m.identity && !m.help && !m.shortcut && !m.animationSet &&
           m.contextMenu.empty() && !m.alert && !m.sheet;
}

} // namespace

Node::Node(NodeKind kind, Content content, std::vector<Node> children)
    : kind_(kind)
    , content_(std::move(content))
    , children_(std::move(children)) {}

const Environment& Node::environment() const {
    return env_ ? *env_ : defaultEnvironment();
}

// Reads the stage off the values, testing from the outermost effect inwards, so the first hit
// wins. A modifier at its neutral value leaves no trace: a fresh node is still at `none` after
// `padding(0)`.
Node::Stage Node::outermostStage() const {
    if (mods().opacity != 1 || mods().hidden || mods().shadow)
        return Stage::visual;
    if (mods().offset != Point{})
        return Stage::offset;
    if (!mods().backgrounds.empty() || !mods().overlays.empty())
        return Stage::layers;
    if (mods().frame)
        return Stage::frame;
    if (mods().padding != EdgeInsets{})
        return Stage::padding;
    if (mods().fixedWidth || mods().fixedHeight)
        return Stage::fixedSize;
    return Stage::none;
}

// Makes room for a modifier of `stage`. A node applies its effects in a fixed order, so one that
// belongs further in than what is already set needs a new group outside.
// `padding(8).background(c)` fits one node; another `padding(4)` finds `layers` outermost and goes
// on a wrapper, outside the background. `mergesWithSame` lets equal stages share a node. The
// comparison relies on `Stage` being declared from innermost to outermost.
Node Node::prepared(Stage stage, bool mergesWithSame) && {
    Stage outer = outermostStage();
    if (outer < stage || (outer == stage && mergesWithSame))
        return std::move(*this);
    Node wrapper(NodeKind::group, std::monostate{}, {});
    // The identity belongs to the outermost node, where lists and stacks look for it.
    wrapper.mods().identity = std::move(mods().identity);
    // Moving from an optional leaves it engaged, so without the reset the inner node would keep an
    // identity with a moved-out string.
    mods().identity.reset();
    wrapper.children_.push_back(std::move(*this));
    return wrapper;
}

Node Node::wrapped() && {
    Node wrapper(NodeKind::group, std::monostate{}, {});
    wrapper.mods().identity = std::move(mods().identity);
    mods().identity.reset();
    wrapper.children_.push_back(std::move(*this));
    return wrapper;
}

Node Node::padding(double all) && {
    return std::move(*this).padding(EdgeInsets::all(all));
}

Node Node::padding(Edge edges, double length) && {
    EdgeInsets insets;
    if (contains(edges, Edge::top))
        insets.top = length;
    if (contains(edges, Edge::leading))
        insets.leading = length;
    if (contains(edges, Edge::bottom))
        insets.bottom = length;
    if (contains(edges, Edge::trailing))
        insets.trailing = length;
    return std::move(*this).padding(insets);
}

// Insets add up on one node: `padding(8).padding(4)` gives 12 on each side.
Node Node::padding(EdgeInsets insets) && {
    Node n = std::move(*this).prepared(Stage::padding, true);
    n.mods().padding = n.mods().padding + insets;
    return n;
}

Node Node::frame(std::optional<double> width, std::optional<double> height, Alignment alignment) && {
    FlexFrame f;
    f.width = width;
    f.height = height;
    f.alignment = alignment;
    return std::move(*this).frame(f);
}

// Frames don't merge: `frame(100, 50).frame(200, 80)` nests two nodes, so the content keeps its
// 100 by 50 box inside the larger one.
Node Node::frame(FlexFrame frame) && {
    Node n = std::move(*this).prepared(Stage::frame, false);
    n.mods().frame = frame;
    return n;
}

// Flags accumulate: `fixedSize(true, false).fixedSize(false, true)` fixes both axes, and passing
// false later releases neither.
Node Node::fixedSize(bool horizontal, bool vertical) && {
    Node n = std::move(*this).prepared(Stage::fixedSize, true);
    n.mods().fixedWidth = n.mods().fixedWidth || horizontal;
    n.mods().fixedHeight = n.mods().fixedHeight || vertical;
    return n;
}

Node Node::background(Node layer) && {
    Node n = std::move(*this).prepared(Stage::layers, true);
    if (!layer.isEmpty())
        n.mods().backgrounds.push_back(std::move(layer));
    return n;
}

Node Node::overlay(Node layer, Alignment alignment) && {
    Node n = std::move(*this).prepared(Stage::layers, true);
    if (layer.isEmpty())
        return n;
    // The list stores layers without an alignment, so one other than the centre is carried by a
    // frame around the layer. The initialiser is positional and depends on the order of
    // `FlexFrame`'s fields.
    if (alignment == Alignment::center())
        n.mods().overlays.push_back(std::move(layer));
    else
        n.mods().overlays.push_back(std::move(layer).frame(FlexFrame{
            std::nullopt, std::nullopt, std::nullopt, infinity, std::nullopt, infinity, alignment}));
    return n;
}

Node Node::offset(double x, double y) && {
    Node n = std::move(*this).prepared(Stage::offset, true);
    n.mods().offset.x += x;
    n.mods().offset.y += y;
    return n;
}

Node Node::opacity(double value) && {
    Node n = std::move(*this).prepared(Stage::visual, true);
    n.mods().opacity *= value;
    return n;
}

// Once hidden, a node stays hidden: a later `hidden(false)` doesn't undo it.
Node Node::hidden(bool value) && {
    Node n = std::move(*this).prepared(Stage::visual, true);
    n.mods().hidden = n.mods().hidden || value;
    return n;
}

Node Node::shadow(Color color, double radius, double x, double y) && {
    // A node holds one shadow, so a second call wraps it, while the first can share the node with
    // an opacity.
    Node n = std::move(*this).prepared(Stage::visual, !mods().shadow);
    n.mods().shadow = Shadow{color, radius, x, y};
    return n;
}

Node Node::fill(Color color) && {
    if (auto* s = mutableContentAs<ShapeContent>())
        s->fill = color;
    return std::move(*this);
}

Node Node::stroke(Color color, double lineWidth) && {
    if (auto* s = mutableContentAs<ShapeContent>()) {
        s->stroke = color;
        s->lineWidth = lineWidth;
    }
    return std::move(*this);
}

// A whole font replaces weight and digit settings made earlier on this node:
// `fontWeight(w).font(f)` drops `w`, while `font(f).fontWeight(w)` keeps it.
Node Node::font(Font font) && {
    mods().environment.font = font;
    mods().environment.fontWeight.reset();
    mods().environment.monospacedDigits.reset();
    return std::move(*this);
}

Node Node::font(double size, FontWeight weight) && {
    return std::move(*this).font(Font::system(size, weight));
}

Node Node::fontWeight(FontWeight weight) && {
    mods().environment.fontWeight = weight;
    return std::move(*this);
}

Node Node::monospacedDigit() && {
    mods().environment.monospacedDigits = true;
    return std::move(*this);
}

Node Node::foreground(Color color) && {
    mods().environment.foreground = color;
    return std::move(*this);
}

Node Node::lineLimit(std::optional<int> lines) && {
    mods().environment.lineLimit = lines;
    return std::move(*this);
}

Node Node::lineLimit(int minimum, int maximum) && {
    // Raises the minimum to at least 1 and the maximum to at least the minimum: (0, 0) becomes 1
    // and 1, and (4, 2) becomes 4 and 4.
    minimum = std::max(1, minimum);
    mods().environment.lineLimit = std::max(minimum, maximum);
    mods().environment.minimumLines = minimum;
    return std::move(*this);
}

Node Node::multilineTextAlignment(TextAlignment alignment) && {
    mods().environment.multilineTextAlignment = alignment;
    return std::move(*this);
}

Node Node::truncationMode(TruncationMode mode) && {
    mods().environment.truncationMode = mode;
    return std::move(*this);
}

Node Node::minimumScaleFactor(double factor) && {
    mods().environment.minimumScaleFactor = factor;
    return std::move(*this);
}

Node Node::disabled(bool value) && {
    mods().environment.disabled = mods().environment.disabled || value;
    return std::move(*this);
}

Node Node::colorScheme(ColorScheme scheme) && {
    mods().environment.colorScheme = scheme;
    return std::move(*this);
}

Node Node::reduceMotion(bool value) && {
    mods().environment.reduceMotion = value;
    return std::move(*this);
}

Node Node::controlSize(ControlSize size) && {
    mods().environment.controlSize = size;
    return std::move(*this);
}

Node Node::accessibilityIdentifier(std::string id) && {
    mods().accessibility.identifier = std::move(id);
    return std::move(*this);
}

Node Node::accessibilityLabel(std::string label) && {
    mods().accessibility.label = std::move(label);
    return std::move(*this);
}

Node Node::accessibilityValue(std::string value) && {
    mods().accessibility.value = std::move(value);
    return std::move(*this);
}

Node Node::accessibilityHint(std::string hint) && {
    mods().accessibility.hint = std::move(hint);
    return std::move(*this);
}

Node Node::accessibilityHidden(bool value) && {
    mods().accessibility.hidden = value;
    return std::move(*this);
}

Node Node::accessibilityHeader() && {
    mods().accessibility.isHeader = true;
    return std::move(*this);
}

Node Node::accessibilityToggle() && {
    mods().accessibility.isToggle = true;
    return std::move(*this);
}

Node Node::accessibilitySelected(bool value) && {
    mods().accessibility.isSelected = value;
    return std::move(*this);
}

Node Node::accessibilityElement(AccessibilityChildren children) && {
    mods().accessibility.children = children;
    return std::move(*this);
}

Node Node::id(std::string identity) && {
    mods().identity = std::move(identity);
    return std::move(*this);
}

Node Node::help(std::string tooltip) && {
    mods().help = std::move(tooltip);
    return std::move(*this);
}

Node Node::keyboardShortcut(KeyboardShortcut shortcut) && {
    mods().shortcut = std::move(shortcut);
    return std::move(*this);
}

Node Node::animation(std::optional<Animation> animation) && {
    mods().animation = animation;
    // Records that the call was made, since `animation(nullopt)` would otherwise look like no
    // call; `hasNoModifiers` tests this flag and not the value.
    mods().animationSet = true;
    return std::move(*this);
}

Node Node::contextMenu(std::vector<MenuItem> items) && {
    mods().contextMenu = std::move(items);
    return std::move(*this);
}

Node Node::alert(std::optional<Alert> alert) && {
    mods().alert = alert ? std::make_shared<const Alert>(std::move(*alert)) : nullptr;
    return std::move(*this);
}

Node Node::sheet(std::optional<Node> content, Action onDismiss) && {
    mods().sheet =
        content ? std::make_shared<const Sheet>(Sheet{std::move(*content), std::move(onDismiss)}) : nullptr;
    return std::move(*this);
}

Node Node::transition(Transition transition) && {
    mods().transition = transition;
    return std::move(*this);
}

Node Node::onDrop(DropTarget target) && {
    mods().drop = std::make_shared<const DropTarget>(std::move(target));
    return std::move(*this);
}

// A node carries one action of each lifecycle kind; a second call of the same modifier wraps the
// node, so that both run (the outer one's node is the group around it).
Node Node::onAppear(Action action) && {
    Node n = mods().onAppear ? std::move(*this).wrapped() : std::move(*this);
    n.mods().onAppear = std::move(action);
    return n;
}

Node Node::onDisappear(Action action) && {
    Node n = mods().onDisappear ? std::move(*this).wrapped() : std::move(*this);
    n.mods().onDisappear = std::move(action);
    return n;
}

Node Node::onChange(std::string value, Action action) && {
    Node n = mods().onChange ? std::move(*this).wrapped() : std::move(*this);
    n.mods().onChange =
        std::make_shared<const ChangeAction>(ChangeAction{std::move(value), std::move(action)});
    return n;
}

Node Node::task(KeyedTask task) && {
    Node n = mods().task ? std::move(*this).wrapped() : std::move(*this);
    n.mods().task = std::make_shared<const KeyedTask>(std::move(task));
    return n;
}

// A second name replaces the first: unlike the actions above, this doesn't wrap. `transition`,
// `onDrop` and `timelinePeriod` do the same.
Node Node::coordinateSpace(std::string name) && {
    mods().coordinateSpace = std::move(name);
    return std::move(*this);
}

Node Node::onFrameChange(std::string space, std::function<void(Rect)> report) && {
    Node n = mods().frameReport ? std::move(*this).wrapped() : std::move(*this);
    n.mods().frameReport =
        std::make_shared<const FrameReport>(FrameReport{std::move(space), std::move(report)});
    return n;
}

Node Node::timelinePeriod(std::chrono::milliseconds period) && {
    mods().timelinePeriod = period;
    return std::move(*this);
}

namespace {

// Gathers depth first: a node's own text, its children, then its overlays, but not its
// backgrounds. A hidden node cuts off its whole subtree. Component bodies are not run here, so
// their texts turn up once the tree is resolved.
void collectTexts(const Node& node, bool withAccessibilityHidden, std::vector<std::string>& out) {
    const auto& m = node.modifiers();
    if (m.hidden || (!withAccessibilityHidden && m.accessibility.hidden))
        return;
    if (const auto* t = node.contentAs<TextContent>())
        out.push_back(t->string);
    for (const auto& child : node.children())
        collectTexts(child, withAccessibilityHidden, out);
    for (const auto& layer : m.overlays)
        collectTexts(layer, withAccessibilityHidden, out);
}

} // namespace

std::vector<std::string> Node::texts(bool withAccessibilityHidden) const {
    std::vector<std::string> out;
    collectTexts(*this, withAccessibilityHidden, out);
    return out;
}

// Shares the modifiers by pointer until one side writes through `mods()`. Children, pending rows
// and environment are left for the caller to fill in.
Node Node::shallowCopy() const {
    Node n;
    n.kind_ = kind_;
    n.content_ = content_;
    n.mods_ = mods_;
    return n;
}

// One of `nodes` and `source` has to be set: `count()` reads `source` without a check when `nodes`
// is null. Resolving a lazy node makes a new instance, so rows built for one environment are not
// reused in another.
struct Node::PendingRows {
    // The rows as views: given as nodes, or made by a builder.
    std::shared_ptr<const std::vector<Node>> nodes;
    std::shared_ptr<const RowSource> source;
    // What rows are resolved in; none while the lazy node itself is not resolved.
    std::shared_ptr<const Environment> env;
    // Each row made into its place on first use; `children()` reads the same places. Sized at the
    // first row asked for, so that a tree of 10,000 rows makes no 10,000 empty nodes up front.
    std::vector<Node> built;
    // Kept apart from `built`, as an empty node is a valid result and can't mark a row as unmade.
    // Has no entries until the first row is asked for.
    std::vector<char> done;

    std::size_t count() const { return nodes ? nodes->size() : source->identities.size(); }
    /// Rows given as nodes of a lazy node not resolved yet are those nodes themselves.
    bool givenAsIs() const { return nodes && !env; }
};

Node Node::resolved(const Environment& parentEnv) const {
    return resolvedWith(std::make_shared<const Environment>(parentEnv));
}

namespace {

// Has to test each field of `EnvironmentOverrides`: one left out would make a node that sets it
// share its parent's environment and lose the setting.
bool overridesNothing(const EnvironmentOverrides& o) {
    return !o.colorScheme && !o.reduceMotion && !o.font && !o.fontWeight && !o.monospacedDigits &&
           !o.foreground && !o.lineLimit && !o.minimumLines && !o.multilineTextAlignment &&
           !o.truncationMode && !o.minimumScaleFactor && !o.disabled && !o.controlSize;
}

} // namespace

Node Node::resolvedWith(const std::shared_ptr<const Environment>& parentEnv) const {
    if (kind_ == NodeKind::empty)
        return Node();
    const Modifiers& m = modifiers();
    // A node that changes nothing of the environment shares its parent's.
    std::shared_ptr<const Environment> env =
        overridesNothing(m.environment)
            ? parentEnv
            : std::make_shared<const Environment>(m.environment.applied(*parentEnv));

    Node out;
    if (kind_ == NodeKind::component) {
        const auto& component = std::get<ComponentContent>(content_);
        Node body = component.body ? component.body(*env) : Node();
        Node inner = body.resolvedWith(env);
        // Without modifiers the component leaves no node of its own; otherwise a group takes its
        // place to carry them.
        if (hasNoModifiers(m))
            return inner;
        out.kind_ = NodeKind::group;
        out.mods_ = mods_;
        if (!inner.isEmpty())
            out.children_.push_back(std::move(inner));
    } else {
        out = shallowCopy();
        const auto* list = contentAs<ListContent>();
        if (kind_ == NodeKind::lazyVStack || (list && list->lazy)) {
            // Only the rows the host realises are ever built (see `row`).
            out.rows_ = std::make_shared<PendingRows>();
            // Passing on the same pointers keeps `rowOrigin()` equal from one resolve to the next,
            // so that row keys kept from an earlier tree can be recognised as still valid.
            if (rows_) {
                out.rows_->nodes = rows_->nodes;
                out.rows_->source = rows_->source;
            } else {
                out.rows_->nodes = std::make_shared<const std::vector<Node>>(children_);
            }
            out.rows_->env = env;
        }
        // For a lazy node this avoids `children()`, which goes through its rows; the loop below is
        // then skipped.
        const std::vector<Node>& source = out.rows_ ? children_ : children();
        if (!out.rows_)
            out.children_.reserve(source.size());
        for (std::size_t i = 0; i < source.size() && !out.rows_; ++i) {
            Node r = source[i].resolvedWith(env);
            if (r.isEmpty()) {
                // A section's first child is its header. If that resolves to nothing the flag is
                // cleared, or the next child would move up and be taken for the header.
                if (i == 0)
                    if (auto* section = out.mutableContentAs<SectionContent>())
                        section->hasHeader = false;
                continue;
            }
            // A bare group with several children adds them to its parent, as if written there.
            if (r.kind_ == NodeKind::group && r.children_.size() > 1 && hasNoModifiers(r.modifiers()) &&
                kind_ != NodeKind::button && kind_ != NodeKind::menu && kind_ != NodeKind::toggle) {
                // A stack of [a, group[b, c], d] ends up as [a, b, c, d]. Nested bare groups have
                // already dissolved into `r`, since children are resolved first. A group with an
                // id or a font stays whole, as does one directly in a button, menu or toggle.
                for (auto& grandchild : r.children_)
                    out.children_.push_back(std::move(grandchild));
                continue;
            }
            out.children_.push_back(std::move(r));
        }
    }
    out.env_ = env;
    // `out` shares this node's modifiers until `mods()` clones them, so the source tree and `m`
    // stay as they were. Testing `m` first avoids a needless clone.
    if (!m.backgrounds.empty())
        for (auto& layer : out.mods().backgrounds)
            layer = layer.resolvedWith(env);
    if (!m.overlays.empty())
        for (auto& layer : out.mods().overlays)
            layer = layer.resolvedWith(env);
    if (m.sheet) {
        // A sheet starts from a default environment with four values carried over, so a font,
        // colour or disabled state around the presenting node doesn't reach into it.
        Environment sheetEnv;
        sheetEnv.colorScheme = env->colorScheme;
        sheetEnv.reduceMotion = env->reduceMotion;
        sheetEnv.window = env->window;
        sheetEnv.now = env->now;
        out.mods().sheet =
            std::make_shared<const Sheet>(Sheet{m.sheet->content.resolved(sheetEnv), m.sheet->onDismiss});
    }
    // A group that lost its only reason to exist (an empty child) is itself empty.
    const Modifiers& om = out.modifiers();
    // What still takes room, draws, presents or reports keeps the group. An identity, offset or
    // opacity alone doesn't, as there is nothing left for it to act on.
    if (out.kind_ == NodeKind::group && out.children_.empty() && om.backgrounds.empty() &&
        om.overlays.empty() && !om.frame && om.padding == EdgeInsets{} && !om.alert && !om.sheet &&
        !hasLifecycle(om))
        return Node();
    return out;
}

// Makes a pending row on first use and returns the kept one afterwards. This const method writes
// to shared state without a lock, so calls for the same rows must not overlap. An index past the
// end throws `std::out_of_range`.
const Node& Node::row(std::size_t index) const {
    if (!rows_)
        return children_.at(index);
    PendingRows& rows = *rows_;
    if (rows.givenAsIs())
        return rows.nodes->at(index);
    // Sized once for all rows, so references already handed out stay valid while other rows are
    // built. Layout results depend on that, as they are keyed by node address.
    if (rows.done.empty()) {
        rows.built.resize(rows.count());
        rows.done.assign(rows.count(), 0);
    }
    if (!rows.done.at(index)) {
        // Each row on its own: an empty row stays (and takes no room), a bare group stays one row.
        if (rows.nodes) {
            rows.built[index] = (*rows.nodes)[index].resolvedWith(rows.env);
        } else {
            Node made = rows.source->build ? rows.source->build(index) : Node();
            const auto& identity = rows.source->identities[index];
            // A listed identity replaces a different one from the builder, so that the id
            // `rowIdentity` gives without building is the one the made row carries.
            if (identity && made.modifiers().identity != identity)
                made = std::move(made).id(*identity);
            rows.built[index] = rows.env ? made.resolvedWith(rows.env) : std::move(made);
        }
        // Marked last: if the builder throws, the row stays unmade and is tried again at the next
        // call.
        rows.done[index] = 1;
    }
    return rows.built[index];
}

// Rows that are plain nodes count as built. For the others, `done` is empty until the first `row`
// call, hence the size test.
bool Node::rowIsBuilt(std::size_t index) const {
    if (!rows_ || rows_->givenAsIs())
        return true;
    return index < rows_->done.size() && rows_->done[index];
}

// Serves as a token for what the rows were made from: equal pointers mean the same rows, and
// holding one keeps its address from being reused.
std::shared_ptr<const void> Node::rowOrigin() const {
    if (!rows_)
        return nullptr;
    if (rows_->nodes)
        return rows_->nodes;
    return rows_->source;
}

std::size_t Node::rowCount() const {
    return rows_ ? rows_->count() : children_.size();
}

const std::optional<std::string>& Node::rowIdentity(std::size_t index) const {
    if (!rows_)
        return children_.at(index).modifiers().identity;
    if (rows_->nodes)
        return rows_->nodes->at(index).modifiers().identity;
    return rows_->source->identities.at(index);
}

// Builds what is still missing, which gives up the saving of lazy rows. `rows_` must be set, as it
// isn't tested here.
const std::vector<Node>& Node::allRows() const {
    if (rows_->givenAsIs())
        return *rows_->nodes;
    for (std::size_t i = 0; i < rows_->count(); ++i)
        row(i);
    return rows_->built;
}

// Turns pending rows into ordinary children so that they can be changed. The copy comes before the
// reset because `allRows` returns a reference into what `rows_` holds.
std::vector<Node>& Node::mutableChildren() {
    if (rows_) {
        children_ = allRows();
        rows_.reset();
    }
    return children_;
}

// Replaces whatever children or rows the node had. A null source becomes an empty one with no
// rows, so that `count()` has something to read.
void Node::setRows(std::shared_ptr<const RowSource> source) {
    children_.clear();
    rows_ = std::make_shared<PendingRows>();
    rows_->source = source ? std::move(source) : std::make_shared<const RowSource>();
}

// Moves the children into a shared vector that later resolves pass on by pointer, where plain
// children would be copied into a new one each time. Does nothing if rows are already pending.
void Node::keepRowsUnbuilt() {
    if (rows_)
        return;
    rows_ = std::make_shared<PendingRows>();
    rows_->nodes = std::make_shared<const std::vector<Node>>(std::move(children_));
    children_.clear();
}

const Node::Modifiers& Node::defaultModifiers() {
    static const Modifiers none;
    return none;
}

// Copy on write: missing modifiers are created, shared ones cloned, and sole ones changed in
// place. Don't keep the reference across a copy of the node, since writing through it could then
// change both.
Node::Modifiers& Node::mods() {
    if (!mods_)
        mods_ = std::make_shared<Modifiers>();
    else if (mods_.use_count() > 1)
        mods_ = std::make_shared<Modifiers>(*mods_);
    return *mods_;
}

} // namespace zentrova::ui
