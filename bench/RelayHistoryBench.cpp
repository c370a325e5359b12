// The phone's relay history at a long conversation's size. Merge: a chain of five member sessions of
// 2,000 relay messages each (one in ten repeated in the next member, as a continued session repeats
// what it carried over) through the timeline reader with its duplicate hiding; the anchor beside it
// sorts copies of the same rows by time. Materialize: one history page of 50 raw transcript lines
// (texts, thinking, tool calls with results) turned into sealed "kxh-" rows; the anchor seals the same
// plaintext bytes alone. Medians of five rounds of twenty operations in CPU time of the benchmark's
// thread; the ratio is our time over the anchor's. Budgets: 20 ms for the merge, 5 ms for the page.

#include "domain/ConversationChain.hpp"
#include "kit/Crypto/DataKeySessionEncryptor.hpp"
#include "kit/Messages/MessageJSONValue.hpp"
#include "kit/Sync/ConversationTimelineReader.hpp"
#include "kit/Sync/RelayHistoryMaterializer.hpp"
#include "kit/Sync/RelayHistoryRecord.hpp"
#include "platform/Json.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <time.h>
#include <vector>

using namespace zentrova;
using namespace zentrova::kit;
using platform::Json;

namespace {

constexpr int rounds = 5;
constexpr int operationsPerRound = 20;
constexpr int members = 5;
constexpr int messagesPerMember = 2000;
constexpr std::int64_t startMs = 1'735'689'600'000;

double threadMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

double millisecondsOf(const std::function<void()>& operation) {
    const double start = threadMilliseconds();
    for (int i = 0; i < operationsPerRound; ++i)
        operation();
    return (threadMilliseconds() - start) / operationsPerRound;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void compare(const char* name, double budgetMs, const std::function<void()>& ours,
             const std::function<void()>& anchor) {
    std::vector<double> ourTimes, anchorTimes;
    for (int round = 0; round < rounds; ++round) {
        ourTimes.push_back(millisecondsOf(ours));
        anchorTimes.push_back(millisecondsOf(anchor));
    }
    const double o = median(ourTimes), a = median(anchorTimes);
    std::printf("%-40s ours %8.3f ms (budget %4.1f ms%s) | anchor %8.3f ms | ratio %.2f\n", name, o, budgetMs,
                o <= budgetMs ? "" : ", OVER", a, o / a);
}

RawChatMessage relayMessage(const std::string& id, std::int64_t seq, std::int64_t time, int n) {
    const bool user = n % 3 == 0;
    // The agent's own record id and the text follow the content; the envelope id is the row's own, so
    // a record sent again under another envelope is hidden at all but its latest showing.
    Json envelope{
        {"id", "env-" + id},
        {"claudeUuid", "rec-" + std::to_string(n)},
        {"time", time},
        {"role", user ? "user" : "agent"},
        {"ev", {{"t", "text"}, {"text", "message " + std::to_string(n) + " of the long conversation"}}}};
    RawChatMessage m;
    m.id = id;
    m.seq = seq;
    m.createdAt = time;
    m.role = "session";
    m.content = MessageJSONValue(platform::JsonValue::decode(envelope));
    return m;
}

ConversationTimelineReader::Members chainMembers(std::vector<std::string>& ids) {
    ConversationTimelineReader::Members out;
    int n = 0;
    for (int member = 0; member < members; ++member) {
        const std::string memberID = "session-" + std::to_string(member);
        ids.push_back(memberID);
        auto& rows = out[memberID];
        for (int i = 0; i < messagesPerMember; ++i) {
            const std::int64_t time = startMs + (member * messagesPerMember + i) * 1000;
            // One in ten of the earlier member's rows comes again at the start of this one.
            const int content = member > 0 && i < messagesPerMember / 10 ? n - messagesPerMember + i * 9 : n;
            rows.push_back(relayMessage(memberID + "-m" + std::to_string(i), i + 1, time, content));
            ++n;
        }
    }
    return out;
}

std::vector<RelayHistoryRecord> historyPage() {
    std::vector<RelayHistoryRecord> out;
    for (int i = 0; i < 50; ++i) {
        const auto n = std::to_string(i);
        Json line;
        if (i % 3 == 0)
            line = {
                {"type", "user"},
                {"uuid", "u-" + n},
                {"timestamp", startMs / 1000 + i},
                {"message", {{"role", "user"}, {"content", "Please look at the failing parser test " + n}}}};
        else if (i % 3 == 1)
            line = {{"type", "assistant"},
                    {"uuid", "a-" + n},
                    {"timestamp", startMs / 1000 + i},
                    {"message",
                     {{"role", "assistant"},
                      {"content",
                       Json::array(
                           {Json{{"type", "thinking"}, {"thinking", std::string(400, 't') + n}},
                            Json{{"type", "text"}, {"text", std::string(800, 'x') + n}},
                            Json{{"type", "tool_use"},
                                 {"id", "call-" + n},
                                 {"name", "Bash"},
                                 {"input", {{"command", "cargo test parser " + n}, {"timeout", 120}}}}})}}}};
        else
            line = {{"type", "user"},
                    {"uuid", "r-" + n},
                    {"timestamp", startMs / 1000 + i},
                    {"message",
                     {{"role", "user"},
                      {"content", Json::array({Json{{"type", "tool_result"},
                                                    {"tool_use_id", "call-" + std::to_string(i - 1)},
                                                    {"content", std::string(600, 'o')}}})}}}};
        out.push_back({line.at("uuid"), "raw", line, std::nullopt});
    }
    return out;
}

void BM_RelayHistory(benchmark::State& state) {
    std::vector<std::string> ids;
    const auto chainRows = chainMembers(ids);
    const domain::ConversationChain chain(ids.back(), ids);
    std::vector<RawChatMessage> flat;
    for (const auto& [id, rows] : chainRows)
        flat.insert(flat.end(), rows.begin(), rows.end());

    const auto page = historyPage();
    const auto encryptor = std::make_shared<DataKeySessionEncryptor>(platform::Bytes(32, 9));
    const RelayHistoryMaterializer materializer(encryptor);
    auto materializePage = [&] {
        RelayHistoryMaterializer::ToolResults results;
        RelayHistoryMaterializer::ContentBudget budget;
        std::int64_t floor = 1'000'000;
        std::size_t made = 0;
        for (auto record = page.rbegin(); record != page.rend(); ++record) {
            for (auto& [id, result] : RelayHistoryMaterializer::toolResults(record->body))
                results[id] = result;
            made += materializer.materialize(*record, floor, results, budget).messages.size();
        }
        return made;
    };
    // The anchor's input: the plaintexts the page's rows seal, as bytes.
    std::vector<std::string> plaintexts;
    {
        RelayHistoryMaterializer::ToolResults results;
        for (auto record = page.rbegin(); record != page.rend(); ++record) {
            for (auto& [id, result] : RelayHistoryMaterializer::toolResults(record->body))
                results[id] = result;
            for (auto& envelope : RelayHistoryMaterializer::envelopes(record->body, record->id, results))
                plaintexts.push_back(platform::json::writeCompact(
                    Json{{"role", "session"}, {"content", envelope}, {"meta", {{"sentFrom", "cli"}}}}));
        }
    }

    for (auto _ : state) {
        const auto merged = ConversationTimelineReader::merge(chain, chainRows);
        std::printf("merge: %d members of %d messages, %zu rows after duplicate hiding\n", members,
                    messagesPerMember, merged.size());
        if (merged.size() >= flat.size()) {
            std::fprintf(stderr, "the duplicate hider hid nothing\n");
            std::exit(1);
        }
        compare(
            "merge five members with duplicate hiding", 20.0,
            [&] { benchmark::DoNotOptimize(ConversationTimelineReader::merge(chain, chainRows)); },
            [&] {
                auto copy = flat;
                std::stable_sort(copy.begin(), copy.end(),
                                 [](const auto& a, const auto& b) { return a.createdAt < b.createdAt; });
                benchmark::DoNotOptimize(copy);
            });
        const auto made = materializePage();
        std::printf("page: 50 raw lines, %zu sealed rows\n", made);
        if (made != plaintexts.size()) {
            std::fprintf(stderr, "the page made %zu rows where %zu were sealed alone\n", made,
                         plaintexts.size());
            std::exit(1);
        }
        compare(
            "materialize a 50-record page, sealed", 5.0, [&] { benchmark::DoNotOptimize(materializePage()); },
            [&] {
                for (const auto& text : plaintexts)
                    benchmark::DoNotOptimize(encryptor->encrypt(
                        platform::ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())));
            });
    }
}

} // namespace

BENCHMARK(BM_RelayHistory)->Iterations(1)->Unit(benchmark::kMillisecond);
