// The mirror writer against the local relay: the relay client's mirror operations, metadata updates
// over the real realtime channel (with another writer racing it through the relay's control route),
// and a second device of the account (testing/relay/mirror-reader.js, written apart from this code)
// that must derive the same keys and open what the writer stored.

#include "RealtimeTestSupport.hpp"
#include "RelayEndpointFixture.hpp"
#include "kit/Crypto/AESGCMEnvelope.hpp"
#include "kit/Crypto/AccountKeys.hpp"
#include "kit/Crypto/Base64Coding.hpp"
#include "kit/Crypto/DataKeySessionEncryptor.hpp"
#include "kit/Mirror/MirrorSessionWriteError.hpp"
#include "kit/Mirror/MirrorSessionWriter.hpp"
#include "kit/Realtime/PeltoRealtime.hpp"
#include "kit/SessionCrypto.hpp"
#include "kit/tests/SystemRealtimeEnvironment.hpp"
#include "platform/Log.hpp"
#include "platform/process/BoundedCommandProcess.hpp"
#include "testing/Eventually.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <fstream>

using namespace zentrova;
using namespace zentrova::kit;
using namespace zentrova::platform;
using namespace std::chrono_literals;

namespace {

// Two different account secrets, so that a writer built from one meets sessions whose keys were
// derived from the other.
const Bytes accountSecret(32, 0x11);
const Bytes otherSecret(32, 0x22);
// The machine id goes into the tag and the data key of a session, so the writer and the Node
// reader must be given the same one.
constexpr const char* machine = "mac-1";
using SeqMap = std::map<std::string, std::int64_t>;

/// The same relay client offering only the plain interface.
class PlainMirrorAPI final : public MirrorServerAPI {
public:
    // A writer built on this class gets just the five forwarded calls. It can't look up a single
    // session or receive sequence numbers, which is why plainWriter returns empty maps and reads
    // no records in the tests below.
    explicit PlainMirrorAPI(std::shared_ptr<const PeltoAPI> api)
        : api_(std::move(api)) {}
    Async<Session> createMirrorSession(CreateSessionRequest request) const override {
        return api_->createMirrorSession(std::move(request));
    }
    Async<void> sendMirrorMessages(std::string id, std::vector<OutgoingMessage> messages) const override {
        return api_->sendMirrorMessages(std::move(id), std::move(messages));
    }
    Async<void> archiveMirrorSession(std::string id) const override { return api_->archiveMirrorSession(id); }
    Async<void> deleteMirrorSession(std::string id) const override { return api_->deleteMirrorSession(id); }
    Async<std::vector<Session>> listMirrorSessions() const override { return api_->listMirrorSessions(); }

private:
    std::shared_ptr<const PeltoAPI> api_;
};

// Tests that need distinct sessions pass distinct ids. The fixed name matters too: offering this
// same title to updateSummary later must count as no change.
MirrorSessionDescriptor descriptor(const std::string& id, bool shared = false) {
    MirrorSessionDescriptor d;
    d.claudeSessionId = id;
    d.machineId = machine;
    d.host = "build-host";
    d.path = "/home/dev/project";
    d.name = "Fix the login page";
    d.os = std::string(MirrorSessionDescriptor::linuxOS);
    d.runningSource = std::string("registry");
    d.flavor = "claude";
    d.isMirror = true;
    d.shared = shared;
    return d;
}

/// Transcript line `n` of a session: a user turn whose record is exactly `size` bytes long.
MirrorOutgoingMessage line(const std::string& session, int n, std::size_t size = 80) {
    // The padding fills what is left after the head and the two closing characters. For n = 1 the
    // head has 28 characters, so a size of 80 gives 50 times x plus 2. The size must be at least
    // the head's length plus 2, as the unsigned subtraction would wrap otherwise.
    std::string head = R"({"role":"user","n":)" + std::to_string(n) + R"(,"pad":")";
    std::string body = head + std::string(size - head.size() - 2, 'x') + "\"}";
    return {MirrorSessionWriter::localId(session, n), Bytes(body.begin(), body.end())};
}

class MirrorSessionWriterIntegrationTest : public kit::testing::RelayEndpointFixture {
protected:
    // Both writers use the same client and the same account secret, so they derive equal keys and
    // their requests land in the same relay journal. They differ only in the interface they see.
    MirrorSessionWriterIntegrationTest()
        : client(std::make_shared<PeltoAPI>(api()))
        , keys(accountSecret)
        , writer(client, keys.contentPublicKey(), accountSecret)
        , plainWriter(std::make_shared<PlainMirrorAPI>(client), keys.contentPublicKey(), accountSecret) {}

    // Only tests that asked for the channel have something to disconnect. It is done here, while
    // the members are still alive, and runs to completion before they are destroyed.
    ~MirrorSessionWriterIntegrationTest() override {
        if (realtime)
            runToCompletion(queue, [this]() -> Async<void> { co_await realtime->disconnect(); });
    }

