#pragma once
// Lays a resolved view tree out: each parent offers its children a size, each child chooses its own
// within the offer, and the parent places the children. Stacks share their length among their
// children from the least flexible to the most, frames bound or fix what their content is offered,
// padding insets it, and a scroll view or list starts a coordinate space of its own for its content.
// Only texts and native controls need the toolkit: they are measured through a LayoutMeasurer.

#include "platform/ui/Geometry.hpp"
#include "platform/ui/Node.hpp"

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace zentrova::ui {

class LayoutMeasurer {
public:
    virtual ~LayoutMeasurer() = default;
    /// The size of a resolved text node offered `proposal`: at most the offered width (wrapping within
    /// its line limit, else truncated), the height of its lines.
    virtual Size text(const Node& node, Proposal proposal) const = 0;
    /// The size of a native control (text input, toggle, picker, progress indicator, bordered button,
    /// bordered menu) offered `proposal`.
    virtual Size control(const Node& node, Proposal proposal) const = 0;
    /// The width a vertical scroll bar takes from the content when it is shown.
    virtual double scrollBarThickness() const { return 0; }
};

/// An estimate that needs no toolkit: Latin characters 0.55 em wide, others 1 em, lines 1.2 em high.
class ApproximateMeasurer : public LayoutMeasurer {
public:
    Size text(const Node& node, Proposal proposal) const override;
    Size control(const Node& node, Proposal proposal) const override;
};

/// What the host keeps of one lazy stack or lazy list between layouts: the sizes its rows measured at
/// (by row key), and, after each layout, which rows it realised.
struct LazyRows {
    struct Measured {
        double width = 0; // the width the row was offered
        Size size;
    };
    std::unordered_map<std::string, Measured> measured;
    /// Rows placed by the last layout (in view, within the overscan, or asked for), in order.
    std::vector<std::size_t> realised;
    /// Set by a layout that measured a row at another height than it had counted with; a second
    /// layout then places the rows below where they belong.
    bool changed = false;
    /// A row to realise and place wherever it is (the target of a scroll request), by its `id`.
    std::optional<std::string> target;

    /// The rows' keys and their measurements by position, for the tree they were taken from (a new
    /// tree takes them again from `measured`), so that a layout reads no map per row.
    const void* indexedFor = nullptr;
    /// What those rows were made from: a tree whose lazy node shares it has the same keys.
    std::shared_ptr<const void> indexedOrigin;
    std::vector<std::string> rowKeys;
    std::vector<const Measured*> byPosition;
    double heightSum = 0; // of `measured`

    /// Records the size row `index` measured at.
    void record(std::size_t index, Measured m);
    /// The height of a row not measured yet: the average of those measured, else `fallback`.
    double estimatedHeight(double fallback = 44) const;
    /// The key of each row: its `id` with its order among the rows that repeat that id, else its
    /// position.
    static std::vector<std::string> keys(const std::vector<Node>& rows);
    /// The same for the rows of a lazy node, read without building them.
    static std::vector<std::string> keys(const Node& lazy);
};

/// The host's side of lazy layout: the kept state of each lazy stack or list, and the part of a scroll
/// view's content that it shows.
class LazyLayoutHost {
public:
    virtual ~LazyLayoutHost() = default;
    /// The state kept for `lazy` (a node of the tree being laid out); null lays every row out.
    virtual LazyRows* rowsFor(const Node& lazy) = 0;
    /// How far `scroll` is scrolled: the point of its content at the viewport's top left; none: its top.
    virtual std::optional<Point> scrollOffset(const Node& scroll) = 0;
};

/// Where one layout placed the nodes of a tree. Frames are outer boxes (after padding, frame and
/// offset) in the coordinates of the node's layout space: the root's, or for the content of a scroll
/// view or list, that content's own (origin at its top left).
class LayoutResult {
public:
    std::optional<Rect> frame(const Node& node) const;
    /// The box inside padding and frame, where the node's own content (text, children) goes.
    std::optional<Rect> contentFrame(const Node& node) const;
    /// The size of a scroll view's or list's content.
    std::optional<Size> scrollContentSize(const Node& node) const;
    Size size() const { return size_; }

private:
    friend class LayoutEngine;
    std::unordered_map<const Node*, Rect> frames_;
    std::unordered_map<const Node*, Rect> contents_;
    std::unordered_map<const Node*, Size> scrollContents_;
    Size size_;
};

class LayoutEngine {
    struct Cache;

public:
    /// Sizes kept from one layout of a tree to the next (a scroll step lays the same tree out again):
    /// those that depend on nothing but their nodes and the offer. What reads the lazy rows' kept
    /// heights or a native control is measured anew by every layout. The host clears it whenever the
    /// tree changes, as it is keyed by the nodes.
    class SizeMemo {
    public:
        SizeMemo();
        SizeMemo(const SizeMemo&) = delete;
        SizeMemo& operator=(const SizeMemo&) = delete;
        ~SizeMemo();
        void clear();
        std::size_t size() const;

    private:
        friend class LayoutEngine;
        std::unique_ptr<Cache> cache_;
    };

    explicit LayoutEngine(const LayoutMeasurer& measurer);
    LayoutEngine(const LayoutEngine&) = delete;
    LayoutEngine& operator=(const LayoutEngine&) = delete;
    ~LayoutEngine();

    /// The size `node` (resolved) chooses when offered `proposal`.
    Size sizeThatFits(const Node& node, Proposal proposal);
    /// Lays `root` (resolved) out in a space of `available` size: the root is offered that size and
    /// centred in it at the size it chooses.
    LayoutResult layout(const Node& root, Size available);

    /// Lazy stacks and lists realise rows through `host` (not owned); without one they place every row.
    void setLazyHost(LazyLayoutHost* host) { lazyHost_ = host; }
    /// Reads and fills `memo` (not owned), which must have been kept for this tree only.
    void setMemo(SizeMemo* memo) { memo_ = memo; }
    /// How far beyond the viewport, above and below, lazy rows are realised.
    static constexpr double lazyOverscan = 200;

    /// The side of the square a symbol takes at `font`.
    static double symbolSide(const Font& font) { return font.size * 1.2; }

private:
    Size measure(const Node& node, Proposal proposal, std::optional<Axis> stackAxis);
    Size measureInner(const Node& node, Proposal proposal, std::optional<Axis> stackAxis);
    Size measureContent(const Node& node, Proposal proposal, std::optional<Axis> stackAxis);
    std::vector<Size> distribute(const Node& stack, Axis axis, Proposal proposal);
    Size listContentSize(const Node& list, std::optional<double> width);
    Size lazyContentSize(const Node& lazy, LazyRows& rows, std::optional<double> width, double spacing);
    void placeLazyRows(const Node& lazy, LazyRows& rows, Rect content, double spacing,
                       HorizontalAlignment alignment, LayoutResult& result);
    std::size_t fittingChoice(const Node& chooser, Proposal proposal);
    LazyRows* lazyRows(const Node& node);

    void place(const Node& node, Rect box, std::optional<Axis> stackAxis, LayoutResult& result);
    void placeContent(const Node& node, Rect content, LayoutResult& result);
    void placeScrollContent(const Node& scroll, Rect content, LayoutResult& result);

    const LayoutMeasurer& measurer_;
    std::unique_ptr<Cache> cache_;
    LazyLayoutHost* lazyHost_ = nullptr;
    SizeMemo* memo_ = nullptr;
    /// Set while measuring something whose size may differ in the next layout of the same tree.
    bool variable_ = false;
    std::optional<Rect> visible_; // the visible part of the innermost scroll content being placed
};

} // namespace zentrova::ui
