/*
 * Exercises the snapshot record sent to the watch and the items inside it: list caps, JSON
 * decoding, card identity, titles and the glance derived from it. The fixtures supply valid
 * computers, approvals and sessions, and a test then alters one field, either on the struct or in
 * its encoded JSON. The recurring contrast is between unknown words, which fall back to a default,
 * and missing keys or wrong types, which throw.
 */
#include "watchkit/WatchSnapshot.hpp"

#include "platform/Json.hpp"
#include "watchkit/tests/WatchFixtures.hpp"

#include <gtest/gtest.h>

namespace zentrova::watch {
namespace {

using namespace fixtures;

// Ids run from c0, a0 and s0, so a test can tell which end of a list was cut. The four counts 1,
// 2, 3, 4 are fixed and do not follow the list sizes.
WatchSnapshot build(int computers, int approvals, int sessions) {
    std::vector<WatchComputerItem> c;
    std::vector<WatchApprovalItem> a;
    std::vector<WatchSessionItem> s;
    for (int i = 0; i < computers; ++i)
        c.push_back(computer("c" + std::to_string(i)));
    for (int i = 0; i < approvals; ++i)
        a.push_back(approval("s", "a" + std::to_string(i)));
    for (int i = 0; i < sessions; ++i)
        s.push_back(session("s" + std::to_string(i), true));
    return WatchSnapshot::make(1, at(1'777'624'200), "scope", 1, 2, 3, 4, c, a, s, std::nullopt, std::nullopt,
                               std::nullopt);
}

TEST(WatchSnapshotTest, ConstructionCapsListsButDecodingKeepsThemUntilRestamped) {
    const auto built = build(9, 12, 7);
    // The caps are 8 computers, 10 approvals and 6 sessions, and the front of the list survives:
    // of a0 to a11 the last one kept is a9.
    EXPECT_EQ(built.computers.size(), 8u);
    EXPECT_EQ(built.approvals.size(), 10u);
    EXPECT_EQ(built.sessions.size(), 6u);
    EXPECT_EQ(built.approvals.back().approvalId, "a9");

    // Two cards are added behind the ten already encoded. Decoding keeps all twelve; restamping
    // and rendering both go back to ten, so a decoded record may exceed the caps until one of them
    // runs.
    auto json = built.encode();
    for (int i = 10; i < 12; ++i)
        json["approvals"].push_back(approval("s", "a" + std::to_string(i)).encode());
    const auto decoded = WatchSnapshot::decode(json);
    EXPECT_EQ(decoded.approvals.size(), 12u);
    EXPECT_EQ(decoded.restamped(at(0)).approvals.size(), 10u);

    const auto rendered = decoded.rendered();
    EXPECT_EQ(rendered.approvals.size(), 10u);
    EXPECT_EQ(rendered.approvals.front().approvalId, "a0");
}

TEST(WatchSnapshotTest, ReplyOptionsIdsAndRisks) {
    const auto options = [](std::vector<std::string> given) {
        return WatchApprovalItem::cleanedReplyOptions(std::move(given));
    };
    // Blank options are dropped before the first two are taken, so "Yes" and "No" survive and
    // "Later" falls off. Kept options are not trimmed, and a list with nothing left becomes no
    // value rather than an empty list.
    EXPECT_EQ(options({"  ", "Yes", "No", "Later"}), (std::vector<std::string>{"Yes", "No"}));
    EXPECT_EQ(options({" ", ""}), std::nullopt);
    EXPECT_EQ(options({" Yes "}), std::vector<std::string>{" Yes "});

    auto snapshot = build(0, 1, 0);
    // A card is looked up by session and approval id joined with a colon; the bare approval id
    // finds nothing, so equal approval ids in two sessions stay apart.
    snapshot.approvals[0] = approval("s1", "a7");
    EXPECT_EQ(snapshot.approvals[0].id(), "s1:a7");
    EXPECT_TRUE(snapshot.approval("s1:a7"));
    EXPECT_FALSE(snapshot.approval("a7"));

    // The kind outranks the risk: even a dangerous question needs no hold and cannot be decided on
    // the watch.
    auto question = approval("s", "q");
    question.kind = WatchItemKind::question;
    question.risk = WatchRisk::danger;
    EXPECT_FALSE(question.requiresHoldToAllow());
    EXPECT_FALSE(question.canDecideOnWatch());

    // An unknown word falls to the strictest reading: danger for the risk, phone only for the
    // kind. A number in place of the word is a type error and throws.
    auto json = approval("s", "x").encode();
    json["risk"] = "severe";
    json["kind"] = "snooze";
    const auto odd = WatchApprovalItem::decode(json);
    EXPECT_EQ(odd.risk, WatchRisk::danger);
    EXPECT_EQ(odd.kind, WatchItemKind::phoneOnly);
    json["risk"] = 3;
    EXPECT_THROW(WatchApprovalItem::decode(json), platform::JsonError);
    auto c = computer("c").encode();
    c["form"] = "tablet";
    EXPECT_EQ(WatchComputerItem::decode(c).form, WatchComputerForm::desktop);

    const auto withSource = [](std::optional<std::string> source) {
        WatchSnapshot value;
        value.source = std::move(source);
        return value.isDirect();
    };
    EXPECT_TRUE(withSource("direct"));
    EXPECT_FALSE(withSource("Direct"));
    EXPECT_FALSE(withSource(std::nullopt));
}

TEST(WatchSnapshotTest, VerbTitlesAndHeadline) {
    // The first letter is lowered unless the second is a capital as well, which keeps "OK now" and
    // "API change" intact. Single letters and accented capitals are lowered too, and text without
    // case stays as it is.
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"Ok", "ok"},
        {"OK now", "OK now"},
        {"修复测试", "修复测试"},
        {"X", "x"},
        {"API change", "API change"},
        {"Run tests", "run tests"},
        {"Édit", "édit"},
    };
    for (const auto& [title, verb] : cases)
        EXPECT_EQ(approval("s", "a", title).verbTitle(), verb) << title;
    EXPECT_EQ(approval("s", "a").headline(), "Codex 想run tests");
}

TEST(WatchSnapshotTest, GlanceFromSnapshot) {
    auto snapshot = build(0, 0, 0);
    // A negative count must reach the glance as zero, and the top item comes from the first
    // approval rather than from that count.
    snapshot.waitingCount = -3;
    snapshot.approvals = {approval("s", "a", "删除 3 个文件")};
    WatchVoiceTarget target;
    target.kind = WatchVoiceTarget::Kind::session;
    target.title = "Fix build";
    snapshot.voiceTarget = target;
    auto glance = snapshot.glance();
    EXPECT_EQ(glance.waiting, 0);
    EXPECT_EQ(glance.topItem, "Codex · 删除 3 个文件");
    EXPECT_EQ(glance.defaultSession, "Fix build");

    // A new-task target leaves the glance without a default session. With no agent name the
    // separator stays, but without a space in front of it.
    snapshot.voiceTarget = WatchVoiceTarget::newTask();
    snapshot.approvals[0].agentName = "";
    glance = snapshot.glance();
    EXPECT_FALSE(glance.defaultSession);
    EXPECT_EQ(glance.topItem, "\u00B7 删除 3 个文件");

    // The top item holds 40 characters as a reader sees them. The emoji with its skin tone is two
    // code points but counts as one, so 39 letters plus the emoji fit exactly and just the "b" is
    // cut.
    const std::string fifty = std::string(45, 'a') + "👍🏽bcde";
    const auto cut = WatchGlance::make(at(0), 0, 0, 0, 0, fifty, std::nullopt);
    EXPECT_EQ(cut.topItem, std::string(40, 'a'));
    EXPECT_EQ(WatchGlance::make(at(0), 0, 0, 0, 0, std::string(39, 'a') + "👍🏽b", "  ").topItem,
              std::string(39, 'a') + "👍🏽");
}

TEST(WatchSnapshotTest, JsonIsStrictAboutRequiredKeysAndTypes) {
    const auto snapshot = build(1, 1, 1);
    auto json = snapshot.encode();
    EXPECT_EQ(WatchSnapshot::decode(json), snapshot);
    for (const char* key : {"scope", "computers", "generatedAt"}) {
        auto missing = json;
        missing.erase(key);
        EXPECT_THROW(WatchSnapshot::decode(missing), platform::JsonError) << key;
    }
    auto wrong = json;
    wrong["sessions"][0]["canSend"] = "yes";
    EXPECT_THROW(WatchSnapshot::decode(wrong), platform::JsonError);
    // A null optional decodes as absent, and an unknown status word becomes running instead of
    // failing the whole record. On encoding, an absent optional leaves its key out.
    auto nulls = json;
    nulls["source"] = nullptr;
    nulls["sessions"][0]["status"] = "stalled";
    const auto decoded = WatchSnapshot::decode(nulls);
    EXPECT_FALSE(decoded.source);
    EXPECT_EQ(decoded.sessions[0].status, domain::ConversationStatus::running);
    EXPECT_FALSE(json.contains("voiceTarget"));
}

} // namespace
} // namespace zentrova::watch
