/*
 * Drives NormalizationState directly, without going through raw messages, and checks the items it
 * builds. The tests cover how a result finds its tool call, how agent texts join, and how plans,
 * messages sent again, slash output and approvals find the entry they change. The helpers fill in
 * the arguments that a test does not care about. Every test builds its own state, so none depends
 * on another, but inside a test the order of the calls is what is being checked.
 */
#include "kit/Messages/NormalizationState.hpp"

#include "MessageTestSupport.hpp"
#include "kit/Messages/MessageNormalizer.hpp"

#include <gtest/gtest.h>

using namespace zentrova::kit;
using namespace zentrova::kit::testing;

namespace {

using MessageObject = MessageJSONValue::Object;

// The text must be a JSON object, because the result of objectValue is dereferenced without a
// check. The object is returned by value, as the parsed document is a temporary that ends with
// this statement.
MessageObject normalizationArgs(std::string_view text) {
    return *jsonValue(text).objectValue();
}

// The index counts all items, not just tool calls, and at throws when it is past the end. The
// reference leads into the state, so later calls on the state can change what it shows.
const ChatItem::ToolCall& toolAt(const NormalizationState& state, std::size_t index) {
    return as<ChatItem::ToolCall>(state.items.at(index).chatItem);
}

void callTool(NormalizationState& state, const std::string& id, const std::string& callId,
              const std::string& name = "Bash") {
    state.upsertTool(id, callId, name, normalizationArgs(R"({"command":"ls"})"), std::nullopt, std::nullopt,
                     std::nullopt);
}

// The parsed value lives only as long as this helper runs, so the pointer given to completeTool is
// good for that call alone.
void result(NormalizationState& state, const std::string& callId, std::string_view value,
            bool isError = false, const std::optional<ToolCallSummaryProjection>& summary = std::nullopt) {
    const MessageJSONValue json = jsonValue(value);
    state.completeTool("m", callId, &json, isError, std::nullopt, summary);
}

} // namespace

// A result whose call is not yet known adds no item. It waits in resultsByCallId until upsertTool
// brings the same call id, and is then applied and removed from the map. The pairing goes by call
// id "c1", not by item id "t1".
TEST(NormalizationStateTest, AResultBeforeItsCallIsHeldAndAppliedWhenTheCallArrives) {
    NormalizationState state({});
    result(state, "c1", R"("early output")");
    EXPECT_TRUE(state.items.empty());
    EXPECT_EQ(state.resultsByCallId.size(), 1u);
    callTool(state, "t1", "c1");
    EXPECT_TRUE(state.resultsByCallId.empty());
    EXPECT_EQ(toolAt(state, 0).status, ToolCallStatus::completed);
    EXPECT_EQ(toolAt(state, 0).resultPreview, "early output");
}

TEST(NormalizationStateTest, TheFirstResultWinsAndALateResultCompletesAnUnfinishedCall) {
    NormalizationState state({});
    callTool(state, "t1", "c1");
    callTool(state, "t2", "c2");
    result(state, "c1", R"("first")");
    // Differs from the first result in both text and error flag, so the checks below would notice
    // if either had been taken over.
    result(state, "c1", R"("second")", true);
    EXPECT_EQ(toolAt(state, 0).status, ToolCallStatus::completed);
    EXPECT_EQ(toolAt(state, 0).resultPreview, "first");

    // Settling touches only calls that still lack a result: the second becomes unfinished and the
    // first stays completed. Unfinished is not final, since a late result still completes the
    // call, while a completed one ignores further results.
    state.settleRunningTools();
    EXPECT_EQ(toolAt(state, 1).status, ToolCallStatus::unfinished);
    result(state, "c2", R"("late")");
    EXPECT_EQ(toolAt(state, 1).status, ToolCallStatus::completed);
    // Both calls have their results by now, so this pass finds nothing to settle.
    state.settleRunningTools();
    // The settled set keeps every call that was ever settled; a call without an id counts by its item id.
    state.upsertTool("t3", std::nullopt, "Bash", {}, std::nullopt, std::nullopt, std::nullopt);
    state.settleRunningTools();
    // "c1" is absent because it had its result before the first settling. "c2" remains although it
    // was completed afterwards.
    EXPECT_EQ(state.unfinishedSettledIds, (std::set<std::string>{"c2", "t3"}));
}

