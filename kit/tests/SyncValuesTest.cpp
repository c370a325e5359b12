/*
 * Exercises the small value types that sync keeps and passes around: their stored JSON forms,
 * their equality and the rules by which they accept, drop or choose a value. Stored forms are
 * tested by encoding a value, decoding it and comparing, then by spoiling one part of a valid form
 * and expecting JsonError. Error bodies, upload references and timeline messages go through
 * decision functions instead, which answer with nullopt, nullptr or an empty set when nothing
 * qualifies. The helpers build fresh values, so one test's changes do not reach another.
 */
#include "kit/Crypto/DataKeySessionEncryptor.hpp"
#include "kit/Crypto/SessionEncryptor.hpp"
#include "kit/Files/AttachmentUploadCheckpoint.hpp"
#include "kit/Localization/KitResources.hpp"
#include "kit/SessionCrypto.hpp"
#include "kit/Sync/AttachmentPayload.hpp"
#include "kit/Sync/ComputerResumeIssue.hpp"
#include "kit/Sync/MachineSummary.hpp"
#include "kit/Sync/OutboxWriteError.hpp"
#include "kit/Sync/PersistedRelayHistoryState.hpp"
#include "kit/Sync/ResultOnlyText.hpp"
#include "kit/Sync/RetainedSend.hpp"
#include "kit/Sync/SyncPermissionDecision.hpp"
#include "kit/Sync/SyncSnapshot.hpp"
#include "kit/Sync/TimelineMessage.hpp"
#include "platform/Json.hpp"

#include <gtest/gtest.h>

using namespace zentrova::kit;
using zentrova::platform::Json;
using zentrova::platform::JsonError;
namespace json = zentrova::platform::json;

namespace {

MachineSummary syncValuesMachine() {
    return MachineSummary("m1", "studio", "Desk", "linux", false, 1'700'000'000'000, true, "1.2.3", true,
                          false, std::map<std::string, bool>{{"dsh", true}},
                          std::map<std::string, std::string>{{"dsh", "0.9"}}, "/home/ana", "/home/ana/.pelto",
                          7, false, std::nullopt, std::nullopt);
}

std::vector<std::uint8_t> syncValuesBytes(std::string_view text) {
    return {text.begin(), text.end()};
}

SessionCrypto syncValuesCrypto(std::uint8_t fill) {
    return SessionCrypto(std::make_shared<DataKeySessionEncryptor>(zentrova::platform::Bytes(32, fill)));
}

} // namespace

TEST(SyncValuesTest, MachineSummariesAreMadeRestoredAndStored) {
    const MachineSummary machine = syncValuesMachine();
    EXPECT_EQ(machine.activeAtDate, machine.activeAt);
    EXPECT_EQ(machine.nameUnsynced, std::nullopt);
    const Json encoded = machine.encode();
    EXPECT_FALSE(encoded.contains("nameUnsynced"));
    EXPECT_FALSE(encoded.contains("zent"));
    EXPECT_FALSE(encoded.contains("mcpPort"));
    EXPECT_EQ(MachineSummary::decode(encoded), machine);

    // Restoring returns a changed copy: both flags become true and, as the full comparison shows,
    // the other compared fields stay as they were. machine itself is untouched, so it can serve as
    // the base for expected.
    const MachineSummary restored = machine.restoredFromCache();
    EXPECT_TRUE(restored.isOnline);
    EXPECT_TRUE(restored.isReconnecting);
    MachineSummary expected = machine;
    expected.isOnline = expected.isReconnecting = true;
    EXPECT_EQ(restored, expected);

    Json withNull = encoded;
    withNull["mcpPort"] = nullptr;
    EXPECT_EQ(MachineSummary::decode(withNull).mcpPort, std::nullopt);
    // Json() in the first row is a marker read by the loop, which erases the key for it; the other
    // rows replace the value. The map rows show that values inside a map are checked too: 1 is no
    // bool for dsh and 9 no string.
    const std::vector<std::pair<const char*, Json>> failing{
        {"activeAtDate", Json()},
        {"isOnline", 1},
        {"metadataVersion", "7"},
        {"agentAvailability", json::parse(R"({"dsh":1})")},
        {"agentVersions", json::parse(R"({"dsh":9})")},
        {"zent", json::parse(R"({"v":1})")},
        {"displayName", 5},
    };
    for (const auto& [key, value] : failing) {
        Json bad = encoded;
        if (value.is_null())
            bad.erase(key);
        else
            bad[key] = value;
        EXPECT_THROW(MachineSummary::decode(bad), JsonError) << key;
    }

    MachineSummary named = machine;
    named.nameUnsynced = true;
    EXPECT_EQ(MachineSummary::decode(named.encode()), named);
    EXPECT_EQ(machine.isInstalled(SyncAgent::dsh), true);
    EXPECT_EQ(machine.isInstalled(SyncAgent::codex), false);
}

