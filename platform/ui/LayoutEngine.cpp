/*
 * Measures a node tree against a proposed size and then gives each placed node a rectangle.
 * layout() measures the root and places it; placing measures children again with the room they
 * really get, which the size cache keeps cheap. measure() handles caching and frames,
 * measureInner() padding, and measureContent() and placeContent() the node kinds, so these last
 * two must agree on how a kind treats its children. Lazy stacks and lists that have a host work
 * from kept row heights and build only rows near the visible band. Sizes that can change without a
 * new tree set variable_, which keeps them out of the memo.
 */
#include "platform/ui/LayoutEngine.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string_view>
#include <tuple>

namespace zentrova::ui {

namespace {

// The lower bound is applied last, so it wins when the bounds cross.
double clampLength(double v, double lo, double hi) {
    return std::max(lo, std::min(v, hi));
}

/// The length a flexible frame takes on one axis, given what its content chose and what it was offered.
double flexLength(double child, std::optional<double> offered, std::optional<double> minimum,
                  std::optional<double> maximum) {
    if (!minimum && !maximum)
        return child;
    // With both bounds the frame follows the offer and not its content: bounds 50 and 200 with an
    // offer of 120 give 120 even if the content is 80 long. A maximum below the minimum is raised
    // to it.
    if (minimum && maximum)
        return clampLength(offered.value_or(child), *minimum, std::max(*minimum, *maximum));
    // With only a maximum the frame grows to the offer but does not shrink below its content
    // unless the maximum forces it. For a maximum of 200 and content of 80, offers of 50, 120 and
    // 300 give 80, 120 and 200.
    if (maximum)
        return offered ? std::min(*maximum, std::max(child, *offered)) : std::min(*maximum, child);
    // With only a minimum the frame keeps its content's length, cut to the offer but not below the
    // minimum. For a minimum of 100 and content of 300, offers of 200 and 40 give 200 and 100.
    return std::max(*minimum, offered ? std::min(child, *offered) : child);
}

// The offer a frame passes to its content on one axis. A fixed length replaces whatever was
// offered; bounds only clamp an existing offer, so a missing one stays missing and the content
// picks its ideal length.
std::optional<double> offerThroughFrame(std::optional<double> offered, std::optional<double> fixed,
                                        std::optional<double> minimum, std::optional<double> maximum) {
    if (fixed)
        return fixed;
    if (offered && (minimum || maximum))
        return clampLength(*offered, minimum.value_or(0), maximum.value_or(infinity));
    return offered;
}

// No proposal stays no proposal, as taking padding from it must not turn it into a number. A real
// offer stops at 0, so content is not offered a negative length.
std::optional<double> minus(std::optional<double> v, double d) {
    if (!v)
        return v;
    return std::max(0.0, *v - d);
}

// These helpers translate between width and height and the main and cross axis of a stack, so that
// distribute() and its callers are written once for both directions. For a vertical stack the main
// length is the height.
double mainOf(Size s, Axis a) {
    return a == Axis::vertical ? s.height : s.width;
}
double crossOf(Size s, Axis a) {
    return a == Axis::vertical ? s.width : s.height;
}
std::optional<double> mainOf(Proposal p, Axis a) {
    return a == Axis::vertical ? p.height : p.width;
}
std::optional<double> crossOf(Proposal p, Axis a) {
    return a == Axis::vertical ? p.width : p.height;
}
// Proposal and Size take the width first, so for a vertical stack the cross length has to come
// first here.
Proposal make(Axis a, std::optional<double> main, std::optional<double> cross) {
    return a == Axis::vertical ? Proposal{cross, main} : Proposal{main, cross};
}
Size makeSize(Axis a, double main, double cross) {
    return a == Axis::vertical ? Size{cross, main} : Size{main, cross};
}

// The spare room is split by the alignment's fraction. With a fraction of 0.5, a child of 40 in a
// box of 100 starts 30 in, and a child of 140 starts 20 before the box and overhangs both sides
// equally.
Rect aligned(Size child, Rect box, Alignment alignment) {
    return {box.x + (box.width - child.width) * fraction(alignment.horizontal),
            box.y + (box.height - child.height) * fraction(alignment.vertical), child.width, child.height};
}

Rect inset(Rect r, const EdgeInsets& e) {
    return {r.x + e.leading, r.y + e.top, std::max(0.0, r.width - e.width()),
            std::max(0.0, r.height - e.height())};
}

// Styles that take their size from the label child. Buttons and menus of other styles are sized by
// the measurer as whole controls, and placeContent() gives their label no frame.
bool usesLabelLayout(ButtonStyle style) {
    return style == ButtonStyle::plain || style == ButtonStyle::borderless || style == ButtonStyle::link;
}

/// The indicator a borderless menu shows beside its label.
constexpr double menuIndicatorWidth = 14;

/// Decodes UTF-8 into code points; invalid bytes count as one character each.
template <typename F>
void forEachCodePoint(std::string_view s, F&& f) {
    for (std::size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        // The leading bits of the first byte give the length: 110 means two bytes, 1110 three and
        // 11110 four. A stray continuation byte matches none of these and counts as one.
        std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
        // A sequence cut off by the end of the string falls back to one byte, which keeps the loop
        // below from reading past the end.
        if (i + len > s.size())
            len = 1;
        char32_t cp = c;
        if (len > 1) {
            // The mask strips the length bits, leaving 5, 4 or 3 payload bits for lengths 2, 3 and
            // 4. Each further byte adds 6 bits: E4 BD A0 gives 4, then 0x13D, then 0x4F60.
            cp = c & (0x3F >> (len - 1));
            for (std::size_t k = 1; k < len; ++k)
                cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        }
        f(cp);
        i += len;
    }
}

} // namespace

// ---- Approximate measurer --------------------------------------------------------------------------

Size ApproximateMeasurer::text(const Node& node, Proposal proposal) const {
    const auto* t = node.contentAs<TextContent>();
    const Environment& env = node.environment();
    const double em = env.font.size;
    // Rounded up to whole points: a font size of 13 gives 15.6 and so 16.
    const double lineHeight = std::ceil(em * 1.2);
    std::vector<double> widths; // one per character, a negative value for a line break
    if (t)
        forEachCodePoint(t->string, [&](char32_t cp) {
            // ASCII characters count as 0.55 em and others as a full em, without looking at real
            // glyphs.
            widths.push_back(cp == U'\n' ? -1.0 : cp < 0x80 ? em * 0.55 : em);
        });
    // Empty text still takes the height of one line, but no width.
    if (widths.empty())
        return {0, lineHeight};

    // Fills lines up to `limit`, returns how many there are and stores the longest in `widest`. It
    // breaks between any two characters, not only between words.
    auto layoutLines = [&](double limit, double& widest) {
        int lines = 1;
        double line = 0;
        widest = 0;
        for (double w : widths) {
            if (w < 0) {
                widest = std::max(widest, line);
                ++lines;
                line = 0;
                continue;
            }
            // The test for a line already begun puts at least one character on each line, even at
            // a limit of 0. The small tolerance keeps a rounding error from wrapping text that
            // fits exactly.
            if (line > 0 && line + w > limit + 1e-9) {
                widest = std::max(widest, line);
                ++lines;
                line = 0;
            }
            line += w;
        }
        widest = std::max(widest, line);
        return lines;
    };

    double ideal = 0;
    int idealLines = layoutLines(infinity, ideal);
    double limit = proposal.width.value_or(infinity);
    double widest = 0;
    // Wraps only when the unwrapped text is too wide. Ten ASCII characters at size 10 are 55 wide;
    // at a limit of 30 five of them (27.5) fit on a line, so the result is two lines, 27.5 by 24.
    int lines = ideal <= limit ? idealLines : layoutLines(limit, widest);
    if (ideal <= limit)
        widest = ideal;
    // Text cut by the line limit claims all the width it was offered, up to its ideal width,
    // instead of the width of the wrapped lines.
    if (env.lineLimit && lines > *env.lineLimit) {
        lines = std::max(1, *env.lineLimit);
        widest = std::min(ideal, limit);
    }
    // Applied after the line limit, so a larger minimum wins over it and short text still reserves
    // the lines.
    lines = std::max(lines, std::max(1, env.minimumLines));
    // A single character can be wider than the limit; the reported width is still held to it.
    return {std::min(widest, limit), lines * lineHeight};
}

Size ApproximateMeasurer::control(const Node& node, Proposal proposal) const {
    const Environment& env = node.environment();
    switch (node.kind()) {
    case NodeKind::textField: {
        const auto* f = node.contentAs<FieldContent>();
        // A multi-line field takes the offer on both axes, a single-line one only the offered
        // width.
        if (f && f->kind == FieldKind::multiLine)
            return {proposal.width.value_or(200), proposal.height.value_or(60)};
        return {proposal.width.value_or(100), 22};
    }
    case NodeKind::toggle: {
        double label = 0;
        // Counts bytes and not characters, so a label outside ASCII is estimated by its UTF-8
        // length.
        for (const auto& s : node.texts())
            label += static_cast<double>(s.size()) * env.font.size * 0.55;
        const auto* t = node.contentAs<ToggleContent>();
        return t && t->style == ToggleStyle::switchStyle ? Size{label + 44, 22} : Size{label + 20, 18};
    }
    case NodeKind::picker: {
        const auto* p = node.contentAs<PickerContent>();
        double n = p ? static_cast<double>(p->options.size()) : 1;
        // A segmented picker grows with its options, three of them giving 180; the other styles
        // keep one width.
        return p && p->style == PickerStyle::segmented ? Size{n * 60, 24} : Size{120, 24};
    }
    case NodeKind::progress: {
        const auto* p = node.contentAs<ProgressContent>();
        if (p && p->style == ProgressStyle::linear)
            return {proposal.width.value_or(100), 6};
        double side = env.controlSize == ControlSize::mini    ? 10
                      : env.controlSize == ControlSize::small ? 16
                                                              : 32;
        return {side, side};
    }
    default: {
        double label = 0;
        for (const auto& s : node.texts())
            label += static_cast<double>(s.size()) * env.font.size * 0.55;
        // The height follows the font once it outgrows the base of 22: size 11 gives 21.2 and so
        // 22, size 13 gives 23.6.
        return {label + 20, std::max(22.0, env.font.size * 1.2 + 8)};
    }
    }
}

// ---- Layout result ---------------------------------------------------------------------------------

std::optional<Rect> LayoutResult::frame(const Node& node) const {
    // Entries are keyed by node address, so a result answers only for the tree it was made from. A
    // node that was not placed, such as a lazy row away from the viewport or a rejected choice of
    // a viewThatFits, has none.
    auto it = frames_.find(&node);
    if (it == frames_.end())
        return std::nullopt;
    return it->second;
}

std::optional<Rect> LayoutResult::contentFrame(const Node& node) const {
    auto it = contents_.find(&node);
    if (it == contents_.end())
        return std::nullopt;
    return it->second;
}

std::optional<Size> LayoutResult::scrollContentSize(const Node& node) const {
    // Only scroll views and lists get an entry, written by placeScrollContent().
    auto it = scrollContents_.find(&node);
    if (it == scrollContents_.end())
        return std::nullopt;
    return it->second;
}

// ---- Lazy rows -------------------------------------------------------------------------------------

double LazyRows::estimatedHeight(double fallback) const {
    if (measured.empty())
        return fallback;
    // The average over all kept measurements, whatever width they were taken at: heights of 20 and
    // 30 give an estimate of 25. The empty case above also avoids a division by zero.
    return heightSum / static_cast<double>(measured.size());
}

// Stores the measurement of the row at `index`, which must lie within rowKeys. heightSum has to
// remain the sum of the heights in `measured`, so the old height is taken off before an entry is
// overwritten.
void LazyRows::record(std::size_t index, Measured m) {
    auto [it, added] = measured.try_emplace(rowKeys[index], m);
    if (!added) {
        heightSum -= it->second.size.height;
        it->second = m;
    }
    heightSum += m.size.height;
    // Needed for a new entry, as its position held a null pointer until now.
    byPosition[index] = &it->second;
}

std::vector<std::string> LazyRows::keys(const std::vector<Node>& rows) {
    std::vector<std::string> out;
    out.reserve(rows.size());
    // The views point into the identities held by `rows`, so counting repeats copies no strings.
    std::unordered_map<std::string_view, std::size_t> seen;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& identity = rows[i].modifiers().identity;
        // The running number keeps repeated identities apart: two rows called "a" get the suffixes
        // 0 and 1. Rows without an identity are keyed by position under another prefix, so their
        // measurements do not follow them when they move.
        if (identity)
            out.push_back(*identity + '\x1f' + std::to_string(seen[*identity]++));
        else
            out.push_back('\x1e' + std::to_string(i));
    }
    return out;
}