    /// The realtime channel of the same account, connected.
    PeltoRealtime& channel() {
        // The channel is opened on first use and then kept, so tests that don't need realtime
        // never connect.
        if (!realtime) {
            PeltoRealtimeConfiguration c;
            c.endpoint = *Url::parse(relay.baseURL());
            c.token = "tok";
            c.peltoClient = "zentrova-mac-window/1.0";
            c.initialAppState = "background";
            c.rpcTimeout = 20s;
            c.diagnostics = &diagnostics.ring;
            realtime = zentrova::kit::testsupport::systemRealtime(c);
            runToCompletion(queue, [this]() -> Async<void> { co_await realtime->connect(); });
            // connect() has been awaited by now, but the state is still polled until it says
            // connected, so that no metadata update starts too early. A timeout is recorded as a
            // failure, and the channel is returned all the same.
            bool connected = zentrova::testing::eventually([&] {
                std::optional<RealtimeConnectionState> state;
                runToCompletion(queue, [&]() -> Async<void> { state = co_await realtime->currentState(); });
                return state->isConnected();
            });
            EXPECT_TRUE(connected);
        }
        return *realtime;
    }

    /// Another writer replaces the session's metadata (sealed under `key`) with `document`.
    void otherWriter(const std::string& sessionId, const Json& document, const Bytes& key) {
        // The whole document is replaced, so members that were there before are gone unless the
        // new document repeats them. The update goes through the relay's control route and doesn't
        // touch the realtime channel or its counter. A key other than the session's own leaves
        // metadata that the writer can't open.
        SessionCrypto crypto(std::make_shared<const DataKeySessionEncryptor>(key));
        Json body = {{"token", "tok"},
                     {"sessionId", sessionId},
                     {"metadata", crypto.encryptMetadataDictionary(document)}};
        auto answer = relay.request("POST", "/__relay/session-metadata", body.dump());
        ASSERT_EQ(answer.status, 200) << answer.body;
    }

    /// A realtime sender for one session; before each of its first `races` writes another writer gets
    /// there first with {"other": n}.
    MirrorSessionWriter::MetadataSender sender(const std::string& sessionId, const Bytes& key, int races) {
        // The captures live in the lambda object and not in the coroutine's frame, so the object
        // must stay alive until the returned operation has finished.
        return [this, sessionId, key, races](std::int64_t version,
                                             std::string sealed) -> Async<RealtimeMetadataUpdate> {
            // `sends` belongs to the fixture and is counted across senders, so a test sets it to 0
            // before it counts. With races = 2, the first two calls find {"other": 1} and
            // {"other": 2} stored just before them, which makes the version they carry out of
            // date; the third call meets no rival.
            if (sends < races)
                otherWriter(sessionId, {{"other", sends + 1}}, key);
            ++sends;
            co_return co_await channel().updateSessionMetadata(sessionId, version, std::move(sealed));
        };
    }

    Session stored(const std::string& id) {
        // A missing session is recorded as a failure, and an empty one is returned so that the
        // caller can go on without reading an empty optional.
        auto found = run<std::optional<Session>>([&] { return client->readMirrorSession(id); });
        EXPECT_TRUE(found.has_value());
        return found.value_or(Session{});
    }
    Json storedMetadata(const std::string& id, const Bytes& key) {
        SessionCrypto crypto(std::make_shared<const DataKeySessionEncryptor>(key));
        return crypto.decryptMetadataDictionary(stored(id).metadata);
    }
    std::string ensure(const MirrorSessionDescriptor& d,
                       MirrorSessionWriter::SessionMetadataSender reconcile = {}) {
        return run<std::string>([&] { return writer.ensureSession(d, reconcile); });
    }
    /// The sizes of the message batches the relay received, in order.
    std::vector<std::size_t> batchSizes() {
        // The sizes come from the request bodies in the relay's journal, so they show what was
        // really sent and not what the writer reports. Posts to other paths, such as the one that
        // creates a session, are passed over.
        std::vector<std::size_t> sizes;
        for (const auto& r : journal())
            if (r["method"] == "POST" && r["path"].get<std::string>().ends_with("/messages"))
                sizes.push_back(Json::parse(r["body"].get<std::string>())["messages"].size());
        return sizes;
    }

    /// Runs the Node reader with `request` (the account secret and machine id added).
    Json reader(Json request) {
        // The secret is sent as hex and the whole request as a single JSON argument. Output that
        // can't be parsed becomes a null value, so callers should check for an object before they
        // read members.
        request["secret"] = Hex::encode(accountSecret);
        request["machineId"] = machine;
        auto script =
            (zentrova::testing::TestEnvironment::sourceDir() / "testing/relay/mirror-reader.js").string();
        auto outcome = BoundedCommandProcess::run("/usr/bin/env", {"node", script, request.dump()},
                                                  std::nullopt, std::chrono::seconds(30));
        EXPECT_EQ(outcome.exitCode, 0) << outcome.standardError;
        return json::tryParse(outcome.standardOutput).value_or(Json());
    }

    std::shared_ptr<PeltoAPI> client;
    AccountKeys keys;
    MirrorSessionWriter writer;
    MirrorSessionWriter plainWriter;
    testsupport::TestDiagnostics diagnostics;
    // Declared after `diagnostics` because its configuration holds a pointer to that object's
    // ring: members are destroyed in reverse order, so the channel goes first.
    std::shared_ptr<PeltoRealtime> realtime;
    int sends = 0;
};

