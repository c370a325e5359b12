// g++ 12 misreads asio's coroutine frame allocator here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "app/Sessions/MirrorState.hpp"
#include "app/Sessions/MirrorStateStore.hpp"
#include "app/tests/TerminalInjectServiceTestSupport.hpp"
#include "kit/Inject/TerminalBridgeKey.hpp"
#include "kit/Inject/TerminalInjectCapability.hpp"
#include "platform/Files.hpp"

#include <gtest/gtest.h>

namespace zentrova::app {
namespace {

using namespace test;
using Ack = kit::TerminalInjectAck;
using Kind = kit::TerminalInjectRequest::Kind;
using State = kit::TerminalInjectState;
using Service = TerminalInjectService;

// Checks the service from its parts up to whole passes: how acks are capped, kept and restored,
// how status, capability and bridge keys are published, and how a tick paces, limits and prunes
// its work. Internal methods run through onStrand() or onStrandAsync(), and their effects are read
// from state(), the files and the recorded relay calls. Time comes from the harness clock, so
// limits of seconds or days are crossed by advancing it. ack() supplies the acks that the tests
// feed in.
Ack ack(std::string id, Ack::Result result = Ack::Result::sent,
        std::optional<std::string> draft = std::nullopt) {
    Ack a;
    a.id = std::move(id);
    a.result = result;
    a.replacedDraft = std::move(draft);
    return a;
}

// Writes each ack as "id:result[:reason]" in list order, so one comparison covers order and
// outcome. Drafts are left out and need their own check.
std::vector<std::string> ackIds(const std::vector<Ack>& acks) {
    std::vector<std::string> out;
    for (const auto& a : acks)
        out.push_back(a.id + ":" + std::string(kit::terminalInjectAckResultNames.name(a.result)) +
                      (a.reason ? ":" + *a.reason : ""));
    return out;
}

// --- acks ---

TEST(TerminalInjectServiceAcksTest, CapKeepsTheTenNewestAndOlderDrafts) {
    // The list runs from newest to oldest. a0 to a9 fill the ten places, a10 is older but stays
    // because it carries a draft, and a11 is dropped, which leaves 11.
    std::vector<Ack> list;
    for (int i = 0; i < 12; ++i)
        list.push_back(ack("a" + std::to_string(i), Ack::Result::sent,
                           i == 10 ? std::optional<std::string>("d") : std::nullopt));
    const auto capped = Service::capped(list);
    ASSERT_EQ(capped.size(), 11u);
    EXPECT_EQ(capped.back().id, "a10");
    EXPECT_EQ(Service::capped({list.begin(), list.begin() + 10}).size(), 10u);
}

TEST(TerminalInjectServiceAcksTest, HeldThenFinalAndPersistenceOnlyForHandledRequests) {
    ServiceHarness h;
    h.run(h.service->onStrand([](Service& s) {
        // Only the first hold of a request reports a change; a second one with another reason
        // returns false, and so does one that comes after the final ack.
        EXPECT_TRUE(s.appendHeld("r1", "busy-turn", "s1"));
        EXPECT_FALSE(s.appendHeld("r1", "waiting-approval", "s1"));
        auto unhandled = ack("r2");
        unhandled.replacedDraft = "kept";
        s.append(unhandled, "s1");
        // r1 is marked handled before its final ack is appended, while r2 never is. That
        // difference decides what the file holds below.
        s.markHandled("r1");
        s.append(ack("r1", Ack::Result::refused), "s1");
        EXPECT_FALSE(s.appendHeld("r1", "busy-turn", "s1"));
        EXPECT_TRUE(s.hasFinalAck("r1", "s1"));
    }));
    const auto st = h.state();
    // The final ack takes the place of r1's held one and goes to the front, ahead of r2, so the
    // list has two entries and not three.
    EXPECT_EQ(ackIds(st.acks.at("s1")), (std::vector<std::string>{"r1:refused", "r2:sent"}));
    EXPECT_EQ(st.acks.at("s1")[1].replacedDraft, std::optional<std::string>("kept"));
    // The session's list keeps the draft, but the copy in handledAcks is stripped of it.
    EXPECT_FALSE(st.handledAcks.at("r2").replacedDraft);
    EXPECT_TRUE(st.heldPublished.empty());
    // Loads the file through a store of its own, so the checks see what reached the disk and not
    // the service's memory.
    const auto stored =
        TerminalInjectHandledStore(h.dir / "terminal-mirror" / "inject-handled.json").load(h.clock.now());
    EXPECT_TRUE(stored.acks.contains("r1"));
    EXPECT_FALSE(stored.handled.contains("r2"));
}

TEST(TerminalInjectServiceAcksTest, NoteRoomStopsAtTwentyAndAfterAQuarantine) {
    ServiceHarness h;
    kit::DataKeySessionEncryptor key(platform::Bytes(32, 9));
    TerminalNoteStore notes(h.dir / "terminal-mirror");
    for (int i = 0; i < 19; ++i)
        notes.save("s1", "a" + std::to_string(i), "d", key);
    // The answer is a shared pointer because the job holds a copy of its captures; both copies
    // then point at the same bool.
    auto room = [&](std::string id) {
        auto answer = std::make_shared<bool>();
        h.run(h.service->onStrand([answer, id](Service& s) { *answer = s.noteStoreHasRoom(id); }));
        return *answer;
    };
    // 19 notes leave room for one more, 20 leave none. The count is kept for each session, so s2
    // still has room.
    EXPECT_TRUE(room("s1"));
    notes.save("s1", "a19", "d", key);
    EXPECT_FALSE(room("s1"));
    EXPECT_TRUE(room("s2"));
    platform::Files::writeAtomically(notes.fileURL(), "garbage");
    // The unreadable file is moved aside under a name with the clock's seconds, and the answer is
    // no even for s2, which had room a moment ago.
    EXPECT_FALSE(room("s2"));
    ASSERT_TRUE(h.service->noteStoreProblem());
    EXPECT_EQ(*h.service->noteStoreProblem(),
              "terminal-notes.json unreadable; kept as terminal-notes.unreadable-1800000000.json");
    EXPECT_EQ(h.service->lastError(), h.service->noteStoreProblem());
    // The refusal lasts after the bad file has been set aside: a session never asked about before
    // gets no room either.
    EXPECT_FALSE(room("s3"));
}

// --- status publishing ---

TEST(TerminalInjectServicePublishTest, SkipsUnchangedWithinFiveSecondsAndRetriesConflicts) {
    ServiceHarness h;
    auto enc = h.encryptor("direct|s1");
    TerminalObservation idle;
    idle.state = State::idle;
    // Publishes the same idle observation each time, so only elapsed time, force or a conflict can
    // change what is written.
    auto publish = [&](bool force) {
        h.run(h.service->onStrandAsync(
            [&, force](Service& s) { return s.publish("s1", idle, h.kv, enc, force, std::nullopt); }));
    };
    publish(false);
    const auto key = kit::TerminalInject::statusKey("s1");
    // The stored document is read once, before the first write. Later writes use the remembered
    // version, which is why the count is still 1 after three puts.
    EXPECT_EQ(h.kv->count("get"), 1);
    EXPECT_EQ(h.kv->entry(key)->version, 1);
    h.clock.advance(std::chrono::seconds(3));
    publish(false);
    // Three seconds after the first write the unchanged document is skipped; at six seconds it is
    // written again, and force writes with no wait.
    EXPECT_EQ(h.kv->count("put", key), 1);
    h.clock.advance(std::chrono::seconds(3));
    publish(false);
    EXPECT_EQ(h.kv->count("put", key), 2);
    publish(true);
    EXPECT_EQ(h.kv->count("put", key), 3);
    EXPECT_EQ(h.kv->count("get"), 1);

    // A conflict naming version 7 is retried with it; three conflicts leave the record as it was.
    h.kv->set(key, h.kv->entry(key)->value, 7);
    h.kv->scriptPuts({kit::KeyValuePutResult::versionConflict(7)});
    publish(true);
    EXPECT_EQ(h.kv->entry(key)->version, 8);
    h.kv->scriptPuts({kit::KeyValuePutResult::versionConflict(std::nullopt),
                      kit::KeyValuePutResult::versionConflict(9),
                      kit::KeyValuePutResult::versionConflict(9)});
    publish(true);
    // The third conflict ends the attempt. The version 9 named in the conflicts is not taken over,
    // since no write succeeded.
    EXPECT_EQ(h.state().published.at("s1").version, 8);
}

TEST(TerminalInjectServicePublishTest, DocumentFollowsTheObservationAndState) {
    ServiceHarness h;
    TerminalObservation o;
    o.state = State::unsupported;
    o.hostApp = "kitty";
    o.draft = "draft";
    o.pid = 5;
    kit::TerminalInjectStatus a, b;
    h.run(h.service->onStrand([&](Service& s) {
        a = s.makeStatus("s1", o, std::nullopt);
        // Only the state differs between the two documents, so the host application is published
        // for an unsupported terminal and left out for an idle one.
        o.state = State::idle;
        b = s.makeStatus("s1", o, std::nullopt);
    }));
    EXPECT_EQ(a.terminalApp, std::optional<std::string>("kitty"));
    EXPECT_FALSE(b.terminalApp);
    EXPECT_FALSE(a.reopening);
    EXPECT_FALSE(a.handoff);
    auto c = b;
    c.handoff = kit::TerminalHandoffProgress{"x", kit::TerminalHandoffProgress::Phase::exiting, 1};
    // Two documents count as unchanged when just the handoff's request id and the time stamps
    // differ. Another phase, or a handoff on one side only, is a change that must be published.
    auto d = c;
    d.handoff->requestId = "y";
    d.handoff->updatedAt = 2;
    d.updatedAt = 99;
    EXPECT_TRUE(Service::unchanged(c, d));
    d.handoff->phase = kit::TerminalHandoffProgress::Phase::starting;
    EXPECT_FALSE(Service::unchanged(c, d));
    EXPECT_FALSE(Service::unchanged(b, c));
}

TEST(TerminalInjectServicePublishTest, RestoresStoredAcksAfterARestartWithTheirDrafts) {
    ServiceHarness h;
    auto enc = h.encryptor("direct|s1");
    kit::TerminalInjectStatus stored;
    // The relay still holds "mine" as sent, while the service is about to record it as failed. The
    // service's own answer has to win.
    stored.acks = {ack("old-held", Ack::Result::held), ack("old-sent"), ack("mine")};
    h.kv->set(kit::TerminalInject::statusKey("s1"), kit::TerminalInjectCodec::seal(stored, *enc), 4);
    // The stored ack carries no draft; it can only come back from the note store.
    TerminalNoteStore(h.dir / "terminal-mirror").save("s1", "old-sent", "lost draft", *enc);
    h.run(h.service->onStrandAsync([&](Service& s) -> platform::Async<void> {
        // Appended before the load, so that the merge meets an id it already knows.
        s.append(ack("mine", Ack::Result::failed), "s1");
        auto loading = s.loadPublishedIfNeeded("s1", h.kv, enc);
        co_await std::move(loading);
    }));
    auto st = h.state();
    // Own acks come first and the restored ones follow in their stored order, with "mine" present
    // once.
    EXPECT_EQ(ackIds(st.acks.at("s1")),
              (std::vector<std::string>{"mine:failed", "old-held:held", "old-sent:sent"}));
    EXPECT_EQ(st.acks.at("s1")[2].replacedDraft, std::optional<std::string>("lost draft"));
    EXPECT_TRUE(st.heldPublished.contains("old-held"));
    EXPECT_EQ(st.published.at("s1").version, 4);
    // The restored record lies in the past: the first publish writes with the stored version.
    h.run(h.service->onStrandAsync([&](Service& s) {
        // Not forced, and no time has passed since the load, yet the write must go out. Stored
        // version 4 becomes 5, which shows that no conflict was needed to learn it.
        return s.publish("s1", Service::observation(std::nullopt), h.kv, enc, false, std::nullopt);
    }));
    EXPECT_EQ(h.kv->entry(kit::TerminalInject::statusKey("s1"))->version, 5);
}

// --- capability and bridge ---

TEST(TerminalInjectServiceBridgeTest, CapabilityIsWrittenOnChangeOrAfterAMinute) {
    ServiceHarness h;
    const auto key = kit::TerminalInject::capabilityKey("machine-1");
    h.run(h.service->publishCapability(true));
    auto cap = kit::TerminalInjectCodec::openCapability(h.kv->entry(key)->value, h.account.secretKey);
    EXPECT_TRUE(cap.enabled);
    EXPECT_EQ(cap.handoff, std::optional<bool>(true));
    EXPECT_EQ(cap.noteAck, std::optional<bool>(true));
    // Same content within the minute, so nothing is written.
    h.run(h.service->publishCapability(true));
    EXPECT_EQ(h.kv->count("put", key), 1);
    // Without the command the handoff is no longer offered. Together with the switch to disabled
    // this changes the document, so it is written at once.
    h.command.reset();
    h.run(h.service->publishCapability(false));
    EXPECT_EQ(h.kv->count("put", key), 2);
    cap = kit::TerminalInjectCodec::openCapability(h.kv->entry(key)->value, h.account.secretKey);
    EXPECT_EQ(cap.handoff, std::optional<bool>(false));
    h.clock.advance(std::chrono::seconds(61));
    // All three attempts meet a conflict, which takes the count from 2 to 5. The failure is not
    // remembered as a publication, so the next call writes again without any advance of the clock.
    h.kv->scriptPuts({kit::KeyValuePutResult::versionConflict(std::nullopt),
                      kit::KeyValuePutResult::versionConflict(std::nullopt),
                      kit::KeyValuePutResult::versionConflict(std::nullopt)});
    h.run(h.service->publishCapability(false));
    EXPECT_EQ(h.kv->count("put", key), 5);
    h.run(h.service->publishCapability(false));
    EXPECT_EQ(h.kv->count("put", key), 6);
    // With no machine id there is no key to write under, so even the change back to enabled puts
    // nothing.
    h.context->machineId = "";
    h.run(h.service->publishCapability(true));
    EXPECT_EQ(h.kv->count("put", key), 6);
}

TEST(TerminalInjectServiceBridgeTest, ScansRefreshTheTableAndDueKeysGoEightAPass) {
    ServiceHarness h;
    // The last field is true for p0 alone, which makes it the one session in daemonOwnedPushes.
    for (int i = 0; i < 9; ++i)
        h.scanner->items.push_back(
            {"p" + std::to_string(i), "a" + std::to_string(i), "/w", 100 + i, "pts/1", "claude", i == 0});
    auto refresh = [&] {
        h.run(h.service->onStrandAsync(
            [&](Service& s) { return s.refreshBridge(*h.context, h.seed(), h.kv); }));
    };
    auto keys = [&] {
        h.run(h.service->onStrandAsync(
            [&](Service& s) { return s.publishBridgeKeys(*h.context, h.seed(), h.kv); }));
    };
    refresh();
    auto st = h.state();
    EXPECT_EQ(st.bridge.size(), 9u);
    EXPECT_EQ(st.bridgePins.at("p3").pid, 103);
    EXPECT_EQ(st.daemonOwnedPushes, std::set<std::string>{"p0"});
    EXPECT_EQ(
        TerminalBridgeStore(h.dir / "terminal-mirror" / "direct-sessions.json").load(h.clock.now()).size(),
        9u);

    // The clock has not moved, so the second refresh reuses the first scan. Emptying the scanner
    // shows it: a new scan would raise the count to 2.
    h.scanner->items.clear();
    refresh();
    EXPECT_EQ(h.scanner->scans, 1);
    EXPECT_EQ(h.state().bridgePins.size(), 9u);

    // Failed writes must leave no publication time, or the keys would count as done and not be
    // tried again.
    h.failPuts = true;
    keys();
    EXPECT_TRUE(h.state().bridgeKeyPublishedAt.empty());
    h.failPuts = false;
    keys();
    // Nine keys are due and one pass takes eight; the ninth goes in the next pass, and a further
    // pass finds nothing to write.
    EXPECT_EQ(h.state().bridgeKeyPublishedAt.size(), 8u);
    const auto stored = kit::TerminalInjectCodec::openBridgeKey(
        h.kv->entry(kit::TerminalInject::bridgeKey("p1"))->value, h.account.secretKey);
    // The published key is the one that seals the session's own documents, so a reader who opens
    // it can read them.
    EXPECT_EQ(stored.key, h.encryptor("direct|p1")->key);
    keys();
    EXPECT_EQ(h.state().bridgeKeyPublishedAt.size(), 9u);
    const int written = h.kv->count("put");
    keys();
    EXPECT_EQ(h.kv->count("put"), written);
    // After 21 600 s (six hours) all nine keys are due again, and the limit of eight holds for
    // renewals too.
    h.clock.advance(std::chrono::seconds(21600));
    keys();
    EXPECT_EQ(h.kv->count("put"), written + 8);

    // Unseen for more than 48 hours: dropped with its bookkeeping.
    h.clock.advance(std::chrono::seconds(172800 - 21600 + 1));
    h.scanner->items = {{"p1", "changed", "/w", 1, "pts/2", "claude", false}};
    refresh();
    st = h.state();
    EXPECT_EQ(st.bridge.size(), 1u);
    // p1 is found again, so its row stays with the new agent session and its key time is kept,
    // while the other eight lose both.
    EXPECT_EQ(st.bridge.at("p1").agentSessionId, "changed");
    EXPECT_TRUE(st.daemonOwnedPushes.empty());
    EXPECT_EQ(st.bridgeKeyPublishedAt.size(), 1u);
}

// --- the pass ---

struct TickTest : ::testing::Test {
    ServiceHarness h;
    // Only feeds the scanner; the service learns of the session at its next scan. The id also
    // fixes the agent session as "agent-" plus the id.
    void bridgeSession(const std::string& id, std::string agent = "claude") {
        h.scanner->items.push_back(
            {id, "agent-" + id, h.dir.path().string(), 10, "pts/4", std::move(agent), false});
    }
};

TEST_F(TickTest, GuardsStopRightAfterTheCapability) {
    bridgeSession("s1");
    h.postInbox("s1", "direct|s1", h.watchedInbox({}));
    // Each case takes away one precondition: typing switched on, a context, a machine id, a master
    // secret.
    const auto cases = std::vector<std::function<void()>>{
        [&] { h.enabled = false; },
        [&] { h.context.reset(); },
        [&] { h.context->machineId.clear(); },
        [&] { h.context->masterSecret.reset(); },
    };
    for (const auto& breakIt : cases) {
        // A fresh service for each case, so that no watch or cadence is carried over from the one
        // before.
        h.make();
        const auto saved = h.context;
        const bool enabled = h.enabled;
        breakIt();
        h.kv->clearCalls();
        h.tick();
        // A watched inbox is waiting, yet the tick neither lists nor scans. It therefore never
        // learns of the watcher and keeps the slow pause of 5 s.
        EXPECT_EQ(h.kv->count("list"), 0);
        EXPECT_EQ(h.scanner->scans, 0);
        EXPECT_FALSE(h.state().lastWatched);
        EXPECT_EQ(h.service->nextDelay(), std::chrono::seconds(5));
        h.context = saved;
        h.enabled = enabled;
    }
    // With typing switched off the capability still says so.
    h.make();
    h.enabled = false;
    h.tick();
    const auto cap = kit::TerminalInjectCodec::openCapability(
        h.kv->entry(kit::TerminalInject::capabilityKey("machine-1"))->value, h.account.secretKey);
    EXPECT_FALSE(cap.enabled);
}

TEST_F(TickTest, WatchedSessionSetsTheFastCadenceAndAFailedListingKeepsIt) {
    bridgeSession("s1");
    h.postInbox("s1", "direct|s1", h.watchedInbox({}));
    h.tick();
    EXPECT_TRUE(h.state().lastWatched);
    EXPECT_EQ(h.service->nextDelay(), std::chrono::seconds(1));
    ASSERT_TRUE(h.status("s1", "direct|s1"));
    // A failed listing says nothing about who is watching, so the pace of 1 s must survive it.
    // Only a good listing without the inbox brings back 5 s and clears the error.
    h.failList = true;
    h.tick();
    EXPECT_EQ(h.service->nextDelay(), std::chrono::seconds(1));
    EXPECT_EQ(h.service->lastError(), std::optional<std::string>("relay unreachable"));
    h.failList = false;
    h.kv->erase(kit::TerminalInject::inboxKey("s1"));
    h.tick();
    EXPECT_FALSE(h.service->lastError());
    EXPECT_EQ(h.service->nextDelay(), std::chrono::seconds(5));
}

TEST_F(TickTest, AnAnnouncedInboxChangeEndsThePauseAndPollingKeepsItsPace) {
    // Set before make(), so that the rebuilt service starts with announcements available.
    h.announcing = true;
    h.make();
    bridgeSession("s1");
    // Not watched: the loop pauses 5 s between passes.
    h.postInbox("s1", "direct|s1", kit::TerminalInjectInbox(h.nowMs() - 60'000, {}));
    h.service->start();
    h.advance(Ms(0));
    EXPECT_EQ(h.kv->count("list"), 1);
    h.advance(Ms(1000));
    EXPECT_EQ(h.kv->count("list"), 1);
    // A change of another kind of document wakes nothing.
    h.announced.push_back({kit::TerminalInject::statusKey("s1")});
    h.advance(Ms(200));
    EXPECT_EQ(h.kv->count("list"), 1);
    // The phone writes the inbox: the next pass starts at once, 1.2 s into a 5 s pause.
    h.announced.push_back({"account.doc", kit::TerminalInject::inboxKey("s1")});
    h.advance(Ms(100));
    EXPECT_EQ(h.kv->count("list"), 2);
    // Without announcements the usual pacing holds: the next pass 5 s after that one.
    h.advance(Ms(4800));
    // The second pass ran between 1.2 and 1.3 s. At 6.1 s the third is not due yet; at 6.4 s its
    // pause of 5 s is over.
    EXPECT_EQ(h.kv->count("list"), 2);
    h.advance(Ms(300));
    EXPECT_EQ(h.kv->count("list"), 3);

    // A change while a pass runs: the next pass follows it without a pause.
    h.kvDelay = Ms(500);
    const int before = h.kv->count("list");
    // Steps of 100 ms, up to 6 s, get past the pause of 5 s and stop soon after the listing, while
    // the slowed relay calls still keep that pass busy.
    for (int step = 0; step < 60 && h.kv->count("list") == before; ++step)
        h.advance(Ms(100));
    ASSERT_EQ(h.kv->count("list"), before + 1);
    h.service->inboxChanged();
    h.advance(Ms(1000));
    EXPECT_EQ(h.kv->count("list"), before + 2);
    h.service->stop();
}

TEST_F(TickTest, AFullListingFillsTheGapsOfAtMostFortyLocalSessions) {
    // 100 entries are a full listing that may have left sessions out, whereas 99 are known to be
    // complete and need no further reads.
    for (int listed : {99, 100}) {
        ServiceHarness g;
        // The value is no real inbox; only the keys matter here, because the test counts which
        // ones are read.
        for (int i = 0; i < listed; ++i)
            g.kv->set(kit::TerminalInject::inboxKey("a" + std::to_string(1000 + i)), "x", 0);
        // Local sessions sort after the listed ones, so a full listing leaves them out.
        for (int i = 0; i < 45; ++i) {
            const auto id = "z" + std::to_string(100 + i);
            g.scanner->items.push_back({id, "agent", "/w", 1, "pts/1", "claude", false});
            if (listed == 100)
                g.kv->set(kit::TerminalInject::inboxKey(id), "x", 0);
        }
        g.tick();
        std::set<std::string> read;
        for (const auto& call : g.kv->calls())
            if (call.op == "get" && call.key.starts_with(kit::TerminalInject::inboxPrefix))
                read.insert(call.key);
        if (listed == 99) {
            EXPECT_TRUE(read.empty());
        } else {
            EXPECT_EQ(read.size(), 40u);
            // The local sessions are z100 to z144. Forty reads in order end with z139, so z140 is
            // the first one left out.
            EXPECT_TRUE(read.contains(kit::TerminalInject::inboxKey("z139")));
            EXPECT_FALSE(read.contains(kit::TerminalInject::inboxKey("z140")));
        }
    }
}

TEST_F(TickTest, SessionMapPrefersTheMirrorAndResolvesBridgedAgents) {
    MirrorState mirror;
    // This session is in the mirror and is also scanned below, so two sources compete for the id
    // "both".
    MirrorSessionState shared;
    shared.peltoSessionId = "both";
    shared.path = "/m";
    shared.shared = true;
    mirror.sessions["claude-shared"] = shared;
    MirrorSessionState managed;
    managed.peltoSessionId = "managed";
    managed.path = "/m";
    managed.managed = true;
    mirror.sessions["claude-managed"] = managed;
    MirrorSessionState ended;
    ended.peltoSessionId = "ended";
    ended.path = "/e";
    ended.ended = true;
    mirror.sessions["claude-ended"] = ended;
    // The session map gets the mirror through this file, so it has to be saved before sessionMap()
    // runs.
    MirrorStateStore{h.dir / "terminal-mirror", h.context->contentPublicKey, h.context->serverURL.string()}
        .save(mirror);
    bridgeSession("both");
    bridgeSession("odd", "no-such-agent");
    bridgeSession("plain", "");
    h.run(h.service->onStrandAsync([&](Service& s) { return s.refreshBridge(*h.context, h.seed(), h.kv); }));
    Service::SessionMap map;
    h.run(h.service->onStrand([&](Service& s) { map = s.sessionMap(*h.context); }));
    // The mirror's entry wins: it has the key id of a shared session and no pin, which a scanned
    // row would have brought along.
    EXPECT_EQ(map.at("both").keyId, "adopt:claude:claude-shared");
    EXPECT_EQ(map.at("both").agent.id, "claude");
    EXPECT_FALSE(map.at("both").pinned);
    EXPECT_FALSE(map.contains("managed"));
    EXPECT_EQ(map.at("ended").keyId, "claude-ended");
    // An unknown agent keeps its name but is not verified for injection, while an empty name falls
    // back to claude.
    EXPECT_EQ(map.at("odd").agent.id, "no-such-agent");
    EXPECT_FALSE(map.at("odd").agent.injectionVerified);
    EXPECT_EQ(map.at("plain").agent.id, "claude");
    EXPECT_EQ(map.at("plain").keyId, "direct|plain");
    EXPECT_EQ(map.at("plain").pinned->tty, "pts/4");
}

TEST_F(TickTest, NeverMoreThanFourSessionJobsAtOnce) {
    for (int i = 0; i < 7; ++i) {
        const auto id = "s" + std::to_string(i);
        bridgeSession(id);
        h.postInbox(id, "direct|" + id, h.watchedInbox({}));
    }
    // The delay makes the jobs overlap; without it each could end before the next starts, and the
    // limit would not show. Four run together and the other three follow within the same tick.
    h.injector->observeDelay = Ms(500);
    h.tick();
    EXPECT_EQ(h.injector->maxInFlight, 4);
    EXPECT_EQ(h.injector->observes, 7);
}

TEST_F(TickTest, PruningTrimsHandledPastFiveHundredAndForgetsUnwatchedSessions) {
    // At 500 entries nothing is trimmed, however old. One more starts the trimming, which removes
    // all the expired entries and not just the surplus one.
    for (std::size_t total : {500u, 501u}) {
        ServiceHarness g;
        std::map<std::string, TerminalInjectHandledStore::WallTime> handled;
        std::map<std::string, Ack> acks;
        for (std::size_t i = 0; i < total; ++i) {
            handled["r" + std::to_string(i)] = g.clock.now();
            acks["r" + std::to_string(i)] = ack("r" + std::to_string(i));
        }
        TerminalInjectHandledStore(g.dir / "terminal-mirror" / "inject-handled.json")
            .save(handled, acks, g.clock.now());
        // The service reads the file when it is built, so it is rebuilt after the save. The clock
        // moves on only then, which lets the entries age in memory.
        g.make();
        g.clock.advance(std::chrono::seconds(90000));
        g.run(g.service->onStrand([&](Service& s) { s.pruneUnwatchedSessions(g.clock.now()); }));
        const auto st = g.state();
        EXPECT_EQ(st.handled.size(), total == 500 ? 500u : 0u);
        EXPECT_EQ(st.handledAcks.size(), total == 500 ? 500u : 0u);
    }
    bridgeSession("s1");
    bridgeSession("s2");
    h.postInbox("s1", "direct|s1", h.watchedInbox({}));
    h.postInbox("s2", "direct|s2", h.watchedInbox({}));
    h.tick();
    h.clock.advance(std::chrono::seconds(31));
    h.postInbox("s2", "direct|s2", h.watchedInbox({}));
    h.tick();
    // s1's stamp is 31 s old and no longer watched, but its record stays until a whole day has
    // passed.
    EXPECT_EQ(h.state().published.size(), 2u);
    // s1 was last watched 86400 s + 1 before this pass, s2 less long ago.
    h.clock.advance(std::chrono::seconds(86400 - 31 + 1));
    // The clock stands at 86 401 s. s1 was last watched at 0 and is one second over the day; s2
    // was watched at 31 s, so its age is 86 370 s and it stays.
    h.tick();
    const auto st = h.state();
    EXPECT_FALSE(st.published.contains("s1"));
    EXPECT_FALSE(st.lastWatchAt.contains("s1"));
    EXPECT_FALSE(st.acks.contains("s1"));
    EXPECT_TRUE(st.published.contains("s2"));
    EXPECT_TRUE(st.lastWatchAt.contains("s2"));
}

TEST_F(TickTest, SlowPassesReachTheDiagnosticsRing) {
    bridgeSession("s1");
    h.postInbox("s1", "direct|s1", h.watchedInbox({}));
    // Counts the ring's terminal.tick entries alone, so other diagnostics cannot disturb the
    // numbers.
    auto events = [&] {
        int n = 0;
        for (const auto& e : h.diagnostics->events())
            n += e.kind == "terminal.tick";
        return n;
    };
    // Every relay call takes 300 ms: the first pass of the window, over a second, is recorded.
    h.kvDelay = Ms(300);
    h.tick();
    // Asserted first, because the event count proves nothing unless the pass really lasted a
    // second.
    ASSERT_GE(h.service->lastTickMilliseconds(), 1000);
    EXPECT_EQ(events(), 1);
    // With no relay delay the pass is neither slow nor a new maximum, so the count stays at 1.
    h.kvDelay = Ms(0);
    h.tick();
    EXPECT_EQ(events(), 1);
    // A new maximum of a second or more is recorded again.
    h.kvDelay = Ms(3000);
    h.tick();
    EXPECT_GE(h.service->lastTickMilliseconds(), 3000);
    EXPECT_EQ(events(), 2);
}

} // namespace
} // namespace zentrova::app
