/*
 * Checks how subagent events become a tree of nodes, first on SubagentTreeBuilder directly and
 * then through MessageNormalizer. A start creates or updates a node, later calls add tool calls,
 * approvals, text or an end to it by native child id, and snapshot() returns the tree to inspect.
 * Order matters: activity for a child follows its start, and a start after an end opens a new
 * attempt. The helpers supply plain starts and raw session messages so that each test spells out
 * just the fields it is about.
 */
#include "MessageTestSupport.hpp"
#include "kit/Localization/KitResources.hpp"
#include "kit/Messages/MessageNormalizer.hpp"
#include "kit/Messages/SubagentTreeBuilder.hpp"

#include <gtest/gtest.h>

#include <limits>

using namespace zentrova::kit;
using namespace zentrova::kit::testing;

namespace {

SubagentTreeBuilder::Start starting(std::string native, std::int64_t seq = 1, std::int64_t at = 100) {
    SubagentTreeBuilder::Start start;
    start.nativeChildId = std::move(native);
    start.envelopeId = "env";
    start.seq = seq;
    start.observedAt = at;
    return start;
}

// Runs the full normalizer, so these tests cover the reading of envelopes as well as the builder.
// The default parent s1 becomes part of node ids such as sub:s1:native.
SubagentTree treeOf(const std::vector<RawChatMessage>& messages, std::optional<std::string> parent = "s1") {
    MessageNormalizationOptions options;
    options.parentSessionId = std::move(parent);
    return MessageNormalizer::normalizeWithSubagents(messages, options).subagentTree;
}

// The event is pasted in as raw JSON. Extra is added after it in the same object, so it has to
// begin with a comma.
RawChatMessage sub(std::string id, std::int64_t seq, std::string_view subagent, std::string_view event,
                   std::string_view extra = "") {
    return session(std::move(id), seq,
                   R"({"subagent":")" + std::string(subagent) + R"(","ev":)" + std::string(event) +
                       std::string(extra) + "}");
}

} // namespace

// Both conversions ignore case. They differ on spelling: "canceled" with one l is an unknown
// status but a valid approval state.
TEST(SubagentTreeTest, WireTexts) {
    const std::vector<std::pair<std::optional<std::string>, SubagentStatus>> statuses = {
        {"COMPLETED", SubagentStatus::completed},
        {"cancelled", SubagentStatus::cancelled},
        {"canceled", SubagentStatus::unknown},
        {"Running", SubagentStatus::running},
        {"", SubagentStatus::unknown},
        {std::nullopt, SubagentStatus::unknown},
    };
    for (const auto& [wire, status] : statuses)
        EXPECT_EQ(subagentStatusFromWire(wire), status) << wire.value_or("(none)");
    // Expired counts as canceled, and unknown or missing texts stay pending.
    const std::vector<std::pair<std::optional<std::string>, ApprovalState>> approvals = {
        {"Canceled", ApprovalState::canceled},  {"expired", ApprovalState::canceled},
        {"CANCELLED", ApprovalState::canceled}, {"allow", ApprovalState::approved},
        {"Allowed", ApprovalState::approved},   {"deny", ApprovalState::denied},
        {"maybe", ApprovalState::pending},      {std::nullopt, ApprovalState::pending},
    };
    for (const auto& [wire, state] : approvals)
        EXPECT_EQ(approvalStateFromWire(wire), state) << wire.value_or("(none)");
}

// The part after the last colon is read as a signed number and raised by one. If it is no number
// or does not fit, as in r:1.5 or r:99999999999999999999, it is replaced by 2. An id without a
// colon gets :2 appended.
TEST(SubagentTreeTest, BumpAttempt) {
    // Adding one to the largest 64-bit value would overflow, so this id is kept whole and gets a
    // new :2 suffix.
    const std::string largest = "run:s1:c:" + std::to_string(std::numeric_limits<std::int64_t>::max());
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"run:s1:c:1", "run:s1:c:2"},
        {"run:s1:c:x", "run:s1:c:2"},
        {"a1", "a1:2"},
        {"r:", "r:2"},
        {"r:-3", "r:-2"},
        {"run:s1:c:41", "run:s1:c:42"},
        {"r:+7", "r:8"},
        {"r:--1", "r:2"},
        {"r:1.5", "r:2"},
        {"r:99999999999999999999", "r:2"},
        {largest, largest + ":2"},
    };
    for (const auto& [attempt, next] : cases)
        EXPECT_EQ(SubagentTreeBuilder::bumpAttempt(attempt), next) << attempt;
}

