// The sessions window model at the size of a long-used account, on a main queue of its own:
// - a list refresh (`performRefresh`) over the database list of 2,000 conversations; anchor: the
//   database list call alone;
// - a selection until its transcript is shown, for a local Claude Code file of 10,000 messages;
//   anchor: the local reader's read of the same file alone;
// - `groups` and `backgroundItems` over the 2,000 rows; anchor: the grouping rules called on the same
//   rows directly;
// - a selection until the newest page of an account session of 10,000 messages on the local relay is
//   shown, in own time (the CPU time of this process, so the relay's time is not counted); anchor:
//   the account reader's read of the same session alone, in own time too.
// Medians of five rounds; figures are ratios to the anchors.

#include "app/Mirror/Transcripts/TranscriptConverter.hpp"
#include "app/SessionsWindow/AccountReplySending.hpp"
#include "app/SessionsWindow/DBSessionListProvider.hpp"
#include "app/SessionsWindow/LiveSessionTranscriptReader.hpp"
#include "app/SessionsWindow/SelectedAccountTranscript.hpp"
#include "app/SessionsWindow/SessionGrouping.hpp"
#include "app/SessionsWindow/SessionsWindowModel.hpp"
#include "bench/BenchConversations.hpp"
#include "bench/BenchScratchDatabase.hpp"
#include "bench/BenchTiming.hpp"
#include "db/KXDB.hpp"
#include "kit/API/PeltoAPI.hpp"
#include "kit/Crypto/AccountKeys.hpp"
#include "kit/Crypto/Base64Coding.hpp"
#include "kit/Crypto/DataKeySessionEncryptor.hpp"
#include "kit/SessionCrypto.hpp"
#include "kit/tests/SystemRealtimeEnvironment.hpp"
#include "platform/Json.hpp"
#include "platform/SecureRandom.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "platform/runtime/Runtime.hpp"
#include "platform/runtime/Sleeper.hpp"
#include "store/Conversations/ConversationListSessionRecord.hpp"
#include "store/Conversations/ConversationListSnapshot.hpp"
#include "store/Conversations/ConversationMachineRecord.hpp"
#include "store/Conversations/ConversationWriter.hpp"
#include "testing/LocalRelay.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <time.h>
#include <vector>

using namespace zentrova;
using namespace zentrova::app;
namespace fs = std::filesystem;

