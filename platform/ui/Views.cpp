/*
 * Turns the element constructors into Node values: each picks a NodeKind, fills the matching
 * content struct and passes any children to the Node base. The element classes add no data members
 * of their own, so an element stored as a plain Node in a child list loses nothing. Options such
 * as a field's focus or a menu's style edit that content in place afterwards, before the element
 * becomes a plain Node. Lists and lazy stacks can take a row source in place of built children,
 * and a timeline defers its content to a body that is given the environment.
 */
#include "platform/ui/Views.hpp"

#include <utility>

namespace zentrova::ui {

namespace {

// Only the rounded rectangle passes a radius; the other shapes keep 0.
Node shape(ShapeKind kind, double radius = 0) {
    ShapeContent s;
    s.shape = kind;
    s.cornerRadius = radius;
    return Node(NodeKind::shape, s);
}

// Takes an alignment for both axes, though vertical and horizontal stacks each let the caller
// choose just one and fill the other with center.
StackContent stack(double spacing, Alignment alignment) {
    StackContent s;
    s.spacing = spacing;
    s.alignment = alignment;
    return s;
}

} // namespace

Text::Text(std::string string)
    : Node(NodeKind::text, TextContent{std::move(string), false}) {}

// Returns a Node because the Text constructor always stores false for the flag that is set here.
Node Text::selectable(std::string string) {
    return Node(NodeKind::text, TextContent{std::move(string), true});
}

Symbol::Symbol(std::string systemName)
    : Node(NodeKind::symbol, SymbolContent{std::move(systemName)}) {}

// Shares the symbol kind with Symbol and differs by the path in the second content field, so code
// that handles symbols has to look at that path to tell the two apart.
FileIcon::FileIcon(std::string path, std::string fallbackSymbol)
    : Node(NodeKind::symbol, SymbolContent{std::move(fallbackSymbol), std::move(path)}) {}

Image::Image(std::shared_ptr<const ImageData> data, bool resizable, bool interpolation)
    : Node(NodeKind::image, ImageContent{std::move(data), resizable, interpolation, ContentMode::fit}) {}

// The drawing is moved once into a shared constant object, so it must be complete when it is
// passed in.
Canvas::Canvas(Drawing drawing)
    : Node(NodeKind::canvas, CanvasContent{std::make_shared<const Drawing>(std::move(drawing))}) {}

// The resting view becomes the only child, framed to the same size as the live layers so that both
// take equal room. The id is set on the finished inner node, which then becomes this element's
// base.
LayerHost::LayerHost(std::string identity, Size size, std::function<std::shared_ptr<LayerSource>()> make,
                     std::function<void(LayerSource&)> update, Node resting)
    : Node(Node(NodeKind::layerHost, LayerHostContent{size, std::move(make), std::move(update)},
                {std::move(resting).frame(size.width, size.height)})
               .id(std::move(identity))) {}

// Delegates with a spacing of 8, the same default as HStack and LazyVStack.
VStack::VStack(std::vector<Node> children)
    : VStack(HorizontalAlignment::center, 8, std::move(children)) {}

VStack::VStack(HorizontalAlignment alignment, double spacing, std::vector<Node> children)
    : Node(NodeKind::vstack, stack(spacing, {alignment, VerticalAlignment::center}), std::move(children)) {}

HStack::HStack(std::vector<Node> children)
    : HStack(VerticalAlignment::center, 8, std::move(children)) {}

HStack::HStack(VerticalAlignment alignment, double spacing, std::vector<Node> children)
    : Node(NodeKind::hstack, stack(spacing, {HorizontalAlignment::center, alignment}), std::move(children)) {}

ZStack::ZStack(std::vector<Node> children)
    : ZStack(Alignment::center(), std::move(children)) {}

// Layers lie over each other, so the spacing is fixed at 0, and both axes of the alignment come
// from the caller.
ZStack::ZStack(Alignment alignment, std::vector<Node> children)
    : Node(NodeKind::zstack, stack(0, alignment), std::move(children)) {}

Group::Group(std::vector<Node> children)
    : Node(NodeKind::group, std::monostate{}, std::move(children)) {}

Spacer::Spacer(double minLength)
    : Node(NodeKind::spacer, SpacerContent{minLength}) {}

Divider::Divider()
    : Node(NodeKind::divider, std::monostate{}) {}

Rectangle::Rectangle()
    : Node(shape(ShapeKind::rectangle)) {}

RoundedRectangle::RoundedRectangle(double radius)
    : Node(shape(ShapeKind::roundedRectangle, radius)) {}

Capsule::Capsule()
    : Node(shape(ShapeKind::capsule)) {}

Circle::Circle()
    : Node(shape(ShapeKind::circle)) {}

Ellipse::Ellipse()
    : Node(shape(ShapeKind::ellipse)) {}

// The label is the button's single child and not part of its content, so a button can show a whole
// subtree. The role starts as none and is changed through role().
Button::Button(Action action, Node label, ButtonStyle style)
    : Node(NodeKind::button, ButtonContent{std::move(action), style, ButtonRole::none}, {std::move(label)}) {}

// Wraps the title in a Text and hands over to the constructor above, whose parameters come in the
// other order. The style is passed explicitly because the two constructors have different
// defaults.
Button::Button(std::string title, Action action, ButtonStyle style)
    : Button(std::move(action), Text(std::move(title)), style) {}

// Callable only on a temporary or moved button, and returns a reference to that same object. Use
// the result within the same expression: a reference kept to a temporary would dangle. The content
// pointer is used unchecked because both constructors store a ButtonContent; the option methods of
// the other elements follow the same pattern.
Button&& Button::role(ButtonRole role) && {
    mutableContentAs<ButtonContent>()->role = role;
    return std::move(*this);
}

// The label is a Text child here, whereas Picker keeps its label as a string in its content.
Toggle::Toggle(std::string label, Binding<bool> isOn, ToggleStyle style)
    : Node(NodeKind::toggle, ToggleContent{std::move(isOn), style}, {Text(std::move(label))}) {}

namespace {

// Shared by the three text inputs, which all have the kind textField and differ in FieldKind.
// Fields not set here, such as focus and submit action, keep the defaults of FieldContent until an
// option method sets them.
FieldContent field(std::string placeholder, Binding<std::string> text, FieldKind kind) {
    FieldContent f;
    f.placeholder = std::move(placeholder);
    f.text = std::move(text);
    f.kind = kind;
    return f;
}

} // namespace

TextField::TextField(std::string placeholder, Binding<std::string> text)
    : Node(NodeKind::textField, field(std::move(placeholder), std::move(text), FieldKind::singleLine)) {}

TextField&& TextField::focused(Binding<bool> focused) && {
    mutableContentAs<FieldContent>()->focused = std::move(focused);
    return std::move(*this);
}

TextField&& TextField::onSubmit(Action action) && {
    mutableContentAs<FieldContent>()->onSubmit = std::move(action);
    return std::move(*this);
}

TextField&& TextField::autocorrection(bool enabled) && {
    mutableContentAs<FieldContent>()->autocorrection = enabled;
    return std::move(*this);
}

TextField&& TextField::plainStyle() && {
    mutableContentAs<FieldContent>()->bordered = false;
    return std::move(*this);
}

SecureField::SecureField(std::string placeholder, Binding<std::string> text)
    : Node(NodeKind::textField, field(std::move(placeholder), std::move(text), FieldKind::secure)) {}

SecureField&& SecureField::focused(Binding<bool> focused) && {
    mutableContentAs<FieldContent>()->focused = std::move(focused);
    return std::move(*this);
}

SecureField&& SecureField::onSubmit(Action action) && {
    mutableContentAs<FieldContent>()->onSubmit = std::move(action);
    return std::move(*this);
}

TextEditor::TextEditor(Binding<std::string> text)
    : Node(NodeKind::textField, field("", std::move(text), FieldKind::multiLine)) {}

TextEditor&& TextEditor::focused(Binding<bool> focused) && {
    mutableContentAs<FieldContent>()->focused = std::move(focused);
    return std::move(*this);
}

// The trailing false is labelHidden: the label starts out shown.
Picker::Picker(std::string label, Binding<std::string> selection, std::vector<PickerOption> options,
               PickerStyle style)
    : Node(NodeKind::picker,
           PickerContent{std::move(selection), std::move(options), style, std::move(label), false}) {}

Picker&& Picker::labelHidden() && {
    mutableContentAs<PickerContent>()->labelHidden = true;
    return std::move(*this);
}

ProgressView::ProgressView()
    : Node(NodeKind::progress, ProgressContent{std::nullopt, ProgressStyle::circular}) {}

// The style follows from whether an amount is given: 0.25 makes a linear bar, no argument a
// circular indicator. The fraction is stored as passed, so the caller keeps it between 0 and 1.
ProgressView::ProgressView(double fraction)
    : Node(NodeKind::progress, ProgressContent{fraction, ProgressStyle::linear}) {}

ScrollView::ScrollView(Node content, Axis axis, bool showsIndicators)
    : Node(NodeKind::scrollView, ScrollContent{axis, showsIndicators}) {
    // Moved in, not listed: a braced list would copy the whole content.
    mutableChildren().push_back(std::move(content));
}

ScrollView&& ScrollView::proxy(std::shared_ptr<ScrollProxy> proxy) && {
    mutableContentAs<ScrollContent>()->proxy = std::move(proxy);
    return std::move(*this);
}

List::List(std::vector<Node> rows, std::optional<Binding<std::string>> selection)
    : Node(NodeKind::list, ListContent{std::move(selection)}, std::move(rows)) {}

// The true marks the list as lazy from the start, so lazy() isn't needed for a row source.
List::List(RowSource rows, std::optional<Binding<std::string>> selection)
    : Node(NodeKind::list, ListContent{std::move(selection), true}) {
    setRows(std::make_shared<const RowSource>(std::move(rows)));
}

// Sets the flag in the content and also calls keepRowsUnbuilt() on the node, as the LazyVStack
// constructor for ready rows does; keep the two steps together.
List&& List::lazy() && {
    mutableContentAs<ListContent>()->lazy = true;
    keepRowsUnbuilt();
    return std::move(*this);
}

List&& List::proxy(std::shared_ptr<ScrollProxy> proxy) && {
    mutableContentAs<ListContent>()->proxy = std::move(proxy);
    return std::move(*this);
}

LazyVStack::LazyVStack(std::vector<Node> rows)
    : LazyVStack(HorizontalAlignment::center, 8, std::move(rows)) {}

LazyVStack::LazyVStack(HorizontalAlignment alignment, double spacing, std::vector<Node> rows)
    : Node(NodeKind::lazyVStack, StackContent{spacing, Alignment{alignment, VerticalAlignment::center}},
           std::move(rows)) {
    keepRowsUnbuilt();
}

// Makes a new shared source on each call. To have the rows recognised as the same across builds,
// keep one pointer and use the overload below.
LazyVStack::LazyVStack(HorizontalAlignment alignment, double spacing, RowSource rows)
    : LazyVStack(alignment, spacing, std::make_shared<const RowSource>(std::move(rows))) {}

LazyVStack::LazyVStack(HorizontalAlignment alignment, double spacing, std::shared_ptr<const RowSource> rows)
    : Node(NodeKind::lazyVStack, StackContent{spacing, Alignment{alignment, VerticalAlignment::center}}) {
    setRows(std::move(rows));
}

ViewThatFits::ViewThatFits(Axis axis, std::vector<Node> candidates)
    : Node(NodeKind::viewThatFits, FitsContent{axis}, std::move(candidates)) {}

namespace {

/// The body of a timeline: its content for the tick the environment carries.
struct TimelineBody {
    std::function<Node(std::chrono::system_clock::time_point)> content;
    // The time is read when the body is called, not when the view is constructed, so the same
    // content function gives a new tree for each tick. Without a content function the body is an
    // empty node.
    Node body(const Environment& env) const { return content ? content(env.now) : Node(); }
};

} // namespace

// The period is set on a group around the body node, so it can be read without running the content
// function.
TimelineView::TimelineView(std::chrono::milliseconds period,
                           std::function<Node(std::chrono::system_clock::time_point)> content)
    : Node(Group({Node(TimelineBody{std::move(content)})}).timelinePeriod(period)) {}

// The flag records whether the first child is a header, since header and rows share one child
// list. With a header and three rows there are four children and the rows start at index 1; with
// an empty header there are three, starting at 0.
Section::Section(Node header, std::vector<Node> rows)
    : Node(NodeKind::section, SectionContent{!header.isEmpty()}) {
    // Tests the header before moving it, so the outcome agrees with the flag set above.
    if (!header.isEmpty())
        mutableChildren().push_back(std::move(header));
    for (auto& row : rows)
        mutableChildren().push_back(std::move(row));
}

// The items live in the content and only the label is a child, so walking the children doesn't
// meet the menu's entries.
Menu::Menu(Node label, std::vector<MenuItem> items)
    : Node(NodeKind::menu, MenuContent{std::move(items), true, ButtonStyle::borderless}, {std::move(label)}) {
}

Menu&& Menu::menuIndicatorHidden() && {
    mutableContentAs<MenuContent>()->showsIndicator = false;
    return std::move(*this);
}

Menu&& Menu::style(ButtonStyle style) && {
    mutableContentAs<MenuContent>()->style = style;
    return std::move(*this);
}

} // namespace zentrova::ui