// White space around the parent id is trimmed first, and a blank one counts as none. Ids then
// carry "unknown" in its place, and the node is not attributed.
TEST(SubagentTreeTest, ABlankParentIsNoParent) {
    SubagentTreeBuilder builder(std::string(" \n "));
    EXPECT_EQ(builder.parentSessionId(), std::nullopt);
    const auto& node = builder.start(starting("c"));
    EXPECT_EQ(node.id, "sub:unknown:c");
    EXPECT_EQ(node.runId, "run:unknown:c");
    EXPECT_EQ(node.attemptId, "run:unknown:c:1");
    EXPECT_FALSE(node.isAttributed());
    EXPECT_EQ(SubagentTreeBuilder(std::string(" s1 ")).parentSessionId(), "s1");
}

TEST(SubagentTreeTest, RepeatedStartsAndReRuns) {
    SubagentTreeBuilder builder(std::string("s1"));
    builder.start(starting("c", 5, 500));
    // An earlier start that arrives late, while the node is running. It moves seq and the times
    // back to its smaller values and fills in the title, but cannot change the run or attempt id.
    auto again = starting("c", 3, 300);
    again.title = "Late title";
    again.runId = "ignored";
    again.attemptId = "ignored:1";
    const auto node = builder.start(again);
    EXPECT_EQ(node.seq, 3);
    EXPECT_EQ(node.observedAt, 300);
    EXPECT_EQ(node.startedAt, 300);
    EXPECT_EQ(node.title, "Late title");
    // The start named no tool call, so the envelope id is used.
    EXPECT_EQ(node.toolUseId, "env");
    EXPECT_EQ(node.attemptId, "run:s1:c:1");
    EXPECT_TRUE(node.isAttributed());

    builder.upsertToolCall("c", "t1", "Bash", "Run", "ls", 6, 600);
    builder.appendText("c", "output", 6, 600);
    builder.addApproval("c", "r1", "Bash", "ls", ApprovalState::pending, std::nullopt, std::nullopt,
                        std::nullopt, 600);
    ASSERT_NE(builder.finish("c", SubagentStatus::failed, "ref", "broke", 7, 700), nullptr);
    // A second end is ignored.
    EXPECT_EQ(builder.finish("c", SubagentStatus::completed, std::nullopt, std::nullopt, 8, 800)->status,
              SubagentStatus::failed);
    EXPECT_EQ(builder.finish("never", SubagentStatus::completed, std::nullopt, std::nullopt, 8, 800),
              nullptr);

    // The node has ended, so this start is a re-run: the attempt goes from 1 to 2, and the status,
    // result and failure are reset. Title, tool calls, approvals and output carry over from the
    // first attempt.
    auto rerun = starting("c", 9, 900);
    const auto second = builder.start(rerun);
    EXPECT_EQ(second.attemptId, "run:s1:c:2");
    EXPECT_EQ(second.status, SubagentStatus::running);
    EXPECT_EQ(second.resultRef, std::nullopt);
    EXPECT_EQ(second.failure, std::nullopt);
    EXPECT_EQ(second.title, "Late title");
    // The finish left seq at 7. The re-run's start brings 9, and the smaller number stays, while
    // startedAt does move forward to 900.
    EXPECT_EQ(second.seq, 7);
    EXPECT_EQ(second.startedAt, 900);
    EXPECT_EQ(second.toolCalls.size(), 1u);
    EXPECT_EQ(second.approvals.size(), 1u);
    EXPECT_EQ(second.outputText, "output");
    // A running node may be finished as running or unknown.
    EXPECT_EQ(builder.finish("c", SubagentStatus::unknown, std::nullopt, std::nullopt, 1, 1)->status,
              SubagentStatus::unknown);
    // A node that ended as unknown does not count as finished, so a new start carries on with
    // attempt 2 instead of opening a third.
    EXPECT_EQ(builder.start(starting("c")).attemptId, "run:s1:c:2");
}

