#include "app/Usage/ClaudeBlockTranscriptCost.hpp"

#include "ClaudeTranscriptTree.hpp"
#include "app/Usage/ClaudeUsageAdapter.hpp"
#include "app/Usage/LocalUsageFileSystem.hpp"
#include "app/Usage/UsageCollectorWiring.hpp"
#include "app/Usage/UsageMoney.hpp"
#include "app/Usage/UsagePriceTable.hpp"
#include "platform/Files.hpp"
#include "platform/Json.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace zentrova;
using namespace zentrova::app;
using namespace std::chrono;
using Counts = ClaudeBlockTranscriptCost::Counts;

namespace {

const auto blockStart = sys_days(2026y / September / 27) + hours(10);
const auto blockEnd = blockStart + hours(5);

std::string line(const std::string& time, const std::string& model, int input, int output,
                 const std::string& id = "", const std::string& request = "") {
    std::string out = R"({"timestamp":")" + time + R"(","type":"assistant")";
    if (!request.empty())
        out += R"(,"requestId":")" + request + R"(")";
    out += R"(,"message":{"model":")" + model + R"(")";
    if (!id.empty())
        out += R"(,"id":")" + id + R"(")";
    out += R"(,"usage":{"input_tokens":)" + std::to_string(input) + R"(,"output_tokens":)" +
           std::to_string(output) + R"(,"cache_creation_input_tokens":2,"cache_read_input_tokens":-5}}})";
    return out;
}

struct BlockFixture : ::testing::Test {
    zentrova::testing::TempDir home{"claude-block"};
    AdapterEnvironment env;
    BlockFixture() {
        env.home = home.path().string();
        env.fileSystem = std::make_shared<LocalUsageFileSystem>();
        std::filesystem::create_directories(home / ".claude/projects");
    }
    std::filesystem::path transcript(const std::string& project, const std::string& name,
                                     const std::string& text) {
        return home.write(".claude/projects/" + project + "/" + name, text);
    }
    std::optional<ClaudeBlockTranscriptCost::ModelCounts>
    scan(std::int64_t budget = ClaudeBlockTranscriptCost::budgetBytes) {
        return ClaudeBlockTranscriptCost::scan(env, blockStart, blockEnd, budget);
    }
};

UsagePriceTable builtInPrices() {
    auto table =
        UsageCollectorWiring::resourcePrices(zentrova::testing::TestEnvironment::buildDir() / "resources");
    EXPECT_TRUE(table) << "model-prices.json is missing from the build tree's resources";
    return table.value_or(UsagePriceTable{});
}

UsagePriceTable blockPrices() {
    UsagePriceTable table;
    table.pricesAsOf = "2026-09-27";
    UsageModelPrice a;
    a.match = {"model-a"};
    a.standard = TokenRates{3.0, 15.0, 0.3, 3.75};
    UsageModelPrice b;
    b.match = {"model-b"};
    b.standard = TokenRates{1.0, 5.0, std::nullopt, std::nullopt};
    table.models = {a, b};
    return table;
}

} // namespace

TEST_F(BlockFixture, CountsMessagesInsideTheBlockOncePerMessageAndRequest) {
    transcript("-home-p1", "one.jsonl",
               line("2026-09-27T10:00:00Z", "model-a", 100, 10, "msg1", "req1") + "\n" +
                   line("2026-09-27T15:00:00Z", "model-a", 1000, 1000) + "\n" +     // at the end: not counted
                   line("2026-09-27T09:59:59.999Z", "model-a", 1000, 1000) + "\n" + // before the start
                   "not json\n\n" +
                   R"({"timestamp":"2026-09-27T11:00:00Z","message":{"model":"","usage":{}}})" + "\n" +
                   line("2026-09-27T12:00:00.500Z", "model-b", 7, 3, "msg2")); // last line, no newline
    transcript("-home-p2", "two.jsonl",
               line("2026-09-27T10:30:00+00:00", "model-a", 100, 10, "msg1", "req1") + "\n" + // a repeat
                   line("2026-09-27T12:00:00.500Z", "model-b", 7, 3, "msg2") + "\n");         // no request id
    transcript("-home-p2", "notes.txt", line("2026-09-27T10:30:00Z", "model-a", 1, 1) + "\n");
    transcript("-home-p2/sub", "deeper.jsonl", line("2026-09-27T10:30:00Z", "model-a", 1, 1) + "\n");
    const auto old =
        transcript("-home-p3", "old.jsonl", line("2026-09-27T10:30:00Z", "model-a", 1, 1) + "\n");
    std::filesystem::last_write_time(old, std::filesystem::file_time_type::clock::now() - hours(24 * 400));

    // The old transcript is passed over by its modification time: the block starts long after it.
    const auto counts = ClaudeBlockTranscriptCost::scan(env, blockStart, blockEnd);
    ASSERT_TRUE(counts);
    EXPECT_EQ(*counts, (ClaudeBlockTranscriptCost::ModelCounts{{"model-a", Counts{100, 10, 2, 0}},
                                                               {"model-b", Counts{14, 6, 4, 0}}}));
}

