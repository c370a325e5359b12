// The sessions window in the Qt host, offscreen, over the window model with in-memory providers:
// from `refresh()` to the first painted list of 2,000 conversations in 40 folders; from the end of
// a 10,000-message transcript's read to its first painted screen; page-down steps through that
// transcript, each painted (median and 95th percentile). The anchors, in the same binary: a bare
// QListView over the same titles, and over the same message texts, set up, painted and paged alike.
// The two open figures are also given as the main thread's CPU time, steadier on a loaded machine.
// Also counted: the most transcript rows realised at once, and the resident memory after the first
// paint, after scrolling to the end and back, and after ten more opens and closes of the window,
// with the heap in use at the same points (what stays allocated, apart from freed memory the
// allocator keeps).
// A build with the test support adds the same window over the application's own providers: the
// database list, the live list with a stand-in daemon, and the account transcript of a session of
// 10,000 messages on the local relay.

#include "app/SessionsWindow/SessionsWindowModel.hpp"
#include "platform/runtime/Runtime.hpp"
#include "platform/runtime/Sleeper.hpp"
#ifdef ZV_SESSION_WINDOW_REAL_PROVIDERS
#include "app/Daemon/DaemonControlTransport.hpp"
#include "app/SessionsWindow/DBSessionListProvider.hpp"
#include "app/SessionsWindow/LiveSessionListProvider.hpp"
#include "app/SessionsWindow/LiveSessionTranscriptReader.hpp"
#include "app/SessionsWindow/SelectedAccountTranscript.hpp"
#include "bench/BenchConversations.hpp"
#include "bench/BenchScratchDatabase.hpp"
#include "db/KXDB.hpp"
#include "kit/API/PeltoAPI.hpp"
#include "kit/Crypto/AccountKeys.hpp"
#include "platform/Files.hpp"
#include "platform/Json.hpp"
#include "platform/crypto/Bytes.hpp"
#include "store/Conversations/ConversationListSessionRecord.hpp"
#include "store/Conversations/ConversationListSnapshot.hpp"
#include "store/Conversations/ConversationMachineRecord.hpp"
#include "store/Conversations/ConversationWriter.hpp"
#include "testing/LocalRelay.hpp"
#include "testing/TestEnvironment.hpp"
#endif
#include "app/UI/SessionsWindow/SessionWindowView.hpp"
#include "kit/tests/SystemRealtimeEnvironment.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "platform/ui/LayoutEngine.hpp"
#include "platform/ui/qt/DesktopApplication.hpp"
#include "platform/ui/qt/HostedView.hpp"

#include <QListView>
#include <QScrollArea>
#include <QScrollBar>
#include <QStringListModel>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <malloc.h>
#include <memory>
#include <string>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace zentrova;
using namespace zentrova::app;

constexpr int conversations = 2000;
// Item i goes to folder i % 40, so each folder holds 50 of the 2,000 conversations.
constexpr int folders = 40;
constexpr int messages = 10000;
// Steps per round. Over three rounds this gives 90 samples, enough for the 95th percentile to
// differ from the maximum.
constexpr int pages = 30;
constexpr int width = 900;
constexpr int height = 580;
constexpr int rounds = 3;