TEST_F(MirrorSessionWriterIntegrationTest, AnotherDeviceDerivesTheSameKeysAndOpensWhatTheWriterStored) {
    auto d = descriptor("c1");
    auto first = ensure(d);
    // Ensuring a session again sends a second create request and gets the same id back, so callers
    // may repeat it without making a duplicate.
    EXPECT_EQ(ensure(d), first);
    EXPECT_EQ(requests("POST", "/v1/sessions").size(), 2u);

    std::vector<MirrorOutgoingMessage> lines;
    for (int n = 1; n <= 3; ++n)
        lines.push_back(line("c1", n));
    auto seqs = run<SeqMap>([&] { return writer.append(lines, first, machine, "c1"); });
    EXPECT_EQ(seqs, (std::map<std::string, std::int64_t>{
                        {lines[0].localId, 1}, {lines[1].localId, 2}, {lines[2].localId, 3}}));

    // The reader gets the inputs and not the expected answers: key ids in plain and adopted form,
    // line numbers, texts to digest, and what it needs to fetch the session. It has to work out
    // the values itself, and they are compared with the writer's own below.
    Json answer = reader({{"keyIds", {"c1", "adopt:claude:c1", "adopt:codex:t9"}},
                          {"lines", {{{"id", "c1"}, {"line", 1}}, {{"id", "c1"}, {"line", 2}}}},
                          {"digests", {{{"text", "abc"}, {"count", 24}}, {{"text", "tag|x"}, {"count", 64}}}},
                          {"read",
                           {{"relay", relay.baseURL()},
                            {"token", "tok"},
                            {"sessionId", first},
                            {"keyId", "c1"},
                            {"contentSecretKey", Hex::encode(keys.contentKeyPair().secretKey)}}}});
    ASSERT_TRUE(answer.is_object());
    for (const auto& k : answer["keys"]) {
        std::string keyId = k["keyId"];
        SCOPED_TRACE(keyId);
        EXPECT_EQ(k["tag"], MirrorSessionWriter::tag(machine, keyId));
        EXPECT_EQ(k["dataKey"], Hex::encode(writer.dataKey(machine, keyId)));
        EXPECT_EQ(k["fingerprint"], writer.keyCheck(machine, keyId));
    }
    EXPECT_EQ(answer["localIds"], Json({lines[0].localId, lines[1].localId}));
    EXPECT_EQ(answer["digests"],
              Json({MirrorSessionWriter::hexDigest("abc", 24), MirrorSessionWriter::hexDigest("tag|x", 64)}));

    const Json& read = answer["read"];
    EXPECT_EQ(read["wrappedLength"], 105);
    EXPECT_TRUE(read["unwrappedMatches"].get<bool>());
    Json expected = writer.metadata(d);
    expected.erase("summary"); // its time stamp differs
    Json metadata = read["metadata"];
    // The title is checked by itself, because the summary is then removed from both documents
    // before the full comparison.
    EXPECT_EQ(metadata["summary"]["text"], "Fix the login page");
    metadata.erase("summary");
    EXPECT_EQ(metadata, expected);
    ASSERT_EQ(read["messages"].size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(read["messages"][i]["localId"], lines[i].localId);
        // The decrypted body must equal the record byte for byte, so the writer may not reformat
        // the JSON of a transcript line.
        EXPECT_EQ(read["messages"][i]["body"], textOf(lines[i].record));
    }
}

// A writer with the wrong secret would store content that the owner's devices can't open. The full
// interface lets it notice this and refuse; through the plain interface the same call simply
// returns the existing id.
TEST_F(MirrorSessionWriterIntegrationTest,
       ASessionOfAnotherAccountSecretIsRefusedOnlyByTheConfirmedInterface) {
    auto d = descriptor("c2");
    auto id = ensure(d);
    AccountKeys other(otherSecret);
    MirrorSessionWriter stranger(client, other.contentPublicKey(), otherSecret);
    MirrorSessionWriter plainStranger(std::make_shared<PlainMirrorAPI>(client), other.contentPublicKey(),
                                      otherSecret);
    using Code = MirrorSessionWriteError::Code;
    // Only MirrorSessionWriteError is turned into a code. An error of another type passes through
    // and fails the test, and an empty result means that nothing was thrown.
    auto code = [&](std::function<Async<void>()> operation) -> std::optional<Code> {
        try {
            run(std::move(operation));
        } catch (const MirrorSessionWriteError& e) {
            return e.code;
        }
        return std::nullopt;
    };
    EXPECT_EQ(code([&]() -> Async<void> { co_await stranger.ensureSession(d); }), Code::incompatibleKey);
    EXPECT_EQ(run<std::string>([&] { return plainStranger.ensureSession(d); }), id);
    std::vector<MirrorOutgoingMessage> one = {line("c2", 1)};
    EXPECT_EQ(code([&]() -> Async<void> { co_await stranger.append(one, id, machine, "c2"); }),
              Code::incompatibleKey);
    EXPECT_EQ(code([&]() -> Async<void> { co_await writer.append(one, "s-none", machine, "c2"); }),
              Code::unavailable);
    // Each refused append must stop before the first message request, so nothing sealed under a
    // wrong key reaches the relay.
    EXPECT_TRUE(batchSizes().empty());
    // An empty append asks nothing, not even for a session the relay does not hold.
    std::vector<MirrorOutgoingMessage> none;
    EXPECT_TRUE(run<SeqMap>([&] { return writer.append(none, "s-none", machine, "c2"); }).empty());
}