// The name is matched without regard to case, hyphens or underscores, as the four spellings show.
// For such a tool the error flag on the result does not turn the status into error.
TEST(NormalizationStateTest, AQuestionToTheUserCompletesEvenWithAnErrorResult) {
    for (const std::string name :
         {"AskUserQuestion", "ask_user_question", "Ask-User-Question", "ASKUSERQUESTION"}) {
        NormalizationState state({});
        callTool(state, "t", "c", name);
        result(state, "c", R"({"error":"answered in the terminal"})", true);
        EXPECT_EQ(toolAt(state, 0).status, ToolCallStatus::completed) << name;
    }
    // The beginning of the name is not enough: "AskUser" is treated as an ordinary tool, and its
    // error result counts as an error.
    NormalizationState other({});
    callTool(other, "t", "c", "AskUser");
    result(other, "c", R"("no")", true);
    EXPECT_EQ(toolAt(other, 0).status, ToolCallStatus::error);
}

// A second description with the same call id updates the existing entry. What the new description
// does not bring, here the result and the edits, must not be lost.
TEST(NormalizationStateTest, ACallDescribedAgainKeepsItsResultAndItsEdits) {
    NormalizationState state({});
    state.upsertTool("t", "c", "Edit",
                     normalizationArgs(R"({"file_path":"a.txt","old_string":"a\n","new_string":"b\n"})"),
                     std::nullopt, std::nullopt, std::nullopt);
    result(state, "c", R"("done")");
    // A copy, because the entry is changed in place below. A reference would compare the updated
    // entry with itself and the checks would always pass.
    const auto before = toolAt(state, 0);
    ASSERT_EQ(before.fileEdits.size(), 1u);
    // The new arguments have no old and new strings, so they offer no edit to replace the earlier
    // one. The id "other-id" is not taken over either, because the entry is found through "c".
    state.upsertTool("other-id", "c", "Edit", normalizationArgs(R"({"file_path":"a.txt"})"),
                     "Described again", "Edit a.txt", std::nullopt);
    const auto& after = toolAt(state, 0);
    EXPECT_EQ(state.items.size(), 1u);
    EXPECT_EQ(after.id, "t");
    EXPECT_EQ(after.argsSummary, "Described again");
    EXPECT_EQ(after.status, before.status);
    EXPECT_EQ(after.resultPreview, before.resultPreview);
    EXPECT_EQ(after.resultRaw, before.resultRaw);
    EXPECT_EQ(after.fileEdits, before.fileEdits);
}

// The call's summary brings the command and files, the result's summary the exit code and result
// line. After merging, all of them are present: an unset command or an empty file list in the
// later summary does not wipe the earlier value.
TEST(NormalizationStateTest, SummariesMergeIntoTheProjectionAndFillTheResult) {
    ToolCallSummaryProjection call;
    call.kind = ToolCallSummaryProjection::Kind::command;
    call.command = "make";
    call.files = {"a.c"};
    ToolCallSummaryProjection end;
    end.kind = ToolCallSummaryProjection::Kind::command;
    end.exitCode = 2;
    end.resultLine = "2 errors";

    NormalizationState state({});
    state.upsertTool("t", "c", "Bash", normalizationArgs(R"({"command":"make"})"), std::nullopt, std::nullopt,
                     call);
    // The result text is empty, so the words "2 errors" in the preview can only come from the
    // summary.
    result(state, "c", R"("")", false, end);
    const auto& tool = toolAt(state, 0);
    // The status follows the error flag, which is false here, and not the exit code of 2.
    EXPECT_EQ(tool.status, ToolCallStatus::completed);
    ASSERT_TRUE(tool.resultPreview);
    EXPECT_NE(tool.resultPreview->find("2 errors"), std::string::npos);
    // Projections are stored under the item id "t", not under the call id "c".
    const auto& projection = state.toolProjections.at("t");
    EXPECT_EQ(projection.command, "make");
    EXPECT_EQ(projection.files, std::vector<std::string>{"a.c"});
    EXPECT_EQ(projection.exitCode, 2);

    // An exit code of 0 in the summary does not stand in for a missing one; 2 does.
    for (const auto& [code, shown] : std::vector<std::pair<std::int64_t, bool>>{{0, false}, {2, true}}) {
        NormalizationState s({});
        callTool(s, "t", "c");
        ToolCallSummaryProjection summary;
        summary.exitCode = code;
        result(s, "c", R"("out")", false, summary);
        // The output "out" has no digits, so a 0 or 2 found in the preview must come from the exit
        // code.
        const auto preview = toolAt(s, 0).resultPreview.value_or("");
        EXPECT_EQ(preview.find(std::to_string(code)) != std::string::npos, shown) << preview;
    }
}

