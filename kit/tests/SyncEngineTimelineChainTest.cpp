// Conversation chains over the engine's open timelines (resolving links, opening and paging members,
// anchors, the change signature) and downloads of a session's sealed attachments and files, under the
// key that wins for each.

#include "kit/Crypto/DataKeySessionEncryptor.hpp"
#include "kit/Crypto/SecretBox.hpp"
#include "kit/Files/TerminalInjectAttachment.hpp"
#include "kit/Sync/SyncError.hpp"
#include "kit/tests/SyncEngineTimelineSupport.hpp"

#include <gtest/gtest.h>

namespace zentrova::kit::sync_engine_testing {
namespace {

using domain::ConversationChain;

// Checks conversation chains by planting links and rows straight into the engine's maps, then
// calling its chain and download methods on its strand and comparing results with the requests
// `routes` recorded. `link` supplies the predecessor that chain resolution follows, and `openWith`
// supplies what the opening, paging and signature tests read. Requests accumulate for the life of
// a harness, so each test has its own fixture and the order of checks inside a test matters. The
// download test needs no planted rows: it swaps the sealed blob behind one route and sees which
// key opens it.
struct ChainFixture {
    SyncEngineHarness harness;
    std::shared_ptr<TimelineRealtime> realtime = std::make_shared<TimelineRealtime>();
    std::shared_ptr<TimelineTestGate> gate = std::make_shared<TimelineTestGate>();

    ChainFixture() { makeTimelineEngine(harness, realtime, gate); }