namespace {

// Both `timed` and `ownTime` use this count, so a figure and its anchor come from equally many
// rounds. With 5 runs per round, the measured body is called 25 times.
constexpr int rounds = 5;
constexpr int conversations = 2000;
// Keep this even. The local file is written as half as many prompt and answer pairs, so an odd
// value would leave it one message shorter than the relay session, which is seeded message by
// message.
constexpr int transcriptMessages = 10000;

using bench::median;
using bench::millisecondsSince;

double timed(int runs, const std::function<void()>& run) {
    return bench::timed(rounds, runs, run);
}

/// Runs `body` on `queue` to its end.
void onQueue(platform::MainQueue& queue, std::function<platform::Async<void>()> body) {
    // The completion callback holds a reference to this local. That works because the function
    // does not return before the callback has set the flag; the only other way out ends the
    // process.
    bool done = false;
    platform::Runtime::spawn(queue.executor(), std::move(body), [&](std::exception_ptr) { done = true; });
    // The body runs on this queue's executor, so the caller has to run the queue itself instead of
    // blocking. If a minute passes without an end, the process aborts: returning would leave the
    // callback pointing at a dead stack frame, and the figures would mean nothing.
    if (!queue.runUntil([&] { return done; }, std::chrono::seconds(60)))
        std::abort();
}

// Runs `operation` through `onQueue` and carries its result out of the coroutine. The optional
// lets `T` do without a default constructor. Capturing by reference is enough because `onQueue`
// keeps this frame alive until the body has ended.
template <typename T>
T valueOn(platform::MainQueue& queue, std::function<platform::Async<T>()> operation) {
    std::optional<T> value;
    onQueue(queue, [&]() -> platform::Async<void> { value.emplace(co_await operation()); });
    return std::move(*value);
}

// A session list without a source behind it: it answers with whatever `items` holds, ignores the
// date and has no archived rows. The benchmark uses it empty beneath the database list, and filled
// for the two selection measurements.
class FixedList final : public SessionListProviding {
public:
    // Filled before the first refresh that reads it and left alone afterwards, so repeated
    // refreshes see the same rows.
    std::vector<SessionItem> items;
    platform::Async<Listing> listSessions(Date) override { co_return Listing{items, true}; }
    platform::Async<std::vector<SessionItem>> archivedItems(Date) override {
        co_return std::vector<SessionItem>{};
    }
};

/// No terminal answers: the benchmark's rows are not waiting for an approval.
class QuietInjector final : public SessionWindowInjecting {
public:
    platform::Async<TerminalObservation> observe(TerminalInjectTarget) override {
        co_return TerminalObservation{};
    }
    // A refusal, not a success, so nothing can take a text for delivered when no terminal exists.
    platform::Async<TerminalInjectOutcome> send(std::string, TerminalInjectTarget) override {
        co_return TerminalInjectOutcome::refused("bench");
    }
    platform::Async<TerminalInjectOutcome> choose(std::string, std::string, TerminalInjectTarget,
                                                  std::optional<std::string>) override {
        co_return TerminalInjectOutcome::refused("bench");
    }
};

/// No reply leaves the benchmark; the account services only need a sender to be present.
class IdleSender final : public AccountReplySending {
public:
    platform::Async<AccountReplyResult> send(std::string, AccountReplyTarget,
                                             AccountTranscriptVersion) override {
        co_return AccountReplyResult::of(AccountReplyResult::Kind::blocked);
    }
    // Nothing is ever sent, so no reply can be reported as confirmed.
    platform::Async<std::set<std::string>> confirmedIDs(SessionWindowTranscript) override {
        co_return std::set<std::string>{};
    }
    platform::Async<void> finish(std::set<std::string>, AccountTranscriptVersion) override { co_return; }
};

/// The CPU time of the whole process, in milliseconds: work done here on any thread, not the relay's.
double processMilliseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    // Seconds and nanoseconds are joined into one millisecond value: 2 s and 500,000 ns give 2000
    // + 0.5 = 2000.5.
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

/// The median over the rounds of the own time of `runs` calls of `run`.
double ownTime(int runs, const std::function<void()>& run) {
    // Takes the median in two steps, so one slow call cannot move its round and one slow round
    // cannot move the result. Round medians of 11, 11, 12, 40 and 11 give 11.
    std::vector<double> roundMedians;
    for (int r = 0; r < rounds; ++r) {
        std::vector<double> times;
        for (int i = 0; i < runs; ++i) {
            // Each call is timed by itself. Time spent only waiting, such as for the relay's
            // answer, does not advance this clock, while work on pool threads does.
            const double start = processMilliseconds();
            run();
            times.push_back(processMilliseconds() - start);
        }
        roundMedians.push_back(median(times));
    }
    return median(roundMedians);
}

// One transcript line of a prompt. The newline is added outside the raw literal, because inside it
// a backslash and an n would be written as two characters.
std::string claudeUser(int i) {
    return R"({"type":"user","uuid":"u)" + std::to_string(i) +
           R"(","cwd":"/w/app","entrypoint":"cli","message":{"role":"user","content":"Please look at step )" +
           std::to_string(i) + R"( of the release checklist and tell me what is missing"}})" + "\n";
}

// The answer to the prompt of the same number. The `a` prefix keeps its uuid apart from the `u` of
// that prompt, so both can share `i`.
std::string claudeAgent(int i) {
    return R"({"type":"assistant","uuid":"a)" + std::to_string(i) +
           R"(","message":{"content":[{"type":"text","text":"Step )" + std::to_string(i) +
           R"( needs the signed archive and the notes; both are ready in the build folder."}]}})" + "\n";
}