TEST(NormalizationStateTest, ThePlanEntryStaysWhereItFirstAppeared) {
    NormalizationState state({});
    // An empty plan does not create an entry.
    state.upsertPlan("plan-current", {}, std::nullopt);
    EXPECT_TRUE(state.items.empty());
    state.upsertPlan("plan-current", {PlanEntry{"1", "one", PlanEntry::Status::pending, std::nullopt}},
                     "first");
    state.append(ChatItem::AgentText{"x", "between", false}, std::nullopt);
    // An empty update must not remove the entry either. If it did, the next plan would be added
    // after "between" and the first item would no longer be a plan.
    state.upsertPlan("plan-current", {}, std::nullopt);
    const std::vector<PlanEntry> second = {PlanEntry{"2", "two", PlanEntry::Status::completed, 1}};
    state.upsertPlan("plan-current", second, std::nullopt);
    ASSERT_EQ(state.items.size(), 2u);
    // The new plan replaces the whole content, so the earlier explanation "first" is gone as well.
    EXPECT_EQ(as<ChatItem::Plan>(state.items[0].chatItem),
              (ChatItem::Plan{"plan-current", second, std::nullopt}));
}

TEST(NormalizationStateTest, AgentTextsJoinWithinARun) {
    NormalizationState state({});
    for (const char* piece : {"a", "b", "c"})
        state.append(ChatItem::AgentText{std::string("p-") + piece, piece, false}, std::nullopt);
    // Three pieces without a message id become one item, which keeps the id of the first piece.
    EXPECT_EQ(state.chatItems(), (std::vector<ChatItem>{ChatItem::AgentText{"p-a", "abc", false}}));

    // A thought does not join ordinary text on either side, so "d" begins a new item instead of
    // continuing "abc" or the thought.
    state.append(ChatItem::AgentText{"t", "thought", true}, std::nullopt);
    state.append(ChatItem::AgentText{"d", "d", false}, std::nullopt);
    // Texts of two assistant messages stay apart; pieces of one message join.
    state.append(ChatItem::AgentText{"m1", "x", false}, std::string("msg-1"));
    state.append(ChatItem::AgentText{"m1b", "y", false}, std::string("msg-1"));
    state.append(ChatItem::AgentText{"m2", "z", false}, std::string("msg-2"));
    // "m1" does not join "d", since a text with a message id is kept apart from one without. "m1b"
    // is missing because its text went into "m1".
    EXPECT_EQ(ids(state.chatItems()), (std::vector<std::string>{"p-a", "t", "d", "m1", "m2"}));
    EXPECT_EQ(as<ChatItem::AgentText>(state.items[3].chatItem).text, "xy");
}

// The local id "l1" ties both versions together. The second one arrives as "u2" and resent, yet
// the entry keeps its place, the id "u1" and the state sending, while its text becomes the new
// one.
TEST(NormalizationStateTest, AMessageSentAgainReplacesItsItemInPlace) {
    MessageNormalizationOptions options;
    options.sendingLocalIds = {"l1"};
    NormalizationState state(options);
    state.appendUser(ChatItem::UserText{"u1", "first", "l1", MessageSendState::sending, std::nullopt}, "l1");
    state.append(ChatItem::AgentText{"a", "reply", false}, std::nullopt);
    state.appendUser(ChatItem::UserText{"u2", "again", "l1", MessageSendState::resent, std::nullopt}, "l1");
    ASSERT_EQ(state.items.size(), 2u);
    EXPECT_EQ(state.items[0].id, "u1");
    EXPECT_EQ(state.items[0].sendState, MessageSendState::sending);
    EXPECT_EQ(as<ChatItem::UserText>(state.items[0].chatItem).text, "again");
    // The entry still answers to its first id.
    state.setSendState("u1", MessageSendState::failed, "no");
    EXPECT_EQ(as<ChatItem::UserText>(state.items[0].chatItem).failureReason, "no");
    // A reason belongs to a failure only: moving to delivered clears the old one and drops the one
    // passed here.
    state.setSendState("u1", MessageSendState::delivered, "ignored");
    EXPECT_EQ(as<ChatItem::UserText>(state.items[0].chatItem).failureReason, std::nullopt);
    // An unknown id is ignored; the existing entry keeps its state.
    state.setSendState("nobody", MessageSendState::failed, "x");
    EXPECT_EQ(state.items[0].sendState, MessageSendState::delivered);
}

// Output joins the item just before it only if that is a command still without output. "o1" has no
// command before it, and "o3" follows one that "o2" has already filled, so each of these becomes
// an item of its own without a command.
TEST(NormalizationStateTest, SlashOutputAttachesToTheCommandJustBefore) {
    NormalizationState state({});
    state.attachSlashOutput("o1", {"orphan", false, false});
    state.append(ChatItem::SlashCommand{"s", "/cost", std::nullopt, std::nullopt, false, false},
                 std::nullopt);
    state.attachSlashOutput("o2", {"$0.10", true, true});
    state.attachSlashOutput("o3", {"more", false, false});
    EXPECT_EQ(state.chatItems(),
              (std::vector<ChatItem>{
                  ChatItem::SlashCommand{"o1", std::nullopt, std::nullopt, "orphan", false, false},
                  ChatItem::SlashCommand{"s", "/cost", std::nullopt, "$0.10", true, true},
                  ChatItem::SlashCommand{"o3", std::nullopt, std::nullopt, "more", false, false}}));
}

