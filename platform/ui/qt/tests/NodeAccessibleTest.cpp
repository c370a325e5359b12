/*
 * Reaches node widgets through Qt's accessibility interfaces, as an assistive tool would, and
 * checks which of them offer a press and when that press runs. Each test builds a HostedView,
 * looks up a widget by its accessibility identifier and asks for its action interface. A press
 * only takes effect once events are processed, so the tests drain the event loop before they count
 * presses.
 */
#include "platform/ui/qt/NodeAccessible.hpp"

#include "platform/ui/Views.hpp"
#include "platform/ui/qt/HostedView.hpp"
#include "platform/ui/qt/TreeView.hpp"
#include "platform/ui/qt/tests/OffscreenDesktop.hpp"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QPointer>
#include <gtest/gtest.h>

using namespace zentrova::ui;
using namespace zentrova::ui::qt;

namespace {

// The application is set up once for the suite, before any widget exists. Draining events after
// each test keeps its queued work from running into the next one.
class NodeAccessibleTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { OffscreenDesktop::use(); }
    void TearDown() override { DesktopApplication::processEvents(); }
};

Environment calmEnvironment() {
    Environment e;
    e.reduceMotion = true;
    return e;
}

// Returns null when no widget has the id or the widget has no accessible interface. Qt owns the
// returned interface, so callers must not delete it, nor use it once the widget is gone.
QAccessibleActionInterface* accessibleActionsOf(HostedView& view, const std::string& id) {
    QWidget* widget = static_cast<TreeView*>(view.nativeWidget())->widgetFor(id);
    if (widget == nullptr)
        return nullptr;
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    return accessible != nullptr ? accessible->actionInterface() : nullptr;
}

} // namespace

TEST_F(NodeAccessibleTest, OnlyANodeThatAClickWorksOffersThePressAction) {
    int presses = 0;
    HostedView view(
        [&](const Environment&) {
            return VStack({
                Button([&] { ++presses; }, Text("加一").padding(6)).accessibilityIdentifier("plus"),
                Button([&] { ++presses; }, Text("停用").padding(6)).accessibilityIdentifier("off").disabled(),
                Text("说明").accessibilityIdentifier("label"),
            });
        },
        calmEnvironment());
    view.resize({200, 120});
    const struct {
        const char* id;
        bool pressable;
    } cases[] = {{"plus", true}, {"off", false}, {"label", false}};
    for (const auto& c : cases) {
        auto* actions = accessibleActionsOf(view, c.id);
        // The disabled button and the plain label must have an action interface too. They differ
        // from the live button in the action names it lists.
        ASSERT_NE(actions, nullptr) << c.id;
        EXPECT_EQ(actions->actionNames().contains(QAccessibleActionInterface::pressAction()), c.pressable)
            << c.id;
        // Pressing where nothing is pressable does nothing.
        actions->doAction(QAccessibleActionInterface::pressAction());
        DesktopApplication::processEvents();
    }
    // Three presses were requested, one for each case, and only the one on "plus" may count.
    EXPECT_EQ(presses, 1);
}

TEST_F(NodeAccessibleTest, PressRunsTheActionOnceAfterTheRequestEvenWhenItRemovesTheButton) {
    State<int> presses(0);
    HostedView view(
        [&](const Environment&) {
            if (presses.get() > 0)
                return VStack({Text("已解除").accessibilityIdentifier("done")});
            return VStack({Button([&] { presses.set(presses.get() + 1); }, Text("解除绑定").padding(6))
                               .accessibilityIdentifier("unbind")});
        },
        calmEnvironment());
    view.resize({200, 80});
    // A QPointer turns null when its widget is destroyed, which lets the test see whether the
    // button outlived the request.
    QPointer<QWidget> button = static_cast<TreeView*>(view.nativeWidget())->widgetFor("unbind");
    auto* actions = accessibleActionsOf(view, "unbind");
    ASSERT_NE(actions, nullptr);
    // The bridge answers the request before the action replaces the tree (and with it the button
    // and its interface).
    actions->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(presses.get(), 0);
    EXPECT_FALSE(button.isNull());
    // The order matters: this pass runs the queued press, update() brings the tree in line with
    // the new state, and the second pass lets work left over from the replacement finish.
    DesktopApplication::processEvents();
    view.update();
    DesktopApplication::processEvents();
    EXPECT_EQ(presses.get(), 1);
    EXPECT_EQ(static_cast<TreeView*>(view.nativeWidget())->widgetFor("unbind"), nullptr);
    EXPECT_NE(static_cast<TreeView*>(view.nativeWidget())->widgetFor("done"), nullptr);
}