/// An account session of the daemon on the local relay holding `messages` mirror records (a prompt
/// and its answer each turn), sealed as the daemon seals them; its id.
std::string seedAccountSession(platform::MainQueue& queue, const kit::PeltoAPI& api,
                               const kit::AccountKeys& keys, const platform::Bytes& dataKey, int messages) {
    // The same data key seals the metadata and every message below, so a reader needs only that
    // one key to open the whole session.
    kit::SessionCrypto sealing(std::make_shared<const kit::DataKeySessionEncryptor>(dataKey));
    kit::CreateSessionRequest request;
    // The random part gives every seeded session a tag of its own.
    request.tag = "daemon-session-" + platform::SecureRandom::upperCaseUUID();
    request.metadata = sealing.encryptMetadataDictionary(platform::Json{
        {"machineId", "mac-1"}, {"startedBy", "daemon"}, {"lifecycleState", "running"}, {"path", "/w/app"}});
    // The data key travels only in wrapped form. The reader can get it back because the
    // benchmark's account context carries the same 32 bytes that `keys` was built from.
    request.dataEncryptionKey = kit::Base64Coding::encode(keys.wrap(dataKey));
    std::string id = valueOn<kit::Session>(queue, [&] { return api.createSession(request); }).id;
    std::vector<kit::OutgoingMessage> batch;
    const auto flush = [&] {
        // The closing call finds nothing to send when the message count is a multiple of 200, as
        // with 10,000 messages, which make exactly 50 full batches.
        if (batch.empty())
            return;
        (void)valueOn<kit::SendMessagesResponse>(queue, [&] { return api.sendMessages(id, batch); });
        // Cleared only after the send has finished, since the send is started with a reference to
        // this vector.
        batch.clear();
    };
    for (int i = 0; i < messages; ++i) {
        // Even numbers are prompts and odd ones answers, and halving gives both the same turn: 0
        // and 1 become user 0 and agent 0, 2 and 3 become user 1 and agent 1.
        const std::string line = i % 2 ? claudeAgent(i / 2) : claudeUser(i / 2);
        // The converter is given the line without its closing newline, the last character of both
        // line builders. The result must hold a record, as it is dereferenced just below.
        const auto record = TranscriptConverter::convert(line.substr(0, line.size() - 1)).output.record;
        const auto sealed = sealing.encryptor()->encrypt(
            platform::ByteView(reinterpret_cast<const std::uint8_t*>(record->data()), record->size()));
        batch.push_back({kit::Base64Coding::encode(sealed), platform::SecureRandom::upperCaseUUID()});
        if (batch.size() == 200)
            flush();
    }
    // Sends what the loop left over: 450 messages would go out as two batches of 200 here in the
    // loop and a last one of 50.
    flush();
    return id;
}

// Builds a model whose work runs on `queue`, so it advances only while the benchmark runs that
// queue through `onQueue` or `runUntil`.
std::shared_ptr<SessionsWindowModel> makeModel(platform::MainQueue& queue,
                                               std::shared_ptr<SessionListProviding> provider,
                                               std::shared_ptr<SessionTranscriptReading> reader,
                                               std::shared_ptr<AccountTranscriptReading> accountReader = {}) {
    SessionsWindowModel::Collaborators c;
    c.provider = std::move(provider);
    c.reader = std::move(reader);
    // Account reader and sender are set together or not at all. The list and local file models
    // pass no reader and so work without account services.
    if (accountReader) {
        c.accountReader = std::move(accountReader);
        c.accountSender = std::make_shared<IdleSender>();
    }
    c.injector = std::make_shared<QuietInjector>();
    // Answers with a null database, so the models are given no trash database to work with.
    c.trashDatabaseProvider = [] { return std::shared_ptr<db::KXDB>(); };
    c.executor = queue.executor();
    c.pool = platform::Runtime::pool();
    c.sleeper = &platform::SystemSleeper::shared();
    return SessionsWindowModel::make(std::move(c));
}