TEST(SyncValuesTest, ResumeIssuesAreReadFromErrorBodies) {
    using Case = std::pair<const char*, std::optional<ComputerResumeIssueCase>>;
    // An issue needs a text in error or errorMessage plus a known code. type may be missing, but a
    // value other than error rules the body out. A top-level code that is no string, such as 5,
    // does not block the one in errorDetails. Codes match by exact case. Whatever falls short,
    // down to text that is not JSON, gives nullopt and no exception.
    const Case cases[] = {
        {R"({"type":"error","error":"no","code":"resume-login-required"})",
         ComputerResumeIssueCase::loginRequired},
        {R"({"errorMessage":"no","errorDetails":{"code":"resume-key-unavailable"}})",
         ComputerResumeIssueCase::conversationUnavailable},
        {R"({"error":"no","code":5,"errorDetails":{"code":"resume-login-required"}})",
         ComputerResumeIssueCase::loginRequired},
        {R"({"type":"failure","error":"no","code":"resume-login-required"})", std::nullopt},
        {R"({"type":5,"error":"no","code":"resume-login-required"})", std::nullopt},
        {R"({"error":"no"})", std::nullopt},
        {R"({"code":"resume-login-required"})", std::nullopt},
        {R"({"error":"no","code":5,"errorDetails":{}})", std::nullopt},
        {R"({"error":"no","code":"RESUME-LOGIN-REQUIRED"})", std::nullopt},
        {R"({"error":5,"code":"resume-login-required"})", std::nullopt},
        {R"(["error"])", std::nullopt},
        {"not json", std::nullopt},
    };
    for (const auto& [body, expected] : cases) {
        const auto issue = ComputerResumeIssue::decode(syncValuesBytes(body));
        EXPECT_EQ(issue ? std::optional(issue->issue) : std::nullopt, expected) << body;
    }
    EXPECT_EQ(ComputerResumeIssue::fromRawValue("resume-key-unavailable")->rawValue(),
              "resume-key-unavailable");

    // The constructor may discard the issue it is handed. With the flags true and false it ends as
    // nullopt, with false and true it is kept; both flags change between the two, so this pair
    // does not show which one decides.
    const RetainedSend arrived("l1", "hi", {}, true, false,
                               ComputerResumeIssue(ComputerResumeIssueCase::loginRequired));
    EXPECT_EQ(arrived.resumeIssue, std::nullopt);
    const RetainedSend kept("l1", "hi", {}, false, true,
                            ComputerResumeIssue(ComputerResumeIssueCase::loginRequired));
    ASSERT_TRUE(kept.resumeIssue);
    EXPECT_EQ(kept.resumeIssue->issue, ComputerResumeIssueCase::loginRequired);
}

