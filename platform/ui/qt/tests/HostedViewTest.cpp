/*
 * Runs hosted views and their tree view on an offscreen desktop and checks layout, clicks,
 * accessibility, text input, widget reuse, animation, alerts, image output and rebuilds that
 * arrive at awkward moments. Most tests give a HostedView a closure that reads State values,
 * change those values, and look up frames or widgets by accessibility identifier; the last two set
 * resolved trees on a TreeView directly. Queued work runs when the test processes events, so the
 * order of setting state, updating, resizing and processing events is part of what the later tests
 * check.
 */
#include "platform/ui/qt/HostedView.hpp"

#include "platform/runtime/MainQueue.hpp"
#include "platform/ui/Views.hpp"
#include "platform/ui/qt/QtMenus.hpp"
#include "platform/ui/qt/TreeView.hpp"
#include "platform/ui/qt/tests/OffscreenDesktop.hpp"
#include "testing/TestEnvironment.hpp"

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QScrollArea>
#include <QScrollBar>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using namespace zentrova::ui;
using namespace zentrova::ui::qt;

namespace {

class HostedViewTest : public ::testing::Test {
protected:
    // Once for the suite, before a test builds a widget: Qt needs its application object first.
    static void SetUpTestSuite() { OffscreenDesktop::use(); }
    // Runs after the test body has returned and its locals are gone, so events one test leaves
    // behind are handled before the next test starts.
    void TearDown() override { DesktopApplication::processEvents(); }
};

// An environment with reduced motion, for tests that read the result right after a change without
// waiting for an animation.
Environment still() {
    Environment e;
    e.reduceMotion = true;
    return e;
}

} // namespace

TEST_F(HostedViewTest, PlacesWidgetsWhereTheLayoutPutsThem) {
    HostedView view(
        [](const Environment&) {
            return VStack(HorizontalAlignment::leading, 4,
                          {
                              Rectangle().frame(40, 20).accessibilityIdentifier("a"),
                              HStack(VerticalAlignment::center, 0,
                                     {Rectangle().frame(10, 10), Spacer(0),
                                      Circle().frame(16, 16).accessibilityIdentifier("b")})
                                  .frame(100, std::nullopt),
                          })
                .padding(10);
        },
        still());
    view.resize({200, 100});
    Size ideal = view.idealSize();
    // Width: the 100 wide row plus 10 of padding on each side. Height: the 20 high rectangle, 4 of
    // spacing, 16 for the circle (the tallest thing in the row) and 20 of padding, 60 in all.
    EXPECT_EQ(ideal, (Size{120, 20 + 4 + 16 + 20}));
    // The content is centred in the larger view: (200 - 120) / 2 = 40, (100 - 60) / 2 = 20.
    EXPECT_EQ(view.frameOf("a"), (Rect{50, 30, 40, 20}));
    // The spacer takes what the row has left, 100 - 10 - 16 = 74, which pushes the circle to the
    // row's right end: x is 134. The row starts below the rectangle and the spacing, 30 + 20 + 4 =
    // 54.
    EXPECT_EQ(view.frameOf("b"), (Rect{50 + 100 - 16, 30 + 24, 16, 16}));
}

TEST_F(HostedViewTest, ClickRunsTheActionAndTheViewFollowsTheModel) {
    // Declared before the view, whose closures hold both by reference: locals are destroyed in
    // reverse order, so the view goes first.
    State<int> count(0);
    State<bool> disabled(false);
    HostedView view(
        [&](const Environment&) {
            return VStack({
                Text("点了 " + std::to_string(count.get()) + " 次").accessibilityIdentifier("label"),
                Button([&] { count.set(count.get() + 1); }, Text("加一").padding(6))
                    .accessibilityIdentifier("plus")
                    .disabled(disabled.get()),
            });
        },
        still());
    view.resize({200, 80});
    // The test neither updates the view nor processes events between these clicks and the check of
    // the label, so the new text has to come from the click and the state change themselves.
    ASSERT_TRUE(view.click("plus"));
    ASSERT_TRUE(view.click("plus"));
    EXPECT_EQ(count.get(), 2);
    EXPECT_EQ(view.accessibleDescription("label"), "点了 2 次");

    disabled.set(true);
    view.update();
    EXPECT_FALSE(view.isEnabled("plus"));
    // What click() answers for a disabled button is left open here; the rule is that the action
    // does not run, so the count stays at 2.
    view.click("plus");
    EXPECT_EQ(count.get(), 2);
}

