// The sessions window model at the size of a long-used account, on a main queue of its own:
// - a list refresh (`performRefresh`) over the database list of 2,000 conversations; anchor: the
//   database list call alone;
// - a selection until its transcript is shown, for a local Claude Code file of 10,000 messages;
//   anchor: the local reader's read of the same file alone;
// - `groups` and `backgroundItems` over the 2,000 rows; anchor: the grouping rules called on the same
//   rows directly.
// Medians of five rounds; figures are ratios to the anchors.

#include "app/Sessions/DBMacSessionListProvider.hpp"
#include "app/Sessions/LiveSessionTranscriptReader.hpp"
#include "app/Sessions/MacSessionGrouping.hpp"
#include "app/Sessions/MacSessionWindowModel.hpp"
#include "bench/BenchScratchDatabase.hpp"
#include "bench/BenchTiming.hpp"
#include "db/KXDB.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "platform/runtime/Runtime.hpp"
#include "store/Conversations/ConversationListSessionRecord.hpp"
#include "store/Conversations/ConversationListSnapshot.hpp"
#include "store/Conversations/ConversationMachineRecord.hpp"
#include "store/Conversations/ConversationWriter.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

using namespace zentrova;
using namespace zentrova::app;
namespace fs = std::filesystem;

namespace {

constexpr int rounds = 5;
constexpr int conversations = 2000;
constexpr int transcriptMessages = 10000;

using bench::median;
using bench::millisecondsSince;

double timed(int runs, const std::function<void()>& run) {
    return bench::timed(rounds, runs, run);
}

/// Runs `body` on `queue` to its end.
void onQueue(platform::MainQueue& queue, std::function<platform::Async<void>()> body) {
    bool done = false;
    platform::Runtime::spawn(queue.executor(), std::move(body), [&](std::exception_ptr) { done = true; });
    if (!queue.runUntil([&] { return done; }, std::chrono::seconds(60)))
        std::abort();
}

template <typename T>
T valueOn(platform::MainQueue& queue, std::function<platform::Async<T>()> operation) {
    std::optional<T> value;
    onQueue(queue, [&]() -> platform::Async<void> { value.emplace(co_await operation()); });
    return std::move(*value);
}

class FixedList final : public MacSessionListProviding {
public:
    std::vector<MacSessionItem> items;
    platform::Async<Listing> listSessions(Date) override { co_return Listing{items, true}; }
    platform::Async<std::vector<MacSessionItem>> archivedItems(Date) override {
        co_return std::vector<MacSessionItem>{};
    }
};

/// No terminal answers: the benchmark's rows are not waiting for an approval.
class QuietInjector final : public SessionWindowInjecting {
public:
    platform::Async<TerminalObservation> observe(TerminalInjectTarget) override {
        co_return TerminalObservation{};
    }
    platform::Async<TerminalInjectOutcome> send(std::string, TerminalInjectTarget) override {
        co_return TerminalInjectOutcome::refused("bench");
    }
    platform::Async<TerminalInjectOutcome> choose(std::string, std::string, TerminalInjectTarget,
                                                  std::optional<std::string>) override {
        co_return TerminalInjectOutcome::refused("bench");
    }
};

std::string claudeUser(int i) {
    return R"({"type":"user","uuid":"u)" + std::to_string(i) +
           R"(","cwd":"/w/app","entrypoint":"cli","message":{"role":"user","content":"Please look at step )" +
           std::to_string(i) + R"( of the release checklist and tell me what is missing"}})" + "\n";
}

std::string claudeAgent(int i) {
    return R"({"type":"assistant","uuid":"a)" + std::to_string(i) +
           R"(","message":{"content":[{"type":"text","text":"Step )" + std::to_string(i) +
           R"( needs the signed archive and the notes; both are ready in the build folder."}]}})" + "\n";
}

std::shared_ptr<MacSessionWindowModel> makeModel(platform::MainQueue& queue,
                                                 std::shared_ptr<MacSessionListProviding> provider,
                                                 std::shared_ptr<SessionTranscriptReading> reader) {
    MacSessionWindowModel::Collaborators c;
    c.provider = std::move(provider);
    c.reader = std::move(reader);
    c.injector = std::make_shared<QuietInjector>();
    c.trashDatabaseProvider = [] { return std::shared_ptr<db::KXDB>(); };
    c.executor = queue.executor();
    return MacSessionWindowModel::make(std::move(c));
}

