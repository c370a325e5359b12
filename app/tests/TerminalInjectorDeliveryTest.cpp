#include "app/Inject/Injector/TerminalInjector.hpp"
#include "app/tests/InjectorScreens.hpp"
#include "app/tests/InjectorTestSupport.hpp"
#include "platform/runtime/MainQueue.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace zentrova::app {
namespace {

using test::busyScreen;
using test::draftScreen;
using test::idleScreen;
using test::InjectorHarness;
using test::popupScreen;
using test::ScriptedHost;
using test::ScriptedLauncher;
using Call = ScriptedHost::Call;
using Outcome = TerminalInjectOutcome;
using std::chrono::seconds;

constexpr const char* deliverySession = "0b9f4c1e-5d2a-4e8b-9c3d-7a6b5c4d3e2f";

TerminalInjectTarget target(std::string cwd = "/work/proj", TerminalAgent agent = TerminalAgent::claude()) {
    return {deliverySession, std::move(cwd), std::move(agent), std::nullopt};
}

std::string deliveryPaste(const std::string& text) {
    return "\x1b[200~" + text + "\x1b[201~";
}

/// A Claude Code box behind a scripted host: raw clears empty it, a paste fills it, Return submits it
/// into the transcript above the box. Terminal.app's one "send" does all of that at once.
struct FakeClaude {
    std::shared_ptr<ScriptedHost> host;
    std::vector<std::string> transcript{"\u23FA Ready."};
    std::string box;