TEST_F(HostedViewTest, AccessibleNameIsTheIdentifierAndDescriptionTheLabel) {
    HostedView view(
        [](const Environment&) {
            return HStack({Text("设置"), Text("已开启")})
                .accessibilityElement(AccessibilityChildren::combine)
                .accessibilityIdentifier("zentrova.menubar.row.settings");
        },
        still());
    view.resize({200, 40});
    auto* widget = static_cast<TreeView*>(view.nativeWidget())->widgetFor("zentrova.menubar.row.settings");
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->objectName().toStdString(), "zentrova.menubar.row.settings");
    EXPECT_EQ(view.accessibleName("zentrova.menubar.row.settings"), "zentrova.menubar.row.settings");
    // Combining joins the texts of the two children with a comma and a space, while the name stays
    // the identifier, so a lookup by name does not depend on the interface language.
    EXPECT_EQ(view.accessibleDescription("zentrova.menubar.row.settings"), "设置, 已开启");
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(widget);
    EXPECT_EQ(a->childCount(), 0); // merged children are not exposed
}

TEST_F(HostedViewTest, TextInputKeepsItsWidgetAndWritesTheBinding) {
    State<std::string> text("");
    HostedView view(
        [&](const Environment&) {
            return VStack({
                TextField("邮箱", text.binding()).accessibilityIdentifier("email"),
                Text(text.get().empty() ? "空" : "有内容").accessibilityIdentifier("state"),
            });
        },
        still());
    view.resize({240, 80});
    auto* tree = static_cast<TreeView*>(view.nativeWidget());
    // Kept to compare after the edit: typing changes the state, which changes the other text in
    // the same stack, and that rebuild must not replace the field being typed in.
    auto* field = qobject_cast<QLineEdit*>(tree->widgetFor("email"));
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->placeholderText().toStdString(), "邮箱");
    field->setFocus();
    field->setCursorPosition(0);
    field->insert("a@b.c"); // a user's typing emits textEdited
    emit field->textEdited(field->text());
    DesktopApplication::processEvents();
    EXPECT_EQ(text.get(), "a@b.c");
    EXPECT_EQ(tree->widgetFor("email"), field);
    // The cursor started at 0 and five characters went in, so it stands after the last one; a
    // field made anew would have lost it.
    EXPECT_EQ(field->cursorPosition(), 5);
    EXPECT_EQ(view.accessibleDescription("state"), "有内容");
}

TEST_F(HostedViewTest, KeyedRowsKeepTheirWidgetsWhenReordered) {
    State<std::vector<std::string>> rows(std::vector<std::string>{"a", "b", "c"});
    HostedView view(
        [&](const Environment&) {
            std::vector<Node> children;
            // The id is the row's own text, not its position, and that is what lets a row be
            // matched with its widget after a move.
            for (const auto& r : rows.get())
                children.push_back(Text(r).frame(50, 20).accessibilityIdentifier(r).id(r));
            return VStack(HorizontalAlignment::leading, 0, children);
        },
        still());
    view.resize({100, 60});
    auto* tree = static_cast<TreeView*>(view.nativeWidget());
    QWidget* c = tree->widgetFor("c");
    // One change that moves "c" from last to first, keeps "a" and drops "b". Matching by position
    // would give "c" the widget that showed "a".
    rows.set({"c", "a"});
    view.update();
    EXPECT_EQ(tree->widgetFor("c"), c);
    EXPECT_EQ(tree->widgetFor("b"), nullptr);
    // Two rows of 20 make 40, centred in the height of 60: (60 - 40) / 2 = 10.
    EXPECT_EQ(view.frameOf("c")->y, 10);
}

