/*
 * Pins down how a stored JSON summary becomes a SessionSummary and goes back to JSON, and what the
 * summary works out from its own fields. The cases about single keys start from one minimal valid
 * object and change one key, so a thrown JsonError can be put down to that key. Decoding is strict
 * about kinds and spellings but drops unknown keys without complaint. The round trips go through
 * SessionSummary equality, so they prove no more than that comparison covers.
 */
#include "kit/Sync/SessionSummary.hpp"
#include "kit/Sync/SessionSummaryCodec.hpp"
#include "platform/Json.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace zentrova::kit;
using zentrova::platform::Json;
using zentrova::platform::JsonError;
namespace json = zentrova::platform::json;

namespace {

// The fourteen keys every stored summary carries.
Json requiredSummaryKeys() {
    // No optional key appears here, so an encoder that adds one breaks the comparison with this
    // object. The three times are 1, 2 and 3 and the two counts 0 and 1, which makes a swap
    // between them visible.
    return json::parse(R"({"id":"s1","title":"T","agent":"claude","createdAt":1,"updatedAt":2,"active":true,
        "activeAt":3,"isThinking":false,"pendingApprovalCount":0,"pendingQuestionCount":1,
        "hasBackendResumeID":true,"extraNativeKeys":[],"isAdopted":false,"isReadOnlyAdoption":false})");
}

// Replaces the key's value or adds the key when it is new. Passing nullptr stores a JSON null and
// leaves the key in place, a separate case from summaryWithout.
Json summaryWith(const char* key, const Json& value) {
    Json object = requiredSummaryKeys();
    object[key] = value;
    return object;
}

Json summaryWithout(const char* key) {
    Json object = requiredSummaryKeys();
    object.erase(key);
    return object;
}

Json archivedSessionCacheFixture() {
    std::ifstream in(zentrova::testing::TestEnvironment::sourceDir() /
                     "kit/tests/fixtures/sync/ArchivedSessionCache.json");
    std::stringstream text;
    text << in.rdbuf();
    return json::parse(text.str());
}

} // namespace

TEST(SyncSessionSummaryTest, TheFourteenRequiredKeysAloneDecodeAndEncodeBackToExactlyThem) {
    const auto summary = SessionSummaryCodec::decode(requiredSummaryKeys());
    EXPECT_EQ(summary.id, "s1");
    EXPECT_EQ(summary.agent, SyncAgent::claude);
    EXPECT_EQ(summary.pendingQuestionCount, 1);
    EXPECT_EQ(summary.path, std::nullopt);
    EXPECT_EQ(summary.encryptionUnavailable, std::nullopt);
    EXPECT_EQ(summary.messageSeq, std::nullopt);
    EXPECT_EQ(summary.zent, std::nullopt);
    EXPECT_EQ(SessionSummaryCodec::encode(summary), requiredSummaryKeys());
}

TEST(SyncSessionSummaryTest, ARequiredKeyMissingNullOrOfAnotherKindFailsTheSummary) {
    for (const char* key : {"id", "title", "agent", "createdAt", "updatedAt", "active", "activeAt",
                            "isThinking", "pendingApprovalCount", "pendingQuestionCount",
                            "hasBackendResumeID", "extraNativeKeys", "isAdopted", "isReadOnlyAdoption"}) {
        EXPECT_THROW(SessionSummaryCodec::decode(summaryWithout(key)), JsonError) << "without " << key;
        EXPECT_THROW(SessionSummaryCodec::decode(summaryWith(key, nullptr)), JsonError) << key << " null";
    }
    // A vector of pairs lets agent and resumeUnavailableReason appear more than once. Spelling
    // counts to the letter: claude decodes but Claude does not. A time of 1.5 is refused, and 1
    // does not pass for true. A resume reason is an object holding an empty object, as in
    // {"machineOffline":{}}, so both the bare string and the value true fail. A wrong kind in an
    // optional key fails the whole summary instead of reading as absent.
    const std::vector<std::pair<const char*, Json>> wrong{
        {"path", 5},
        {"agent", "Claude"},
        {"agent", "gemini"},
        {"createdAt", 1.5},
        {"active", 1},
        {"extraNativeKeys", json::parse(R"(["a", 1])")},
        {"messageSeq", "12"},
        {"encryptionUnavailableReason", "NeedsUpdate"},
        {"resumeUnavailableReason", "machineOffline"},
        {"resumeUnavailableReason", json::parse(R"({"machineOffline":true})")},
        {"phoneFiles", json::parse(R"({"images":true})")},
        {"limitHint", json::parse(R"({"kind":"  "})")},
        {"subagentRuns", json::parse(R"({})")},
        {"zent", json::parse(R"({"v":"1"})")},
        {"dshSession", json::parse(R"({"controlVersion":1})")},
    };
    for (const auto& [key, value] : wrong)
        EXPECT_THROW(SessionSummaryCodec::decode(summaryWith(key, value)), JsonError)
            << key << " = " << value.dump();
    EXPECT_THROW(SessionSummaryCodec::decode(json::parse("[]")), JsonError);
    // decodeText turns both unparsable text and valid JSON without a required key into nullopt, so
    // its caller cannot tell the two apart.
    EXPECT_EQ(SessionSummaryCodec::decodeText("{not json"), std::nullopt);
    EXPECT_EQ(SessionSummaryCodec::decodeText(summaryWithout("isAdopted").dump()), std::nullopt);
}