// A fixed clock, handed to the model as its present time, so that the ages shown, and the text
// painted for them, do not depend on the day of the run.
const SessionItem::Date benchNow{std::chrono::seconds(1'800'000'000)};

// The coroutine finishes without waiting for anything, so the time to the first painted list is
// the window's and the model's own.
class BenchListProvider final : public SessionListProviding {
public:
    std::vector<SessionItem> items;
    platform::Async<Listing> listSessions(Date) override { co_return Listing{items, true}; }
    platform::Async<std::vector<SessionItem>> archivedItems(Date) override {
        co_return std::vector<SessionItem>{};
    }
};

// Answers with the prepared transcript whatever reference it is given, so no file is opened.
class BenchTranscriptReader final : public SessionTranscriptReading {
public:
    SessionWindowTranscript transcript;
    platform::Async<SessionWindowTranscript> read(SessionTranscriptRef) const override {
        co_return transcript;
    }
};

// The items come out newest first, one minute apart, with item 0 at the present and the last one
// 1,999 minutes old. The first item alone gets a transcript reference, and main selects that one.
std::vector<SessionItem> benchItems() {
    std::vector<SessionItem> out;
    for (int i = 0; i < conversations; ++i) {
        SessionItem item;
        item.id = "conv-" + std::to_string(i);
        item.agentName = "Claude Code";
        item.title = "Conversation " + std::to_string(i) + " about the upload retries";
        item.project = "/work/project-" + std::to_string(i % folders);
        item.source = SessionSource::terminal;
        // Every seventh item runs, starting with 0 and ending with 1,995, which makes 286 running
        // rows among the finished ones.
        item.status = i % 7 == 0 ? SessionStatus::running() : SessionStatus::done();
        item.lastActivity = benchNow - std::chrono::minutes(i);
        out.push_back(std::move(item));
    }
    SessionTranscriptRef ref;
    // The path does not have to exist, because the in-memory reader ignores it.
    ref.url = "/nonexistent/long.jsonl";
    ref.sessionId = "long";
    out.front().transcript = ref;
    return out;
}

// Even numbers are the user's messages and odd ones the agent's. The wording is the same as in the
// session seeded on the relay, so the two halves of the benchmark paint similar texts.
SessionWindowTranscript benchTranscript() {
    SessionWindowTranscript t;
    for (int i = 0; i < messages; ++i) {
        SessionWindowMessage m;
        m.id = i;
        m.kind = i % 2 ? SessionWindowMessage::Kind::agent : SessionWindowMessage::Kind::user;
        m.text = "message " + std::to_string(i) + " of the long transcript, with a few words more";
        t.messages.push_back(std::move(m));
    }
    return t;
}

// Counts the calling thread alone, so work done on pool threads is not in it. The result is
// seconds and nanoseconds brought to milliseconds: 2 s and 500,000,000 ns give 2,500.
double threadCpuMilliseconds() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

/// The main thread's CPU time of the last timed piece of work: on a loaded machine the wall time
/// also counts the time the thread waited for a processor.
double lastCpuMilliseconds = 0;

// Returns the wall time and leaves the CPU time in lastCpuMilliseconds. The next call overwrites
// that value, so a caller who wants it must read it straight away, as the list and transcript
// figures do.
double millisecondsOf(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = threadCpuMilliseconds();
    work();
    lastCpuMilliseconds = threadCpuMilliseconds() - cpuStart;
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Takes the values by copy, so sorting leaves the caller's order alone, and picks the nearest rank
// without interpolation. Three values at 0.5 give 0.5 * 2 + 0.5 = 1.5, so index 1, the middle one;
// 90 values at 0.95 give 85.05, so index 85. The vector must not be empty.
double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

// The second field of statm is the resident size, counted in pages: 25,600 pages of 4,096 bytes
// are 100 MB.
double residentMegabytes() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

/// The heap in use (allocated and not freed), apart from what the allocator keeps of freed memory.
double heapMegabytes() {
    // Large blocks are mapped on their own and are missing from the first figure, so the mapped
    // bytes are added to the bytes in use in the arenas.
    const struct mallinfo2 info = ::mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

// Tells the transcript from the window's other scroll areas by its scroll range: the one that can
// scroll farthest is taken. The ranges come from the layout, so paint the window with its
// transcript first. The result is null when there is no scroll area.
QScrollArea* transcriptArea(QWidget* root) {
    QScrollArea* found = nullptr;
    for (auto* area : root->findChildren<QScrollArea*>())
        if (!found || area->verticalScrollBar()->maximum() > found->verticalScrollBar()->maximum())
            found = area;
    return found;
}

/// The realised rows of the transcript: the most visible children one widget of its content has
/// (the lazy stack's widget holds only the realised rows).
std::size_t realisedTranscriptRows(QScrollArea* area) {
    std::size_t most = 0;
    if (!area || !area->widget())
        return 0;
    for (auto* w : area->widget()->findChildren<QWidget*>()) {
        // Direct children are counted, not all descendants, so the widgets inside a row do not add
        // to the number of rows. A row scrolled out of sight still counts as visible here, because
        // isVisibleTo asks whether it is hidden and not whether it is within the viewport.
        std::size_t n = 0;
        for (auto* child : w->children())
            if (auto* cw = qobject_cast<QWidget*>(child); cw && cw->isVisibleTo(area))
                ++n;
        most = std::max(most, n);
    }
    return most;
}

/// The anchor: a bare QListView over `texts`, set up and painted, then paged down when `steps` is
/// given.
void anchorList(const std::vector<std::string>& texts, std::vector<double>& open,
                std::vector<double>& openCpu, std::vector<double>* steps, std::size_t& sink) {
    // Both pointers live outside the timed block, because the paging below uses the same view and
    // the clean-up should not be timed.
    QListView* view = nullptr;
    QStringListModel* model = nullptr;
    open.push_back(millisecondsOf([&] {
        // Turning the texts into Qt strings is part of the measured set-up, as a real caller would
        // have to do it too.
        QStringList strings;
        strings.reserve(static_cast<int>(texts.size()));
        for (const auto& t : texts)
            strings << QString::fromStdString(t);
        model = new QStringListModel(strings);
        view = new QListView;
        view->setModel(model);
        view->resize(width - 260, height);
        // Grabbing renders the widget into a pixmap, which forces its layout and painting without
        // showing it. The width goes into the sink so that the work has a result that is used.
        sink += static_cast<std::size_t>(view->grab().width());
    }));
    // Has to come before the paging, whose timed steps would replace the value.
    openCpu.push_back(lastCpuMilliseconds);
    if (steps)
        for (int p = 0; p < pages; ++p)
            steps->push_back(millisecondsOf([&] {
                // Moves by the bar's own page step, so the distance follows from the size of the
                // view. The scroll bar limits the value to its maximum.
                view->verticalScrollBar()->setValue(view->verticalScrollBar()->value() +
                                                    view->verticalScrollBar()->pageStep());
                sink += static_cast<std::size_t>(view->grab().height());
            }));
    // The view goes first because it still refers to the model, which it does not own.
    delete view;
    delete model;
}

// One window over a model that outlives it: open and close can be repeated on the same model,
// which keeps its list and selection between them. Each close needs an open before it. The
// callbacks capture the address of this object, so it must stay where it is while open.
struct Window {
    platform::MainQueue& queue;
    std::shared_ptr<SessionsWindowModel> model;
    std::unique_ptr<SessionWindowView> view;
    std::unique_ptr<ui::qt::HostedView> host;
    std::optional<ObservationRegistrar::Token> observer;

    void open() {
        // Made before the host, whose callback asks this view for its body.
        view = std::make_unique<SessionWindowView>(
            model, SessionWindowView::Options{queue.executor(), &platform::SystemSleeper::shared()});
        ui::Environment env;
        env.reduceMotion = true;
        host = std::make_unique<ui::qt::HostedView>(
            [this](const ui::Environment& e) { return view->body(e); }, env);
        // A change in the model just marks the host as out of date; the rebuilding happens later,
        // in update. That is why the timed blocks call paint after the model has settled.
        observer = model->registrar().observe([this] {
            if (host)
                host->setNeedsUpdate();
        });
        host->resize({width, height});
    }
    void close() {
        // The order matters. The draft is flushed first, then the observer is cancelled so that no
        // change reaches a host being taken down, then the host goes before the view, because its
        // callback uses the view.
        model->flushDraft();
        model->registrar().cancel(*observer);
        host.reset();
        view.reset();
        // Lets Qt handle the events left by the removed widgets before anything else is measured.
        ui::qt::DesktopApplication::processEvents();
    }
    // The update applies pending model changes to the widgets, and the grab then paints them.
    // Without the update the picture could show the state before the change. The width is returned
    // for the checksum.
    int paint() {
        host->update();
        return static_cast<QWidget*>(host->nativeWidget())->grab().width();
    }
    QWidget* root() const { return static_cast<QWidget*>(host->nativeWidget()); }
};

#ifdef ZV_SESSION_WINDOW_REAL_PROVIDERS

// Plays the daemon for the live list: whatever the request, the reply has status 200 and the
// prepared body.
class ListingTransport final : public DaemonControlTransport {
public:
    std::string body;
    platform::Async<DaemonControlReply> send(platform::HttpRequest) override {
        co_return DaemonControlReply{200, body};
    }
};

// Reports no background directories, so the list does not depend on what runs on this computer.
class NoProbe final : public BackgroundProbing {
public:
    std::map<std::string, std::string> backgroundDirectories() override { return {}; }
};

/// The test phone's account mode (testing/relay/phone.js --account) seeding a running daemon session
/// of `count` messages; returns its id.
std::string seedAccountSession(const zentrova::testing::LocalRelay& relay, const kit::AccountKeys& keys,
                               const platform::Bytes& dataKey, const std::filesystem::path& work, int count) {
    // The machine id here is the same as the one given to the provider and to the account further
    // down; change them together.
    platform::Json seed{{"tag", "daemon-session-bench"},
                        {"metadata",
                         {{"machineId", "mac-local"},
                          {"startedBy", "daemon"},
                          {"lifecycleState", "running"},
                          {"path", "/w/app"}}},
                        {"messages", platform::Json::array()}};
    // Users take the even numbers and agents the odd ones. The two roles have different content
    // shapes: the user's carries a type beside the text, the agent's has the text alone.
    for (int i = 0; i < count; ++i) {
        const std::string text =
            "message " + std::to_string(i) + " of the long transcript, with a few words more";
        seed["messages"].push_back(
            i % 2 ? platform::Json{{"role", "agent"}, {"content", {{"text", text}}}}
                  : platform::Json{{"role", "user"}, {"content", {{"type", "text"}, {"text", text}}}});
    }
    // The keys travel as hexadecimal text because JSON has no form for raw bytes. The whole
    // request goes through a file, since 10,000 messages would be too much for a command line.
    platform::Json request{{"relay", relay.baseURL()},
                           {"token", "token-1"},
                           {"dataKey", platform::Hex::encode(dataKey)},
                           {"publicKey", platform::Hex::encode(keys.contentKeyPair().publicKey)},
                           {"secretKey", platform::Hex::encode(keys.contentKeyPair().secretKey)},
                           {"seed", seed}};
    std::filesystem::create_directories(work);
    platform::Files::writeAtomically(work / "request.json", request.dump());
    // The script is found through the source directory, so this part needs the source tree at hand
    // and node on the PATH.
    const auto script = zentrova::testing::TestEnvironment::sourceDir() / "testing/relay/phone.js";
    const auto command = "node '" + script.string() + "' --account '" + (work / "request.json").string() +
                         "' '" + (work / "response.json").string() + "'";
    // The call returns when the script has ended, so its response file can be read right after. A
    // failed script stops the benchmark, as there would be no session to open.
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "the test phone failed\n");
        std::abort();
    }
    // A missing response file is treated as an empty object, and the returned id is then empty.
    return platform::Json::parse(platform::Files::read(work / "response.json").value_or("{}"))
        .value("sessionId", std::string());
}

/// The same window over the application's own providers: the database list of 2,000 conversations
/// over a migrated account database, merged with the live list whose daemon (a stand-in answering
/// the control request) runs one account session; that session's 10,000 messages on the local relay,
/// seeded by the test phone and read through the account transcript reader as the window reads it
/// (the newest pages). The daemon session is the oldest row, so the list opens on a database row and
/// the account read starts with its selection. The anchors are the same bare list views, over the
/// same titles and over the texts the transcript shows.
void realProviders(platform::MainQueue& queue) {
    // Declared before the database, the providers and the relay, so it is destroyed after all of
    // them.
    bench::Scratch scratch;
    zentrova::testing::LocalRelay relay;
    // The account's master secret below has to be these same 32 bytes, as the session is seeded
    // with keys made from them.
    const kit::AccountKeys keys{platform::Bytes(32, 0x41)};
    const platform::Bytes dataKey(32, 0x17);
    // The seeding is timed for the report and is not part of any other figure.
    const auto seedStart = std::chrono::steady_clock::now();
    const std::string sessionID = seedAccountSession(relay, keys, dataKey, scratch.dir / "phone", messages);
    const double seedSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - seedStart).count();

    scratch.migrate();
    auto database = std::make_shared<db::KXDB>(scratch.database(), false, false);
    bench::writeConversations(
        database, conversations, folders, "/work/project-",
        [](int i) { return "term:conv-" + std::to_string(i); },
        [](int i) { return "Conversation " + std::to_string(i) + " about the upload retries"; });

    auto transport = std::make_shared<ListingTransport>();
    // The child carries the id the seeding returned, which ties the live row to the session on the
    // relay.
    transport->body =
        R"({"children":[{"peltoSessionId":")" + sessionID +
        R"(","pid":100,"agent":"claude","state":"running","cwd":"/w/app","startedAt":1000000,"startedBy":"daemon"}]})";
    platform::Files::writeAtomically(scratch.dir / "daemon.state.json",
                                     R"({"httpPort":4999,"controlToken":"t"})");
    LiveSessionListProvider::Options o;
    o.pool = platform::Runtime::pool();
    o.lister = {scratch.dir / "daemon.state.json", transport};
    // Nothing creates these three directories, so the file scanners have no sessions to add and
    // the live list brings the daemon's session alone.
    o.scanner.projectsDirectory = scratch.dir / "home/.claude/projects";
    o.codexScanner.sessionsDirectory = scratch.dir / "home/.codex/sessions";
    o.dshScanner.sessionsDirectory = scratch.dir / "home/.dsh/sessions";
    o.makeBackgroundProbe = [] { return std::make_unique<NoProbe>(); };
    auto live = std::make_shared<LiveSessionListProvider>(o);
    auto provider =
        std::make_shared<DBSessionListProvider>(live, "mac-local", [database] { return database; });

    UsageAccountContext account;
    account.serverURL = *platform::Url::parse(relay.baseURL());
    account.token = "token-1";
    account.contentPublicKey = keys.contentPublicKey();
    account.masterSecret = platform::Bytes(32, 0x41);
    account.machineId = "mac-local";
    SelectedAccountTranscript transcripts;
    // Hands out a copy of the account prepared above, so each read works with the same server,
    // token and keys.
    transcripts.context = [account] { return std::optional<UsageAccountContext>(account); };
    transcripts.transport = SelectedAccountTranscript::relayTransport(
        kit::PeltoAPI::defaultSession(), zentrova::kit::testsupport::systemSleeper());
    auto accountReader = std::make_shared<SelectedAccountTranscript>(transcripts);
    // The prefix and the session id together have to equal the id of the listed row, or the
    // selection below would not reach the account session.
    const std::string selected = "daemon:" + sessionID;

    std::size_t sink = 0, listed = 0, shownMessages = 0;
    qsizetype widgetsListed = 0, widgetsShown = 0;
    std::vector<double> listAnchor, list, listing, shownAnchor, read, shown, step, stepAnchor;
    std::vector<double> listAnchorCpu, listCpu, shownAnchorCpu, shownCpu;
    for (int round = 0; round < rounds; ++round) {
        // The providers alone, the part of the first painted list that is not the window's.
        listing.push_back(millisecondsOf([&] {
            // Drives the main queue on this thread until the listing has finished, so the time
            // covers the same providers as the refresh below but no window work.
            platform::runToCompletion(queue, [&]() -> platform::Async<void> {
                sink += (co_await provider->listSessions(benchNow)).items.size();
            });
        }));
        SessionsWindowModel::Collaborators c;
        c.provider = provider;
        c.reader = std::make_shared<LiveSessionTranscriptReader>();
        c.accountReader = accountReader;
        c.now = [] { return benchNow; };
        c.trashDatabaseProvider = [database] { return database; };
        c.executor = queue.executor();
        c.pool = platform::Runtime::pool();
        c.sleeper = &platform::SystemSleeper::shared();
        // The view, the host and the observer start empty; open fills them in.
        Window window{queue, SessionsWindowModel::make(std::move(c)), {}, {}, {}};
        window.open();
        list.push_back(millisecondsOf([&] {
            window.model->refresh();
            // Both conditions are needed: the items can be there while the refresh still runs, and
            // before the first result there is nothing to paint.
            queue.runUntil(
                [&] { return !window.model->items().empty() && !window.model->refreshInFlight(); });
            sink += static_cast<std::size_t>(window.paint());
        }));
        listCpu.push_back(lastCpuMilliseconds);
        listed = window.model->items().size();
        // Shows how many widgets the list of about 2,000 rows really takes.
        widgetsListed = window.root()->findChildren<QWidget*>().size();
        std::vector<std::string> titles;
        for (const auto& item : window.model->items())
            titles.push_back(item.title);
        // The titles are read from the model, so the anchor covers exactly the rows the window
        // lists, the daemon's session among them. The null pointer leaves out the paging.
        anchorList(titles, listAnchor, listAnchorCpu, nullptr, sink);

        read.push_back(millisecondsOf([&] {
            window.model->setSelectedID(selected);
            queue.runUntil([&] {
                // The state is fetched again on each check because it changes while the queue
                // runs. A transcript without an account version does not end the wait. The failed
                // state does, as otherwise a failed read would leave the loop waiting.
                const auto& value = window.model->detail().value;
                const auto* t = std::get_if<SessionWindowTranscript>(&value);
                return (t && t->accountVersion) || std::holds_alternative<SessionDetailState::Failed>(value);
            });
        }));
        // The pointer leads into the model's state. The texts are copied out before the window is
        // painted and events are handled, either of which could let that state change.
        const auto* transcript = std::get_if<SessionWindowTranscript>(&window.model->detail().value);
        if (!transcript) {
            std::fprintf(stderr, "the account transcript did not load\n");
            std::abort();
        }
        shownMessages = transcript->messages.size();
        std::vector<std::string> lines;
        for (const auto& m : transcript->messages)
            lines.push_back(m.text);
        // Starts after the read has ended, so this is the painting of the transcript alone; the
        // events it leaves behind are handled within the same figure.
        shown.push_back(millisecondsOf([&] {
            sink += static_cast<std::size_t>(window.paint());
            ui::qt::DesktopApplication::processEvents();
        }));
        shownCpu.push_back(lastCpuMilliseconds);
        widgetsShown = window.root()->findChildren<QWidget*>().size();
        anchorList(lines, shownAnchor, shownAnchorCpu, &stepAnchor, sink);
        QScrollArea* area = transcriptArea(window.root());
        // Without a scroll area no steps are recorded, and the report leaves their line out.
        if (QScrollBar* bar = area ? area->verticalScrollBar() : nullptr) {
            // Begins at the end of the transcript, where its newest messages are, and pages
            // upwards. The anchor's steps go downwards by the same rule, one page step each.
            bar->setValue(bar->maximum());
            for (int p = 0; p < pages; ++p)
                step.push_back(millisecondsOf([&] {
                    bar->setValue(bar->value() - bar->pageStep());
                    sink += static_cast<std::size_t>(window.root()->grab().height());
                }));
        }
        window.close();
        // The model is released before the queue is drained, so that work it left behind runs now
        // and not inside the next round's figures.
        window.model.reset();
        queue.drain();
    }

    // The two medians are the divisors for the wall-time ratios below, which is why the anchors'
    // own lines show 1.
    const double la = percentile(listAnchor, 0.5), sa = percentile(shownAnchor, 0.5);
    std::printf("\nOver the application's providers: %zu rows listed (2,000 conversations in the database, "
                "one daemon session), the account session of %d messages on the local relay (seeded by the "
                "test phone in %.1f s), %zu messages shown; medians of %d rounds\n",
                listed, messages, seedSeconds, shownMessages, rounds);
    std::printf("%-64s %10s %14s\n", "case", "ms", "x anchor time");
    std::printf("%-64s %10.2f %14.2f\n", "QListView over the listed titles: set up, first paint (anchor)", la,
                1.0);
    std::printf("%-64s %10.2f %14.2f\n", "window: refresh() to the first painted list", percentile(list, 0.5),
                percentile(list, 0.5) / la);
    std::printf("%-64s %10.2f %14.2f\n", "  of which the providers' listing alone", percentile(listing, 0.5),
                percentile(listing, 0.5) / la);
    // The read waits on the relay and has no bare view to compare with, so its ratio column stays
    // blank.
    std::printf("%-64s %10.2f %14s\n", "window: selection to the account transcript read",
                percentile(read, 0.5), "");
    std::printf("%-64s %10.2f %14.2f\n", "QListView over the shown texts: set up, first paint (anchor)", sa,
                1.0);
    std::printf("%-64s %10.2f %14.2f\n", "window: account transcript painted after its read",
                percentile(shown, 0.5), percentile(shown, 0.5) / sa);
    // CPU times are divided by the anchors' CPU times, not by their wall times, so both sides
    // leave out waiting.
    const double lac = percentile(listAnchorCpu, 0.5), sac = percentile(shownAnchorCpu, 0.5);
    std::printf("%-64s %10.2f %14.2f\n", "main thread's CPU time: window, first painted list",
                percentile(listCpu, 0.5), percentile(listCpu, 0.5) / lac);
    std::printf("%-64s %10.2f %14.2f\n", "main thread's CPU time: window, transcript painted",
                percentile(shownCpu, 0.5), percentile(shownCpu, 0.5) / sac);
    if (!step.empty()) {
        const double a95 = percentile(stepAnchor, 0.95);
        std::printf("%-64s %10.2f %14.2f\n", "window: transcript page-up step, painted, p95",
                    percentile(step, 0.95), percentile(step, 0.95) / a95);
    }
    std::printf("widgets in the window: %lld with the list painted, %lld with the transcript painted\n",
                static_cast<long long>(widgetsListed), static_cast<long long>(widgetsShown));
    // Printing the sum uses the result of every grab, so none of that work can be optimised away.
    std::printf("(checksum %zu)\n", sink);
}

