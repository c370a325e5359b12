/*
 * Exercises the inspector by building small view trees, acting on nodes found by accessibility
 * identifier, and checking what the handlers and bindings recorded. Handlers write into local
 * variables captured by reference, so those locals must outlive the inspector that runs them.
 * Where a test needs a later state of the screen, it builds a second tree with the same lambda and
 * inspects that. The text dump is checked once as a whole and elsewhere by fragments, so a change
 * in its format shows up in several tests.
 */
#include "platform/ui/ViewInspector.hpp"

#include "platform/ui/Views.hpp"

#include <gtest/gtest.h>

using namespace zentrova::ui;

TEST(ViewInspectorTest, FindsByIdentifierAndReportsWhatIsThereWhenMissing) {
    ViewInspector view(
        VStack({Text("a").accessibilityIdentifier("first"), Text("b").accessibilityIdentifier("second")}));
    // The lookup narrows to the node carrying the identifier, so the sibling text "a" is not
    // collected.
    EXPECT_EQ(view.get("second").texts(), std::vector<std::string>{"b"});
    EXPECT_EQ(view.identifiers(), (std::vector<std::string>{"first", "second"}));
    try {
        view.get("third");
        // Reached only if get returns, in which case the missing identifier went unreported.
        FAIL() << "expected an error";
    } catch (const InspectionError& e) {
        EXPECT_EQ(e.code(), InspectionError::Code::notFound);
        // The error text must list the identifiers that do exist, separated by a space, to help
        // whoever mistyped one.
        EXPECT_NE(std::string(e.what()).find("first second"), std::string::npos);
    }
}

TEST(ViewInspectorTest, DrivesControlsAsAUserWould) {
    State<std::string> text("");
    State<std::string> filter("all");
    State<std::string> selected("");
    State<bool> on(false);
    int taps = 0;
    // A lambda, so that the same tree can be built again after the states have changed. The
    // controls hold bindings to the states above, and each action below is checked through those
    // states.
    auto build = [&] {
        return VStack({
            TextField("搜索会话", text.binding()).accessibilityIdentifier("search"),
            Picker("筛选", filter.binding(), {{"all", "全部"}, {"running", "运行中"}}, PickerStyle::segmented)
                .accessibilityIdentifier("filter"),
            Toggle("归档", on.binding()).accessibilityIdentifier("archive"),
            HStack({Text("行"), Button([&] { ++taps; }, Text("打开"))}).accessibilityIdentifier("row"),
            HStack({Button([] {}, Text("一")), Button([] {}, Text("二"))}).accessibilityIdentifier("two"),
            List({Text("x").id("s1"), Text("y").id("s2").accessibilityIdentifier("second-row")},
                 selected.binding()),
        });
    };
    ViewInspector view(build());
    EXPECT_TRUE(view.get("search").setText("codex"));
    EXPECT_TRUE(view.get("filter").select("running"));
    // Tapping a toggle flips its binding, here from false to true.
    EXPECT_TRUE(view.get("archive").tap());
    EXPECT_TRUE(view.get("row").tap()); // a row with one control acts through it
    // The row is found by its accessibility identifier, but the list selection receives its id, so
    // selected becomes "s2" and not "second-row".
    EXPECT_TRUE(view.get("second-row").tap());
    // Two buttons under one node make the tap ambiguous, so it throws and does not pick the first.
    EXPECT_THROW(view.get("two").tap(), InspectionError);
    EXPECT_EQ(text.get(), "codex");
    EXPECT_EQ(filter.get(), "running");
    EXPECT_TRUE(on.get());
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(selected.get(), "s2");

    // Values are read from a fresh tree built after the actions. A toggle that is on reports its
    // value as "1".
    ViewInspector after(build());
    EXPECT_EQ(after.get("search").value(), "codex");
    EXPECT_EQ(after.get("archive").value(), "1");
}

TEST(ViewInspectorTest, AnswersAPresentedAlert) {
    std::vector<std::string> log;
    Alert alert;
    alert.title = "退出登录？";
    alert.buttons = {{"退出", ButtonRole::destructive, [&] { log.push_back("退出"); }, std::nullopt},
                     {"取消", ButtonRole::cancel, [&] { log.push_back("取消"); }, std::nullopt}};
    // Runs after the action of the chosen button, which is the order the log is compared against
    // below.
    alert.onDismiss = [&] { log.push_back("dismissed"); };
    ViewInspector view(Text("设置").alert(alert));
    ASSERT_EQ(view.presentedAlerts().size(), 1u);
    view.tapAlertButton("退出");
    // Only the tapped button acts: the cancel button leaves no entry, and the dismissal follows
    // the action.
    EXPECT_EQ(log, (std::vector<std::string>{"退出", "dismissed"}));
    // A title that matches no button throws.
    EXPECT_THROW(view.tapAlertButton("好"), InspectionError);
}

TEST(ViewInspectorTest, DumpShowsKindsContentAndModifiers) {
    ViewInspector view(
        HStack(VerticalAlignment::center, 6,
               {Symbol("chevron.left").font(12, FontWeight::semibold),
                Text("设置").accessibilityHeader().accessibilityIdentifier("title"), Spacer(0)})
            .padding(Edge::horizontal, 10));
    // Each level of nesting indents by two spaces. Horizontal padding of 10 prints as 0,10,0,10,
    // with the zeros for top and bottom. The text was given no font and prints the default of 13
    // regular, while the symbol prints its own 12 semibold.
    EXPECT_EQ(view.dump(), "hstack spacing=6 align=center padding=0,10,0,10\n"
                           "  symbol \"chevron.left\" font=12 semibold color=role(label)\n"
                           "  text \"设置\" font=13 regular color=role(label) #title header\n"
                           "  spacer min=0\n");
}

