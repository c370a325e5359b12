// The widget and watch snapshots of one sync snapshot (computers online and offline, sessions of
// several agents and states, approvals, a question and a credential in a command), compared with the
// stored files tests/fixtures/snapshots/<name>.expected.json (<name>.expected.zh-Hans.json in a
// Chinese interface, as the texts are made in the interface language). ZENTROVA_UPDATE_GOLDEN=1
// rewrites the stored files from the current result, for review in the commit.

#include "domain/Localization/GlossaryLocalizer.hpp"
#include "domain/Localization/ZVLanguage.hpp"
#include "kit/Localization/GlossaryLocalization.hpp"
#include "platform/Json.hpp"
#include "watchkit/WatchCodec.hpp"
#include "widgets/WatchSnapshotBuilder.hpp"
#include "widgets/WidgetSnapshotBuilder.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace zentrova::widgets {
namespace {

using kit::ApprovalSummary;
using kit::MachineSummary;
using kit::SessionSummary;

// 2026-03-10 12:00:00 UTC.
constexpr std::int64_t goldenNowMs = 1'773'144'000'000;

// Only the id, name and online state vary; both agents are available on each computer, so that
// never explains a difference between two of them.
MachineSummary goldenMachine(std::string id, std::string name, bool online) {
    MachineSummary machine;
    machine.id = std::move(id);
    machine.displayName = std::move(name);
    machine.platform = "linux";
    machine.isOnline = online;
    machine.claudeAvailable = true;
    machine.codexAvailable = true;
    return machine;
}

// `agoMs` is how long before the fixed moment the session last changed, so a larger number is an
// older session. Creation lies 20,000,000 ms back, before the oldest change used here (7,200,000
// ms).
SessionSummary goldenSession(std::string id, std::string machine, kit::SyncAgent agent, std::int64_t agoMs,
                             bool active, bool thinking) {
    SessionSummary session;
    session.id = std::move(id);
    session.machineId = std::move(machine);
    session.agent = agent;
    session.active = active;
    session.isThinking = thinking;
    session.path = "/home/me/" + session.id;
    session.title = "Work on " + session.id;
    session.updatedAt = goldenNowMs - agoMs;
    session.createdAt = goldenNowMs - 20'000'000;
    return session;
}

// `arguments` is JSON text and has to parse; `summary` is the separate plain text for the same
// call, so a credential can sit in either.
ApprovalSummary goldenApproval(std::string id, std::string session, std::string tool,
                               const std::string& arguments, std::string summary) {
    ApprovalSummary approval;
    approval.id = std::move(id);
    approval.sessionId = std::move(session);
    approval.agent = kit::SyncAgent::claude;
    approval.tool = std::move(tool);
    approval.arguments = kit::AgentStateValue::decode(platform::json::parse(arguments));
    approval.argumentsSummary = std::move(summary);
    approval.createdAt = goldenNowMs - 5000;
    return approval;
}

kit::SyncSnapshot goldenSync() {
    kit::SyncSnapshot sync;
    // The second name has white space around it, so the stored files also fix how such a name is
    // written.
    sync.machines = {goldenMachine("m1", "Studio", true), goldenMachine("m2", " Laptop\n", false)};
    auto asking = goldenSession("asking", "m1", kit::SyncAgent::claude, 1000, true, false);
    // The counts are set by hand and agree with the approvals below: two for `asking`, one
    // question for `question`.
    asking.pendingApprovalCount = 2;
    auto question = goldenSession("question", "m1", kit::SyncAgent::claude, 2000, true, false);
    question.pendingQuestionCount = 1;
    auto coding = goldenSession("coding", "m1", kit::SyncAgent::codex, 60'000, true, true);
    // Forty minutes without a change while thinking, against one minute for `coding`: a stale and
    // a fresh working session.
    auto stuck = goldenSession("stuck", "m1", kit::SyncAgent::claude, 40 * 60 * 1000, true, true);
    auto done = goldenSession("done", "m2", kit::SyncAgent::codex, 300'000, true, false);
    done.lastAgentText = "All tests pass.";
    auto ended = goldenSession("ended", "m2", kit::SyncAgent::claude, 7'200'000, false, false);
    auto child = goldenSession("child", "m1", kit::SyncAgent::claude, 10, true, true);
    // The newest session of all, but it has a parent; sorted by time alone it would come first.
    child.parentSessionId = "asking";
    sync.sessions = {asking, question, coding, stuck, done, ended, child};
    const std::string token = "sk_live1234567890abcdef";
    // The token is put in both the arguments and the summary of `curl`, because hiding it in one
    // would still let the other show it.
    sync.approvals = {
        goldenApproval("curl", "asking", "Bash",
                       R"({"command":"curl -H 'Authorization: Bearer )" + token + R"(' https://x"})",
                       "curl -H 'Authorization: Bearer " + token + "'"),
        goldenApproval("edit", "asking", "Edit", R"({"file_path":"/home/me/asking/main.cpp"})", "main.cpp"),
        goldenApproval(
            "ask", "question", "AskUserQuestion",
            R"({"questions":[{"question":"Which branch?","options":[{"label":"main"},{"label":"dev"}]}]})",
            "Which branch?")};
    return sync;
}

/// The status words in the interface language, as the application installs them, for one test.
struct GoldenGlossary {
    GoldenGlossary() { kit::GlossaryLocalization::install(); }
    // A test that builds a snapshot holds one of these until its last comparison; the destructor
    // installs an empty localizer so that later tests do not inherit the words.
    ~GoldenGlossary() { domain::GlossaryLocalizer::install({}); }
    // A copy would clear the words when it is destroyed, while the first is still in use.
    GoldenGlossary(const GoldenGlossary&) = delete;
    GoldenGlossary& operator=(const GoldenGlossary&) = delete;
};

// A file that cannot be opened gives an empty string, the same as an empty file; the caller
// reports both in one message.
std::string goldenText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

/// Empty when `actual` equals the stored file of `name` in the interface language, else both texts.
std::string goldenDifference(const std::string& name, const platform::Json& actual) {
    const bool english = domain::ZVLanguage::resolved() == domain::ZVLanguage::en;
    const std::string path =
        "tests/fixtures/snapshots/" + name + (english ? ".expected.json" : ".expected.zh-Hans.json");
    const std::string written = platform::json::writePretty(actual) + "\n";
    // Only the exact value 1 rewrites. This path reports no difference without comparing, so a run
    // with it proves nothing about the match.
    if (const char* update = std::getenv("ZENTROVA_UPDATE_GOLDEN"); update && std::string(update) == "1") {
        std::ofstream(path, std::ios::binary) << written;
        return "";
    }
    const std::string stored = goldenText(path);
    if (stored.empty())
        return path + " is missing or empty";
    // The stored text is parsed and written again in the same way as the result, so its spacing
    // and indentation do not count, only its content.
    const std::string expected = platform::json::writePretty(platform::json::parse(stored)) + "\n";
    return expected == written ? "" : path + " differs; now:\n" + written;
}

TEST(SnapshotGoldenTest, WidgetSnapshotOfASyncSnapshotMatchesTheStoredFile) {
    const GoldenGlossary glossary;
    const auto sync = goldenSync();
    const WidgetTime now{std::chrono::milliseconds(goldenNowMs)};
    // The list runs from latest to earliest and ends with an item one minute in the past, so its
    // order gives no hint of which is next.
    const std::vector<WidgetScheduledItem> scheduled = {
        WidgetScheduledItem::make("later", std::string("codex"), std::string("Nightly build"),
                                  now + std::chrono::hours(3), true),
        WidgetScheduledItem::make("soon", std::nullopt, std::string("Stand-up"),
                                  now + std::chrono::minutes(20), false),
        WidgetScheduledItem::make("past", std::nullopt, std::string("Missed"), now - std::chrono::minutes(1),
                                  false)};
    // The zone is named so that the result does not depend on the zone of the computer running the
    // test.
    const auto all = WidgetSnapshotBuilder::build(sync, {}, scheduled, now, std::nullopt, {}, {}, "UTC");
    EXPECT_EQ(goldenDifference("widget-all", all.encode()), "");
    // The widget's filters: codex sessions on the online computer only.
    const auto filtered =
        WidgetSnapshotBuilder::build(sync, {}, scheduled, now, std::nullopt, std::set<std::string>{"codex"},
                                     std::set<std::string>{"m1"}, "UTC");
    EXPECT_EQ(goldenDifference("widget-filtered", filtered.encode()), "");
    EXPECT_EQ(WidgetSnapshot::decode(all.encode()), all);
}

TEST(SnapshotGoldenTest, WatchSnapshotOfASyncSnapshotMatchesTheStoredFileAndDecodesEqual) {
    const GoldenGlossary glossary;
    const auto sync = goldenSync();
    const watch::WatchTime now{std::chrono::milliseconds(goldenNowMs)};
    const auto readOnly = [](const SessionSummary& session) -> std::optional<std::string> {
        if (session.id == "ended")
            return std::string("mirrored read only");
        return std::nullopt;
    };
    const auto snapshot =
        WatchSnapshotBuilder::build(sync, "acct", {"done"}, readOnly, {},
                                    watch::WatchVoicePreference::recent(), std::string("Pinned"), now);
    const auto bytes = watch::WatchCodec::encode(snapshot);
    const std::string text(bytes.begin(), bytes.end());
    // Checked apart from the stored file: in a rewriting run the comparison below passes whatever
    // the text holds, and a leaked token would be stored with it. The literal has to stay equal to
    // the token in `goldenSync`.
    EXPECT_EQ(text.find("sk_live1234567890abcdef"), std::string::npos);
    // The encoded text is parsed back, so what is compared is what the codec writes and not the
    // snapshot in memory.
    EXPECT_EQ(goldenDifference("watch", platform::json::parse(text)), "");
    EXPECT_EQ(watch::WatchCodec::decodeSnapshot(bytes), snapshot);
}

} // namespace
} // namespace zentrova::widgets