TEST(SyncValuesTest, EarlierUploadsAreReusedOnlyForTheirSession) {
    const auto crypto = syncValuesCrypto(0x11);
    AttachmentPayload payload;
    // Without an upload context the paths decide: one under sessions/S and one under blobs both
    // pass for S.
    payload.uploadedRefs = std::vector<std::string>{"sessions/S/attachments/a.png", "blobs/b"};
    EXPECT_EQ(payload.usableRefs("S", crypto), payload.uploadedRefs);
    payload.uploadedRefs->push_back("sessions/T/attachments/c.png");
    // One path of another session rejects the whole list; the two usable ones are not returned
    // alone.
    EXPECT_EQ(payload.usableRefs("S", crypto), std::nullopt);
    payload.uploadedRefs = std::vector<std::string>{};
    EXPECT_EQ(payload.usableRefs("S", crypto), std::nullopt);
    payload.uploadedRefs.reset();
    EXPECT_EQ(payload.usableRefs("S", crypto), std::nullopt);

    // A context binds the upload to the session it was made for.
    AttachmentUploadCheckpoint checkpoint;
    checkpoint.bind("S", crypto);
    payload.uploadedRefs = std::vector<std::string>{"sessions/S/attachments/a.png"};
    payload.uploadContext = checkpoint.uploadContext();
    EXPECT_EQ(payload.usableRefs("S", crypto), payload.uploadedRefs);
    // blobs/x names no session, so its path alone could not rule out T; the context still bound to
    // S does.
    payload.uploadedRefs = std::vector<std::string>{"blobs/x"};
    EXPECT_EQ(payload.usableRefs("T", crypto), std::nullopt);
}

TEST(SyncValuesTest, PermissionDecisionsWriteOnlyWhatIsPresent) {
    SyncPermissionDecision decision;
    decision.id = "p1";
    decision.approved = true;
    decision.decision = "approved";
    EXPECT_EQ(decision.encode(), json::parse(R"({"id":"p1","approved":true,"decision":"approved"})"));
    EXPECT_EQ(SyncPermissionDecision::decode(decision.encode()), decision);

    decision.mode = "acceptEdits";
    decision.allowTools = std::vector<std::string>{"Bash"};
    // The null inside n is part of the data and has to survive, along with the whole and
    // fractional numbers, unlike a null reason below, which means absent.
    decision.updatedInput = AgentStateValue::decode(json::parse(R"({"command":"ls","n":[1,2.5,null]})"));
    EXPECT_EQ(SyncPermissionDecision::decode(decision.encode()), decision);
    EXPECT_EQ(SyncPermissionDecision::decode(
                  json::parse(R"({"id":"p1","approved":false,"decision":"denied","reason":null,"extra":1})"))
                  .reason,
              std::nullopt);
    // In order: decision is missing, approved is text, mode is a number, and an array stands in
    // for the object. A wrong kind fails even in an optional key such as mode.
    for (const char* bad :
         {R"({"id":"p1","approved":true})", R"({"id":"p1","approved":"yes","decision":"d"})",
          R"({"id":"p1","approved":true,"decision":"d","mode":3})", "[]"})
        EXPECT_THROW(SyncPermissionDecision::decode(json::parse(bad)), JsonError) << bad;
}

TEST(SyncValuesTest, SnapshotsAndStatesCompareByValue) {
    SyncSnapshot a;
    SyncSnapshot b;
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.connection, SyncConnectionState::connecting());
    b.connection = SyncConnectionState::connected();
    EXPECT_NE(a, b);
    EXPECT_NE(SyncConnectionState::offline("a"), SyncConnectionState::offline("b"));
    EXPECT_EQ(SyncConnectionState::offline("a"), SyncConnectionState::offline("a"));
    // The kind of failure is part of the value: an Http 500 and a Transport text of 500 stay
    // different.
    EXPECT_NE((SyncRefreshFailure{SyncRefreshFailure::Http{500}}),
              (SyncRefreshFailure{SyncRefreshFailure::Transport{"500"}}));
    // b is reset to a before each change, so an inequality can come only from the one field just
    // touched.
    b = a;
    b.localOutbox["s1"] = LocalOutboxStatus{LocalOutboxStatus::State::unconfirmed, 5};
    EXPECT_NE(a, b);
    b = a;
    b.detailRevisions["s1"] = zentrova::domain::UUID{};
    EXPECT_NE(a, b);
    b = a;
    b.sessions.push_back(SessionSummary{});
    EXPECT_NE(a, b);
}