TEST_F(HostedViewTest, AnimatedChangeMovesOverTimeUnlessMotionIsReduced) {
    for (bool reduce : {false, true}) {
        State<bool> on(false);
        Environment env;
        env.reduceMotion = reduce;
        HostedView view(
            [&](const Environment& e) {
                // The stack is as wide as its rectangle, 100, so the 20 wide knob goes from x = 0
                // when leading to 100 - 20 = 80 when trailing.
                return ZStack(on.get() ? Alignment::trailing() : Alignment::leading(),
                              {Rectangle().frame(100, 20),
                               Circle().frame(20, 20).accessibilityIdentifier("knob")})
                    .animation(e.reduceMotion
                                   ? std::nullopt
                                   : std::optional(Animation::spring(std::chrono::milliseconds(180), 1)));
            },
            env);
        auto* widget = static_cast<QWidget*>(view.nativeWidget());
        view.resize({100, 20});
        widget->show();
        DesktopApplication::processEvents();
        on.set(true);
        view.update();
        // Read before any event is processed: with reduced motion the knob is already at its end,
        // otherwise the spring has not got there yet.
        double x = view.frameOf("knob")->x;
        if (reduce)
            EXPECT_EQ(x, 80);
        else
            EXPECT_LT(x, 80);
        // Longer than the spring's 180 ms, so both runs of the loop must end at the same place.
        DesktopApplication::processEvents(400);
        EXPECT_EQ(view.frameOf("knob")->x, 80) << reduce;
        widget->hide();
    }
}

TEST_F(HostedViewTest, PresentsAnAlertAndRunsTheChosenButton) {
    State<bool> asking(true);
    std::string chosen;
    HostedView view(
        [&](const Environment&) {
            // Made afresh on each build from `asking`: the alert is presented while the state
            // holds true and is absent from the tree once it is false.
            std::optional<Alert> alert;
            if (asking.get()) {
                Alert a;
                a.title = "删除本机用量缓存？";
                a.message = "删除后会重新采集。";
                a.buttons = {{"删除", ButtonRole::destructive, [&] { chosen = "删除"; }, std::nullopt},
                             {"取消", ButtonRole::cancel, [&] { chosen = "取消"; }, std::nullopt}};
                // Clears the state that asks for the alert; without this the next build would ask
                // for it again.
                a.onDismiss = [&] { asking.set(false); };
                alert = a;
            }
            return Text("页面").alert(alert);
        },
        still());
    auto* widget = static_cast<QWidget*>(view.nativeWidget());
    widget->show();
    DesktopApplication::processEvents();
    EXPECT_EQ(view.presentedAlertTitles(), std::vector<std::string>{"删除本机用量缓存？"});
    // Answers by the button's title. The checks below follow without processing events, so the
    // button's action, the dismissal and the alert's removal must all be done when this returns.
    EXPECT_TRUE(view.answerAlert("删除"));
    EXPECT_EQ(chosen, "删除");
    EXPECT_FALSE(asking.get());
    EXPECT_TRUE(view.presentedAlertTitles().empty());
    widget->hide();
}

TEST_F(HostedViewTest, RendersToAnImage) {
    HostedView view([](const Environment&) { return Text("渲染 Zentrova").font(13).padding(8); }, still());
    zentrova::testing::TempDir dir;
    auto file = dir / "view.png";
    // The view was neither resized nor shown, so the picture has to come out without a window on
    // screen.
    ASSERT_TRUE(view.saveImage(file));
    QImage image(QString::fromStdString(file.string()));
    EXPECT_FALSE(image.isNull());
    // Only a lower bound, since the exact width depends on the font in use.
    EXPECT_GT(image.width(), 40);
}

