// The sync engine's identity rules: native session keys, merging relay records, which session key
// texts are kept on disk, unknown computers and a session's machine, argument summaries, turn starts
// and ends, and a machine's name while a rename waits.

#include "kit/Crypto/Base64Coding.hpp"
#include "kit/Models/AcpSessionState.hpp"
#include "kit/Models/DshSessionState.hpp"
#include "kit/SyncEngine/SyncCoordinator.hpp"
#include "platform/text/Text.hpp"

#include <gtest/gtest.h>

namespace zentrova::kit {
namespace {

using Strings = std::vector<std::string>;

// A key is a flavor, a colon and a native id. The flavor is lower-cased while the id keeps its
// case, and without a flavor the prefix is "agent". The list starts with the current key and then
// adds the other ids the session is known by, so a session can still be matched under an earlier
// id.
TEST(SyncEngineIdentityTest, NativeKeysTakeTheFirstIDAndKeepEveryEarlierOne) {
    SessionMetadata claude;
    claude.flavor = "Claude";
    claude.claudeSessionId = "AbC-1";
    // Copied from the plain session so that both ids are present: the adopted one becomes the key
    // and the original stays in the list.
    SessionMetadata adopted = claude;
    adopted.adoption = SessionMetadata::Adoption{};
    adopted.adoption->nativeSessionId = "Adopted";
    SessionMetadata historyOnly;
    historyOnly.nativeSessionHistory = Strings{"old-1"};
    SessionMetadata withHistory;
    withHistory.flavor = "codex";
    withHistory.codexThreadId = "t2";
    // An empty id counts as absent. Otherwise it would win over the thread id or add a key with
    // nothing after the colon.
    withHistory.claudeSessionId = "";
    // Starting from t2, the walk adds t1, skips the empty entry and the repeated t2, adds t0 and
    // skips the second t1, which gives t2, t1, t0.
    withHistory.nativeSessionHistory = Strings{"t1", "", "t2", "t0", "t1"};
    SessionMetadata dsh;
    dsh.dshSession = DshSessionState{};
    dsh.dshSession->sessionId = "d1";
    dsh.acpSession = AcpSessionState{};
    dsh.acpSession->sessionId = "a1";
    dsh.openclawSessionKey = "o1";
    SessionMetadata acpOnly;
    acpOnly.flavor = "gemini";
    acpOnly.acpSession = AcpSessionState{};
    acpOnly.acpSession->sessionId = "a1";
    acpOnly.openclawSessionKey = "o1";

    // A session known only by its history has no current key but still lists its old one, so an
    // empty key does not mean an empty list.
    struct Case {
        std::string_view name;
        std::optional<std::string> flavor;
        std::optional<SessionMetadata> metadata;
        std::optional<std::string> key;
        Strings keys;
    } cases[] = {
        {"no metadata", "claude", std::nullopt, std::nullopt, {}},
        {"flavor lower-cased, id kept", std::nullopt, claude, "claude:AbC-1", {"claude:AbC-1"}},
        {"the argument's flavor wins", "OpenCode", claude, "opencode:AbC-1", {"opencode:AbC-1"}},
        {"adoption first", std::nullopt, adopted, "claude:Adopted", {"claude:Adopted", "claude:AbC-1"}},
        {"history only", std::nullopt, historyOnly, std::nullopt, {"agent:old-1"}},
        {"history deduplicated", std::nullopt, withHistory, "codex:t2", {"codex:t2", "codex:t1", "codex:t0"}},
        {"dsh before acp before openclaw",
         std::nullopt,
         dsh,
         "agent:d1",
         {"agent:d1", "agent:a1", "agent:o1"}},
        {"acp before openclaw", std::nullopt, acpOnly, "gemini:a1", {"gemini:a1", "gemini:o1"}},
    };
    for (const auto& k : cases) {
        EXPECT_EQ(SyncCoordinator::nativeSessionKey(k.flavor, k.metadata), k.key) << k.name;
        EXPECT_EQ(SyncCoordinator::nativeSessionKeys(k.flavor, k.metadata), k.keys) << k.name;
    }
}

// Nearly every field is derived from the version, so an expectation can tell which record a merged
// value came from. Version 3, for example, gives createdAt 13, updatedAt 300, activeAt 3000 and,
// being odd, an active session.
Session identityFixtureRecord(std::optional<std::string> key, std::int64_t version) {
    Session s;
    s.id = "s";
    s.seq = version;
    s.createdAt = 10 + version;
    s.updatedAt = 100 * version;
    s.active = version % 2 == 1;
    s.activeAt = 1000 * version;
    s.metadata = "meta-" + std::to_string(version);
    s.metadataVersion = version;
    s.agentState = "state-" + std::to_string(version);
    s.agentStateVersion = version;
    s.dataEncryptionKey = std::move(key);
    s.projectId = "p" + std::to_string(version);
    return s;
}

// Merging is decided per group of fields. The creation time and project come from the incoming
// record even when it is older, sequence and update time take the larger value, the active flag
// goes with the later activeAt, and metadata and agent state go with their own higher versions.
TEST(SyncEngineIdentityTest, RecordsWithTheSameKeyMergeFieldByField) {
    auto stored = identityFixtureRecord("k", 3);
    auto incoming = identityFixtureRecord("k", 2);

    auto merged = SyncCoordinator::mergeSession(incoming, stored, false, false);
    EXPECT_EQ(merged.createdAt, incoming.createdAt);
    EXPECT_EQ(merged.projectId, incoming.projectId);
    EXPECT_EQ(merged.seq, 3);
    EXPECT_EQ(merged.updatedAt, 300);
    EXPECT_EQ(merged.active, stored.active) << "the later activeAt decides";
    EXPECT_EQ(merged.activeAt, 3000);
    EXPECT_EQ(merged.metadata, stored.metadata);
    EXPECT_EQ(merged.metadataVersion, 3);
    EXPECT_EQ(merged.agentState, stored.agentState);
    EXPECT_EQ(merged.agentStateVersion, 3);

    // All versions and times are equal here, so only the rule for ties can decide which text and
    // flag survive.
    auto tie = identityFixtureRecord("k", 3);
    tie.metadata = "incoming";
    tie.agentState = "incoming-state";
    tie.active = false;
    auto tied = SyncCoordinator::mergeSession(tie, stored, false, false);
    EXPECT_EQ(tied.metadata, "incoming");
    EXPECT_EQ(tied.agentState, "incoming-state");
    EXPECT_FALSE(tied.active) << "a tie takes the incoming record";

    auto newer = identityFixtureRecord("k", 5);
    // The third argument holds on to the stored metadata even against version 5. Its version stays
    // at 3 with it, since text from version 3 labelled as 5 would make the real version 5 look
    // already known. The agent state is not affected and moves on.
    auto kept = SyncCoordinator::mergeSession(newer, stored, true, false);
    EXPECT_EQ(kept.metadata, stored.metadata);
    EXPECT_EQ(kept.metadataVersion, 3) << "kept metadata keeps its version";
    EXPECT_EQ(kept.agentState, newer.agentState);

    // A different key means the stored fields were encrypted for something else, so the incoming
    // record replaces the stored one whole, even at a lower version. The last argument overrides
    // the key comparison.
    auto otherKey = identityFixtureRecord("other", 1);
    EXPECT_EQ(SyncCoordinator::mergeSession(otherKey, stored, false, false), otherKey);
    EXPECT_EQ(SyncCoordinator::mergeSession(otherKey, stored, false, true).seq, 3)
        << "sameKey forces the merge";
    auto noKey = identityFixtureRecord(std::nullopt, 1);
    auto storedNoKey = identityFixtureRecord(std::nullopt, 4);
    EXPECT_EQ(SyncCoordinator::mergeSession(noKey, storedNoKey, false, false).seq, 4)
        << "both absent is the same";
}

// A key is kept when it decodes from strict base64 to at least 73 bytes and its first byte is 0.
// The pairs around 72 and 73 bytes test the length alone, and 73 bytes beginning with 1 test the
// first byte alone.
TEST(SyncEngineIdentityTest, OnlyWrappedKeysLongerThan72BytesArePersisted) {
    // The size must be at least 1, because the first byte is overwritten.
    auto key = [](std::size_t size, std::uint8_t first) {
        platform::Bytes bytes(size, 0x5a);
        bytes[0] = first;
        return Base64Coding::encode(bytes);
    };
    // 74 bytes leave a remainder of 2 when divided by 3, so the encoding ends in one "=". Removing
    // it changes the text but not the length limit, which leaves the missing padding as the reason
    // for the refusal. A size divisible by 3, such as 72, would have no padding to remove.
    auto unpadded = key(74, 0x00);
    while (!unpadded.empty() && unpadded.back() == '=')
        unpadded.pop_back();
    struct Case {
        std::optional<std::string> text;
        bool persistable;
    } cases[] = {
        {key(73, 0x00), true},  {key(200, 0x00), true}, {key(72, 0x00), false}, {key(73, 0x01), false},
        {key(18, 0x02), false}, {key(1, 0xff), false},  {unpadded, false},      {key(73, 0x00) + "\n", false},
        {"not base64!", false}, {std::nullopt, false},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(SyncCoordinator::isPersistableSessionKey(cases[i].text), cases[i].persistable)
            << "case " << i;
}

TEST(SyncEngineIdentityTest, MachinesOfASession) {
    // Wrapped in an optional because a session may have no metadata at all, which is a separate
    // case from metadata without a machine id.
    auto withMachine = [](std::optional<std::string> id) {
        SessionMetadata m;
        m.machineId = std::move(id);
        return std::optional<SessionMetadata>(m);
    };
    const std::set<std::string> none;
    const std::set<std::string> one{"m1"};
    const std::set<std::string> two{"m1", "m2"};
    // With no computers known, there is nothing to compare against, so no session is reported as
    // belonging to an unknown one.
    EXPECT_FALSE(SyncCoordinator::isUnknownComputer(withMachine("never-seen"), none));
    EXPECT_TRUE(SyncCoordinator::isUnknownComputer(withMachine("m3"), two));
    EXPECT_FALSE(SyncCoordinator::isUnknownComputer(withMachine("m2"), two));
    EXPECT_FALSE(SyncCoordinator::isUnknownComputer(withMachine(""), two));
    EXPECT_FALSE(SyncCoordinator::isUnknownComputer(withMachine(std::nullopt), two));
    EXPECT_FALSE(SyncCoordinator::isUnknownComputer(std::nullopt, two));

    // An id that is given is returned as it is, even if it is not in the set. Only a missing or
    // empty id is filled in, and only when exactly one computer is known, as with two the choice
    // would be a guess.
    EXPECT_EQ(SyncCoordinator::effectiveMachineID("m9", two), "m9");
    EXPECT_EQ(SyncCoordinator::effectiveMachineID("", two), std::nullopt);
    EXPECT_EQ(SyncCoordinator::effectiveMachineID("", one), "m1");
    EXPECT_EQ(SyncCoordinator::effectiveMachineID(std::nullopt, one), "m1");
    EXPECT_EQ(SyncCoordinator::effectiveMachineID(std::nullopt, none), std::nullopt);
}

TEST(SyncEngineIdentityTest, ArgumentSummariesAreSortedCompactJSONCutAt160Characters) {
    using Object = platform::JsonValue::Object;
    EXPECT_EQ(SyncCoordinator::argumentsSummary(std::nullopt), "{}");
    // Keys are put in order, so equal arguments give equal text whatever order they arrived in,
    // and slashes are escaped.
    EXPECT_EQ(SyncCoordinator::argumentsSummary(AgentStateValue(Object{{"path", "/tmp/a"}, {"b", 1}})),
              R"({"b":1,"path":"\/tmp\/a"})");
    // {"k":"…"} is 8 characters around the value; each "é" or flag is one character of several bytes.
    auto repeated = [](std::size_t count, const std::string& character) {
        std::string value;
        for (std::size_t i = 0; i < count; ++i)
            value += character;
        return value;
    };
    auto summary = [&](std::size_t valueCharacters, const std::string& character) {
        return SyncCoordinator::argumentsSummary(
            AgentStateValue(Object{{"k", repeated(valueCharacters, character)}}));
    };
    // The limit counts characters as a reader sees them: the flag is two code points and eight
    // UTF-8 bytes but one character. A value of 152 gives 8 + 152 = 160 and fits. With 153 the
    // text is cut to 157 characters plus three dots; the opening takes 6 of them, which leaves 151
    // of the value.
    for (std::string character : {"e", "\u00e9", "\U0001F1EB\U0001F1F7"}) {
        auto fits = summary(152, character);
        EXPECT_EQ(platform::text::characterCount(fits), 160u);
        EXPECT_FALSE(fits.ends_with("...")) << "160 characters stay whole";
        auto cut = summary(153, character);
        EXPECT_EQ(platform::text::characterCount(cut), 160u);
        EXPECT_EQ(cut, R"({"k":")" + repeated(151, character) + "...");
        EXPECT_TRUE(cut.ends_with(character + "...")) << "no character is split";
    }
    // The byte 0xff cannot occur in UTF-8, so the value has no JSON form and the summary falls
    // back to an empty object.
    EXPECT_EQ(SyncCoordinator::argumentsSummary(AgentStateValue(Object{{"k", std::string("\xff")}})), "{}");
}

// Three answers are possible: a turn started, a turn ended, or the message says nothing about it.
// Session messages carry the event under content.ev, where the underscore spelling also counts.
// Agent messages of type codex or acp are read by their data type first and then by a nested
// event; for output only the nested event counts, and there only the spelling with a hyphen.
TEST(SyncEngineIdentityTest, LifecycleThinkingMarksTurnStartsAndEnds) {
    struct Case {
        std::string_view plain;
        std::optional<bool> thinking;
    } cases[] = {
        {R"({"role":"session","content":{"role":"agent","ev":{"t":"turn-start"}}})", true},
        {R"({"role":"session","content":{"role":"agent","ev":{"t":"turn_end"}}})", false},
        {R"({"role":"session","content":{"role":"agent","ev":{"t":"text","text":"hi"}}})", std::nullopt},
        {R"({"role":"agent","content":{"type":"codex","data":{"type":"task_started"}}})", true},
        {R"({"role":"agent","content":{"type":"acp","data":{"type":"task_complete"}}})", false},
        {R"({"role":"agent","content":{"type":"codex","data":{"type":"turn_aborted"}}})", false},
        {R"({"role":"agent","content":{"type":"codex","data":{"type":"token_count","ev":{"t":"turn-start"}}}})",
         true},
        {R"({"role":"agent","content":{"type":"output","data":{"type":"task_started"}}})", std::nullopt},
        {R"({"role":"agent","content":{"type":"output","data":{"ev":{"t":"turn-end"}}}})", false},
        {R"({"role":"agent","content":{"type":"output","data":{"ev":{"t":"turn_end"}}}})", std::nullopt},
        {R"({"role":"agent","content":"text"})", std::nullopt},
        {R"({"role":"session"})", std::nullopt},
        {"not json", std::nullopt},
    };
    for (const auto& k : cases) {
        // The view points into the string literal without copying it, and its length comes from
        // the string_view, so no terminating zero is included.
        platform::ByteView bytes(reinterpret_cast<const std::uint8_t*>(k.plain.data()), k.plain.size());
        EXPECT_EQ(SyncCoordinator::lifecycleThinking(bytes), k.thinking) << k.plain;
    }
}

// The pending name has three states: a text replaces the name, an empty text means a reset is
// waiting, and no value means no rename is waiting, so the machine's display name is used and then
// its host. A reset without metadata has no host to show and gives no name.
TEST(SyncEngineIdentityTest, APendingRenameOverlaysTheMachineName) {
    MachineMetadata named;
    named.host = "build-box";
    named.displayName = "Studio";
    MachineMetadata hostOnly;
    hostOnly.host = "build-box";
    EXPECT_EQ(SyncCoordinator::overlaidName("New name", named), "New name");
    EXPECT_EQ(SyncCoordinator::overlaidName("New name", std::nullopt), "New name");
    EXPECT_EQ(SyncCoordinator::overlaidName("", named), "build-box") << "a pending reset shows the host";
    EXPECT_EQ(SyncCoordinator::overlaidName("", std::nullopt), std::nullopt);
    EXPECT_EQ(SyncCoordinator::overlaidName(std::nullopt, named), "Studio");
    EXPECT_EQ(SyncCoordinator::overlaidName(std::nullopt, hostOnly), "build-box");
    EXPECT_EQ(SyncCoordinator::overlaidName(std::nullopt, std::nullopt), std::nullopt);
}

} // namespace
} // namespace zentrova::kit