void BM_SessionWindowModel(benchmark::State& state) {
    bench::Scratch scratch;
    platform::MainQueue queue;
    const auto now = std::chrono::system_clock::now();

    scratch.migrate();
    auto database = std::make_shared<db::KXDB>(scratch.database(), false, false);
    {
        store::ConversationWriter writer([database] { return database; });
        store::ConversationListSnapshot snapshot;
        snapshot.now = 5'000'000;
        snapshot.machines = {
            {.machineID = "mac-local", .host = "bench", .lastSeenMs = 5'000'000, .isOnline = true}};
        for (int i = 0; i < conversations; ++i) {
            store::ConversationListSessionRecord r;
            r.sessionID = "term:conversation-" + std::to_string(i);
            r.machineID = "mac-local";
            r.agentID = i % 2 ? "codex" : "claude";
            r.tag = r.sessionID;
            r.fallbackTitle = "Session " + std::to_string(i);
            r.active = i % 7 == 0;
            r.createdAt = 1'000'000 + i;
            r.updatedAt = 2'000'000 + i * 37 % 9973;
            r.cwd = "/w/project-" + std::to_string(i % 40);
            r.aliasSource = db::ConversationAliasSource::macMirror;
            snapshot.sessions.push_back(std::move(r));
        }
        writer.write(snapshot);
    }
    auto dbList = std::make_shared<DBMacSessionListProvider>(std::make_shared<FixedList>(), "",
                                                             [database] { return database; });
    auto reader = std::make_shared<LiveSessionTranscriptReader>(2'097'152, 300);

    const fs::path claudeFile = scratch.dir / "long.jsonl";
    {
        std::ofstream out(claudeFile, std::ios::binary);
        for (int i = 0; i < transcriptMessages / 2; ++i)
            out << claudeUser(i) << claudeAgent(i);
    }
    auto single = std::make_shared<FixedList>();
    for (const char* id : {"term:one", "term:two"}) {
        MacSessionItem item;
        item.id = id;
        item.agentId = "claude";
        item.source = MacSessionSource::terminal;
        item.project = "/w/app";
        item.lastActivity = now;
        item.transcript = SessionTranscriptRef{SessionTranscriptKind::claude, claudeFile, id};
        single->items.push_back(std::move(item));
    }

    for (auto _ : state) {
        // The list.
        auto listModel = makeModel(queue, dbList, reader);
        std::size_t listed = 0;
        const double refreshMs = timed(5, [&] {
            onQueue(queue, [&] { return listModel->performRefresh(); });
            listed = listModel->items().size();
        });
        const double refreshAnchor = timed(5, [&] {
            benchmark::DoNotOptimize(valueOn<MacSessionListProviding::Listing>(
                queue, [&] { return dbList->listSessions(std::chrono::system_clock::now()); }));
        });

        std::size_t groupCount = 0;
        const double groupsMs = timed(10, [&] { groupCount = listModel->groups().size(); });
        const std::vector<MacSessionItem> rows = listModel->items();
        const double groupsAnchor = timed(10, [&] {
            benchmark::DoNotOptimize(MacSessionGrouping::groups(rows, MacSessionFilter::all, "",
                                                                std::chrono::system_clock::now()));
        });
        std::size_t background = 0;
        const double backgroundMs = timed(10, [&] { background = listModel->backgroundItems().size(); });
        const double backgroundAnchor = timed(10, [&] {
            benchmark::DoNotOptimize(MacSessionGrouping::backgroundItems(rows, MacSessionFilter::all, "",
                                                                         std::chrono::system_clock::now()));
        });

        // A selection until its transcript shows.
        auto detailModel = makeModel(queue, single, reader);
        onQueue(queue, [&] { return detailModel->performRefresh(); });
        std::size_t shown = 0;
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
            shown = std::get<SessionWindowTranscript>(detailModel->detail().value).messages.size();
        });
        const SessionTranscriptRef ref{SessionTranscriptKind::claude, claudeFile, "long"};
        const double selectAnchor = timed(5, [&] {
            benchmark::DoNotOptimize(
                valueOn<SessionWindowTranscript>(queue, [&] { return reader->read(ref); }));
        });
        detailModel.reset();
        listModel.reset();
        queue.drain();

        std::printf(
            "refresh over %zu of %d conversations: %.2f ms (target 150), database list alone %.2f ms, "
            "ratio %.2f\n",
            listed, conversations, refreshMs, refreshAnchor, refreshMs / refreshAnchor);
        std::printf(
            "selection to a shown transcript of %d messages (%zu rows): %.2f ms (target 50), the read "
            "alone %.2f ms, ratio %.2f\n",
            transcriptMessages, shown, selectMs, selectAnchor, selectMs / selectAnchor);
        std::printf("groups (%zu) over %zu rows: %.3f ms (target 5), grouping alone %.3f ms, ratio %.2f\n",
                    groupCount, rows.size(), groupsMs, groupsAnchor, groupsMs / groupsAnchor);
        std::printf(
            "background items (%zu) over %zu rows: %.3f ms (target 5), rule alone %.3f ms, ratio %.2f\n",
            background, rows.size(), backgroundMs, backgroundAnchor, backgroundMs / backgroundAnchor);
    }
}

} // namespace

BENCHMARK(BM_SessionWindowModel)->Iterations(1)->Unit(benchmark::kMillisecond);