#endif

} // namespace

int main() {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The platform variable is set before this because Qt reads it when the application object is
    // created; afterwards it would have no effect.
    ui::qt::DesktopApplication::ensure();
    platform::MainQueue& queue = platform::MainQueue::shared();
    auto provider = std::make_shared<BenchListProvider>();
    // The items and the transcript are built once and shared by all rounds, so building them is in
    // no figure.
    provider->items = benchItems();
    auto reader = std::make_shared<BenchTranscriptReader>();
    reader->transcript = benchTranscript();

    // The anchors get the same strings as the window, so the ratios compare the two ways of
    // showing them.
    std::vector<std::string> titles, lines;
    for (const auto& item : provider->items)
        titles.push_back(item.title);
    for (const auto& m : reader->transcript.messages)
        lines.push_back(m.text);

    std::size_t sink = 0, mostRealised = 0;
    std::vector<double> listAnchor, list, shownAnchor, shown, stepAnchor, step;
    std::vector<double> listAnchorCpu, listCpu, shownAnchorCpu, shownCpu;
    double rssFirst = 0, rssScrolled = 0, rssReopened = 0;
    double heapFirst = 0, heapScrolled = 0, heapReopened = 0;
    qsizetype widgetsListed = 0;

    for (int round = 0; round < rounds; ++round) {
        // The anchors run in every round, close in time to the window, so a busy spell on the
        // machine affects both. They come before the first memory reading, which therefore
        // includes what they left behind.
        anchorList(titles, listAnchor, listAnchorCpu, nullptr, sink);
        anchorList(lines, shownAnchor, shownAnchorCpu, &stepAnchor, sink);

        SessionsWindowModel::Collaborators c;
        c.provider = provider;
        c.reader = reader;
        c.now = [] { return benchNow; };
        // A null database is enough here, as nothing in this half deletes a conversation.
        c.trashDatabaseProvider = [] { return std::shared_ptr<db::KXDB>(); };
        c.executor = queue.executor();
        c.pool = platform::Runtime::pool();
        c.sleeper = &platform::SystemSleeper::shared();
        Window window{queue, SessionsWindowModel::make(std::move(c)), {}, {}, {}};
        window.open();
        list.push_back(millisecondsOf([&] {
            window.model->refresh();
            queue.runUntil(
                [&] { return !window.model->items().empty() && !window.model->refreshInFlight(); });
            sink += static_cast<std::size_t>(window.paint());
        }));
        listCpu.push_back(lastCpuMilliseconds);
        widgetsListed = window.root()->findChildren<QWidget*>().size();

        // The first item is the one with a transcript reference.
        window.model->setSelectedID(provider->items.front().id);
        // Waits for the read outside the timed block, so the next figure starts from a transcript
        // that is already in the model.
        queue.runUntil(
            [&] { return std::holds_alternative<SessionWindowTranscript>(window.model->detail().value); });
        shown.push_back(millisecondsOf([&] {
            sink += static_cast<std::size_t>(window.paint());
            ui::qt::DesktopApplication::processEvents();
        }));
        shownCpu.push_back(lastCpuMilliseconds);
        // Memory is read in the first round alone, because later rounds start from whatever the
        // earlier ones left allocated.
        if (round == 0) {
            rssFirst = residentMegabytes();
            heapFirst = heapMegabytes();
        }
        QScrollArea* area = transcriptArea(window.root());
        QScrollBar* bar = area ? area->verticalScrollBar() : nullptr;
        if (bar) {
            // Sets a known start at the top, so each round pages through the same 30 screens.
            bar->setValue(0);
            for (int p = 0; p < pages; ++p)
                step.push_back(millisecondsOf([&] {
                    // Setting the bar makes the rows of the new position appear, and the grab in
                    // the same block paints them, so one sample is a full step.
                    bar->setValue(bar->value() + bar->pageStep());
                    sink += static_cast<std::size_t>(window.root()->grab().height());
                    mostRealised = std::max(mostRealised, realisedTranscriptRows(area));
                }));
            // The jump to the end and back is painted at both places, so rows are realised there
            // too before memory is read again. Growth after this shows rows that were not given
            // back.
            bar->setValue(bar->maximum());
            sink += static_cast<std::size_t>(window.root()->grab().height());
            bar->setValue(0);
            sink += static_cast<std::size_t>(window.root()->grab().height());
        }
        if (round == 0) {
            rssScrolled = residentMegabytes();
            heapScrolled = heapMegabytes();
        }
        window.close();
        if (round == 0) {
            // The model keeps its list and the selected transcript, so every reopening builds and
            // paints the full window. Ten rounds of that make memory kept by a closed window
            // visible in the last reading.
            for (int i = 0; i < 10; ++i) {
                window.open();
                sink += static_cast<std::size_t>(window.paint());
                window.close();
            }
            rssReopened = residentMegabytes();
            heapReopened = heapMegabytes();
        }
        // Released before the drain, so anything the model queued finishes before the next round
        // starts its timers.
        window.model.reset();
        queue.drain();
    }

    const double la = percentile(listAnchor, 0.5), sa = percentile(shownAnchor, 0.5);
    std::printf("Sessions window at %d x %d, offscreen; medians of %d rounds (steps: all rounds)\n", width,
                height, rounds);
    std::printf("%-64s %10s %14s\n", "case", "ms", "x anchor time");
    std::printf("%-64s %10.2f %14.2f\n", "QListView over 2,000 titles: set up, first paint (anchor)", la,
                1.0);
    std::printf("%-64s %10.2f %14.2f\n", "window: refresh() to the first painted list of 2,000",
                percentile(list, 0.5), percentile(list, 0.5) / la);
    std::printf("%-64s %10.2f %14.2f\n", "QListView over 10,000 texts: set up, first paint (anchor)", sa,
                1.0);
    std::printf("%-64s %10.2f %14.2f\n", "window: 10,000-message transcript painted after its read",
                percentile(shown, 0.5), percentile(shown, 0.5) / sa);
    const double lac = percentile(listAnchorCpu, 0.5), sac = percentile(shownAnchorCpu, 0.5);
    std::printf("%-64s %10.2f %14.2f\n", "main thread's CPU time: QListView over 2,000 titles (anchor)", lac,
                1.0);
    std::printf("%-64s %10.2f %14.2f\n", "main thread's CPU time: window, first painted list",
                percentile(listCpu, 0.5), percentile(listCpu, 0.5) / lac);
    std::printf("%-64s %10.2f %14.2f\n", "main thread's CPU time: QListView over 10,000 texts (anchor)", sac,
                1.0);
    std::printf("%-64s %10.2f %14.2f\n", "main thread's CPU time: window, transcript painted",
                percentile(shownCpu, 0.5), percentile(shownCpu, 0.5) / sac);
    // The steps are missing when no scroll area was found, and percentile needs at least one
    // value.
    if (!step.empty()) {
        // Both use all 90 steps of the three rounds, and the window's median and 95th percentile
        // are each divided by the anchor's value of the same rank.
        const double a50 = percentile(stepAnchor, 0.5), a95 = percentile(stepAnchor, 0.95);
        std::printf("%-64s %10.2f %14.2f\n", "QListView: page-down step, painted, median (anchor)", a50, 1.0);
        std::printf("%-64s %10.2f %14.2f\n", "window: transcript page-down step, painted, median",
                    percentile(step, 0.5), percentile(step, 0.5) / a50);
        std::printf("%-64s %10.2f %14.2f\n", "QListView: page-down step, painted, p95 (anchor)", a95, 1.0);
        std::printf("%-64s %10.2f %14.2f\n", "window: transcript page-down step, painted, p95",
                    percentile(step, 0.95), percentile(step, 0.95) / a95);
    }
    // The overscan is printed beside the count because rows within that distance outside the
    // viewport are realised as well, so the count is larger than one screen.
    std::printf("most transcript rows realised at once: %zu of %d (overscan %g points above and below)\n",
                mostRealised, messages, ui::LayoutEngine::lazyOverscan);
    std::printf("resident memory: %.1f MB at the first paint, %.1f MB after scrolling to the end and back, "
                "%.1f MB after ten more opens and closes\n",
                rssFirst, rssScrolled, rssReopened);
    std::printf("heap in use: %.1f MB at the first paint, %.1f MB after scrolling to the end and back, "
                "%.1f MB after ten more opens and closes\n",
                heapFirst, heapScrolled, heapReopened);
    std::printf("widgets in the window with the list painted: %lld\n", static_cast<long long>(widgetsListed));
    std::printf("(checksum %zu)\n", sink);
#ifdef ZV_SESSION_WINDOW_REAL_PROVIDERS
    // Runs last, so the memory figures above are not affected by the relay, the database and the
    // account session.
    realProviders(queue);
#endif
    return 0;
}