// Sub-agent transcripts of a session are read with the project's own, by the same rules and budget;
// other folders of a session are not.
TEST_F(BlockFixture, SubagentTranscriptsCountInTheSameBudget) {
    const std::string text = line("2026-09-27T10:00:00Z", "model-a", 100, 10) + "\n";
    transcript("-p", "s1.jsonl", text);
    transcript("-p", "s1/subagents/agent-1.jsonl", text);
    transcript("-p", "s1/subagents/agent-2.jsonl", text);
    transcript("-p", "s1/subagents/notes.txt", text);
    transcript("-p", "s1/tool-results/out.jsonl", text);
    const auto old = transcript("-p", "s2/subagents/agent-3.jsonl", text);
    std::filesystem::last_write_time(old, std::filesystem::file_time_type::clock::now() - hours(24 * 400));
    const auto counts = scan();
    ASSERT_TRUE(counts);
    EXPECT_EQ(counts->at("model-a"), (Counts{300, 30, 6, 0}));
    // Three files of one line each: a budget that ends inside the third makes the scan absent.
    const auto size = static_cast<std::int64_t>(text.size());
    EXPECT_TRUE(scan(3 * size));
    EXPECT_FALSE(scan(3 * size - 1));
}

TEST_F(BlockFixture, ABudgetSmallerThanAPieceMakesTheScanAbsent) {
    std::string big = line("2026-09-27T10:00:00Z", "model-a", 1, 1) + "\n";
    big += std::string(ClaudeBlockTranscriptCost::chunkBytes - big.size() - 1, ' ') + "\n";
    ASSERT_EQ(static_cast<std::int64_t>(big.size()), ClaudeBlockTranscriptCost::chunkBytes);
    transcript("-p", "exact.jsonl", big);
    ASSERT_TRUE(scan(ClaudeBlockTranscriptCost::chunkBytes));
    EXPECT_EQ(scan(ClaudeBlockTranscriptCost::chunkBytes)->at("model-a"), (Counts{1, 1, 2, 0}));
    EXPECT_FALSE(scan(ClaudeBlockTranscriptCost::chunkBytes - 1));

    // A line across a piece border is read whole.
    std::string across = std::string(ClaudeBlockTranscriptCost::chunkBytes - 10, ' ') + "\n" +
                         line("2026-09-27T10:00:00Z", "model-b", 5, 5) + "\n";
    transcript("-p", "across.jsonl", across);
    const auto counts = scan();
    ASSERT_TRUE(counts);
    EXPECT_EQ(counts->at("model-b"), (Counts{5, 5, 2, 0}));
}

TEST_F(BlockFixture, EmptyProjectsGiveAnEmptyMapWhoseCostIsAbsent) {
    const auto counts = scan();
    ASSERT_TRUE(counts);
    EXPECT_TRUE(counts->empty());
    EXPECT_FALSE(ClaudeBlockTranscriptCost::cost(*counts, blockPrices()));
}

