/*
 * Lays out small trees and compares the resulting frames with sums worked out by hand. A tree is
 * resolved first, then an engine with an approximate text measurer turns it and an offered size
 * into a result that is queried with the nodes of that same tree. Lazy stacks also need a host,
 * which keeps row state between layouts and reports the scroll offset; a size memo can be carried
 * over in the same way. At font size 10 the measurer gives 5.5 points for a Latin letter and 12
 * for a line, which many expected numbers rest on.
 */
#include "platform/ui/LayoutEngine.hpp"

#include "platform/ui/Views.hpp"

#include <gtest/gtest.h>

using namespace zentrova::ui;

namespace {

// Keeps the resolved tree beside its result, because frames are looked up by the nodes that were
// laid out. The measurer is declared before the engine since members are initialised in
// declaration order and the engine is built from it.
struct Laid {
    Node root;
    ApproximateMeasurer measurer;
    LayoutEngine engine{measurer};
    LayoutResult result;

    Laid(const Node& tree, Size space)
        : root(tree.resolved()) {
        result = engine.layout(root, space);
    }

    /// The frame of the node at `path` (child indexes from the root).
    Rect at(std::initializer_list<std::size_t> path) const {
        // An empty path stays at the root. A wrong index throws from `at`, and a node that was not
        // placed throws from `value`, so a bad path fails the test instead of giving a made-up
        // frame.
        const Node* n = &root;
        for (std::size_t i : path)
            n = &n->children().at(i);
        return result.frame(*n).value();
    }
};

Node box(double w, double h) {
    return Rectangle().frame(w, h);
}

} // namespace

TEST(LayoutEngineTest, SpacerTakesWhatTheFixedChildrenLeave) {
    ApproximateMeasurer m;
    LayoutEngine engine(m);
    Node row = HStack(VerticalAlignment::center, 10, {box(20, 20), Spacer(8), box(30, 10)}).resolved();
    // An empty proposal asks for the ideal size: three widths, 20 + 8 + 30, and two gaps of 10
    // make 78.
    EXPECT_EQ(engine.sizeThatFits(row, {}), (Size{20 + 8 + 30 + 20, 20})); // ideal: the spacer at its minimum
    Laid flexible(HStack(VerticalAlignment::center, 10, {box(20, 20), Spacer(8), box(30, 10)}), {200, 40});
    EXPECT_DOUBLE_EQ(flexible.at({0}).x, 0); // offered more, the spacer takes the rest
    EXPECT_DOUBLE_EQ(flexible.at({1}).width, 200 - 20 - 30 - 20);
    EXPECT_DOUBLE_EQ(flexible.at({2}).maxX(), 200);
    // The row is centred in the 40 points offered, and so is the 10 point box within the row: (40
    // - 10) / 2 = 15.
    EXPECT_DOUBLE_EQ(flexible.at({2}).y, 15); // centred across
}

namespace {

// Walks depth first and collects pointers into the tree, so the tree has to stay alive and
// unchanged while they are used. Backgrounds are not visited, as they hang on the modifiers and
// not on the children.
void collectTexts(const Node& node, std::vector<const Node*>& out) {
    if (node.kind() == NodeKind::text)
        out.push_back(&node);
    for (const auto& child : node.children())
        collectTexts(child, out);
}

} // namespace