TEST(SyncValuesTest, OutboxWriteErrorsAreWrittenForTheUser) {
    const OutboxWriteError storage(OutboxWriteError::Case::storageUnavailable);
    const OutboxWriteError existing(OutboxWriteError::Case::existingMessagesUnavailable);
    EXPECT_EQ(KitResources::tr(zentrova::domain::ZVLanguage::zhHans,
                               "没能保存这条消息。请检查手机空间，再试一次。"),
              "没能保存这条消息。请检查手机空间，再试一次。");
    // Comparing through tr without a language keeps the check valid whichever language is current.
    EXPECT_EQ(storage.errorDescription(), KitResources::tr("没能保存这条消息。请检查手机空间，再试一次。"));
    EXPECT_EQ(existing.errorDescription(),
              KitResources::tr("暂时打不开之前的留言。请确认账号后重新打开应用。"));
    EXPECT_NE(
        KitResources::tr(zentrova::domain::ZVLanguage::en, "没能保存这条消息。请检查手机空间，再试一次。"),
        "没能保存这条消息。请检查手机空间，再试一次。")
        << "an English entry stands beside the key";
    EXPECT_NE(storage, existing);
    EXPECT_NE(dynamic_cast<const LocalizedUserFacingError*>(&storage), nullptr);
}

TEST(SyncValuesTest, TimelineRolesMatchExactly) {
    EXPECT_EQ(timelineRole("user"), TimelineRole::user);
    EXPECT_EQ(timelineRole("undecryptable"), TimelineRole::undecryptable);
    // Case matters, and a text that is no role gives nullopt with no fallback role.
    EXPECT_EQ(timelineRole("User"), std::nullopt);
    EXPECT_EQ(timelineRole(""), std::nullopt);
}

TEST(SyncValuesTest, RelayHistoryStateHasItsStoredForm) {
    PersistedRelayHistoryState state;
    // s1 keeps the defaults and s2 sets the optional parts, so one round trip covers both absent
    // and present keys.
    state.sessions["s1"] = PersistedRelayHistoryState::Session{};
    state.sessions["s2"] = PersistedRelayHistoryState::Session{
        "cur", true, false, -50, {"r1", "r2"}, std::map<std::string, std::int64_t>{{"k", 2}}};
    const Json encoded = state.encode();
    EXPECT_FALSE(encoded["sessions"]["s1"].contains("beforeCursor"));
    EXPECT_FALSE(encoded["sessions"]["s1"].contains("contentConsumed"));
    EXPECT_EQ(PersistedRelayHistoryState::decode(encoded), state);

    EXPECT_EQ(PersistedRelayHistoryState::decode(json::parse(R"({"sessions":{}})")),
              PersistedRelayHistoryState{});
    // Null is accepted for the two optional keys and read as absent, and the extra key is ignored.
    const auto nullCursor = PersistedRelayHistoryState::decode(json::parse(
        R"({"sessions":{"s":{"beforeCursor":null,"hasMore":false,"exhausted":true,"seqFloor":0,"recordIds":[],
            "contentConsumed":null,"other":1}}})"));
    EXPECT_EQ(nullCursor.sessions.at("s").beforeCursor, std::nullopt);
    EXPECT_TRUE(nullCursor.sessions.at("s").exhausted);
    // An empty sessions object is valid, a missing one is not. The other texts fail for an array
    // as sessions, no recordIds, 0 as a bool, 0.5 as a whole number and a string count in
    // contentConsumed.
    for (const char* bad :
         {"{}", R"({"sessions":[]})", R"({"sessions":{"s":{"hasMore":false,"exhausted":true,"seqFloor":0}}})",
          R"({"sessions":{"s":{"hasMore":0,"exhausted":true,"seqFloor":0,"recordIds":[]}}})",
          R"({"sessions":{"s":{"hasMore":false,"exhausted":true,"seqFloor":0.5,"recordIds":[]}}})",
          R"({"sessions":{"s":{"hasMore":false,"exhausted":true,"seqFloor":0,"recordIds":[],
                                "contentConsumed":{"k":"2"}}}})"})
        EXPECT_THROW(PersistedRelayHistoryState::decode(json::parse(bad)), JsonError) << bad;

    PersistedRelayHistoryState::Session none;
    PersistedRelayHistoryState::Session empty;
    empty.contentConsumed = std::map<std::string, std::int64_t>{};
    // No map and an empty map are different states, so code must not swap one for the other.
    EXPECT_NE(none, empty);
}

