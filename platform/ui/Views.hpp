#pragma once
// The elements views are written with. Each is a node of one kind made by its constructor, so that
// view code reads as the layout it describes:
//
//     VStack(HorizontalAlignment::leading, 2, {
//         Text(title).font(12).foreground(palette.primaryText()),
//         Text(caption).font(10),
//     })
//
// Element-specific options (a field's focus, a button's role) come first, as methods of the element;
// the modifiers of Node follow.

#include "platform/ui/Node.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::ui {

/// Text in the environment's font, colour and line limit.
class Text : public Node {
public:
    explicit Text(std::string string);
    /// Text that the user can select and copy.
    static Node selectable(std::string string);
};

/// A symbol of the icon set by its name ("chevron.left"), sized by the font and drawn in the
/// foreground colour.
class Symbol : public Node {
public:
    explicit Symbol(std::string systemName);
};

/// The icon the desktop's file manager shows for a file, chosen by its name; `fallbackSymbol` where the
/// desktop has none. The file is not opened.
class FileIcon : public Node {
public:
    FileIcon(std::string path, std::string fallbackSymbol);
};

/// A raster image, at its own size unless resizable.
class Image : public Node {
public:
    explicit Image(std::shared_ptr<const ImageData> data, bool resizable = false, bool interpolation = true);
};

/// A vector drawing scaled to the frame it gets; its design size is its ideal size.
class Canvas : public Node {
public:
    explicit Canvas(Drawing drawing);
};

/// A live layer tree of `size` (see LayerHostContent): `make` creates its source once, `update` brings
/// it up to date on every update; `resting` is what it shows at rest, all an inspector sees. The
/// identity keeps the source across updates wherever the node moves among its siblings.
class LayerHost : public Node {
public:
    LayerHost(std::string identity, Size size, std::function<std::shared_ptr<LayerSource>()> make,
              std::function<void(LayerSource&)> update, Node resting);
};

class VStack : public Node {
public:
    explicit VStack(std::vector<Node> children);
    VStack(HorizontalAlignment alignment, double spacing, std::vector<Node> children);
};

class HStack : public Node {
public:
    explicit HStack(std::vector<Node> children);
    HStack(VerticalAlignment alignment, double spacing, std::vector<Node> children);
};

/// Children laid over each other, each placed by the alignment.
class ZStack : public Node {
public:
    explicit ZStack(std::vector<Node> children);
    ZStack(Alignment alignment, std::vector<Node> children);
};

/// Views that act as one: their modifiers apply to the whole; without modifiers they join their parent.
class Group : public Node {
public:
    explicit Group(std::vector<Node> children);
};

/// Flexible space along its stack's axis, at least `minLength` long.
class Spacer : public Node {
public:
    explicit Spacer(double minLength = 8);
};

/// A thin line across its stack: horizontal in a vertical stack, vertical in a horizontal one.
class Divider : public Node {
public:
    Divider();
};

class Rectangle : public Node {
public:
    Rectangle();
};

/// A rectangle with continuous corners of `radius`.
class RoundedRectangle : public Node {
public:
    explicit RoundedRectangle(double radius);
};

/// A rectangle whose short sides are half circles.
class Capsule : public Node {
public:
    Capsule();
};

class Circle : public Node {
public:
    Circle();
};

class Ellipse : public Node {
public:
    Ellipse();
};

class Button : public Node {
public:
    /// A button showing `label`; the whole of the label's rectangle takes clicks.
    Button(Action action, Node label, ButtonStyle style = ButtonStyle::plain);
    /// A desktop push button with a title.
    Button(std::string title, Action action, ButtonStyle style = ButtonStyle::bordered);

    Button&& role(ButtonRole role) &&;
};

/// A switch or check box bound to a flag.
class Toggle : public Node {
public:
    Toggle(std::string label, Binding<bool> isOn, ToggleStyle style = ToggleStyle::checkbox);
};

/// A native single-line text input.
class TextField : public Node {
public:
    TextField(std::string placeholder, Binding<std::string> text);

