#include "platform/ui/qt/TreeView.hpp"

#include "platform/runtime/Clock.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "platform/runtime/Sleeper.hpp"
#include "platform/ui/DroppedItem.hpp"
#include "platform/ui/Task.hpp"
#include "platform/ui/Views.hpp"
#include "platform/ui/qt/HostedView.hpp"
#include "platform/ui/qt/NodeWidget.hpp"
#include "platform/ui/qt/QtStyle.hpp"
#include "platform/ui/qt/QtTextBlock.hpp"
#include "platform/ui/qt/tests/OffscreenDesktop.hpp"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include <cmath>

using namespace zentrova;
using namespace zentrova::ui;
using namespace zentrova::ui::qt;

namespace {

class TreeViewTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { OffscreenDesktop::use(); }
    void TearDown() override { DesktopApplication::processEvents(); }
};

Environment motionless() {
    Environment e;
    e.reduceMotion = true;
    return e;
}

/// `view`'s widget at 320×120, shown and active, once the loop has run.
QWidget* shownActive(HostedView& view) {
    auto* widget = static_cast<QWidget*>(view.nativeWidget());
    view.resize({320, 120});
    widget->show();
    widget->activateWindow();
    DesktopApplication::processEvents();
    return widget;
}

/// The widgets on show whose name starts with `prefix` (those of rows gone are hidden at once and
/// deleted later).
std::size_t countWithPrefix(const HostedView& view, const std::string& prefix) {
    auto* tree = static_cast<QWidget*>(view.nativeWidget());
    std::size_t n = 0;
    for (auto* w : tree->findChildren<NodeWidget*>())
        n += w->objectName().toStdString().rfind(prefix, 0) == 0 && w->isVisibleTo(tree) ? 1 : 0;
    return n;
}

/// Rows of 20 points (a 10-point text in a 20-point frame), identified "row.<i>".
std::vector<Node> rows(std::size_t count, const std::string& label = "row") {
    std::vector<Node> out;
    for (std::size_t i = 0; i < count; ++i)
        out.push_back(Text(label + " " + std::to_string(i))
                          .font(10)
                          .frame(FlexFrame{std::nullopt, 20, std::nullopt, infinity, std::nullopt,
                                           std::nullopt, Alignment::leading()})
                          .accessibilityIdentifier("row." + std::to_string(i))
                          .id("r" + std::to_string(i)));
    return out;
}

} // namespace

TEST_F(TreeViewTest, LazyListRealisesOnlyRowsNearTheViewportAndScrollsToARowAtTheBottom) {
    auto proxy = std::make_shared<ScrollProxy>();
    enum class Form { list, stack, builder };
    for (Form form : {Form::list, Form::stack, Form::builder}) {
        SCOPED_TRACE(static_cast<int>(form));
        std::size_t made = 0;
        HostedView view(
            [&](const Environment&) {
                if (form == Form::list)
                    return Node(List(rows(2000)).lazy().proxy(proxy).accessibilityIdentifier("scroll"));
                if (form == Form::stack)
                    return Node(ScrollView(LazyVStack(HorizontalAlignment::leading, 0, rows(2000)))
                                    .proxy(proxy)
                                    .accessibilityIdentifier("scroll"));
                RowSource source;
                for (std::size_t i = 0; i < 2000; ++i)
                    source.identities.emplace_back("r" + std::to_string(i));
                source.build = [&made](std::size_t i) {
                    ++made;
                    return Text("row " + std::to_string(i))
                        .font(10)
                        .frame(FlexFrame{std::nullopt, 20, std::nullopt, infinity, std::nullopt, std::nullopt,
                                         Alignment::leading()})
                        .accessibilityIdentifier("row." + std::to_string(i));
                };
                return Node(ScrollView(LazyVStack(HorizontalAlignment::leading, 0, std::move(source)))
                                .proxy(proxy)
                                .accessibilityIdentifier("scroll"));
            },
            motionless());
        view.resize({300, 200});
        // 200 points of viewport and 200 of overscan below it: at most 21 rows, never the 2,000.
        EXPECT_LE(countWithPrefix(view, "row."), 21u);
        EXPECT_TRUE(view.frameOf("row.0"));
        EXPECT_FALSE(view.frameOf("row.1999"));

        proxy->scrollTo("r1999");
        DesktopApplication::processEvents();
        auto last = view.frameOf("row.1999");
        ASSERT_TRUE(last);
        EXPECT_NEAR(last->maxY(), 200, 1); // its bottom edge at the viewport's
        EXPECT_FALSE(view.frameOf("row.0"));
        EXPECT_LE(countWithPrefix(view, "row."), 22u);
        // A builder makes only the rows some layout realised: a few screens' worth, per tree built.
        if (form == Form::builder) {
            EXPECT_LT(made, 200u);
        }
    }
}

TEST_F(TreeViewTest, RowsRepeatingAnIdentityKeepTheirWidgetsByOrder) {
    State<bool> swapped(false);
    HostedView view(
        [&](const Environment&) -> Node {
            std::vector<Node> children;
            for (int i = 0; i < 2; ++i) {
                std::string text = (i == 0) != swapped.get() ? "first" : "second";
                children.push_back(Text(text).accessibilityIdentifier("dup." + std::to_string(i)).id("same"));
            }
            return ScrollView(LazyVStack(HorizontalAlignment::leading, 0, std::move(children)));
        },
        motionless());
    view.resize({200, 100});
    auto* tree = static_cast<TreeView*>(view.nativeWidget());
    QWidget* first = tree->widgetFor("dup.0");
    QWidget* second = tree->widgetFor("dup.1");
    ASSERT_TRUE(first && second);
    EXPECT_NE(first, second);
    swapped.set(true);
    view.update();
    EXPECT_EQ(tree->widgetFor("dup.0"), first);
    EXPECT_EQ(tree->widgetFor("dup.1"), second);
}

TEST_F(TreeViewTest, ReportsFramesInANamedSpaceThatMovesWithTheScroll) {
    auto proxy = std::make_shared<ScrollProxy>();
    std::vector<Rect> tails, viewports, rowFrames;
    HostedView view(
        [&](const Environment&) -> Node {
            return ScrollView(
                       LazyVStack(HorizontalAlignment::leading, 0, rows(50))
                           .padding(Edge::vertical, 16)
                           .background(Rectangle()
                                           .fill(Color::clear())
                                           .onFrameChange("transcript", [&](Rect r) { tails.push_back(r); })))
                .proxy(proxy)
                .coordinateSpace("transcript")
                .onFrameChange("transcript", [&](Rect r) { viewports.push_back(r); });
        },
        motionless());
    view.resize({300, 200});
    ASSERT_FALSE(viewports.empty());
    EXPECT_EQ(viewports.back(), (Rect{0, 0, 300, 200}));
    const std::size_t viewportReports = viewports.size();
    ASSERT_FALSE(tails.empty());
    EXPECT_EQ(tails.back().maxY(), 50 * 20 + 32); // the padding counts as content
    const std::size_t reported = tails.size();
    view.update(); // nothing moved: nothing is reported again
    EXPECT_EQ(tails.size(), reported);
    proxy->scrollTo("r49");
    DesktopApplication::processEvents();
    // Scrolled to the end, the content's bottom edge (with its 16 points of padding) is 16 below
    // the viewport's bottom edge: the last row sits at the bottom.
    EXPECT_NEAR(tails.back().maxY(), 200 + 16, 1);
    EXPECT_EQ(viewports.size(), viewportReports); // scrolling moves the content, not the viewport
}