TEST_F(MirrorSessionWriterIntegrationTest, BatchesSplitAtFiftyMessagesAndAtFourHundredThousandContentBytes) {
    auto id = ensure(descriptor("c3"));
    // A record of n bytes seals to 29 + n bytes; 59,971 bytes give exactly 80,000 characters of base64.
    constexpr std::size_t fifth = 59971;
    ASSERT_EQ(Base64Coding::encode(AESGCMEnvelope::encrypt(line("c3", 1, fifth).record, Bytes(32, 1))).size(),
              80000u);
    struct Case {
        const char* name;
        std::vector<std::size_t> sizes;
        std::vector<std::size_t> batches;
    };
    std::vector<std::size_t> fiftyOne(51, 80);
    // Five records of 80,000 characters make exactly 400,000 and still fit in one batch. Three
    // more bytes seal to 60,003, which is 80,004 characters, so the fifth record no longer fits
    // and goes into a second batch. The 300,000-byte record encodes to 400,040 characters and is
    // over the limit by itself, yet it is sent alone instead of being refused. The 51 small ones
    // reach only the count limit.
    std::vector<Case> cases = {
        {"51 small", fiftyOne, {50, 1}},
        {"exactly 400,000 bytes", {fifth, fifth, fifth, fifth, fifth}, {5}},
        {"four more characters", {fifth, fifth, fifth, fifth, fifth + 3}, {4, 1}},
        {"one oversized message goes alone", {300000, 80, 80}, {1, 2}},
    };
    int next = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The reset empties the journal as well as the sessions, so batchSizes() sees this case
        // alone. The session has to be ensured again afterwards.
        relay.request("POST", "/__relay/reset", "{}");
        id = ensure(descriptor("c3"));
        std::vector<MirrorOutgoingMessage> messages;
        for (auto size : c.sizes)
            messages.push_back(line("c3", next++, size));
        auto seqs = run<SeqMap>([&] { return writer.append(messages, id, machine, "c3"); });
        EXPECT_EQ(batchSizes(), c.batches);
        EXPECT_EQ(seqs.size(), messages.size());
        // Sequence numbers start at 1 again after the reset, so the last message's number equals
        // the number of messages, also where they were split over several batches.
        EXPECT_EQ(seqs[messages.back().localId], static_cast<std::int64_t>(messages.size()));
    }
    // A plain interface sends the same batches and reports no sequence numbers.
    relay.request("POST", "/__relay/reset", "{}");
    id = ensure(descriptor("c3"));
    std::vector<MirrorOutgoingMessage> messages;
    for (int k = 1; k <= 51; ++k)
        messages.push_back(line("c3", k));
    EXPECT_TRUE(run<SeqMap>([&] { return plainWriter.append(messages, id, machine, "c3"); }).empty());
    EXPECT_EQ(batchSizes(), (std::vector<std::size_t>{50, 1}));
}

TEST_F(MirrorSessionWriterIntegrationTest, UnconfirmedReceiptsFailTheAppendAndAResendStoresNoDuplicate) {
    auto id = ensure(descriptor("c4"));
    auto path = "/v3/sessions/" + id + "/messages";
    std::vector<MirrorOutgoingMessage> two = {line("c4", 1), line("c4", 2)};
    auto receipt = [&](const std::string& localId, int seq) {
        return Json{{"id", "m" + std::to_string(seq)},
                    {"seq", seq},
                    {"localId", localId},
                    {"createdAt", 1},
                    {"updatedAt", 1}};
    };
    // Each answer has status 200 and is wrong only in its content: the second message has no
    // receipt, a receipt names a local id that wasn't sent, or a sequence number is 0. If any of
    // them passed, the caller would take a line as stored without proof.
    for (const auto& answer : {Json::array({receipt(two[0].localId, 1)}),
                               Json::array({receipt(two[0].localId, 1), receipt("kx-unknown", 2)}),
                               Json::array({receipt(two[0].localId, 0), receipt(two[1].localId, 2)})}) {
        SCOPED_TRACE(answer.dump());
        // The fault is used up by one request, so it is registered again for the plain writer
        // below.
        relay.addFault(Json{{"match", {{"method", "POST"}, {"path", path}}},
                            {"times", 1},
                            {"status", 200},
                            {"json", {{"messages", answer}}}}
                           .dump());
        auto error = apiError([&]() -> Async<void> { co_await writer.append(two, id, machine, "c4"); });
        EXPECT_EQ(error.code, PeltoAPIError::Code::invalidResponse);
        // The relay client checks the receipts itself when the writer only has the plain interface.
        relay.addFault(Json{{"match", {{"method", "POST"}, {"path", path}}},
                            {"times", 1},
                            {"status", 200},
                            {"json", {{"messages", answer}}}}
                           .dump());
        error = apiError([&]() -> Async<void> { co_await plainWriter.append(two, id, machine, "c4"); });
        EXPECT_EQ(error.code, PeltoAPIError::Code::invalidResponse);
    }
    // 50 lines reach the relay; the next pass fails before anything new is stored; the pass after it
    // sends all 51 again under the same local ids.
    std::vector<MirrorOutgoingMessage> lines;
    for (int n = 1; n <= 51; ++n)
        lines.push_back(line("c4", n));
    std::vector<MirrorOutgoingMessage> fifty(lines.begin(), lines.begin() + 50);
    run<SeqMap>([&] { return writer.append(fifty, id, machine, "c4"); });
    relay.addFault(
        Json{{"match", {{"method", "POST"}, {"path", path}}}, {"times", 1}, {"status", 503}}.dump());
    EXPECT_EQ(apiError([&]() -> Async<void> { co_await writer.append(lines, id, machine, "c4"); }).code,
              PeltoAPIError::Code::http);
    auto seqs = run<SeqMap>([&] { return writer.append(lines, id, machine, "c4"); });
    ASSERT_EQ(seqs.size(), 51u);
    for (int n = 1; n <= 51; ++n)
        EXPECT_EQ(seqs[lines[n - 1].localId], n);
    auto stored = run<std::vector<SessionMessage>>([&] { return client->allMessages(id, 0, 500); });
    EXPECT_EQ(stored.size(), 51u);
}

