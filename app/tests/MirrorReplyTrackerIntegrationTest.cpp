// Reply previews end to end against the local relay: the mirror session writer stores a session and
// its assistant line, the tracker publishes the preview into the sealed metadata over the real
// realtime channel, and a failed attempt survives a restart (the state file) and is retried from the
// stored record.

#include "app/Mirror/Controller/RealtimeMirrorPresence.hpp"
#include "app/Sessions/MirrorReplyTracker.hpp"
#include "app/Sessions/MirrorSessionState.hpp"
#include "app/Sessions/MirrorStateStore.hpp"
#include "app/tests/SystemTimeParts.hpp"
#include "kit/Crypto/AccountKeys.hpp"
#include "kit/Crypto/DataKeySessionEncryptor.hpp"
#include "kit/Diagnostics/PeltoDiagnostics.hpp"
#include "kit/Mirror/MirrorSessionWriter.hpp"
#include "kit/SessionCrypto.hpp"
#include "kit/tests/RelayEndpointFixture.hpp"
#include "kit/tests/SystemRealtimeEnvironment.hpp"
#include "platform/Json.hpp"
#include "platform/runtime/Runtime.hpp"
#include "platform/runtime/Sleeper.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

namespace zentrova::app {
namespace {

using namespace std::chrono_literals;
using platform::Async;
using Signal = MirrorReplySignal;

const platform::Bytes replySecret(32, 0x33);
constexpr const char* machine = "mac-1";
constexpr const char* native = "native-1";

std::string assistantRecord(const std::string& text, bool toolUse = false) {
    platform::Json content = platform::Json::array({{{"type", "text"}, {"text", text}}});
    if (toolUse) {
        content.push_back({{"type", "tool_use"}, {"name", "Bash"}});
    }
    const platform::Json record = {
        {"role", "agent"},
        {"content",
         {{"type", "output"},
          {"data", {{"type", "assistant"}, {"message", {{"role", "assistant"}, {"content", content}}}}}}}};
    return platform::json::writeCompact(record);
}

class MirrorReplyTrackerIntegrationTest : public kit::testing::RelayEndpointFixture {
protected:
    MirrorReplyTrackerIntegrationTest()
        : client(std::make_shared<kit::PeltoAPI>(api()))
        , keys(replySecret)
        , writer(client, keys.contentPublicKey(), replySecret) {}

    ~MirrorReplyTrackerIntegrationTest() override {
        run([this] { return presence->disconnect(); });
    }

    UsageAccountContext context(const std::string& server) const {
        UsageAccountContext c;
        c.serverURL = *platform::Url::parse(server);
        c.token = "tok";
        c.contentPublicKey = keys.contentPublicKey();
        c.machineId = machine;
        return c;
    }

    std::string ensure() {
        kit::MirrorSessionDescriptor d;
        d.claudeSessionId = native;
        d.machineId = machine;
        d.host = "build-host";
        d.path = "/home/dev/project";
        d.name = "Fix the login page";
        d.os = std::string(kit::MirrorSessionDescriptor::linuxOS);
        d.flavor = "claude";
        d.isMirror = true;
        return run<std::string>([&] { return writer.ensureSession(d); });
    }

    std::map<std::string, std::int64_t> append(const std::string& id, std::int64_t line,
                                               const std::string& record) {
        std::vector<kit::MirrorOutgoingMessage> messages = {
            {kit::MirrorSessionWriter::localId(native, line), platform::Bytes(record.begin(), record.end())}};
        return run<std::map<std::string, std::int64_t>>(
            [&] { return writer.append(messages, id, machine, native); });
    }

    platform::Json preview(const std::string& id) {
        const auto found = run<std::optional<kit::Session>>([&] { return client->readMirrorSession(id); });
        EXPECT_TRUE(found);
        kit::SessionCrypto crypto(
            std::make_shared<const kit::DataKeySessionEncryptor>(writer.dataKey(machine, native)));
        const auto metadata = crypto.decryptMetadataDictionary(found->metadata);
        return metadata.contains("replyPreview") ? metadata["replyPreview"] : platform::Json();
    }

    void sync(std::vector<Signal> signals, std::map<std::string, std::int64_t> sequences,
              MirrorSessionState& state, std::chrono::system_clock::time_point now,
              std::shared_ptr<MirrorPresence> through) {
        run([&]() -> Async<void> {
            co_await MirrorReplyTracker::sync(std::move(signals), std::move(sequences), state, native, native,
                                              machine, now, writer, through);
        });
    }