// Work waiting on the main queue while a tree is set (a window let go of after Ctrl+W closed it, while
// its rebuild for the close ran) may end the view's owner and the view with it; the work the tree
// runs at once (what appears) leaves it waiting, and the view is not touched once it is gone.
TEST_F(HostedViewTest, AViewEndedByTheWorkItsNewTreeRunsIsNotTouchedAfterwards) {
    State<std::string> shown("a");
    int appeared = 0;
    // On the heap so that work on the main queue can end the view while the test still runs.
    auto view = std::make_unique<HostedView>(
        [&](const Environment&) -> Node {
            // The text is also the node's id, so going from "a" to "b" makes a new node, whose
            // onAppear runs again, rather than changing the old one's text.
            const std::string key = shown.get();
            return Text(key).onAppear([&] { ++appeared; }).id(key);
        },
        still());
    view->resize({200, 40});
    DesktopApplication::processEvents();
    ASSERT_EQ(appeared, 1);

    // Posted before the update, so it is already waiting when the new tree's onAppear runs. Were
    // the whole queue run at that point, the view would be destroyed inside its own update().
    zentrova::platform::MainQueue::shared().post([&] { view.reset(); });
    shown.set("b");
    view->update();
    DesktopApplication::processEvents();
    // Two appearances show that the new text's action ran; the null pointer below shows that the
    // waiting reset ran too, once events were processed.
    EXPECT_EQ(appeared, 2);
    EXPECT_EQ(view, nullptr);
}

// What a control must do before its event is over (a field's text and focus, a drop's answer) runs at
// once as main-queue work, and only that: a press's action waiting for the event, which may close or
// rebuild the window the event is in, still waits.
TEST_F(HostedViewTest, WorkRunAtOnceLeavesThePressActionsWaitingForTheEvent) {
    auto& queue = zentrova::platform::MainQueue::shared();
    std::vector<std::string> ran;
    // Queued first on purpose: if runGuarded worked by emptying the queue, "press" would come
    // before the guarded work in `ran`.
    QtMenus::runAfterEvent([&] { ran.push_back("press"); });
    QtMenus::runGuarded(
        [&] { ran.push_back(queue.isCurrent() ? "at once, on the queue" : "at once, off it"); });
    EXPECT_EQ(ran, std::vector<std::string>{"at once, on the queue"});
    // The exception must stay inside runGuarded, since one that got out would fail the test here.
    // It must not disturb the waiting press either, which the last check covers.
    QtMenus::runGuarded([] { throw std::runtime_error("a binding that throws"); });
    DesktopApplication::processEvents();
    EXPECT_EQ(ran, (std::vector<std::string>{"at once, on the queue", "press"}));
}