// The four operations that change a session's metadata. They share the limit of three writes but
// differ in how they report giving up.
enum class Writer { claim, summary, preview, hints };

TEST_F(MirrorSessionWriterIntegrationTest, MetadataWritersReapplyTheirChangeForAtMostThreeWrites) {
    struct Outcome {
        bool accepted = false;
        bool failed = false;
    };
    int n = 0;
    for (Writer kind : {Writer::claim, Writer::summary, Writer::preview, Writer::hints}) {
        // Zero to two rivals leave one of the three writes free to succeed; three rivals use them
        // all up.
        for (int races = 0; races <= 3; ++races) {
            SCOPED_TRACE(::testing::Message() << "writer " << static_cast<int>(kind) << ", races " << races);
            // A fresh id for each combination gives each its own session, so no document carries
            // over from the round before.
            std::string terminal = "w" + std::to_string(++n);
            auto d = descriptor(terminal, kind == Writer::claim);
            std::string keyId = d.keyId();
            Bytes key = writer.dataKey(machine, keyId);
            auto id = ensure(d);
            // Reset after ensure(), so that only the writes of the operation under test are
            // counted.
            sends = 0;
            auto send = sender(id, key, races);
            Outcome outcome;
            try {
                switch (kind) {
                case Writer::claim: {
                    d.runningSource = std::string("process");
                    // ensureSession hands its sender the session id as well. The wrapper drops it,
                    // since `send` is already bound to this session.
                    MirrorSessionWriter::SessionMetadataSender reconcile =
                        [&send](std::string, std::int64_t v, std::string sealed) {
                            return send(v, std::move(sealed));
                        };
                    ensure(d, reconcile);
                    outcome.accepted = true;
                    break;
                }
                case Writer::summary:
                    outcome.accepted = run<bool>([&] {
                        return writer.updateSummary(d, "Renamed title", std::chrono::system_clock::now(),
                                                    send);
                    });
                    break;
                case Writer::preview:
                    outcome.accepted = run<bool>([&] {
                        return writer.updateReplyPreview(id, machine, keyId, 1, "  The reply text  ", send);
                    });
                    break;
                case Writer::hints:
                    outcome.accepted = run<bool>([&] {
                        return writer.applyHints(d, MirrorListHints{7, std::nullopt, std::nullopt},
                                                 std::chrono::system_clock::now(), send);
                    });
                    break;
                }
            } catch (const PeltoAPIError& e) {
                EXPECT_EQ(e.code, PeltoAPIError::Code::invalidResponse);
                outcome.failed = true;
            }
            // Races of 0, 1, 2 and 3 give 1, 2, 3 and 3 writes: one more than the rivals, but no
            // fourth.
            EXPECT_EQ(sends, std::min(races + 1, 3));
            Json document = storedMetadata(id, key);
            if (races == 0)
                EXPECT_FALSE(document.contains("other"));
            else
                EXPECT_EQ(document["other"], std::min(races, 3));
            bool gaveUp = races == 3;
            // A claim or a preview that gives up throws invalidResponse, while a summary or hints
            // return false. Callers of the first two must be ready to catch.
            bool failsWhenGivingUp = kind == Writer::claim || kind == Writer::preview;
            EXPECT_EQ(outcome.failed, gaveUp && failsWhenGivingUp);
            EXPECT_EQ(outcome.accepted, !gaveUp);
            bool changed = false;
            switch (kind) {
            case Writer::claim:
                // contains() is asked first because after three lost races the stored document is
                // the rival's own and has no such member.
                changed = document.contains("zentrovaMirror") &&
                          document["zentrovaMirror"]["runningSource"] == "process" &&
                          document["lifecycleState"] == "running";
                break;
            case Writer::summary:
                changed =
                    document["summary"]["text"] == "Renamed title" && document["name"] == "Renamed title";
                break;
            case Writer::preview:
                changed = document["replyPreview"] == Json({{"seq", 1}, {"text", "The reply text"}});
                break;
            case Writer::hints:
                changed = document["userMessageCount"] == 7;
                break;
            }
            // After giving up, nothing of the change may be stored; otherwise the caller would be
            // told of a failure that had in fact taken effect.
            EXPECT_EQ(changed, !gaveUp);
        }
    }
}