    explicit FakeClaude(std::shared_ptr<ScriptedHost> h, std::string draft = {})
        : host(std::move(h))
        , box(std::move(draft)) {
        host->onKeys = [this](const std::string& mode, const std::string& keys) { press(mode, keys); };
        draw();
    }
    void draw() const { host->show(box.empty() ? idleScreen(transcript) : draftScreen({box})); }
    void press(const std::string& mode, std::string keys) {
        if (keys.starts_with("\x0b") || keys.starts_with("\x05"))
            box.clear();
        while (keys.starts_with("\x0b") || keys.starts_with("\x05") || keys.starts_with("\x1b[3~") ||
               keys.starts_with("\x15") || keys.starts_with("\x7f"))
            keys.erase(0, keys.starts_with("\x1b[3~") ? 4 : 1);
        if (keys.starts_with("\x1b[200~")) {
            const auto end = keys.find("\x1b[201~");
            box = keys.substr(6, end - 6);
            while (!box.empty() && box.back() == ' ')
                box.pop_back();
        }
        if (mode == "send" && !box.empty()) {
            transcript.push_back("> " + box);
            box.clear();
        }
        draw();
    }
};

TEST(TerminalInjectorDeliveryTest, PreparesTheTextBeforeTyping) {
    // Few characters, many bytes: each acute accent joins the character before it.
    const auto accented = [](std::size_t accents) {
        std::string out = "see @a";
        for (std::size_t i = 0; i < accents; ++i)
            out += "\u0301";
        return out;
    };
    EXPECT_FALSE(TerminalInjector::tooLong(accented((65536 - 6) / 2)));
    EXPECT_TRUE(TerminalInjector::tooLong(accented((65536 - 6) / 2) + "."));
    EXPECT_FALSE(TerminalInjector::tooLong(std::string(4000, 'x')));
    const struct {
        const char* name;
        std::string text;
        std::optional<std::string> typed;
        Outcome outcome;
    } cases[] = {
        {"4000 characters", std::string(4000, 'x'), std::string(4000, 'x'), Outcome::sent()},
        {"4001 characters", std::string(4001, 'x'), std::nullopt, Outcome::refused("too-long")},
        {"100 KB in 6 characters", accented(50000), std::nullopt, Outcome::refused("too-long")},
        {"blanks only", " \t\n \n", std::nullopt, Outcome::refused("empty")},
        {"control characters",
         " a\rb\x1b"
         "c\td\ne\n",
         std::string("abc\td\ne"), Outcome::sent()},
    };
    for (const auto& c : cases) {
        auto host = std::make_shared<ScriptedHost>(TerminalHost::terminalApp);
        InjectorHarness h(host);
        h.probe->terminalAppRunning = true;
        h.runAgent();
        FakeClaude claude(host);
        EXPECT_EQ(h.run(h.injector->send(c.text, target(), false, std::nullopt, true)), c.outcome) << c.name;
        if (c.typed)
            EXPECT_EQ(host->calls, (std::vector<Call>{{"send", deliveryPaste(*c.typed)}})) << c.name;
        else
            EXPECT_TRUE(host->calls.empty()) << c.name;
    }
    auto host = std::make_shared<ScriptedHost>(TerminalHost::tmux);
    InjectorHarness h(host);
    EXPECT_EQ(
        h.run(h.injector->send("hi", target("/work/proj", TerminalAgent::dsh()), false, std::nullopt, true)),
        Outcome::refused("agent-read-only"));
}

TEST(TerminalInjectorDeliveryTest, HostRunsLeaveTheStrandFreeAndKeepTheirOrder) {
    // tmux and a user's draft: the clear, the paste, the box checks and Return each wait on a host run.
    auto host = std::make_shared<ScriptedHost>(TerminalHost::tmux);
    InjectorHarness h(host, nullptr, nullptr, InjectorHarness::Blocking::pool);
    h.runAgent();
    FakeClaude claude(host, "my own words");
    int runs = 0;
    int blockedStrand = 0;
    int strandBusy = 0;
    host->onRun = [&](const TerminalHostRequest&) {
        ++runs;
        // Where the blocking check objects: the injector's strand, or any main queue being drained.
        if (h.injector->isOnStrand() || platform::MainQueue::isDrainingAny())
            ++blockedStrand;
        // While tmux runs, other work on the strand goes on.
        auto ran = std::make_shared<std::atomic<bool>>(false);
        h.queue.post([ran] { *ran = true; });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (!*ran && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!*ran)
            ++strandBusy;
    };
    EXPECT_EQ(h.run(h.injector->send("hello", target(), false, std::nullopt, true)), Outcome::sent());
    EXPECT_EQ(host->calls, (std::vector<Call>{{"keys", TerminalInjector::rawClearSequence(1)},
                                              {"keys", deliveryPaste("hello")},
                                              {"send", ""}}));
    EXPECT_EQ(claude.transcript.back(), "> hello");
    EXPECT_GT(runs, 3);
    EXPECT_EQ(blockedStrand, 0);
    EXPECT_EQ(strandBusy, 0);
    EXPECT_EQ(h.run(h.injector->takeReplacedDraft(deliverySession)), "my own words");
}

TEST(TerminalInjectorDeliveryTest, ReplacesAUsersDraftOnlyWithRoomToHandItBack) {
    auto host = std::make_shared<ScriptedHost>(TerminalHost::tmux);
    InjectorHarness h(host);
    h.runAgent();
    FakeClaude claude(host, "my own words");
    EXPECT_EQ(h.run(h.injector->send("hello", target(), false, std::nullopt, false)),
              Outcome::refused("draft-manual"));
    EXPECT_TRUE(host->calls.empty());

    EXPECT_EQ(h.run(h.injector->send("hello", target(), false, std::nullopt, true)), Outcome::sent());
    EXPECT_EQ(host->calls, (std::vector<Call>{{"keys", TerminalInjector::rawClearSequence(1)},
                                              {"keys", deliveryPaste("hello")},
                                              {"send", ""}}));
    EXPECT_EQ(claude.transcript.back(), "> hello");
    EXPECT_EQ(h.run(h.injector->takeReplacedDraft(deliverySession)), "my own words");
    EXPECT_FALSE(h.run(h.injector->takeReplacedDraft(deliverySession)));

    // A draft this injector typed itself is replaced without being kept, even under a popup.
    host->onKeys = nullptr;
    host->screens = {popupScreen("hello"), idleScreen(), draftScreen({"again"}), busyScreen()};
    host->calls.clear();
    host->onKeys = [&](const std::string& mode, const std::string&) {
        if (mode == "send")
            host->show(busyScreen());
    };
    EXPECT_EQ(h.run(h.injector->send("again", target(), false, std::nullopt, true)), Outcome::sent());
    EXPECT_FALSE(h.run(h.injector->takeReplacedDraft(deliverySession)));
}

TEST(TerminalInjectorDeliveryTest, KeepsTheReplacedDraftWhenTheBoxWasEmptiedBeforeTheTypingFailed) {
    // tmux: the clear went out as its own call, then the paste failed; the draft is gone from the box
    // and must still reach the phone.
    auto host = std::make_shared<ScriptedHost>(TerminalHost::tmux);
    InjectorHarness h(host);
    h.runAgent();
    FakeClaude claude(host, "my own words");
    host->replies = {std::string("SENT"), TerminalScriptError::failed("pane gone")};
    EXPECT_EQ(h.run(h.injector->send("hello", target(), false, std::nullopt, true)),
              Outcome::failed("script"));
    EXPECT_TRUE(claude.box.empty());
    EXPECT_EQ(h.run(h.injector->takeReplacedDraft(deliverySession)), "my own words");

    // Terminal.app types the clear and the paste in one call: when it fails nothing was replaced.
    auto app = std::make_shared<ScriptedHost>(TerminalHost::terminalApp);
    InjectorHarness t(app);
    t.probe->terminalAppRunning = true;
    t.runAgent();
    FakeClaude other(app, "my own words");
    app->replies = {std::string("TAB NOT FOUND")};
    EXPECT_EQ(t.run(t.injector->send("hello", target(), false, std::nullopt, true)),
              Outcome::failed("send:TAB NOT FOUND"));
    EXPECT_FALSE(t.run(t.injector->takeReplacedDraft(deliverySession)));
}

TEST(TerminalInjectorDeliveryTest, DecidesFromTheBoxBeforeTyping) {
    auto host = std::make_shared<ScriptedHost>(TerminalHost::tmux);
    InjectorHarness h(host);
    h.runAgent();

    // The box already holds the message (a lost acknowledgement): Return only.
    FakeClaude claude(host, "fix it");
    EXPECT_EQ(h.run(h.injector->send("fix it", target(), false, std::nullopt, true)), Outcome::sent());
    EXPECT_EQ(host->calls, (std::vector<Call>{{"send", ""}}));
    EXPECT_EQ(h.run(h.injector->memory()).lastTypedText.at("pts/2"), "fix it");

    // The same screen again: nothing is typed twice.
    host->calls.clear();
    claude.draw();
    const auto seen = h.run(h.injector->observe(target()));
    EXPECT_EQ(h.run(h.injector->send("next", target(), false, std::nullopt, true)), Outcome::sent());
    claude.transcript.pop_back();
    claude.draw();
    ASSERT_EQ(h.run(h.injector->observe(target())).screenHash, seen.screenHash);
    host->calls.clear();
    EXPECT_EQ(h.run(h.injector->send("next", target(), false, std::nullopt, true)),
              Outcome::refused("already-sent"));
    EXPECT_TRUE(host->calls.empty());

    // A draft too long to hand back stays where it is.
    host->onKeys = nullptr;
    host->show(draftScreen({std::string(20001, 'd')}));
    host->calls.clear();
    EXPECT_EQ(h.run(h.injector->send("next", target(), false, std::nullopt, true)),
              Outcome::refused("draft-too-long"));
    EXPECT_TRUE(host->calls.empty());

    // A collapsed paste that no typing of ours produced.
    host->onKeys = nullptr;
    host->show(draftScreen({"[Pasted text #2 +4 lines]"}));
    EXPECT_EQ(h.run(h.injector->send("1\n2\n3\n4\n5", target(), false, std::nullopt, true)),
              Outcome::failed("placeholder-unverified"));

    // Our own text queued while the agent works.
    h.registry->statuses =
        std::map<std::string, ClaudeLiveStatus>{{deliverySession, {"busy", 1, std::nullopt}}};
    host->show(draftScreen({"ne xt"}));
    EXPECT_EQ(h.run(h.injector->send("other", target(), false, std::nullopt, true)),
              Outcome::refused("queued-ours"));
}

TEST(TerminalInjectorDeliveryTest, OurCollapsedPasteMustLeaveTheBox) {
    const std::string text = "one\ntwo\nthree\nfour\nfive";
    for (const auto& [number, outcome] : {std::pair{"3", Outcome::failed("still-in-box")},
                                          std::pair{"4", Outcome::failed("placeholder-unverified")}}) {
        auto host = std::make_shared<ScriptedHost>(TerminalHost::tmux);
        InjectorHarness h(host);
        h.runAgent();
        const std::string left = std::string("[Pasted text #") + number + " +4 lines]";
        host->screens = {idleScreen(), draftScreen({"[Pasted text #3 +4 lines]"}), busyScreen({left})};
        EXPECT_EQ(h.run(h.injector->send(text, target(), false, std::nullopt, true)), outcome) << number;
        const auto memory = h.run(h.injector->memory());
        // The paste number stays while our paste is still in the box.
        EXPECT_EQ(memory.ownPasteNumber.contains("pts/2"), outcome.reason == "still-in-box") << number;
    }
}

TEST(TerminalInjectorDeliveryTest, InAPaneTheVerificationPollsAfterItsFixedPauseWithoutLookingForAPaste) {
    // Typing into a pane read the box before Return and found no collapsed paste: after Return the
    // first look is the first poll, 0.3 s later, and the agent echoing the text decides it.
    auto host = std::make_shared<ScriptedHost>(TerminalHost::tmux);
    InjectorHarness h(host);
    h.runAgent();
    FakeClaude claude(host);
    int looksAtReturn = -1;
    auto returnedAt = h.clock.now();
    host->onKeys = [&, press = host->onKeys](const std::string& mode, const std::string& keys) {
        press(mode, keys);
        if (mode == "send" && keys.empty()) {
            looksAtReturn = host->looks;
            returnedAt = h.clock.now();
        }
    };
    EXPECT_EQ(h.run(h.injector->send("fix the test", target(), false, std::nullopt, true)), Outcome::sent());
    ASSERT_GE(looksAtReturn, 0);
    EXPECT_EQ(host->looks - looksAtReturn, 1);
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(h.clock.now() - returnedAt).count(), 300);
    EXPECT_FALSE(h.run(h.injector->memory()).ownPasteNumber.contains("pts/2"));
}

