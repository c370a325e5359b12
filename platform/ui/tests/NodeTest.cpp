/*
 * Covers how nodes are put together before layout. Modifiers either join a node or wrap it in a
 * group, depending on the order of the calls. Resolving then hands the environment down, replaces
 * views by their bodies and tidies up the children. Copies of a node are independent in their
 * modifiers, yet copies of a resolved lazy node share the rows built so far. The lazy tests count
 * calls through shared counters to show when rows are made.
 */
#include "platform/ui/Views.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace zentrova::ui;

namespace {

// A view is a plain type with a `body` that takes the environment. Dark mode shows in the text and
// reduced motion in the font size, so a test can tell which environment the body was given.
struct Badge {
    std::string text;
    Node body(const Environment& env) const {
        return Text(text + (env.dark() ? " (dark)" : "")).font(env.reduceMotion ? 9 : 10);
    }
};

} // namespace

TEST(NodeTest, ModifiersLayerInTheOrderOfTheCalls) {
    // A background after padding covers the padding: one node holds both.
    Node covered = Text("a").padding(4).background(Rectangle());
    EXPECT_EQ(covered.kind(), NodeKind::text);
    EXPECT_EQ(covered.modifiers().padding, EdgeInsets::all(4));
    EXPECT_EQ(covered.modifiers().backgrounds.size(), 1u);

    // Padding after a background goes outside it: the node is wrapped.
    Node outside = Text("a").background(Rectangle()).padding(4);
    ASSERT_EQ(outside.kind(), NodeKind::group);
    EXPECT_EQ(outside.modifiers().padding, EdgeInsets::all(4));
    // The wrapping group holds just the padding, and the background stays on the inner node. With
    // both on one node this would look the same as the first case, where the background covers the
    // padding.
    EXPECT_TRUE(outside.modifiers().backgrounds.empty());
    EXPECT_EQ(outside.children().at(0).modifiers().backgrounds.size(), 1u);

    // Opacity applies to what came before it, background included; a later frame goes outside.
    Node faded = Text("a").background(Rectangle()).opacity(0.5).frame(20, 20);
    ASSERT_EQ(faded.kind(), NodeKind::group);
    // The opacity sits on the inner node, within the later frame.
    EXPECT_EQ(faded.children().at(0).modifiers().opacity, 0.5);

    // A second frame wraps the first; the identity stays outermost for list matching.
    Node framed = Text("a").id("row").frame(10, 10).frame(FlexFrame{{}, {}, {}, infinity, {}, {}, {}});
    EXPECT_EQ(framed.kind(), NodeKind::group);
    EXPECT_EQ(framed.modifiers().identity, "row");
    // The identity moves from the inner node to the new wrapper instead of being copied. A list
    // looking at the outer node finds it there, and it does not occur twice.
    EXPECT_FALSE(framed.children().at(0).modifiers().identity);
}

TEST(NodeTest, EnvironmentFlowsDownUntilANodeSetsItsOwn) {
    Node tree =
        VStack(
            {
                Text("inherits"),
                Text("own").font(Font::system(12, FontWeight::bold)).foreground(Color::role(ColorRole::red)),
                Button([] {}, Text("label")),
            })
            .font(Font::system(11))
            .fontWeight(FontWeight::semibold)
            .foreground(Color::white())
            .disabled()
            .resolved();
    const auto& kids = tree.children();
    // The size and the weight were set by separate calls on the stack and arrive merged in one
    // font.
    EXPECT_EQ(kids[0].environment().font, Font::system(11, FontWeight::semibold));
    EXPECT_EQ(kids[0].environment().foreground, Color::white());
    EXPECT_EQ(kids[1].environment().font, Font::system(12, FontWeight::bold));
    EXPECT_EQ(kids[1].environment().foreground, Color::role(ColorRole::red));
    // The button's label is a child node, so the disabled state set on the stack passes through
    // the button to reach it.
    EXPECT_TRUE(kids[2].children()[0].environment().disabled);
    EXPECT_FALSE(Text("x").disabled(false).resolved().environment().disabled);
}

TEST(NodeTest, ResolvingExpandsViewsSplicesBareGroupsAndDropsEmptyNodes) {
    Environment env;
    env.reduceMotion = true;
    Node tree = VStack({
                           Badge{"a"},
                           Node(Badge{"b"}).colorScheme(ColorScheme::dark),
                           Group({Text("c"), Text("d")}),
                           Node(),
                       })
                    .resolved(env);
    // Four children out of four entries, but not one for one: the group without modifiers gives
    // way to its two texts, and the empty node is gone.
    ASSERT_EQ(tree.children().size(), 4u);
    EXPECT_EQ(tree.children()[0].contentAs<TextContent>()->string, "a");
    EXPECT_EQ(tree.children()[0].environment().font.size, 9); // the body read the environment
    // A view with modifiers keeps them on a group around its body, which sees them too.
    EXPECT_EQ(tree.children()[1].kind(), NodeKind::group);
    // The dark scheme was set on the node around the view, so it has to be in the environment
    // before the body is called.
    EXPECT_EQ(tree.children()[1].texts(), std::vector<std::string>{"b (dark)"});
    EXPECT_EQ(tree.texts(), (std::vector<std::string>{"a", "b (dark)", "c", "d"}));
}