TEST_F(MirrorSessionWriterIntegrationTest, WritersLeaveAnUndecryptableDocumentAloneAndSayItOnce) {
    zentrova::testing::TempDir dir("mirror-guard");
    // The sink takes errors only, which is the level at which the guard's message is expected.
    Log::addFileSink(dir / "log.txt", LogLevel::error);
    auto d = descriptor("u1", true);
    Bytes key = writer.dataKey(machine, d.keyId());
    auto id = ensure(d);
    // The document is sealed under a key that isn't the session's. Writing over it would destroy
    // content that belongs to someone who can still read it.
    otherWriter(id, {{"from", "elsewhere"}}, Bytes(32, 0x5a));
    auto before = stored(id).metadata;
    sends = 0;
    auto send = sender(id, key, 0);
    auto now = std::chrono::system_clock::now();
    EXPECT_FALSE(run<bool>([&] { return writer.updateSummary(d, "New", now, send); }));
    EXPECT_FALSE(run<bool>([&] {
        return writer.applyHints(d, MirrorListHints{3, "temp-dir", std::nullopt}, now, send);
    }));
    EXPECT_FALSE(
        run<bool>([&] { return writer.updateReplyPreview(id, machine, d.keyId(), 1, "reply", send); }));
    d.runningSource = std::string("process");
    MirrorSessionWriter::SessionMetadataSender reconcile =
        [&send](std::string, std::int64_t v, std::string s) { return send(v, std::move(s)); };
    // Claiming the session throws here, while the three calls above just return false. The plain
    // writer is used, so the protection must not depend on the confirmed interface.
    EXPECT_EQ(apiError([&]() -> Async<void> { co_await plainWriter.ensureSession(d, reconcile); }).code,
              PeltoAPIError::Code::invalidResponse);
    Log::removeAllFileSinks();
    EXPECT_EQ(sends, 0);
    // The sealed text is compared as it is stored, so even sealing the same content again would be
    // noticed.
    EXPECT_EQ(stored(id).metadata, before);
    std::ifstream in(dir / "log.txt");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t lines = 0;
    for (std::size_t at = text.find("SUMMARYGUARD"); at != std::string::npos;
         at = text.find("SUMMARYGUARD", at + 1))
        ++lines;
    // Four attempts were turned away, but only one line may appear, so that repeated passes don't
    // flood the log. The line must name the session it is about.
    EXPECT_EQ(lines, 1u);
    EXPECT_NE(text.find("(record " + id + ")"), std::string::npos);
}

TEST_F(MirrorSessionWriterIntegrationTest, SummariesAndPreviewsOnlyMoveForward) {
    auto d = descriptor("p1");
    auto id = ensure(d);
    Bytes key = writer.dataKey(machine, "p1");
    auto send = sender(id, key, 0);
    auto now = std::chrono::system_clock::now();
    // This is the title that the session was created with, so there is nothing to write.
    EXPECT_FALSE(run<bool>([&] { return writer.updateSummary(d, "Fix the login page", now, send); }));
    otherWriter(id, {{"name", "Mine"}, {"nameCustom", true}}, key);
    // With nameCustom set the summary is still written, hence true, but the name chosen by the
    // user stays.
    EXPECT_TRUE(run<bool>([&] { return writer.updateSummary(d, "Agent title", now, send); }));
    EXPECT_EQ(storedMetadata(id, key)["name"], "Mine");
    std::string longReply(200, 'a');
    EXPECT_TRUE(run<bool>([&] { return writer.updateReplyPreview(id, machine, "p1", 1, longReply, send); }));
    // The reply of 200 characters is cut to 160 before it is stored.
    EXPECT_EQ(storedMetadata(id, key)["replyPreview"]["text"], std::string(160, 'a'));
    int before = sends;
    // Each of these is turned away before a write: a sequence number that is already shown, one
    // far ahead of the session, blank text, and a writer with only the plain interface. The
    // unchanged counter below proves that nothing was sent.
    EXPECT_FALSE(run<bool>([&] { return writer.updateReplyPreview(id, machine, "p1", 1, "again", send); }));
    EXPECT_FALSE(run<bool>([&] { return writer.updateReplyPreview(id, machine, "p1", 999, "ahead", send); }));
    EXPECT_FALSE(run<bool>([&] { return writer.updateReplyPreview(id, machine, "p1", 1, " \n ", send); }));
    EXPECT_FALSE(
        run<bool>([&] { return plainWriter.updateReplyPreview(id, machine, "p1", 1, "plain", send); }));
    EXPECT_EQ(sends, before);
}