TEST(TerminalInjectorDeliveryTest, APopupThatBlockedTheExtraReturnIsTheReason) {
    auto host = std::make_shared<ScriptedHost>(TerminalHost::tmux);
    InjectorHarness h(host);
    h.runAgent();
    host->screens = {idleScreen(), draftScreen({"/rev"}), popupScreen("/rev")};
    EXPECT_EQ(h.run(h.injector->send("/rev", target(), false, std::nullopt, true)),
              Outcome::failed("popup-open"));
    EXPECT_TRUE(h.run(h.injector->memory()).popupBlocked.empty());
}

TEST(TerminalInjectorDeliveryTest, ANoticeIsDismissedOnceOrBlocksTheMessage) {
    const std::string notice = "\u23FA Done.\nYou've used 90% of your weekly limit\nPress Enter to continue";
    auto host = std::make_shared<ScriptedHost>(TerminalHost::tmux);
    InjectorHarness h(host);
    h.runAgent();
    host->show(notice);
    h.run(h.injector->observe(target()));
    FakeClaude claude(host);
    host->show(notice);
    EXPECT_EQ(h.run(h.injector->send("hello", target(), false, std::nullopt, true)), Outcome::sent());
    EXPECT_EQ(host->calls.front(), (Call{"send", ""}));
    EXPECT_EQ(claude.transcript.back(), "> hello");

    host->onKeys = nullptr;
    host->show(notice);
    host->calls.clear();
    EXPECT_EQ(h.run(h.injector->send("hello", target(), false, std::nullopt, true)),
              Outcome::refused("prompt-blocked"));
    EXPECT_EQ(host->calls, (std::vector<Call>{{"send", ""}}));
}