// Builds keys in the same form as the overload above, but asks the lazy node for each identity, so
// no row has to be built for it.
std::vector<std::string> LazyRows::keys(const Node& lazy) {
    std::vector<std::string> out;
    out.reserve(lazy.rowCount());
    std::unordered_map<std::string_view, std::size_t> seen;
    for (std::size_t i = 0; i < lazy.rowCount(); ++i) {
        const auto& identity = lazy.rowIdentity(i);
        if (identity)
            out.push_back(*identity + '\x1f' + std::to_string(seen[*identity]++));
        else
            out.push_back('\x1e' + std::to_string(i));
    }
    return out;
}

// ---- Engine ----------------------------------------------------------------------------------------

namespace {

/// Brings the rows' keys and measurements by position up to the tree of `lazy`.
void indexRows(const Node& lazy, LazyRows& rows) {
    // The row count is compared too, as the same node with a different number of rows needs new
    // keys.
    if (rows.indexedFor == &lazy && rows.rowKeys.size() == lazy.rowCount())
        return;
    rows.indexedFor = &lazy;
    // A new tree built from the same rows (a view that kept its row source) has the same keys, and
    // the measurements by position still point into `measured`, whose entries stay in place.
    std::shared_ptr<const void> origin = lazy.rowOrigin();
    if (origin && origin == rows.indexedOrigin && rows.rowKeys.size() == lazy.rowCount())
        return;
    rows.indexedOrigin = std::move(origin);
    rows.rowKeys = LazyRows::keys(lazy);
    // Positions are linked again through the keys, so heights survive a change of order. When a
    // row is inserted at the front, each identified row after it finds its old measurement one
    // position further on.
    rows.byPosition.assign(rows.rowKeys.size(), nullptr);
    for (std::size_t i = 0; i < rows.rowKeys.size(); ++i)
        if (auto it = rows.measured.find(rows.rowKeys[i]); it != rows.measured.end())
            rows.byPosition[i] = &it->second;
}

} // namespace