TEST_F(MirrorSessionWriterIntegrationTest, HintsMergeIntoWhatTheRelayHolds) {
    struct Case {
        const char* name;
        Json stored;
        MirrorListHints hints;
        bool written;
        Json expected; ///< the members checked after the call
    };
    const auto title = std::optional<std::string>("Better title");
    // A hint is written only if it changes something: the count 4 equals a stored 4 but not the
    // string "4", and an equal reason keeps the stored object with its time. A title is taken only
    // where no real name or summary exists: blank, generated or wrongly typed names give way,
    // while nameCustom blocks the title even when the name is blank.
    std::vector<Case> cases = {
        {"same count",
         {{"userMessageCount", 4}},
         {4, std::nullopt, std::nullopt},
         false,
         {{"userMessageCount", 4}}},
        {"count of the wrong kind",
         {{"userMessageCount", "4"}},
         {4, std::nullopt, std::nullopt},
         true,
         {{"userMessageCount", 4}}},
        {"same reason keeps the object",
         {{"background", {{"reason", "temp-dir"}, {"since", 5}}}},
         {std::nullopt, "temp-dir", std::nullopt},
         false,
         {{"background", {{"reason", "temp-dir"}, {"since", 5}}}}},
        {"new reason replaces it",
         {{"background", {{"reason", "temp-dir"}, {"since", 5}}}},
         {std::nullopt, "print-mode", std::nullopt},
         true,
         {{"background", {{"reason", "print-mode"}}}}},
        {"a real name blocks a title",
         {{"name", "Fix the login page"}},
         {std::nullopt, std::nullopt, title},
         false,
         {{"name", "Fix the login page"}}},
        {"a blank name does not",
         {{"name", "  "}, {"keep", 1}},
         {std::nullopt, std::nullopt, title},
         true,
         {{"name", "Better title"}, {"keep", 1}}},
        {"nor a generated one",
         {{"name", "project 的会话 · 9:41"}, {"summary", {{"text", "project 的会话"}}}},
         {std::nullopt, std::nullopt, title},
         true,
         {{"name", "Better title"}}},
        {"a custom name always does",
         {{"name", "  "}, {"nameCustom", true}},
         {std::nullopt, std::nullopt, title},
         false,
         {{"name", "  "}}},
        {"a real summary does",
         {{"summary", {{"text", "Agent title"}}}},
         {std::nullopt, std::nullopt, title},
         false,
         {{"summary", {{"text", "Agent title"}}}}},
        {"a name of the wrong kind does not",
         {{"name", 5}},
         {std::nullopt, std::nullopt, title},
         true,
         {{"name", "Better title"}}},
    };
    int n = 0;
    // A fixed time with milliseconds lets the stored updatedAt be compared exactly.
    auto now = std::chrono::system_clock::time_point(std::chrono::milliseconds(1'700'000'000'123));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto d = descriptor("h" + std::to_string(++n));
        d.name = "";
        auto id = ensure(d);
        Bytes key = writer.dataKey(machine, d.keyId());
        // Replaces whatever ensure() stored, so the case starts from exactly the members it lists.
        otherWriter(id, c.stored, key);
        sends = 0;
        EXPECT_EQ(run<bool>([&] { return writer.applyHints(d, c.hints, now, sender(id, key, 0)); }),
                  c.written);
        EXPECT_EQ(sends, c.written ? 1 : 0);
        Json document = storedMetadata(id, key);
        // Only the listed members are checked, but each as a whole: the new background must equal
        // {"reason": "print-mode"}, so the old `since` may not be left behind.
        for (const auto& [member, value] : c.expected.items())
            EXPECT_EQ(document[member], value) << member;
        // Accepting a title writes the summary together with the name, so the two can't disagree.
        if (c.written && c.hints.upgradeTitle) {
            EXPECT_EQ(document["summary"],
                      Json({{"text", "Better title"}, {"updatedAt", 1'700'000'000'123}}));
        }
    }
    // Empty hints ask nothing of the relay.
    auto creates = requests("POST", "/v1/sessions").size();
    EXPECT_FALSE(
        run<bool>([&] { return writer.applyHints(descriptor("h0"), {}, now, sender("x", Bytes(32), 0)); }));
    EXPECT_EQ(requests("POST", "/v1/sessions").size(), creates);
}

TEST_F(MirrorSessionWriterIntegrationTest, ReadsBackAConfirmedRecordOnlyUnderItsLocalId) {
    auto id = ensure(descriptor("r1"));
    auto record = line("r1", 1);
    std::vector<MirrorOutgoingMessage> records = {record};
    run<SeqMap>([&] { return writer.append(records, id, machine, "r1"); });
    using Result = std::optional<Bytes>;
    // The bytes must equal the original record, so reading back also proves that the content was
    // sealed under this session's key.
    EXPECT_EQ(run<Result>([&] { return writer.readConfirmedRecord(id, machine, "r1", 1, record.localId); }),
              record.record);
    // The message at seq 1 exists, but a different local id must not be given its content.
    EXPECT_EQ(run<Result>([&] { return writer.readConfirmedRecord(id, machine, "r1", 1, "kx-other"); }),
              std::nullopt);
    EXPECT_EQ(run<Result>([&] { return writer.readConfirmedRecord(id, machine, "r1", 2, record.localId); }),
              std::nullopt);
    auto reads = requests("GET", "/v3/sessions/" + id + "/messages").size();
    // Sequence numbers start at 1, so 0 is answered without a request. The plain interface has no
    // way to read and also answers nothing; the unchanged request count covers both calls.
    EXPECT_EQ(run<Result>([&] { return writer.readConfirmedRecord(id, machine, "r1", 0, record.localId); }),
              std::nullopt);
    EXPECT_EQ(
        run<Result>([&] { return plainWriter.readConfirmedRecord(id, machine, "r1", 1, record.localId); }),
        std::nullopt);
    EXPECT_EQ(requests("GET", "/v3/sessions/" + id + "/messages").size(), reads);
    // The last request was the one for seq 2. It asks for one message after seq 1, so a record is
    // fetched as "the first after seq - 1".
    auto url = requests("GET", "/v3/sessions/" + id + "/messages").back()["url"].get<std::string>();
    EXPECT_NE(url.find("after_seq=1"), std::string::npos);
    EXPECT_NE(url.find("limit=1"), std::string::npos);
}

TEST_F(MirrorSessionWriterIntegrationTest, ASessionTheRelayListsAsAbsentIsNotRead) {
    auto id = ensure(descriptor("a1"));
    // The answer contradicts itself: it contains the session and also lists its id as absent. The
    // absent list must win.
    Json page = {{"sessions", Json::array({Json(stored(id))})}, {"absent", {id}}};
    relay.addFault(Json{
        {"match", {{"method", "GET"}, {"path", "/v2/sessions"}}},
        {"times", 1},
        {"status", 200},
        {"json", page}}.dump());
    EXPECT_FALSE(run<std::optional<Session>>([&] { return client->readMirrorSession(id); }));
    auto url = requests("GET", "/v2/sessions").back()["url"].get<std::string>();
    EXPECT_EQ(url, "/v2/sessions?ids=" + id);
}

