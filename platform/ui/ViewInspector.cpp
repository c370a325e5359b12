/*
 * Inspects a resolved view tree without showing it: prints it as text, finds nodes in it, and
 * plays user and host by calling the nodes' own handlers and bindings. An Element pairs a node
 * with its chain of ancestors, outermost first, from which hiding, opacity and list selection are
 * worked out. Searches share one recursive walk, in the order the dump prints: the node, its
 * backgrounds, its children, its overlays. Elements hold raw node pointers, so the tree must
 * outlive them. Actions do not rebuild the tree; to see their effect, make a new inspector and
 * hand the earlier one to runChanges.
 */
#include "platform/ui/ViewInspector.hpp"

#include "platform/ui/LayoutEngine.hpp"

#include <cmath>
#include <cstdio>
#include <sstream>

namespace zentrova::ui {

InspectionError::InspectionError(Code code, std::string message)
    : Error(std::move(message))
    , code_(code) {}

namespace {

// Empty parts are skipped before the separator is considered, so {"A", "", "B"} with ", " gives
// "A, B" and no doubled separator.
std::string join(const std::vector<std::string>& parts, const char* separator) {
    std::string out;
    for (const auto& p : parts) {
        if (p.empty())
            continue;
        if (!out.empty())
            out += separator;
        out += p;
    }
    return out;
}

// Six significant digits without trailing zeros: 12.0 prints as "12" and 0.5 as "0.5". Values that
// differ only beyond the sixth digit therefore look the same in a dump.
std::string number(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

std::string quoted(const std::string& s) {
    return "\"" + s + "\"";
}

const char* alignmentName(HorizontalAlignment a) {
    return a == HorizontalAlignment::leading  ? "leading"
           : a == HorizontalAlignment::center ? "center"
                                              : "trailing";
}
const char* alignmentName(VerticalAlignment a) {
    return a == VerticalAlignment::top ? "top" : a == VerticalAlignment::center ? "center" : "bottom";
}

const char* shapeName(ShapeKind k) {
    switch (k) {
    case ShapeKind::rectangle:
        return "rectangle";
    case ShapeKind::roundedRectangle:
        return "roundedRectangle";
    case ShapeKind::capsule:
        return "capsule";
    case ShapeKind::circle:
        return "circle";
    case ShapeKind::ellipse:
        return "ellipse";
    }
    // Reached only by a value that is none of the cases above; the switch has no default, so that
    // a compiler can warn when a new kind is not handled.
    return "rectangle";
}

// Appends what is particular to the node's kind, each item with its own leading space. The kind
// decides which content type is asked for, and most results are used without a null check, so a
// node's kind and its content type must always agree.
void describeContent(const Node& n, std::ostringstream& out) {
    const Environment& env = n.environment();
    switch (n.kind()) {
    case NodeKind::text:
        out << " " << quoted(n.contentAs<TextContent>()->string) << " font=" << env.font.description()
            << " color=" << env.foreground.description();
        // A limit of 3 with a minimum of 2 prints "lines=2..3"; with a minimum of 1 it prints
        // "lines=3". Without a limit nothing is printed, whatever the minimum.
        if (env.lineLimit && env.minimumLines > 1)
            out << " lines=" << env.minimumLines << "..." << *env.lineLimit;
        else if (env.lineLimit)
            out << " lines=" << *env.lineLimit;
        break;
    case NodeKind::symbol:
        out << " " << quoted(n.contentAs<SymbolContent>()->name) << " font=" << env.font.description()
            << " color=" << env.foreground.description();
        // The file is printed only when the symbol carries a path of its own.
        if (const auto& file = n.contentAs<SymbolContent>()->filePath; !file.empty())
            out << " file=" << quoted(file);
        break;
    case NodeKind::vstack:
    case NodeKind::hstack:
    case NodeKind::zstack: {
        const auto* s = n.contentAs<StackContent>();
        // A zstack lays its children over each other, so it has no spacing to print but is aligned
        // on both axes.
        if (n.kind() != NodeKind::zstack)
            out << " spacing=" << number(s->spacing);
        if (n.kind() == NodeKind::vstack)
            out << " align=" << alignmentName(s->alignment.horizontal);
        else if (n.kind() == NodeKind::hstack)
            out << " align=" << alignmentName(s->alignment.vertical);
        else
            out << " align=" << alignmentName(s->alignment.horizontal) << "/"
                << alignmentName(s->alignment.vertical);
        break;
    }
    case NodeKind::spacer:
        out << " min=" << number(n.contentAs<SpacerContent>()->minLength);
        break;
    case NodeKind::shape: {
        const auto* s = n.contentAs<ShapeContent>();
        out << " " << shapeName(s->shape);
        if (s->shape == ShapeKind::roundedRectangle)
            out << " radius=" << number(s->cornerRadius);
        if (s->fill)
            out << " fill=" << s->fill->description();
        if (s->stroke)
            out << " stroke=" << s->stroke->description() << "/" << number(s->lineWidth);
        break;
    }
    case NodeKind::toggle:
        out << " on=" << (n.contentAs<ToggleContent>()->isOn.get() ? "true" : "false");
        break;
    case NodeKind::textField: {
        const auto* f = n.contentAs<FieldContent>();
        out << (f->kind == FieldKind::secure      ? " secure"
                : f->kind == FieldKind::multiLine ? " multiline"
                                                  : "");
        // A secure field prints three fixed dots, so neither its text nor its length gets into a
        // dump.
        out << " text=" << quoted(f->kind == FieldKind::secure ? std::string("•••") : f->text.get());
        if (!f->placeholder.empty())
            out << " placeholder=" << quoted(f->placeholder);
        break;
    }
    case NodeKind::picker: {
        const auto* p = n.contentAs<PickerContent>();
        out << " " << quoted(p->label) << " selection=" << quoted(p->selection.get());
        break;
    }
    case NodeKind::progress: {
        const auto* p = n.contentAs<ProgressContent>();
        if (p->value)
            out << " value=" << number(*p->value);
        else
            out << " indeterminate";
        break;
    }
    case NodeKind::menu:
        out << " items=" << n.contentAs<MenuContent>()->items.size();
        break;
    case NodeKind::lazyVStack: {
        const auto* s = n.contentAs<StackContent>();
        out << " spacing=" << number(s->spacing) << " align=" << alignmentName(s->alignment.horizontal);
        break;
    }
    case NodeKind::list:
        if (n.contentAs<ListContent>()->lazy)
            out << " lazy";
        if (n.contentAs<ListContent>()->proxy)
            out << " proxy";
        break;
    case NodeKind::scrollView:
        if (n.contentAs<ScrollContent>()->proxy)
            out << " proxy";
        break;
    case NodeKind::viewThatFits:
        out << (n.contentAs<FitsContent>()->axis == Axis::vertical ? " vertical" : " horizontal");
        break;
    case NodeKind::layerHost: {
        const auto size = n.contentAs<LayerHostContent>()->size;
        out << " size=" << number(size.width) << "x" << number(size.height);
        break;
    }
    // The remaining kinds have nothing of their own to print; their name and modifiers say it all.
    default:
        break;
    }
}

// Appends only the modifiers that differ from their default, so a plain node stays a short line.
// Handlers cannot be printed and show up as a bare word or with the value or key they watch. The
// order is fixed, which keeps dumps of equal trees equal as text.
void describeModifiers(const Node& n, std::ostringstream& out) {
    const auto& m = n.modifiers();
    if (m.accessibility.identifier)
        out << " #" << *m.accessibility.identifier;
    if (m.identity)
        out << " id=" << *m.identity;
    if (m.padding != EdgeInsets{})
        out << " padding=" << number(m.padding.top) << "," << number(m.padding.leading) << ","
            << number(m.padding.bottom) << "," << number(m.padding.trailing);
    if (m.frame) {
        const auto& f = *m.frame;
        // An absent bound prints nothing, so a frame with only an unlimited width reads
        // "maxWidth=inf".
        auto bound = [&](const char* label, const std::optional<double>& v) {
            if (v)
                out << " " << label << "=" << (std::isinf(*v) ? std::string("inf") : number(*v));
        };
        bound("width", f.width);
        bound("height", f.height);
        bound("minWidth", f.minWidth);
        bound("maxWidth", f.maxWidth);
        bound("minHeight", f.minHeight);
        bound("maxHeight", f.maxHeight);
    }
    if (m.fixedWidth || m.fixedHeight)
        out << " fixed=" << (m.fixedWidth ? "h" : "") << (m.fixedHeight ? "v" : "");
    if (m.offset != Point{})
        out << " offset=" << number(m.offset.x) << "," << number(m.offset.y);
    if (m.opacity != 1)
        out << " opacity=" << number(m.opacity);
    if (m.hidden)
        out << " hidden";
    if (m.environment.disabled)
        out << " disabled";
    if (m.accessibility.label)
        out << " label=" << quoted(*m.accessibility.label);
    if (m.accessibility.value)
        out << " value=" << quoted(*m.accessibility.value);
    if (m.accessibility.isHeader)
        out << " header";
    if (m.accessibility.isToggle)
        out << " toggle-trait";
    if (m.accessibility.hidden)
        out << " a11y-hidden";
    if (m.accessibility.children == AccessibilityChildren::combine)
        out << " combine";
    // Two facts are kept apart here: whether an animation was stated, and which. Stating that
    // there is none prints "animation=none", 250 ms prints "animation=0.25s", and saying nothing
    // prints nothing.
    if (m.animationSet)
        out << " animation="
            << (m.animation ? number(std::chrono::duration<double>(m.animation->duration).count()) + "s"
                            : std::string("none"));
    if (m.shortcut)
        out << " shortcut=" << m.shortcut->portableText();
    if (m.alert)
        out << " alert=" << quoted(m.alert->title);
    if (m.sheet)
        out << " sheet";
    if (m.onAppear)
        out << " onAppear";
    if (m.onDisappear)
        out << " onDisappear";
    if (m.onChange)
        out << " onChange=" << quoted(m.onChange->value);
    if (m.task)
        out << " task=" << quoted(m.task->key);
    if (m.coordinateSpace)
        out << " space=" << quoted(*m.coordinateSpace);
    if (m.frameReport)
        out << " reportsFrameIn=" << quoted(m.frameReport->space);
    // The edge is looked at only when the kind is not opacity, and the last branch takes whatever
    // edge is left.
    if (m.transition)
        out << " transition="
            << (m.transition->kind == Transition::Kind::opacity    ? "opacity"
                : m.transition->edge == Transition::From::leading  ? "push(leading)"
                : m.transition->edge == Transition::From::trailing ? "push(trailing)"
                : m.transition->edge == Transition::From::top      ? "push(top)"
                                                                   : "push(bottom)");
    if (m.drop)
        out << " drop";
    if (m.timelinePeriod)
        out << " timeline=" << number(std::chrono::duration<double>(*m.timelinePeriod).count()) << "s";
}

// Prints one line for the node and then goes down. A layer gets a heading one level in and its own
// tree two levels in: for a node at depth 1, indented by 2 spaces, "background:" is indented by 4
// and the layer's node by 6.
void dumpNode(const Node& n, int depth, std::ostringstream& out) {
    out << std::string(static_cast<std::size_t>(depth) * 2, ' ') << name(n.kind());
    describeContent(n, out);
    describeModifiers(n, out);
    out << "\n";
    for (const auto& layer : n.modifiers().backgrounds) {
        out << std::string(static_cast<std::size_t>(depth + 1) * 2, ' ') << "background:\n";
        dumpNode(layer, depth + 2, out);
    }
    for (const auto& child : n.children())
        dumpNode(child, depth + 1, out);
    for (const auto& layer : n.modifiers().overlays) {
        out << std::string(static_cast<std::size_t>(depth + 1) * 2, ' ') << "overlay:\n";
        dumpNode(layer, depth + 2, out);
    }
}

// The kinds that tap() counts when it looks for the one control inside a container. A new
// interactive kind has to be added here, or tap() will pass over it.
bool isControl(const Node& n) {
    switch (n.kind()) {
    case NodeKind::button:
    case NodeKind::toggle:
    case NodeKind::textField:
    case NodeKind::picker:
    case NodeKind::menu:
        return true;
    default:
        return false;
    }
}

} // namespace

std::optional<std::string> ViewInspector::Element::identifier() const {
    return node_->modifiers().accessibility.identifier;
}

// A stated label wins, then a picker's own label, then the texts below the node: "Name" and
// "Online" become "Name, Online".
std::string ViewInspector::Element::label() const {
    const auto& a = node_->modifiers().accessibility;
    if (a.label)
        return *a.label;
    if (const auto* t = node_->contentAs<PickerContent>())
        return t->label;
    return join(node_->texts(false), ", ");
}

// A stated value wins over the control's state. Toggles give "1" or "0"; a secure field gives an
// empty string, which is still a value and not none. For a merged element the search must leave
// out the element itself, since findAll returns its starting node too and value() would call
// itself without end.
std::optional<std::string> ViewInspector::Element::value() const {
    const auto& a = node_->modifiers().accessibility;
    if (a.value)
        return a.value;
    if (const auto* t = node_->contentAs<ToggleContent>())
        return t->isOn.get() ? "1" : "0";
    if (const auto* f = node_->contentAs<FieldContent>())
        return f->kind == FieldKind::secure ? std::string() : f->text.get();
    if (const auto* p = node_->contentAs<PickerContent>())
        return p->selection.get();
    // A merged element reads the value of the first of its children that has one (a row's switch).
    if (a.children == AccessibilityChildren::combine)
        for (const auto& e : findAll([this](const Element& el) { return el.node_ != node_; }))
            if (auto v = e.value())
                return v;
    return std::nullopt;
}

// Hiding is inherited, so one hidden ancestor is enough. This is the visual flag; hiding from
// accessibility alone does not count.
bool ViewInspector::Element::isHidden() const {
    if (node_->modifiers().hidden)
        return true;
    for (const Node* a : ancestors_)
        if (a->modifiers().hidden)
            return true;
    return false;
}

// Opacities multiply down the tree: 0.5 inside a parent of 0.5 gives 0.25.
double ViewInspector::Element::effectiveOpacity() const {
    double o = node_->modifiers().opacity;
    for (const Node* a : ancestors_)
        o *= a->modifiers().opacity;
    return o;
}

// Only the real children; backgrounds and overlays are reached through findAll. Each child's chain
// is this node's chain with this node at the end.
std::vector<ViewInspector::Element> ViewInspector::Element::children() const {
    std::vector<Element> out;
    auto chain = ancestors_;
    chain.push_back(node_);
    for (const auto& c : node_->children())
        out.push_back(Element(&c, chain));
    return out;
}

std::optional<ViewInspector::Element> ViewInspector::Element::parent() const {
    if (ancestors_.empty())
        return std::nullopt;
    // The nearest ancestor is the last in the chain, and what comes before it is that ancestor's
    // own chain.
    return Element(ancestors_.back(), std::vector<const Node*>(ancestors_.begin(), ancestors_.end() - 1));
}

// Collects the matches in the subtree, this node included, parents before their descendants.
// Layers are visited as if they were children, so the node carrying a background or overlay is its
// ancestor and passes on its hiding and opacity.
std::vector<ViewInspector::Element>
ViewInspector::Element::findAll(const std::function<bool(const Element&)>& predicate) const {
    std::vector<Element> out;
    std::function<void(const Node*, std::vector<const Node*>&)> walk = [&](const Node* n,
                                                                           std::vector<const Node*>& chain) {
        Element e(n, chain);
        if (predicate(e))
            out.push_back(e);
        // Pushed before going down and popped after, so siblings see the same ancestors. The
        // predicate runs before the push because a node is not its own ancestor.
        chain.push_back(n);
        for (const auto& layer : n->modifiers().backgrounds)
            walk(&layer, chain);
        for (const auto& c : n->children())
            walk(&c, chain);
        for (const auto& layer : n->modifiers().overlays)
            walk(&layer, chain);
        chain.pop_back();
    };
    // Starting from this element's own chain makes the matches' ancestors reach up to the root,
    // not just to the element searched from.
    auto chain = ancestors_;
    walk(node_, chain);
    return out;
}

std::vector<ViewInspector::Element> ViewInspector::Element::findAll(NodeKind kind) const {
    return findAll([kind](const Element& e) { return e.kind() == kind; });
}

// When several nodes share an identifier, the first in walk order is taken.
std::optional<ViewInspector::Element> ViewInspector::Element::find(std::string_view identifier) const {
    auto all = findAll([&](const Element& e) { return e.identifier() && *e.identifier() == identifier; });
    if (all.empty())
        return std::nullopt;
    return all.front();
}

// Like find(), but a miss throws, and the message lists the identifiers that are present below
// this element, which usually shows a misspelling at once.
ViewInspector::Element ViewInspector::Element::get(std::string_view identifier) const {
    auto e = find(identifier);
    if (!e) {
        std::string known;
        for (const auto& x : findAll([](const Element& el) { return el.identifier().has_value(); }))
            known += " " + *x.identifier();
        throw InspectionError(InspectionError::Code::notFound, "no node carries the identifier \"" +
                                                                   std::string(identifier) +
                                                                   "\"; present:" + known);
    }
    return *e;
}

// Tries three things in order: selecting a list row, passing the tap to the single control inside
// a container, and working the control itself. Returns true when the tap was taken and false when
// the node is not actionable or does not react to taps; a container without exactly one control
// throws.
bool ViewInspector::Element::tap() const {
    // A row of a list with a selection is selected by a click on it.
    if (node_->modifiers().identity && !ancestors_.empty()) {
        const Node* list = ancestors_.back();
        // A row inside a section has the section as its nearest ancestor, so the list is looked
        // for one step further up. Only one level of section is skipped.
        if (list->kind() == NodeKind::section && ancestors_.size() > 1)
            list = ancestors_[ancestors_.size() - 2];
        // The parent may be something other than a list, or a list without selection; the node is
        // then tapped like any other, even though it has an identity.
        if (const auto* content = list->contentAs<ListContent>(); content && content->selection) {
            if (!actionable())
                return false;
            // Selection takes precedence: a button inside the row is not run by a tap on the row.
            // To press it, find the button and tap that.
            content->selection->set(*node_->modifiers().identity);
            return true;
        }
    }
    if (!isControl(*node_)) {
        // The node itself is left out and its layers are searched too. Controls inside other
        // controls count as well, so a button holding a toggle makes two and the tap is refused as
        // ambiguous.
        auto controls = findAll([this](const Element& e) { return e.node_ != node_ && isControl(e.node()); });
        if (controls.size() != 1)
            throw InspectionError(InspectionError::Code::ambiguous,
                                  "the node holds " + std::to_string(controls.size()) + " controls, not one");
        return controls.front().tap();
    }
    // Checked before any handler or binding is touched, so a false result means that nothing has
    // changed.
    if (!actionable())
        return false;
    if (const auto* b = node_->contentAs<ButtonContent>()) {
        // A button without an action still counts as tapped.
        if (b->action)
            b->action();
        return true;
    }
    if (const auto* t = node_->contentAs<ToggleContent>()) {
        // Writes the opposite value through the binding, so the owner of the state sees the change
        // just as from a real switch.
        t->isOn.set(!t->isOn.get());
        return true;
    }
    // Text fields, pickers and menus end here; setText() and select() work the first two.
    return false;
}

// Replaces the whole text through the binding. The kind is checked first: a node that is not a
// field throws, while a field that cannot be acted on gives false.
bool ViewInspector::Element::setText(std::string text) const {
    const auto* f = node_->contentAs<FieldContent>();
    if (!f)
        throw InspectionError(InspectionError::Code::notFound, "the node is not a text input");
    if (!actionable())
        return false;
    f->text.set(std::move(text));
    return true;
}

// Follows the same rules as setText(), with the tag becoming the picker's selection.
bool ViewInspector::Element::select(std::string tag) const {
    const auto* p = node_->contentAs<PickerContent>();
    if (!p)
        throw InspectionError(InspectionError::Code::notFound, "the node is not a picker");
    if (!actionable())
        return false;
    p->selection.set(std::move(tag));
    return true;
}

// Runs the node's own handler and no other, and tells whether there was one. Nothing remembers
// that it ran, so a second call runs it again.
bool ViewInspector::Element::appear() const {
    if (!node_->modifiers().onAppear)
        return false;
    node_->modifiers().onAppear();
    return true;
}

bool ViewInspector::Element::disappear() const {
    if (!node_->modifiers().onDisappear)
        return false;
    node_->modifiers().onDisappear();
    return true;
}

// Runs the handler whether or not the watched value has changed; comparing values is the work of
// runChanges.
bool ViewInspector::Element::change() const {
    const auto& c = node_->modifiers().onChange;
    if (!c || !c->action)
        return false;
    c->action();
    return true;
}

// Stands in for the host's layout: the handler gets `frame` as given, so the caller must express
// it in the coordinate space the node names.
bool ViewInspector::Element::reportFrame(Rect frame) const {
    const auto& r = node_->modifiers().frameReport;
    if (!r || !r->report)
        return false;
    r->report(frame);
    return true;
}

std::optional<std::string> ViewInspector::Element::changeValue() const {
    const auto& c = node_->modifiers().onChange;
    return c ? std::optional<std::string>(c->value) : std::nullopt;
}

// The task is still owned by the node, and null means it has none. Nothing here starts it; a
// caller that wants it to run calls its body.
const KeyedTask* ViewInspector::Element::task() const {
    return node_->modifiers().task.get();
}

// Lays the chooser out in `offer` and returns the index of the first child that was given a frame.
// If only the second of three candidates has one, the result is 1. A result of 0 also covers the
// case where no child has a frame. Text is measured approximately, so an offer close to the limit
// may be decided differently with real fonts.
std::size_t ViewInspector::Element::fittingCandidate(Size offer) const {
    if (node_->kind() != NodeKind::viewThatFits)
        throw InspectionError(InspectionError::Code::notFound, "the node is not a first-that-fits chooser");
    ApproximateMeasurer measurer;
    LayoutEngine engine(measurer);
    LayoutResult laid = engine.layout(*node_, offer);
    for (std::size_t i = 0; i < node_->children().size(); ++i)
        if (laid.frame(node_->children()[i]))
            return i;
    return 0;
}

// Passes on the handler's own answer, so false can mean either that the drop was refused or that
// no handler was called.
bool ViewInspector::Element::drop(std::vector<DroppedItem> items) const {
    const auto& d = node_->modifiers().drop;
    if (!d || !d->perform || !actionable())
        return false;
    return d->perform(std::move(items));
}

// The nodes are collected before the first handler runs, so content that a handler brings into
// being is not visited.
std::size_t ViewInspector::appearAll() const {
    std::size_t ran = 0;
    for (const auto& e : findAll([](const Element& el) { return bool(el.node().modifiers().onAppear); }))
        ran += e.appear() ? 1 : 0;
    return ran;
}

// Does what a host does after an update: runs the change handlers whose watched value differs
// between the earlier tree and this one. A node without a counterpart in `before` has just
// appeared and is not run. Returns the number of handlers run.
std::size_t ViewInspector::runChanges(const ViewInspector& before) const {
    auto watching = [](const ViewInspector& v) {
        return v.findAll([](const Element& el) { return el.node().modifiers().onChange != nullptr; });
    };
    const auto old = watching(before);
    std::size_t ran = 0, unnamed = 0;
    for (const auto& e : watching(*this)) {
        std::optional<Element> match;
        if (e.identifier()) {
            // The loop does not stop at a match, so with a repeated identifier the last earlier
            // node is the one compared.
            for (const auto& o : old)
                if (o.identifier() == e.identifier())
                    match = o;
        } else {
            // Nodes without an identifier are paired by position among themselves: for the third
            // one `unnamed` is 2, and the earlier one reached when `seen` is 2 matches. This holds
            // only while such nodes keep their number and order between the two trees; otherwise
            // give them identifiers.
            std::size_t seen = 0;
            for (const auto& o : old)
                if (!o.identifier() && seen++ == unnamed)
                    match = o;
            ++unnamed;
        }
        if (match && match->changeValue() != e.changeValue())
            ran += e.change() ? 1 : 0;
    }
    return ran;
}

std::string ViewInspector::Element::dump() const {
    std::ostringstream out;
    dumpNode(*node_, 0, out);
    return out.str();
}

// An already resolved root is taken as it is and `env` plays no part; only an unresolved one is
// resolved with it.
ViewInspector::ViewInspector(const Node& root, const Environment& env)
    : root_(root.isResolved() ? root : root.resolved(env)) {}

// In walk order and with repeats kept, so a doubled identifier can be noticed.
std::vector<std::string> ViewInspector::identifiers() const {
    std::vector<std::string> out;
    for (const auto& e : findAll([](const Element& el) { return el.identifier().has_value(); }))
        out.push_back(*e.identifier());
    return out;
}

// Collects the alert of every node that carries one, also below hidden nodes. The alerts are
// copies and can be kept after the inspector is gone.
std::vector<Alert> ViewInspector::presentedAlerts() const {
    std::vector<Alert> out;
    for (const auto& e : findAll([](const Element& el) { return el.node().modifiers().alert != nullptr; }))
        out.push_back(*e.node().modifiers().alert);
    return out;
}

// Presses the first button with this title, looking through the alerts in walk order. If two
// alerts both have "Cancel", only the first one's is pressed.
void ViewInspector::tapAlertButton(std::string_view title) const {
    for (const auto& alert : presentedAlerts()) {
        for (const auto& button : alert.buttons) {
            if (button.title != title)
                continue;
            if (button.action)
                button.action();
            // Dismissal follows the button's action and also happens when the button has none.
            // Returning straight afterwards keeps it to one button for each call.
            if (alert.onDismiss)
                alert.onDismiss();
            return;
        }
    }
    throw InspectionError(InspectionError::Code::notFound,
                          "no presented alert has a button titled \"" + std::string(title) + "\"");
}

} // namespace zentrova::ui