    std::shared_ptr<kit::PeltoAPI> client;
    kit::AccountKeys keys;
    kit::MirrorSessionWriter writer;
    std::shared_ptr<RealtimeMirrorPresence> presence = RealtimeMirrorPresence::make(
        [this] { return std::optional(context(relay.baseURL())); }, testsupport::systemSleeper(),
        platform::Runtime::pool(),
        zentrova::kit::PeltoRealtime::factory(zentrova::kit::testsupport::systemRealtimeEnvironment()),
        zentrova::kit::PeltoDiagnostics::shared());
};

TEST_F(MirrorReplyTrackerIntegrationTest, AFinishedReplyLandsInTheSealedMetadata) {
    const auto id = ensure();
    const auto sequences = append(id, 12, assistantRecord("Done: the tests pass."));
    MirrorSessionState state;
    state.peltoSessionId = id;
    const auto now = std::chrono::system_clock::now();
    sync({Signal::reply(12, "Done:\n the tests   pass."), Signal::finished()}, sequences, state, now,
         presence);
    const auto seq = sequences.at(kit::MirrorSessionWriter::localId(native, 12));
    EXPECT_EQ(preview(id), (platform::Json{{"seq", seq}, {"text", "Done: the tests pass."}}));
    EXPECT_FALSE(state.replyTracker);

    // Without a presence nothing is touched, even with signals.
    MirrorSessionState untouched;
    untouched.peltoSessionId = id;
    sync({Signal::reply(12, "x"), Signal::finished()}, sequences, untouched, now, nullptr);
    MirrorSessionState expected;
    expected.peltoSessionId = id;
    EXPECT_EQ(untouched, expected);
}

TEST_F(MirrorReplyTrackerIntegrationTest, AFailedPublicationIsRetriedAfterARestart) {
    const auto id = ensure();
    const auto sequences = append(id, 20, assistantRecord("Refactored the parser; all green."));
    platform::ManualClock manualClock;
    platform::ManualSleeper quick(manualClock, 5s);
    const auto unreachable = RealtimeMirrorPresence::make(
        [this] { return std::optional(context("http://127.0.0.1:1")); }, testsupport::lentSleeper(quick),
        platform::Runtime::pool(),
        zentrova::kit::PeltoRealtime::factory(zentrova::kit::testsupport::systemRealtimeEnvironment()),
        zentrova::kit::PeltoDiagnostics::shared());

    MirrorSessionState state;
    state.peltoSessionId = id;
    const auto now = std::chrono::system_clock::now();
    sync({Signal::reply(20, "Refactored the parser; all green."), Signal::finished()}, sequences, state, now,
         unreachable);
    ASSERT_TRUE(state.replyTracker);
    ASSERT_TRUE(state.replyTracker->ready);
    EXPECT_EQ(state.replyTracker->failures, 1);
    run([&] { return unreachable->disconnect(); });

    // The application restarts: the state comes back from its file.
    testing::TempDir dir("restart");
    const MirrorStateStore store{dir.path(), keys.contentPublicKey(), relay.baseURL()};
    MirrorState saved;
    saved.sessions[native] = state;
    store.save(saved);
    MirrorSessionState restored = store.load().sessions.at(native);
    ASSERT_TRUE(restored.replyTracker && restored.replyTracker->ready);
    EXPECT_EQ(restored.replyTracker->ready->sequence, state.replyTracker->ready->sequence);
    EXPECT_EQ(restored.replyTracker->failures, 1);

    // Too early: nothing happens. After the pause the text is read back from the stored record.
    sync({}, {}, restored, now + 2s, presence);
    EXPECT_TRUE(preview(id).is_null());
    // (The stored time is seconds as a double, so it comes back within a microsecond of the pause.)
    sync({}, {}, restored, now + 3s + 1ms, presence);
    const auto seq = sequences.at(kit::MirrorSessionWriter::localId(native, 20));
    EXPECT_EQ(preview(id), (platform::Json{{"seq", seq}, {"text", "Refactored the parser; all green."}}));
    EXPECT_FALSE(restored.replyTracker);

    // A retry whose stored record uses a tool is dropped without counting a failure.
    const auto toolSequences = append(id, 21, assistantRecord("Running it", true));
    MirrorSessionState later;
    later.peltoSessionId = id;
    later.replyTracker = MirrorReplyTracker{
        id, std::nullopt,
        MirrorReplyTracker::Receipt{toolSequences.at(kit::MirrorSessionWriter::localId(native, 21)), 21, now},
        1, std::nullopt};
    sync({}, {}, later, now + 10s, presence);
    EXPECT_FALSE(later.replyTracker);
    EXPECT_EQ(preview(id)["seq"], seq);
}

} // namespace
} // namespace zentrova::app