// A row's texts take one line whenever it fits in what the row's other children leave: the fixed
// and the less flexible children are sized first, and the spacers take only what is left over.
TEST(LayoutEngineTest, TextsKeepOneLineWhileTheRowLeavesThemRoom) {
    // An infinite maximum makes the value's frame take the rest of the row, while the text inside
    // keeps its own width at the trailing edge.
    FlexFrame trailingFill;
    trailingFill.maxWidth = infinity;
    trailingFill.alignment = Alignment::trailing();
    struct Case {
        const char* name;
        Node row;
        double width;
    } cases[] = {
        {"a label beside a trailing value",
         HStack(VerticalAlignment::center, 10,
                {box(20, 20), Text("Background service"), Spacer(8), Text("Not running")}),
         300},
        {"a label beside a fixed button",
         HStack(VerticalAlignment::center, 10,
                {Text("Permissions and Settings"), Spacer(), Button("Open", {})}),
         300},
        {"Chinese text beside a value",
         HStack(VerticalAlignment::center, 10, {Text("未找到 · 点击查看安装方法"), Spacer(8), Text("终端")}),
         260},
        {"a label with a spacer",
         HStack(VerticalAlignment::center, 10, {Text("Sign in with your phone"), Spacer()}), 200},
        {"a label beside a value that fills the rest",
         HStack(VerticalAlignment::center, 10,
                {Text("Account owner@example.com"), Text("Paired today").frame(trailingFill)}),
         220},
        {"a title and subtitle beside a switch",
         HStack(VerticalAlignment::center, 10,
                {box(20, 20),
                 VStack(HorizontalAlignment::leading, 2,
                        {Text("Open at Login"), Text("Start with the desktop")}),
                 Spacer(8), Toggle("", Binding<bool>::constant(true), ToggleStyle::switchStyle)}),
         300},
    };
    for (auto& c : cases) {
        // The font is set on a copy of the row and flows down to the texts, which is what makes 12
        // the height of a single line below.
        Laid l(Node(c.row).font(10), {c.width, 100});
        EXPECT_LE(l.result.frame(l.root)->width, c.width) << c.name;
        std::vector<const Node*> texts;
        collectTexts(l.root, texts);
        for (const Node* text : texts) {
            const auto placed = l.result.contentFrame(*text); // a bordered button draws its own title
            if (!placed)
                continue;
            // The ideal width is that of the text when nothing limits it. A placed width equal to
            // it, with a height of 12, shows that the text was neither wrapped nor squeezed.
            const Size ideal = l.engine.sizeThatFits(*text, {});
            const Rect frame = *placed;
            EXPECT_DOUBLE_EQ(frame.width, ideal.width) << c.name << ": " << text->texts().front();
            EXPECT_DOUBLE_EQ(frame.height, 12) << c.name << ": " << text->texts().front();
        }
    }
}

TEST(LayoutEngineTest, TwoTextsThatDoNotBothFitShareTheRow) {
    // 165 and 220 points on one line, in 290 points beside the spacing: each wraps in about half.
    Laid l(
        HStack(VerticalAlignment::top, 10, {Text(std::string(30, 'a')), Text(std::string(40, 'b'))}).font(10),
        {300, 200});
    const Rect a = l.at({0}), b = l.at({1});
    EXPECT_LE(a.width + 10 + b.width, 300);
    EXPECT_GT(a.height, 12);
    EXPECT_GT(b.height, 12);
    // An even split would be 145 each. The bound of 0.45 × 290 = 130.5 leaves room for lines that
    // break short of the offered width, but not for one text starving the other.
    EXPECT_GE(std::min(a.width, b.width), 0.45 * 290);
}

TEST(LayoutEngineTest, InfiniteMaximumWidthsShareARowEqually) {
    // The braces fill the FlexFrame by position, so adding or reordering its fields would change
    // what 36 and infinity mean here.
    auto pill = [] { return Capsule().frame(FlexFrame{{}, 36, {}, infinity, {}, {}, {}}); };
    // Two gaps of 8 leave 300 of the 316 points, so each pill gets 100 and the third starts at 2 ×
    // 108 = 216.
    Laid l(HStack(VerticalAlignment::center, 8, {pill(), pill(), pill()}), {316, 36});
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_DOUBLE_EQ(l.at({i}).width, 100) << i;
    EXPECT_DOUBLE_EQ(l.at({2}).x, 216);
}

TEST(LayoutEngineTest, FlexibleFrameFollowsOfferWithinBounds) {
    // {minHeight, maxHeight, offered height, content height} -> frame height
    struct Case {
        std::optional<double> min, max, offered;
        double content, expected;
    } cases[] = {
        {44, {}, 600, 30, 44},        // a minimum lifts short content
        {44, {}, 20, 30, 44},         // and holds against a smaller offer
        {44, {}, 600, 50, 50},        // taller content keeps its own height
        {{}, infinity, 300, 30, 300}, // an infinite maximum takes the offer
        {{}, infinity, {}, 30, 30},   // and the ideal size when nothing is offered
        {{}, 100, 300, 30, 100},      // a finite maximum takes the offer up to itself
        {10, 20, 300, 30, 20},        // both bounds clamp the offer
    };
    for (const auto& c : cases) {
        FlexFrame f;
        f.minHeight = c.min;
        f.maxHeight = c.max;
        // The inner fixed frame gives the content a known height; the flexible frame goes around
        // it as the second frame, and its height is the one measured.
        Node n = Rectangle().frame(10, c.content).frame(f);
        ApproximateMeasurer m;
        LayoutEngine engine(m);
        Node r = n.resolved();
        // In the failure message -1 stands for a bound or an offer that is not set.
        EXPECT_DOUBLE_EQ(engine.sizeThatFits(r, {100.0, c.offered}).height, c.expected)
            << c.min.value_or(-1) << " " << c.max.value_or(-1) << " " << c.offered.value_or(-1);
    }
}