// --- reopen ---

struct Reopening {
    std::shared_ptr<ScriptedHost> host = std::make_shared<ScriptedHost>(TerminalHost::tmux);
    std::shared_ptr<ScriptedLauncher> launcher = std::make_shared<ScriptedLauncher>();
    InjectorHarness h{host, launcher};

    Reopening() {
        // Something runs, but nothing resumes or names the session.
        h.probe->table = std::vector<ProcessTableRow>{
            {1, 0, "??", "/sbin/init"}, {10, 1, "??", "/usr/bin/tmux"}, {40, 10, "pts/2", "bash"}};
    }
};

TEST(TerminalInjectorReopenTest, OpensAWindowWithTheResumeLineAndTypesOnceTheAgentIsUp) {
    Reopening r;
    FakeClaude claude(r.host);
    r.launcher->onOpen = [&] { r.h.runAgent(); };
    EXPECT_EQ(r.h.run(r.h.injector->sendReopening("hello", target(), false, 60)), Outcome::sent());
    const std::string resume = *TerminalAgent::claude().resumeCommand(deliverySession);
    EXPECT_EQ(r.launcher->opened, std::vector<std::string>{"cd '/work/proj' && " + resume});
    EXPECT_EQ(r.launcher->directories, std::vector<std::string>{"/work/proj"});
    EXPECT_EQ(claude.transcript.back(), "> hello");
    // The agent came up outside the wrapper.
    EXPECT_TRUE(r.h.run(r.h.injector->takeUnwrappedReopen(deliverySession)));
    EXPECT_FALSE(r.h.run(r.h.injector->takeUnwrappedReopen(deliverySession)));
    EXPECT_TRUE(r.h.run(r.h.injector->memory()).reopensInFlight.empty());

    EXPECT_EQ(TerminalInjector::reopenCommandLine("/tmp/it's", "claude --resume x"),
              "cd '/tmp/it'\\''s' && claude --resume x");
}

