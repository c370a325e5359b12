// Remote-call bodies and answers of the sync engine: spawn answers and take-over refusals, the resume
// body with each reason a fallback is missing, file-write requests and answers, and which of an agent's
// questions still wait for the user.

#include "kit/Agents/SessionAgentModes.hpp"
#include "kit/Crypto/Base64Coding.hpp"
#include "kit/Crypto/DataKeySessionEncryptor.hpp"
#include "kit/Crypto/LegacySessionEncryptor.hpp"
#include "kit/Mirror/TerminalTakeoverError.hpp"
#include "kit/Models/AgentCommunication.hpp"
#include "kit/Models/CompletedAgentCommunication.hpp"
#include "kit/SessionCrypto.hpp"
#include "kit/Sync/RemoteCallPayloads.hpp"
#include "kit/Sync/RenameOnce.hpp"
#include "kit/Sync/SyncError.hpp"
#include "kit/SyncEngine/SyncCoordinator.hpp"
#include "platform/Json.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "platform/runtime/Runtime.hpp"

#include <gtest/gtest.h>

namespace zentrova::kit {
namespace {

using platform::Json;

// A view, not a copy: the text must outlive it. The tests pass literals or strings that live
// through the call.
platform::ByteView callsFixtureBytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Returns a copy of the caught error so that the test can look at its code. An error of another
// type passes through and fails the test on its own. When nothing is thrown there is no Thrown to
// return, so the failure is recorded and a logic_error ends the test.
template <typename Thrown>
Thrown callsFixtureThrown(const std::function<void()>& body) {
    try {
        body();
    } catch (const Thrown& error) {
        return error;
    }
    ADD_FAILURE() << "nothing thrown";
    throw std::logic_error("expected a throw");
}

TEST(SyncEngineCallsTest, SpawnAnswersDecodeToTheirResults) {
    // A member of the wrong type counts as missing. The sessionId 7 turns a success into a failure
    // with the text "bad id", the retryAfterMs "250" falls back to 1000, and the type 3 leaves the
    // "error" text to decide. An errorMessage that is present but empty is kept as it is, while a
    // missing one becomes "Unknown spawn failure". A missing directory becomes an empty text.
    struct Case {
        std::string_view reply;
        SpawnResult result;
    } cases[] = {
        {R"({"type":"success","sessionId":"s1"})", {SpawnResult::Success{"s1"}}},
        {R"({"type":"success"})", {SpawnResult::Failed{"Unknown spawn failure"}}},
        {R"({"type":"success","sessionId":7,"errorMessage":"bad id"})", {SpawnResult::Failed{"bad id"}}},
        {R"({"type":"pending"})", {SpawnResult::Pending{1000}}},
        {R"({"type":"pending","retryAfterMs":250})", {SpawnResult::Pending{250}}},
        {R"({"type":"pending","retryAfterMs":"250"})", {SpawnResult::Pending{1000}}},
        {R"({"type":"requestToApproveDirectoryCreation","directory":"/srv/new"})",
         {SpawnResult::DirectoryConfirmationRequired{"/srv/new"}}},
        {R"({"type":"requestToApproveDirectoryCreation"})", {SpawnResult::DirectoryConfirmationRequired{""}}},
        {R"({"type":"error","errorMessage":""})", {SpawnResult::Failed{""}}},
        {R"({"type":"error"})", {SpawnResult::Failed{"Unknown spawn failure"}}},
        {R"({"error":"no such agent"})", {SpawnResult::Failed{"no such agent"}}},
        {R"({"type":3,"error":"typed wrongly"})", {SpawnResult::Failed{"typed wrongly"}}},
    };
    for (const auto& k : cases)
        EXPECT_EQ(SyncCoordinator::decodeSpawn(callsFixtureBytes(k.reply)), k.result) << k.reply;

    // These give neither a known type nor a usable error text. An empty "error" without a type is
    // not an answer, unlike the empty errorMessage beside the type "error" above. Text that is not
    // JSON ends in the same code, so callers have one error to handle.
    for (std::string_view invalid : {R"({"error":""})", R"({})", R"([{"type":"success"}])", "not json", ""}) {
        auto error =
            callsFixtureThrown<SyncError>([&] { SyncCoordinator::decodeSpawn(callsFixtureBytes(invalid)); });
        EXPECT_EQ(error.code, SyncError::Code::invalidSpawnResult) << invalid;
    }
}

TEST(SyncEngineCallsTest, ARefusedTakeOverIsBusyOnlyWithBusyDetailsOrABusyText) {
    auto plain = SyncCoordinator::spawnRefusal("agent crashed", callsFixtureBytes(R"({"type":"error"})"));
    EXPECT_EQ(plain, TerminalTakeoverError::spawnFailed("agent crashed"));
    // The reply is searched for details only, so one that is not JSON does not throw. The message
    // passed in is used just as it is for a reply without details.
    auto notJSON = SyncCoordinator::spawnRefusal("agent crashed", callsFixtureBytes("<html>"));
    EXPECT_EQ(notJSON, TerminalTakeoverError::spawnFailed("agent crashed"));

    // The code "session-writer-busy" in errorDetails makes this a busy session instead of a failed
    // spawn. The holder and its process id come from the details, while the text stays the message
    // passed in, "held".
    auto busy = SyncCoordinator::spawnRefusal(
        "held", callsFixtureBytes(
                    R"({"errorDetails":{"code":"session-writer-busy","holder":"tmux","holderPid":42}})"));
    EXPECT_EQ(busy.kind, TerminalTakeoverError::Case::sessionBusy);
    EXPECT_EQ(busy.detail, "held");
    // Guards the two reads through busyInfo below.
    ASSERT_TRUE(busy.busyInfo);
    EXPECT_EQ(busy.busyInfo->holder, "tmux");
    EXPECT_EQ(busy.busyInfo->holderPid, 42);
}

// Everything a complete fallback needs, all in agreement: a sealed record, the crypto that opens
// it and the plain metadata. Tests copy it and spoil one part at a time, so the reason in the
// answer can be traced to that part. The copies share the encryptor, which is const.
struct ResumeFixture {
    SessionCrypto crypto{std::make_shared<const DataKeySessionEncryptor>(platform::Bytes(32, 7))};
    Session record;
    SessionMetadata metadata;