TEST_F(MirrorSessionWriterIntegrationTest, FindsThisMachinesMirrorsUnderPlainAndAdoptedKeys) {
    auto plain = ensure(descriptor("f1"));
    auto adopted = ensure(descriptor("f2", true));
    auto elsewhere = descriptor("f3");
    elsewhere.machineId = "mac-2";
    ensure(elsewhere);
    ensure(descriptor("f4"));
    using Found = std::vector<MirrorSessionWriter::ServerMirror>;
    // f1 is found under its plain key and f2, which is shared, under the adopted one; both come
    // back with the plain id. f3 belongs to another machine, and f4 exists but wasn't asked for.
    // The result follows neither the order nor the length of the request, so match entries by id.
    EXPECT_EQ(run<Found>([&] {
                  return writer.findServerMirrors(machine, {"f2", "f3", "f1"});
              }),
              (Found{{plain, "f1"}, {adopted, "f2"}}));
    EXPECT_TRUE(run<Found>([&] { return writer.findServerMirrors(machine, {}); }).empty());
    // mac-2 does have a session, but under f3, so asking it for f1 finds nothing.
    EXPECT_TRUE(run<Found>([&] { return writer.findServerMirrors("mac-2", {"f1"}); }).empty());
}

TEST_F(MirrorSessionWriterIntegrationTest, VerifiesTheStoredKeyWithSevenVerdicts) {
    auto id = ensure(descriptor("v1"));
    Bytes key = writer.dataKey(machine, "v1");
    SessionCrypto crypto(std::make_shared<const DataKeySessionEncryptor>(key));
    std::string readable = crypto.encryptMetadataDictionary({{"path", "/x"}});
    SessionCrypto foreign(std::make_shared<const DataKeySessionEncryptor>(Bytes(32, 9)));
    // Stores a session directly through the control route, which allows wrapped keys and metadata
    // that the writer itself would not produce.
    auto add = [&](const std::string& sessionId, std::optional<std::string> wrapped,
                   std::optional<std::string> metadata) {
        Session s;
        s.id = sessionId;
        s.metadata = std::move(metadata);
        s.dataEncryptionKey = std::move(wrapped);
        Json body = {{"token", "tok"}, {"session", Json(s)}};
        ASSERT_EQ(relay.request("POST", "/__relay/sessions", body.dump()).status, 200);
    };
    AccountKeys other(otherSecret);
    // Forty bytes are not in the form of a wrapped key, so they can't say anything about the
    // match: the verdict is unknown, not stale.
    add("derived", Base64Coding::encode(Bytes(40, 0x02)), readable);
    add("foreign-wrap", Base64Coding::encode(AccountKeys::wrap(key, other.contentPublicKey())), readable);
    // This key opens with the right account secret but isn't the one derived for "v1", unlike the
    // entry above, which can't be opened at all.
    add("other-key", Base64Coding::encode(AccountKeys::wrap(Bytes(32, 3), keys.contentPublicKey())),
        readable);
    add("no-metadata", Base64Coding::encode(AccountKeys::wrap(key, keys.contentPublicKey())), std::nullopt);
    add("sealed-elsewhere", Base64Coding::encode(AccountKeys::wrap(key, keys.contentPublicKey())),
        foreign.encryptMetadataDictionary({{"path", "/x"}}));
    struct Case {
        std::string session;
        std::optional<Bytes> secret;
        KeyVerdict verdict;
        const char* reason;
        bool record;
    };
    // With a secret the wrapped key is opened and compared. Without one, only the metadata can
    // speak: if it fails to open under the derived key the verdict is stale, but metadata that
    // opens still gives just unknown. The five-byte secret is treated like none. A record
    // fingerprint exists only where a key was unwrapped, so for "match" and "key-differs".
    std::vector<Case> cases = {
        {"s-none", accountSecret, KeyVerdict::unknown, "record-missing", false},
        {"derived", accountSecret, KeyVerdict::unknown, "key-format", false},
        {"foreign-wrap", accountSecret, KeyVerdict::stale, "unwrap-failed", false},
        {id, accountSecret, KeyVerdict::match, "match", true},
        {"other-key", accountSecret, KeyVerdict::stale, "key-differs", true},
        {id, std::nullopt, KeyVerdict::unknown, "no-secret", false},
        {"no-metadata", Bytes(5, 1), KeyVerdict::unknown, "no-secret", false},
        {"sealed-elsewhere", std::nullopt, KeyVerdict::stale, "metadata-undecryptable", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.session + " " + c.reason);
        auto v =
            run<KeyVerification>([&] { return writer.verifyServerKey(c.session, machine, "v1", c.secret); });
        EXPECT_EQ(v.verdict, c.verdict);
        EXPECT_EQ(v.reason, c.reason);
        // The derived fingerprint is filled in for each verdict, even when the relay holds no such
        // session.
        EXPECT_EQ(v.derived, writer.keyCheck(machine, "v1"));
        EXPECT_EQ(v.record.has_value(), c.record);
    }
    auto matched =
        run<KeyVerification>([&] { return writer.verifyServerKey(id, machine, "v1", accountSecret); });
    EXPECT_EQ(matched.record, matched.derived);
}

TEST_F(MirrorSessionWriterIntegrationTest, EndsAndDeletesSessions) {
    auto id = ensure(descriptor("e1"));
    // Ending a session only makes it inactive; it can still be read. Only deletion makes the
    // lookup come back empty.
    run([&]() -> Async<void> { co_await writer.end(id); });
    EXPECT_FALSE(stored(id).active);
    run([&]() -> Async<void> { co_await writer.deleteSession(id); });
    EXPECT_FALSE(run<std::optional<Session>>([&] { return client->readMirrorSession(id); }));
}

} // namespace