void BM_SessionWindowModel(benchmark::State& state) {
    // Declared first and therefore destroyed last, after the database handle, the readers and the
    // queue that may still use files in its directory.
    bench::Scratch scratch;
    platform::MainQueue queue;
    const auto now = std::chrono::system_clock::now();

    scratch.migrate();
    auto database = std::make_shared<db::KXDB>(scratch.database(), false, false);
    bench::writeConversations(
        database, conversations, 40, "/w/project-",
        [](int i) { return "term:conversation-" + std::to_string(i); },
        [](int i) { return "Session " + std::to_string(i); });
    // The wrapped list is empty and adds no rows of its own, so the refresh figure is about the
    // database rows.
    auto dbList = std::make_shared<DBSessionListProvider>(std::make_shared<FixedList>(), "",
                                                          [database] { return database; });
    auto reader = std::make_shared<LiveSessionTranscriptReader>(2'097'152, 300);

    // The inner scope closes the stream, so all 10,000 lines (5,000 turns of two) are on disk
    // before anything reads the file.
    const fs::path claudeFile = scratch.dir / "long.jsonl";
    {
        std::ofstream out(claudeFile, std::ios::binary);
        for (int i = 0; i < transcriptMessages / 2; ++i)
            out << claudeUser(i) << claudeAgent(i);
    }
    auto single = std::make_shared<FixedList>();
    // Two rows point at the same file. Switching between them is a real change of selection each
    // time, yet the amount to read stays equal.
    for (const char* id : {"term:one", "term:two"}) {
        SessionItem item;
        item.id = id;
        item.agentId = "claude";
        item.source = SessionSource::terminal;
        item.project = "/w/app";
        item.lastActivity = now;
        item.transcript = SessionTranscriptRef{SessionTranscriptKind::claude, claudeFile, id};
        single->items.push_back(std::move(item));
    }

    // An account session of 10,000 messages on the local relay, and a small local file beside it to
    // select in between.
    zentrova::testing::LocalRelay relay;
    // These bytes must equal `account.masterSecret` below. If only one of them is changed, the
    // reader no longer has the secret that belongs to the wrapped data key.
    const kit::AccountKeys keys(platform::Bytes(32, 0x41));
    const platform::Bytes dataKey(32, 0x17);
    UsageAccountContext account;
    account.serverURL = *platform::Url::parse(relay.baseURL());
    account.token = "token-1";
    account.contentPublicKey = keys.contentPublicKey();
    account.masterSecret = platform::Bytes(32, 0x41);
    account.machineId = "mac-1";
    // Used only to seed the session; the measured reads go through `accountReader`, which takes
    // server and token from its context.
    const kit::PeltoAPI api(
        account.serverURL, []() -> platform::Async<std::string> { co_return std::string("token-1"); },
        kit::PeltoAPI::defaultSession(), zentrova::kit::testsupport::systemSleeper());
    const std::string accountSession = seedAccountSession(queue, api, keys, dataKey, transcriptMessages);
    auto accountReader = std::make_shared<SelectedAccountTranscript>();
    accountReader->context = [account] { return std::optional<UsageAccountContext>(account); };
    const fs::path smallFile = scratch.dir / "small.jsonl";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file.
    std::ofstream(smallFile, std::ios::binary) << claudeUser(1) << claudeAgent(1);
    auto accountList = std::make_shared<FixedList>();
    {
        SessionItem item;
        // The selection further down builds the same string from `accountSession`; the two must
        // stay alike for the row to be found.
        item.id = "daemon:" + accountSession;
        item.agentId = "claude";
        item.source = SessionSource::daemon;
        item.project = "/w/app";
        item.lastActivity = now;
        item.peltoSessionId = accountSession;
        item.daemonOwned = true;
        accountList->items.push_back(item);
        SessionItem local;
        local.id = "term:small";
        local.agentId = "claude";
        local.source = SessionSource::terminal;
        local.project = "/w/app";
        local.lastActivity = now - std::chrono::minutes(1);
        local.transcript = SessionTranscriptRef{SessionTranscriptKind::claude, smallFile, "small"};
        accountList->items.push_back(std::move(local));
    }

    for (auto _ : state) {
        // The list.
        auto listModel = makeModel(queue, dbList, reader);
        std::size_t listed = 0;
        const double refreshMs = timed(5, [&] {
            onQueue(queue, [&] { return listModel->performRefresh(); });
            listed = listModel->items().size();
        });
        // The anchor calls the very provider the model uses, and also through the queue, so the
        // cost of starting and awaiting a coroutine is on both sides of the ratio.
        const double refreshAnchor = timed(5, [&] {
            benchmark::DoNotOptimize(valueOn<SessionListProviding::Listing>(
                queue, [&] { return dbList->listSessions(std::chrono::system_clock::now()); }));
        });

        std::size_t groupCount = 0;
        const double groupsMs = timed(10, [&] { groupCount = listModel->groups().size(); });
        // Copied after the refreshes, so the grouping rules get the same rows the model has just
        // grouped.
        const std::vector<SessionItem> rows = listModel->items();
        const double groupsAnchor = timed(10, [&] {
            // Keeps the optimizer from dropping a call whose result is not used otherwise.
            benchmark::DoNotOptimize(
                SessionGrouping::groups(rows, SessionFilter::all, "", std::chrono::system_clock::now()));
        });
        std::size_t background = 0;
        const double backgroundMs = timed(10, [&] { background = listModel->backgroundItems().size(); });
        const double backgroundAnchor = timed(10, [&] {
            benchmark::DoNotOptimize(SessionGrouping::backgroundItems(rows, SessionFilter::all, "",
                                                                      std::chrono::system_clock::now()));
        });

        // A selection until its transcript shows.
        auto detailModel = makeModel(queue, single, reader);
        // Loads the two rows before the clock starts, so the selection figure leaves out the
        // listing.
        onQueue(queue, [&] { return detailModel->performRefresh(); });
        std::size_t shown = 0;
        // Flips on every run, so no run selects the row that is already selected: the first picks
        // `term:two`, the next `term:one`.
        bool toTwo = true;
        const double selectMs = timed(5, [&] {
            detailModel->setSelectedID(toTwo ? "term:two" : "term:one");
            toTwo = !toTwo;
            if (!queue.runUntil(
                    [&] {
                        return std::holds_alternative<SessionWindowTranscript>(detailModel->detail().value);
                    },
                    std::chrono::seconds(60)))
                std::abort();
            // `std::get` throws if the variant holds another state, so this belongs after the
            // wait.
            shown = std::get<SessionWindowTranscript>(detailModel->detail().value).messages.size();
        });
        const SessionTranscriptRef ref{SessionTranscriptKind::claude, claudeFile, "long"};
        const double selectAnchor = timed(5, [&] {
            benchmark::DoNotOptimize(
                valueOn<SessionWindowTranscript>(queue, [&] { return reader->read(ref); }));
        });
        // A selection until the account session's newest page shows, in own time.
        auto accountModel = makeModel(queue, accountList, reader, accountReader);
        accountModel->startPolling();
        onQueue(queue, [&] { return accountModel->performRefresh(); });
        // Waits for a transcript from the wanted source. Both rows show the same variant type, so
        // the type alone could be satisfied by the transcript of the previous selection; the
        // presence of `accountVersion` tells the account session from the local file.
        const auto shows = [&](bool fromAccount) {
            if (!queue.runUntil(
                    [&] {
                        const auto* transcript =
                            std::get_if<SessionWindowTranscript>(&accountModel->detail().value);
                        return transcript && transcript->accountVersion.has_value() == fromAccount;
                    },
                    std::chrono::seconds(60)))
                std::abort();
        };
        std::size_t accountRows = 0;
        const double accountMs = ownTime(5, [&] {
            accountModel->setSelectedID("daemon:" + accountSession);
            shows(true);
            // Read before the switch back, after which the detail holds the small file's rows.
            accountRows = std::get<SessionWindowTranscript>(accountModel->detail().value).messages.size();
            // Going back to the local row makes the next run's account selection a change again.
            // Waiting for it keeps its work from running into the next run.
            accountModel->setSelectedID("term:small");
            shows(false);
        });
        const double accountAnchor = ownTime(5, [&] {
            benchmark::DoNotOptimize(valueOn<SessionWindowTranscript>(queue, [&] {
                return accountReader->read(accountSession, std::nullopt, AccountTranscriptRequest::refresh);
            }));
        });
        // The local file's own selection, counted above, is small beside the account read.

        accountModel.reset();
        detailModel.reset();
        listModel.reset();
        queue.drain();

        // The targets are only printed for comparison; missing one does not fail the run. A ratio
        // of 1.20 means that the model took 12 ms where the anchor took 10.
        std::printf(
            "refresh over %zu of %d conversations: %.2f ms (target 150), database list alone %.2f ms, "
            "ratio %.2f\n",
            listed, conversations, refreshMs, refreshAnchor, refreshMs / refreshAnchor);
        std::printf(
            "selection to a shown transcript of %d messages (%zu rows): %.2f ms (target 50), the read "
            "alone %.2f ms, ratio %.2f\n",
            transcriptMessages, shown, selectMs, selectAnchor, selectMs / selectAnchor);
        std::printf("selection to the newest account page of %d messages on the local relay (%zu rows): "
                    "%.2f ms own time (target 50), the account read alone %.2f ms, ratio %.2f\n",
                    transcriptMessages, accountRows, accountMs, accountAnchor, accountMs / accountAnchor);
        std::printf("groups (%zu) over %zu rows: %.3f ms (target 5), grouping alone %.3f ms, ratio %.2f\n",
                    groupCount, rows.size(), groupsMs, groupsAnchor, groupsMs / groupsAnchor);
        std::printf(
            "background items (%zu) over %zu rows: %.3f ms (target 5), rule alone %.3f ms, ratio %.2f\n",
            background, rows.size(), backgroundMs, backgroundAnchor, backgroundMs / backgroundAnchor);
    }
}

} // namespace

// One iteration is enough because the body repeats its own rounds. The time the library reports
// covers all of them together with their anchors, so the printed lines are the figures to read.
BENCHMARK(BM_SessionWindowModel)->Iterations(1)->Unit(benchmark::kMillisecond);
