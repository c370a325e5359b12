/*
 * Two readers of JSON are covered, with opposite manners on bad input. Session metadata is a block
 * of optional fields whose decoding throws on a wrong type, and whose encoding writes only the
 * fields that are present. The created schedule is read from a tool's output text and simply comes
 * back empty when something required is missing or malformed. Both types are also put into hash
 * sets, so their hashes must agree with equality.
 */
#include "domain/Zent/ZentSessionMetadata.hpp"

#include "domain/Zent/ZentScheduleCreated.hpp"
#include "domain/Zent/ZentSessionFlavor.hpp"
#include "platform/Json.hpp"

#include <gtest/gtest.h>

#include <unordered_set>

using namespace zentrova::domain;
using zentrova::platform::Json;
using zentrova::platform::JsonError;

TEST(ZentSessionMetadataTest, DecodesStrictlyAndEncodesPresentFieldsOnly) {
    EXPECT_EQ(Json::object().get<ZentSessionMetadata>(), ZentSessionMetadata{});
    EXPECT_EQ(Json(ZentSessionMetadata{}), Json::object());
    Json twoKeys = Json::parse(R"({"v":1,"kind":"side"})");
    // Comparing whole documents shows that absent fields are left out and not written as null.
    EXPECT_EQ(Json(twoKeys.get<ZentSessionMetadata>()), twoKeys);

    // All fields are optional at the top, but a present one must have its type. An autonomy entry
    // must also carry a status, which is why a goal with only a title fails.
    for (const char* text : {
             "[]",
             R"({"v":"1"})",
             R"({"kind":1})",
             R"({"autonomy":"on"})",
             R"({"autonomy":{"goal":{"title":"t"}}})",
             R"({"autonomy":{"loop":{"status":1}}})",
         }) {
        SCOPED_TRACE(text);
        EXPECT_THROW(Json::parse(text).get<ZentSessionMetadata>(), JsonError);
    }
}

TEST(ZentSessionMetadataTest, EveryFieldSurvivesARoundTrip) {
    Json full = Json::parse(R"({"v":2,"kind":"main","profile":"p","hermesStoredSessionId":"h",
        "autonomy":{"goal":{"title":"t","prompt":"do","status":"active"},"heartbeat":{"status":"paused"}}})");
    auto block = full.get<ZentSessionMetadata>();
    EXPECT_EQ(block.autonomy->heartbeat->status, "paused");
    EXPECT_EQ(Json(block), full);
    EXPECT_EQ(Json(block).get<ZentSessionMetadata>(), block);
}

// The decode and encode members and the Json conversions are two ways to the same result, so a
// change to one has to hold for the other.
TEST(ZentSessionMetadataTest, HouseCodingAgreesWithTheJsonConversions) {
    Json partial = Json::parse(R"({"profile":"p","autonomy":{"loop":{"status":"idle","prompt":"again"}}})");
    auto block = ZentSessionMetadata::decode(partial);
    EXPECT_EQ(block, partial.get<ZentSessionMetadata>());
    EXPECT_EQ(block.encode(), partial);
    EXPECT_FALSE(block.v || block.kind || block.hermesStoredSessionId || block.autonomy->goal);
    // Null reads as absent; other keys are ignored and not written back.
    EXPECT_EQ(ZentSessionMetadata::decode(Json::parse(R"({"v":null,"kind":null,"autonomy":null,"x":1})")),
              ZentSessionMetadata{});
    EXPECT_THROW(ZentSessionMetadata::decode(Json::parse(R"({"autonomy":{"goal":{"title":"t"}}})")),
                 JsonError);
}

TEST(ZentSessionMetadataTest, FlavourAndChatKind) {
    // The flavour ignores case but not surrounding spaces, while the chat kind below is matched
    // exactly: "HERMES-ZENT" counts, "Main" does not.
    const std::pair<std::optional<std::string>, bool> flavours[] = {
        {"hermes-zent", true}, {"HERMES-ZENT", true},   {"Hermes-Zent", true},   {std::nullopt, false},
        {"", false},           {"hermes-zent ", false}, {" hermes-zent", false}, {"hermes", false},
    };
    for (const auto& [flavour, expected] : flavours)
        EXPECT_EQ(ZentSessionFlavor::isZent(flavour), expected) << flavour.value_or("(none)");

    const std::pair<std::optional<std::string>, std::optional<ZentSessionKind>> kinds[] = {
        {"main", ZentSessionKind::main}, {"side", ZentSessionKind::side}, {"Main", std::nullopt},
        {"main ", std::nullopt},         {"other", std::nullopt},         {std::nullopt, std::nullopt},
    };
    for (const auto& [kind, expected] : kinds) {
        ZentSessionMetadata block;
        // The field holds any text; an unknown kind stays in the block and only chatKind gives
        // nothing for it.
        block.kind = kind;
        EXPECT_EQ(block.chatKind(), expected) << kind.value_or("(none)");
    }
}

