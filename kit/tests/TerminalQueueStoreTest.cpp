// The phone's send queue file and the decision what becomes of each queued reply on restore.

#include "kit/Inject/TerminalQueueStore.hpp"

#include "kit/Inject/TerminalQueueRestore.hpp"
#include "platform/Files.hpp"
#include "platform/Json.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <sys/stat.h>

using namespace zentrova::kit;
using zentrova::platform::Clock;
using zentrova::platform::Files;
using zentrova::platform::Json;
using SendState = PersistedTerminalSend::State;
using ActionKind = TerminalQueueRestore::Action::Kind;

namespace {

const std::int64_t queueStart = 1'700'000'000'000;

Clock::WallTime queueAt(std::int64_t ms) {
    return Clock::WallTime(std::chrono::milliseconds(ms));
}

PersistedTerminalSend terminalMessage(int n, const std::string& session = "s1",
                                      SendState state = SendState::queued) {
    PersistedTerminalSend m;
    m.requestId = "r" + std::to_string(n);
    m.sessionId = session;
    m.text = "text " + std::to_string(n);
    m.createdAt = queueStart;
    m.state = state;
    return m;
}

TerminalInjectAck makeAck(TerminalInjectAck::Result result, std::optional<std::string> reason) {
    TerminalInjectAck a;
    a.id = "r1";
    a.result = result;
    a.reason = std::move(reason);
    a.at = 1;
    return a;
}

std::vector<PersistedTerminalSend> messages(int from, int to, const std::string& session = "s1") {
    std::vector<PersistedTerminalSend> out;
    for (int i = from; i <= to; ++i)
        out.push_back(terminalMessage(i, session));
    return out;
}

class TerminalQueueStoreTest : public ::testing::Test {
protected:
    zentrova::testing::TempDir dir{"terminal-queue"};
    TerminalQueueStore store{dir / "Sync"};
};

} // namespace