TEST(ClaudeBlockTranscriptCostTest, CostPricesEveryModelWithTokens) {
    const auto table = blockPrices();
    // 1000 in, 500 out, 20000 cache read, 3000 cache write at 3/15/0.30/3.75: $0.02775.
    EXPECT_EQ(ClaudeBlockTranscriptCost::cost({{"model-a", Counts{1000, 500, 3000, 20000}}}, table), 0.02775);
    // A model without tokens needs no price; one with tokens but no price makes the cost absent.
    EXPECT_EQ(ClaudeBlockTranscriptCost::cost(
                  {{"model-a", Counts{1000, 500, 3000, 20000}}, {"unknown", Counts{}}}, table),
              0.02775);
    EXPECT_FALSE(ClaudeBlockTranscriptCost::cost({{"unknown", Counts{1, 0, 0, 0}}}, table));
    // A non-zero count without its rate makes it absent too.
    EXPECT_FALSE(ClaudeBlockTranscriptCost::cost({{"model-b", Counts{1, 1, 0, 1}}}, table));
    EXPECT_EQ(ClaudeBlockTranscriptCost::cost(
                  {{"model-a", Counts{1000, 0, 0, 0}}, {"model-b", Counts{1000, 1000, 0, 0}}}, table),
              0.009);
}

TEST_F(BlockFixture, TheAdapterPricesASeveralModelBlockFromTheTranscripts) {
    transcript("-p", "t.jsonl",
               line("2026-09-27T10:05:00Z", "model-a", 1000, 0) + "\n" +
                   line("2026-09-27T10:06:00Z", "model-b", 1000, 1000) + "\n");
    const std::string blocks = R"({"blocks":[{"isActive":true,"isGap":false,"models":["model-a","model-b"],
        "startTime":"2026-09-27T10:00:00.000Z","endTime":"2026-09-27T15:00:00.000Z",
        "tokenCounts":{"inputTokens":1,"outputTokens":1,"cacheCreationInputTokens":0,"cacheReadInputTokens":0}}]})";
    const auto table = blockPrices();
    // cache writes of 2 per line: 2 × 3.75 and 2 × no rate for model-b → absent; without them priced.
    EXPECT_FALSE(ClaudeUsageAdapter::activityCost(blocks, &table, &env));
    auto withCacheRates = table;
    withCacheRates.models[1].standard->cacheWrite = 1.0;
    EXPECT_EQ(ClaudeUsageAdapter::activityCost(blocks, &withCacheRates, &env),
              UsageMoney::rounded(1000 * 3.0 / 1e6 + 2 * 3.75 / 1e6 + 1000 * 1.0 / 1e6 + 1000 * 5.0 / 1e6 +
                                  2 * 1.0 / 1e6));
    EXPECT_FALSE(ClaudeUsageAdapter::activityCost(blocks, &withCacheRates, nullptr));
}

// One model with long-context rates: its block is priced from the transcripts, message by message;
// a model without them, or a call without the transcripts, from the block's sums.
TEST_F(BlockFixture, TheAdapterPricesALongContextBlockPerMessage) {
    // Each block holds the one line of its model.
    transcript("-p", "long.jsonl",
               line("2026-09-27T10:05:00Z", "claude-sonnet-4-5", 300'000, 0) + "\n" +
                   line("2026-09-27T16:05:00Z", "claude-sonnet-4-6", 300'000, 0) + "\n");
    const auto block = [](const std::string& model) {
        const bool first = model == "claude-sonnet-4-5";
        return R"({"blocks":[{"isActive":true,"models":[")" + model + R"("],"startTime":"2026-09-27T)" +
               (first ? "10" : "16") + R"(:00:00.000Z","endTime":"2026-09-27T)" + (first ? "15" : "21") +
               R"(:00:00.000Z",
               "tokenCounts":{"inputTokens":1000,"outputTokens":0,"cacheCreationInputTokens":0,"cacheReadInputTokens":0}}]})";
    };
    const auto table = builtInPrices();
    // 200,000 at 3 and 100,000 at 6 per million, and the 2 cache writes of the line at 3.75.
    EXPECT_EQ(ClaudeUsageAdapter::activityCost(block("claude-sonnet-4-5"), &table, &env),
              UsageMoney::rounded(0.6 + 0.6 + 2 * 3.75 / 1e6));
    EXPECT_EQ(ClaudeUsageAdapter::activityCost(block("claude-sonnet-4-5"), &table, nullptr), 0.003);
    EXPECT_EQ(ClaudeUsageAdapter::activityCost(block("claude-sonnet-4-6"), &table, &env), 0.003);
}

