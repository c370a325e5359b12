// The sessions window model over real collaborators: continue-on-phone against the local relay (its
// push-event route answering as scripted, the daemon's identity read from its files), drafts through
// the store's carrier into a migrated database, and reopening a session on a private tmux server
// that a client shows.

#include "app/Inject/Hosts/SystemTmuxRunner.hpp"
#include "app/SessionsWindow/DBSessionListProvider.hpp"
#include "app/SessionsWindow/DraftPersistence.hpp"
#include "app/SessionsWindow/ServerSessionPhoneContinue.hpp"
#include "app/System/TerminalCommandOpener.hpp"
#include "app/tests/SessionWindowModelTestSupport.hpp"
#include "app/tests/SystemTimeParts.hpp"
#include "kit/API/PeltoAPI.hpp"
#include "kit/Crypto/Base64Coding.hpp"
#include "platform/Files.hpp"
#include "platform/Json.hpp"
#include "platform/Log.hpp"
#include "platform/SecureRandom.hpp"
#include "platform/process/ProcessTable.hpp"
#include "platform/runtime/Runtime.hpp"
#include "store/Conversations/ConversationListSnapshot.hpp"
#include "store/Conversations/ConversationMachineRecord.hpp"
#include "store/Conversations/ConversationWriter.hpp"
#include "store/tests/StoreDatabase.hpp"
#include "testing/Eventually.hpp"
#include "testing/LocalRelay.hpp"
#include "testing/TmuxServer.hpp"

#include <algorithm>
#include <cctype>

namespace zentrova::app::sessionwindow {
namespace {

using namespace std::chrono_literals;
using platform::Json;

// --- continue on phone ---

struct PhoneRelayTest : SessionWindowFixture {
    // The relay and the folder are members, so both exist before the constructor body asks for the
    // address and the path.
    zentrova::testing::LocalRelay relay;
    zentrova::testing::TempDir daemonHome{"phonehome"};

    // Sets up the real phone collaborator before a test calls build(). The identity sits behind a
    // closure because its files do not exist yet: writeIdentity() creates them later, and one case
    // leaves the key file out.
    PhoneRelayTest() {
        const platform::Url server = *platform::Url::parse(relay.baseURL());
        // The closure holds copies of the path and the address, so it does not refer back to the
        // fixture.
        realPhoneContinue = std::make_shared<ServerSessionPhoneContinue>(
            [home = daemonHome.path(), server] { return UsageAccountContext::load(home, server, false); },
            kit::PeltoAPI::defaultSession(), testsupport::systemSleeper());
    }

    // Writes the two files the identity is loaded from. The token has to stay the same as the one
    // freshRelay() registers the session under, so that the computer and the relay session belong
    // to one account.
    void writeIdentity() const {
        platform::Files::writeAtomically(
            daemonHome.path() / "access.key",
            Json{{"token", "token-1"}, {"secret", kit::Base64Coding::encode(platform::Bytes(32, 0x41))}}
                .dump());
        // This id comes back as data.machineId in the push body, where the first test checks it.
        platform::Files::writeAtomically(daemonHome.path() / "settings.json",
                                         Json{{"machineId", "mac-1"}}.dump());
    }

    /// Empties the relay and gives the account the session "relay-1".
    void freshRelay() const {
        // pushRequests() counts over the whole journal, so a push left from an earlier case would
        // spoil the expected count of the next one.
        relay.reset();
        const Json session{{"token", "token-1"}, {"session", {{"id", "relay-1"}, {"active", true}}}};
        // A failing ASSERT here returns from this helper only; the calling test records the
        // failure and carries on.
        ASSERT_EQ(relay.request("POST", "/__relay/sessions", session.dump()).status, 200);
    }

    // Picks the pushes for relay-1 out of the relay's journal, in journal order. Requests are
    // matched by path alone, so the call that registers the session is left out and a repeated
    // push shows up as a second entry.
    std::vector<Json> pushRequests() const {
        std::vector<Json> out;
        const Json journal = Json::parse(relay.journal());
        for (const Json& r : journal["requests"])
            if (r["path"] == "/v1/sessions/relay-1/push-event")
                out.push_back(r);
        return out;
    }

    // Lists one daemon row tied to the relay's session by peltoSessionId, the id that also appears
    // in the push path. There is no select() here: the tests rely on the refresh alone to make
    // this single row the one continueOnPhone() acts on.
    void showRelayedRow() {
        SessionItem relayed = row("daemon:relay-1", SessionSource::daemon);
        relayed.peltoSessionId = "relay-1";
        provider->setItems({relayed});
        refreshNow();
    }