TEST_F(TreeViewTest, AppearDisappearChangeAndKeyedTasksFollowTheTree) {
    State<std::string> selected("a");
    State<std::string> last("hello");
    std::vector<std::string> log;
    platform::ManualClock clock;
    platform::ManualSleeper sleeper(clock);
    std::vector<std::string> finished, cancelled;
    HostedView view(
        [&](const Environment&) -> Node {
            const std::string key = selected.get();
            return Text(last.get())
                .onAppear([&, key] { log.push_back("appear " + key); })
                .onDisappear([&, key] { log.push_back("disappear " + key); })
                .onChange(last.get(), [&] { log.push_back("changed " + last.get()); })
                .task({key,
                       [&, key]() -> platform::Async<void> {
                           try {
                               co_await sleeper.sleep(std::chrono::milliseconds(400));
                               finished.push_back(key);
                           } catch (const platform::CancellationError&) {
                               cancelled.push_back(key);
                           }
                       }})
                .id(key);
        },
        motionless());
    view.resize({200, 40});
    DesktopApplication::processEvents();
    EXPECT_EQ(log, (std::vector<std::string>{"appear a"}));
    last.set("hello world");
    view.update();
    EXPECT_EQ(log.back(), "changed hello world");
    view.update(); // the same value again runs nothing
    EXPECT_EQ(log.size(), 2u);

    selected.set("b"); // a new identity: the old node goes, the new one comes, the task starts anew
    view.update();
    DesktopApplication::processEvents();
    EXPECT_EQ(log, (std::vector<std::string>{"appear a", "changed hello world", "disappear a", "appear b"}));
    platform::MainQueue::shared().drain();
    EXPECT_EQ(cancelled, std::vector<std::string>{"a"});
    sleeper.advance(std::chrono::milliseconds(400));
    platform::MainQueue::shared().runUntil([&] { return !finished.empty(); }, std::chrono::seconds(2));
    EXPECT_EQ(finished, std::vector<std::string>{"b"});
}

TEST_F(TreeViewTest, TimelineBuildsTheTreeAgainAtEveryTickOfItsClock) {
    platform::ManualClock clock(
        platform::Clock::WallTime(std::chrono::minutes(1000) + std::chrono::seconds(30)));
    platform::ManualSleeper sleeper(clock);
    {
        int builds = 0;
        HostedView view(
            [&](const Environment&) {
                return TimelineView(std::chrono::minutes(1), [&](std::chrono::system_clock::time_point now) {
                    ++builds;
                    auto minutes =
                        std::chrono::duration_cast<std::chrono::minutes>(now.time_since_epoch()).count();
                    return Text(std::to_string(minutes)).accessibilityIdentifier("minute");
                });
            },
            motionless());
        view.setTimeSource(clock, sleeper);
        view.resize({100, 30});
        EXPECT_EQ(view.accessibleName("minute"), "minute");
        auto texts = [&] { return static_cast<TreeView*>(view.nativeWidget())->tree().texts(); };
        EXPECT_EQ(texts(), std::vector<std::string>{"1000"});
        platform::MainQueue::shared().drain();
        // The first tick waits for the next whole minute, 30 s away, and then every minute.
        sleeper.advance(std::chrono::seconds(30));
        platform::MainQueue::shared().runUntil([&] { return texts() == std::vector<std::string>{"1001"}; },
                                               std::chrono::seconds(2));
        EXPECT_EQ(texts(), std::vector<std::string>{"1001"});
        sleeper.advance(std::chrono::seconds(60));
        platform::MainQueue::shared().runUntil([&] { return texts() == std::vector<std::string>{"1002"}; },
                                               std::chrono::seconds(2));
        EXPECT_EQ(texts(), std::vector<std::string>{"1002"});
        EXPECT_EQ(sleeper.sleeperCount(), 1u); // one shared tick
    }
    // The cancelled tick ends on the main queue, where it still touches the sleeper.
    platform::MainQueue::shared().drain();
}

TEST_F(TreeViewTest, WindowStateReachesTheEnvironment) {
    std::vector<WindowState> seen;
    HostedView view(
        [&](const Environment& env) {
            seen.push_back(env.window);
            return Text("x");
        },
        motionless());
    EXPECT_FALSE(seen.back().visible);
    QWidget window;
    auto* widget = static_cast<QWidget*>(view.nativeWidget());
    widget->setParent(&window);
    window.resize(200, 100);
    window.show();
    window.activateWindow();
    DesktopApplication::processEvents(50);
    EXPECT_TRUE(seen.back().key);
    EXPECT_TRUE(seen.back().applicationActive);
    EXPECT_TRUE(seen.back().visible);
    window.showMinimized();
    DesktopApplication::processEvents(50);
    EXPECT_FALSE(seen.back().visible);
    window.hide();
    DesktopApplication::processEvents(50);
    EXPECT_FALSE(seen.back().visible);
    widget->setParent(nullptr);
}

TEST_F(TreeViewTest, DroppedFileURLsReachTheDropTarget) {
    std::vector<DroppedItem> received;
    State<bool> accepts(true);
    HostedView view(
        [&](const Environment&) -> Node {
            return VStack({Rectangle()
                               .frame(100, 50)
                               .onDrop({[&](std::vector<DroppedItem> items) {
                                   received = std::move(items);
                                   return accepts.get();
                               }})
                               .accessibilityIdentifier("target"),
                           Rectangle().frame(100, 50).accessibilityIdentifier("plain")});
        },
        motionless());
    view.resize({100, 100});
    EXPECT_TRUE(view.dropURLs("target", {"file:///tmp/a%20b.txt", "file:///tmp/c.png"}));
    ASSERT_EQ(received.size(), 2u);
    EXPECT_TRUE(received[0].hasFileURL);
    DroppedItem::Value value;
    platform::runToCompletion(platform::MainQueue::shared(),
                              [&]() -> platform::Async<void> { value = co_await received[0].loadFileURL(); });
    ASSERT_TRUE(std::holds_alternative<platform::Url>(value));
    EXPECT_EQ(std::get<platform::Url>(value).string(), "file:///tmp/a%20b.txt");

    accepts.set(false);
    EXPECT_FALSE(view.dropURLs("target", {"file:///tmp/a.txt"}));
    EXPECT_FALSE(view.dropURLs("plain", {"file:///tmp/a.txt"}));
}