// Sizes by node address, offer and stack axis. The axis belongs to the key because a spacer or
// divider measures differently in a row, in a column and outside both.
struct LayoutEngine::Cache {
    struct Key {
        const Node* node;
        double width;
        double height;
        int axis;
        bool operator==(const Key&) const = default;
    };
    struct Hash {
        std::size_t operator()(const Key& k) const {
            std::size_t h = std::hash<const void*>()(k.node);
            // The shifts make the order of the values count, so that 100 by 200 and 200 by 100
            // tend to hash apart.
            h ^= std::hash<double>()(k.width) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
            h ^= std::hash<double>()(k.height) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
            return h ^ static_cast<std::size_t>(k.axis);
        }
    };
    std::unordered_map<Key, Size, Hash> sizes;
};

LayoutEngine::SizeMemo::SizeMemo()
    : cache_(std::make_unique<Cache>()) {}

// Defined here because destroying the unique_ptr needs the complete Cache type.
LayoutEngine::SizeMemo::~SizeMemo() = default;

// Entries are found by node address, so they must not outlive their nodes: a new node at a reused
// address would be given the old one's size.
void LayoutEngine::SizeMemo::clear() {
    cache_->sizes.clear();
}

std::size_t LayoutEngine::SizeMemo::size() const {
    return cache_->sizes.size();
}

LayoutEngine::LayoutEngine(const LayoutMeasurer& measurer)
    : measurer_(measurer)
    , cache_(std::make_unique<Cache>()) {}

LayoutEngine::~LayoutEngine() = default;

// Measures the node as a root, outside any stack.
Size LayoutEngine::sizeThatFits(const Node& node, Proposal proposal) {
    return measure(node, proposal, std::nullopt);
}

