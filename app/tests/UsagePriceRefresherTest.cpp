// g++ 12 reports asio's coroutine frame allocator falsely here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#include "app/Usage/UsagePriceRefresher.hpp"

#include "UsageTestSupport.hpp"
#include "app/Usage/LiteLLMPriceFetcher.hpp"
#include "app/Usage/UsagePriceFetchError.hpp"
#include "platform/Json.hpp"
#include "platform/http/SystemHttpSession.hpp"
#include "platform/http/URLError.hpp"
#include "testing/LocalHttpServer.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

using namespace zentrova;
using namespace zentrova::app;
using namespace std::chrono;
using platform::Json;

namespace {

// Stands in for the download. Without a body it throws, as when offline; with one it returns the
// text. Calls are counted in both cases, and the counter is mutable because the interface method
// is const.
class FakeFetcher final : public UsagePriceFetching {
public:
    std::optional<std::string> body;
    mutable int calls = 0;
    platform::Async<std::string> fetchLiteLLM() const override {
        ++calls;
        if (!body)
            throw UsagePriceFetchError();
        co_return *body;
    }
};

// A built-in table with one entry of each kind: a flat price that answers to two names, and a
// price that depends on the time of day.
UsagePriceTable bundled(std::string asOf = "2026-09-01") {
    UsagePriceTable table;
    table.pricesAsOf = std::move(asOf);
    table.ccusage = UsagePriceTable::CCUsageInfo{"18.0.11", "2026-08-30"};
    UsageModelPrice sonnet;
    sonnet.match = {"claude-sonnet-4", "sonnet-alias"};
    sonnet.standard = TokenRates{3, 15, 0.3, 3.75};
    UsageModelPrice timed;
    timed.match = {"deepseek-chat"};
    timed.peakRule = UsagePeakRule{{{0, 16}}, false};
    timed.peak = TokenRates{0.27, 1.1, 0.07, 0};
    timed.offPeak = TokenRates{0.135, 0.55, 0.035, 0};
    table.models = {sonnet, timed};
    return table;
}

// A price list with one case per rule. Its costs are per token while the table holds them per
// million, so 0.000003 here becomes 3. Several keys end in the same model name with different
// prices, so the price that survives shows which key won.
std::string liteLLM() {
    return Json{
        {"sample_spec", {{"input_cost_per_token", 1}}},
        {"claude-x", {{"input_cost_per_token", 0.000003}, {"litellm_provider", "anthropic"}}},
        {"anthropic/claude-x",
         {{"input_cost_per_token", 0.000002},
          {"litellm_provider", "anthropic"},
          {"input_cost_per_token_above_200k_tokens", 0.000004},
          {"cache_read_input_token_cost_above_200k_tokens", 0.000001},
          {"cache_creation_input_token_cost_above_200k_tokens", "free"}}},
        {"bedrock/claude-x", {{"input_cost_per_token", 0.000009}, {"litellm_provider", "bedrock"}}},
        {"bedrock/claude-y", {{"input_cost_per_token", 0.000009}, {"litellm_provider", "bedrock"}}},
        {"anthropic/claude-y", {{"input_cost_per_token", 0.000001}, {"litellm_provider", "anthropic"}}},
        {"gpt-z", {{"input_cost_per_token", 0.000001}, {"litellm_provider", "openai"}}},
        {"azure/eu/gpt-z", {{"input_cost_per_token", 0.0000001}, {"litellm_provider", "openai"}}},
        {"vertex/gpt-z", {{"input_cost_per_token", 0.0000001}, {"litellm_provider", "vertex"}}},
        {"only-output", {{"output_cost_per_token", 0.00001}, {"input_cost_per_token", -1}}},
        {"no-costs", {{"litellm_provider", "x"}}},
        {"deepseek/deepseek-chat",
         {{"input_cost_per_token", 0.0000005},
          {"litellm_provider", "deepseek"},
          {"source", "https://api-docs.example"}}},
        {"sonnet-alias", {{"input_cost_per_token", 0.00001}}}}
        .dump();
}

// Compares only an entry's first name, so a model known by a later alias is not found. The pointer
// leads into the given vector and lasts no longer than its elements.
const UsageModelPrice* find(const std::vector<UsageModelPrice>& models, const std::string& name) {
    for (const auto& m : models)
        if (m.match.front() == name)
            return &m;
    return nullptr;
}

} // namespace