TEST(SubagentTreeTest, OutputTextIsBoundedAt4000Characters) {
    const std::string star = "\u2605"; // one character, three bytes
    std::string start;
    for (int i = 0; i < 3999; ++i)
        start += star;
    {
        SubagentTreeBuilder builder;
        builder.start(starting("c"));
        builder.appendText("c", start, 2, 200);
        builder.appendText("c", "x", 3, 300);
        // 3999 characters plus one make exactly 4000, so nothing is cut.
        EXPECT_EQ(builder.snapshot().nodes[0].outputText, start + "x");
    }
    SubagentTreeBuilder builder;
    builder.start(starting("c"));
    builder.appendText("c", start, 2, 200);
    builder.appendText("c", "xy", 3, 300);
    const auto node = builder.snapshot().nodes[0];
    // With 4001 characters the oldest one is dropped, so the end of the output is kept. Skipping
    // star.size() bytes removes that one star.
    EXPECT_EQ(node.outputText, start.substr(star.size()) + "xy");
    // Empty text changes nothing: seq and time keep the values of the last real append, not 9 and
    // 900.
    builder.appendText("c", "", 9, 900);
    EXPECT_EQ(builder.snapshot().nodes[0].seq, 3);
    EXPECT_EQ(builder.snapshot().nodes[0].observedAt, 300);
    // A cut never splits a character made of several code points.
    SubagentTreeBuilder flags;
    flags.start(starting("c"));
    std::string many;
    for (int i = 0; i < 4001; ++i)
        many += "\U0001F1EB\U0001F1EE";
    // Each flag is two code points of four bytes each. Dropping the first of 4001 flags therefore
    // removes 8 bytes, not 4.
    flags.appendText("c", many, 1, 1);
    EXPECT_EQ(flags.snapshot().nodes[0].outputText, many.substr(8));
}

TEST(SubagentTreeTest, ToolCallsOfASubagent) {
    SubagentTreeBuilder builder(std::string("s1"));
    builder.start(starting("c"));
    const MessageJSONValue failure = jsonValue(R"("permission denied")");
    // A result for a call that was never announced is ignored; it does not create the call.
    builder.completeToolCall("c", "never", &failure, true, 5, 500);
    EXPECT_TRUE(builder.snapshot().nodes[0].toolCalls.empty());
    builder.upsertToolCall("c", "never", "Bash", "Run", "ls", 2, 200);
    // A second upsert for the same call updates it in place. Its title replaces the old one, but
    // the empty name and input leave "Bash" and "ls" standing, and the lower seq 1 does not pull
    // the node back from 2.
    builder.upsertToolCall("c", "never", "", "Run again", "", 1, 100);
    auto node = builder.snapshot().nodes[0];
    EXPECT_EQ(node.toolCalls,
              (std::vector<SubagentToolCall>{{"sub:s1:c:never", "never", "Bash", "Run again", "ls",
                                              ToolCallStatus::running, std::nullopt, false}}));
    EXPECT_EQ(node.seq, 2);
    // The error text becomes the call's preview and also the node's failure, yet the node goes on
    // running: a failed tool call does not end the subagent.
    builder.completeToolCall("c", "never", &failure, true, 5, 500);
    node = builder.snapshot().nodes[0];
    EXPECT_EQ(node.toolCalls[0].status, ToolCallStatus::error);
    EXPECT_EQ(node.toolCalls[0].resultPreview, "permission denied");
    EXPECT_EQ(node.failure, "permission denied");
    EXPECT_EQ(node.status, SubagentStatus::running);
}

TEST(SubagentTreeTest, MarkRunningFailedLeavesUnknownAndFinishedNodes) {
    SubagentTreeBuilder builder;
    // Nodes keep the order of their starts, which the indexes 0, 1 and 2 below rely on.
    for (const char* id : {"run", "unknown", "done"})
        builder.start(starting(id));
    builder.finish("unknown", SubagentStatus::unknown, std::nullopt, std::nullopt, 1, 1);
    builder.finish("done", SubagentStatus::completed, std::nullopt, "old", 1, 1);
    // Just the running node takes the failure and the new seq. One that ended as unknown stays so,
    // and a finished one keeps its old failure text.
    builder.markRunningFailed("turn failed", 50, 5000);
    const auto tree = builder.snapshot();
    EXPECT_EQ(tree.nodes[0].status, SubagentStatus::failed);
    EXPECT_EQ(tree.nodes[0].failure, "turn failed");
    EXPECT_EQ(tree.nodes[0].seq, 50);
    EXPECT_EQ(tree.nodes[1].status, SubagentStatus::unknown);
    EXPECT_EQ(tree.nodes[2].failure, "old");
}