TEST_F(TreeViewTest, TransitionsAndAnimationsRunUnlessMotionIsReduced) {
    struct Case {
        Transition transition;
        bool reduce;
    };
    for (const Case& c : {Case{Transition::push(Transition::From::trailing), false},
                          Case{Transition::push(Transition::From::trailing), true},
                          Case{Transition::opacity(), false}, Case{Transition::opacity(), true}}) {
        const bool push = c.transition.kind == Transition::Kind::push;
        State<bool> second(false);
        Environment env;
        env.reduceMotion = c.reduce;
        HostedView view(
            [&](const Environment&) {
                Node page = second.get() ? Node(Rectangle().accessibilityIdentifier("page2").id("2"))
                                         : Node(Rectangle().accessibilityIdentifier("page1").id("1"));
                // The knob's own animation, which reduced motion turns off as well.
                return ZStack({std::move(page).transition(c.transition),
                               Circle()
                                   .frame(20, 20)
                                   .offset(second.get() ? 100 : 0, 0)
                                   .animation(Animation::easeInOut(std::chrono::milliseconds(200)))
                                   .accessibilityIdentifier("knob")})
                    .frame(200, 100);
            },
            env);
        auto* widget = static_cast<QWidget*>(view.nativeWidget());
        auto* tree = static_cast<TreeView*>(view.nativeWidget());
        view.resize({200, 100});
        widget->show();
        DesktopApplication::processEvents();
        const double knobAt = view.frameOf("knob")->x;
        second.set(true);
        view.update();
        auto frame = view.frameOf("page2");
        ASSERT_TRUE(frame);
        const double opacity = tree->boxFor("page2")->transitionOpacity();
        if (c.reduce) {
            EXPECT_EQ(frame->x, 0);
            EXPECT_EQ(opacity, 1);
            EXPECT_EQ(view.frameOf("knob")->x, knobAt + 100);
            EXPECT_FALSE(tree->boxFor("page1")); // gone at once
        } else {
            EXPECT_EQ(frame->x > 0, push); // a push comes in from the trailing edge
            EXPECT_LT(opacity, 1);
            EXPECT_LT(view.frameOf("knob")->x, knobAt + 100);
        }
        DesktopApplication::processEvents(400);
        EXPECT_EQ(view.frameOf("page2")->x, 0);
        EXPECT_EQ(tree->boxFor("page2")->transitionOpacity(), 1);
        EXPECT_EQ(view.frameOf("knob")->x, knobAt + 100);
        widget->hide();
    }
}

TEST_F(TreeViewTest, EditorWithLineBoundsGrowsFromOneLineToFive) {
    State<std::string> text("");
    HostedView view(
        [&](const Environment&) -> Node {
            return VStack(
                HorizontalAlignment::leading, 0,
                {TextEditor(text.binding()).lineLimit(1, 5).font(13).accessibilityIdentifier("editor"),
                 Spacer(0)});
        },
        motionless());
    view.resize({300, 400});
    auto height = [&] { return view.frameOf("editor")->height; };
    const double one = height();
    text.set("a\nb");
    view.update();
    const double two = height();
    EXPECT_GT(two, one);
    text.set("a\nb\n"); // the caret on a third line counts
    view.update();
    EXPECT_NEAR(height() - two, two - one, 1);
    text.set("1\n2\n3\n4\n5\n6\n7\n8");
    view.update();
    const double most = height();
    EXPECT_NEAR(most - one, 4 * (two - one), 1);
    text.set("1\n2\n3\n4\n5\n6\n7\n8\n9\n10");
    view.update();
    EXPECT_EQ(height(), most); // beyond five lines the editor scrolls
}

TEST_F(TreeViewTest, ASheetGrowsAndShrinksWithItsContent) {
    State<std::size_t> lines(1);
    HostedView view(
        [&](const Environment&) -> Node {
            return Text("window").sheet(VStack(HorizontalAlignment::leading, 0, rows(lines.get())));
        },
        motionless());
    view.resize({300, 200});
    DesktopApplication::processEvents();
    auto* window = static_cast<QWidget*>(view.nativeWidget());
    const auto sheet = [&]() -> QDialog* {
        const auto dialogs = window->window()->findChildren<QDialog*>();
        return dialogs.size() == 1 ? dialogs.front() : nullptr;
    };
    ASSERT_NE(sheet(), nullptr);
    // One row of 20 points: the sheet's least height.
    EXPECT_EQ(sheet()->height(), 80);
    lines.set(12);
    view.update();
    DesktopApplication::processEvents();
    ASSERT_NE(sheet(), nullptr);
    EXPECT_EQ(sheet()->height(), 240) << "the sheet took the rows that came";
    lines.set(6);
    view.update();
    DesktopApplication::processEvents();
    ASSERT_NE(sheet(), nullptr);
    EXPECT_EQ(sheet()->height(), 120);
}

TEST_F(TreeViewTest, OnlyTheCandidateAChooserPlacesPresentsItsSheetAndAlert) {
    // Both candidates carry the same sheet and alert, as a view built once for each does; the one
    // the chooser passes over is kept but must not present a second dialog of each.
    State<double> tall(40);
    HostedView view(
        [&](const Environment&) {
            const auto candidate = [&](const std::string& name) {
                Alert question;
                question.title = "Delete?";
                question.buttons = {AlertButton{"Cancel", ButtonRole::cancel, {}, std::nullopt}};
                return Text(name)
                    .frame(100, tall.get())
                    .sheet(Text("sheet of " + name))
                    .alert(std::move(question));
            };
            return ViewThatFits(Axis::vertical, {candidate("short"),
                                                 ScrollView(candidate("scrolled"), Axis::vertical, false)});
        },
        motionless());
    view.resize({300, 200});
    DesktopApplication::processEvents();
    auto* tree = static_cast<TreeView*>(view.nativeWidget());
    const auto kinds = [&] {
        std::size_t sheets = 0, alerts = 0;
        for (QWidget* w : tree->presentedDialogs())
            (qobject_cast<QMessageBox*>(w) ? alerts : sheets) += w->isVisible() ? 1 : 0;
        return std::pair{sheets, alerts};
    };
    EXPECT_EQ(kinds(), (std::pair<std::size_t, std::size_t>{1, 1}));
    // The other candidate chosen (the first no longer fits): still one of each.
    tall.set(400);
    view.update();
    DesktopApplication::processEvents();
    EXPECT_EQ(kinds(), (std::pair<std::size_t, std::size_t>{1, 1}));
}