TEST(UsagePriceRefresherTest, ReadsTheListAndPrefersTheVendorsOwnKey) {
    auto models = UsagePriceRefresher::models(liteLLM());
    ASSERT_TRUE(models);
    // This entry has a cost and would pass as a model; it is left out by its name.
    EXPECT_FALSE(find(*models, "sample_spec"));
    EXPECT_FALSE(find(*models, "no-costs"));
    // The prefixed key gives 0.000002 × 1,000,000 = 2; the bare key would have given 3.
    EXPECT_DOUBLE_EQ(*find(*models, "claude-x")->standard->input, 2)
        << "own-provider prefix over the bare key";
    EXPECT_EQ(find(*models, "claude-x")->vendor, "anthropic");
    // 0.000004 becomes 4 and 0.000001 becomes 1. The entry gives no long-context output rate, and
    // its cache creation rate is a word instead of a number, so both stay empty.
    EXPECT_EQ(find(*models, "claude-x")->above200k, (TokenRates{4, std::nullopt, 1, std::nullopt}))
        << "the long-context rates the entry gives";
    EXPECT_FALSE(find(*models, "claude-y")->above200k);
    // Both keys carry their own provider's prefix, so neither ranks higher; "anthropic/" sorts
    // before "bedrock/", which gives 1 and not 9.
    EXPECT_DOUBLE_EQ(*find(*models, "claude-y")->standard->input, 1)
        << "equal rank: the key that sorts first";
    // The other two keys would both give 0.1, so a lower price is no reason to win.
    EXPECT_DOUBLE_EQ(*find(*models, "gpt-z")->standard->input, 1)
        << "neither a regional route nor another provider's prefix replaces the first party";
    auto output = find(*models, "only-output");
    // The entry's input cost is -1. A negative cost is dropped on its own and the output price
    // beside it is kept: 0.00001 becomes 10.
    EXPECT_FALSE(output->standard->input);
    EXPECT_DOUBLE_EQ(*output->standard->output, 10);
    // An array, an object without models and text that does not parse all give no list, not an
    // empty one.
    for (const char* bad : {"[]", "{}", "not json"})
        EXPECT_FALSE(UsagePriceRefresher::models(bad)) << bad;
}

TEST(UsagePriceRefresherTest, MergeKeepsBuiltInPlacesAndTimeOfDayPrices) {
    auto fetched = *UsagePriceRefresher::models(liteLLM());
    auto table = UsagePriceRefresher::merged(bundled(), fetched, "2026-09-27");
    EXPECT_EQ(table.pricesAsOf, "2026-09-27");
    // The date above comes from the download, but this part is carried over from the built-in
    // table.
    EXPECT_EQ(table.ccusage, bundled().ccusage);
    // The download has only this entry's alias, not its first name, so the built-in price stays as
    // it was.
    EXPECT_EQ(table.models[0], bundled().models[0]);
    EXPECT_TRUE(table.models[1].peakRule) << "the download does not cite the vendor's page";
    // Lookup by the alias still reaches the built-in entry, although the download has added one of
    // that name further back.
    EXPECT_EQ(table.entry("sonnet-alias")->match.front(), "claude-sonnet-4");
    EXPECT_TRUE(find(table.models, "sonnet-alias")) << "added at the end";

    // The capitals in the host check that the vendor's page is recognised whatever the case of its
    // letters.
    fetched[0].source = "https://api-docs.DEEPSEEK.com/pricing";
    fetched[0].match = {"deepseek-chat"};
    auto replaced = UsagePriceRefresher::merged(bundled(), {fetched[0]}, "2026-09-27");
    // With that source cited, the flat downloaded price takes the place of the time-of-day one.
    EXPECT_FALSE(replaced.models[1].peakRule);
}