TEST(SubagentTreeTest, RootsChildrenAndFlattening) {
    SubagentTreeBuilder builder(std::string("s1"));
    auto child = starting("child");
    child.parentChildId = builder.nodeId("parent"); // the parent starts later
    builder.start(child);
    // As long as its parent is not in the tree, a child counts as a root, so it is not lost from
    // view. Once the parent starts, the child moves below it.
    EXPECT_EQ(builder.snapshot().roots().size(), 1u);
    builder.start(starting("parent"));
    auto grandchild = starting("grandchild");
    grandchild.parentChildId = builder.nodeId("child");
    builder.start(grandchild);
    // Started twice on purpose: the child's childIds must still list the grandchild once.
    builder.start(grandchild);
    builder.start(starting("other"));

    const auto tree = builder.snapshot();
    std::vector<std::string> roots;
    for (const auto& n : tree.roots())
        roots.push_back(n.nativeChildId);
    EXPECT_EQ(roots, (std::vector<std::string>{"parent", "other"}));
    // children() goes by the parent link stored in each child, so it finds this one although the
    // parent's own childIds is empty.
    ASSERT_EQ(tree.children("parent").size(), 1u);
    EXPECT_EQ(tree.children("parent")[0].nativeChildId, "child");
    EXPECT_TRUE(tree.children("nobody").empty());
    // Links come from the child's parent; a parent that started later does not list it.
    EXPECT_TRUE(tree.node("sub:s1:parent")->childIds.empty());
    EXPECT_EQ(tree.node("sub:s1:child")->childIds, std::vector<std::string>{"sub:s1:grandchild"});
    EXPECT_EQ(tree.node("sub:s1:nobody"), nullptr);

    std::vector<std::pair<std::string, std::size_t>> flat;
    for (const auto& entry : tree.flattened())
        flat.emplace_back(entry.node->nativeChildId, entry.depth);
    // Flattening is depth first: each root is followed by its descendants before the next root,
    // with depth 0 for roots.
    EXPECT_EQ(flat, (std::vector<std::pair<std::string, std::size_t>>{
                        {"parent", 0}, {"child", 1}, {"grandchild", 2}, {"other", 0}}));
}

// Each of the two has a parent that exists, so neither is a root. Flattening starts from the roots
// and so doesn't reach the pair, which also keeps it from looping.
TEST(SubagentTreeTest, NodesThatNameEachOtherAsParentAreNotListed) {
    SubagentTreeBuilder builder(std::string("s1"));
    auto a = starting("a");
    a.parentChildId = builder.nodeId("b");
    auto b = starting("b");
    b.parentChildId = builder.nodeId("a");
    builder.start(a);
    builder.start(b);
    builder.start(starting("free"));
    const auto tree = builder.snapshot();
    EXPECT_EQ(tree.roots().size(), 1u);
    ASSERT_EQ(tree.flattened().size(), 1u);
    EXPECT_EQ(tree.flattened()[0].node->nativeChildId, "free");
}