TEST(SyncValuesTest, FinalRepliesPassOverPlaceholdersAndEmptyUserTexts) {
    // turnEnd comes before placeholder here, the reverse of their order in TimelineMessage, so
    // cases must pass the flags in this order.
    auto message = [](std::string id, TimelineRole role, std::string text, bool turnEnd = false,
                      bool placeholder = false) {
        return TimelineMessage{std::move(id),
                               1,
                               std::nullopt,
                               0,
                               role,
                               std::move(text),
                               placeholder,
                               MessageDeliveryState::delivered,
                               turnEnd,
                               false,
                               0};
    };
    using R = TimelineRole;
    struct Case {
        const char* name;
        std::vector<TimelineMessage> messages;
        bool finished;
        std::set<std::string> finals;
    };
    // Read together, the rows fit one rule: the latest non-empty agent text is the candidate, and
    // a non-empty user text, a turn end or a finished list makes it final. In the fifth row b
    // becomes final at the user's next, while c still waits because finished is false. A row that
    // itself ends the turn offers no text of its own, so the third row yields nothing.
    // Placeholders and session records are passed over.
    const Case cases[] = {
        {"empty user text commits nothing",
         {message("a", R::agent, "x"), message("u", R::user, ""), message("b", R::agent, "y")},
         true,
         {"b"}},
        {"a placeholder neither becomes final nor ends the turn",
         {message("a", R::agent, "x"), message("p", R::agent, "locked", true, true),
          message("b", R::agent, "y")},
         false,
         {}},
        {"a turn end without a candidate", {message("a", R::agent, "text", true)}, true, {}},
        {"session records are passed over",
         {message("a", R::agent, "x"), message("s", R::session, "started"), message("e", R::agent, "", true)},
         false,
         {"a"}},
        {"the running turn has no final reply yet",
         {message("a", R::agent, "x"), message("b", R::agent, "y"), message("u", R::user, "next"),
          message("c", R::agent, "z")},
         false,
         {"b"}},
        {"a closed turn without a reply leaves the one before",
         {message("a", R::agent, "x"), message("e", R::agent, "", true), message("u", R::user, "q"),
          message("v", R::user, "again"), message("p", R::agent, "locked", false, true)},
         true,
         {"a"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ResultOnlyText::finalReplyIDs(c.messages, c.finished), c.finals) << c.name;
        // The newest final reply, found from the end, is the newest row among them.
        const TimelineMessage* newest = nullptr;
        // Later matches overwrite earlier ones, leaving the last. The check below compares
        // addresses, so lastFinalReply has to return a pointer into c.messages, not to a copy, and
        // nullptr when no reply is final.
        for (const auto& m : c.messages)
            if (c.finals.contains(m.id))
                newest = &m;
        EXPECT_EQ(ResultOnlyText::lastFinalReply(c.messages, c.finished), newest) << c.name;
    }
    const std::vector<TimelineMessage> placeholderUser{message("u", R::user, "hidden", false, true),
                                                       message("s", R::session, "x")};
    // The session row is left out while the placeholder user row stays. The assertion guards
    // front(), which is undefined on an empty vector.
    ASSERT_EQ(ResultOnlyText::indexable(placeholderUser, true).size(), 1u);
    EXPECT_EQ(ResultOnlyText::indexable(placeholderUser, true).front().id, "u");
}

TEST(SyncValuesTest, TheAssistantStateIsStoredWithTheMachine) {
    MachineSummary machine = syncValuesMachine();
    machine.zent = zentrova::domain::ZentMachineState{};
    machine.zent->hermesVersion = "0.4";
    const Json encoded = machine.encode();
    ASSERT_TRUE(encoded.contains("zent"));
    // The machine stores the state in the state's own encoded form, so a change to that form
    // changes the machine's too.
    EXPECT_EQ(encoded.at("zent"), machine.zent->encode());
    EXPECT_EQ(MachineSummary::decode(encoded), machine);
}