    // Replaces the session's whole metadata, so a second call for the same id rewrites its link.
    // Nothing goes to disk or the relay.
    void link(const std::string& id, std::optional<std::string> previous) {
        harness.onEngine([&](SyncCoordinator& engine) {
            SessionMetadata metadata;
            metadata.continuesSessionId = previous;
            SyncCoordinatorTestPeer::sessionMetadata(engine)[id] = metadata;
        });
    }
    // Leaves the session as if it had been read to its beginning. The rows are merged into an
    // empty timeline, so a repeated call replaces the earlier rows instead of adding to them.
    void openWith(const std::string& id, const std::vector<SessionMessage>& rows) {
        harness.onEngine([&](SyncCoordinator& engine) {
            SyncCoordinatorTestPeer::sessionCryptos(engine).insert_or_assign(id, decodeFixtureCrypto());
            auto merged = SyncCoordinator::mergeTimeline({}, {}, rows, decodeFixtureCrypto());
            SyncCoordinatorTestPeer::rawTimelines(engine)[id] = merged.raw;
            SyncCoordinatorTestPeer::openTimelines(engine)[id] = merged.timeline;
            // Reads the first raw row as the oldest, so the merge must yield ascending sequences;
            // an empty timeline gets 0.
            SyncCoordinatorTestPeer::oldestSequence(engine)[id] =
                merged.raw.empty() ? 0 : merged.raw.front().seq;
            // Without this mark the engine could still ask the relay for older pages, and the
            // tests that expect no requests would not hold.
            SyncCoordinatorTestPeer::olderExhausted(engine).insert(id);
        });
    }
    std::vector<std::string> resolve(const std::string& start, int hops) {
        return onTimelineStrand<std::vector<std::string>>(
            harness, [start, hops](SyncCoordinator& engine) { return engine.resolveChainIDs(start, hops); });
    }
};

TEST(SyncEngineTimelineChainTest, ChainsResolveOldestFirstAndStopAtLoopsAndMissingLinks) {
    ChainFixture f;
    f.link("a", "b");
    f.link("b", "a");
    // Zero hops give the start alone, although a link to b is present.
    EXPECT_EQ(f.resolve("a", 0), std::vector<std::string>{"a"});
    // From a the walk reaches b, whose link leads back to a; a is already in the chain, so it ends
    // after one of the five hops and lists b first.
    EXPECT_EQ(f.resolve("a", 5), (std::vector<std::string>{"b", "a"})) << "the loop ends the chain";
    EXPECT_TRUE(f.harness.routes->requests().empty());

    // Only start has metadata here. The first hop finds p in memory, and the second needs p's own
    // link, which has to be asked of the relay; p stays in the chain without one.
    f.link("start", "p");
    EXPECT_EQ(f.resolve("start", 2), (std::vector<std::string>{"p", "start"}));
    EXPECT_EQ(f.harness.routes->count("GET /v2/sessions"), 1u) << "p was looked up once";
}

TEST(SyncEngineTimelineChainTest, OpeningAConversationStepsUntilEnoughRowsOrTheFirstErrorIfNone) {
    ChainFixture f;
    // Neither x nor y has planted state, so opening them has to go to the network.
    const ConversationChain failing("y", {"x", "y"});
    auto open = [&](const ConversationChain& chain, int minRows, int steps) {
        return onTimelineStrand<ConversationTimelineSnapshot>(
            f.harness, [chain, minRows, steps](SyncCoordinator& engine) {
                return engine.openConversation(chain, minRows, steps);
            });
    };
    EXPECT_TRUE(open(failing, 10, 0).rows.empty());
    EXPECT_TRUE(f.harness.routes->requests().empty()) << "no step, no network";
    // Same chain, different budget: two steps run out without a row and surface the error, while a
    // third gets to the point where nothing is left to try and gives an empty snapshot.
    EXPECT_THROW(open(failing, 10, 2), SyncError);
    EXPECT_TRUE(open(failing, 10, 3).rows.empty()) << "the third step is done";

    // The newest member open with enough rows: the older member is not touched.
    f.openWith("new", timelineRows(1, 5));
    const ConversationChain chain("new", {"old", "new"});
    // Five loaded rows already cover the three asked for, so none of the five steps is needed.
    auto snapshot = open(chain, 3, 5);
    EXPECT_EQ(snapshot.rows.size(), 5u);
    EXPECT_TRUE(snapshot.hasOlder) << "the older member is still to open";
    // Looks with `contains`, because indexing the map would create the very entry whose absence is
    // checked.
    f.harness.onEngine([](SyncCoordinator& engine) {
        EXPECT_FALSE(SyncCoordinatorTestPeer::rawTimelines(engine).contains("old"));
    });
}

TEST(SyncEngineTimelineChainTest, AnchorsAndOlderPagesOfAConversation) {
    ChainFixture f;
    f.openWith("a", timelineRows(1, 3));
    f.openWith("b", timelineRows(1, 3));
    const ConversationChain chain("b", {"a", "b"});
    auto anchor = [&](const std::string& member, const std::string& message, int pages) {
        return onTimelineStrand<bool>(f.harness, [chain, member, message, pages](SyncCoordinator& engine) {
            return engine.ensureAnchorLoaded(chain, member, message, pages);
        });
    };
    // A session outside the chain is refused whatever the page budget.
    EXPECT_FALSE(anchor("elsewhere", "m1", 5));
    // With a budget of zero pages, only rows already loaded can satisfy the anchor: m2 is among
    // them, the next id is not.
    EXPECT_TRUE(anchor("a", "m2", 0));
    EXPECT_FALSE(anchor("a", "missing", 0));
    // `openWith` marked both members as exhausted, so there is no page to load and no member left
    // to open.
    EXPECT_FALSE(onTimelineStrand<bool>(f.harness, [chain](SyncCoordinator& engine) {
        return engine.loadOlderInConversation(chain);
    })) << "every member open without older rows";
    EXPECT_TRUE(f.harness.routes->requests().empty());
    f.harness.onEngine([&](SyncCoordinator& engine) { EXPECT_FALSE(engine.hasOlderInConversation(chain)); });
}

TEST(SyncEngineTimelineChainTest, TheSignatureFollowsRowsNotDeliveryStates) {
    ChainFixture f;
    f.openWith("a", timelineRows(1, 3));
    const ConversationChain chain("a", {"a"});
    std::size_t before = 0;
    std::size_t delivered = 0;
    std::size_t appended = 0;
    // All three signatures are taken in one synchronous call on the strand, so no other engine
    // work can alter the timeline between them.
    f.harness.onEngine([&](SyncCoordinator& engine) {
        before = engine.conversationSignature(chain);
        SyncCoordinatorTestPeer::openTimelines(engine)["a"][0].deliveryState = MessageDeliveryState::failed;
        delivered = engine.conversationSignature(chain);
        // Row 4 goes through the engine's own merge over the three existing rows, and both maps
        // are then replaced together so that the raw and shown rows stay in step.
        auto merged = SyncCoordinator::mergeTimeline(SyncCoordinatorTestPeer::openTimelines(engine)["a"],
                                                     SyncCoordinatorTestPeer::rawTimelines(engine)["a"],
                                                     {timelineRow(4)}, decodeFixtureCrypto());
        SyncCoordinatorTestPeer::openTimelines(engine)["a"] = merged.timeline;
        SyncCoordinatorTestPeer::rawTimelines(engine)["a"] = merged.raw;
        appended = engine.conversationSignature(chain);
    });
    EXPECT_EQ(before, delivered);
    EXPECT_NE(before, appended);
}

TEST(SyncEngineTimelineChainTest, DownloadsOpenUnderTheKeyThatWins) {
    ChainFixture f;
    const auto own = decodeFixtureCrypto();
    // The case table dereferences the previous key, so the test has to end here if the fixture has
    // none.
    ASSERT_TRUE(own.previousBlobKey());
    const SessionCrypto channel(std::make_shared<const DataKeySessionEncryptor>(platform::Bytes(32, 0x21)));
    const platform::Bytes otherKey(32, 9);
    // The blob lives under the account's server URL, with the path that the `GET /blob/1` route
    // answers.
    const std::string blobURL = f.harness.credentials.serverURL.string() + "/blob/1";
    f.harness.routes->answerJSON("POST /v1/sessions/s/attachments/request-download", 200,
                                 platform::Json{{"downloadUrl", blobURL}});
    const platform::Bytes plain{'h', 'i'};
    // The outer optional of `terminal` picks the download method and the inner one is the channel
    // crypto. `std::nullopt` means an attachment, an empty inner optional means a terminal file
    // without a channel key, and `channel` fills both levels.
    struct Case {
        const char* what;
        platform::Bytes sealingKey;
        /// A terminal file read through the file channel, with this channel crypto; else an attachment.
        std::optional<std::optional<SessionCrypto>> terminal;
        bool opens;
    } cases[] = {
        {"an attachment under the current key", own.blobKey(), std::nullopt, true},
        {"an attachment under the previous key", *own.previousBlobKey(), std::nullopt, true},
        {"an attachment under neither: the current key's failure", otherKey, std::nullopt, false},
        {"a terminal file without a channel key: the session's own", own.blobKey(),
         std::optional<SessionCrypto>{}, true},
        {"a session with its own key and a channel key: the channel key opens", channel.blobKey(), channel,
         true},
        {"a session with its own key and a channel key: its own key is not tried", own.blobKey(), channel,
         false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        const auto sealed = SecretBox::encrypt(plain, k.sealingKey);
        // Registering the same key again replaces the last case's handler, so each case downloads
        // bytes sealed under its own key. The handler keeps its own copy of them.
        f.harness.routes->route("GET /blob/1", [sealed](const platform::HttpRequest&) {
            platform::HttpResponse response;
            response.status = 200;
            response.body.assign(sealed.begin(), sealed.end());
            return response;
        });
        auto download = [&] {
            if (!k.terminal)
                return onTimelineStrand<platform::Bytes>(f.harness, [](SyncCoordinator& engine) {
                    return engine.downloadAttachment("s", "ref-1");
                });
            const TerminalInjectAttachment file{
                "a.txt", "text/plain", 2, {"sessions/s/attachments/a/chunk.enc"}};
            // Takes off the outer level only; the inner optional may still be empty, which makes
            // the engine fall back to the session's key.
            const auto key = *k.terminal;
            return onTimelineStrand<platform::Bytes>(f.harness, [file, key](SyncCoordinator& engine) {
                return engine.downloadTerminalFile("s", file, key);
            });
        };
        // A case that must not open has to fail in decryption: a routing or lookup error has
        // another type and would fail the test. In the last case the blob would open under the
        // session's own key, so the throw shows that a channel key rules that key out.
        if (k.opens)
            EXPECT_EQ(download(), plain);
        else
            EXPECT_THROW(download(), SecretBoxError);
    }

    // The cases above have already recorded requests, so the check compares against this count
    // instead of zero.
    const auto before = f.harness.routes->requests().size();
    EXPECT_THROW(
        onTimelineStrand<platform::Bytes>(
            f.harness, [](SyncCoordinator& engine) { return engine.downloadAttachment("unknown", "ref-1"); }),
        SyncError);
    EXPECT_EQ(f.harness.routes->requests().size(), before) << "no request, no fetch by id";

    IncomingFile file;
    file.id = "f";
    file.name = "a.txt";
    file.size = 2;
    file.refs = {"ref-1"};
    // Unlike the attachment download, this one tries to fetch the unknown session before giving
    // up. The count below covers the whole test, so it also shows that no earlier download looked
    // a session up.
    EXPECT_THROW(onTimelineStrand<platform::Bytes>(f.harness,
                                                   [file](SyncCoordinator& engine) {
                                                       return engine.downloadIncomingFile("unknown", file);
                                                   }),
                 SyncError);
    EXPECT_EQ(f.harness.routes->count("GET /v2/sessions"), 1u) << "one fetch by id";
}

} // namespace
} // namespace zentrova::kit::sync_engine_testing