TEST_F(TreeViewTest, ASheetCoversTheCardItIsPresentedFromAndOpensCentredOnIt) {
    // A card off the window's centre, wider and taller than the sheet's own content: the sheet
    // covers it whole, centred on it; a sheet wider than its card keeps its own width.
    struct Case {
        const char* name;
        double cardWidth, cardHeight, sheetWidth;
    };
    for (const Case c : {Case{"a wide card", 420, 160, 300}, Case{"a narrow card", 220, 60, 300}}) {
        State<bool> presenting(false);
        HostedView view(
            [&](const Environment&) {
                std::optional<Node> sheet;
                if (presenting.get())
                    sheet = Text("sheet").frame(c.sheetWidth, 40);
                return HStack(VerticalAlignment::top, 0,
                              {Rectangle().frame(30, 10),
                               Rectangle().frame(c.cardWidth, c.cardHeight).sheet(std::move(sheet)),
                               Spacer(0)})
                    .frame(FlexFrame{{}, {}, {}, infinity, {}, infinity, Alignment::topLeading()});
            },
            motionless());
        auto* tree = static_cast<TreeView*>(view.nativeWidget());
        tree->window()->move(100, 50);
        view.resize({560, 400});
        tree->window()->show();
        DesktopApplication::processEvents();
        presenting.set(true);
        view.update();
        DesktopApplication::processEvents();
        const auto dialogs = tree->presentedDialogs();
        ASSERT_EQ(dialogs.size(), 1u) << c.name;
        QWidget* card = tree->sheetPresenter(dialogs.front());
        ASSERT_NE(card, nullptr) << c.name;
        const QRect under(card->mapToGlobal(QPoint(0, 0)), card->size());
        const QRect sheet = dialogs.front()->geometry();
        EXPECT_EQ(sheet.width(), std::max<int>(c.cardWidth, c.sheetWidth)) << c.name;
        EXPECT_GE(sheet.height(), c.cardHeight) << c.name;
        EXPECT_LE(std::abs(sheet.center().x() - under.center().x()), 1) << c.name;
        EXPECT_LE(std::abs(sheet.center().y() - under.center().y()), 1) << c.name;
        tree->window()->hide();
    }
}

TEST_F(TreeViewTest, AnAlertWithoutButtonsIsDismissedByTheTitleTheApplicationNamed) {
    const std::string before = alertDismissTitle();
    setAlertDismissTitle("OK");
    bool dismissed = false;
    HostedView view(
        [&](const Environment&) {
            Alert notice;
            notice.title = "Saved";
            notice.onDismiss = [&] { dismissed = true; };
            return Text("window").alert(std::move(notice));
        },
        motionless());
    view.resize({300, 200});
    DesktopApplication::processEvents();
    setAlertDismissTitle(before);
    auto* tree = static_cast<TreeView*>(view.nativeWidget());
    const auto dialogs = tree->presentedDialogs();
    ASSERT_EQ(dialogs.size(), 1u);
    auto* box = qobject_cast<QMessageBox*>(dialogs.front());
    ASSERT_NE(box, nullptr);
    ASSERT_EQ(box->buttons().size(), 1);
    EXPECT_EQ(box->buttons().front()->text().toStdString(), "OK");
    EXPECT_TRUE(view.answerAlert("OK"));
    EXPECT_TRUE(dismissed);
}

TEST_F(TreeViewTest, AConfirmationClosedWithEscapeCanBeAskedAgain) {
    State<bool> asking(false);
    int dismissed = 0;
    HostedView view(
        [&](const Environment&) {
            std::optional<Alert> question;
            if (asking.get()) {
                Alert a;
                a.style = Alert::Style::confirmationDialog;
                a.title = "Delete the local cache?";
                a.buttons = {AlertButton{"Delete", ButtonRole::destructive, {}, std::nullopt},
                             AlertButton{"Cancel", ButtonRole::cancel, {}, std::nullopt}};
                a.onDismiss = [&] {
                    ++dismissed;
                    asking.set(false);
                };
                question = std::move(a);
            }
            return Button([&] { asking.set(true); }, Text("Delete…")).alert(std::move(question));
        },
        motionless());
    view.resize({300, 200});
    auto* tree = static_cast<TreeView*>(view.nativeWidget());
    for (int round = 0; round < 2; ++round) {
        asking.set(true);
        view.update();
        DesktopApplication::processEvents();
        const auto dialogs = tree->presentedDialogs();
        ASSERT_EQ(dialogs.size(), 1u) << "round " << round;
        auto* box = qobject_cast<QMessageBox*>(dialogs.front());
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(box->isVisible());
        QTest::keyClick(box, Qt::Key_Escape);
        DesktopApplication::processEvents();
        view.update();
        DesktopApplication::processEvents();
        EXPECT_EQ(dismissed, round + 1);
        EXPECT_FALSE(asking.get());
        EXPECT_TRUE(tree->presentedDialogs().empty());
    }
}

// A bordered menu open while a rebuild drops its box (the devices list loading, a sign-out from
// elsewhere, a page change) goes with the box; the loop that rebuilt is the application's own, not one
// of the menu's that returns into a menu already freed.
TEST_F(TreeViewTest, AnOpenMenuGoesWithTheBoxThatARebuildDrops) {
    State<bool> listed(true);
    int ran = 0;
    HostedView view(
        [&](const Environment&) -> Node {
            if (!listed.get())
                return Text("loaded").frame(200, 40);
            return Menu(Text("More"), {MenuItem::command("Sign Out", [&] { ++ran; })})
                .style(ButtonStyle::bordered)
                .accessibilityIdentifier("more");
        },
        motionless());
    view.resize({200, 40});
    auto* tree = static_cast<TreeView*>(view.nativeWidget());
    tree->show();
    DesktopApplication::processEvents();
    auto* push = qobject_cast<QPushButton*>(tree->widgetFor("more"));
    ASSERT_NE(push, nullptr);
    QPointer<QMenu> menu;
    bool opened = false;
    // What the loop does while the menu is open: the rebuild that drops the box, then its deletion.
    QTimer::singleShot(0, [&] {
        menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        opened = menu != nullptr && menu->isVisible();
        listed.set(false);
        view.update();
        DesktopApplication::processEvents();
    });
    push->click();
    DesktopApplication::processEvents();
    ASSERT_TRUE(opened) << "the menu was open when the rebuild came";
    EXPECT_EQ(menu, nullptr) << "the menu went with its box";
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_EQ(ran, 0);
    tree->hide();
}