TEST(SubagentTreeTest, EnvelopeEventsMapOntoTheBuilder) {
    // Eight messages that must yield one node. "Start" is not recognised, because event names are
    // case-sensitive, though hyphens and underscores both work. nativeChildId takes priority over
    // the subagent field, so messages from k and other reach the same node. Message 3 ends a call
    // not yet started and is dropped. Message 8 names no native child, so it points at k, which
    // has no node.
    const auto tree = treeOf({
        sub("1", 1, "k", R"({"t":"Start"})"),
        sub("2", 2, "k",
            R"({"t":"subagent-start","title":"Task","call":"tool-1","nativeChildId":"native","runId":"r"})"),
        sub("3", 3, "other", R"({"t":"tool-call-end","nativeChildId":"native","call":"x","result":"early"})"),
        sub("4", 4, "k",
            R"({"t":"tool_call_start","nativeChildId":"native","call":"x","name":"Read","args":{"file_path":"/a/b.txt"}})"),
        sub("5", 5, "k", R"({"t":"approval_request","nativeChildId":"native","state":"deny"})",
            R"(,"id":"env-5")"),
        sub("6", 6, "k",
            R"({"t":"tool-call-end","nativeChildId":"native","call":"x","isError":"true","result":"fine"})"),
        sub("7", 7, "k", R"({"t":"subagent-failed","nativeChildId":"native","reason":"gave up","status":7})"),
        sub("8", 8, "k", R"({"t":"subagent-approval","requestId":"r2"})"),
    });
    ASSERT_EQ(tree.nodes.size(), 1u);
    const auto& node = tree.nodes[0];
    EXPECT_EQ(node.id, "sub:s1:native");
    EXPECT_EQ(node.runId, "r");
    // Given a run id but no attempt id, the builder numbers the first attempt of that run.
    EXPECT_EQ(node.attemptId, "r:1");
    EXPECT_EQ(node.toolUseId, "tool-1");
    EXPECT_EQ(node.title, "Task");
    EXPECT_EQ(node.status, SubagentStatus::failed);
    EXPECT_EQ(node.failure, "gave up");
    ASSERT_EQ(node.toolCalls.size(), 1u);
    EXPECT_EQ(node.toolCalls[0].title,
              MessageNormalizer::toolTitle("Read", *jsonValue(R"({"file_path":"/a/b.txt"})").objectValue()));
    // isError was the string "true", not a boolean, so it is not taken as an error.
    EXPECT_EQ(node.toolCalls[0].status, ToolCallStatus::completed);
    EXPECT_FALSE(node.toolCalls[0].isError);
    ASSERT_EQ(node.approvals.size(), 1u);
    EXPECT_EQ(node.approvals[0], SubagentApproval::make("env-5", "unknown", KitResources::tr("需要批准"),
                                                        ApprovalState::denied, "s1", "r", "r:1", "native"));
    // Being approvable does not depend on the state: this approval is already denied.
    EXPECT_TRUE(node.approvals[0].isApprovable());
}

TEST(SubagentTreeTest, EndStatusesAndTimes) {
    struct Case {
        std::string event;
        SubagentStatus status;
    };
    // A status text in the event overrides what its type implies, so a result with FAILED fails.
    // Without a usable text, such as the number 1, the type decides.
    const std::vector<Case> cases = {
        {R"({"t":"stop"})", SubagentStatus::completed},
        {R"({"t":"subagent-stop"})", SubagentStatus::completed},
        {R"({"t":"subagent-failed"})", SubagentStatus::failed},
        {R"({"t":"subagent-result","status":"FAILED"})", SubagentStatus::failed},
        {R"({"t":"stop","status":"canceled"})", SubagentStatus::unknown},
        {R"({"t":"stop","status":"Cancelled"})", SubagentStatus::cancelled},
        {R"({"t":"stop","status":1})", SubagentStatus::completed},
    };
    for (const auto& c : cases) {
        const auto tree = treeOf({sub("1", 1, "k", R"({"t":"start"})"), sub("2", 2, "k", c.event)});
        EXPECT_EQ(tree.nodes.at(0).status, c.status) << c.event;
    }
    // Time: the event's observedAt, else the envelope's time, else the message's creation time.
    auto noTime = sub("1", 1, "k", R"({"t":"start","seq":40})");
    noTime.createdAt = 777;
    EXPECT_EQ(treeOf({noTime}).nodes.at(0).observedAt, 777);
    // The event's own seq of 40 takes precedence over the message's seq of 1.
    EXPECT_EQ(treeOf({noTime}).nodes.at(0).seq, 40);
    EXPECT_EQ(treeOf({sub("1", 1, "k", R"({"t":"start"})", R"(,"time":555)")}).nodes.at(0).observedAt, 555);
    // observedAt wins over the envelope's 555, and its fraction is cut off, so 333.9 gives 333.
    EXPECT_EQ(treeOf({sub("1", 1, "k", R"({"t":"start","observedAt":333.9})", R"(,"time":555)")})
                  .nodes.at(0)
                  .observedAt,
              333);
}