Size LayoutEngine::measure(const Node& node, Proposal proposal, std::optional<Axis> stackAxis) {
    // NaN stands for "no proposal" in the key; it never equals itself, so use a sentinel instead.
    constexpr double none = -1;
    // The axis is shifted up by one so that 0 can mean "not in a stack".
    Cache::Key key{&node, proposal.width.value_or(none), proposal.height.value_or(none),
                   stackAxis ? static_cast<int>(*stackAxis) + 1 : 0};
    if (auto it = cache_->sizes.find(key); it != cache_->sizes.end()) {
        // With a memo, this layout's own cache holds only the sizes that may change.
        if (memo_)
            variable_ = true;
        return it->second;
    }
    if (memo_)
        if (auto it = memo_->cache_->sizes.find(key); it != memo_->cache_->sizes.end())
            return it->second;
    // The flag is cleared so that it reports on this node's subtree alone, and merged back
    // afterwards. A variable child thus marks its ancestors, while a sibling measured after it can
    // still go into the memo.
    const bool outerVariable = variable_;
    variable_ = false;

    Size result;
    const auto& frame = node.modifiers().frame;
    if (!frame) {
        result = measureInner(node, proposal, stackAxis);
    } else {
        const FlexFrame& f = *frame;
        // The content is measured within the frame's limits first, and then the frame decides its
        // own length. With a fixed width of 100 the content is offered 100, and the result is 100
        // wide whatever the content chose.
        Proposal childOffer{offerThroughFrame(proposal.width, f.width, f.minWidth, f.maxWidth),
                            offerThroughFrame(proposal.height, f.height, f.minHeight, f.maxHeight)};
        Size child = measureInner(node, childOffer, stackAxis);
        result.width = f.width ? *f.width : flexLength(child.width, proposal.width, f.minWidth, f.maxWidth);
        result.height =
            f.height ? *f.height : flexLength(child.height, proposal.height, f.minHeight, f.maxHeight);
    }
    const bool variable = variable_;
    variable_ = outerVariable || variable;
    // Only sizes that depend on nothing changeable go into the memo. Without a memo all of them go
    // into the engine's own cache.
    if (memo_ && !variable)
        memo_->cache_->sizes.emplace(key, result);
    else
        cache_->sizes.emplace(key, result);
    return result;
}

// Measures the node without its frame but with its padding. With padding of 8 on both sides, an
// offer of 100 reaches the content as 84, and the 16 are added back to what it chooses.
Size LayoutEngine::measureInner(const Node& node, Proposal proposal, std::optional<Axis> stackAxis) {
    const auto& m = node.modifiers();
    Proposal offer = proposal;
    // Dropping the offer makes the content choose its ideal length on that axis, however little
    // room there is.
    if (m.fixedWidth)
        offer.width.reset();
    if (m.fixedHeight)
        offer.height.reset();
    offer.width = minus(offer.width, m.padding.width());
    offer.height = minus(offer.height, m.padding.height());
    Size s = measureContent(node, offer, stackAxis);
    return {s.width + m.padding.width(), s.height + m.padding.height()};
}

// Returns the kept rows of a lazy node, or null when its rows are to be handled eagerly: without a
// host, for a list not marked lazy, or when the host returns null. Callers then go through all
// children.
LazyRows* LayoutEngine::lazyRows(const Node& node) {
    if (!lazyHost_)
        return nullptr;
    if (node.kind() == NodeKind::list) {
        const auto* lc = node.contentAs<ListContent>();
        if (!lc || !lc->lazy)
            return nullptr;
    }
    return lazyHost_->rowsFor(node);
}

// Picks the first child whose ideal length along the chooser's axis fits the offer, or the last if
// none does. Ideal widths of 300, 200 and 100 against a limit of 220 give index 1. With no limit
// the first child is taken. There must be at least one child, as the fallback is the size minus
// one.
std::size_t LayoutEngine::fittingChoice(const Node& chooser, Proposal p) {
    const auto* fc = chooser.contentAs<FitsContent>();
    const Axis axis = fc ? fc->axis : Axis::vertical;
    const auto& children = chooser.children();
    const std::optional<double> limit = mainOf(p, axis);
    for (std::size_t i = 0; i < children.size(); ++i) {
        Size ideal = measure(children[i], make(axis, std::nullopt, crossOf(p, axis)), std::nullopt);
        if (!limit || mainOf(ideal, axis) <= *limit + 1e-9)
            return i;
    }
    return children.size() - 1;
}

// Adds up a lazy node's content height without building a row. With rows known to be 20 and 30
// high, a third one unmeasured and a spacing of 5, the sum is 20 + 30 + 25 + 10 = 85.
Size LayoutEngine::lazyContentSize(const Node& lazy, LazyRows& rows, std::optional<double> width,
                                   double spacing) {
    variable_ = true; // the rows' kept heights change as rows are measured
    indexRows(lazy, rows);
    const double estimate = rows.estimatedHeight();
    Size total;
    for (const LazyRows::Measured* m : rows.byPosition) {
        // A height counts only at the width it was measured for, since text may wrap differently
        // at another. With no width offered, any kept height will do.
        if (m && (!width || m->width == *width)) {
            total.height += m->size.height;
            total.width = std::max(total.width, m->size.width);
        } else {
            total.height += estimate;
        }
    }
    if (rows.byPosition.size() > 1)
        total.height += spacing * static_cast<double>(rows.byPosition.size() - 1);
    return {width.value_or(total.width), total.height};
}

