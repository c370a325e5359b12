/*
 * Checks how a received push payload becomes what the watch displays. PushContent::make reads
 * kind, level, ids and agent from the JSON and derives the phrase, urgency, category, thread and
 * brand from them. extras() flattens the result into strings, and card() rebuilds a small card
 * from such strings stored under "kxp", going back to the content when they do not qualify.
 * Payloads built by PlainPush are read back as well, so both sides have to agree on the keys.
 * redact() works on plain text and is tested on its own.
 */
#include "watchkit/PushContent.hpp"

#include "domain/Localization/ZVLanguage.hpp"
#include "watchkit/PlainPush.hpp"
#include "watchkit/WatchKitResources.hpp"

#include <gtest/gtest.h>

#include <cstdio>

namespace zentrova::watch {
namespace {

using platform::Json;
using PushKind = PushEventKind;
using PushLevel = PushInterruption;

// Puts the routing values at the top level of the payload, where make() looks for them; title and
// body are passed to make() separately. Starting from an explicit object means that a push without
// data still yields an object.
Json pushPayloadOf(const PlainPush& push) {
    Json payload = Json::object();
    for (const auto& [key, value] : push.data)
        payload[key] = value;
    return payload;
}

// An unusable kind is not an error: a missing one, "Done" with a capital and the number 3 all end
// up as other, active, 0.4. The level is matched exactly too: "warning" lifts an agent message
// from active 0.5 to time-sensitive 0.8, while "Warning" changes nothing.
TEST(PushContentTest, KindsLevelsRelevanceAndCategories) {
    struct Row {
        Json payload;
        PushKind kind;
        PushLevel level;
        double relevance;
        // The category decides the actions. Rows without one expect an empty action list, and so
        // does the unknown category id checked after the loop.
        std::optional<std::string> category;
        std::vector<PushContent::Action> actions;
    };
    using A = PushContent::Action;
    const std::vector<Row> rows{
        {Json::object(), PushKind::other, PushLevel::active, 0.4, std::nullopt, {}},
        {{{"kind", "permission"}},
         PushKind::permission,
         PushLevel::timeSensitive,
         0.95,
         "zentrova.approval",
         {A::open}},
        {{{"kind", "question"}},
         PushKind::question,
         PushLevel::timeSensitive,
         0.9,
         "zentrova.question",
         {A::open}},
        {{{"kind", "reminder"}}, PushKind::reminder, PushLevel::timeSensitive, 0.8, std::nullopt, {}},
        {{{"kind", "agent-message"}, {"level", "warning"}},
         PushKind::agentMessage,
         PushLevel::timeSensitive,
         0.8,
         std::nullopt,
         {}},
        {{{"kind", "agent-message"}, {"level", "Warning"}},
         PushKind::agentMessage,
         PushLevel::active,
         0.5,
         std::nullopt,
         {}},
        {{{"kind", "agent-message"}}, PushKind::agentMessage, PushLevel::active, 0.5, std::nullopt, {}},
        {{{"kind", "error"}}, PushKind::error, PushLevel::active, 0.7, "zentrova.error", {A::view}},
        {{{"kind", "offline"}}, PushKind::offline, PushLevel::active, 0.6, std::nullopt, {}},
        {{{"kind", "done"}}, PushKind::done, PushLevel::active, 0.3, "zentrova.done", {A::view}},
        {{{"kind", "Done"}}, PushKind::other, PushLevel::active, 0.4, std::nullopt, {}},
        {{{"kind", 3}}, PushKind::other, PushLevel::active, 0.4, std::nullopt, {}},
    };
    for (const auto& row : rows) {
        const auto content = PushContent::make(row.payload, "Title", "the agent's own words");
        EXPECT_EQ(content.kind, row.kind) << row.payload.dump();
        EXPECT_EQ(content.interruption, row.level) << row.payload.dump();
        EXPECT_DOUBLE_EQ(content.relevance, row.relevance) << row.payload.dump();
        EXPECT_EQ(content.categoryID, row.category) << row.payload.dump();
        EXPECT_EQ(PushContent::actions(content.categoryID), row.actions) << row.payload.dump();
        // Headline and body are always the kind's phrase, never the payload's words.
        EXPECT_EQ(content.headline, trWatch(PushPhrase::key(row.kind)));
        EXPECT_EQ(content.body, content.headline);
        // If the entry were missing, headline and lookup would both be the bare key and the
        // comparison above would still pass; this line catches that.
        EXPECT_NE(content.headline, PushPhrase::key(row.kind)) << "no text for " << PushPhrase::key(row.kind);
    }
    EXPECT_EQ(PushContent::actions(std::string("zentrova.other")), std::vector<PushContent::Action>{});
    // The four are approval, question, error and done, each covered by a row above. A fifth
    // category fails here until the table is extended.
    EXPECT_EQ(PushCategoryID::all.size(), 4u);
}

// Empty ids count as absent throughout. The approval id prefers requestId and then takes
// approvalId; the session id prefers sessionId and then takes the thread id inside aps. The thread
// uses the session, then the machine, then a fixed name. With thread id "t1" and machine "m", a
// done push gets session and thread "t1", while an offline push ignores "t1", has no session and
// uses thread "m".
TEST(PushContentTest, IdsAndThreadFallbacks) {
    struct Row {
        Json payload;
        std::optional<std::string> session, machine, approval;
        std::string thread;
    };
    const Json aps = {{"thread-id", "t1"}};
    // The last two rows hold a malformed aps: a string in place of a dictionary, and an empty
    // thread id. Both must read as no session and not throw.
    const std::vector<Row> rows{
        {{{"kind", "permission"}, {"requestId", "r"}, {"approvalId", "a"}}, {}, {}, "r", "zentrova"},
        {{{"kind", "permission"}, {"approvalId", "a"}}, {}, {}, "a", "zentrova"},
        {{{"kind", "permission"}, {"requestId", ""}, {"approvalId", "a"}}, {}, {}, "a", "zentrova"},
        {{{"kind", "offline"}, {"aps", aps}, {"machineId", "m"}}, {}, "m", {}, "m"},
        {{{"kind", "offline"}, {"aps", aps}}, {}, {}, {}, "zentrova"},
        {{{"kind", "done"}, {"aps", aps}, {"machineId", "m"}}, "t1", "m", {}, "t1"},
        {{{"kind", "done"}, {"sessionId", ""}, {"aps", aps}}, "t1", {}, {}, "t1"},
        {{{"kind", "done"}, {"sessionId", ""}, {"machineId", "m"}}, {}, "m", {}, "m"},
        {{{"kind", "done"}, {"sessionId", "s"}, {"aps", aps}}, "s", {}, {}, "s"},
        {{{"kind", "done"}, {"aps", "not a dictionary"}}, {}, {}, {}, "zentrova"},
        {{{"kind", "done"}, {"aps", {{"thread-id", ""}}}}, {}, {}, {}, "zentrova"},
    };
    for (const auto& row : rows) {
        // Title and body are empty, so the ids and the thread can come only from the payload or
        // from fixed fallbacks.
        const auto content = PushContent::make(row.payload, "", "");
        EXPECT_EQ(content.sessionID, row.session) << row.payload.dump();
        EXPECT_EQ(content.machineID, row.machine) << row.payload.dump();
        EXPECT_EQ(content.approvalID, row.approval) << row.payload.dump();
        EXPECT_EQ(content.threadID, row.thread) << row.payload.dump();
    }
}

TEST(PushContentTest, BrandSenderAndExtras) {
    // Built by the sending side, read back here.
    const auto push = PlainPush::make(PlainPushKind::permission, std::string("Codex"), std::string("codex"),
                                      std::string("s1"), std::string("m1"), std::string("r1"));
    const auto named = PushContent::make(pushPayloadOf(push), push.title, push.body);
    EXPECT_EQ(named.kind, PushKind::permission);
    EXPECT_EQ(named.sessionID, "s1");
    // The sender's last argument, the request id, comes back as the approval id.
    EXPECT_EQ(named.approvalID, "r1");
    EXPECT_TRUE(named.brand.isNamed());
    EXPECT_EQ(named.senderName, named.brand.shortName());
    EXPECT_EQ(named.notificationTitle(), named.senderName);
    EXPECT_EQ(named.summaryArgument, named.brand.shortName());
    const auto extras = named.extras();
    EXPECT_EQ(extras.at("kind"), "permission");
    EXPECT_EQ(extras.at("logo"), named.brand.id());
    EXPECT_EQ(extras.at("category"), "zentrova.approval");
    // The tint travels as bare hex digits without a prefix, the form that card() can parse again.
    EXPECT_EQ(extras.at("hex"), "10a37f");

    // Unknown agent: the fallback name is "agentName", else the trimmed title.
    EXPECT_EQ(
        PushContent::make({{"agent", "zz-new"}, {"agentName", "Newbie"}}, "Title", "").brand.shortName(),
        "Newbie");
    EXPECT_EQ(PushContent::make({{"agent", "zz-new"}}, " \n Fresh \t", "").brand.shortName(), "Fresh");

    // No agent: the product's generic brand, no logo, and reminders get their own sender line.
    const auto generic = PushContent::make({{"kind", "reminder"}, {"agentName", "Ignored"}}, "Title", "");
    // An agentName without an agent id does not name the brand; above, it served only as the
    // fallback for an id that was not recognised.
    EXPECT_FALSE(generic.brand.isNamed());
    EXPECT_EQ(generic.senderName, trWatch("PUSH_TITLE_REMINDER"));
    EXPECT_NE(generic.senderName, "PUSH_TITLE_REMINDER");
    EXPECT_NE(trWatch(domain::ZVLanguage::zhHans, "PUSH_TITLE_REMINDER"), "PUSH_TITLE_REMINDER");
    const auto genericExtras = generic.extras();
    // Absent values leave their key out of the map altogether, so a reader has to test for the key
    // and not for an empty string.
    EXPECT_FALSE(genericExtras.contains("logo"));
    EXPECT_FALSE(genericExtras.contains("category"));
    char genericHex[16];
    // Formats without prefix or padding. A 32-bit value needs at most eight digits plus the
    // terminator, which fits the buffer.
    std::snprintf(genericHex, sizeof genericHex, "%x", generic.brand.brandHex());
    EXPECT_EQ(genericExtras.at("hex"), genericHex);
    // The same generic brand with another kind uses the brand's short name, so the special sender
    // line does not apply to a done push.
    EXPECT_EQ(PushContent::make({{"kind", "done"}}, "", "").senderName, generic.brand.shortName());
}

// The stored hex must parse as a whole and fit into 32 bits, otherwise the tint becomes 0x586474.
// "ffffffff" just fits and "100000000" is one too large. A bad digit, a 0x prefix, a minus sign, a
// leading space and an empty string all fall back, but a leading plus is accepted: "+1a" gives
// 0x1A, which is 26.
TEST(PushContentTest, CardsFromStoredDictionaryWithStrictHex) {
    struct Row {
        std::string hex;
        std::uint32_t tint;
    };
    const std::vector<Row> rows{{"ff8800", 0xFF8800},     {"FF8800", 0xFF8800},    {"+1a", 0x1A},
                                {"ffffffff", 0xFFFFFFFF}, {"100000000", 0x586474}, {"ff88g0", 0x586474},
                                {"0xff", 0x586474},       {"", 0x586474},          {"-1", 0x586474},
                                {" ff", 0x586474}};
    for (const auto& row : rows) {
        // Only kind and hex are stored, so the other fields show their defaults: a fixed agent
        // name, no logo, and the title as both headline and sender.
        const Json payload = {{"kxp", {{"kind", "question"}, {"hex", row.hex}}}};
        const auto card = PushContent::card(payload, "Title", "");
        EXPECT_EQ(card.brandHex, row.tint) << row.hex;
        EXPECT_EQ(card.kind, PushKind::question);
        EXPECT_EQ(card.agentName, "Zentrova");
        EXPECT_EQ(card.logoKey, std::nullopt);
        EXPECT_EQ(card.headline, "Title");
        EXPECT_EQ(card.senderName, "Title");
    }
    // A stored kind that is not recognised becomes other, yet the rest of the dictionary is still
    // used. Only a missing kind or a value that is not a string sends card() back to the content.
    const Json stored = {{"kxp",
                          {{"kind", "bogus"},
                           {"agent", "A"},
                           {"logo", "l"},
                           {"headline", "h"},
                           {"sender", "s"},
                           {"hex", "1"}}}};
    EXPECT_EQ(PushContent::card(stored, "T", ""),
              (PushContent::Card{PushKind::other, "A", "l", 1, "h", "s"}));

    // Without "kind" (or not all strings) the card comes from the content.
    for (const Json& payload :
         {Json{{"kind", "done"}, {"agent", "codex"}, {"kxp", {{"agent", "A"}}}},
          Json{{"kind", "done"}, {"agent", "codex"}, {"kxp", {{"kind", "question"}, {"hex", 5}}}}}) {
        // The first payload stores no kind and the second stores a number as hex. Both cards must
        // therefore show the top-level done and the agent's brand, with nothing taken from the
        // stored values.
        const auto content = PushContent::make(payload, "", "");
        EXPECT_EQ(PushContent::card(payload, "", ""),
                  (PushContent::Card{PushKind::done, content.brand.shortName(), content.brand.id(),
                                     content.brand.brandHex(), content.headline, content.senderName}));
    }
    const auto roundTrip = PushContent::make({{"kind", "error"}, {"agent", "codex"}}, "", "");
    // Nothing but the extras is in this payload, so the tint and logo checked below cannot come
    // from a top-level agent; they have to survive the trip through strings.
    Json withExtras = {{"kxp", roundTrip.extras()}};
    const auto card = PushContent::card(withExtras, "", "");
    EXPECT_EQ(card.brandHex, roundTrip.brand.brandHex());
    EXPECT_EQ(card.logoKey, roundTrip.brand.id());
    EXPECT_EQ(PushContent::card(Json::object(), "", "").logoKey, std::nullopt);
}

// Only the secret value is replaced: its label, separator and letter case stay as written, and the
// value ends at the next whitespace. Whitespace runs become one space, including the ideographic
// space U+3000, and both ends are trimmed.
TEST(PushContentTest, RedactCleansCredentialsFoldsSpaceAndCuts) {
    struct Row {
        std::string input;
        // The limit counts characters, not UTF-8 bytes, and includes the ellipsis: 200 letters at
        // 140 become 139 plus the ellipsis, while exactly 140 stay whole. Three two-byte letters
        // at limit 2 keep one letter plus the ellipsis. Zero or a negative limit leaves just the
        // ellipsis, but empty input stays empty.
        long long limit;
        std::string expected;
    };
    const std::string token = "ghp_abcdefghijklmnop";
    // A token prefix counts only at the start of a word and with enough characters behind it:
    // twelve after "sk_" are redacted, the five of "sk_short" are kept, and "xghp_" is left alone.
    const std::vector<Row> rows{
        {"Authorization: Bearer abc.def rest", 140, "Authorization: Bearer [REDACTED] rest"},
        {"authorization :bearer   xyz", 140, "authorization :bearer [REDACTED]"},
        {"login password=hunter2 then more", 140, "login password=[REDACTED] then more"},
        {"API-KEY: k1 and Api_Key=k2 token:t", 140,
         "API-KEY: [REDACTED] and Api_Key=[REDACTED] token:[REDACTED]"},
        {"run --token abc --password=p --api-key=z", 140,
         "run --token [REDACTED] --password=[REDACTED] --api-key=[REDACTED]"},
        {"use " + token + " now", 140, "use [REDACTED] now"},
        {"sk_0123456789ab and sk_short", 140, "[REDACTED] and sk_short"},
        {"xghp_abcdefghijklmnop", 140, "xghp_abcdefghijklmnop"},
        {"  one\n\ntwo  ", 140, "one two"},
        {"a\u3000\tb", 140, "a b"},
        {std::string(140, 'x'), 140, std::string(140, 'x')},
        {std::string(200, 'x'), 140, std::string(139, 'x') + "\u2026"},
        {"\u00e9\u00e9\u00e9", 2, "\u00e9\u2026"},
        {"abc", 0, "\u2026"},
        {"abc", -5, "\u2026"},
        {"", 0, ""},
    };
    for (const auto& row : rows)
        EXPECT_EQ(PushContent::redact(row.input, row.limit), row.expected) << row.input;
}

} // namespace
} // namespace zentrova::watch
