/*
 * Checks the path of reported model lists from JSON through cleaning into the persistent store.
 * Several stores are built over one in-memory defaults object, and a new store seeing the old
 * lists is the proof that they were written and not just held in memory. The steps of the apply
 * case build on each other, so their order must stay. Reports are also decoded on their own, where
 * one unreadable list must not spoil its neighbour.
 */
#include "kit/Agents/AgentModelStore.hpp"

#include "platform/Json.hpp"

#include <gtest/gtest.h>

namespace zentrova::kit {
namespace {

// The default name is not blank, so the fallback from name to id is not triggered by accident in
// the other checks.
AgentModelEntry model(std::string id, std::string name = "n") {
    return {std::move(id), std::move(name), "", std::nullopt};
}

TEST(AgentModelStoreTest, SanitisingKeepsFirstCleanIds) {
    // Seven entries go in and three come out. Trimming turns the first id into "gpt-1", which
    // makes the second a duplicate; the inner space, the "!" and the length of 81 remove three
    // more, while 80 characters still pass. The blank name is replaced by the id.
    const auto cleaned = AgentModelStore::sanitized({model(" gpt-1 \t", " "), model("gpt-1"), model("a b"),
                                                     model("bad!"), model(std::string(81, 'x')),
                                                     model(std::string(80, 'y')), model("opus[1m]/v:2_x.y")});
    ASSERT_EQ(cleaned.size(), 3u);
    EXPECT_EQ(cleaned[0].id, "gpt-1");
    EXPECT_EQ(cleaned[0].name, "gpt-1");
    EXPECT_EQ(cleaned[1].id, std::string(80, 'y'));
    EXPECT_EQ(cleaned[2].id, "opus[1m]/v:2_x.y");
}

TEST(AgentModelStoreTest, ApplyReplacesOnlyWithNonEmptyListsAndPersists) {
    platform::InMemoryDefaultsStore defaults;
    AgentModelStore store(defaults);
    // The result tells whether something changed, which is why the identical second report returns
    // false.
    EXPECT_TRUE(store.apply(AgentModelsReport::make(std::vector{model("opus")}, std::vector{model("gpt")})));
    EXPECT_FALSE(store.apply(AgentModelsReport::make(std::vector{model("opus")}, std::vector{model("gpt")})));
    // Neither an absent nor an empty list erases what is stored, so codex still has "gpt"
    // afterwards.
    EXPECT_FALSE(store.apply(AgentModelsReport::make(std::nullopt, std::vector<AgentModelEntry>{})));
    EXPECT_EQ(store.models("codex")->front().id, "gpt");

    // A list under the kimi key is not taken over, even though it is not empty.
    AgentModelsReport other;
    other.models["kimi"] = {model("k2")};
    EXPECT_FALSE(store.apply(other));
    EXPECT_FALSE(store.models("kimi"));

    AgentModelStore reloaded(defaults);
    EXPECT_EQ(reloaded.models("claude"), store.models("claude"));
    reloaded.reset();
    EXPECT_FALSE(AgentModelStore(defaults).models("codex"));

    // Stored bytes that do not parse leave the store empty but usable, and the next apply
    // overwrites them with a readable value.
    const std::string garbage = "[[[";
    defaults.set(AgentModelStore::storageKey, platform::DefaultsValue::Data(garbage.begin(), garbage.end()));
    AgentModelStore broken(defaults);
    EXPECT_FALSE(broken.models("codex"));
    EXPECT_TRUE(broken.apply(AgentModelsReport::make(std::nullopt, std::vector{model("gpt")})));
    EXPECT_TRUE(AgentModelStore(defaults).models("codex"));
}

TEST(AgentModelStoreTest, ReportSkipsListsThatDoNotRead) {
    // One entry without an id discards the whole claude list, while codex still reads and its null
    // name becomes the id. "type" must not turn into a model list.
    const auto report = AgentModelsReport::decode(platform::json::parse(
        R"({"type":"models","claude":[{"name":"no id"}],"codex":[{"id":"gpt","name":null,"efforts":["low"]}]})"));
    EXPECT_FALSE(report.claude());
    ASSERT_TRUE(report.codex());
    EXPECT_EQ(report.codex()->front(), (AgentModelEntry{"gpt", "gpt", "", std::vector<std::string>{"low"}}));
    EXPECT_FALSE(report.models.contains("type"));
}

} // namespace
} // namespace zentrova::kit