// Return presses a question's default button, where the key goes as the user presses it (to the
// button the focus rests on): an action that cannot be undone is never that button, whichever order
// the buttons come in and in either language; Cancel is.
TEST_F(TreeViewTest, ReturnAnswersCancelToAQuestionWhoseActionCannotBeUndone) {
    struct Case {
        std::string title, destructive, cancel;
        bool cancelFirst;
    };
    const Case cases[] = {
        {"Sign out this device?", "Sign Out", "Cancel", true},
        {"Delete the local usage cache?", "Delete", "Cancel", false},
        {"删除并关闭同步？", "删除并关闭同步", "取消", true},
        {"解除绑定？", "解除绑定", "取消", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        bool asking = true;
        std::string chosen;
        HostedView view(
            [&](const Environment&) {
                std::optional<Alert> question;
                if (asking) {
                    Alert a;
                    a.title = c.title;
                    AlertButton destructive{c.destructive, ButtonRole::destructive,
                                            [&] { chosen = c.destructive; }, std::nullopt};
                    AlertButton cancel{c.cancel, ButtonRole::cancel, [&] { chosen = c.cancel; },
                                       std::nullopt};
                    a.buttons = c.cancelFirst ? std::vector<AlertButton>{cancel, destructive}
                                              : std::vector<AlertButton>{destructive, cancel};
                    a.onDismiss = [&] { asking = false; };
                    question = std::move(a);
                }
                return Text("page").frame(300, 200).alert(std::move(question));
            },
            motionless());
        auto* tree = static_cast<TreeView*>(view.nativeWidget());
        tree->show();
        DesktopApplication::processEvents();
        const auto dialogs = tree->presentedDialogs();
        ASSERT_EQ(dialogs.size(), 1u);
        auto* box = qobject_cast<QMessageBox*>(dialogs.front());
        ASSERT_NE(box, nullptr);
        ASSERT_TRUE(box->isVisible());
        QWidget* focused = box->focusWidget() != nullptr ? box->focusWidget() : box;
        QTest::keyClick(focused, Qt::Key_Return);
        DesktopApplication::processEvents();
        EXPECT_EQ(chosen, c.cancel);
        EXPECT_FALSE(asking);
        tree->hide();
    }
}

namespace {

/// How far right `image` holds ink darker than mid-grey.
int inkedWidth(const QImage& image) {
    int right = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 128)
                right = std::max(right, x + 1);
    return right;
}

} // namespace

// A text laid out at a width between its line and the next whole pixel keeps that line when its
// widget is rounded to whole pixels narrower than the line: it is painted at the width it was laid
// out at, not wrapped with its second line outside the widget.
TEST_F(TreeViewTest, TextIsPaintedAtTheWidthItWasLaidOutAt) {
    const std::string text = "Background service";
    Environment env = motionless();
    env.font.size = 13;
    // The least width at which the text takes one line, to a hundredth of a pixel.
    const double oneLine = QtTextBlock(text, env, std::nullopt).size().height;
    double lo = 1, hi = QtTextBlock(text, env, std::nullopt).size().width;
    while (hi - lo > 0.01) {
        const double mid = (lo + hi) / 2;
        (QtTextBlock(text, env, mid).size().height > oneLine ? lo : hi) = mid;
    }
    const double width = hi + 0.005;
    // Placed where its left edge rounds up and its right edge down, the widget is a pixel narrower.
    const double x = 10 + std::max(0.5, 1 - (width - std::floor(width))) + 0.02;
    HostedView view(
        [&](const Environment&) -> Node {
            return HStack(VerticalAlignment::top, 0,
                          {Rectangle().frame(x, 1).foreground(Color::white()),
                           Text(text)
                               .foreground(Color::black())
                               .frame(width, std::nullopt, Alignment::leading())})
                .frame(FlexFrame{{}, {}, {}, infinity, {}, {}, Alignment::topLeading()})
                .font(13)
                .background(Rectangle().foreground(Color::white()));
        },
        env);
    view.resize({300, 60});
    DesktopApplication::processEvents();
    const QImage image = static_cast<QWidget*>(view.nativeWidget())->grab().toImage();
    EXPECT_GT(inkedWidth(image), x + width - 12) << "the last word is missing";
}

// A wrapped text is painted at the width it chose when it was measured, not at the width it was
// offered: laid out again there it must break into the same lines, or its last line falls below
// the height it was given ("Go online / automatically after" with "startup" cut off).
TEST_F(TreeViewTest, AWrappedTextKeepsItsLinesAtTheWidthItChose) {
    Environment env = motionless();
    for (const std::string text :
         {"Go online automatically after startup", "Read projects in Desktop and Documents",
          "Recognise terminal input more accurately", "在这台电脑上显示提醒，开机后自动上线"})
        for (const double size : {10.0, 11.0, 12.0}) {
            env.font.size = size;
            for (double offer = 40; offer < QtTextBlock(text, env, std::nullopt).size().width; offer += 1) {
                const Size chosen = QtTextBlock(text, env, offer).size();
                EXPECT_LE(chosen.width, offer) << text;
                EXPECT_EQ(QtTextBlock(text, env, chosen.width).size().height, chosen.height)
                    << text << " at " << size << " pt, offered " << offer << ", chose " << chosen.width;
            }
        }
}

// A scroll view shows the page under it where its content draws nothing: white here, not the
// style's window grey.
TEST_F(TreeViewTest, AScrollViewShowsWhatLiesUnderIt) {
    HostedView view(
        [](const Environment&) -> Node {
            return ScrollView(VStack(HorizontalAlignment::leading, 0, rows(40)), Axis::vertical, true)
                .background(Rectangle().foreground(Color::white()));
        },
        motionless());
    view.resize({200, 200});
    DesktopApplication::processEvents();
    const QImage image = static_cast<QWidget*>(view.nativeWidget())->grab().toImage();
    // Right of the rows' short texts and left of the scroll bar.
    EXPECT_EQ(image.pixelColor(image.width() / 2, image.height() / 2), QColor(Qt::white));
}

// A native push button keeps room between its title and its border at every control size, and a
// small or mini button takes the smaller control font unless the view's font is smaller still.
TEST_F(TreeViewTest, APushButtonsTitleKeepsClearOfItsBorder) {
    struct Case {
        ControlSize size;
        double fontSize;
        double shownSize;
    };
    for (const Case c : {Case{ControlSize::regular, 13, 13}, Case{ControlSize::small, 13, 11},
                         Case{ControlSize::mini, 13, 9}, Case{ControlSize::small, 10, 10}}) {
        HostedView view(
            [&](const Environment&) -> Node {
                return HStack({Spacer(0), Button("Environment Check…", [] {}).controlSize(c.size)})
                    .font(c.fontSize);
            },
            motionless());
        view.resize({320, 60});
        DesktopApplication::processEvents();
        auto* push = static_cast<QWidget*>(view.nativeWidget())->findChild<QPushButton*>();
        ASSERT_NE(push, nullptr);
        EXPECT_EQ(QFontInfo(push->font()).pixelSize(),
                  QFontInfo(QtStyle::font(Font{c.shownSize})).pixelSize());
        const double title = QFontMetricsF(push->font()).horizontalAdvance(push->text());
        EXPECT_GE(push->width(), title + 2 * QtStyle::buttonPadding(c.size)) << c.fontSize;
    }
}

