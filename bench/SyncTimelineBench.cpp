// The sync engine's timeline at a long session's size: 20,000 sealed messages served by an in-process
// relay stand-in that pages them as the relay does (JSON written per request). Cold open: the newest
// 30 rows through `openSession`, p50 of 50 opens of a closed session; the anchor reads the same page
// with `PeltoAPI::latestMessages` and opens each row with the session's encryptor alone. Older pages:
// 3,000 rows paged back with `loadOlderMessages` (100 pages of 30), the slowest and the median page;
// the anchor reads the same pages with `PeltoAPI::messages` and opens them the same way. Budgets:
// 50 ms for the cold open, 30 ms for each older page.

#include "bench/BenchQuietRealtime.hpp"
#include "bench/BenchTiming.hpp"
#include "kit/API/PeltoAPI.hpp"
#include "kit/Crypto/Base64Coding.hpp"
#include "kit/Crypto/DataKeySessionEncryptor.hpp"
#include "kit/Realtime/RealtimeStreamSink.hpp"
#include "kit/Sync/InMemorySessionKeysStore.hpp"
#include "kit/Sync/RelayGapLedger.hpp"
#include "kit/Sync/SyncCoordinator.hpp"
#include "kit/Sync/SyncError.hpp"
#include "kit/Wire/MessageQuery.hpp"
#include "platform/Json.hpp"
#include "platform/http/HttpSession.hpp"
#include "platform/runtime/MainQueue.hpp"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

using namespace zentrova;
using namespace zentrova::kit;

namespace {

constexpr int sessionMessages = 20000;
constexpr int coldOpens = 50;
constexpr int olderPages = 100;

SessionCrypto benchCrypto() {
    return SessionCrypto(std::make_shared<const DataKeySessionEncryptor>(platform::Bytes(32, 3)));
}

/// One session's messages, paged by before or after sequence as the relay pages them.
class BenchRelay final : public platform::HttpSession {
public:
    BenchRelay() {
        const auto crypto = benchCrypto();
        for (int seq = 1; seq <= sessionMessages; ++seq) {
            const std::string plain =
                R"({"role":")" + std::string(seq % 3 == 0 ? "user" : "agent") +
                R"(","content":{"type":"text","text":"message )" + std::to_string(seq) +
                " of a long session, with a sentence or two of text in it as replies have" + R"("}})";
            auto sealed = crypto.encryptor()->encrypt(
                platform::ByteView(reinterpret_cast<const std::uint8_t*>(plain.data()), plain.size()));
            rows_.push_back(SessionMessage{"m" + std::to_string(seq), seq, std::nullopt,
                                           EncryptedEnvelope{"encrypted", Base64Coding::encode(sealed)},
                                           1'735'689'600'000 + seq, 1'735'689'600'000 + seq});
        }
    }

    platform::Async<platform::HttpResponse> data(platform::HttpRequest request) override {
        std::map<std::string, std::int64_t> query;
        std::string_view rest = request.url.query;
        while (!rest.empty()) {
            auto amp = rest.find('&');
            auto item = rest.substr(0, amp);
            auto eq = item.find('=');
            if (eq != std::string_view::npos)
                query[std::string(item.substr(0, eq))] = std::stoll(std::string(item.substr(eq + 1)));
            rest = amp == std::string_view::npos ? std::string_view{} : rest.substr(amp + 1);
        }
        const auto limit = query.contains("limit") ? query["limit"] : 100;
        const auto before = query.contains("before_seq") ? query["before_seq"] : sessionMessages + 1;
        // Rows are numbered 1…n at index seq − 1.
        const std::int64_t end = std::min<std::int64_t>(before - 1, sessionMessages);
        const std::int64_t begin = std::max<std::int64_t>(0, end - limit);
        platform::Json page = platform::Json::array();
        for (auto i = begin; i < end; ++i)
            page.push_back(rows_[static_cast<std::size_t>(i)]);
        platform::HttpResponse response;
        response.status = 200;
        response.body = platform::Json{{"messages", page}, {"hasMore", begin > 0}}.dump();
        co_return response;
    }
    const platform::HttpSessionConfiguration& configuration() const override { return configuration_; }

private:
    std::vector<SessionMessage> rows_;
    platform::HttpSessionConfiguration configuration_{};
};

using BenchRealtime = BenchQuietRealtime;

std::size_t openedBytes(const std::vector<SessionMessage>& rows, const SessionCrypto& crypto) {
    std::size_t total = 0;
    for (const auto& row : rows)
        total += crypto.decryptMessage(row).size();
    return total;
}

} // namespace