TEST(ViewInspectorTest, RunsLifecycleHandlersAndDropsAsTheHostWould) {
    std::vector<std::string> log;
    std::vector<Rect> frames;
    std::size_t dropped = 0;
    // The argument serves both as the row text and as the value onChange watches, so two builds
    // with different arguments stand for two successive renders.
    auto build = [&](const std::string& last) {
        return ScrollView(LazyVStack(HorizontalAlignment::leading, 10, {Text(last).id("m1")}))
            .coordinateSpace("transcript")
            .onAppear([&] { log.push_back("appear"); })
            .onDisappear([&] { log.push_back("disappear"); })
            .onChange(last, [&, last] { log.push_back("changed to " + last); })
            .onFrameChange("transcript", [&](Rect r) { frames.push_back(r); })
            .onDrop({[&](std::vector<DroppedItem> items) {
                dropped += items.size();
                return !items.empty();
            }})
            .accessibilityIdentifier("transcript");
    };
    ViewInspector first(build("hello"));
    // The result is the number of handlers run.
    EXPECT_EQ(first.appearAll(), 1u);
    first.get("transcript").reportFrame({0, 0, 300, 200});
    ViewInspector same(build("hello"));
    // The watched value is "hello" in both trees, so no handler runs.
    EXPECT_EQ(same.runChanges(first), 0u);
    ViewInspector grown(build("hello world"));
    // The comparison is with the earlier tree passed in: "hello" became "hello world", so one
    // handler runs, and it is the one from the newer tree.
    EXPECT_EQ(grown.runChanges(first), 1u);
    grown.get("transcript").disappear();
    EXPECT_EQ(log, (std::vector<std::string>{"appear", "changed to hello world", "disappear"}));
    EXPECT_EQ(frames, (std::vector<Rect>{{0, 0, 300, 200}}));

    // The result is what the drop handler returned. An empty drop still reaches it, adds 0 to the
    // count and gives false; the next drop adds 2 and gives true.
    EXPECT_FALSE(grown.get("transcript").drop({}));
    EXPECT_TRUE(grown.get("transcript").drop({DroppedItem{true, {}}, DroppedItem{true, {}}}));
    EXPECT_EQ(dropped, 2u);
    const std::string dump = grown.dump();
    for (const char* part : {"scrollView", "lazyVStack spacing=10 align=leading", "onAppear", "onDisappear",
                             "onChange=\"hello world\"", "space=\"transcript\"",
                             "reportsFrameIn=\"transcript\"", "drop", "id=m1"})
        EXPECT_NE(dump.find(part), std::string::npos) << part << " in\n" << dump;
}

TEST(ViewInspectorTest, ShowsTasksTimelinesTransitionsAndScrollRequests) {
    auto proxy = std::make_shared<ScrollProxy>();
    std::chrono::system_clock::time_point seen{};
    Environment env;
    // A fixed clock of 90 minutes after the epoch makes the time handed to the timeline
    // predictable.
    env.now = std::chrono::system_clock::time_point(std::chrono::minutes(90));
    ViewInspector view(VStack({
                           TimelineView(std::chrono::minutes(1),
                                        [&](std::chrono::system_clock::time_point now) {
                                            seen = now;
                                            return Text("tick");
                                        }),
                           ScrollView(Text("x")).proxy(proxy).accessibilityIdentifier("scroll"),
                           Text("page").transition(Transition::push(Transition::From::trailing)),
                           Text("report")
                               .task({"reply-7", []() -> zentrova::platform::Async<void> { co_return; }})
                               .accessibilityIdentifier("report"),
                       }),
                       env);
    // Building the inspector already ran the timeline's content closure, with the time from the
    // environment and not the system clock.
    EXPECT_EQ(seen, env.now);
    ASSERT_NE(view.get("report").task(), nullptr);
    EXPECT_EQ(view.get("report").task()->key, "reply-7");
    // Without an anchor argument the request is recorded with the bottom alignment.
    proxy->scrollTo("row:9");
    EXPECT_EQ(proxy->requests(), (std::vector<ScrollProxy::Request>{{"row:9", VerticalAlignment::bottom}}));
    const std::string dump = view.dump();
    // The interval of one minute is printed in seconds, hence 60s.
    for (const char* part : {"timeline=60s", "proxy", "transition=push(trailing)", "task=\"reply-7\""})
        EXPECT_NE(dump.find(part), std::string::npos) << part << " in\n" << dump;
}

TEST(ViewInspectorTest, TellsWhichCandidateAChooserShows) {
    ViewInspector view(ViewThatFits(Axis::vertical, {Rectangle().frame(10, 300), Rectangle().frame(10, 120)})
                           .accessibilityIdentifier("card"));
    struct Case {
        double height;
        std::size_t shown;
    };
    // The candidates are 300 and 120 high. At 400 and at exactly 300 the first fits; at 299 it no
    // longer does and the second is shown. At 50 neither fits, and the last candidate is used.
    for (const Case c : {Case{400, 0}, Case{300, 0}, Case{299, 1}, Case{50, 1}})
        EXPECT_EQ(view.get("card").fittingCandidate({200, c.height}), c.shown) << c.height;
    // Asking a view that is not a chooser throws, so the answer cannot be mistaken for candidate
    // 0.
    EXPECT_THROW(ViewInspector(Text("x").accessibilityIdentifier("t")).get("t").fittingCandidate({1, 1}),
                 InspectionError);
}