// A block tells when a line of it ends inside a word, where the text offers no break (a version or
// a word wider than the block), as against a break between words or Chinese characters, an explicit
// line break or a line cut with an ellipsis.
TEST_F(TreeViewTest, ATextBlockTellsALineBrokenInsideAWord) {
    struct Case {
        std::string text;
        double width;
        std::optional<int> lineLimit;
        bool broken;
    };
    const std::vector<Case> cases{
        {"Go online automatically after startup", 110, std::nullopt, false},
        {"7.3.0-fc-/v793", 400, std::nullopt, false},
        {"7.3.0-fc-/v793", 16, std::nullopt, true},
        {"Unbreakablewordwiderthanitsbox", 60, std::nullopt, true},
        {"Unbreakablewordwiderthanitsbox", 60, 1, false},
        {"在这台电脑上显示提醒，开机后自动上线", 50, std::nullopt, false},
        {"first line\nsecond line", 400, std::nullopt, false},
    };
    for (const auto& c : cases) {
        Environment env = motionless();
        env.font.size = 12;
        env.lineLimit = c.lineLimit;
        EXPECT_EQ(QtTextBlock(c.text, env, c.width).brokenInWord(), c.broken) << c.text << " at " << c.width;
    }
}

// Lines break between words first: a version after the words of a system's name goes whole to
// the next line rather than being broken after one of its hyphens ("... · 7.3.0-fc-" / "v793"),
// and only a word wider than its line breaks inside itself, where the rules allow (after a hyphen)
// before anywhere.
TEST_F(TreeViewTest, LinesBreakBetweenWordsBeforeInsideAWord) {
    Environment env = motionless();
    env.font.size = 11;
    auto ideal = [&](const std::string& text) { return QtTextBlock(text, env, std::nullopt).size(); };
    struct Case {
        std::string first;  // the first line, through its break
        std::string second; // what goes to the second line
        std::string upTo;   // the width offered: this much of the text and 2 pixels
        bool brokenInWord;
    };
    const std::vector<Case> cases{
        {"Debian GNU/Linux 12 (bookworm) · ", "7.3.0-fc-v793", "Debian GNU/Linux 12 (bookworm) · 7.3.0-fc-",
         false},
        {"Works with ", "GNU/Linux", "Works with GNU/", false},
        {"The logs are in ", "/home/user/logs", "The logs are in /home/user/", false},
        {"开机后自动上线 ", "7.3.0-fc-v793", "开机后自动上线 7.3.0-fc-", false},
        // A word wider than its line.
        {"7.3.0-fc-", "v793", "7.3.0-fc-", true},
    };
    for (const auto& c : cases) {
        const QtTextBlock block(c.first + c.second, env, ideal(c.upTo).width + 2);
        EXPECT_EQ(block.size().height, 2 * ideal("x").height) << c.first << c.second;
        // A line's width leaves out the space it ends with.
        const std::string first = c.first.substr(0, c.first.find_last_not_of(' ') + 1);
        EXPECT_EQ(block.size().width, std::max(ideal(first).width, ideal(c.second).width))
            << c.first << c.second;
        EXPECT_EQ(block.brokenInWord(), c.brokenInWord) << c.first << c.second;
    }
}

// An alert speaks in the application's font and colours, and its message runs in lines as wide as
// the alert allows: a short title left it in a column of 188 pixels ("It will need to sign in /
// again.").
TEST_F(TreeViewTest, AnAlertTakesTheApplicationsLookAndAWideMessage) {
    Alert question;
    question.title = "Sign out this device?";
    question.message = "It will need to sign in again.";
    question.buttons = {AlertButton{"Cancel", ButtonRole::cancel, {}, std::nullopt},
                        AlertButton{"Sign Out", ButtonRole::destructive, {}, std::nullopt}};
    HostedView view([&](const Environment&) { return Text("window").alert(question); }, motionless());
    view.resize({300, 200});
    static_cast<QWidget*>(view.nativeWidget())->show();
    DesktopApplication::processEvents();
    auto* tree = static_cast<TreeView*>(view.nativeWidget());
    QMessageBox* box = nullptr;
    for (QWidget* w : tree->presentedDialogs())
        box = box ? box : qobject_cast<QMessageBox*>(w);
    ASSERT_NE(box, nullptr);
    const QFont body = QtStyle::font(Font::body());
    EXPECT_EQ(box->font().families(), body.families());
    EXPECT_DOUBLE_EQ(box->font().pointSizeF(), body.pointSizeF());
    EXPECT_EQ(box->palette().color(QPalette::Window),
              QtStyle::color(Color::role(ColorRole::windowBackground), ColorScheme::light));
    auto* message = box->findChild<QLabel*>("qt_msgbox_informativelabel");
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->heightForWidth(message->width()), message->heightForWidth(1 << 20))
        << "the message wraps at " << message->width() << " pixels";
}

// A sheet taller than the screen stays within the screen's height and its content scrolls inside:
// a fixed size past the screen's edge leaves its last rows (its buttons) out of reach.
TEST_F(TreeViewTest, ASheetTallerThanTheScreenScrollsInsideIt) {
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const int room = screen->availableGeometry().height();
    const std::size_t count = static_cast<std::size_t>(room / 20 + 20);
    HostedView view(
        [&](const Environment&) -> Node {
            return Text("window").sheet(VStack(HorizontalAlignment::leading, 0, rows(count)));
        },
        motionless());
    view.resize({300, 200});
    static_cast<QWidget*>(view.nativeWidget())->show();
    DesktopApplication::processEvents();
    auto* window = static_cast<QWidget*>(view.nativeWidget());
    const auto dialogs = window->window()->findChildren<QDialog*>();
    ASSERT_EQ(dialogs.size(), 1);
    QDialog* sheet = dialogs.front();
    EXPECT_LE(sheet->frameGeometry().height(), room);
    auto* scroller = sheet->findChild<QScrollArea*>();
    ASSERT_NE(scroller, nullptr);
    EXPECT_EQ(scroller->verticalScrollBar()->maximum(),
              static_cast<int>(count) * 20 - scroller->viewport()->height())
        << "the rows past the screen cannot be scrolled to";
    EXPECT_GE(scroller->viewport()->width(), 200) << "the scroll bar lies over the rows";
}

// A segmented picker's segments hug their titles, as a segmented control's do: a push button's own
// least width (80 pixels in the desktop's style) would make short titles wide and a row of three
// filters wider than a sidebar. Each title still shows whole.
TEST_F(TreeViewTest, SegmentsOfAPickerAreAsWideAsTheirTitles) {
    const std::vector<std::string> titles{"All", "Running", "Waiting for you"};
    std::vector<PickerOption> options;
    for (const auto& t : titles)
        options.push_back({t, t});
    HostedView view(
        [&](const Environment&) -> Node {
            return Picker("Filter", Binding<std::string>::constant("All"), options, PickerStyle::segmented)
                .labelHidden()
                .font(12)
                .accessibilityIdentifier("filter");
        },
        motionless());
    const Size ideal = view.idealSize();
    view.resize(ideal);
    static_cast<QWidget*>(view.nativeWidget())->show();
    DesktopApplication::processEvents();
    Font font;
    font.size = 12;
    const QFontMetricsF metrics(QtStyle::font(font));
    double titlesWidth = 0;
    for (const auto& t : titles)
        titlesWidth += metrics.horizontalAdvance(QString::fromStdString(t));
    EXPECT_LE(ideal.width, titlesWidth + titles.size() * 2 * QtStyle::segmentPadding + titles.size());
    auto* control = static_cast<QWidget*>(view.nativeWidget())->findChild<QWidget*>("filter");
    ASSERT_TRUE(control);
    const auto buttons = control->findChildren<QPushButton*>();
    ASSERT_EQ(buttons.size(), 3);
    for (auto* b : buttons)
        EXPECT_GE(b->width(), metrics.horizontalAdvance(b->text()) + QtStyle::segmentPadding)
            << b->text().toStdString();
}

