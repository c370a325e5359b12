// Handoff requests, sends with attachments, file requests and the screen watchers of the inject service.

// g++ 12 misreads asio's coroutine frame allocator here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "app/Inject/Handoff/TerminalHandoff.hpp"
#include "app/Inject/Service/TerminalInjectServiceHandoffAdapter.hpp"
#include "app/tests/TerminalInjectServiceTestSupport.hpp"
#include "kit/Files/TerminalAttachmentTransfer.hpp"
#include "kit/Files/TerminalFileRequest.hpp"
#include "kit/Files/TerminalFileResult.hpp"
#include "kit/Files/TerminalFileTransfer.hpp"
#include "kit/SessionCrypto.hpp"
#include "kit/tests/ScriptedAttachmentTransport.hpp"
#include "platform/Files.hpp"
#include "platform/Json.hpp"
#include "platform/runtime/TransferBootClock.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace zentrova::app {
namespace {

using namespace test;
using Ack = kit::TerminalInjectAck;
using Kind = kit::TerminalInjectRequest::Kind;
using State = kit::TerminalInjectState;
using Service = TerminalInjectService;
using Handoff = TerminalInjectServiceHandoff;
using Transport = kit::testsupport::ScriptedAttachmentTransport;

struct WorkTest : ::testing::Test {
    ServiceHarness h;
    const std::string key = "direct|s1";
    TerminalInjectTarget target{"11111111-2222-3333-4444-555555555555", "/tmp", TerminalAgent::claude(),
                                std::nullopt};