TEST(SyncSessionSummaryTest, OptionalNullsReadAsAbsentAndUnknownKeysAreDropped) {
    // An optional null counts as absent, whereas a null in a required key throws.
    Json object = summaryWith("path", nullptr);
    object["agent"] = "unknown";
    object["adopted"] = true; // a key the stored form does not have fills nothing
    object["adoptedReadOnly"] = true;
    object["somethingElse"] = json::parse(R"({"x":1})");
    const auto summary = SessionSummaryCodec::decode(object);
    EXPECT_EQ(summary.path, std::nullopt);
    EXPECT_EQ(summary.agent, SyncAgent::unknown);
    EXPECT_FALSE(summary.isAdopted);
    EXPECT_FALSE(summary.isReadOnlyAdoption);
    Json expected = requiredSummaryKeys();
    expected["agent"] = "unknown";
    EXPECT_EQ(SessionSummaryCodec::encode(summary), expected);
}

TEST(SyncSessionSummaryTest, AnArchivedSessionCacheReadsWholeAndRoundTrips) {
    const Json cache = archivedSessionCacheFixture();
    std::map<std::string, SessionSummary> summaries;
    for (const auto& [id, entry] : cache.items())
        summaries.emplace(id, SessionSummaryCodec::decode(entry));
    ASSERT_EQ(summaries.size(), 3u);

    const auto& mirror = summaries.at("s-mirror");
    EXPECT_EQ(mirror.hostPid, 4242);
    EXPECT_EQ(mirror.resumeUnavailableReason, std::nullopt);
    EXPECT_EQ(summaries.at("s-plain").resumeUnavailableReason, ResumeUnavailableReason::missingBackendID);
    EXPECT_EQ(mirror.encryptionUnavailableReason, SessionUnreadableReason::oldPairing);
    EXPECT_TRUE(mirror.isAdopted);
    EXPECT_TRUE(mirror.isReadOnlyAdoption);
    EXPECT_EQ(mirror.messageSeq, 88);
    // An assertion, not an expectation, because the next line dereferences the optional.
    ASSERT_TRUE(mirror.zent);
    EXPECT_EQ(mirror.zent->kind, "main");
    ASSERT_TRUE(mirror.subagentRuns);
    EXPECT_EQ(mirror.subagentRuns->size(), 1u);
    ASSERT_TRUE(mirror.phoneFiles);
    EXPECT_EQ(mirror.phoneFiles->maxBytes, 10485760);
    EXPECT_EQ(summaries.at("s-hermes").agent, SyncAgent::hermes);
    EXPECT_EQ(summaries.at("s-hermes").messageSeq, std::nullopt);

    for (const auto& [id, summary] : summaries) {
        const Json encoded = SessionSummaryCodec::encode(summary);
        // The result is decoded again and compared as a summary, since the fixture's own JSON may
        // hold keys that decoding drops.
        EXPECT_EQ(SessionSummaryCodec::decode(encoded), summary) << id;
        // Searching the whole text finds a null at any depth. It would also match those four
        // letters inside a string, so fixture texts have to avoid them.
        EXPECT_EQ(encoded.dump().find("null"), std::string::npos) << id;
        EXPECT_FALSE(encoded.contains("retiredKey"));
    }
    EXPECT_TRUE(SessionSummaryCodec::encode(mirror).contains("zent"));
}