    ResumeFixture() {
        record.id = "s1";
        // The sequence number and the two versions differ from one another (12, 4 and 9), so
        // mixing them up in the fallback would be noticed.
        record.seq = 12;
        // The sealed metadata has a path and the plain metadata below does not. The "path" in the
        // expected fallback therefore shows that the sealed copy is what gets handed over.
        record.metadata = seal(R"({"machineId":"m1","path":"/srv"})");
        record.metadataVersion = 4;
        record.agentState = seal(R"({"controlledByUser":false})");
        record.agentStateVersion = 9;
        // The requested machine is compared with this plain metadata; without it the answer is a
        // machine mismatch, although the sealed copy names m1 too.
        metadata.machineId = "m1";
    }

    // Encrypts and then encodes as base64, the form in which the record holds its metadata and
    // agent state. It uses the current crypto, so a test that swaps the crypto has to seal again
    // afterwards.
    std::string seal(std::string_view plain) const {
        return Base64Coding::encode(crypto.encryptor()->encrypt(callsFixtureBytes(plain)));
    }

    // Each flag set to false passes a null pointer for that part, which is how the caller says
    // that it does not have it.
    Json body(std::string_view machine, const SessionAgentModes& modes = {}, bool withRecord = true,
              bool withCrypto = true, bool withMetadata = true) const {
        return platform::json::parse(SyncCoordinator::resumeRequestBody(
            machine, "s1", modes, withRecord ? &record : nullptr, withCrypto ? &crypto : nullptr,
            withMetadata ? &metadata : nullptr));
    }
};

TEST(SyncEngineCallsTest, TheResumeBodyCarriesTheFallbackOrWhyItIsMissing) {
    ResumeFixture fixture;
    SessionAgentModes modes;
    modes.modelMode = "opus";
    modes.permissionMode = "plan";
    modes.effortLevel = "high";
    // Compared whole, so it also shows what is not sent: the effort level set above has no key in
    // the body, and there is no "fallback" beside a reason other than "ok".
    EXPECT_EQ(fixture.body("m1", modes, false), (Json{{"sessionId", "s1"},
                                                      {"fallbackReason", "client-has-no-session-row"},
                                                      {"model", "opus"},
                                                      {"permissionMode", "plan"}}));
    // A missing crypto, or a record without sealed metadata, gives the same reason as a missing
    // record.
    EXPECT_EQ(fixture.body("m1", {}, true, false)["fallbackReason"], "client-has-no-session-row");
    auto noMetadataRecord = fixture;
    noMetadataRecord.record.metadata.reset();
    EXPECT_EQ(noMetadataRecord.body("m1")["fallbackReason"], "client-has-no-session-row");

    EXPECT_EQ(fixture.body("m2")["fallbackReason"], "client-session-machine-mismatch");
    // Without plain metadata the session's machine is unknown, which counts as a mismatch even
    // though "m1" is the right one.
    EXPECT_EQ(fixture.body("m1", {}, true, true, false)["fallbackReason"], "client-session-machine-mismatch");

    // Three ways in which the sealed metadata cannot be used: it does not decode, it does not open
    // (the key is 32 bytes of 8 instead of 7), or it opens to something that is not JSON. The
    // reason is the same for all three.
    struct Broken {
        std::string_view name;
        std::string metadata;
    } broken[] = {
        {"not base64", "%%%"},
        {"another key", Base64Coding::encode(SessionCrypto(std::make_shared<const DataKeySessionEncryptor>(
                                                               platform::Bytes(32, 8)))
                                                 .encryptor()
                                                 ->encrypt(callsFixtureBytes("{}")))},
        {"not JSON", fixture.seal("plain words")},
    };
    for (const auto& k : broken) {
        auto copy = fixture;
        copy.record.metadata = k.metadata;
        auto body = copy.body("m1");
        EXPECT_EQ(body["fallbackReason"], "client-has-no-data-key") << k.name;
        // The key is left out of the body altogether, not sent as null.
        EXPECT_FALSE(body.contains("fallback")) << k.name;
    }
    ResumeFixture legacy;
    legacy.crypto = SessionCrypto(std::make_shared<const LegacySessionEncryptor>(platform::Bytes(32, 7)));
    // Sealed again after the crypto was replaced, because the constructor had sealed it with the
    // data key. Otherwise the case would fail for being unreadable and not for lacking a key.
    legacy.record.metadata = legacy.seal(R"({"machineId":"m1"})");
    // Checks the premise of the case: a legacy crypto opens the metadata but has no data key to
    // give.
    ASSERT_FALSE(legacy.crypto.dataEncryptionKey());
    EXPECT_EQ(legacy.body("m1")["fallbackReason"], "client-has-no-data-key")
        << "readable, but no key to hand over";

    auto ok = fixture.body("m1", modes);
    EXPECT_EQ(ok["fallbackReason"], "ok");
    EXPECT_EQ(ok["model"], "opus");
    // Metadata and agent state are handed over opened, as JSON objects and not as the sealed
    // strings of the record. The data key goes along in base64, with "dataKey" as its variant.
    EXPECT_EQ(ok["fallback"], (Json{{"metadata", {{"machineId", "m1"}, {"path", "/srv"}}},
                                    {"metadataVersion", 4},
                                    {"agentState", {{"controlledByUser", false}}},
                                    {"agentStateVersion", 9},
                                    {"seq", 12},
                                    {"encryptionKey", Base64Coding::encode(platform::Bytes(32, 7))},
                                    {"encryptionVariant", "dataKey"}}));

    auto unreadableState = fixture;
    // An agent state that cannot be opened is less serious than such metadata: the fallback is
    // still sent, with null in its place.
    unreadableState.record.agentState = "%%%";
    EXPECT_EQ(unreadableState.body("m1")["fallback"]["agentState"], nullptr);
    auto noState = fixture;
    noState.record.agentState.reset();
    auto noStateBody = noState.body("m1");
    EXPECT_EQ(noStateBody["fallbackReason"], "ok");
    // Asked before the value is compared, since looking up a missing key could give null as well.
    // The key has to be there even when the record has no agent state.
    EXPECT_TRUE(noStateBody["fallback"].contains("agentState"));
    EXPECT_EQ(noStateBody["fallback"]["agentState"], nullptr);
}

TEST(SyncEngineCallsTest, FileWritesSendBase64AndReadConflictsFromTheComputersText) {
    // The bytes 0x00 and 0xff would not survive as JSON text, so the content has to travel as
    // base64.
    platform::Bytes data{'h', 'i', '/', 0x00, 0xff};
    // Without a hash the request still carries "expectedHash", as an explicit null.
    auto request = platform::json::parse(SyncCoordinator::writeFileRequest("/srv/a.txt", data, std::nullopt));
    EXPECT_EQ(
        request,
        (Json{{"path", "/srv/a.txt"}, {"content", Base64Coding::encode(data)}, {"expectedHash", nullptr}}));
    auto guarded = platform::json::parse(SyncCoordinator::writeFileRequest("/srv/a.txt", data, "abc"));
    EXPECT_EQ(guarded["expectedHash"], "abc");

    // Success needs a hash beside it; the answer without one is among the failures below.
    EXPECT_EQ(SyncCoordinator::writeFileOutcome(callsFixtureBytes(R"({"success":true,"hash":"h2"})")),
              (FileWriteOutcome{FileWriteOutcome::Written{"h2"}}));
    // The computer sends no code for a conflict, so it is recognised by the wording of the error.
    // The wording has to match closely: "File hash mismatch: disk abc" is a conflict, while "a
    // file hash mismatch" is an ordinary failure in the cases below.
    for (std::string_view conflict : {R"({"success":false,"error":"File hash mismatch: disk abc"})",
                                      R"({"success":false,"error":"File already exists at /srv/a"})",
                                      R"({"success":false,"error":"File does not exist but hash given"})"})
        EXPECT_EQ(SyncCoordinator::writeFileOutcome(callsFixtureBytes(conflict)),
                  (FileWriteOutcome{FileWriteOutcome::Conflict{}}))
            << conflict;

    // An error text from the computer is passed on unchanged, and "File could not be saved" stands
    // in when there is none. A success without a hash is reported as a failure too, since there is
    // no hash to return.
    struct Failure {
        std::string_view reply;
        std::string message;
    } failures[] = {
        {R"({"success":true})", "File could not be saved"},
        {R"({"success":false})", "File could not be saved"},
        {R"({"success":false,"error":"Permission denied"})", "Permission denied"},
        {R"({"success":false,"error":"a file hash mismatch"})", "a file hash mismatch"},
    };
    for (const auto& k : failures) {
        auto error = callsFixtureThrown<SyncError>(
            [&] { SyncCoordinator::writeFileOutcome(callsFixtureBytes(k.reply)); });
        // Compares the whole error, so the kind has to match as well as the message.
        EXPECT_EQ(error, SyncError::directoryListingUnavailable(k.message)) << k.reply;
    }
    // A reply of the wrong shape throws a JsonError instead of a SyncError. A hash that is missing
    // and a hash of the wrong type are therefore told apart: {"success":true} is a failed save,
    // while a hash of 5 is undecodable.
    for (std::string_view undecodable :
         {R"({"hash":"h"})", R"({"success":"yes"})", R"({"success":true,"hash":5})", "[]", "not json"})
        EXPECT_THROW(SyncCoordinator::writeFileOutcome(callsFixtureBytes(undecodable)), platform::JsonError)
            << undecodable;
}

TEST(SyncEngineCallsTest, FormsWaitOnlyWhileAQuestionCanBeAnswered) {
    // Zero options leaves the member absent instead of setting an empty list. The options
    // themselves stay blank, as it is enough that there are some.
    auto question = [](std::optional<bool> allowCustom, std::size_t options) {
        AgentQuestion q;
        q.id = "q";
        q.allowCustom = allowCustom;
        if (options > 0)
            q.options = std::vector<AgentQuestionOption>(options);
        return q;
    };
    // Can build three different gaps: no form at all, a form without questions, and a form with an
    // empty list. None of them leaves anything to answer.
    auto form = [](std::optional<std::vector<AgentQuestion>> questions, bool withForm = true) {
        AgentCommunication c;
        c.kind = "form";
        if (withForm) {
            c.form = AgentForm{};
            c.form->questions = std::move(questions);
        }
        return c;
    };
    // A question can be answered if it has options or does not forbid custom text; leaving
    // allowCustom out permits it. One such question is enough for the form. A communication of
    // another kind, or with no kind and no form, waits regardless of questions.
    struct Case {
        std::string_view name;
        AgentCommunication communication;
        bool pending;
    } cases[] = {
        {"closed question without options", form(std::vector{question(false, 0)}), false},
        {"custom answers allowed by default", form(std::vector{question(std::nullopt, 0)}), true},
        {"custom answers allowed", form(std::vector{question(true, 0)}), true},
        {"options offered", form(std::vector{question(false, 2)}), true},
        {"one answerable among several", form(std::vector{question(false, 0), question(false, 1)}), true},
        {"no questions", form(std::vector<AgentQuestion>{}), false},
        {"questions absent", form(std::nullopt), false},
        {"no form", form(std::nullopt, false), false},
        {"another kind",
         [] {
             AgentCommunication c;
             c.kind = "notice";
             return c;
         }(),
         true},
        {"no kind", AgentCommunication{}, true},
    };
    for (const auto& k : cases) {
        EXPECT_EQ(SyncCoordinator::isPendingCommunication("c1", k.communication, nullptr), k.pending)
            << k.name;
        // For a communication with a form the two functions agree. They differ for the notice and
        // for the one without a kind: both are pending but have no form, so there is no question
        // to answer.
        EXPECT_EQ(SyncCoordinator::hasAnswerableQuestion(k.communication), k.communication.form && k.pending)
            << k.name;
    }
    // The completed entry is blank, so finding the id in the map is enough to end the wait,
    // whatever the entry says. "c2" is not in the map and stays pending.
    std::map<std::string, CompletedAgentCommunication> completed{{"c1", CompletedAgentCommunication{}}};
    EXPECT_FALSE(SyncCoordinator::isPendingCommunication("c1", AgentCommunication{}, &completed));
    EXPECT_TRUE(SyncCoordinator::isPendingCommunication("c2", AgentCommunication{}, &completed));
}

TEST(SyncEngineCallsTest, RequestsCarryRequiredKeysAndOnlyTheOptionalOnesThatHaveValues) {
    using P = RemoteCallPayloads;
    // The approval flag is not set here and still appears in the result as false, while the modes
    // without a value have no key.
    P::SpawnRequest bare;
    bare.directory = "/srv";
    bare.agent = "claude";
    EXPECT_EQ(bare.encode(), (Json{{"type", "spawn-in-directory"},
                                   {"directory", "/srv"},
                                   {"approvedNewDirectoryCreation", false},
                                   {"agent", "claude"}}));
    auto full = bare;
    full.approvedNewDirectoryCreation = true;
    full.permissionMode = "plan";
    full.sandboxMode = "workspace-write";
    full.modelMode = "opus";
    full.effortLevel = "high";
    auto encoded = full.encode();
    // The four keys of the bare request and the four optional values set above.
    EXPECT_EQ(encoded.size(), 8u);
    EXPECT_EQ(encoded["sandboxMode"], "workspace-write");

    // With no answers the key is still sent, as an empty object.
    P::CommunicationReply reply{"c1", "form", std::string(P::CommunicationReply::answered), {}};
    EXPECT_EQ(reply.encode(),
              (Json{{"id", "c1"}, {"kind", "form"}, {"status", "answered"}, {"answers", Json::object()}}));
    // The request needs no input, as its members have these values by default. "pwd -P" prints the
    // directory with symbolic links resolved.
    EXPECT_EQ(P::ResolvedRootRequest{}.encode(),
              (Json{{"command", "pwd -P"}, {"cwd", "/"}, {"timeout", 5000}}));
    // The extra parentheses keep the comma inside the braces from being read as a separator
    // between macro arguments.
    EXPECT_EQ((P::RipgrepRequest{{"-n", "TODO"}}.encode()), (Json{{"args", {"-n", "TODO"}}}));
    EXPECT_EQ(P::StopRequest{"s1"}.encode(), (Json{{"sessionId", "s1"}}));
    EXPECT_EQ(P::ListRequest{"/srv"}.encode(), (Json{{"path", "/srv"}}));
    EXPECT_EQ(P::ReadFileRequest{"/srv/a"}.encode(), (Json{{"path", "/srv/a"}}));
}

TEST(SyncEngineCallsTest, RepliesNeedTheirRequiredKeysAndTolerateMissingOrNullOptionalOnes) {
    using P = RemoteCallPayloads;
    auto parsed = [](std::string_view text) { return platform::json::parse(text); };
    // The null "error" reads as absent, and the unknown "extra" is ignored, so a computer that
    // sends more members than expected can still be understood.
    auto list = P::ListResponse::decode(
        parsed(R"({"success":true,"entries":[{"name":"src","type":"Directory"}],"error":null,"extra":1})"));
    EXPECT_TRUE(list.success);
    ASSERT_TRUE(list.entries);
    ASSERT_EQ(list.entries->size(), 1u);
    EXPECT_EQ(list.entries->front().name, "src");
    EXPECT_FALSE(list.error);
    EXPECT_FALSE(P::ListResponse::decode(parsed(R"({"success":false,"entries":null})")).entries);
    EXPECT_EQ(P::KillResponse::decode(parsed(R"({"success":true})")).message, std::nullopt);
    // Unlike the other replies here, this one has no required member, so an empty object decodes.
    EXPECT_EQ(P::StopResponse::decode(parsed(R"({})")).message, std::nullopt);
    EXPECT_EQ(P::StopResponse::decode(parsed(R"({"message":"stopping"})")).message, "stopping");
    // The JSON key is "stdout", while the member that receives it is stdoutText.
    EXPECT_EQ(P::RipgrepResponse::decode(parsed(R"({"success":true,"stdout":"a:1"})")).stdoutText, "a:1");
    EXPECT_EQ(P::ResolvedRootResponse::decode(parsed(R"({"success":true,"stdout":"/real"})")).stdoutText,
              "/real");
    EXPECT_EQ(P::ReadFileResponse::decode(parsed(R"({"success":false,"error":"gone"})")).error, "gone");
    EXPECT_FALSE(P::DshOptionResponse::decode(parsed(R"({"success":true,"state":null})")).state);

    // Tolerance ends at null and missing: a value of the wrong type is an error, even in an
    // optional member such as the stop message. The string "true" is not taken for a boolean, and
    // one bad entry fails the whole list.
    struct Undecodable {
        std::string_view name;
        std::function<void()> decode;
    } undecodable[] = {
        {"kill without success", [&] { P::KillResponse::decode(parsed(R"({"message":"x"})")); }},
        {"list with a string success", [&] { P::ListResponse::decode(parsed(R"({"success":"true"})")); }},
        {"list entries not an array",
         [&] { P::ListResponse::decode(parsed(R"({"success":true,"entries":{}})")); }},
        {"list entry without a name",
         [&] { P::ListResponse::decode(parsed(R"({"success":true,"entries":[{"type":"file"}]})")); }},
        {"ripgrep stdout a number",
         [&] { P::RipgrepResponse::decode(parsed(R"({"success":true,"stdout":1})")); }},
        {"read file not an object", [&] { P::ReadFileResponse::decode(parsed(R"([])")); }},
        {"stop message a number", [&] { P::StopResponse::decode(parsed(R"({"message":1})")); }},
        {"dsh state not a state",
         [&] { P::DshOptionResponse::decode(parsed(R"({"success":true,"state":5})")); }},
    };
    for (const auto& k : undecodable)
        EXPECT_THROW(k.decode(), platform::JsonError) << k.name;
}

TEST(SyncEngineCallsTest, OnlyTheFirstOfRacingRenameResumesReachesTheWaiter) {
    platform::MainQueue queue;
    // An empty value is a real resume and not a missing one. In the second case it comes first and
    // wins, and the later rejected must not replace it.
    struct Case {
        std::vector<std::optional<MachineNamePush>> resumes;
        std::optional<MachineNamePush> outcome;
    } cases[] = {
        {{MachineNamePush::synced, std::nullopt}, MachineNamePush::synced},
        {{std::nullopt, MachineNamePush::rejected}, std::nullopt},
        {{MachineNamePush::transient, MachineNamePush::superseded, MachineNamePush::synced},
         MachineNamePush::transient},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        auto once = std::make_shared<RenameOnce>();
        // The outer optional tells whether the waiter has come back, the inner one what it
        // received. One level could not tell a waiter still suspended from one resumed with an
        // empty value.
        std::optional<std::optional<MachineNamePush>> seen;
        // The waiter suspends first; the resumes race after it.
        platform::Runtime::spawn(queue.executor(),
                                 [&]() -> platform::Async<void> { seen = co_await once->wait(); });
        // Runs the spawned waiter as far as its wait(); the check that follows proves that it is
        // suspended there before the first resume.
        queue.drain();
        ASSERT_FALSE(seen) << "case " << i;
        int counted = 0;
        for (const auto& value : cases[i].resumes)
            counted += once->resume(value) ? 1 : 0;
        // resume() returns true for the call that took effect, so exactly one of the racing calls
        // may report it. Which one won shows in the outcome below.
        EXPECT_EQ(counted, 1) << "case " << i;
        // Lets the waiter finish while the locals it refers to are still alive, then its result
        // can be checked.
        queue.drain();
        ASSERT_TRUE(seen) << "case " << i;
        EXPECT_EQ(*seen, cases[i].outcome) << "case " << i;

        // A second wait on the same object: the outcome has to stay stored after the first waiter
        // has taken it.
        std::optional<std::optional<MachineNamePush>> late;
        platform::runToCompletion(queue, [&]() -> platform::Async<void> { late = co_await once->wait(); });
        EXPECT_EQ(late, seen) << "a wait after the resume answers at once";
    }
}

} // namespace
} // namespace zentrova::kit