int main() {
    platform::MainQueue queue;
    auto relay = std::make_shared<BenchRelay>();
    Credentials credentials;
    credentials.token = "tok";
    credentials.secret = std::string(32, '\x5a');
    credentials.serverURL = *platform::Url::parse("http://127.0.0.1:1");
    PeltoAPI api(
        credentials.serverURL, []() -> platform::Async<std::string> { co_return "tok"; }, relay);
    const auto folder = std::filesystem::temp_directory_path() /
                        ("sync-timeline-bench-" +
                         std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    std::filesystem::create_directories(folder);

    SyncCoordinator::Options options;
    options.executor = queue.executor();
    auto engine = std::make_shared<SyncCoordinator>(
        api, credentials, std::make_shared<BenchRealtime>(), folder,
        std::make_shared<InMemorySessionKeysStore>(), nullptr, [] { return std::nullopt; }, "ios/bench",
        std::make_shared<RelayGapLedger>(nullptr), std::move(options));
    const auto crypto = benchCrypto();
    auto onEngine = [&](std::function<platform::Async<void>(SyncCoordinator&)> body) {
        platform::runToCompletion(queue, [&]() -> platform::Async<void> {
            std::function<platform::Async<void>()> onStrand = [&]() -> platform::Async<void> {
                co_await body(*engine);
            };
            co_await platform::Runtime::runOn(engine->strand(), std::move(onStrand));
        });
    };
    auto closeSession = [&] {
        onEngine([&](SyncCoordinator& e) -> platform::Async<void> {
            e.sessionCryptos.insert_or_assign("s", crypto);
            e.rawTimelines.erase("s");
            e.openTimelines.erase("s");
            e.rawChatCache.erase("s");
            e.lastSequence.erase("s");
            e.oldestSequence.erase("s");
            e.olderExhausted.erase("s");
            co_return;
        });
    };

    std::size_t sink = 0;
    std::vector<double> opens, openAnchors;
    for (int i = 0; i < coldOpens; ++i) {
        closeSession();
        auto start = std::chrono::steady_clock::now();
        onEngine([&](SyncCoordinator& e) -> platform::Async<void> {
            sink += (co_await e.openSession("s")).size();
        });
        opens.push_back(bench::millisecondsSince(start));
        start = std::chrono::steady_clock::now();
        platform::runToCompletion(queue, [&]() -> platform::Async<void> {
            auto page = co_await api.latestMessages("s", 30, SyncCoordinator::timelinePageBytes);
            sink += openedBytes(page.messages(), crypto);
        });
        openAnchors.push_back(bench::millisecondsSince(start));
    }

    closeSession();
    onEngine(
        [&](SyncCoordinator& e) -> platform::Async<void> { sink += (co_await e.openSession("s")).size(); });
    std::vector<double> pages, pageAnchors;
    std::int64_t cursor = sessionMessages - 29;
    for (int i = 0; i < olderPages; ++i) {
        auto start = std::chrono::steady_clock::now();
        onEngine([&](SyncCoordinator& e) -> platform::Async<void> {
            sink += co_await e.loadOlderMessages("s") ? 1 : 0;
        });
        pages.push_back(bench::millisecondsSince(start));
        start = std::chrono::steady_clock::now();
        platform::runToCompletion(queue, [&]() -> platform::Async<void> {
            std::optional<MessageQuery> before = MessageQuery::beforeSeq(cursor);
            std::optional<int> limit = 30;
            std::optional<std::int64_t> maxBytes = SyncCoordinator::timelinePageBytes;
            auto page = co_await api.messages("s", before, limit, maxBytes);
            sink += openedBytes(page.messages(), crypto);
        });
        pageAnchors.push_back(bench::millisecondsSince(start));
        cursor -= 30;
    }
    std::size_t rows = 0;
    onEngine([&](SyncCoordinator& e) -> platform::Async<void> {
        rows = e.rawTimelines["s"].size();
        co_return;
    });

    const double open = bench::median(opens), openAnchor = bench::median(openAnchors);
    const double page = bench::median(pages), pageAnchor = bench::median(pageAnchors);
    const double slowest = *std::max_element(pages.begin(), pages.end());
    std::printf("Sync timeline over a %d-message session (in-process relay stand-in)\n", sessionMessages);
    std::printf("%-52s %9s %9s %7s\n", "case", "ms", "anchor", "ratio");
    std::printf("%-52s %9.3f %9.3f %7.2f  budget 50 ms%s\n", "cold open, newest 30 rows (p50 of 50)", open,
                openAnchor, open / openAnchor, open <= 50 ? "" : " OVER");
    std::printf("%-52s %9.3f %9.3f %7.2f  budget 30 ms%s\n", "older page of 30, 3,000 rows back (median)",
                page, pageAnchor, page / pageAnchor, slowest <= 30 ? "" : " OVER");
    std::printf("%-52s %9.3f\n", "older page, slowest of 100", slowest);
    std::printf("rows open after paging: %zu (checksum %zu)\n", rows, sink);
    engine.reset();
    queue.drain();
    std::filesystem::remove_all(folder);
    return 0;
}