TEST(SyncSessionSummaryTest, TheConstructorStoresEncryptionUnavailableAsPresent) {
    // The arguments are positional and many neighbours are nullopt or plain bools, so two of them
    // can trade places without a compile error. The checks below tie some to fields: 77 reaches
    // hostPid, native reaches nativeSessionKey and the closing true reaches isAdopted.
    const SessionSummary made("s1", "T", std::nullopt, std::nullopt, "m1", SyncAgent::codex, std::nullopt,
                              std::nullopt, std::nullopt, std::nullopt, std::nullopt, 1, 2, true, 3, false, 0,
                              0, std::nullopt, std::nullopt, std::nullopt, std::nullopt, false,
                              ResumeUnavailableReason::machineOffline, std::nullopt, std::nullopt,
                              std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, false, 77,
                              std::nullopt, std::nullopt, std::nullopt, std::nullopt, "native", true);
    EXPECT_EQ(made.encryptionUnavailable, false);
    EXPECT_EQ(made.hostPid, 77);
    EXPECT_EQ(made.nativeSessionKey, "native");
    EXPECT_TRUE(made.isAdopted);
    EXPECT_FALSE(made.isReadOnlyAdoption);
    EXPECT_TRUE(made.extraNativeKeys.empty());
    const Json encoded = SessionSummaryCodec::encode(made);
    // A present false is written out, while a summary decoded without the key keeps nullopt and
    // omits it again, as the last check shows.
    EXPECT_EQ(encoded.at("encryptionUnavailable"), false);
    EXPECT_EQ(encoded.at("resumeUnavailableReason"), json::parse(R"({"machineOffline":{}})"));
    EXPECT_EQ(SessionSummaryCodec::decode(encoded), made);
    EXPECT_FALSE(SessionSummaryCodec::encode(SessionSummaryCodec::decode(requiredSummaryKeys()))
                     .contains("encryptionUnavailable"));
}

TEST(SyncSessionSummaryTest, DerivedProperties) {
    struct Case {
        const char* name;
        std::optional<std::string> parent;
        bool active;
        bool mirror;
        std::optional<bool> controlledByUser;
        bool child;
        bool controlledFromTerminal;
    };
    // The last two columns are the expected results. An empty parent id counts as no parent. The
    // inactive and mirror rows both have controlledByUser set to true and still give false, so
    // terminal control also needs an active session without a terminal mirror.
    const Case cases[] = {
        {"plain", std::nullopt, true, false, std::nullopt, false, false},
        {"empty parent", "", true, false, true, false, true},
        {"child", "p", true, false, false, true, false},
        {"inactive", std::nullopt, false, false, true, false, false},
        {"mirror", std::nullopt, true, true, true, false, false},
    };
    for (const auto& c : cases) {
        SessionSummary s;
        s.parentSessionId = c.parent;
        s.active = c.active;
        if (c.mirror)
            s.terminalMirror = TerminalMirrorInfo{};
        s.controlledByUser = c.controlledByUser;
        EXPECT_EQ(s.isChildSession(), c.child) << c.name;
        EXPECT_EQ(s.isControlledFromTerminal(), c.controlledFromTerminal) << c.name;
    }

    SessionSummary s;
    EXPECT_EQ(s.activeSubAgentCount(), 0);
    EXPECT_TRUE(s.activeSubAgentLabels().empty());
    // The count stands alone: 3 without labels still reports 3 and an empty label list.
    s.activeSubAgents = ActiveSubAgents(3, std::nullopt);
    EXPECT_EQ(s.activeSubAgentCount(), 3);
    EXPECT_TRUE(s.activeSubAgentLabels().empty());
    s.activeSubAgents = ActiveSubAgents(1, std::vector<std::string>{"tests"});
    EXPECT_EQ(s.activeSubAgentLabels(), std::vector<std::string>{"tests"});
}

TEST(SyncSessionSummaryTest, EqualityComparesListsInOrder) {
    SessionSummary a;
    a.extraNativeKeys = {"x", "y"};
    SessionSummary b = a;
    EXPECT_EQ(a, b);
    // The same members in another order make the summaries unequal, so merely reordering this list
    // registers as a change.
    b.extraNativeKeys = {"y", "x"};
    EXPECT_NE(a, b);
}
