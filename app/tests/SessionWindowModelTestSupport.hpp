/*
 * Puts a sessions window model on fakes that a test scripts, with a clock, a sleeper and a main
 * queue that the test moves by hand. A test fills the fakes, sets the optional members it needs
 * and calls build(), which hands them to the model; apart from the database, replacing such a
 * member afterwards does not reach that model. From then on pump() drains what is ready, run()
 * waits for one coroutine to end, and refreshNow() and select() wrap two common steps. Transcripts
 * go through file(), which ties a path on disk to the fake reader's answer.
 */
#pragma once
// The sessions window model over the shared fakes, on a pumped main queue in virtual time.

#include "app/Localization/AppResources.hpp"
#include "app/SessionsWindow/SessionsWindowModel.hpp"
#include "platform/DefaultsStore.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "platform/runtime/Runtime.hpp"
#include "platform/runtime/Sleeper.hpp"
#include "testing/FakeSessionWindow.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace zentrova::app::sessionwindow {

using Status = SessionStatus::Case;

inline SessionItem row(std::string id, SessionSource source = SessionSource::terminal,
                       Status status = Status::idle) {
    SessionItem item;
    item.id = std::move(id);
    item.title = "title " + item.id;
    item.project = "/work/project";
    item.source = source;
    item.status.value = status;
    item.lastActivity = std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'000));
    return item;
}

inline SessionTerminalRef terminalOf(std::string session, TerminalAgent agent = TerminalAgent::claude()) {
    SessionTerminalRef ref;
    ref.target.claudeSessionId = std::move(session);
    ref.target.cwd = "/work/project";
    ref.target.agent = std::move(agent);
    return ref;
}

inline SessionWindowTranscript transcriptSaying(const std::string& text) {
    SessionWindowTranscript transcript;
    SessionWindowMessage message;
    message.kind = SessionWindowMessage::Kind::agent;
    message.text = text;
    transcript.messages.push_back(message);
    return transcript;
}

struct SessionWindowFixture : ::testing::Test {
    platform::MainQueue queue;
    platform::ManualClock clock;
    // Built from the clock, so the clock has to be declared above it: members are initialised in
    // declaration order.
    platform::ManualSleeper sleeper{clock};
    testing::TempDir dir{"session-window"};
    std::shared_ptr<testing::FakeSessionListProvider> provider =
        std::make_shared<testing::FakeSessionListProvider>();
    std::shared_ptr<testing::FakeTranscriptReader> reader = std::make_shared<testing::FakeTranscriptReader>();
    std::shared_ptr<testing::FakeSessionWindowInjector> injector =
        std::make_shared<testing::FakeSessionWindowInjector>();
    std::shared_ptr<testing::FakeTerminalOpener> opener = std::make_shared<testing::FakeTerminalOpener>();
    std::shared_ptr<testing::FakePhoneContinue> phone = std::make_shared<testing::FakePhoneContinue>();
    // This and the pointers down to detailCache stay null unless a test sets them before build(),
    // which passes the null on; feed is checked there because changes() is called through it.
    std::shared_ptr<testing::FakeDraftStore> drafts;
    std::shared_ptr<testing::FakeAccountReader> accountReader;
    std::shared_ptr<testing::FakeAccountSender> accountSender;
    std::shared_ptr<testing::FakeConversationFeed> feed;
    std::shared_ptr<testing::FakeDetailCacheGate> detailCache;
    std::shared_ptr<platform::InMemoryDefaultsStore> defaults =
        std::make_shared<platform::InMemoryDefaultsStore>();
    std::shared_ptr<db::KXDB> database;
    std::optional<std::chrono::duration<double>> interval = std::chrono::seconds(10);
    std::function<platform::Async<ResumeScan>()> resumeScan;
    /// Real collaborators in place of the fakes, when set.
    std::shared_ptr<SessionPhoneContinuing> realPhoneContinue;
    std::shared_ptr<DraftPersisting> realDrafts;
    std::shared_ptr<TerminalCommandOpening> realOpener;
    std::shared_ptr<SessionsWindowModel> model;

    // The model is let go while the queue and the fakes still exist, and the drain then runs what
    // its release left on the queue.
    ~SessionWindowFixture() override {
        model.reset();
        queue.drain();
    }

    SessionsWindowModel& build() {
        SessionsWindowModel::Collaborators c;
        c.provider = provider;
        c.reader = reader;
        c.injector = injector;
        c.opener = realOpener ? realOpener : opener;
        c.phoneContinue = realPhoneContinue ? realPhoneContinue : phone;
        c.drafts = realDrafts ? realDrafts : std::shared_ptr<DraftPersisting>(drafts);
        c.accountReader = accountReader;
        c.accountSender = accountSender;
        if (feed)
            c.accountChanges = feed->changes();
        c.detailCache = detailCache;
        c.now = [this] { return clock.now(); };
        c.pollingInterval = interval;
        // Looked up at the time of the call, so database may still be set after build(). Like the
        // clock lambda it captures the fixture, which therefore has to outlive its use.
        c.trashDatabaseProvider = [this] { return database; };
        c.defaults = defaults;
        c.resumeScan = resumeScan;
        // Without a scripted scan the process table is read on the platform's pool.
        c.pool = platform::Runtime::pool();
        c.executor = queue.executor();
        c.sleeper = &sleeper;
        model = SessionsWindowModel::make(std::move(c));
        return *model;
    }

    // Draining can queue more work, so it repeats until a pass runs nothing, and stops after 20
    // passes so that work which keeps requeueing itself cannot hang a test. Virtual time does not
    // move here: a wait on the sleeper stays pending.
    void pump() {
        for (int i = 0; i < 20 && queue.drain() > 0;) {
            ++i;
        }
    }

    /// Runs `body` on the main queue to its end.
    void run(std::function<platform::Async<void>()> body) {
        // Set however the body ends: an exception is dropped here, so a test has to check the
        // state the body leaves. A failed ASSERT leaves run() but not the test that called it.
        bool done = false;
        platform::Runtime::spawn(queue.executor(), std::move(body), [&](std::exception_ptr) { done = true; });
        ASSERT_TRUE(queue.runUntil([&] { return done; }, std::chrono::seconds(10)));
    }
    void refreshNow() {
        run([this] { return model->performRefresh(); });
    }

    /// A transcript file on disk for `item`, answered by the fake reader.
    SessionTranscriptRef file(const std::string& name, SessionWindowTranscript transcript) {
        const std::filesystem::path path = dir / (name + ".jsonl");
        std::ofstream(path) << name << "\n";
        SessionTranscriptRef ref;
        ref.url = path;
        ref.sessionId = name;
        // The reader's answer is keyed by the same path the reference carries; the file itself
        // holds just the name. A second call with the same name replaces the transcript, which is
        // how tests let a conversation grow.
        reader->files[path] = std::move(transcript);
        return ref;
    }

    void select(std::optional<std::string> id) {
        model->setSelectedID(std::move(id));
        pump();
    }

    static std::string tr(std::string_view key) { return AppResources::tr(key); }
};

} // namespace zentrova::app::sessionwindow