TEST(UsagePriceRefresherTest, DownloadsOncePerLocalDay) {
    zentrova::testing::TempDir dir;
    // The test does not create the inner folder, so writing the cache has to.
    auto cache = dir.path() / "Zentrova" / "model-prices-cache.json";
    domain::AppCalendar calendar;
    calendar.timeZoneID = "Asia/Shanghai";
    auto clock = sys_days(2026y / September / 27) + hours(15) + minutes(59); // 23:59 local
    auto fetcher = std::make_shared<FakeFetcher>();
    std::vector<db::PriceModelSource> published;
    // The clock is read through a reference, so moving the local variable below moves the
    // refresher's time.
    UsagePriceRefresher refresher(
        fetcher, bundled(), cache, calendar, [&] { return clock; },
        [&](const UsagePriceTable&, db::PriceModelSource source, system_clock::time_point) {
            published.push_back(source);
        });
    // No cache exists yet, so the store starts with the built-in table.
    auto store = std::make_shared<UsagePriceStore>(refresher.cachedOrBundled());
    auto refresh = [&] {
        return zentrova::app::usagetest::runAsync<std::shared_ptr<const UsagePriceTable>>(
            [&] { return refresher.refreshIfNeeded(store); });
    };

    // Offline without a cache: the store keeps its table, nothing is written.
    EXPECT_EQ(refresh()->pricesAsOf, "2026-09-01");
    EXPECT_FALSE(std::filesystem::exists(cache));
    fetcher->body = liteLLM();
    EXPECT_EQ(refresh()->pricesAsOf, "2026-09-27");
    // Two calls: the offline attempt and this download. The failed one did not use up the day's
    // download.
    EXPECT_EQ(fetcher->calls, 2);
    EXPECT_TRUE(std::filesystem::exists(cache));
    refresh();
    EXPECT_EQ(fetcher->calls, 2) << "the cache is from today";
    // In UTC this is 16:01 on 27 September, still the same day, so the new download below shows
    // that the calendar's time zone decides.
    clock += minutes(2); // 00:01 the next day
    EXPECT_EQ(refresh()->pricesAsOf, "2026-09-28");
    EXPECT_EQ(fetcher->calls, 3);
    // Four refreshes give three entries: the offline one published nothing, while the one answered
    // from the cache did publish.
    EXPECT_EQ(published,
              (std::vector<db::PriceModelSource>{db::PriceModelSource::litellm, db::PriceModelSource::litellm,
                                                 db::PriceModelSource::litellm}));

    // A built-in table newer than today's cache is published as built-in prices.
    UsagePriceRefresher newerBuiltIn(
        fetcher, bundled("2026-10-01"), cache, calendar, [&] { return clock; },
        [&](const UsagePriceTable&, db::PriceModelSource source, system_clock::time_point) {
            published.push_back(source);
        });
    // The cache is dated 28 September and this built-in table 1 October, so the later date wins
    // over a cache written today.
    auto table = zentrova::app::usagetest::runAsync<std::shared_ptr<const UsagePriceTable>>(
        [&] { return newerBuiltIn.refreshIfNeeded(store); });
    EXPECT_EQ(table->pricesAsOf, "2026-10-01");
    EXPECT_EQ(published.back(), db::PriceModelSource::builtin);
}

TEST(UsagePriceRefresherTest, TheFetcherRefusesLargeAndFailedAnswers) {
    zentrova::testing::LocalHttpServer server;
    server.route("/ok.json", {200, "{\"a\":1}"});
    // Each bad route fails for one reason: here a good status without a body, next a body that
    // parses under status 503, last a good status with one byte more than the limit.
    server.route("/empty.json", {200, ""});
    server.route("/error.json", {503, "{}"});
    server.route("/huge.json", {200, std::string(LiteLLMPriceFetcher::maxBodyBytes + 1, ' ')});
    auto session = std::make_shared<platform::SystemHttpSession>();
    // The fetcher is local to the lambda, which works because runAsync hands back the finished
    // string and not a pending task.
    auto fetch = [&](const std::string& path) {
        LiteLLMPriceFetcher fetcher(*platform::Url::parse(server.baseURL() + path), seconds(20), session);
        return zentrova::app::usagetest::runAsync<std::string>([&] { return fetcher.fetchLiteLLM(); });
    };
    EXPECT_EQ(fetch("/ok.json"), "{\"a\":1}");
    EXPECT_EQ(server.requests().front(), "GET /ok.json");
    for (const char* path : {"/empty.json", "/error.json", "/huge.json"})
        EXPECT_THROW(fetch(path), UsagePriceFetchError) << path;
    // A failed transfer is passed up as the transport's own error.
    LiteLLMPriceFetcher closed(
        *platform::Url::parse(
            "http://127.0.0.1:" + std::to_string(zentrova::testing::LocalHttpServer::closedPort()) +
            "/list.json"),
        seconds(20), session);
    // Nothing listens on that port, so no answer arrives to be refused. Callers therefore have to
    // expect two kinds of error from the fetcher.
    EXPECT_THROW(zentrova::app::usagetest::runAsync<std::string>([&] { return closed.fetchLiteLLM(); }),
                 platform::URLError);
}