TEST(TerminalInjectorReopenTest, ReusesAWindowOpenedLessThanTwoMinutesAgo) {
    Reopening r;
    EXPECT_EQ(r.h.run(r.h.injector->sendReopening("hello", target(), false, 0)),
              Outcome::failed("reopen-timeout"));
    EXPECT_EQ(r.launcher->opened.size(), 1u);
    r.h.sleeper.advance(seconds(119));
    EXPECT_EQ(r.h.run(r.h.injector->sendReopening("hello", target(), false, 0)),
              Outcome::failed("reopen-timeout"));
    EXPECT_EQ(r.launcher->opened.size(), 1u);
    r.h.sleeper.advance(seconds(1));
    r.h.run(r.h.injector->sendReopening("hello", target(), false, 0));
    EXPECT_EQ(r.launcher->opened.size(), 2u);
}

TEST(TerminalInjectorReopenTest, TwoRequestsForOneClosedSessionOpenOneWindow) {
    Reopening r;
    FakeClaude claude(r.host);
    r.launcher->running = false;
    r.launcher->runsAfterQuestions = 2;
    r.launcher->onOpen = [&] { r.h.runAgent(); };
    std::optional<Outcome> first;
    std::optional<Outcome> second;
    auto a =
        std::make_shared<platform::Async<Outcome>>(r.h.injector->sendReopening("first", target(), false, 60));
    auto b = std::make_shared<platform::Async<Outcome>>(
        r.h.injector->sendReopening("second", target(), false, 60));
    platform::Runtime::spawn(r.h.queue.executor(),
                             [a, &first]() -> platform::Async<void> { first = co_await std::move(*a); });
    platform::Runtime::spawn(r.h.queue.executor(),
                             [b, &second]() -> platform::Async<void> { second = co_await std::move(*b); });
    for (int i = 0; i < 2000 && !(first && second); ++i) {
        r.h.queue.drain();
        r.h.sleeper.advance(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(first && second);
    EXPECT_EQ(*first, Outcome::sent());
    EXPECT_EQ(*second, Outcome::sent());
    EXPECT_EQ(r.launcher->launches, 1);
    EXPECT_EQ(r.launcher->opened.size(), 1u);
    EXPECT_EQ(std::count(claude.transcript.begin(), claude.transcript.end(), "> first"), 1);
    EXPECT_EQ(std::count(claude.transcript.begin(), claude.transcript.end(), "> second"), 1);
}

TEST(TerminalInjectorReopenTest, RefusesOrFailsWithoutOpeningAWindow) {
    const struct {
        const char* name;
        std::function<void(Reopening&)> setUp;
        Outcome outcome;
    } cases[] = {
        {"a read-only agent", [](Reopening&) {}, Outcome::refused("cannot-resume")},
        {"the directory is gone", [](Reopening& r) { r.h.missingDirectories.insert("/work/proj"); },
         Outcome::refused("cwd-missing")},
        {"the terminal never starts", [](Reopening& r) { r.launcher->running = false; },
         Outcome::refused("terminal-not-running")},
        {"control refused",
         [](Reopening& r) { r.launcher->openError = TerminalScriptError::notAuthorized(); },
         Outcome::refused("not-authorized")},
        {"the open failed", [](Reopening& r) { r.launcher->openError = TerminalScriptError::timedOut(); },
         Outcome::failed("open-script")},
        {"a live process names the session",
         [](Reopening& r) {
             r.h.probe->table->push_back(
                 {77, 40, "pts/5", std::string("claude --resume ") + deliverySession});
         },
         Outcome::failed("already-running")},
        {"no process listing", [](Reopening& r) { r.h.probe->table.reset(); },
         Outcome::failed("scan-unknown")},
    };
    for (const auto& c : cases) {
        Reopening r;
        c.setUp(r);
        const auto agent =
            std::string(c.name) == "a read-only agent" ? TerminalAgent::dsh() : TerminalAgent::claude();
        EXPECT_EQ(r.h.run(r.h.injector->sendReopening("hello", target("/work/proj", agent), false, 60)),
                  c.outcome)
            << c.name;
        EXPECT_TRUE(r.launcher->opened.empty()) << c.name;
        const auto memory = r.h.run(r.h.injector->memory());
        EXPECT_TRUE(memory.reopensInFlight.empty()) << c.name;
        EXPECT_TRUE(memory.openedAt.empty()) << c.name;
    }
    Reopening r;
    r.launcher->running = false;
    r.h.run(r.h.injector->sendReopening("hello", target(), false, 60));
    EXPECT_EQ(r.launcher->launches, 1);
}

TEST(TerminalInjectorReopenTest, TypesIntoAPlainReopenedProcessDirectly) {
    Reopening r;
    FakeClaude claude(r.host);
    r.launcher->onOpen = [&] {
        r.h.probe->processes = {
            {50, "pts/2", std::string("claude --resume ") + deliverySession, "/work/proj", false}};
        r.h.probe->ttyRows = {{50, 50, 50, "+", "/usr/bin/claude", "claude"}};
    };
    EXPECT_EQ(r.h.run(r.h.injector->sendReopening("hello", target(), false, 60)), Outcome::sent());
    EXPECT_EQ(claude.transcript.back(), "> hello");
    EXPECT_TRUE(r.h.run(r.h.injector->memory()).unwrappedReopens.contains(deliverySession));

    // The plain process loses its terminal: the reopen fails and the session leaves the set.
    Reopening gone;
    gone.launcher->onOpen = [&] {
        gone.h.probe->processes = {
            {50, "pts/2", std::string("claude --resume ") + deliverySession, "/work/proj", false}};
    };
    gone.host->show(std::string());
    gone.host->screens.clear();
    EXPECT_EQ(gone.h.run(gone.h.injector->sendReopening("hello", target(), false, 60)),
              Outcome::failed("unwrapped"));
    EXPECT_TRUE(gone.h.run(gone.h.injector->memory()).unwrappedReopens.empty());
}

} // namespace
} // namespace zentrova::app