TEST(ZentSessionMetadataTest, ChipsKeepSlotOrderAndEveryStatus) {
    using Entry = ZentSessionAutonomyMetadata::Entry;
    ZentSessionAutonomyMetadata autonomy;
    EXPECT_TRUE(autonomy.chips().empty());
    // Heartbeat is set before loop on purpose: the chips come out as goal, loop, heartbeat,
    // whatever the order of assignment.
    autonomy.heartbeat = Entry{std::nullopt, std::nullopt, "paused"};
    autonomy.loop = Entry{"l", std::nullopt, "active"};
    auto chips = autonomy.chips();
    ASSERT_EQ(chips.size(), 2u);
    EXPECT_EQ(chips[0].kind, ZentAutonomyKind::loop);
    EXPECT_EQ(chips[0].entry, *autonomy.loop);
    EXPECT_EQ(chips[1].kind, ZentAutonomyKind::heartbeat);
    // "Active" does not count as active, yet the entry still gets its chip, since a chip needs an
    // entry and not a particular status.
    autonomy.goal = Entry{std::nullopt, std::nullopt, "Active"};
    chips = autonomy.chips();
    ASSERT_EQ(chips.size(), 3u);
    EXPECT_EQ(chips[0].kind, ZentAutonomyKind::goal);

    for (const auto& [status, active] : {std::pair{"active", true}, std::pair{"Active", false},
                                         std::pair{" active", false}, std::pair{"", false}})
        EXPECT_EQ((Entry{std::nullopt, std::nullopt, status}.isActive()), active) << status;
}

TEST(ZentSessionMetadataTest, HashesAgreeWithEquality) {
    Json full = Json::parse(R"({"v":2,"kind":"main","profile":"p","hermesStoredSessionId":"h",
        "autonomy":{"goal":{"title":"t","status":"active"}}})");
    auto block = ZentSessionMetadata::decode(full);
    auto again = ZentSessionMetadata::decode(block.encode());
    ASSERT_EQ(block, again);
    EXPECT_EQ(block.hash(), again.hash());

    // Absent and empty differ, and a title moved into the prompt is another entry.
    ZentSessionMetadata emptyProfile;
    emptyProfile.profile = "";
    auto moved = block;
    // The same text "t" now sits in the second field, so equality and hash must both depend on
    // which field holds it.
    moved.autonomy->goal = ZentSessionAutonomyMetadata::Entry{std::nullopt, "t", "active"};
    std::unordered_set<ZentSessionMetadata> set{block, again, ZentSessionMetadata{}, emptyProfile, moved};
    // Five values go in and four remain, because block and again are equal.
    EXPECT_EQ(set.size(), 4u);
    // Unequal values may share a hash in general; the test asks for different ones here so that
    // absent and empty do not collide.
    EXPECT_NE(ZentSessionMetadata{}.hash(), emptyProfile.hash());
    EXPECT_NE(block.hash(), moved.hash());
}

namespace {

// The patch is applied as a JSON merge patch, so a case states only what differs: nested objects
// are merged key by key and null removes a key. {"job":{"next_run_at":"next monday"}} keeps the
// job's name, and {"job":null} drops the whole job.
std::string zentCronjobResult(const std::string& patch) {
    Json result = Json::parse(R"({"success":true,"job_id":"j1","message":"Created",
        "job":{"name":"Standup","schedule":"0 9 * * 1-5","repeat":"weekdays","next_run_at":"2026-01-05T09:00:00Z"}})");
    result.merge_patch(Json::parse(patch));
    return result.dump();
}

} // namespace