// Walks all rows to keep the running position, but builds, measures and places only those that
// touch the visible band, plus the target row. The others merely advance the position by their
// kept or estimated height.
void LayoutEngine::placeLazyRows(const Node& lazy, LazyRows& rows, Rect content, double spacing,
                                 HorizontalAlignment alignment, LayoutResult& result) {
    // Rows are built only here, as they come near the viewport.
    const std::size_t count = lazy.rowCount();
    indexRows(lazy, rows);
    const double estimate = rows.estimatedHeight();
    rows.realised.clear();
    // The band of the content that is realised, in the coordinates rows are placed in.
    double top = -infinity, bottom = infinity;
    // Outside a scroll view there is no band, so the infinite limits let every row be realised.
    // Inside one, the overscan adds a margin above and below what is shown.
    if (visible_) {
        top = visible_->y - lazyOverscan;
        bottom = visible_->maxY() + lazyOverscan;
    }
    double y = content.y;
    for (std::size_t i = 0; i < count; ++i) {
        const LazyRows::Measured* m = rows.byPosition[i];
        const bool known = m && m->width == content.width;
        // Copied out before record() runs, as that may overwrite the very entry `m` points to.
        double height = known ? m->size.height : estimate;
        // The target row is realised even far from the viewport, so that it gets a frame in the
        // result.
        const bool wanted = rows.target && lazy.rowIdentity(i) == rows.target;
        if ((y + height >= top && y <= bottom) || wanted) {
            const Node& row = lazy.row(i);
            Size s = measure(row, {content.width, std::nullopt}, Axis::vertical);
            // Reports that the assumed height was wrong, so the total computed before no longer
            // matches the rows. An estimate of 25 for a row that turns out 40 high sets it;
            // differences up to 0.01 do not. The flag is not cleared here.
            if (!known || s.height != height)
                rows.changed = rows.changed || std::abs(s.height - height) > 0.01;
            rows.record(i, {content.width, s});
            // The rows below follow the real height, so realised rows do not overlap even when the
            // estimate was off.
            height = s.height;
            double x = content.x + (content.width - s.width) * fraction(alignment);
            place(row, {x, y, s.width, s.height}, Axis::vertical, result);
            rows.realised.push_back(i);
        }
        y += height + spacing;
    }
}

// The size of all rows stacked without spacing. A lazy list answers from kept and estimated
// heights, an eager one measures every row.
Size LayoutEngine::listContentSize(const Node& list, std::optional<double> width) {
    if (LazyRows* rows = lazyRows(list))
        return lazyContentSize(list, *rows, width, 0);
    Size total;
    for (const auto& row : list.children()) {
        Size s = measure(row, {width, std::nullopt}, Axis::vertical);
        total.width = std::max(total.width, s.width);
        total.height += s.height;
    }
    return total;
}

// Chooses the size of a node's content by its kind, with frame and padding already taken off the
// offer. `stackAxis` is the direction of the enclosing stack, if any.
Size LayoutEngine::measureContent(const Node& node, Proposal p, std::optional<Axis> stackAxis) {
    switch (node.kind()) {
    case NodeKind::empty:
        return {};
    case NodeKind::text:
        return measurer_.text(node, p);
    case NodeKind::symbol: {
        double side = symbolSide(node.environment().font);
        return {side, side};
    }
    case NodeKind::image: {
        const auto* img = node.contentAs<ImageContent>();
        if (!img || !img->data)
            return {};
        Size natural{static_cast<double>(img->data->width), static_cast<double>(img->data->height)};
        // An image that is not resizable ignores the offer and takes one point per pixel. A
        // resizable one follows each offered axis separately, so its proportions are not kept
        // here.
        if (!img->resizable)
            return natural;
        return {p.width.value_or(natural.width), p.height.value_or(natural.height)};
    }
    case NodeKind::canvas: {
        const auto* c = node.contentAs<CanvasContent>();
        Size design = c && c->drawing ? c->drawing->size : Size{};
        return {p.width.value_or(design.width), p.height.value_or(design.height)};
    }
    case NodeKind::shape:
        return {p.width.value_or(10), p.height.value_or(10)};
    case NodeKind::layerHost:
        return node.contentAs<LayerHostContent>()->size;
    case NodeKind::spacer: {
        double minLength = node.contentAs<SpacerContent>() ? node.contentAs<SpacerContent>()->minLength : 8;
        // In a stack a spacer stretches only along the stack and takes nothing across, so it does
        // not widen a column. With a minimum of 8, offers of 30 and 3 give 30 and 8, and no offer
        // gives 8.
        if (stackAxis == Axis::horizontal)
            return {std::max(minLength, p.width.value_or(minLength)), 0};
        if (stackAxis == Axis::vertical)
            return {0, std::max(minLength, p.height.value_or(minLength))};
        return {std::max(minLength, p.width.value_or(minLength)),
                std::max(minLength, p.height.value_or(minLength))};
    }
    case NodeKind::divider:
        // In a row the divider is an upright line, one point wide; elsewhere it lies flat and is
        // one point high.
        if (stackAxis == Axis::horizontal)
            return {1, p.height.value_or(0)};
        return {p.width.value_or(0), 1};
    case NodeKind::vstack:
    case NodeKind::hstack:
    case NodeKind::section: {
        Axis axis = node.kind() == NodeKind::hstack ? Axis::horizontal : Axis::vertical;
        std::vector<Size> sizes = distribute(node, axis, p);
        const auto* s = node.contentAs<StackContent>();
        double spacing = s ? s->spacing : 0;
        double main = 0, cross = 0;
        for (const auto& size : sizes) {
            main += mainOf(size, axis);
            cross = std::max(cross, crossOf(size, axis));
        }
        // The spacing lies only between children, so three of them add two gaps. distribute() has
        // already left the gaps out of what it shares.
        if (sizes.size() > 1)
            main += spacing * static_cast<double>(sizes.size() - 1);
        return makeSize(axis, main, cross);
    }
    case NodeKind::zstack:
    case NodeKind::group: {
        Size out;
        for (const auto& child : node.children()) {
            // A group passes the surrounding stack's axis on, so a spacer in it measures as if it
            // stood in the stack itself. A zstack has no direction to pass on.
            Size s = measure(child, p, node.kind() == NodeKind::group ? stackAxis : std::nullopt);
            out.width = std::max(out.width, s.width);
            out.height = std::max(out.height, s.height);
        }
        return out;
    }
    case NodeKind::button: {
        const auto* b = node.contentAs<ButtonContent>();
        if (b && !usesLabelLayout(b->style))
            return measurer_.control(node, p);
        return node.children().empty() ? Size{} : measure(node.children().front(), p, std::nullopt);
    }
    case NodeKind::menu: {
        const auto* menu = node.contentAs<MenuContent>();
        if (menu && !usesLabelLayout(menu->style))
            return measurer_.control(node, p);
        double indicator = menu && menu->showsIndicator ? menuIndicatorWidth : 0;
        // The label is offered the width without the indicator, which is added back below.
        Size label = node.children().empty() ? Size{}
                                             : measure(node.children().front(),
                                                       {minus(p.width, indicator), p.height}, std::nullopt);
        return {label.width + indicator, label.height};
    }
    case NodeKind::toggle:
    case NodeKind::textField:
    case NodeKind::picker:
    case NodeKind::progress:
        // A control's size may follow its binding (an editor grows with its text), which changes
        // without a new tree until the host builds one.
        variable_ = true;
        return measurer_.control(node, p);
    case NodeKind::scrollView: {
        const auto* sc = node.contentAs<ScrollContent>();
        if (node.children().empty())
            return {p.width.value_or(0), p.height.value_or(0)};
        const Node& content = node.children().front();
        // The content is measured without a limit along the scrolling axis, as it may run past the
        // viewport. The scroll view itself takes whatever it is offered and uses the content's
        // size only on an axis without an offer.
        if (sc && sc->axis == Axis::horizontal) {
            Size ideal = measure(content, {std::nullopt, p.height}, std::nullopt);
            return {p.width.value_or(ideal.width), p.height.value_or(ideal.height)};
        }
        Size ideal = measure(content, {p.width, std::nullopt}, std::nullopt);
        return {p.width.value_or(ideal.width), p.height.value_or(ideal.height)};
    }
    case NodeKind::list: {
        Size ideal = listContentSize(node, p.width);
        return {p.width.value_or(ideal.width), p.height.value_or(ideal.height)};
    }
    case NodeKind::lazyVStack: {
        const auto* st = node.contentAs<StackContent>();
        const double spacing = st ? st->spacing : 0;
        if (LazyRows* rows = lazyRows(node))
            return lazyContentSize(node, *rows, p.width, spacing);
        Size total;
        for (const auto& row : node.children()) {
            Size r = measure(row, {p.width, std::nullopt}, Axis::vertical);
            total.width = std::max(total.width, r.width);
            total.height += r.height;
        }
        if (node.children().size() > 1)
            total.height += spacing * static_cast<double>(node.children().size() - 1);
        return total;
    }
    case NodeKind::viewThatFits:
        if (node.children().empty())
            return {};
        // The choice rests on ideal lengths, but the chosen child is then measured with the real
        // offer, so its size can differ from the one that was compared.
        return measure(node.children()[fittingChoice(node, p)], p, std::nullopt);
    case NodeKind::component:
        return {};
    }
    return {};
}

