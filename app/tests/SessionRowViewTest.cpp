/*
 * Builds session rows, status pills and message rows without a window and checks the resulting
 * node trees for colours, fonts, texts and line limits. A row takes its time from the environment,
 * so a test moves the clock by building the same row in another environment. Rows that are shown
 * also claim places in a robot budget shared by the whole process, so the test that claims them
 * must make the rows disappear again. The desktop application has to be set up before the first
 * row is built.
 */
#include "app/UI/SessionsWindow/SessionRowView.hpp"

#include "app/UI/Kit/SessionWindowColors.hpp"
#include "app/UI/SessionsWindow/MessageRowView.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "platform/ui/ViewInspector.hpp"
#include "platform/ui/qt/tests/OffscreenDesktop.hpp"

#include <gtest/gtest.h>

#include <algorithm>

using namespace zentrova::app;
using namespace zentrova::ui;
using zentrova::ui::qt::OffscreenDesktop;
using namespace std::chrono_literals;

namespace {

using RowCase = SessionStatus::Case;
const SessionItem::Date rowClockStart{std::chrono::seconds(1'800'000'000)};

// The last activity is two minutes before the clock, well within the 30-minute limit, so a running
// item is also displayed as running.
SessionItem statusRowItem(std::string id, RowCase status) {
    SessionItem item;
    item.id = std::move(id);
    item.title = "Refactor the parser";
    item.agentName = "Claude Code";
    item.status.value = status;
    item.lastActivity = rowClockStart - 2min;
    return item;
}

// The time given here is what decides whether a running row is shown as stuck.
Environment rowEnvironmentAt(SessionItem::Date now, bool dark = false) {
    Environment env = dark ? Environment::darkAppearance() : Environment::light();
    env.now = now;
    return env;
}

/// The text of the status word in a row (the second text of its status line).
std::optional<ViewInspector::Element> statusWordOf(const ViewInspector& view, const std::string& word) {
    // Compares the whole text of each element, wherever it stands in the view, and returns the
    // first match. Titles can therefore be looked up in the same way.
    for (auto& text : view.root().findAll(NodeKind::text))
        if (text.texts() == std::vector<std::string>{word})
            return text;
    return std::nullopt;
}

Color fillOfOnlyCircle(const ViewInspector& view) {
    auto circles = view.root().findAll([](const auto& e) {
        const auto* shape = e.node().template contentAs<ShapeContent>();
        return shape && shape->shape == ShapeKind::circle;
    });
    // A wrong count is reported here without ending the test, so the return below must cope with
    // an empty list. It gives a default colour then, and also for a circle without a fill.
    EXPECT_EQ(circles.size(), 1u);
    return circles.empty() ? Color()
                           : circles.front().node().contentAs<ShapeContent>()->fill.value_or(Color());
}

/// The robots' pictures need the desktop application (the offscreen one here).
struct SessionRowViewTest : ::testing::Test {
    static void SetUpTestSuite() { OffscreenDesktop::use(); }
};

} // namespace

TEST_F(SessionRowViewTest, DotWordAndPillColoursFollowTheStatusInBothPalettes) {
    // The colours are given as pointers to members, so one table serves both palettes: each is
    // read from the light or the dark colours inside the loop. Dot and word differ for done alone,
    // where the dot is green for success and the word stays secondary.
    struct Expect {
        RowCase status;
        Color SessionWindowColors::*dot;
        Color SessionWindowColors::*word;
    };
    const std::vector<Expect> table{
        {RowCase::running, &SessionWindowColors::accent, &SessionWindowColors::accent},
        {RowCase::done, &SessionWindowColors::success, &SessionWindowColors::secondaryText},
        {RowCase::idle, &SessionWindowColors::secondaryText, &SessionWindowColors::secondaryText},
        {RowCase::offline, &SessionWindowColors::secondaryText, &SessionWindowColors::secondaryText},
        {RowCase::waiting, &SessionWindowColors::warning, &SessionWindowColors::warning},
        {RowCase::failed, &SessionWindowColors::warning, &SessionWindowColors::warning},
        {RowCase::possiblyStuck, &SessionWindowColors::warning, &SessionWindowColors::warning},
    };
    for (bool dark : {false, true}) {
        const MenuBarPalette palette{dark};
        const auto& colors = SessionWindowColors::of(palette);
        for (const auto& expect : table) {
            SCOPED_TRACE(std::string(dark ? "dark " : "light ") +
                         std::to_string(static_cast<int>(expect.status)));
            SessionItem item = statusRowItem("abc", expect.status);
            ViewInspector row{Node(SessionRowView{item, palette, rowClockStart}),
                              rowEnvironmentAt(rowClockStart)};
            EXPECT_EQ(fillOfOnlyCircle(row), colors.*expect.dot);
            // The word is asked from the item itself, so the test does not depend on the language.
            auto word = statusWordOf(row, item.statusLabel(item.status));
            ASSERT_TRUE(word);
            EXPECT_EQ(word->environment().foreground, colors.*expect.word);

            const SessionStatus status{expect.status, std::nullopt};
            ViewInspector pill{Node(SessionStatusPill{status, "word", palette})};
            auto text = pill.root().findAll(NodeKind::text).at(0);
            // The pill's text follows the dot and not the row's word, so a done pill has the
            // success colour while the word in a done row is secondary.
            EXPECT_EQ(text.environment().foreground, colors.*expect.dot);
            EXPECT_EQ(text.environment().font, Font::system(11, FontWeight::medium));
            const auto capsule = pill.root().findAll([](const auto& e) {
                const auto* shape = e.node().template contentAs<ShapeContent>();
                return shape && shape->shape == ShapeKind::capsule;
            });
            ASSERT_EQ(capsule.size(), 1u);
            // The capsule is a faint tint of the same colour, at 0.22 opacity on dark and 0.14 on
            // light.
            EXPECT_EQ(capsule[0].node().contentAs<ShapeContent>()->fill,
                      (colors.*expect.dot).opacity(dark ? 0.22 : 0.14));
        }
    }
}

TEST_F(SessionRowViewTest, RunningRowTurnsPossiblyStuckAtTheTickWithoutAModelChange) {
    SessionItem item = statusRowItem("abc", RowCase::running);
    // At the first build the activity is 29 minutes old, below the limit. A minute later it is
    // exactly 30, which already counts as possibly stuck.
    item.lastActivity = rowClockStart - 29min;
    // Both builds below use this one value, which carries the starting time. If the row took its
    // status from that time and not from the environment, the second build would still say
    // running.
    const SessionRowView row{item, MenuBarPalette{}, rowClockStart};
    const auto& colors = SessionWindowColors::of(MenuBarPalette{});

    ViewInspector before{Node(row), rowEnvironmentAt(rowClockStart)};
    auto running = statusWordOf(before, item.statusLabel(SessionStatus::running()));
    ASSERT_TRUE(running);
    EXPECT_EQ(running->environment().foreground, colors.accent);

    // The same row value, built for the tick a minute later.
    ViewInspector after{Node(row), rowEnvironmentAt(rowClockStart + 1min)};
    EXPECT_FALSE(statusWordOf(after, item.statusLabel(SessionStatus::running())));
    auto stuck = statusWordOf(after, item.statusLabel(SessionStatus::possiblyStuck()));
    ASSERT_TRUE(stuck);
    EXPECT_EQ(stuck->environment().foreground, colors.warning);
    EXPECT_EQ(fillOfOnlyCircle(after), colors.warning);
}

TEST_F(SessionRowViewTest, RowIsOneElementNamedByItsIdWithATitleOfOneLine) {
    SessionItem item = statusRowItem("abc", RowCase::idle);
    // The text node keeps all 400 characters, which is why the title can be found by its full
    // text; the line limit is what holds the row to one line.
    item.title = std::string(400, 'x');
    ViewInspector row{Node(SessionRowView{item, MenuBarPalette{}, rowClockStart}),
                      rowEnvironmentAt(rowClockStart)};
    auto element = row.get("zentrova.sessions.row.abc");
    // The parts of the row are combined for assistive tools, so it is read as one element and not
    // as several texts.
    EXPECT_EQ(element.node().modifiers().accessibility.children, AccessibilityChildren::combine);
    auto title = statusWordOf(row, item.title);
    ASSERT_TRUE(title);
    EXPECT_EQ(title->environment().lineLimit, 1);
    EXPECT_EQ(title->environment().font, Font::system(12, FontWeight::medium));
}

namespace {

SessionWindowMessage transcriptMessage(SessionWindowMessage::Kind kind, std::string text) {
    SessionWindowMessage message;
    message.kind = kind;
    message.text = std::move(text);
    return message;
}

// Lists the texts in their order, each with a flag that is true for a monospaced font, which marks
// code.
std::vector<std::pair<bool, std::string>> segmentsShown(const ViewInspector& view) {
    std::vector<std::pair<bool, std::string>> out;
    for (auto& text : view.root().findAll(NodeKind::text))
        out.emplace_back(text.environment().font.design == FontDesign::monospaced, text.texts().at(0));
    return out;
}

} // namespace

TEST_F(SessionRowViewTest, AgentMessagesSplitIntoProseAndCode) {
    using Shown = std::vector<std::pair<bool, std::string>>;
    // The fences, the language name after the opening one and the line breaks around them are not
    // shown. A fence that is never closed makes everything up to the end code. A message of line
    // breaks alone shows nothing.
    const std::vector<std::pair<std::string, Shown>> table{
        {"Here it is:\n```swift\nlet x = 1\n```\nDone.",
         {{false, "Here it is:"}, {true, "let x = 1"}, {false, "Done."}}},
        {"Start\n```\nopen code\nstill code", {{false, "Start"}, {true, "open code\nstill code"}}},
        {"\n\n\n", {}},
    };
    for (const auto& [text, expected] : table) {
        SCOPED_TRACE(text);
        ViewInspector view{
            Node(MessageRowView{transcriptMessage(SessionWindowMessage::Kind::agent, text), {}})};
        EXPECT_EQ(segmentsShown(view), expected);
        if (expected.empty()) {
            // Nothing to show may come out as an empty node or as a view without a stack; either
            // is accepted. The spacing check is skipped, as there is no stack to read it from.
            EXPECT_TRUE(view.root().node().isEmpty() || view.root().findAll(NodeKind::vstack).empty());
            continue;
        }
        auto stacks = view.root().findAll(NodeKind::vstack);
        ASSERT_FALSE(stacks.empty());
        EXPECT_EQ(stacks[0].node().contentAs<StackContent>()->spacing, 6);
    }
}

TEST_F(SessionRowViewTest, CodePanelAndBubbleTakeThePaletteColours) {
    for (bool dark : {false, true}) {
        const MenuBarPalette palette{dark};
        const auto& colors = SessionWindowColors::of(palette);
        // The message is code and nothing else, so its panel is the one rounded rectangle in the
        // view.
        ViewInspector code{Node(
            MessageRowView{transcriptMessage(SessionWindowMessage::Kind::agent, "```\nx\n```"), palette})};
        auto panels = code.root().findAll([](const auto& e) {
            const auto* shape = e.node().template contentAs<ShapeContent>();
            return shape && shape->shape == ShapeKind::roundedRectangle;
        });
        ASSERT_EQ(panels.size(), 1u);
        EXPECT_EQ(panels[0].node().contentAs<ShapeContent>()->fill, colors.codeFill);

        ViewInspector bubble{
            Node(MessageRowView{transcriptMessage(SessionWindowMessage::Kind::user, "hi"), palette})};
        auto text = bubble.root().findAll(NodeKind::text).at(0);
        // The text of the user's bubble is black in dark mode and white in light mode, the reverse
        // of ordinary text.
        EXPECT_EQ(text.environment().foreground, dark ? Color::black() : Color::white());
        EXPECT_TRUE(text.node().contentAs<TextContent>()->selectable);
        auto spacer = bubble.root().findAll(NodeKind::spacer).at(0);
        // The spacer keeps at least 40 points free, so a long message cannot fill the whole width.
        EXPECT_EQ(spacer.node().contentAs<SpacerContent>()->minLength, 40);
    }
    EXPECT_EQ(SessionWindowColors::of({true}).codeFill.resolve(ColorScheme::dark).alpha, 0.144);
}

TEST_F(SessionRowViewTest, DeliveredFileShowsOnlyItsNameShortenedInTheMiddle) {
    ViewInspector view{
        Node(MessageRowView{transcriptMessage(SessionWindowMessage::Kind::deliveredFile,
                                              "/home/me/Downloads/a-very-long-report-name.pdf"),
                            {}})};
    auto chip = view.get("zentrova.sessions.delivered-file");
    auto name = chip.findAll(NodeKind::text).at(0);
    EXPECT_EQ(name.texts(), std::vector<std::string>{"a-very-long-report-name.pdf"});
    // Shortening in the middle keeps both the start of the name and its ending, here .pdf, in
    // sight.
    EXPECT_EQ(name.environment().truncationMode, TruncationMode::middle);
    EXPECT_EQ(name.environment().lineLimit, 1);
    EXPECT_FALSE(name.node().contentAs<TextContent>()->selectable);
}

TEST_F(SessionRowViewTest, ShownRowsClaimTheRobotBudgetAndMoveOnceTheyHoldAPlace) {
    auto& budget = AgentBotBudget::shared();
    // The budget is shared by the process, so places may already be taken. All counts below are
    // relative to this number.
    const int heldBefore = budget.holderCount();
    ASSERT_LE(heldBefore, AgentBotBudget::limit);
    int redraws = 0;
    // The callback refers to the counter, which is declared first and so outlives the holds.
    auto holdsOwner = std::make_shared<SessionRobotHolds>([&redraws] { ++redraws; });
    SessionRobotHolds& holds = *holdsOwner;
    std::vector<SessionRowView> rows;
    // Four rows must be more than the budget allows, since the test needs one that is left
    // waiting. If the limit grows to four, more rows are needed here.
    for (const char* id : {"a", "b", "c", "d"}) {
        SessionItem item = statusRowItem(id, RowCase::running);
        item.lastActivity = rowClockStart - 1min;
        rows.push_back(
            SessionRowView{item, MenuBarPalette{}, rowClockStart, {}, holds.hold(std::string("r.") + id)});
    }
    const auto env = rowEnvironmentAt(rowClockStart);
    // Builds the row afresh on each call, because a view built earlier does not show a place won
    // or lost since. A moving robot is recognised by its layer host.
    auto moving = [&](const SessionRowView& row) {
        return !ViewInspector{Node(row), env}.root().findAll(NodeKind::layerHost).empty();
    };
    for (const auto& row : rows) {
        EXPECT_FALSE(moving(row)) << "still until shown";
        // The inspected view is gone after this statement, but the place stays with the hold that
        // the row shares.
        ViewInspector{Node(row), env}.appearAll();
    }
    int granted = 0;
    for (const auto& row : rows)
        granted += row.robotHold->mark.granted() ? 1 : 0;
    EXPECT_EQ(granted, AgentBotBudget::limit - heldBefore);
    for (const auto& row : rows)
        EXPECT_EQ(moving(row), row.robotHold->mark.granted());
    // Holds are kept by identity, so the next build of a row finds its place again.
    EXPECT_EQ(holds.hold("r.a"), rows[0].robotHold);

    // One moving row goes: a waiting one takes its place and the window is asked to draw again.
    if (heldBefore == 0) {
        const auto waiting = std::find_if(rows.begin(), rows.end(),
                                          [](const auto& row) { return !row.robotHold->mark.granted(); });
        ASSERT_NE(waiting, rows.end());
        {
            // Every element is told that it disappears, so the test need not know which of them
            // carries the handler.
            const ViewInspector shown{Node(rows[0]), env};
            for (const auto& element : shown.findAll([](const auto&) { return true; }))
                element.disappear();
        }
        EXPECT_FALSE(rows[0].robotHold->mark.granted());
        EXPECT_TRUE(waiting->robotHold->mark.granted());
        // The redraw is requested through the main queue, so the count is right only once the
        // queue has been drained. It covers the whole test so far: the handover asks for one
        // redraw, and the first claims ask for none.
        zentrova::platform::MainQueue::shared().drain();
        EXPECT_EQ(redraws, 1);
        EXPECT_TRUE(moving(*waiting));
    }

    // Gives back all places, as later tests use the same budget. The first row may disappear for
    // the second time here, which must not free a place twice; the holder count below would show
    // it.
    for (const auto& row : rows) {
        const ViewInspector shown{Node(row), env};
        for (const auto& element : shown.findAll([](const auto&) { return true; }))
            element.disappear();
    }
    EXPECT_EQ(budget.holderCount(), heldBefore);
    for (const auto& row : rows)
        EXPECT_FALSE(moving(row));
}

TEST_F(SessionRowViewTest, HoldsOfAListOfThousandsStayWhileHeldAndUnusedOnesAreForgotten) {
    auto holdsOwner = std::make_shared<SessionRobotHolds>();
    SessionRobotHolds& holds = *holdsOwner;
    // A list of 3,000 rows keeps every hold it builds with: each key finds its own hold again.
    std::vector<std::shared_ptr<SessionRobotHold>> kept;
    for (int i = 0; i < 3000; ++i)
        kept.push_back(holds.hold("r." + std::to_string(i)));
    // Steps of 299 sample eleven keys from the first to number 2990, so a hold dropped at either
    // end or between would show up.
    for (int i = 0; i < 3000; i += 299)
        EXPECT_EQ(holds.hold("r." + std::to_string(i)), kept[static_cast<std::size_t>(i)]) << i;
    // Once the list is gone, its holds are forgotten as other rows come.
    const std::weak_ptr<SessionRobotHold> first = kept.front();
    kept.clear();
    // Clearing the list does not by itself make the store forget; this happens while new keys are
    // asked for. The loop stops as soon as the old hold is gone and allows up to 7,000 keys for
    // it.
    for (int i = 0; i < 7000 && !first.expired(); ++i)
        holds.hold("s." + std::to_string(i));
    EXPECT_TRUE(first.expired());
}