TEST(ZentSessionMetadataTest, ReadsTheCreatedScheduleFromTheToolResult) {
    using std::chrono::milliseconds;
    using std::chrono::seconds;
    using std::chrono::system_clock;
    // This is 2026-01-05T09:00:00Z, the time in the unpatched result, in seconds since 1970.
    const system_clock::time_point monday9(seconds(1'767'603'600));
    auto full = ZentScheduleCreated::parse("cronjob", zentCronjobResult("{}"));
    ASSERT_TRUE(full);
    EXPECT_EQ(*full, (ZentScheduleCreated{"j1", "Standup", "0 9 * * 1-5", "weekdays", monday9}));

    struct Case {
        const char* patch;
        std::optional<ZentScheduleCreated> expected;
    };
    // A time that cannot be read costs only the time: without a zone, as free text or as a number,
    // nextRunAt is empty and the rest stands. With an offset it is converted, so
    // 10:00:00.250+01:00 is 09:00 UTC plus 250 ms. An empty top-level name still shadows the job's
    // and the result is refused, whereas the number 7 falls through to "Standup". The message must
    // be non-empty text though it is not kept, success must be the boolean true, and the job
    // object is required even when the top level has name and schedule.
    const Case cases[] = {
        {R"({"job":{"next_run_at":"2026-01-05T10:00:00.250+01:00"}})",
         ZentScheduleCreated{"j1", "Standup", "0 9 * * 1-5", "weekdays", monday9 + milliseconds(250)}},
        {R"({"job":{"next_run_at":"2026-01-05T09:00:00"}})",
         ZentScheduleCreated{"j1", "Standup", "0 9 * * 1-5", "weekdays", std::nullopt}},
        {R"({"job":{"next_run_at":"next monday"}})",
         ZentScheduleCreated{"j1", "Standup", "0 9 * * 1-5", "weekdays", std::nullopt}},
        {R"({"job":{"next_run_at":1767603600,"repeat":null}})",
         ZentScheduleCreated{"j1", "Standup", "0 9 * * 1-5", std::nullopt, std::nullopt}},
        // The result's own texts shadow the job's; one of another type falls through to the job.
        {R"({"name":"Top","schedule":"@daily","repeat":"daily","next_run_at":"2026-01-05T09:00:01Z"})",
         ZentScheduleCreated{"j1", "Top", "@daily", "daily", monday9 + seconds(1)}},
        {R"({"name":7,"schedule":["x"]})",
         ZentScheduleCreated{"j1", "Standup", "0 9 * * 1-5", "weekdays", monday9}},
        {R"({"name":""})", std::nullopt},
        {R"({"job":{"schedule":""}})", std::nullopt},
        {R"({"job":{"name":null},"name":null})", std::nullopt},
        {R"({"message":""})", std::nullopt},
        {R"({"message":1})", std::nullopt},
        {R"({"job_id":""})", std::nullopt},
        {R"({"job_id":12})", std::nullopt},
        {R"({"success":false})", std::nullopt},
        {R"({"success":"true"})", std::nullopt},
        {R"({"success":1})", std::nullopt},
        {R"({"job":null,"name":"Top","schedule":"@daily"})", std::nullopt},
        {R"({"job":"Standup"})", std::nullopt},
    };
    for (const auto& [patch, expected] : cases)
        EXPECT_EQ(ZentScheduleCreated::parse("cronjob", zentCronjobResult(patch)), expected) << patch;

    // Text that is not a complete JSON object gives no schedule and does not throw, including the
    // last one, which lacks its closing brace.
    for (const char* raw : {"", "not json", "[]", "\"text\"", "null", R"({"success":true)"})
        EXPECT_EQ(ZentScheduleCreated::parse("cronjob", std::string(raw)), std::nullopt) << raw;
    EXPECT_EQ(ZentScheduleCreated::parse("cronjob", std::nullopt), std::nullopt);
    // The tool name must match exactly, so a valid result under another case or with a trailing
    // space is ignored.
    for (const char* tool : {"Cronjob", "CRONJOB", "cronjob ", "cron", ""})
        EXPECT_EQ(ZentScheduleCreated::parse(tool, zentCronjobResult("{}")), std::nullopt) << tool;
    EXPECT_EQ(ZentScheduleCreated::toolName, "cronjob");

    auto copy = *full;
    EXPECT_EQ(copy.hash(), full->hash());
    copy.nextRunAt.reset();
    // Without its time the copy is a different schedule, so three insertions leave two elements.
    EXPECT_EQ((std::unordered_set<ZentScheduleCreated>{*full, copy, *full}.size()), 2u);
}