TEST(NodeTest, TextsSkipHiddenNodesAndOnRequestThoseHiddenFromAssistiveTechnology) {
    Node tree =
        HStack({Text("shown"), Text("gone").hidden(), Symbol("x"), Text("decor").accessibilityHidden()})
            .resolved();
    // The symbol adds no text. Text hidden just from assistive technology is still listed by
    // default, and passing false leaves it out.
    EXPECT_EQ(tree.texts(), (std::vector<std::string>{"shown", "decor"}));
    EXPECT_EQ(tree.texts(false), std::vector<std::string>{"shown"});
}

TEST(NodeTest, CopiesKeepTheirOwnModifiersWhicheverOfThemChanges) {
    // Copies share their modifiers until one of them changes: the change never reaches the other.
    const Node original = Text("a").padding(4).accessibilityIdentifier("first").background(Rectangle());
    // Each case pairs a change with a check that recognises it, so one loop can assert that the
    // result has the change and that neither source does.
    struct Case {
        const char* name;
        std::function<Node(Node)> change;
        std::function<bool(const Node&)> changed;
    };
    const std::vector<Case> cases = {
        {"identifier", [](Node n) { return std::move(n).accessibilityIdentifier("second"); },
         [](const Node& n) { return n.modifiers().accessibility.identifier == "second"; }},
        {"identity", [](Node n) { return std::move(n).id("row"); },
         [](const Node& n) { return n.modifiers().identity == "row"; }},
        {"background layer", [](Node n) { return std::move(n).background(Circle()); },
         [](const Node& n) { return n.modifiers().backgrounds.size() == 2; }},
        {"resolving the layers", [](Node n) { return n.resolved(); },
         [](const Node& n) { return n.modifiers().backgrounds.at(0).isResolved(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Node copy = original;
        // The change takes its node by value, so `copy` and `original` both still share modifiers
        // with the node being changed. Writing in place without separating them first would show
        // up in both.
        const Node result = c.change(copy);
        EXPECT_TRUE(c.changed(result));
        EXPECT_FALSE(c.changed(original));
        EXPECT_FALSE(c.changed(copy));
        EXPECT_EQ(original.modifiers().accessibility.identifier, "first");
        EXPECT_EQ(original.modifiers().padding, EdgeInsets::all(4));
        ASSERT_EQ(original.modifiers().backgrounds.size(), 1u);
        // Resolving also resolves the background nodes inside the modifiers, so it must separate
        // the shared modifiers like the other changes do.
        EXPECT_FALSE(original.modifiers().backgrounds[0].isResolved());
    }
    // A node without modifiers reads the defaults.
    EXPECT_EQ(Node().modifiers().opacity, 1);
    EXPECT_FALSE(Text("b").modifiers().identity.has_value());
}

namespace {

struct CountedLazyRow {
    int number;
    // The counter is shared, so copies of the view add to the same number, and the const `body`
    // can raise it because only the pointer is const.
    std::shared_ptr<int> built;
    Node body(const Environment&) const {
        ++*built;
        return Text("row " + std::to_string(number));
    }
};

} // namespace

TEST(NodeTest, LazyRowsAreResolvedOnlyWhenAskedFor) {
    auto built = std::make_shared<int>(0);
    auto made = std::make_shared<int>(0);
    enum class Form { stackOfNodes, listOfNodes, stackOfBuilder, listOfBuilder };
    for (Form form : {Form::stackOfNodes, Form::listOfNodes, Form::stackOfBuilder, Form::listOfBuilder}) {
        SCOPED_TRACE(static_cast<int>(form));
        *built = 0;
        *made = 0;
        // Two of the forms receive ready nodes, the other two a source with identities and a build
        // function. Both inputs are declared, but one of them stays empty of rows.
        const bool builder = form == Form::stackOfBuilder || form == Form::listOfBuilder;
        std::vector<Node> rows;
        RowSource source;
        for (int i = 0; i < 100; ++i) {
            if (builder)
                source.identities.emplace_back("r" + std::to_string(i));
            else
                rows.push_back(Node(CountedLazyRow{i, built}).id("r" + std::to_string(i)));
        }
        // The builder's rows take their identity from the source, not from `build`.
        source.build = [built, made](std::size_t i) {
            // Counts calls of the builder, whereas `built` counts calls of a row's body. Both
            // pointers are captured by value, so the function stays usable after the source is
            // moved into the node.
            ++*made;
            return Node(CountedLazyRow{static_cast<int>(i), built});
        };
        Node lazy;
        switch (form) {
        case Form::stackOfNodes:
            lazy = LazyVStack(std::move(rows));
            break;
        case Form::listOfNodes:
            // A list of ready nodes has to be asked to be lazy. One made from a row source, below,
            // is lazy without the call.
            lazy = List(std::move(rows)).lazy();
            break;
        case Form::stackOfBuilder:
            lazy = LazyVStack(HorizontalAlignment::leading, 0, std::move(source));
            break;
        case Form::listOfBuilder:
            lazy = List(std::move(source));
            break;
        }
        const Node resolved = std::move(lazy).font(9).resolved();
        EXPECT_EQ(*built, 0);
        EXPECT_EQ(*made, 0);
        ASSERT_EQ(resolved.rowCount(), 100u);
        // Identities are known without building a row, so row 42 can be found by name while both
        // counters are still 0.
        EXPECT_EQ(resolved.rowIdentity(42), "r42");
        EXPECT_FALSE(resolved.rowIsBuilt(42));
        // Asking for a row builds just that row and keeps it. The reference stays good while the
        // remaining rows are built further down.
        const Node& row = resolved.row(42);
        EXPECT_EQ(*built, 1);
        EXPECT_EQ(*made, builder ? 1 : 0);
        EXPECT_TRUE(resolved.rowIsBuilt(42));
        EXPECT_EQ(&resolved.row(42), &row) << "built once, kept in place";
        EXPECT_EQ(row.texts(), std::vector<std::string>{"row 42"});
        EXPECT_EQ(row.modifiers().identity, "r42");
        EXPECT_EQ(row.environment().font.size, 9) << "in the lazy node's environment";
        // Copies share what was built; the children are every row, the same nodes.
        const Node copy = resolved;
        EXPECT_EQ(&copy.row(42), &row);
        EXPECT_EQ(*built, 1);
        // Asking for the children builds the 99 rows still missing. Row 42 is not built again, so
        // the count ends at 100, and its address stays the same.
        ASSERT_EQ(resolved.children().size(), 100u);
        EXPECT_EQ(*built, 100);
        EXPECT_EQ(*made, builder ? 100 : 0);
        EXPECT_EQ(&resolved.children()[42], &row);
        // Resolved again in another environment, the rows are made anew from the views.
        const Node again = resolved.resolved(Environment::darkAppearance());
        // The new tree has rows of its own, built from the views with the dark environment, so the
        // rows of the first tree keep their light one.
        EXPECT_NE(&again.row(7), &resolved.row(7));
        EXPECT_TRUE(again.row(7).environment().dark());
        EXPECT_FALSE(resolved.row(7).environment().dark());
        EXPECT_EQ(again.row(7).texts(), std::vector<std::string>{"row 7"});
    }
}

TEST(NodeTest, RowBuilderRowsBeforeResolvingAreViewsAndEmptyRowsKeepTheirPlace) {
    RowSource source;
    source.identities = {std::string("a"), std::nullopt, std::string("c")};
    // Both branches are spelled as Node because the conditional needs one common type. Row 1 is
    // empty and has no identity either.
    source.build = [](std::size_t i) { return i == 1 ? Node() : Node(Text("row " + std::to_string(i))); };
    const Node lazy = LazyVStack(HorizontalAlignment::leading, 4, std::move(source));
    // Not resolved: the rows are what the builder made, with their identities.
    ASSERT_EQ(lazy.children().size(), 3u);
    EXPECT_EQ(lazy.children()[0].kind(), NodeKind::text);
    EXPECT_EQ(lazy.children()[0].modifiers().identity, "a");
    // Rows taken from an unresolved node are not resolved themselves, so they carry no environment
    // from the stack yet.
    EXPECT_FALSE(lazy.children()[0].isResolved());
    EXPECT_FALSE(lazy.rowIdentity(1).has_value());
    // Resolved: the empty row stays a row of its own (it takes no room), the others keep their order.
    const Node resolved = lazy.resolved();
    // An ordinary stack drops an empty node when it resolves. Here the row must remain, since rows
    // are addressed by index: dropping row 1 would put "row 2" in its place and shift the
    // identities.
    ASSERT_EQ(resolved.rowCount(), 3u);
    EXPECT_TRUE(resolved.row(1).isEmpty());
    EXPECT_EQ(resolved.row(2).texts(), std::vector<std::string>{"row 2"});
    EXPECT_EQ(resolved.texts(), (std::vector<std::string>{"row 0", "row 2"}));
}