    TextField&& focused(Binding<bool> focused) &&;
    TextField&& onSubmit(Action action) &&;
    TextField&& autocorrection(bool enabled) &&;
    /// No border or bezel of its own.
    TextField&& plainStyle() &&;
};

/// A native single-line input that masks what is typed.
class SecureField : public Node {
public:
    SecureField(std::string placeholder, Binding<std::string> text);

    SecureField&& focused(Binding<bool> focused) &&;
    SecureField&& onSubmit(Action action) &&;
};

/// A native multi-line text input.
class TextEditor : public Node {
public:
    explicit TextEditor(Binding<std::string> text);

    TextEditor&& focused(Binding<bool> focused) &&;
};

/// A choice of one option by its tag: segmented control or pull-down.
class Picker : public Node {
public:
    Picker(std::string label, Binding<std::string> selection, std::vector<PickerOption> options,
           PickerStyle style = PickerStyle::menu);

    Picker&& labelHidden() &&;
};

/// A progress indicator: a spinner while the amount is unknown, a bar for a fraction from 0 to 1.
class ProgressView : public Node {
public:
    ProgressView();
    explicit ProgressView(double fraction);
};

class ScrollView : public Node {
public:
    explicit ScrollView(Node content, Axis axis = Axis::vertical, bool showsIndicators = true);

    /// Takes the scroll requests of `proxy` (see ScrollProxy).
    ScrollView&& proxy(std::shared_ptr<ScrollProxy> proxy) &&;
};

/// Rows (or `Section`s of rows) in a scrolling column; with a selection, a click selects a row by
/// its `id`.
class List : public Node {
public:
    explicit List(std::vector<Node> rows, std::optional<Binding<std::string>> selection = std::nullopt);
    /// A lazy list of rows built only as they come near the viewport.
    explicit List(RowSource rows, std::optional<Binding<std::string>> selection = std::nullopt);

    /// Realises only the rows near the viewport (each top-level row, a section as one row).
    List&& lazy() &&;
    /// Takes the scroll requests of `proxy` (see ScrollProxy).
    List&& proxy(std::shared_ptr<ScrollProxy> proxy) &&;
};

/// A vertical stack whose rows the host realises only near the viewport of the scroll view around it:
/// rows are measured as they come into view and their heights kept; rows not measured yet count at
/// the average height of those that were. A row keeps its widget by its `id`; rows that repeat an id
/// are told apart by their order among the rows with that id. Outside a scroll view every row shows.
class LazyVStack : public Node {
public:
    explicit LazyVStack(std::vector<Node> rows);
    LazyVStack(HorizontalAlignment alignment, double spacing, std::vector<Node> rows);
    /// Rows built only as they are realised: a tree of thousands of rows costs their identities.
    LazyVStack(HorizontalAlignment alignment, double spacing, RowSource rows);
    /// The same over a source kept between builds: the host then knows the rows for the same.
    LazyVStack(HorizontalAlignment alignment, double spacing, std::shared_ptr<const RowSource> rows);
};

/// The first of `candidates` whose ideal length along `axis` fits the length offered (the last when
/// none does); the others are not shown.
class ViewThatFits : public Node {
public:
    ViewThatFits(Axis axis, std::vector<Node> candidates);
};

/// Content built for the current tick of a periodic timeline: the host builds the tree again at every
/// multiple of `period` of its clock, and `content` reads the tick's time. All timelines of one host
/// share one tick of the shortest period.
class TimelineView : public Node {
public:
    TimelineView(std::chrono::milliseconds period,
                 std::function<Node(std::chrono::system_clock::time_point)> content);
};

class Section : public Node {
public:
    Section(Node header, std::vector<Node> rows);
};

/// A button that opens a menu of `items`.
class Menu : public Node {
public:
    Menu(Node label, std::vector<MenuItem> items);

    Menu&& menuIndicatorHidden() &&;
    Menu&& style(ButtonStyle style) &&;
};

} // namespace zentrova::ui