// Shares a stack's main length among its children and returns their sizes in child order. Both
// measuring and placing call it, so the two agree when given the same offer.
std::vector<Size> LayoutEngine::distribute(const Node& stack, Axis axis, Proposal p) {
    const auto& children = stack.children();
    const auto* s = stack.contentAs<StackContent>();
    double spacing = s ? s->spacing : 0;
    std::vector<Size> sizes(children.size());
    std::optional<double> cross = crossOf(p, axis);
    std::optional<double> main = mainOf(p, axis);

    // Without a finite length there is nothing to share, so each child gets the stack's own offer.
    if (!main || std::isinf(*main)) {
        for (std::size_t i = 0; i < children.size(); ++i)
            sizes[i] = measure(children[i], make(axis, main, cross), axis);
        return sizes;
    }

    double available = *main - spacing * static_cast<double>(children.empty() ? 0 : children.size() - 1);
    std::vector<std::size_t> order(children.size());
    std::iota(order.begin(), order.end(), 0);
    std::vector<double> flexibility(children.size());
    // What each child claims while the children before it are sized: a bounded child its largest
    // length, one without bounds (a spacer, a fill frame, a scroll view) its ideal length, which for
    // a spacer is its minimum.
    std::vector<double> lowest(children.size()), claim(children.size());
    bool boundedFlexible = false;
    for (std::size_t i = 0; i < children.size(); ++i) {
        // Offers of nothing and of endless room show how far each child can shrink and grow. The
        // difference is its flexibility, which is infinite for a child that takes all it is given.
        lowest[i] = mainOf(measure(children[i], make(axis, 0.0, cross), axis), axis);
        claim[i] = mainOf(measure(children[i], make(axis, infinity, cross), axis), axis);
        flexibility[i] = claim[i] - lowest[i];
        boundedFlexible = boundedFlexible || (flexibility[i] > 0 && std::isfinite(claim[i]));
    }
    // Only a bounded child that can grow is offered more than its share, so only then do the
    // unbounded children's ideal lengths count.
    if (boundedFlexible)
        for (std::size_t i = 0; i < children.size(); ++i)
            if (!std::isfinite(claim[i])) {
                double ideal = mainOf(measure(children[i], make(axis, std::nullopt, cross), axis), axis);
                claim[i] = std::isfinite(ideal) ? ideal : lowest[i];
            }
    // Stable, so children of equal flexibility are served in their own order.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return flexibility[a] < flexibility[b]; });
    // The least flexible child is sized first and what remains is shared out. A bounded child is
    // offered its share or, when more, all that the children after it leave at their ideal lengths:
    // a text beside a spacer or a short value keeps its one line while the row has room for it.
    // Children without bounds share what is left equally.
    double remaining = std::max(0.0, available);
    double claimed = boundedFlexible ? std::accumulate(claim.begin(), claim.end(), 0.0) : 0;
    std::size_t left = children.size();
    for (std::size_t i : order) {
        // Three equally flexible spacers in 90 each get 30: 90 / 3, then 60 / 2, then 30 / 1.
        double share = remaining / static_cast<double>(left);
        if (boundedFlexible) {
            // What remains in `claimed` now belongs to the children still to come. In a row of 200
            // without spacing, a text between 30 and 150 long stands beside a spacer with minimum
            // 8. The claims sum to 158, and 8 once the text's is taken off, so the text is offered
            // max(100, 200 - 8) = 192 and takes 150. The spacer then gets the last 50.
            claimed -= claim[i];
            if (std::isfinite(flexibility[i]))
                share = std::max(share, remaining - claimed);
        }
        sizes[i] = measure(children[i], make(axis, share, cross), axis);
        // A child may take more than its share. The rest then stops at 0, so later children are
        // not offered a negative length, and the stack may overrun its box.
        remaining = std::max(0.0, remaining - mainOf(sizes[i], axis));
        --left;
    }
    return sizes;
}

