/*
 * Fixes how session metadata is read from loosely formed JSON, what it answers about resuming and
 * naming, and how it is written back. Reading is forgiving field by field: a value that fails its
 * check is left absent and the rest is kept, while anything but an object is refused. Writing does
 * not repeat those checks. Metadata that was decoded also keeps its source document, and encoding
 * starts from that, so values this reader dropped or doesn't know survive an edit. Most tests run
 * a table of cases through decode and compare the whole result or one answer.
 */
#include "kit/Models/SessionMetadata.hpp"

#include "platform/Json.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace zentrova::kit;
using zentrova::platform::Json;
using zentrova::platform::JsonError;

namespace {

SessionMetadata sessionDecode(const std::string& text) {
    return SessionMetadata::decode(Json::parse(text));
}

std::string repeat(const std::string& piece, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i)
        out += piece;
    return out;
}

// The result expected when the one other field of a document was dropped. Comparing the whole
// value also shows that the bad field did not disturb a neighbour.
SessionMetadata onlyPath(const std::string& path) {
    SessionMetadata m;
    m.path = path;
    return m;
}

// The form that is accepted: an agent name, then a lower-case version 4 UUID, whose third group
// starts with 4 and whose fourth starts with 8, 9, a or b.
const std::string validSessionKey = "agent:main_bot-1:zentrova:0f8fad5b-d9cb-469f-a165-70867728950e";

} // namespace

TEST(SessionMetadataTest, DecodesAnyObjectAndNothingElse) {
    EXPECT_EQ(sessionDecode("{}"), SessionMetadata());
    EXPECT_THROW(sessionDecode("[]"), JsonError);
    EXPECT_THROW(sessionDecode("\"path\""), JsonError);
}

TEST(SessionMetadataTest, ABadValueLeavesOnlyItsOwnFieldAbsent) {
    // Each value has the wrong type, lacks a member or is out of range. 1.5 is no whole number,
    // and 18446744073709551615 is the largest unsigned 64-bit value, beyond a signed count. One
    // bad or missing member inside an object drops that whole object, as with the reply preview
    // whose seq is a string.
    const char* cases[][2] = {
        {"hostPid", R"("4242")"},
        {"userMessageCount", "1.5"},
        {"userMessageCount", "18446744073709551615"},
        {"name", "7"},
        {"nameCustom", R"("true")"},
        {"summary", R"({"text":3})"},
        {"replyPreview", R"({"seq":"4","text":"hi"})"},
        {"nativeMirror", R"({"agent":5})"},
        {"bot", R"({"id":"b1"})"},
        {"adoption", R"({"readOnly":"no"})"},
        {"background", R"("yes")"},
        {"customAcp", R"({"id":"x"})"},
        {"phoneFiles", R"({"images":true,"documents":false})"},
        {"dshSession",
         R"({"controlVersion":1,"sessionId":"s","resumeSupported":true,"modes":[{"code":"a"}]})"},
        {"acpSession", R"({"controlVersion":1,"sessionId":"s"})"},
        {"zentrovaMirror", R"("terminal")"},
        {"slashCatalog", "[]"},
        {"zent", R"({"autonomy":{"goal":{"title":"t"}}})"},
        {"zent", R"({"kind":1})"},
    };
    for (const auto& [key, value] : cases) {
        SCOPED_TRACE(key);
        // The value is pasted in as raw JSON text, so a row can hold any JSON type, and a string
        // needs its own quotes. The valid path beside it must survive.
        auto m = sessionDecode(std::string(R"({"path":"/work",")") + key + "\":" + value + "}");
        EXPECT_EQ(m, onlyPath("/work"));
    }
}

TEST(SessionMetadataTest, StringListsKeepTheirStringsOnly) {
    auto m = sessionDecode(
        R"({"slashCommands":["/a",1,null,"/b"],"skills":[1,2,true],"nativeSessionHistory":"n1"})");
    // Entries that aren't strings are skipped and the others keep their order, so one bad entry
    // does not cost the list.
    EXPECT_EQ(m.slashCommands, (std::vector<std::string>{"/a", "/b"}));
    ASSERT_TRUE(m.skills.has_value());
    // A list that loses its entries stays present and empty. A value that is no list at all, like
    // the history here, is absent; callers can tell the two apart.
    EXPECT_TRUE(m.skills->empty());
    EXPECT_FALSE(m.nativeSessionHistory.has_value());
}