    std::vector<Ack> acks() { return h.state().acks["s1"]; }
    std::string outcome(const std::string& id) {
        for (const auto& a : acks())
            if (a.id == id && !a.isHeld())
                return std::string(kit::terminalInjectAckResultNames.name(a.result)) +
                       (a.reason ? ":" + *a.reason : "");
        return "none";
    }
    void request(kit::TerminalInjectRequest r) {
        h.run(h.service->onStrand([r, this](Service& s) { s.handleHandoffRequest(r, "s1", target); }));
    }
    kit::TerminalInjectRequest handoff(std::string id, std::int64_t ageMs = 0) {
        auto r = h.request(std::move(id), Kind::handoff, ageMs);
        r.waitForIdle = true;
        return r;
    }
};

TEST_F(WorkTest, HandoffsJoinCancelAndFinishWithOneAckPerRequest) {
    h.handoff->phases = {Handoff::Phase::waitingIdle};
    request(handoff("h1"));
    request(handoff("h2"));
    EXPECT_EQ(outcome("h1"), "none");
    auto st = h.state();
    EXPECT_EQ(st.handoffs.at("s1").requestIds, (std::vector<std::string>{"h1", "h2"}));
    EXPECT_EQ(st.handoffs.at("s1").phase, std::optional(Handoff::Phase::waitingIdle));
    EXPECT_TRUE(st.dirty.contains("s1"));
    kit::TerminalInjectStatus doc;
    h.run(h.service->onStrand([&](Service& s) { doc = s.makeStatus("s1", {}, std::nullopt); }));
    ASSERT_TRUE(doc.handoff);
    EXPECT_EQ(doc.handoff->requestId, "h1");

    auto cancel = h.request("c1", Kind::handoffCancel);
    cancel.text = "h1";
    request(cancel);
    EXPECT_EQ(outcome("c1"), "sent");
    h.advance(Ms(3000));
    EXPECT_FALSE(h.handoff->stoppedByCancel); // h2 still wants it

    h.handoff->result = Handoff::Result::succeeded("new-session");
    h.advance(Ms(2000));
    EXPECT_EQ(outcome("h1"), "sent");
    EXPECT_EQ(outcome("h2"), "sent");
    EXPECT_EQ(acks()[0].sessionId, std::optional<std::string>("new-session"));
    st = h.state();
    EXPECT_FALSE(st.handoffs.contains("s1"));
    EXPECT_EQ(st.handedOff.at("s1").newSessionId, "new-session");
    EXPECT_EQ(h.handedOffIds, std::vector<std::string>{target.claudeSessionId});

    request(handoff("h3"));
    EXPECT_EQ(outcome("h3"), "sent:already-handed-off");
    EXPECT_EQ(h.handoff->performs, 1);
}

TEST_F(WorkTest, HandoffRefusalsAndTheWatchLimit) {
    request(handoff("old", 60'001));
    EXPECT_EQ(outcome("old"), "refused:expired");
    h.command->program = "relative/node";
    request(handoff("unsafe"));
    EXPECT_EQ(outcome("unsafe"), "refused:no-runtime");
    h.command.reset();
    request(handoff("none"));
    EXPECT_EQ(outcome("none"), "refused:no-runtime");
    EXPECT_EQ(h.handoff->performs, 0);

    // Waiting for the agent: the phone's watch stamp moves the limit on; without it the handoff gives up.
    ServiceHarness g;
    g.run(g.service->onStrand(
        [&](Service& s) { s.handleHandoffRequest(g.request("w", Kind::handoff), "s1", target); }));
    g.advance(Ms(50'000));
    g.process(g.inboxEntry("s1", key, g.watchedInbox({})), g.oneSession());
    g.advance(Ms(50'000));
    EXPECT_FALSE(g.handoff->stoppedByCancel);
    g.advance(Ms(12'000));
    EXPECT_TRUE(g.handoff->stoppedByCancel);
    const auto list = g.state().acks.at("s1");
    EXPECT_EQ(list.front().reason, std::optional<std::string>("cancelled"));

    ServiceHarness f;
    f.handoff->result = Handoff::Result::failed("exit-timeout", true);
    f.run(f.service->onStrand(
        [&](Service& s) { s.handleHandoffRequest(f.request("x", Kind::handoff), "s1", target); }));
    f.advance(Ms(500));
    const auto failed = f.state().acks.at("s1").front();
    EXPECT_EQ(failed.result, Ack::Result::failed);
    EXPECT_EQ(failed.restored, std::optional<bool>(true));
}

struct FilesTest : WorkTest {
    std::shared_ptr<Transport> relay = std::make_shared<Transport>();
    Service::AttachmentContext context() {
        return Service::AttachmentContext{*h.context, "s1", h.encryptor(key), relay};
    }
    kit::TerminalInjectAttachment upload(const std::string& name, const std::string& content) {
        kit::TerminalInjectAttachment a;
        h.run([](auto relayCopy, auto crypto, std::string n, std::string c,
                 kit::TerminalInjectAttachment* out) -> platform::Async<void> {
            auto up = kit::TerminalFileTransfer::upload(
                platform::Bytes(c.begin(), c.end()), n, "s1", crypto, *relayCopy,
                kit::AttachmentTiming{&platform::TransferBootClock::shared(),
                                      &platform::SystemSleeper::shared()});
            *out = co_await std::move(up);
            out->name = n;
            out->mime = "image/png";
        }(relay, kit::SessionCrypto(h.encryptor(key)), name, content, &a));
        return a;
    }
    TerminalInjectOutcome sendFiles(std::vector<kit::TerminalInjectAttachment> files, std::string cwd) {
        auto r = h.send("a1", "look at this");
        r.attachments = files;
        auto t = target;
        t.cwd = std::move(cwd);
        TerminalInjectOutcome out;
        auto ctx = context();
        h.run(h.service->onStrandAsync([&, r, t, ctx](Service& s) -> platform::Async<void> {
            auto sending = s.sendWithAttachments(r, *r.attachments, t, ctx, true);
            out = co_await std::move(sending);
        }));
        return out;
    }
    Ack file(kit::TerminalInjectRequest r, std::string root, bool withTransport = true) {
        auto ctx = context();
        if (!withTransport)
            ctx.attachmentTransport = nullptr;
        Ack out;
        h.run(h.service->onStrandAsync([&, r, root, ctx](Service& s) -> platform::Async<void> {
            auto serving = s.handleFileRequest(r, root, ctx);
            out = co_await std::move(serving);
        }));
        return out;
    }
};

TEST_F(FilesTest, AttachmentsAreCheckedInOrderThenSavedAndMentioned) {
    testing::TempDir project;
    std::vector<kit::TerminalInjectAttachment> eleven(
        11, kit::TerminalInjectAttachment{"a.png", "image/png", 3, {"r"}});
    EXPECT_EQ(sendFiles(eleven, project.path().string()),
              TerminalInjectOutcome::refused("attachment-too-many"));
    auto bad = std::vector<kit::TerminalInjectAttachment>(3, eleven[0]);
    bad[2].name = "a.exe";
    EXPECT_EQ(sendFiles(bad, project.path().string()), TerminalInjectOutcome::refused("attachment-type"));
    EXPECT_TRUE(relay->calls.empty());
    EXPECT_EQ(h.injector->observes, 0);

    const auto good = upload("shot.png", "PNGDATA");
    h.injector->screen.state = State::busy;
    EXPECT_EQ(sendFiles({good}, project.path().string()), TerminalInjectOutcome::refused("state:busy"));
    h.injector->screen.state = State::draft;
    relay->calls.clear();
    {
        auto r = h.send("a1", "x");
        auto ctx = context();
        ctx.attachmentTransport = nullptr;
        TerminalInjectOutcome out;
        h.run(h.service->onStrandAsync([&](Service& s) -> platform::Async<void> {
            auto sending = s.sendWithAttachments(r, {good}, target, ctx, true);
            out = co_await std::move(sending);
        }));
        EXPECT_EQ(out, TerminalInjectOutcome::failed("attachment-transport"));
    }

    // The injector refuses: the saved file goes again. It types: the file stays, mentioned.
    h.injector->outcomes = {TerminalInjectOutcome::refused("draft"), TerminalInjectOutcome::sent()};
    EXPECT_EQ(sendFiles({good}, project.path().string()), TerminalInjectOutcome::refused("draft"));
    const auto inbox = project.path() / ".zentrova" / "inbox";
    auto count = [&] {
        std::error_code e;
        return std::distance(std::filesystem::directory_iterator(inbox, e),
                             std::filesystem::directory_iterator());
    };
    EXPECT_EQ(count(), 0);
    EXPECT_EQ(sendFiles({good}, project.path().string()), TerminalInjectOutcome::sent());
    EXPECT_EQ(count(), 1);
    const auto typed = h.injector->texts.back();
    EXPECT_TRUE(typed.starts_with("look at this\n@.zentrova/inbox/")) << typed;
    const auto marker = *h.injector->markers.back();
    EXPECT_EQ(marker.size(), 32u);
    EXPECT_TRUE(typed.ends_with(marker));

    // A chunk sealed under another key does not open.
    auto foreign = good;
    const auto otherKey = std::make_shared<kit::DataKeySessionEncryptor>(platform::Bytes(32, 0x55));
    h.run([](auto relayCopy, auto crypto, kit::TerminalInjectAttachment* out) -> platform::Async<void> {
        auto up =
            kit::TerminalFileTransfer::upload(platform::Bytes(4, 1), "x.png", "s1", crypto, *relayCopy,
                                              kit::AttachmentTiming{&platform::TransferBootClock::shared(),
                                                                    &platform::SystemSleeper::shared()});
        *out = co_await std::move(up);
        out->name = "x.png";
    }(relay, kit::SessionCrypto(otherKey), &foreign));
    EXPECT_EQ(sendFiles({foreign}, project.path().string()),
              TerminalInjectOutcome::failed("attachment-decrypt"));
    auto elsewhere = good;
    elsewhere.refs = {"sessions/other/attachments/blob-1"};
    EXPECT_EQ(sendFiles({elsewhere}, project.path().string()),
              TerminalInjectOutcome::failed("attachment-download"));
}

TEST_F(FilesTest, FileRequestsFollowTheCheckOrder) {
    testing::TempDir project;
    const auto root = project.path().string();
    platform::Files::writeAtomically(project.path() / "notes.txt", "v1", {0644});
    std::filesystem::create_directories(project.path() / ".git");

    auto expired = h.request("e", Kind::fileRead, 60'001);
    EXPECT_EQ(file(expired, root).reason, std::optional<std::string>("expired"));
    EXPECT_EQ(file(h.request("n", Kind::fileRead), root).reason, std::optional<std::string>("empty"));
    const auto read = h.request("r", Kind::fileRead);
    auto withPath = [&](kit::TerminalInjectRequest r, std::string path,
                        std::optional<std::string> hash = std::nullopt,
                        std::optional<kit::TerminalInjectAttachment> content = std::nullopt) {
        r.file = kit::TerminalInjectFileRecord::of(
            platform::Json(kit::TerminalFileRequest{std::move(path), std::move(hash), std::move(content)}));
        return r;
    };
    const auto noTransport = file(withPath(read, "notes.txt"), root, false);
    EXPECT_EQ(noTransport.result, Ack::Result::failed);
    EXPECT_EQ(noTransport.reason, std::optional<std::string>("attachment-transport"));

    const auto done = file(withPath(read, "notes.txt"), root);
    ASSERT_EQ(done.result, Ack::Result::sent);
    const auto result = done.file->object().get<kit::TerminalFileResult>();
    EXPECT_EQ(result.stamp.size, 2);
    ASSERT_TRUE(result.content);

    const auto write = h.request("w", Kind::fileWrite);
    EXPECT_EQ(file(withPath(write, "notes.txt"), root).reason, std::optional<std::string>("empty"));
    const auto content = upload("notes.txt", "v2");
    relay->calls.clear();
    EXPECT_EQ(file(withPath(write, "../x.txt", std::nullopt, content), root).reason,
              std::optional<std::string>("file-outside-project"));
    EXPECT_EQ(file(withPath(write, ".git/config", std::nullopt, content), root).reason,
              std::optional<std::string>("file-protected"));
    EXPECT_TRUE(relay->calls.empty());
    const auto conflict = file(withPath(write, "notes.txt", std::string(64, '0'), content), root);
    EXPECT_EQ(conflict.reason, std::optional<std::string>("file-conflict"));
    EXPECT_EQ(conflict.file->object().get<kit::TerminalFileResult>().stamp.hash, result.stamp.hash);
    EXPECT_EQ(*platform::Files::read(project.path() / "notes.txt"), "v1");

    const auto written = file(withPath(write, "notes.txt", result.stamp.hash, content), root);
    ASSERT_EQ(written.result, Ack::Result::sent);
    EXPECT_EQ(*platform::Files::read(project.path() / "notes.txt"), "v2");
    const auto st = h.state();
    EXPECT_TRUE(st.dirty.contains("s1"));
    EXPECT_EQ(st.fileStamps.at(std::string("s1") + '\0' + "notes.txt").size, 2);

    // Watched stamps: the first eight paths, none for an empty list, absent for outside paths.
    std::optional<std::vector<kit::TerminalFileStamp>> stamps, none;
    std::vector<std::string> paths{"notes.txt", "notes.txt", "../etc/passwd"};
    for (int i = 0; i < 7; ++i)
        paths.push_back("p" + std::to_string(i));
    h.run(h.service->onStrand([&](Service& s) {
        stamps = s.watchedStamps("s1", root, paths);
        none = s.watchedStamps("s1", root, std::vector<std::string>{});
    }));
    ASSERT_TRUE(stamps);
    EXPECT_EQ(stamps->size(), 8u);
    EXPECT_EQ((*stamps)[1].hash, (*stamps)[0].hash);
    EXPECT_FALSE((*stamps)[2].exists);
    EXPECT_FALSE((*stamps)[2].hash);
    EXPECT_FALSE(none);
}

TEST_F(WorkTest, WatchersPushOncePerChoiceAndApprovalsAfterTwoPasses) {
    h.scanner->items = {{"q", "agent-q", "/w", 1, "pts/1", "claude", false},
                        {"owned", "agent-o", "/w", 2, "pts/2", "claude", false},
                        {"codex", "agent-c", "/w", 3, "pts/3", "codex", true},
                        {"odd", "agent-x", "/w", 4, "pts/4", "unknown-agent", true}};
    h.run(h.service->onStrandAsync([&](Service& s) { return s.refreshBridge(*h.context, h.seed(), h.kv); }));
    h.daemonOwned = {"agent-o"};
    h.injector->statuses = std::map<std::string, ClaudeLiveStatus>{{"agent-q", {"waiting", 1, std::nullopt}},
                                                                   {"agent-o", {"waiting", 1, std::nullopt}}};
    kit::TerminalInjectChoice choice;
    choice.id = "c-1";
    TerminalObservation asking;
    asking.choice = choice;
    h.injector->screenBySession["agent-q"] = asking;
    h.injector->screenBySession["agent-o"] = asking;
    TerminalObservation approval;
    approval.state = State::waitingApproval;
    approval.options = {kit::TerminalInjectOption{}};
    h.injector->screenBySession["agent-c"] = approval;
    h.injector->screenBySession["agent-x"] = approval;
    auto watch = [&] {
        h.run(h.service->onStrandAsync([](Service& s) -> platform::Async<void> {
            auto choices = s.watchChoices();
            co_await std::move(choices);
            auto approvals = s.watchScreenApprovals();
            co_await std::move(approvals);
        }));
        h.clock.advance(std::chrono::seconds(6));
    };
    auto pushes = [&](watch::PlainPushKind kind) {
        int n = 0;
        for (const auto& p : h.push->sent)
            n += p.kind == kind;
        return n;
    };
    for (int i = 0; i < 10; ++i)
        watch();
    EXPECT_EQ(pushes(watch::PlainPushKind::question), 1);
    EXPECT_EQ(h.push->sent.front().sessionId, "q");
    EXPECT_EQ(pushes(watch::PlainPushKind::permission), 1);
    for (const auto& p : h.push->sent)
        EXPECT_NE(p.sessionId, "odd");

    // A new choice id pushes again; leaving the waiting state and coming back with the same one too.
    choice.id = "c-2";
    asking.choice = choice;
    h.injector->screenBySession["agent-q"] = asking;
    watch();
    EXPECT_EQ(pushes(watch::PlainPushKind::question), 2);
    (*h.injector->statuses)["agent-q"].state = "idle";
    watch();
    (*h.injector->statuses)["agent-q"].state = "waiting";
    watch();
    EXPECT_EQ(pushes(watch::PlainPushKind::question), 3);

    // The approval prompt must leave the screen for a pass before it is announced again.
    h.injector->screenBySession["agent-c"] = TerminalObservation{};
    watch();
    h.injector->screenBySession["agent-c"] = approval;
    watch();
    EXPECT_EQ(pushes(watch::PlainPushKind::permission), 1);
    watch();
    EXPECT_EQ(pushes(watch::PlainPushKind::permission), 2);
}

} // namespace
} // namespace zentrova::app

namespace zentrova::app {
namespace {

TEST(TerminalInjectServiceHandoffAdapterTest, HandoffResultsKeepTheirReasonsAndRestoredFlag) {
    using R = TerminalInjectServiceHandoff::Result;
    EXPECT_EQ(TerminalInjectServiceHandoffAdapter::convert(HandoffResult::handedOff("new")),
              R::succeeded("new"));
    EXPECT_EQ(TerminalInjectServiceHandoffAdapter::convert(HandoffResult::refused("draft")),
              R::refused("draft"));
    EXPECT_EQ(TerminalInjectServiceHandoffAdapter::convert(HandoffResult::failed("exit-timeout", true)),
              R::failed("exit-timeout", true));
}

} // namespace
} // namespace zentrova::app
