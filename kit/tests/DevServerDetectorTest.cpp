// Preview proposals of agents' events and the development-server ports found in agents' output.

#include "kit/LocalPreview/DevServerDetector.hpp"

#include "kit/Messages/ChatItem.hpp"
#include "platform/JsonValue.hpp"

#include <gtest/gtest.h>

namespace zentrova::kit {
namespace {

using platform::JsonValue;

// Puts the given JSON under "preview", where the parser looks for it. The event id is fixed, which
// is why the expected proposals below start with "ev-1".
std::optional<PreviewProposal> parseProposal(std::string_view previewJSON) {
    JsonValue::Object event{{"preview", JsonValue::parse(previewJSON)}};
    return PreviewProposal::parse("ev-1", event);
}

TEST(DevServerDetectorTest, PreviewObjectsParseIntoProposals) {
    using P = PreviewProposal;
    // Numbers lose their fraction, so version 1.5 passes as 1 and port 8080.9 becomes 8080, but a
    // version given as a string is refused. Ports outside 1 to 65535 give no proposal, and neither
    // does 1e300, which no integer type here could hold. A path must be relative, not empty and
    // free of ".."; "." and doubled slashes are kept as written. Without a title, the last
    // non-empty part of the path is used, so "docs/site/" gives "site". An entry that is not a
    // string is ignored, while one that is empty, ".." or holds a slash or backslash rejects the
    // whole proposal.
    struct Case {
        const char* preview;
        std::optional<PreviewProposal> expected;
    } cases[] = {
        {R"({"v":1,"kind":"port","port":5173})", P{"ev-1", P::Port{5173}, "localhost:5173"}},
        {R"({"v":1,"kind":"port","port":5173,"title":"  My app \n"})", P{"ev-1", P::Port{5173}, "My app"}},
        {R"({"v":1.5,"kind":"port","port":8080.9})", P{"ev-1", P::Port{8080}, "localhost:8080"}},
        {R"({"v":1,"kind":"port","port":0})", std::nullopt},
        {R"({"v":1,"kind":"port","port":65536})", std::nullopt},
        {R"({"v":1,"kind":"port"})", std::nullopt},
        {R"({"v":1,"kind":"port","port":1e300})", std::nullopt},
        {R"({"v":2,"kind":"port","port":80})", std::nullopt},
        {R"({"v":"1","kind":"port","port":80})", std::nullopt},
        {R"({"kind":"port","port":80})", std::nullopt},
        {R"({})", std::nullopt},
        {R"({"v":1,"kind":"url"})", std::nullopt},
        {R"({"v":1,"kind":"Port","port":80})", std::nullopt},
        {R"({"v":1,"kind":"path","path":"/etc/hosts"})", std::nullopt},
        {R"({"v":1,"kind":"path","path":"a/../b"})", std::nullopt},
        {R"({"v":1,"kind":"path","path":""})", std::nullopt},
        {R"({"v":1,"kind":"path","path":"a/./b"})", P{"ev-1", P::Path{"a/./b", std::nullopt, false}, "b"}},
        {R"({"v":1,"kind":"path","path":"a//b"})", P{"ev-1", P::Path{"a//b", std::nullopt, false}, "b"}},
        {R"({"v":1,"kind":"path","path":"docs/site/","isDirectory":"yes"})",
         P{"ev-1", P::Path{"docs/site/", std::nullopt, false}, "site"}},
        {R"({"v":1,"kind":"path","path":"docs","isDirectory":true,"entry":"index.html","title":"Docs"})",
         P{"ev-1", P::Path{"docs", "index.html", true}, "Docs"}},
        {R"({"v":1,"kind":"path","path":"docs","entry":3})",
         P{"ev-1", P::Path{"docs", std::nullopt, false}, "docs"}},
        {R"({"v":1,"kind":"path","path":"docs","entry":""})", std::nullopt},
        {R"({"v":1,"kind":"path","path":"docs","entry":"x/y"})", std::nullopt},
        {R"({"v":1,"kind":"path","path":"docs","entry":"x\\y"})", std::nullopt},
        {R"({"v":1,"kind":"path","path":"docs","entry":".."})", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseProposal(c.preview), c.expected) << c.preview;
    // A preview that is not an object is refused as a whole, before its fields could matter.
    EXPECT_FALSE(PreviewProposal::parse("ev", JsonValue::Object{{"preview", JsonValue("x")}}));
}

TEST(DevServerDetectorTest, PortsAreFoundOnceInOrderOfFirstMention) {
    // Ports come in the order of the text, whichever wording announces them, and a repeated one
    // keeps its first place: 3000, 8080, 3000 gives 3000, 8080. Being a valid number is not
    // enough, as 22 is left out while 80, 443 and 3306 are kept; 99999 is beyond the port range.
    // Letter case does not matter, and the emoji checks that multi-byte text before an address
    // does not upset the search.
    struct Case {
        const char* text;
        std::vector<std::int64_t> ports;
    } cases[] = {
        {"Local:   http://localhost:5173/", {5173}},
        {"Server running at http://0.0.0.0:8080", {8080}},
        {"listening on port 80 and http://127.0.0.1:22", {80}},
        {"http://localhost:3000 then http://localhost:8080 then http://localhost:3000", {3000, 8080}},
        {"started server on [::]:4000", {4000}},
        {"SERVING on *:3306", {3306}},
        {"http://localhost:99999 and http://localhost:443", {443}},
        {"\xF0\x9F\x98\x80 http://localhost:9000 Local:  http://[::1]:7000", {9000, 7000}},
        {"nothing here", {}},
        {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DevServerDetector::ports(c.text), c.ports) << c.text;
}

TEST(DevServerDetectorTest, CandidatesComeNewestFirstAndStopAtTheLimit) {
    // Only the first item counts here: agent text with its last flag set, user text and events are
    // passed over, so 5000, 6000 and 6001 must not turn up.
    std::vector<ChatItem> items{
        ChatItem::AgentText{"a1", "first http://localhost:8080 then http://localhost:3000", false},
        ChatItem::AgentText{"a2", "thinking of http://localhost:5000", true},
        ChatItem::UserText{"u1", "my server is http://localhost:6000", std::nullopt,
                           MessageSendState::delivered, std::nullopt},
        ChatItem::Event{"e1", ChatEventKind::service, "http://localhost:6001"},
    };
    auto ports = [](const std::vector<DevServerCandidate>& candidates) {
        std::vector<std::int64_t> out;
        for (const auto& c : candidates)
            out.push_back(c.port);
        return out;
    };
    // Newest first also holds inside one text: 3000 is mentioned after 8080 and so comes before
    // it, the reverse of what ports() returns.
    EXPECT_EQ(ports(DevServerDetector::candidates(items, 5)), (std::vector<std::int64_t>{3000, 8080}));
    ChatItem::ToolCall tool;
    tool.id = "t1";
    tool.resultPreview = "ready on http://localhost:8080";
    // Appended items are the newest. The tool's 8080 now leads the list, and the older mention of
    // 8080 is dropped as a duplicate.
    items.push_back(tool);
    ChatItem::Plan plan{"p1",
                        {PlanEntry{"e", "serving on port 4173", PlanEntry::Status::pending, std::nullopt}},
                        "explain: http://localhost:9000"};
    // Put at the front, the plan is the oldest item, so its ports come last. Both its entries and
    // its explanation are searched, and the entry's 4173 comes before the explanation's 9000.
    items.insert(items.begin(), plan);
    EXPECT_EQ(ports(DevServerDetector::candidates(items, 5)),
              (std::vector<std::int64_t>{8080, 3000, 4173, 9000}));
    // The limit cuts from the old end, so a limit of 1 leaves the newest port.
    EXPECT_EQ(ports(DevServerDetector::candidates(items, 1)), (std::vector<std::int64_t>{8080}));
    EXPECT_TRUE(DevServerDetector::candidates(items, 0).empty());
    EXPECT_TRUE(DevServerDetector::candidates({}, 3).empty());
}

TEST(DevServerDetectorTest, ProposalsComeNewestFirst) {
    PreviewProposal older{"p1", PreviewProposal::Port{3000}, "a"};
    PreviewProposal newer{"p2", PreviewProposal::Port{4000}, "b"};
    std::vector<ChatItem> items{
        ChatItem::PreviewProposalItem{"p1", older}, ChatItem::AgentText{"a", "x", false},
        ChatItem::PreviewProposalItem{"p2", newer}, ChatItem::PreviewProposalItem{"p3", newer}};
    // Unlike ports, proposals are not merged: the same proposal under items p2 and p3 is returned
    // twice.
    EXPECT_EQ(DevServerDetector::proposals(items), (std::vector<PreviewProposal>{newer, newer, older}));
}

} // namespace
} // namespace zentrova::kit