TEST(LayoutEngineTest, PaddingInsetsAndFixedFrameAlignsContent) {
    Laid l(
        Rectangle().frame(10, 10).padding(EdgeInsets{1, 2, 3, 4}).frame(40, 40, Alignment::bottomTrailing()),
        {40, 40});
    const Node& outer = l.root; // the frame wraps the padded rectangle
    Rect content = l.result.contentFrame(outer).value();
    // The insets run top, leading, bottom, trailing, so the padded box is 16 by 14 and sits at
    // (24, 26) in the bottom trailing corner of the 40 point frame. Adding leading 2 and top 1
    // gives (26, 27).
    EXPECT_EQ(content, (Rect{26, 27, 10, 10}));
}

TEST(LayoutEngineTest, BackgroundCoversThePaddingWhenAppliedAfterIt) {
    Node card = Text("ab").font(10).padding(10).background(RoundedRectangle(14));
    Laid l(card, {200, 200});
    Rect text = l.result.contentFrame(l.root).value();
    // The background is a node of its own, held by the modifiers, and has its own frame in the
    // result.
    Rect back = l.result.frame(l.root.modifiers().backgrounds.front()).value();
    EXPECT_DOUBLE_EQ(back.width, text.width + 20);
    EXPECT_DOUBLE_EQ(back.height, text.height + 20);
}

TEST(LayoutEngineTest, WrappingTextGrowsItsRowAndLineLimitStopsIt) {
    std::string longText(40, 'x'); // 40 × 5.5 = 220 points at 10 points
    ApproximateMeasurer m;
    LayoutEngine engine(m);
    Node wraps =
        VStack(HorizontalAlignment::leading, 2, {Text("t").font(12), Text(longText).font(10)}).resolved();
    Node limited =
        VStack(HorizontalAlignment::leading, 2, {Text("t").font(12), Text(longText).font(10).lineLimit(1)})
            .resolved();
    Size wrapped = engine.sizeThatFits(wraps, {100.0, std::nullopt});
    Size single = engine.sizeThatFits(limited, {100.0, std::nullopt});
    EXPECT_DOUBLE_EQ(single.height, 15 + 2 + 12);
    // The 220 points need three lines in a width of 100, and the title's line at 12 points is 15
    // high: 15 + 2 + 36 = 53.
    EXPECT_DOUBLE_EQ(wrapped.height, 15 + 2 + 3 * 12);
    EXPECT_LE(wrapped.width, 100);
}

TEST(LayoutEngineTest, ScrollContentHasItsOwnCoordinateSpace) {
    std::vector<Node> rows;
    for (int i = 0; i < 10; ++i)
        rows.push_back(box(50, 30));
    Laid l(ScrollView(VStack(HorizontalAlignment::leading, 0, rows)).frame(100, 120), {100, 120});
    const Node& scroll = l.root;
    // The content is as wide as the viewport although the rows are 50 wide, and as tall as its ten
    // rows, well past the 120 points that show.
    EXPECT_EQ(l.result.scrollContentSize(scroll), (Size{100, 300}));
    const Node& stack = scroll.children().front();
    // The last row's y is counted from the top of the content, 9 × 30, and not from the viewport.
    EXPECT_DOUBLE_EQ(l.result.frame(stack.children().at(9)).value().y, 270);
}

namespace {

/// A host that keeps one state per lazy node and shows a fixed part of every scroll view's content.
struct FixedViewport : LazyLayoutHost {
    Point offset;
    // Keyed by node address, so a tree has to stay where it is between layouts for its rows to be
    // found again.
    std::unordered_map<const Node*, LazyRows> rows;
    // The state is created on first request. The pointer stays valid when more nodes are added,
    // because an unordered_map does not move its elements.
    LazyRows* rowsFor(const Node& lazy) override { return &rows[&lazy]; }
    std::optional<Point> scrollOffset(const Node&) override { return offset; }
};

Node rowsOf(std::size_t count, double height) {
    std::vector<Node> rows;
    // The identities r0, r1 and so on let a test name a row, as the scroll target does.
    for (std::size_t i = 0; i < count; ++i)
        rows.push_back(box(50, height).id("r" + std::to_string(i)));
    return ScrollView(LazyVStack(HorizontalAlignment::leading, 0, std::move(rows)));
}

} // namespace