// The ring of a focused plain button runs around the button, outside it, never across its title's
// letters: a title laid out tight in its button left the ring drawn through them.
TEST_F(TreeViewTest, TheFocusRingRunsOutsideAPlainButtonsTitle) {
    HostedView view(
        [](const Environment&) -> Node {
            return HStack(VerticalAlignment::center, 0,
                          {Text("Sign in with your phone").font(13), Spacer(),
                           Button([] {}, Text("Cancel").font(13)).accessibilityIdentifier("cancel")})
                .padding(12)
                .background(Rectangle().foreground(Color::white()));
        },
        motionless());
    auto* widget = static_cast<QWidget*>(view.nativeWidget());
    view.resize({320, 60});
    widget->show();
    widget->activateWindow();
    DesktopApplication::processEvents();
    QWidget* button = widget->findChild<QWidget*>("cancel");
    ASSERT_TRUE(button);
    button->clearFocus();
    DesktopApplication::processEvents();
    const QImage plain = widget->grab().toImage();
    button->setFocus(Qt::TabFocusReason);
    DesktopApplication::processEvents();
    ASSERT_TRUE(button->hasFocus());
    const QImage focused = widget->grab().toImage();
    const QRect title(button->mapTo(widget, QPoint(0, 0)), button->size());

    int ring = 0, acrossTitle = 0;
    for (int y = 0; y < plain.height(); ++y)
        for (int x = 0; x < plain.width(); ++x)
            if (plain.pixel(x, y) != focused.pixel(x, y))
                ++(title.contains(x, y) ? acrossTitle : ring);
    EXPECT_GT(ring, 20) << "the ring shows around the button";
    EXPECT_EQ(acrossTitle, 0) << "the ring is drawn across the title";
}

// The ring goes with its button, also when the button does not move within its own row: a row shown
// above moves the button's row, a scroll moves the content the button is in, a chooser that places
// its other candidate leaves the button no place at all. Each time the ring stands around the button
// where it now shows, and nowhere else (a ring left behind stays painted over other rows).
TEST_F(TreeViewTest, TheFocusRingGoesWithItsButton) {
    enum class Change { rowShownAbove, contentScrolled, otherCandidatePlaced };
    for (Change change : {Change::rowShownAbove, Change::contentScrolled, Change::otherCandidatePlaced}) {
        SCOPED_TRACE(static_cast<int>(change));
        State<bool> rowAbove(false);
        HostedView view(
            [&](const Environment&) -> Node {
                Node row =
                    HStack(VerticalAlignment::center, 0,
                           {Text("Needs attention").font(13), Spacer(),
                            Button([] {}, Text("Details").font(13)).accessibilityIdentifier("details")})
                        .padding(12);
                Node content;
                switch (change) {
                case Change::rowShownAbove: {
                    std::vector<Node> items;
                    if (rowAbove.get())
                        items.push_back(Text("Quotas").font(13).frame(300, 80).id("quotas"));
                    items.push_back(std::move(row).id("row"));
                    items.push_back(Spacer());
                    content = VStack(HorizontalAlignment::leading, 0, std::move(items));
                    break;
                }
                case Change::contentScrolled:
                    content = ScrollView(VStack(HorizontalAlignment::leading, 0,
                                                {Text("Quotas").font(13).frame(300, 100), std::move(row),
                                                 Text("Codex").font(13).frame(300, 400)}))
                                  .accessibilityIdentifier("scroll");
                    break;
                case Change::otherCandidatePlaced:
                    content =
                        ViewThatFits(Axis::horizontal, {std::move(row).frame(300, 50), Text("Details")});
                    break;
                }
                return content;
            },
            motionless());
        view.setPaintsBackground(true);
        auto* widget = static_cast<QWidget*>(view.nativeWidget());
        view.resize({320, 200});
        widget->show();
        widget->activateWindow();
        DesktopApplication::processEvents();
        QWidget* button = widget->findChild<QWidget*>("details");
        ASSERT_TRUE(button);
        // The keyboard gives it the focus (the window gave it already when it was activated).
        button->clearFocus();
        button->setFocus(Qt::TabFocusReason);
        DesktopApplication::processEvents();
        ASSERT_TRUE(button->hasFocus());
        const QWidget* focusedButton = button;

        switch (change) {
        case Change::rowShownAbove:
            rowAbove.set(true);
            view.update();
            break;
        case Change::contentScrolled:
            ASSERT_TRUE(view.scrollTo("scroll", 70));
            break;
        case Change::otherCandidatePlaced:
            view.resize({200, 200});
            break;
        }
        DesktopApplication::processEvents();
        button = widget->findChild<QWidget*>("details");
        ASSERT_EQ(button, focusedButton) << "the same button, moved";
        ASSERT_TRUE(button->hasFocus());
        const bool shown = change != Change::otherCandidatePlaced;
        const QRect around =
            shown ? QRect(button->mapTo(widget, QPoint(0, 0)), button->size()).adjusted(-4, -4, 4, 4)
                  : QRect();
        const QImage focused = widget->grab().toImage();
        button->clearFocus();
        DesktopApplication::processEvents();
        const QImage plain = widget->grab().toImage();
        int ring = 0, elsewhere = 0;
        for (int y = 0; y < plain.height(); ++y)
            for (int x = 0; x < plain.width(); ++x)
                if (plain.pixel(x, y) != focused.pixel(x, y))
                    ++(around.contains(x, y) ? ring : elsewhere);
        EXPECT_EQ(elsewhere, 0) << "a ring is painted away from the button";
        if (shown) {
            EXPECT_GT(ring, 20) << "the ring shows around the button";
        }
    }
}

namespace {

/// The focus ring on show in `window`, if any.
QWidget* shownFocusRing(QWidget* window) {
    for (auto* w : window->findChildren<QWidget*>(QString::fromLatin1(NodeWidget::focusRingName)))
        if (w->isVisible())
            return w;
    return nullptr;
}

} // namespace