// Lines the quick reader hands to the full parser (escapes in read members or keys, repeated members,
// fractions, exponents, huge numbers, byte-order mark, deep nesting, malformed text) count exactly as
// the full parser reads them; the lines it reads itself count the same.
TEST(ClaudeBlockTranscriptCostTest, EveryLineCountsAsItsParsedDocumentReads) {
    const std::string t = R"("timestamp":"2026-09-27T11:00:00Z")";
    const auto with = [&](const std::string& message) { return "{" + t + R"(,"message":)" + message + "}"; };
    const std::string usage4 = R"("model":"m","usage":{"input_tokens":4})";
    const std::string deep300 = std::string(300, '[') + std::string(300, ']');
    const std::string deep600 = std::string(600, '[') + std::string(600, ']');
    const std::optional<std::pair<std::string, Counts>> dropped;
    const auto m = [](const char* model, Counts c) {
        return std::optional{std::pair{std::string(model), c}};
    };
    const std::vector<std::pair<std::string, std::optional<std::pair<std::string, Counts>>>> rows = {
        {R"( { "timestamp" : "2026-09-27T11:00:00Z" , "message" : { "model" : "m" , "usage" : { "input_tokens" : 4 } } } )"
         "\r",
         m("m", {4, 0, 0, 0})},
        {R"({"time\u0073tamp":"2026-09-27T11:00:00Z","message":{)" + usage4 + "}}", m("m", {4, 0, 0, 0})},
        {with(R"({"model":"m\u002d1","usage":{"input_tokens":4}})"), m("m-1", {4, 0, 0, 0})},
        {with(R"({"model":"m","usage":{"input_tokens":4.9,"output_tokens":2e2}})"), m("m", {4, 200, 0, 0})},
        {with(
             R"({"model":"m","usage":{"input_tokens":99999999999999999999,"output_tokens":1234567890123456789}})"),
         m("m", {0, 1234567890123456789, 0, 0, 0, 1234567890123256789, 0, 0})},
        {with(R"({"model":"m","usage":{"input_tokens":1},"usage":{"input_tokens":2}})"),
         m("m", {2, 0, 0, 0})},
        {R"({"timestamp":"2026-09-27T09:00:00Z",)" + t + R"(,"message":{)" + usage4 + "}}",
         m("m", {4, 0, 0, 0})},
        {with(
             R"({"model":"m","usage":{"input_tokens":-7,"output_tokens":"3","cache_read_input_tokens":null,"cache_creation_input_tokens":-0}})"),
         m("m", {0, 0, 0, 0})},
        {with(R"({"content":"\ud83d\ude00 caf\u00e9 café",)" + usage4 + "}"), m("m", {4, 0, 0, 0})},
        {with(R"({"content":"\ud800",)" + usage4 + "}"), dropped},
        {with("{\"content\":\"\xff\"," + usage4 + "}"), dropped},
        {with("{\"content\":\"\xed\xa0\x80\"," + usage4 + "}"), dropped},
        {with(R"({"content":1e999,)" + usage4 + "}"), dropped},
        {with("{" + usage4 + "}") + " x", dropped},
        {"\xef\xbb\xbf" + with("{" + usage4 + "}"), m("m", {4, 0, 0, 0})},
        {with("[{" + usage4 + "}]"), dropped},
        {with(R"({"content":)" + deep300 + "," + usage4 + "}"), m("m", {4, 0, 0, 0})},
        {with(R"({"content":)" + deep600 + "," + usage4 + "}"), dropped},
        // The usage key written with escapes: no plain "usage" in the line, yet it counts.
        {with(R"({"model":"m","\u0075sage":{"input_tokens":4}})"), m("m", {4, 0, 0, 0})},
        {with(R"({"model":"m","us\u0061g\u0065":{"input_tokens":4}})"), m("m", {4, 0, 0, 0})},
        {with(R"({"model":"m","\u0055sage":{"input_tokens":4}})"), dropped}, // "Usage" is another key
        {with(R"({"model":"m","\u0075sages":{"input_tokens":4}})"), dropped},
        {with(R"({"model":"m","text":"caf\u00e9 \"us\u0061ge\"","usage":{"input_tokens":4}})"),
         m("m", {4, 0, 0, 0})},
    };
    for (const auto& [text, expected] : rows) {
        std::set<std::string> seen;
        ClaudeBlockTranscriptCost::ModelCounts into;
        ClaudeBlockTranscriptCost::accumulate(text, blockStart, blockEnd, seen, into);
        if (!expected)
            EXPECT_TRUE(into.empty()) << text.substr(0, 160);
        else
            EXPECT_EQ(into, (ClaudeBlockTranscriptCost::ModelCounts{*expected})) << text.substr(0, 160);
    }
}