    // Both conditions are needed. Before the push has started the model is not notifying either,
    // so the flag alone would end the wait too early; the notice shows that an outcome has
    // arrived.
    bool settles() {
        return queue.runUntil([&] { return !model->isNotifyingPhone() && model->phoneContinueNotice(); },
                              10s);
    }
};

TEST_F(PhoneRelayTest, TheRelaysAnswerPicksTheNotice) {
    // One scripted answer and its outcome. Without a fault the relay gives its own answer, and
    // pushes is the number of requests that must reach the push route.
    struct Case {
        const char* name;
        std::optional<std::string> fault;
        bool identity;
        std::string notice;
        std::size_t pushes;
    };
    // The prefix leaves its JSON object open. Each scripted case appends the status and the json
    // body, and the last brace of that suffix closes the object.
    const std::string route = R"({"match":{"method":"POST","path":"/v1/sessions/relay-1/push-event"},)";
    // Only "ok" and "suppressed" have texts of their own. The relay's unscripted answer and a 500
    // both end in the general failure text, while a missing key stops the handoff before any
    // request, hence 0 pushes.
    const std::vector<Case> cases = {
        {"ok", route + R"("status":200,"json":{"result":"ok"}})", true,
         tr("已推送到手机，点按通知即可继续这个会话"), 1},
        {"suppressed", route + R"("status":200,"json":{"result":"suppressed"}})", true,
         tr("手机的通知设置（或免打扰时段）拦截了这条提醒，请在手机上直接打开该会话"), 1},
        {"another result", std::nullopt, true, tr("推送失败，请检查网络后重试"), 1},
        {"500", route + R"("status":500,"json":{"error":"boom"}})", true, tr("推送失败，请检查网络后重试"),
         1},
        {"no access.key", std::nullopt, false, tr("这台电脑还未配对账号，无法推送到手机"), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshRelay();
        // The folder lives as long as the test, so the key written for one case would still be
        // there for the last one, which needs it gone. Removing a file that does not exist is no
        // error, which covers the first round.
        std::filesystem::remove(daemonHome.path() / "access.key");
        if (c.identity)
            writeIdentity();
        if (c.fault)
            relay.addFault(*c.fault);
        // A new model for each case starts without the notice of the case before, which settles()
        // would otherwise take for the new outcome.
        build();
        showRelayedRow();
        model->continueOnPhone();
        ASSERT_TRUE(settles());
        EXPECT_EQ(model->phoneContinueNotice(), c.notice);
        const std::vector<Json> pushes = pushRequests();
        ASSERT_EQ(pushes.size(), c.pushes);
        // The case without a key has no request to inspect. The journal keeps the body as a
        // string, so it is parsed a second time.
        if (!pushes.empty()) {
            // The handoff travels as a "done" push naming the session and this computer.
            const Json body = Json::parse(pushes[0]["body"].get<std::string>());
            EXPECT_EQ(body["kind"], "done");
            EXPECT_EQ(body["data"]["sessionId"], "relay-1");
            EXPECT_EQ(body["data"]["machineId"], "mac-1");
        }
        // Dropping the model and then pumping lets leftover queued work run out before the next
        // case builds its own model.
        model.reset();
        pump();
    }
}

TEST_F(PhoneRelayTest, ADoublePressSendsOnePush) {
    freshRelay();
    writeIdentity();
    // The 300 ms delay holds the push open long enough for the third press to fall inside it.
    relay.addFault(
        R"({"match":{"path":"/v1/sessions/relay-1/push-event"},"status":200,"json":{"result":"ok"},"delayMs":300})");
    build();
    showRelayedRow();
    // These two presses follow each other with no turn of the queue between them; the third one
    // below comes while the push is known to be under way. Together they cover a repeat before and
    // during the request.
    model->continueOnPhone();
    model->continueOnPhone();
    ASSERT_TRUE(queue.runUntil([&] { return model->isNotifyingPhone(); }, 10s));
    model->continueOnPhone();
    ASSERT_TRUE(settles());
    EXPECT_EQ(model->phoneContinueNotice(), tr("已推送到手机，点按通知即可继续这个会话"));
    EXPECT_EQ(pushRequests().size(), 1u);
}

// --- drafts ---

struct RealDraftsTest : SessionWindowFixture {
    store::fixtures::StoreDatabase store;
    // The fixture's store owns the database, so the deleter does nothing and the pointer merely
    // lends it out. The store must stay declared above this member, since its address is taken
    // here.
    std::shared_ptr<db::KXDB> draftDatabase = std::shared_ptr<db::KXDB>(&store.db, [](db::KXDB*) {});

    // Builds a terminal row with a transcript file and a terminal of its own, both derived from
    // the id, so rows with different ids stay distinct.
    SessionItem draftRow(const std::string& id) {
        SessionItem item = row(id, SessionSource::terminal);
        item.transcript = file(id, transcriptSaying("hi"));
        item.terminal = terminalOf(id);
        return item;
    }

    /// Lists the rows' sessions as conversations of the database, as the database list does.
    void listInDatabase(const std::vector<SessionItem>& items) {
        store::ConversationListSnapshot snapshot;
        for (const SessionItem& item : items)
            snapshot.sessions.push_back(DBSessionListProvider::record(item, "", 1000));
        snapshot.machines = {{"mac-local"}};
        snapshot.now = 1000;
        // A local copy lets the lambda capture the shared pointer itself instead of the fixture.
        auto database = draftDatabase;
        store::ConversationWriter([database] { return database; }).write(snapshot);
    }

    // Reads through a new DraftPersistence, not the one the model uses. A draft that is held only
    // in the model's carrier therefore does not show up here, which is what the unlisted session's
    // check depends on.
    std::string stored(const std::string& sessionID) {
        auto database = draftDatabase;
        return DraftPersistence([database] { return database; }).load(sessionID);
    }

    // Plays one edit: the text is set first, then the change is announced. The pump lets the model
    // begin its debounce wait before a test advances the fake clock.
    void type(const std::string& text) {
        model->setDraft(text);
        model->draftDidChange();
        pump();
    }
};

TEST_F(RealDraftsTest, DraftsReachTheDatabaseAfterTheDebounceOrAtASwitch) {
    const SessionItem a = draftRow("term:a"), b = draftRow("term:b"), unlisted = draftRow("term:c");
    // The third row is left out on purpose: the model will list it, but the database has no
    // conversation for it.
    listInDatabase({a, b});
    auto database = draftDatabase;
    realDrafts = std::make_shared<DraftPersistence>([database] { return database; });
    build();
    provider->setItems({a, b, unlisted});
    refreshNow();
    ASSERT_EQ(model->selectedID(), "term:a");

    type("for a");
    // The two steps bracket the limit: at 299 ms nothing is stored, and 1 ms more makes 300 ms and
    // the draft is written.
    sleeper.advance(299ms);
    pump();
    EXPECT_EQ(stored("term:a"), "") << "still inside the debounce";
    sleeper.advance(1ms);
    pump();
    EXPECT_EQ(stored("term:a"), "for a");

    select("term:b");
    EXPECT_EQ(model->draft(), "");
    // The clock is not advanced between typing and switching, so only the switch can have caused
    // the save.
    type("for b");
    select("term:a");
    EXPECT_EQ(stored("term:b"), "for b") << "a switch inside the debounce saves at once";
    EXPECT_EQ(model->draft(), "for a");

    // A session the database does not know keeps its draft in the carrier's memory.
    select("term:c");
    type("for c");
    // The full debounce passes, so the missing database entry is not a matter of timing. Going to
    // another row and back then shows that the text was kept elsewhere.
    sleeper.advance(300ms);
    pump();
    EXPECT_EQ(stored("term:c"), "");
    select("term:a");
    select("term:c");
    EXPECT_EQ(model->draft(), "for c");

    // The window opened again finds the stored drafts.
    model.reset();
    pump();
    build();
    // The rows arrive in the opposite order this time, yet term:a is expected to be selected
    // again, so the selection does not follow the provider's order.
    provider->setItems({b, a});
    refreshNow();
    ASSERT_EQ(model->selectedID(), "term:a");
    EXPECT_EQ(model->draft(), "for a");
    select("term:b");
    EXPECT_EQ(model->draft(), "for b");

    // Clearing the text blanks the stored draft.
    type("");
    sleeper.advance(300ms);
    pump();
    EXPECT_EQ(stored("term:b"), "");
}

// --- reopen in a terminal ---

struct TmuxReopenTest : SessionWindowFixture {
    zentrova::testing::TmuxServer server;
    zentrova::testing::TmuxServer terminal;
    zentrova::testing::TempDir scripts{"reopen"};
    zentrova::testing::TempDir logs{"reopenlog"};
    // A random id keeps the search of the machine's process table from matching anything but the
    // processes this test starts.
    const std::string session = reopenSessionID();

    static std::string reopenSessionID() {
        std::string id = platform::SecureRandom::upperCaseUUID();
        // The parameter is unsigned char because tolower is undefined for negative values other
        // than EOF.
        std::transform(id.begin(), id.end(), id.begin(), [](unsigned char c) { return std::tolower(c); });
        return id;
    }

    // Starts the private server, attaches a client to it, then points the opener at the same
    // server. The sleeping command keeps a pane open, as a tmux server normally exits once its
    // last session ends.
    TmuxReopenTest() {
        server.start("sleep 120");
        terminal.attach(server);
        SystemTmuxRunner::Options tmux;
        tmux.socketDirectory = server.directory().string();
        TerminalCommandOpener::Options options;
        options.tmux = std::make_shared<SystemTmuxRunner>(tmux);
        options.socket = server.socket();
        // A fixed answer keeps the outcome independent of whether the machine running the test has
        // a display.
        options.hasDisplay = [] { return false; };
        options.temporaryRoot = scripts.path();
        realOpener = std::make_shared<TerminalCommandOpener>(options);
        // The scan reads the real process table, so it can see the processes the test starts in
        // tmux panes.
        resumeScan = [] {
            return SessionsWindowModel::defaultResumeScan(std::make_shared<platform::SystemProcessTable>(),
                                                          platform::SystemSleeper::shared(),
                                                          platform::Runtime::pool());
        };
        // The test reads the reopen decisions back from this file.
        platform::Log::addFileSink(logs / "log.txt", platform::LogLevel::notice);
    }
    // Log sinks are global to the process, so without this the sink would outlive the fixture and
    // its temporary folder.
    ~TmuxReopenTest() override { platform::Log::removeAllFileSinks(); }

    // Lists the windows of every session on the private server, one id per line, and counts the
    // line ends. The test compares counts taken before and after instead of relying on an absolute
    // number.
    std::size_t windows() const {
        const std::string listed = server.run({"list-windows", "-a", "-F", "#{window_id}"});
        return static_cast<std::size_t>(std::count(listed.begin(), listed.end(), '\n'));
    }

    // Takes a new snapshot on each call, so it can be polled, and looks for the text anywhere in a
    // command line.
    static bool running(const std::string& needle) {
        const auto table = platform::ProcessTable::snapshot();
        return std::any_of(table.begin(), table.end(), [&](const platform::ProcessEntry& p) {
            return p.commandLine().find(needle) != std::string::npos;
        });
    }

    std::string logText() const { return platform::Files::read(logs / "log.txt").value_or(""); }

    // Builds a model with one terminal row for the session and asks it to reopen that row. The
    // bare session id goes into the transcript, and it is the id the log lines are expected to
    // carry.
    void openSelected() {
        build();
        SessionItem item = row("term:" + session, SessionSource::terminal);
        item.project = scripts.path().string();
        item.transcript = file("t", transcriptSaying("x"));
        item.transcript->sessionId = session;
        provider->setItems({item});
        refreshNow();
        // The private folder lies in a temporary folder, which makes the row a background run that
        // is not selected first.
        select(item.id);
        run([this] { return model->performOpenSelectedInTerminal(); });
    }
};

TEST_F(TmuxReopenTest, ARunningProcessNamingTheSessionRefusesElseAWindowOpens) {
    const std::string refused = tr("这个会话已经在终端里运行，没有再开一个窗口。请切换到那个终端窗口。");
    // Real processes whose command lines name the session: as a word, after "=", after --resume.
    for (const std::string& naming :
         {"node " + session, "agent --session=" + session, "claude --resume " + session}) {
        SCOPED_TRACE(naming);
        // The naming words are passed as extra arguments to sh, so they appear in its command line
        // without being run. The trailing ":" gives the shell something to do after sleep, which
        // keeps it from replacing itself with sleep and losing those words.
        const auto pane = server.start("sh -c 'sleep 120; :' " + naming);
        // The pane's process starts on its own time; opening before it is visible could let the
        // scan miss it.
        ASSERT_TRUE(zentrova::testing::eventually([&] { return running(naming); }, 10s));
        // Counted after the pane was started, so its window is already in the baseline.
        const std::size_t before = windows();
        openSelected();
        EXPECT_EQ(model->sendFeedback(), refused);
        EXPECT_EQ(windows(), before);
        server.run({"kill-pane", "-t", pane.id});
        // Killing the pane is not instant either. A process that lingered would still name the
        // session and make the final open be refused.
        ASSERT_TRUE(zentrova::testing::eventually([&] { return !running(naming); }, 10s));
        model.reset();
        pump();
    }
    EXPECT_NE(logText().find("reopen decision session=" + session +
                             " agent=claude decision=refuse:already-running reason=mac-window"),
              std::string::npos)
        << logText();

    // No process names the session any more, so the same call now adds exactly one window and
    // leaves no feedback.
    const std::size_t before = windows();
    openSelected();
    EXPECT_EQ(model->sendFeedback(), std::nullopt);
    EXPECT_EQ(windows(), before + 1) << "the new window is listed by the server";
    EXPECT_NE(logText().find("reopen decision session=" + session +
                             " agent=claude decision=open reason=mac-window:scan-clean"),
              std::string::npos)
        << logText();
}

} // namespace
} // namespace zentrova::app::sessionwindow
