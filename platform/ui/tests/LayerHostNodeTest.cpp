/*
 * Checks that a layer host node carries its identity, its size and a resting child without needing
 * a layer source. One test inspects the tree, the other lays it out in a row. A counter raised by
 * the factory shows whether a source was made.
 */
#include "platform/ui/LayerSource.hpp"
#include "platform/ui/LayoutEngine.hpp"
#include "platform/ui/ViewInspector.hpp"
#include "platform/ui/Views.hpp"

#include <gtest/gtest.h>

using namespace zentrova::ui;

namespace {

class InertLayerSource final : public LayerSource {
public:
    const Layer& rootLayer() const override { return root; }
    double mediaTime() const override { return 0; }
    bool isAnimating() const override { return false; }
    void setFrozen(bool) override {}
    Layer root;
};

// The factory keeps a reference to `made`, so the counter must outlive the node and its copies.
Node layerHostWithRestingText(int& made) {
    return LayerHost(
        "figure", {24, 24},
        [&made] {
            ++made;
            return std::make_shared<InertLayerSource>();
        },
        [](LayerSource&) {}, Text("at rest"));
}

} // namespace

TEST(LayerHostNodeTest, InspectorSeesTheIdentityAndTheRestingPictureWithoutMakingTheSource) {
    int made = 0;
    ViewInspector inspector{VStack({Text("above"), layerHostWithRestingText(made)})};
    const auto hosts = inspector.root().findAll(NodeKind::layerHost);
    ASSERT_EQ(hosts.size(), 1u);
    EXPECT_EQ(hosts[0].node().modifiers().identity, "figure");
    EXPECT_EQ(hosts[0].texts(), std::vector<std::string>{"at rest"});
    EXPECT_NE(inspector.dump().find("layerHost size=24x24"), std::string::npos) << inspector.dump();
    EXPECT_EQ(made, 0);
}

TEST(LayerHostNodeTest, TakesItsOwnSize) {
    int made = 0;
    ApproximateMeasurer measurer;
    LayoutEngine engine(measurer);
    // The spacer can absorb spare width, so of the 200 points offered the host still takes its own
    // 24.
    const Node root =
        HStack(VerticalAlignment::top, 0, {layerHostWithRestingText(made), Spacer(0)}).resolved();
    const auto result = engine.layout(root, {200, 100});
    const auto frame = result.frame(root.children().at(0));
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->width, 24);
    EXPECT_EQ(frame->height, 24);
}