LayoutResult LayoutEngine::layout(const Node& root, Size available) {
    LayoutResult result;
    Size s = measure(root, Proposal::of(available), std::nullopt);
    // A root smaller than the available area is centred in it; a larger one overhangs equally on
    // opposite sides.
    Rect box{(available.width - s.width) / 2, (available.height - s.height) / 2, s.width, s.height};
    place(root, box, std::nullopt, result);
    result.size_ = s;
    return result;
}

// Records the node's frame, places its backgrounds and overlays, and then its content. `box` is
// the size the parent settled on, including padding and frame.
void LayoutEngine::place(const Node& node, Rect box, std::optional<Axis> stackAxis, LayoutResult& result) {
    const auto& m = node.modifiers();
    // The offset is applied after the parent has worked out its positions, so it moves this node
    // and all inside it but leaves the siblings where they are.
    Rect shown{box.x + m.offset.x, box.y + m.offset.y, box.width, box.height};
    result.frames_[&node] = shown;
    // Decorations are offered the node's final size and cannot change it; one that chooses another
    // size is centred on the node.
    for (const auto& layer : m.backgrounds)
        place(layer,
              aligned(measure(layer, Proposal::of(shown.size()), std::nullopt), shown, Alignment::center()),
              std::nullopt, result);
    for (const auto& layer : m.overlays)
        place(layer,
              aligned(measure(layer, Proposal::of(shown.size()), std::nullopt), shown, Alignment::center()),
              std::nullopt, result);

    Rect inner = shown;
    if (m.frame) {
        const FlexFrame& f = *m.frame;
        // The frame's final size now serves as the offer, in place of the parent's first proposal.
        // Content smaller than the frame is then positioned by the frame's own alignment.
        Proposal childOffer{offerThroughFrame(shown.width, f.width, f.minWidth, f.maxWidth),
                            offerThroughFrame(shown.height, f.height, f.minHeight, f.maxHeight)};
        Size child = measureInner(node, childOffer, stackAxis);
        inner = aligned(child, shown, f.alignment);
    }
    // Children are placed in the room inside the padding, while frames_ keeps the rectangle around
    // it.
    Rect content = inset(inner, m.padding);
    result.contents_[&node] = content;
    placeContent(node, content, result);
}

void LayoutEngine::placeContent(const Node& node, Rect content, LayoutResult& result) {
    // A hosted lazy stack is finished here, before children() is called for it below.
    if (node.kind() == NodeKind::lazyVStack)
        if (LazyRows* rows = lazyRows(node)) {
            const auto* st = node.contentAs<StackContent>();
            placeLazyRows(node, *rows, content, st ? st->spacing : 0,
                          st ? st->alignment.horizontal : HorizontalAlignment::center, result);
            return;
        }
    // A list places its rows in its scroll content (below), a lazy one only those it realises.
    static const std::vector<Node> noChildren;
    const auto& children = node.kind() == NodeKind::list ? noChildren : node.children();
    switch (node.kind()) {
    case NodeKind::vstack:
    case NodeKind::hstack:
    case NodeKind::section: {
        Axis axis = node.kind() == NodeKind::hstack ? Axis::horizontal : Axis::vertical;
        const auto* s = node.contentAs<StackContent>();
        double spacing = s ? s->spacing : 0;
        Alignment alignment =
            s ? s->alignment : Alignment{HorizontalAlignment::leading, VerticalAlignment::center};
        // Shared out again from the room the stack really has, which can differ from the offer it
        // was measured with.
        std::vector<Size> sizes = distribute(node, axis, Proposal::of(content.size()));
        double pos = axis == Axis::vertical ? content.y : content.x;
        for (std::size_t i = 0; i < children.size(); ++i) {
            Size sz = sizes[i];
            Rect r;
            if (axis == Axis::vertical) {
                // Each child is aligned across the stack by itself, so children of different
                // widths share an edge or a centre line.
                double x = content.x + (content.width - sz.width) * fraction(alignment.horizontal);
                r = {x, pos, sz.width, sz.height};
            } else {
                double y = content.y + (content.height - sz.height) * fraction(alignment.vertical);
                r = {pos, y, sz.width, sz.height};
            }
            place(children[i], r, axis, result);
            pos += mainOf(sz, axis) + spacing;
        }
        return;
    }
    case NodeKind::zstack:
    case NodeKind::group: {
        const auto* s = node.contentAs<StackContent>();
        Alignment alignment = s ? s->alignment : Alignment::center();
        for (const auto& child : children)
            place(child,
                  aligned(measure(child, Proposal::of(content.size()), std::nullopt), content, alignment),
                  std::nullopt, result);
        return;
    }
    case NodeKind::button: {
        const auto* b = node.contentAs<ButtonContent>();
        if (children.empty() || (b && !usesLabelLayout(b->style)))
            return;
        const Node& label = children.front();
        place(
            label,
            aligned(measure(label, Proposal::of(content.size()), std::nullopt), content, Alignment::center()),
            std::nullopt, result);
        return;
    }
    case NodeKind::menu: {
        const auto* menu = node.contentAs<MenuContent>();
        if (children.empty() || (menu && !usesLabelLayout(menu->style)))
            return;
        double indicator = menu && menu->showsIndicator ? menuIndicatorWidth : 0;
        // The indicator's room is kept free at the right: a content width of 100 leaves 86 for the
        // label. A menu narrower than the indicator leaves 0.
        Rect labelBox{content.x, content.y, std::max(0.0, content.width - indicator), content.height};
        const Node& label = children.front();
        place(label,
              aligned(measure(label, Proposal::of(labelBox.size()), std::nullopt), labelBox,
                      Alignment::leading()),
              std::nullopt, result);
        return;
    }
    case NodeKind::scrollView:
    case NodeKind::list:
        placeScrollContent(node, content, result);
        return;
    case NodeKind::lazyVStack: {
        const auto* st = node.contentAs<StackContent>();
        const double spacing = st ? st->spacing : 0;
        const HorizontalAlignment alignment = st ? st->alignment.horizontal : HorizontalAlignment::center;
        if (LazyRows* rows = lazyRows(node)) {
            placeLazyRows(node, *rows, content, spacing, alignment, result);
            return;
        }
        // Without kept rows the stack places all its rows, each measured at the full width with
        // its height left open.
        double y = content.y;
        for (const auto& row : children) {
            Size s = measure(row, {content.width, std::nullopt}, Axis::vertical);
            double x = content.x + (content.width - s.width) * fraction(alignment);
            place(row, {x, y, s.width, s.height}, Axis::vertical, result);
            y += s.height + spacing;
        }
        return;
    }
    case NodeKind::viewThatFits: {
        if (children.empty())
            return;
        // Chosen again for the final size, so the child that is placed is one that fits the room
        // actually given, if there is one.
        const Node& chosen = children[fittingChoice(node, Proposal::of(content.size()))];
        place(chosen,
              aligned(measure(chosen, Proposal::of(content.size()), std::nullopt), content,
                      Alignment::center()),
              std::nullopt, result);
        return;
    }
    // The remaining kinds have no children to place; their own frame is already recorded.
    default:
        return;
    }
}