TEST(LayoutEngineTest, LazyStackPlacesOnlyTheRowsNearTheViewportAndKeepsTheirHeights) {
    ApproximateMeasurer m;
    FixedViewport host;
    // The viewport is 100 high, so the band reaches 200 points beyond it on both sides: 1000 - 200
    // to 1100 + 200.
    host.offset = {0, 1000};
    Node tree = rowsOf(1000, 20).resolved();
    const Node& lazy = tree.children().front();
    LayoutEngine engine(m);
    engine.setLazyHost(&host);
    LayoutResult first = engine.layout(tree, {200, 100});
    LazyRows& state = host.rows[&lazy];
    // Nothing was measured before: the rows above count at the fallback height, 44, so the band
    // 800..1300 starts at row 18.
    ASSERT_FALSE(state.realised.empty());
    // Row 18 spans 18 × 44 = 792 to 836 and so is the first to reach into the band at 800.
    EXPECT_EQ(state.realised.front(), 18u);
    EXPECT_TRUE(state.changed);
    // The next layout counts every row at the measured 20 points: rows 40 to 65 cover 800..1300.
    state.changed = false;
    // A new engine with the same host shows that the measured heights live in the host's state,
    // not in the engine. The flag was cleared by hand, so what it says afterwards comes from this
    // layout alone.
    LayoutEngine second(m);
    second.setLazyHost(&host);
    LayoutResult r = second.layout(tree, {200, 100});
    EXPECT_EQ(state.realised.front(), 39u); // its bottom edge, 800, touches the band
    EXPECT_EQ(state.realised.back(), 65u);
    // Rows 43 to 65 are measured for the first time here, yet nothing changed: they turn out at
    // the 20 points they were already counted at.
    EXPECT_FALSE(state.changed);
    EXPECT_EQ(r.frame(lazy.children()[40]), (Rect{0, 800, 50, 20}));
    EXPECT_FALSE(r.frame(lazy.children()[10]));
    // 1000 × 20, although fewer than 50 rows have been measured: the remaining rows count at the
    // measured height and no longer at 44.
    EXPECT_EQ(r.scrollContentSize(tree), (Size{200, 20000}));
    // Both bands keep their measurements: rows 18 to 42 (placed at 20 points once measured), then 39 to 65.
    EXPECT_EQ(state.measured.size(), 25u + 27u - 4u);
}

namespace {

// Counts the calls for text sizes and passes them on, so the sizes are those of the plain
// measurer. The counter is mutable because the overridden method is const.
struct CountingTextMeasurer : ApproximateMeasurer {
    mutable int texts = 0;
    Size text(const Node& node, Proposal proposal) const override {
        ++texts;
        return ApproximateMeasurer::text(node, proposal);
    }
};

} // namespace

TEST(LayoutEngineTest, MemoKeepsTheSizesOfOneTreeButNotThoseThatFollowTheLazyRows) {
    CountingTextMeasurer m;
    FixedViewport host;
    std::vector<Node> rows;
    for (int i = 0; i < 200; ++i)
        rows.push_back(Text("row " + std::to_string(i)).id("r" + std::to_string(i)));
    std::vector<Node> column;
    column.push_back(Text("header"));
    column.push_back(ScrollView(LazyVStack(HorizontalAlignment::leading, 0, std::move(rows))));
    const Node tree = VStack(HorizontalAlignment::leading, 0, std::move(column)).resolved();
    const Node& scroll = tree.children().at(1);
    const Node& lazy = scroll.children().front();
    LayoutEngine::SizeMemo memo;
    auto layOut = [&] {
        // A new engine is made for each layout; just the memo, the host and the tree carry over,
        // so saved measurements must come from them.
        LayoutEngine engine(m);
        engine.setLazyHost(&host);
        engine.setMemo(&memo);
        return engine.layout(tree, {200, 300});
    };
    const LayoutResult first = layOut();
    const int measuredFirst = m.texts;
    ASSERT_GT(measuredFirst, 0);
    ASSERT_GT(memo.size(), 0u);
    const double rowHeight = first.frame(lazy.children()[0]).value().height;
    // Rows not measured yet counted at 44 points; the next layout counts them at the measured height,
    // which only a size measured anew shows. The texts are not measured again.
    const LayoutResult second = layOut();
    // An equal count means that the second layout took the sizes of its texts from what the first
    // one kept.
    EXPECT_EQ(m.texts, measuredFirst);
    // The size of the lazy content must not come from the memo, or the scroll view would keep the
    // total that was estimated with 44 point rows.
    EXPECT_NE(first.scrollContentSize(scroll), second.scrollContentSize(scroll));
    EXPECT_DOUBLE_EQ(second.scrollContentSize(scroll).value().height, 200 * rowHeight);
    EXPECT_EQ(second.frame(tree.children()[0]), first.frame(tree.children()[0]));
    // A cleared memo (the host's next tree) measures everything again.
    memo.clear();
    layOut();
    EXPECT_GT(m.texts, measuredFirst);
}