TEST(SessionMetadataTest, FirstPromptTitleKeepsSixtyCharacters) {
    // Two code points in three bytes that a reader sees as one character. The limit counts such
    // characters, so 60 of them keep 180 bytes.
    const std::string accented = "e\xCC\x81"; // e and a combining acute
    // Three emoji joined by two zero-width joiners: five code points and 18 bytes, counted as one.
    // A cut by bytes or code points would split the family.
    const std::string family =
        "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7"; // one emoji
    struct Case {
        std::string title;
        std::string kept;
    } cases[] = {
        {repeat("a", 61), repeat("a", 60)},
        {repeat("a", 60), repeat("a", 60)},
        {repeat(accented, 61), repeat(accented, 60)},
        {repeat(family, 70), repeat(family, 60)},
        {"short", "short"},
    };
    for (const auto& c : cases) {
        Json doc{{"firstPromptTitle", c.title}};
        EXPECT_EQ(SessionMetadata::decode(doc).firstPromptTitle, c.kept);
    }
}

TEST(SessionMetadataTest, ReplyPreviewNeedsASeqAndVisibleText) {
    // 200 characters in all. The limit is 160 and the leading spaces count towards it, so the two
    // spaces and 158 letters remain.
    const std::string longText = "  " + repeat("x", 198);
    // A preview needs a seq of at least 1 and some visible text, or it is dropped whole. The
    // ideographic space and the line separator in the blank row count as white space too. A
    // createdAt of zero or less costs just the time, not the preview.
    struct Case {
        const char* name;
        Json preview;
        std::optional<SessionMetadata::ReplyPreview> expected;
    } cases[] = {
        {"kept", {{"seq", 3}, {"text", "done"}, {"createdAt", 17}}, {{3, "done", 17}}},
        {"seq zero", {{"seq", 0}, {"text", "done"}}, std::nullopt},
        {"negative seq", {{"seq", -2}, {"text", "done"}}, std::nullopt},
        {"blank text", {{"seq", 3}, {"text", " \n\t\xE3\x80\x80\xE2\x80\xA8"}}, std::nullopt},
        {"no text", {{"seq", 3}}, std::nullopt},
        {"createdAt zero", {{"seq", 3}, {"text", "done"}, {"createdAt", 0}}, {{3, "done", std::nullopt}}},
        {"createdAt negative",
         {{"seq", 3}, {"text", "done"}, {"createdAt", -5}},
         {{3, "done", std::nullopt}}},
        {"long text", {{"seq", 3}, {"text", longText}}, {{3, "  " + repeat("x", 158), std::nullopt}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SessionMetadata::decode(Json{{"replyPreview", c.preview}}).replyPreview, c.expected);
    }
}

TEST(SessionMetadataTest, OpenclawSessionKeyOnlyUnderOpenclawAndInItsExactForm) {
    const std::string upperHex = "agent:main:zentrova:0F8FAD5B-D9CB-469F-A165-70867728950E";
    // Each refused key breaks one rule: upper-case hex, a newline or space around it, version
    // digit 5, variant digit c, or an agent name of 0 or 65 characters where 1 to 64 are allowed.
    // The flavor must match exactly, so "OpenClaw" is refused even with a valid key.
    struct Case {
        const char* flavor;
        std::string key;
        bool kept;
    } cases[] = {
        {"openclaw", validSessionKey, true},
        {"openclaw", "agent:" + repeat("a", 64) + ":zentrova:0f8fad5b-d9cb-469f-a165-70867728950e", true},
        {"openclaw", upperHex, false},
        {"openclaw", validSessionKey + "\n", false},
        {"openclaw", "agent:main:zentrova:0f8fad5b-d9cb-569f-a165-70867728950e", false},
        {"openclaw", "agent:main:zentrova:0f8fad5b-d9cb-469f-c165-70867728950e", false},
        {"openclaw", "agent:" + repeat("a", 65) + ":zentrova:0f8fad5b-d9cb-469f-a165-70867728950e", false},
        {"openclaw", "agent::zentrova:0f8fad5b-d9cb-469f-a165-70867728950e", false},
        {"openclaw", " " + validSessionKey, false},
        {"OpenClaw", validSessionKey, false},
        {"dsh", validSessionKey, false},
        {nullptr, validSessionKey, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        Json doc{{"openclawSessionKey", c.key}};
        // A null flavor means the member is left out, which is not the same as an empty or null
        // value in the document.
        if (c.flavor != nullptr)
            doc["flavor"] = c.flavor;
        auto m = SessionMetadata::decode(doc);
        EXPECT_EQ(m.openclawSessionKey.has_value(), c.kept);
    }
}

TEST(SessionMetadataTest, EncodesPresentFieldsOnly) {
    EXPECT_EQ(onlyPath("/work").encode(), Json::parse(R"({"path":"/work"})"));
    EXPECT_EQ(SessionMetadata().encode(), Json::object());
    // Written as held: the decoder's checks belong to reading.
    SessionMetadata m;
    // This value would be dropped on reading, for its form and for the missing flavor, and is
    // still written.
    m.openclawSessionKey = "anything";
    EXPECT_EQ(m.encode(), Json::parse(R"({"openclawSessionKey":"anything"})"));
}

TEST(SessionMetadataTest, EveryFieldSurvivesAnEncodeDecodeRoundTrip) {
    // The flavor has to be openclaw here, or the session key set below would be dropped on reading
    // and the round trip would fail. The empty list is there to show that it is written as a list
    // and not left out.
    SessionMetadata m("/work", "mac", SessionMetadata::SessionSummary{"sum", 10}, "openclaw", "1.2", "Name",
                      "linux", "machine-1", "phone", "running", BotMetadata{"b", "Bot"}, "plan", "opus",
                      "high", "claude-1", "thread-1", std::vector<std::string>{"/a"},
                      std::vector<std::string>{}, TerminalMirrorInfo{}, true);
    m.firstPromptTitle = "title";
    m.replyPreview = SessionMetadata::ReplyPreview{4, "reply", 99};
    m.piSessionId = "pi";
    m.openclawSessionKey = validSessionKey;
    m.slashCatalog =
        Json::parse(R"({"v":1,"items":[{"id":"compact","desc":"d"}],"src":"daemon"})").get<SlashCatalog>();
    m.zentrovaMirror = TerminalMirrorInfo{"terminal", "c1", false, "registry", "codex", true};
    m.nativeMirror = SessionMetadata::NativeMirrorInfo{"codex", "mac"};
    m.hostPid = 4242;
    m.dshSession = Json::parse(R"({"controlVersion":1,"sessionId":"d1","resumeSupported":true,
        "models":[{"code":"m","value":"M","description":"desc"}],"model":"m","contextTokens":5,"contextWindow":10})")
                       .get<DshSessionState>();
    m.acpSession = AcpSessionState{1, "a1", true, false};
    m.phoneFiles = PhoneFilesDeclaration{true, false, 1024};
    m.steerSupported = false;
    m.parentSessionId = "p";
    m.adoption = SessionMetadata::Adoption{"n", "fm", "fs", true};
    m.continuesSessionId = "c";
    m.forkedFrom = "f";
    m.background = SessionMetadata::Background{"cron"};
    m.nativeSessionHistory = std::vector<std::string>{"old-1", "old-2"};
    m.userMessageCount = 12;
    m.zent = Json::parse(R"({"v":1,"kind":"main","autonomy":{"loop":{"title":"t","status":"active"}}})")
                 .get<zentrova::domain::ZentSessionMetadata>();

    Json encoded = m.encode();
    // The count catches a field that encode forgets, which equality alone might miss if decode
    // forgot it too. A new field needs a value above and a higher number here.
    EXPECT_EQ(encoded.size(), 39u); // every field but the user-defined agent label
    EXPECT_EQ(SessionMetadata::decode(encoded), m);

    // The label can only come from a document; it survives as well and takes part in equality.
    Json withLabel = encoded;
    // The label belongs to a custom flavor, so the flavor changes, and the session key must go
    // because it is valid under openclaw alone.
    withLabel["flavor"] = "custom:x";
    withLabel.erase("openclawSessionKey");
    withLabel["customAcp"] = {{"id", "x"}, {"name", "Helper"}};
    auto labelled = SessionMetadata::decode(withLabel);
    EXPECT_EQ(SessionMetadata::decode(labelled.encode()), labelled);
    Json withoutLabel = withLabel;
    withoutLabel.erase("customAcp");
    EXPECT_NE(SessionMetadata::decode(withoutLabel), labelled);
}

TEST(SessionMetadataTest, ResumeAnswers) {
    // The two differ in the control version alone, so the table shows that version 1 can be
    // resumed and version 2 cannot.
    const Json dsh1 = {{"controlVersion", 1}, {"sessionId", "d1"}, {"resumeSupported", true}};
    const Json dsh2 = {{"controlVersion", 2}, {"sessionId", "d1"}, {"resumeSupported", true}};
    const Json acp = {{"controlVersion", 1}, {"sessionId", "a1"}, {"resumeSupported", true}};
    const Json acpOff = {{"controlVersion", 1}, {"sessionId", "a1"}, {"resumeSupported", false}};
    // The flags follow the order of the checks below. A dsh state counts just under the dsh
    // flavor, and a Claude id counts without a flavor but not under openclaw, which needs its own
    // key. A pi id alone is not enough. An ACP state that refuses resuming sets notResumable,
    // which differs from having no state at all: there the flag stays false.
    struct Case {
        const char* name;
        Json doc;
        bool dsh, acp, notResumable, backend;
    } cases[] = {
        {"nothing", Json::object(), false, false, false, false},
        {"openclaw ignores claude id",
         {{"flavor", "openclaw"}, {"claudeSessionId", "c"}},
         false,
         false,
         false,
         false},
        {"openclaw with key",
         {{"flavor", "openclaw"}, {"openclawSessionKey", validSessionKey}},
         false,
         false,
         false,
         true},
        {"claude id", {{"claudeSessionId", "c"}}, false, false, false, true},
        {"codex thread", {{"flavor", "codex"}, {"codexThreadId", "t"}}, false, false, false, true},
        {"pi only", {{"piSessionId", "p"}}, false, false, false, false},
        {"dsh v1", {{"flavor", "dsh"}, {"dshSession", dsh1}}, true, false, false, true},
        {"dsh v2", {{"flavor", "dsh"}, {"dshSession", dsh2}}, false, false, false, false},
        {"dsh state under other flavor",
         {{"flavor", "codex"}, {"dshSession", dsh1}},
         false,
         false,
         false,
         false},
        {"acp", {{"flavor", "custom:x"}, {"acpSession", acp}}, false, true, false, true},
        {"acp off", {{"acpSession", acpOff}}, false, false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = SessionMetadata::decode(c.doc);
        EXPECT_EQ(m.hasDshResumeID(), c.dsh);
        EXPECT_EQ(m.hasACPResumeID(), c.acp);
        EXPECT_EQ(m.acpSessionNotResumable(), c.notResumable);
        EXPECT_EQ(m.hasBackendResumeID(), c.backend);
    }
}

TEST(SessionMetadataTest, CustomAgentName) {
    // The part of the flavor after "custom:" must equal the label's id, ignoring case, and must
    // not be empty. White space in the name, the ideographic space included, is trimmed and runs
    // become one space: "  My \t\n  Helper" gives "My Helper". A name that is blank, a UUID or
    // itself a "custom:" flavor tells a user nothing and gives no name. Longer names are cut to 60
    // characters.
    struct Case {
        const char* flavor;
        const char* id;
        std::string name;
        std::optional<std::string> expected;
    } cases[] = {
        {"custom:helper", "helper", "Helper", "Helper"},
        {"Custom:HELPER", "Helper", "Helper", "Helper"},
        {"custom:h", "h", "  My \t\n  Helper\xE3\x80\x80 ", "My Helper"},
        {"custom:h", "h", "0F8FAD5B-D9CB-469F-A165-70867728950E", std::nullopt},
        {"custom:h", "h", "  CUSTOM:h", std::nullopt},
        {"custom:h", "h", " \n ", std::nullopt},
        {"custom:", "", "Helper", std::nullopt},
        {"custom:other", "h", "Helper", std::nullopt},
        {"codex", "h", "Helper", std::nullopt},
        {nullptr, "h", "Helper", std::nullopt},
        {"custom:h", "h", repeat("n", 70), repeat("n", 60)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Json doc{{"customAcp", {{"id", c.id}, {"name", c.name}}}};
        if (c.flavor != nullptr)
            doc["flavor"] = c.flavor;
        EXPECT_EQ(SessionMetadata::decode(doc).customAgentName(), c.expected);
    }
}

TEST(SessionMetadataTest, WritingBackADecodedDocumentKeepsWhatItDidNotChange) {
    const std::string longTitle = repeat("t", 100);
    // Several values here do not survive reading: the title is cut from 100 to 60 characters, the
    // preview has seq 0, the session key stands under codex, the pid is a string and daemonOnly is
    // unknown. The document must still come back unchanged.
    Json stored{{"path", "/work"},
                {"name", "old"},
                {"summary", {{"text", "s"}}},
                {"flavor", "codex"},
                {"firstPromptTitle", longTitle},
                {"replyPreview", {{"seq", 0}, {"text", "pending"}}},
                {"openclawSessionKey", validSessionKey},
                {"hostPid", "4242"},
                {"daemonOnly", {{"nested", {1, 2, 3}}}}};
    auto m = SessionMetadata::decode(stored);
    // An ASSERT, since the checks below have no meaning without a source document to write back
    // to.
    ASSERT_NE(m.sourceDocument(), nullptr);
    EXPECT_EQ(m.encode(), stored);

    auto edited = m; // copies keep their source
    edited.name = "new";
    edited.summary.reset();
    edited.userMessageCount = 3;
    // The changed name, the removed summary and the new count are the whole difference. The edited
    // copy holds a title of 60 characters, yet the stored 100 are written, because the caller did
    // not touch that field.
    Json expected = stored;
    expected["name"] = "new";
    expected.erase("summary");
    expected["userMessageCount"] = 3;
    EXPECT_EQ(edited.encode(), expected);

    // A field the caller does change is written as it now is.
    edited.firstPromptTitle = "short";
    EXPECT_EQ(edited.encode()["firstPromptTitle"], "short");
    EXPECT_EQ(SessionMetadata::decode(edited.encode()), edited);
}