// Places the content of a scroll view or list in coordinates of its own, starting at 0, 0 in the
// content's top left corner and not in the viewport's. Frames inside it therefore do not change
// with the scroll offset.
void LayoutEngine::placeScrollContent(const Node& node, Rect viewport, LayoutResult& result) {
    const auto* sc = node.contentAs<ScrollContent>();
    bool horizontal = sc && sc->axis == Axis::horizontal;
    bool indicators = !sc || sc->showsIndicators;

    auto contentSize = [&](double width) {
        if (node.kind() == NodeKind::list)
            return listContentSize(node, width);
        if (node.children().empty())
            return Size{};
        const Node& content = node.children().front();
        return horizontal ? measure(content, {std::nullopt, viewport.height}, std::nullopt)
                          : measure(content, {width, std::nullopt}, std::nullopt);
    };

    double width = viewport.width;
    Size size = contentSize(width);
    // Whether a bar is needed is known only after measuring at full width. If the content is too
    // tall, it is measured again beside the bar: a viewport of 300 with a bar of 15 leaves 285,
    // and text may wrap into more lines. A bar thickness of 0 reserves nothing.
    if (!horizontal && indicators && size.height > viewport.height && measurer_.scrollBarThickness() > 0) {
        width = std::max(0.0, viewport.width - measurer_.scrollBarThickness());
        size = contentSize(width);
    }
    // The content fills the viewport at least, as a stack inside a scroll view starts at its top.
    Size space = horizontal ? Size{std::max(size.width, viewport.width), viewport.height}
                            : Size{width, std::max(size.height, viewport.height)};
    result.scrollContents_[&node] = space;

    // What the scroll view shows of its content bounds the rows lazy stacks inside it realise.
    std::optional<Rect> outerVisible = visible_;
    // Without a host, or when it knows no offset, the content counts as scrolled to its start.
    std::optional<Point> offset = lazyHost_ ? lazyHost_->scrollOffset(node) : std::nullopt;
    const Point at = offset.value_or(Point{});
    // Given in content coordinates, the same ones placeLazyRows() places rows in, so the two can
    // be compared directly.
    visible_ = Rect{at.x, at.y, viewport.width, viewport.height};
    // Puts the outer band back on every way out of this method. Otherwise nodes placed after this
    // scroll view would realise their lazy rows by the wrong viewport.
    struct Restore {
        std::optional<Rect>& slot;
        std::optional<Rect> value;
        ~Restore() { slot = value; }
    } restore{visible_, outerVisible};

    if (node.kind() == NodeKind::list) {
        if (LazyRows* rows = lazyRows(node)) {
            placeLazyRows(node, *rows, {0, 0, width, space.height}, 0, HorizontalAlignment::leading, result);
            return;
        }
        double y = 0;
        for (const auto& row : node.children()) {
            Size s = measure(row, {width, std::nullopt}, Axis::vertical);
            // A list row gets the full width whatever it measured, so its frame spans the list.
            place(row, {0, y, width, s.height}, Axis::vertical, result);
            y += s.height;
        }
        return;
    }
    if (node.children().empty())
        return;
    const Node& content = node.children().front();
    // Across the scrolling axis the content is cut to the viewport; along it, it keeps its full
    // length.
    Size s = horizontal ? Size{size.width, std::min(size.height, viewport.height)}
                        : Size{std::min(size.width, width), size.height};
    // Content narrower than the viewport is centred across, as a scroll view centres its content.
    Rect box = horizontal ? Rect{0, (viewport.height - s.height) / 2, s.width, s.height}
                          : Rect{(width - s.width) / 2, 0, s.width, s.height};
    place(content, box, std::nullopt, result);
}

} // namespace zentrova::ui