// The ring marks the box the keyboard moved the focus to: the focus a window gives its first box by
// itself when it is activated shows no ring, and Space there does nothing. Tab shows the ring and
// Space acts; a mouse press takes the ring away again, and the box Tab chose still answers Space.
TEST_F(TreeViewTest, TheFocusRingAndSpaceFollowTheKeyboardOnly) {
    int backs = 0, others = 0;
    HostedView view(
        [&](const Environment&) -> Node {
            return VStack(HorizontalAlignment::leading, 8,
                          {Button([&] { ++backs; }, Text("Back").font(13)).accessibilityIdentifier("back"),
                           Button([&] { ++others; }, Text("Open Panel").font(13))
                               .accessibilityIdentifier("open")})
                .padding(12);
        },
        motionless());
    QWidget* widget = shownActive(view);
    QWidget* back = widget->findChild<QWidget*>("back");
    QWidget* open = widget->findChild<QWidget*>("open");
    ASSERT_TRUE(back && open);
    ASSERT_EQ(QApplication::focusWidget(), back) << "the window gives its first box the focus";
    EXPECT_EQ(shownFocusRing(widget), nullptr) << "a ring nobody asked for";
    QTest::keyClick(back, Qt::Key_Space);
    QTest::keyClick(back, Qt::Key_Return);
    DesktopApplication::processEvents();
    EXPECT_EQ(backs, 0) << "Space acted on a box the user never chose";

    QTest::keyClick(back, Qt::Key_Tab);
    DesktopApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), open);
    QWidget* ring = shownFocusRing(widget);
    ASSERT_NE(ring, nullptr) << "Tab shows the ring";
    EXPECT_TRUE(ring->geometry().contains(QRect(open->mapTo(widget, QPoint(0, 0)), open->size())));
    QTest::keyClick(open, Qt::Key_Space);
    DesktopApplication::processEvents();
    EXPECT_EQ(others, 1);

    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, QPoint(300, 110));
    DesktopApplication::processEvents();
    EXPECT_EQ(shownFocusRing(widget), nullptr) << "the ring stays after the mouse";
    QTest::keyClick(open, Qt::Key_Space);
    DesktopApplication::processEvents();
    EXPECT_EQ(others, 2) << "the box Tab chose no longer answers Space after a click beside it";
    EXPECT_EQ(shownFocusRing(widget), nullptr) << "Space brought the ring back";
}

// A box the user focused answers Space and Return whichever way the focus came: a click, Tab, or
// assistive technology (Qt's other reason); focus that came by itself does not (the window's
// activation, a neighbour that went). The ring shows for the keyboard only.
TEST_F(TreeViewTest, SpaceAndReturnPressTheBoxTheUserFocused) {
    enum class Way { click, tab, assistiveTechnology, activation, neighbourGone };
    struct Case {
        const char* name;
        Way way;
        bool answers;
        bool ring;
    };
    for (const Case& c : {Case{"a click", Way::click, true, false}, Case{"Tab", Way::tab, true, true},
                          Case{"assistive technology", Way::assistiveTechnology, true, false},
                          Case{"the window's activation", Way::activation, false, false},
                          Case{"a neighbour that went", Way::neighbourGone, false, false}}) {
        SCOPED_TRACE(c.name);
        State<bool> withFirst(true);
        int firsts = 0, seconds = 0;
        HostedView view(
            [&](const Environment&) -> Node {
                std::vector<Node> items;
                if (withFirst.get())
                    items.push_back(Button([&] { ++firsts; }, Text("Refresh").font(13))
                                        .accessibilityIdentifier("first")
                                        .id("first"));
                items.push_back(Button([&] { ++seconds; }, Text("Settings").font(13))
                                    .accessibilityIdentifier("second")
                                    .id("second"));
                return VStack(HorizontalAlignment::leading, 8, std::move(items)).padding(12);
            },
            motionless());
        QWidget* widget = shownActive(view);
        QWidget* first = widget->findChild<QWidget*>("first");
        QWidget* second = widget->findChild<QWidget*>("second");
        ASSERT_TRUE(first && second);
        ASSERT_EQ(QApplication::focusWidget(), first) << "the window gives its first box the focus";
        switch (c.way) {
        case Way::click:
            QTest::mouseClick(second, Qt::LeftButton, Qt::NoModifier, QPoint(4, 4));
            break;
        case Way::tab:
            QTest::keyClick(first, Qt::Key_Tab);
            break;
        case Way::assistiveTechnology: {
            QAccessibleInterface* access = QAccessible::queryAccessibleInterface(second);
            ASSERT_TRUE(access && access->actionInterface());
            access->actionInterface()->doAction(QAccessibleActionInterface::setFocusAction());
            break;
        }
        case Way::activation:
            widget->clearFocus();
            second->setFocus(Qt::ActiveWindowFocusReason);
            break;
        case Way::neighbourGone:
            withFirst.set(false);
            view.update();
            break;
        }
        DesktopApplication::processEvents();
        ASSERT_EQ(QApplication::focusWidget(), second)
            << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className()
                                            : "none");
        const int pressedBefore = seconds;
        EXPECT_EQ(shownFocusRing(widget) != nullptr, c.ring);
        QTest::keyClick(second, Qt::Key_Space);
        DesktopApplication::processEvents();
        QTest::keyClick(second, Qt::Key_Return);
        DesktopApplication::processEvents();
        EXPECT_EQ(seconds - pressedBefore, c.answers ? 2 : 0);
        EXPECT_EQ(firsts, 0);
        EXPECT_EQ(shownFocusRing(widget) != nullptr, c.ring) << "Space or Return changed the ring";
    }
}

// A destructive box never gets the focus by itself: not when the window is activated, not when the
// focused box goes and Qt passes the focus on. Only the keyboard takes it there.
TEST_F(TreeViewTest, TheFocusComesToADestructiveBoxOnlyByTheKeyboard) {
    State<bool> withBack(true);
    int signOuts = 0;
    HostedView view(
        [&](const Environment&) -> Node {
            std::vector<Node> items{Button([&] { ++signOuts; }, Text("Sign Out").font(13))
                                        .role(ButtonRole::destructive)
                                        .accessibilityIdentifier("sign-out")};
            if (withBack.get())
                items.push_back(Button([] {}, Text("Back").font(13)).accessibilityIdentifier("back"));
            return VStack(HorizontalAlignment::leading, 8, std::move(items)).padding(12);
        },
        motionless());
    QWidget* widget = shownActive(view);
    QWidget* signOut = widget->findChild<QWidget*>("sign-out");
    QWidget* back = widget->findChild<QWidget*>("back");
    ASSERT_TRUE(signOut && back);
    EXPECT_EQ(QApplication::focusWidget(), back) << "the first focus went to the destructive box";

    QTest::keyClick(back, Qt::Key_Backtab);
    DesktopApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), signOut) << "Shift+Tab reaches it";
    EXPECT_NE(shownFocusRing(widget), nullptr);
    QTest::keyClick(signOut, Qt::Key_Return);
    DesktopApplication::processEvents();
    EXPECT_EQ(signOuts, 1);

    // Focus on the other box, which then goes: Qt passes the focus to the destructive one, which
    // gives it away.
    QTest::keyClick(signOut, Qt::Key_Tab);
    DesktopApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), back);
    withBack.set(false);
    view.update();
    DesktopApplication::processEvents();
    EXPECT_FALSE(signOut->hasFocus()) << "the focus stayed on the destructive box after its neighbour went";
}