// A field's focus leaving as the layout hides its candidate writes its binding inside the layout; a
// rebuild that write asks for (a model whose observer updates the view) waits for the layout to end
// instead of swapping the tree under its walk.
TEST_F(HostedViewTest, ATreeAskedForDuringALayoutIsSetOnceTheLayoutEnds) {
    State<std::string> text("");
    State<std::string> other("");
    bool focused = false;
    int generation = 0;
    // Set after the view is built, because the focus binding needs the view and the view's closure
    // needs the binding. The binding uses it only when focus is lost, which needs a field that had
    // it.
    HostedView* hosted = nullptr;
    Binding<bool> focus([&] { return focused; },
                        [&](bool now) {
                            focused = now;
                            if (now)
                                return;
                            // Raised before the update, since the build reads it for the row ids.
                            // All six rows then get new identities, from row.0.* to row.1.*, so
                            // the old rows have to go: the kind of change a layout walk could not
                            // survive midway.
                            ++generation;
                            hosted->update();
                        });
    HostedView view(
        [&](const Environment&) {
            std::vector<Node> rows;
            for (int i = 0; i < 6; ++i)
                rows.push_back(Text("row " + std::to_string(i))
                                   .accessibilityIdentifier("row." + std::to_string(generation) + "." +
                                                            std::to_string(i))
                                   .id(std::to_string(generation) + "." + std::to_string(i)));
            // The field's candidate is 300 wide: it fits while the view is 400 wide, and at 200
            // the narrow text takes its place.
            return VStack({
                ViewThatFits(Axis::horizontal, {TextField("name", text.binding())
                                                    .focused(focus)
                                                    .frame(300, 24)
                                                    .accessibilityIdentifier("wide"),
                                                Text("narrow").accessibilityIdentifier("narrow")}),
                VStack(std::move(rows)), TextField("other", other.binding()), // where the focus goes
            });
        },
        still());
    hosted = &view;
    auto* tree = static_cast<TreeView*>(view.nativeWidget());
    view.resize({400, 300});
    tree->show();
    // Qt gives a widget keyboard focus only in the active window, so the setFocus() below depends
    // on this.
    tree->activateWindow();
    DesktopApplication::processEvents();
    auto* field = qobject_cast<QLineEdit*>(tree->widgetFor("wide"));
    ASSERT_NE(field, nullptr);
    field->setFocus();
    DesktopApplication::processEvents();
    ASSERT_TRUE(field->hasFocus());
    // Without the focus recorded here, the resize would cause no write and the test would prove
    // nothing.
    ASSERT_TRUE(focused);

    view.resize({200, 300}); // the field's candidate no longer fits: hidden, it loses the focus
    DesktopApplication::processEvents();
    EXPECT_FALSE(focused);
    // Exactly one: the focus is lost once, and the rebuild it asks for causes no second loss.
    EXPECT_EQ(generation, 1);
    ASSERT_NE(tree->widgetFor("narrow"), nullptr);
    EXPECT_TRUE(tree->widgetFor("narrow")->isVisibleTo(tree));
    EXPECT_TRUE(view.frameOf("row.1.0").has_value()) << "the tree asked for during the layout is shown";
    EXPECT_FALSE(view.frameOf("row.0.0").has_value());
    tree->hide();
}

// The same write made to a tree view of its own: the tree it sets during the layout waits for the
// loop, and a newer tree set directly before then is the one that stays.
TEST_F(HostedViewTest, ATreeSetDuringALayoutGivesWayToANewerOneSetBeforeItWasShown) {
    State<std::string> text("");
    bool focused = false;
    TreeView tree;
    // Builds a page already resolved, as setTree() takes it. The generation is in the id and the
    // identifier of the page's text, so a lookup tells which tree is shown.
    auto page = [&](int generation, Binding<bool> focus) {
        return VStack({ViewThatFits(Axis::horizontal, {TextField("name", text.binding())
                                                           .focused(std::move(focus))
                                                           .frame(300, 24)
                                                           .accessibilityIdentifier("wide"),
                                                       Text("narrow").accessibilityIdentifier("narrow")}),
                       Text("page " + std::to_string(generation))
                           .accessibilityIdentifier("page." + std::to_string(generation))
                           .id("page" + std::to_string(generation)),
                       TextField("other", text.binding())})
            .resolved(still());
    };
    // Losing the focus sets page 1 from inside the layout. That page has a constant binding, so it
    // cannot write back here and set yet another tree.
    Binding<bool> focus([&] { return focused; },
                        [&](bool now) {
                            focused = now;
                            if (!now)
                                tree.setTree(page(1, Binding<bool>::constant(false)));
                        });
    tree.resize(400, 300);
    tree.setTree(page(0, focus));
    tree.show();
    tree.activateWindow();
    DesktopApplication::processEvents();
    auto* field = qobject_cast<QLineEdit*>(tree.widgetFor("wide"));
    ASSERT_NE(field, nullptr);
    field->setFocus();
    DesktopApplication::processEvents();
    ASSERT_TRUE(focused);

    tree.resize(200, 300); // laid out at once: the field is hidden and its focus leaves
    ASSERT_FALSE(focused);
    // Must come before events are processed: page 1 is still waiting then, and if it were set
    // afterwards it would replace this newer page.
    tree.setTree(page(2, Binding<bool>::constant(false)));
    DesktopApplication::processEvents();
    EXPECT_NE(tree.widgetFor("page.2"), nullptr) << "the newer tree is shown";
    EXPECT_EQ(tree.widgetFor("page.1"), nullptr) << "the older one, set during the layout, is not";
    tree.hide();
}