// A byte-order mark in front of a line sends it to the full parser, which passes over the mark: so a
// line must count the same with and without one. Realistic transcript lines with one to three random
// edits near the members that are read (most of them no longer valid JSON, or valid in other ways).
TEST(ClaudeBlockTranscriptCostTest, MutatedLinesCountAsTheFullParserReadsThem) {
    zentrova::testing::TempDir dir{"claude-lines"};
    zentrova::app::usagetest::ClaudeTranscriptTree::write(dir.path(), {2, 400'000, 1, 3});
    std::vector<std::string> lines;
    for (const auto& project : std::filesystem::directory_iterator(dir / "projects"))
        for (const auto& file : std::filesystem::directory_iterator(project.path())) {
            std::ifstream in(file.path());
            for (std::string text; std::getline(in, text);)
                if (text.find("\"usage\"") != std::string::npos)
                    lines.push_back(text);
        }
    ASSERT_GT(lines.size(), 50u);
    const auto counted = [](const std::string& text) {
        std::set<std::string> seen;
        ClaudeBlockTranscriptCost::ModelCounts into;
        ClaudeBlockTranscriptCost::accumulate(text, system_clock::time_point::min(),
                                              system_clock::time_point::max(), seen, into);
        return into;
    };
    std::uint64_t state = 42;
    const auto next = [&state] {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    };
    static constexpr char pool[] = "{}[]\":,\\u0123456789eE.-+ tfnral\xc3\xa9\xed\xa0\x80\xf4\x90\x01";
    int counting = 0;
    for (int i = 0; i < 20'000; ++i) {
        std::string text = lines[next() % lines.size()];
        for (int edits = 1 + static_cast<int>(next() % 3); edits > 0; --edits) {
            std::size_t at = next() % text.size();
            for (const char* member : {"\"usage\"", "\"message\"", "\"requestId\"", "\"timestamp\""})
                if (next() % 3 == 0)
                    if (const auto found = text.find(member); found != std::string::npos) {
                        at = std::min(text.size() - 1, found + next() % 120);
                        break;
                    }
            const char c = pool[next() % (sizeof pool - 1)];
            switch (next() % 3) {
            case 0:
                text[at] = c;
                break;
            case 1:
                text.insert(at, 1, c);
                break;
            default:
                text.erase(at, 1);
            }
        }
        const auto quick = counted(text);
        counting += quick.empty() ? 0 : 1;
        ASSERT_EQ(quick, counted("\xef\xbb\xbf" + text)) << text;
    }
    // Enough of the edited lines still count for the comparison to mean something.
    EXPECT_GT(counting, 2'000);
}

// The tokens of a kind that one message holds past 200,000 are kept apart, message by message, and
// priced at the long-context rates: two messages of 150,000 are no long context, one of 300,000 is.
TEST(ClaudeBlockTranscriptCostTest, LongContextTokensArePricedPerMessage) {
    const auto table = builtInPrices();
    const std::string model = "claude-sonnet-4-5-20250929";
    const auto message = [&](int n, std::int64_t input, std::int64_t output, std::int64_t cacheWrite,
                             std::int64_t cacheRead) {
        return R"({"timestamp":"2026-09-27T11:00:00Z","requestId":"r)" + std::to_string(n) +
               R"(","message":{"id":"m","model":")" + model + R"(","usage":{"input_tokens":)" +
               std::to_string(input) + R"(,"output_tokens":)" + std::to_string(output) +
               R"(,"cache_creation_input_tokens":)" + std::to_string(cacheWrite) +
               R"(,"cache_read_input_tokens":)" + std::to_string(cacheRead) + "}}}";
    };
    struct Case {
        std::vector<std::string> lines;
        Counts counts;
        double cost;
    };
    const Case cases[] = {
        // One line with 250k input and 300k cache reads, as the usage tool prices it.
        {{message(1, 250'000, 5'000, 2'580, 300'000)},
         {250'000, 5'000, 2'580, 300'000, 50'000, 0, 0, 100'000},
         1.104675},
        {{message(1, 200'000, 0, 0, 0)}, {200'000, 0, 0, 0}, 0.6},
        {{message(1, 200'001, 0, 200'002, 0)}, {200'001, 0, 200'002, 0, 1, 0, 2, 0}, 0.600006 + 0.750015},
        {{message(1, 150'000, 0, 0, 0), message(2, 150'000, 0, 0, 0)}, {300'000, 0, 0, 0}, 0.9},
        {{message(1, 0, 250'000, 0, 0)}, {0, 250'000, 0, 0, 0, 50'000, 0, 0}, 3.0 + 1.125},
    };
    for (const auto& c : cases) {
        std::set<std::string> seen;
        ClaudeBlockTranscriptCost::ModelCounts into;
        for (const auto& text : c.lines)
            ClaudeBlockTranscriptCost::accumulate(text, blockStart, blockEnd, seen, into);
        EXPECT_EQ(into, (ClaudeBlockTranscriptCost::ModelCounts{{model, c.counts}})) << c.lines.front();
        EXPECT_EQ(ClaudeBlockTranscriptCost::cost(into, table), UsageMoney::rounded(c.cost))
            << c.lines.front();
    }
    // A model without long-context rates prices every token at its standard rates.
    EXPECT_EQ(
        ClaudeBlockTranscriptCost::cost(
            {{"claude-sonnet-4-6", Counts{250'000, 5'000, 2'580, 300'000, 50'000, 0, 0, 100'000}}}, table),
        0.924675);
}

// A configuration folder with sub-agent transcripts, a message seen in two files, an escaped usage key
// and long-context messages: the scan counts per model what the bundled usage tool reported of the same
// folder, the cost at the built-in prices is the tool's, and so is the cost of the several-model block.
TEST(ClaudeBlockTranscriptCostTest, ATreeWithSubagentsCountsWhatTheUsageToolReports) {
    const auto folder = zentrova::testing::TestEnvironment::sourceDir() / "app/tests/fixtures/usage-tree";
    const auto daily =
        platform::json::tryParse(platform::Files::read(folder / "tool/daily.json").value_or(""));
    const auto blocks = platform::Files::read(folder / "tool/blocks.json");
    ASSERT_TRUE(daily && blocks);
    const auto table = builtInPrices();

    AdapterEnvironment env;
    env.home = folder.string();
    env.environment["CLAUDE_CONFIG_DIR"] = folder.string();
    env.fileSystem = std::make_shared<LocalUsageFileSystem>();
    const auto counts = ClaudeBlockTranscriptCost::scan(env, system_clock::time_point::min(),
                                                        system_clock::time_point::max());
    ASSERT_TRUE(counts);
    const auto& day = daily->at("daily").at(0);
    ASSERT_EQ(counts->size(), day.at("modelBreakdowns").size());
    for (const auto& row : day.at("modelBreakdowns")) {
        const auto model = row.at("modelName").get<std::string>();
        ASSERT_TRUE(counts->count(model)) << model;
        const Counts& c = counts->at(model);
        EXPECT_EQ(c.input, row.at("inputTokens").get<std::int64_t>()) << model;
        EXPECT_EQ(c.output, row.at("outputTokens").get<std::int64_t>()) << model;
        EXPECT_EQ(c.cacheWrite, row.at("cacheCreationTokens").get<std::int64_t>()) << model;
        EXPECT_EQ(c.cacheRead, row.at("cacheReadTokens").get<std::int64_t>()) << model;
        EXPECT_EQ(ClaudeBlockTranscriptCost::cost({{model, c}}, table),
                  UsageMoney::rounded(row.at("cost").get<double>()))
            << model;
    }
    EXPECT_EQ(ClaudeBlockTranscriptCost::cost(*counts, table),
              UsageMoney::rounded(day.at("totalCost").get<double>()));
    EXPECT_EQ(ClaudeBlockTranscriptCost::cost(*counts, table), 4.500325);

    // The tool's block of that folder, taken as the active one.
    auto report = platform::json::tryParse(*blocks);
    ASSERT_TRUE(report);
    (*report)["blocks"][0]["isActive"] = true;
    EXPECT_EQ(ClaudeUsageAdapter::activityCost(report->dump(), &table, &env),
              report->at("blocks").at(0).at("costUSD").get<double>());
}