TEST(NormalizationStateTest, ApprovalsAreAnsweredByRequestIdThenToolUseId) {
    MessageNormalizationOptions options;
    options.approvalOutcomes = {{"r1", {ApprovalState::denied, std::nullopt}},
                                {"t9", {ApprovalState::approved, "ok"}}};
    NormalizationState state(options);
    // Both ids have an outcome here, and the request id wins: denied, not approved. The tool use
    // id counts only when the request id has none, as on the next line.
    EXPECT_EQ(state.approvalState("r1", std::string("t9"))->state, ApprovalState::denied);
    EXPECT_EQ(state.approvalState("r2", std::string("t9"))->state, ApprovalState::approved);
    EXPECT_EQ(state.approvalState("r2", std::nullopt), std::nullopt);

    state.append(ChatItem::ApprovalRequest{"c1", "Bash", "ls", ApprovalState::pending}, std::nullopt);
    state.append(ChatItem::ApprovalRequest{"c1", "Bash", "ls again", ApprovalState::pending}, std::nullopt);
    // Two entries share the id "c1", and one answer settles just the first of them.
    state.completeApproval(std::string("c1"), {ApprovalState::approved, "reason not shown"});
    EXPECT_EQ(as<ChatItem::ApprovalRequest>(state.items[0].chatItem).state, ApprovalState::approved);
    EXPECT_EQ(as<ChatItem::ApprovalRequest>(state.items[1].chatItem).state, ApprovalState::pending);
    // When the first request's entry holds something else now, the next one is answered.
    state.upsertPlan("c1", {PlanEntry{"1", "x", PlanEntry::Status::pending, std::nullopt}}, std::nullopt);
    state.completeApproval(std::string("c1"), {ApprovalState::denied, std::nullopt});
    EXPECT_EQ(as<ChatItem::ApprovalRequest>(state.items[1].chatItem).state, ApprovalState::denied);
}

// "result" is read before "decision", and once it is a string it decides: "maybe" gives no outcome
// even though a valid decision stands beside it. A "result" that is not a string, such as 1, is
// passed over in favour of "decision". The words are case-sensitive, and a bare string, not being
// an object, gives nothing.
TEST(NormalizationStateTest, ApprovalOutcomeWords) {
    const std::vector<std::pair<std::string, std::optional<ApprovalOutcome>>> cases = {
        {R"({"decision":"approved_for_session"})", ApprovalOutcome{ApprovalState::approved, std::nullopt}},
        {R"({"result":"approved","reason":"fine"})", ApprovalOutcome{ApprovalState::approved, "fine"}},
        {R"({"result":"abort"})", ApprovalOutcome{ApprovalState::canceled, std::nullopt}},
        {R"({"result":1,"decision":"denied"})", ApprovalOutcome{ApprovalState::denied, std::nullopt}},
        {R"({"result":"maybe","decision":"denied"})", std::nullopt},
        {R"({"result":"Approved"})", std::nullopt},
        {R"("approved")", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        const auto value = jsonValue(text);
        EXPECT_EQ(MessageNormalizer::approvalOutcome(&value), expected) << text;
    }
    EXPECT_EQ(MessageNormalizer::approvalOutcome(nullptr), std::nullopt);
}

// The schedule is later parsed from the tool's name and raw result, as the golden encoder does, so
// the raw result has to be complete. The name must match exactly: "Cronjob" is handled like other
// tools. An object is kept as its JSON text, a plain string without its quotes.
TEST(NormalizationStateTest, TheScheduleToolKeepsItsWholeResult) {
    NormalizationState state({});
    callTool(state, "t1", "c1", "cronjob");
    callTool(state, "t2", "c2", "cronjob");
    callTool(state, "t3", "c3", "Cronjob");
    result(state, "c1", R"({"id":"job-1","next":"09:00"})");
    result(state, "c2", R"("plain text")");
    result(state, "c3", R"({"id":"job-3"})");
    EXPECT_EQ(toolAt(state, 0).resultRaw, R"({"id":"job-1","next":"09:00"})");
    EXPECT_EQ(toolAt(state, 1).resultRaw, "plain text");
    // Any other tool keeps what the result decoder keeps.
    const auto other = jsonValue(R"({"id":"job-3"})");
    // Compared with the decoder's own output and not with a fixed text, so this test does not tie
    // down what the decoder keeps.
    EXPECT_EQ(toolAt(state, 2).resultRaw, MessageNormalizer::decodeToolResult(&other, false).rawJSON);
}