TEST(LayoutEngineTest, LazyRowsAreKeyedByIdentityAndTheirOrderAmongRepeats) {
    std::vector<Node> rows{Text("a").id("x"), Text("b"), Text("c").id("x"), Text("d").id("y")};
    // A row with an identity is keyed by it, \x1f and its count among equal identities, so the two
    // x rows differ. A row without one gets \x1e and its position. The literals are split because
    // a hex escape swallows the hex digits that follow: "\x1f0" would be read as one escape.
    EXPECT_EQ(LazyRows::keys(rows), (std::vector<std::string>{"x\x1f"
                                                              "0",
                                                              "\x1e"
                                                              "1",
                                                              "x\x1f"
                                                              "1",
                                                              "y\x1f"
                                                              "0"}));
}

TEST(LayoutEngineTest, ScrollTargetIsPlacedWhereverItIs) {
    ApproximateMeasurer m;
    FixedViewport host;
    host.offset = {0, 0};
    Node tree = rowsOf(500, 20).resolved();
    const Node& lazy = tree.children().front();
    // The state is put in place before the first layout, so the engine finds the target there. At
    // the fallback height row 400 starts near 17600, far below a viewport that stands at the top.
    host.rows[&lazy].target = "r400";
    LayoutEngine engine(m);
    engine.setLazyHost(&host);
    LayoutResult r = engine.layout(tree, {200, 100});
    EXPECT_TRUE(r.frame(lazy.children()[400]));
    // Placing the target does not place the rows between it and the viewport.
    EXPECT_FALSE(r.frame(lazy.children()[300]));
}

TEST(LayoutEngineTest, LazyStackWithoutHostOrScrollViewPlacesEveryRow) {
    Laid laid(LazyVStack(HorizontalAlignment::leading, 4, {box(10, 10), box(20, 30)}), {100, 100});
    // The stack is 20 wide and 10 + 4 + 30 = 44 high, so in 100 by 100 it starts at (40, 28). The
    // second row follows at 28 + 10 + 4 = 42.
    EXPECT_EQ(laid.at({0}), (Rect{40, 28, 10, 10})); // the stack, 20 wide, is centred
    EXPECT_EQ(laid.at({1}), (Rect{40, 42, 20, 30}));
}

TEST(LayoutEngineTest, ViewThatFitsShowsTheFirstCandidateThatFits) {
    struct Case {
        double height;
        std::size_t chosen;
    };
    // A height of 79 just misses the first candidate, 80 high. At 10 not even the smallest fits,
    // and the last candidate is shown all the same. Candidates that were not chosen have no frame.
    for (const Case c : {Case{100, 0}, Case{79, 1}, Case{30, 2}, Case{10, 2}}) {
        Laid laid(ViewThatFits(Axis::vertical, {box(10, 80), box(10, 40), box(10, 20)}), {50, c.height});
        for (std::size_t i = 0; i < 3; ++i)
            EXPECT_EQ(laid.result.frame(laid.root.children()[i]).has_value(), i == c.chosen)
                << "height " << c.height << " candidate " << i;
    }
}

TEST(LayoutEngineTest, LineBoundsKeepTheLeastLinesAndCutAtTheMost) {
    struct Case {
        std::string text;
        double lines;
    };
    // The seven lines are cut to five, 60 points high, while one and three lines lie within the
    // bounds and keep their own height.
    for (const Case& c : {Case{"a", 1}, Case{"a\nb\nc", 3}, Case{"1\n2\n3\n4\n5\n6\n7", 5}}) {
        Laid laid(Text(c.text).lineLimit(1, 5).font(10), {300, 300});
        EXPECT_EQ(laid.at({}).height, 12 * c.lines) << c.text;
    }
    // One line of text still reserves the minimum of three: 3 × 12 = 36.
    Laid tall(Text("a").lineLimit(3, 5).font(10), {300, 300});
    EXPECT_EQ(tall.at({}).height, 36);
}