// A tree set without the focused field: as the field's box is hidden, Qt passes the focus to the
// next field, out of view below it, and scrolls it into view, and that scroll comes while the items are still
// being reconciled: the items are laid out once they are whole, not walked half built.
TEST_F(HostedViewTest, AFocusedFieldThatGoesScrollsTheNextIntoViewOnceTheTreeIsWhole) {
    State<std::string> text("");
    TreeView tree;
    // Rows have the same ids with or without the "last" field, so the two pages differ by that
    // field alone. It sits between two runs of 30 rows, which keeps "after" at least 30 * 20 = 600
    // below it, far outside the 150 high scroll area.
    auto page = [&](bool withLast) {
        std::vector<Node> rows;
        rows.push_back(TextField("first", text.binding()).frame(300, 24).accessibilityIdentifier("first"));
        for (int i = 0; i < 30; ++i)
            rows.push_back(Text("row " + std::to_string(i)).frame(300, 20).id("row" + std::to_string(i)));
        if (withLast)
            rows.push_back(TextField("last", text.binding()).frame(300, 24).accessibilityIdentifier("last"));
        for (int i = 30; i < 60; ++i)
            rows.push_back(Text("row " + std::to_string(i)).frame(300, 20).id("row" + std::to_string(i)));
        rows.push_back(TextField("after", text.binding()).frame(300, 24).accessibilityIdentifier("after"));
        return VStack({ScrollView(VStack(std::move(rows))).frame(320, 150), Text("below")}).resolved(still());
    };
    tree.resize(400, 300);
    tree.setTree(page(true));
    tree.show();
    tree.activateWindow();
    DesktopApplication::processEvents();
    auto* last = qobject_cast<QLineEdit*>(tree.widgetFor("last"));
    ASSERT_NE(last, nullptr);
    last->setFocus();
    auto* area = tree.findChild<QScrollArea*>();
    ASSERT_NE(area, nullptr);
    // The focused field in view, the next one (below it) out of view.
    area->verticalScrollBar()->setValue(last->mapTo(area->widget(), QPoint(0, 0)).y() - 60);
    DesktopApplication::processEvents();
    ASSERT_TRUE(last->hasFocus());
    // The position to compare with. "last" was put 60 below the top of the area, so the 24 high
    // field is in view, and only a scroll further down can reveal "after".
    const int scrolled = area->verticalScrollBar()->value();
    ASSERT_GT(scrolled, 0);

    // Removes the field that has the focus; hiding it moves the focus to "after" and scrolls the
    // area while this call is still at work on the items.
    tree.setTree(page(false));
    DesktopApplication::processEvents();
    EXPECT_EQ(tree.widgetFor("last"), nullptr);
    ASSERT_NE(tree.widgetFor("after"), nullptr);
    EXPECT_TRUE(tree.widgetFor("after")->hasFocus());
    // Leaving spacing aside, "last" began at 24 + 600 = 624, so the area stood at 564. The bottom
    // of "after" is now at 24 + 1200 + 24 = 1248, which takes a scroll of 1098 to show whole.
    EXPECT_GT(area->verticalScrollBar()->value(), scrolled)
        << "the field the focus went to was not scrolled to";
    tree.hide();
}