TEST_F(TerminalQueueStoreTest, SavesKeepTheNewestFiftyPerSessionInOneOwnerOnlyFile) {
    EXPECT_TRUE(store.load("s1").empty());
    store.save("s1", messages(1, 2));
    auto file = Json::parse(*Files::read(store.fileURL()));
    EXPECT_EQ(file.size(), 1u);
    EXPECT_EQ(file["s1"].size(), 2u);
    struct stat info {};
    ASSERT_EQ(stat(store.fileURL().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    store.save("s1", messages(1, 51));
    EXPECT_EQ(store.load("s1"), messages(2, 51));
    store.save("s2", messages(1, 1, "s2"));
    store.removeSession("s1");
    EXPECT_TRUE(store.load("s1").empty());
    EXPECT_EQ(store.load("s2"), messages(1, 1, "s2"));
    store.save("s2", {});
    EXPECT_EQ(Json::parse(*Files::read(store.fileURL())), Json::object());
}

TEST_F(TerminalQueueStoreTest, AFileThatIsNotJsonReadsAsEmptyAndIsReplacedByTheNextSave) {
    Files::writeAtomically(store.fileURL(), "not json {");
    EXPECT_TRUE(store.load("s1").empty());
    store.save("s2", messages(1, 1, "s2"));
    EXPECT_EQ(Json::parse(*Files::read(store.fileURL())).size(), 1u);
    EXPECT_EQ(store.load("s2"), messages(1, 1, "s2"));
}

TEST_F(TerminalQueueStoreTest, ARecordThatDoesNotDecodeCostsOnlyItself) {
    Json file = {{"s1", messages(1, 3)}, {"s2", messages(1, 2, "s2")}};
    file["s1"][1]["state"] = "archived"; // a state this build does not know
    file["s2"][0].erase("text");
    file["s3"] = "not a list";
    Files::writeAtomically(store.fileURL(), file.dump());

    EXPECT_EQ(store.load("s1"), (std::vector<PersistedTerminalSend>{terminalMessage(1), terminalMessage(3)}));
    EXPECT_EQ(store.load("s2"), (std::vector<PersistedTerminalSend>{terminalMessage(2, "s2")}));
    store.save("s4", messages(1, 1, "s4"));
    auto written = Json::parse(*Files::read(store.fileURL()));
    EXPECT_EQ(written["s1"].size(), 2u);
    EXPECT_EQ(written["s2"].size(), 1u);
    EXPECT_FALSE(written.contains("s3"));
    EXPECT_EQ(written["s4"].size(), 1u);
}

TEST_F(TerminalQueueStoreTest, RecordsRoundTripWithOptionalFieldsLeftOut) {
    auto m = terminalMessage(1, "s1", SendState::waitingTerminal);
    EXPECT_EQ(Json(m), Json::parse(R"({"requestId": "r1", "sessionId": "s1", "text": "text 1",
        "createdAt": 1700000000000, "reopen": false, "clearDraft": false, "state": "waiting-terminal"})"));
    m.noteRoom = false;
    m.attachments = std::vector<TerminalInjectAttachment>{{"a", "text/plain", 1, {"ref"}}};
    EXPECT_EQ(Json(m).get<PersistedTerminalSend>(), m);
}

TEST(TerminalQueueRestoreTest, RepostBuildsAWaitingSendUnderTheSameId) {
    auto m = terminalMessage(1);
    auto request = m.request(queueAt(queueStart + 5000), true);
    EXPECT_EQ(Json(request), Json({{"id", "r1"},
                                   {"kind", "send"},
                                   {"text", "text 1"},
                                   {"waitForIdle", true},
                                   {"createdAt", queueStart + 5000}}));
    EXPECT_EQ(m.request(queueAt(queueStart), false).noteRoom, false);
    m.noteRoom = false;
    EXPECT_EQ(m.request(queueAt(queueStart), true).noteRoom, false);
    m.reopen = true;
    m.clearDraft = true;
    auto reopened = m.request(queueAt(queueStart), true);
    EXPECT_EQ(reopened.reopen, true);
    EXPECT_EQ(reopened.clearDraft, true);
}

TEST(TerminalQueueRestoreTest, TheFirstRuleThatAppliesGivesTheVerdict) {
    const TerminalInjectAck sent = makeAck(TerminalInjectAck::Result::sent, std::nullopt);
    const TerminalInjectAck heldBusy = makeAck(TerminalInjectAck::Result::held, "busy-turn");
    const TerminalInjectAck failedExpired = makeAck(TerminalInjectAck::Result::failed, "expired");
    const TerminalInjectAck refusedBare = makeAck(TerminalInjectAck::Result::refused, std::nullopt);
    struct Case {
        const char* name;
        SendState state;
        std::int64_t ageSeconds;
        std::optional<TerminalInjectAck> ack;
        bool macHeld;
        bool inInbox;
        TerminalQueueRestore::Action verdict;
    };
    using Action = TerminalQueueRestore::Action;
    const Case cases[] = {
        {"expired beats a sent ack", SendState::expired, 10, sent, false, true,
         Action::of(ActionKind::expired)},
        {"sent ack", SendState::queued, 10, sent, false, false, Action::of(ActionKind::delivered)},
        {"held ack refuses", SendState::queued, 10, heldBusy, true, true, Action::refused(heldBusy)},
        {"expired reason", SendState::queued, 10, failedExpired, false, true,
         Action::of(ActionKind::expired)},
        {"bare refusal", SendState::queued, 10, refusedBare, false, true, Action::refused(refusedBare)},
        {"held by the mac", SendState::posting, 1700, std::nullopt, true, false,
         Action::of(ActionKind::queued)},
        {"held at the limit", SendState::posting, 1800, std::nullopt, true, false,
         Action::of(ActionKind::queued)},
        {"held too long", SendState::queued, 2000, std::nullopt, true, false,
         Action::of(ActionKind::expired)},
        {"unconfirmed", SendState::unconfirmed, 2000, std::nullopt, false, false,
         Action::of(ActionKind::unconfirmed)},
        {"unconfirmed at a day", SendState::unconfirmed, 86400, std::nullopt, false, false,
         Action::of(ActionKind::unconfirmed)},
        {"unconfirmed too long", SendState::unconfirmed, 90000, std::nullopt, false, false,
         Action::of(ActionKind::expired)},
        {"posting in inbox", SendState::posting, 10, std::nullopt, false, true,
         Action::of(ActionKind::queued)},
        {"posting not in inbox", SendState::posting, 10, std::nullopt, false, false,
         Action::of(ActionKind::repost)},
    };
    for (const auto& c : cases) {
        auto m = terminalMessage(1, "s1", c.state);
        std::set<std::string> inbox;
        if (c.inInbox)
            inbox.insert("r1");
        EXPECT_EQ(TerminalQueueRestore::action(m, inbox, c.ack, queueAt(queueStart + c.ageSeconds * 1000),
                                               c.macHeld),
                  c.verdict)
            << c.name;
    }
    auto far = terminalMessage(1, "s1", SendState::unconfirmed);
    far.createdAt = std::numeric_limits<std::int64_t>::min();
    EXPECT_EQ(TerminalQueueRestore::action(far, {}, std::nullopt, queueAt(queueStart), true),
              Action::of(ActionKind::expired));
}
