// Acks, the screen snapshot builder and the status document.

#include "kit/Inject/TerminalInjectStatus.hpp"

#include "kit/Inject/TerminalInjectAck.hpp"
#include "kit/Inject/TerminalScreenSnapshotBuilder.hpp"
#include "platform/Json.hpp"
#include "platform/text/Text.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>

using namespace zentrova::kit;
using zentrova::platform::Clock;
using zentrova::platform::Json;
using Result = TerminalInjectAck::Result;

namespace {

Clock::WallTime statusAt(std::int64_t ms) {
    return Clock::WallTime(std::chrono::milliseconds(ms));
}

// Takes a string rather than a char because some pieces, such as an accented letter, are several
// bytes long in UTF-8.
std::string repeated(std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

// The time is fixed at 1 because the tests using this helper look at ids, results and reasons, not
// at when an ack was made.
TerminalInjectAck ack(std::string id, Result result, std::optional<std::string> reason = std::nullopt) {
    TerminalInjectAck a;
    a.id = std::move(id);
    a.result = result;
    a.reason = std::move(reason);
    a.at = 1;
    return a;
}

} // namespace

// Compaction trims the ends and turns each run of whitespace, no-break spaces and line breaks
// included, into one space. A draft with nothing else in it gives no value rather than an empty
// string.
TEST(TerminalInjectStatusTest, ReplacedDraftsAreCompactedAndCountedInCharacters) {
    EXPECT_EQ(TerminalInjectAck::boundedReplacedDraft(" \t\n\u00a0\r\n "), std::nullopt);
    EXPECT_EQ(TerminalInjectAck::boundedReplacedDraft("a\u00a0\u00a0b\n\nc"), "a b c");
    EXPECT_TRUE(TerminalInjectAck::replacedDraftFits(repeated("x   ", 10000))); // 19999 after compaction
    // The limit is inclusive: 20,000 characters fit and 20,001 do not.
    EXPECT_TRUE(TerminalInjectAck::replacedDraftFits(repeated("x", 20000)));
    EXPECT_FALSE(TerminalInjectAck::replacedDraftFits(repeated("x", 20001)));
    // A family emoji of seven code points is one character.
    EXPECT_TRUE(TerminalInjectAck::replacedDraftFits(repeated("x", 19999) +
                                                     "\U0001F468\u200D\U0001F469\u200D\U0001F467"));
    // boundedReplacedDraft does not shorten: 25,000 characters come back whole. The length is
    // judged by replacedDraftFits alone, so a caller who needs the limit has to ask it.
    auto long25k = repeated("y", 25000);
    EXPECT_EQ(TerminalInjectAck::boundedReplacedDraft(long25k), long25k);
    EXPECT_FALSE(TerminalInjectAck::replacedDraftFits(long25k));
}

// The id, the result and the time are required, and result names match by exact case, so "Sent" is
// refused. An unknown key is ignored and does not come back on encoding.
TEST(TerminalInjectStatusTest, AcksDecodeStrictly) {
    auto decoded = Json::parse(R"({"id": "r", "result": "held", "reason": "busy-turn", "at": 3, "new": 1})")
                       .get<TerminalInjectAck>();
    EXPECT_TRUE(decoded.isHeld());
    EXPECT_EQ(Json(decoded), Json::parse(R"({"id": "r", "result": "held", "reason": "busy-turn", "at": 3})"));
    for (auto result : {Result::sent, Result::refused, Result::failed})
        EXPECT_FALSE(ack("r", result).isHeld());
    for (const char* bad : {R"({"id": "r", "result": "Sent", "at": 3})", R"({"id": "r", "result": "sent"})",
                            R"({"result": "sent", "at": 3})"})
        EXPECT_ANY_THROW(Json::parse(bad).get<TerminalInjectAck>()) << bad;
}

// The builder strips colour codes, unifies line endings, drops blank lines at both ends and then
// keeps the last maxLines lines. The order matters: blank lines at the ends must not use up the
// line budget.
TEST(TerminalInjectStatusTest, SnapshotBuilderCleansAndKeepsTheBottomLines) {
    std::string hundred;
    for (int i = 1; i <= 100; ++i)
        hundred += "line " + std::to_string(i) + "\n";
    std::string last80;
    for (int i = 21; i <= 100; ++i)
        last80 += (i > 21 ? "\n" : "") + std::string("line ") + std::to_string(i);
    std::string eighty;
    for (int i = 1; i <= 80; ++i)
        eighty += (i > 1 ? "\n" : "") + std::string("l") + std::to_string(i);
    struct Case {
        const char* name;
        std::optional<std::string> screen;
        int maxLines;
        std::string text;
        bool truncated;
    };
    // truncated says whether lines with content were lost, not whether anything was trimmed.
    // Eighty lines with blank ones around them are therefore not truncated. A limit of zero or
    // less keeps nothing, which is a loss for "a\nb" but not for a blank screen. Spaces and tabs
    // at a line's end go, while the no-break and ideographic spaces stay.
    const Case cases[] = {
        {"absent", std::nullopt, 80, "", false},
        {"blank around", "\n\n   \nhello  \t\n\n", 80, "hello", false},
        {"colours", "\x1b[31mred\x1b[0m", 80, "red", false},
        {"line endings", "a\r\nb\rc\n", 80, "a\nb\nc", false},
        {"inner blank kept, trailing no-break space kept", "a\n\u3000\nb\u00a0", 80, "a\n\u3000\nb\u00a0",
         false},
        {"hundred lines", "\n\n" + hundred + "\n\n", 80, last80, true},
        {"exactly eighty", "\n" + eighty + "\n \n", 80, eighty, false},
        {"zero lines", "a\nb", 0, "", true},
        {"negative lines", "a", -3, "", true},
        {"negative lines, blank screen", " \n ", -3, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The state and the capture time are passed through unchanged, also for an absent screen,
        // which still yields a snapshot with empty text.
        auto snapshot = TerminalScreenSnapshotBuilder::make(c.screen, TerminalInjectState::busy,
                                                            statusAt(12'345), c.maxLines);
        EXPECT_EQ(snapshot.text, c.text);
        EXPECT_EQ(snapshot.truncated, c.truncated);
        EXPECT_EQ(snapshot.state, TerminalInjectState::busy);
        EXPECT_EQ(snapshot.capturedAt, 12'345);
    }
}

// Decoding and encoding must give back the same JSON. For the smallest document this means that
// absent optional parts stay absent and are not written as null or as defaults.
TEST(TerminalInjectStatusTest, RequiredKeysOnlyDecodeAndReencodeAsThemselves) {
    auto minimal =
        Json::parse(R"({"v": 1, "state": "waiting-approval", "options": [], "updatedAt": 5, "acks": []})");
    auto status = minimal.get<TerminalInjectStatus>();
    EXPECT_EQ(status.state, TerminalInjectState::waitingApproval);
    EXPECT_EQ(status.draft, std::nullopt);
    EXPECT_EQ(status.menu, std::nullopt);
    EXPECT_EQ(Json(status), minimal);

    auto reopening = minimal;
    reopening["reopening"] = false;
    EXPECT_EQ(reopening.get<TerminalInjectStatus>().reopening, false);

    // The optional parts are added to the minimal document one by one. Because the whole is
    // compared at the end, a nested key that the decoder dropped or the encoder renamed shows as a
    // difference.
    auto full = minimal;
    full["handoff"] = Json::parse(R"({"requestId": "h", "phase": "waiting-idle", "updatedAt": 4})");
    full["snapshot"] = Json::parse(R"({"text": "t", "capturedAt": 1, "truncated": false, "state": "idle"})");
    full["menu"] = Json::parse(R"({"id": "m", "title": "T", "titleTruncated": false, "kind": "multi-select",
        "options": [{"label": "a", "isCursor": true, "role": "toggle", "isChecked": false}],
        "numbersSelect": true, "allowsCancel": true})");
    full["slashCommands"] = Json::parse(R"([{"name": "mcp", "description": "d", "isCustom": false}])");
    full["files"] = Json::parse(R"([{"path": "a", "mtime": 3}])");
    full["acks"] = Json::parse(R"([{"id": "r", "result": "sent", "at": 2, "replacedDraft": "d"}])");
    EXPECT_EQ(Json(full.get<TerminalInjectStatus>()), full);

    // Each entry puts one bad value over a document known to decode, so the throw can come from
    // nothing but that key. Names must match exactly: the phase "waiting_idle" fails where
    // "waiting-idle" above is accepted.
    const std::pair<const char*, Json> broken[] = {
        {"handoff", Json::parse(R"({"requestId": "h", "phase": "waiting_idle", "updatedAt": 4})")},
        {"state", "thinking"},
        {"acks", Json::parse(R"([{"id": "r", "result": "ok", "at": 2}])")},
        {"snapshot", Json::parse(R"({"text": "t", "capturedAt": 1, "truncated": false, "state": "odd"})")},
        {"menu",
         Json::parse(R"({"id": "m", "title": "T", "titleTruncated": false, "kind": "grid", "options": [],
            "numbersSelect": true, "allowsCancel": true})")},
        {"backgroundTasks", "3"},
    };
    for (const auto& [key, value] : broken) {
        auto document = minimal;
        document[key] = value;
        EXPECT_ANY_THROW(document.get<TerminalInjectStatus>()) << key;
    }
    // A missing list of acks is an error and is not read as an empty list.
    auto missing = minimal;
    missing.erase("acks");
    EXPECT_ANY_THROW(missing.get<TerminalInjectStatus>());
}

// The text is trimmed before it is measured, so the blanks around the exact case do not count
// towards the 240.
TEST(TerminalInjectStatusTest, PreviewCutsAfter240Characters) {
    EXPECT_EQ(TerminalInjectStatus::preview(" \n \n"), "");
    // This letter takes two bytes in UTF-8, so the text is 480 bytes long. It comes back whole
    // because the cut counts characters.
    auto exact = repeated("\u00e9", 240);
    EXPECT_EQ(TerminalInjectStatus::preview("  " + exact + "\n"), exact);
    // One character too many: the first 240 are kept and an ellipsis is added, so a cut preview is
    // 241 characters long.
    auto over = TerminalInjectStatus::preview(repeated("a", 241));
    EXPECT_EQ(over, repeated("a", 240) + "\u2026");
    EXPECT_EQ(zentrova::platform::text::characterCount(over), 241u);
}

// The two states do not overlap: fresh below 30 seconds, recently stale from 30 seconds up to but
// not including 300, and neither after that. A document stamped five seconds ahead has a negative
// age and counts as fresh.
TEST(TerminalInjectStatusTest, FreshnessFollowsTheAgeOfTheDocument) {
    const std::int64_t now = 1'700'000'000'000;
    struct Case {
        std::int64_t ageMs;
        bool fresh;
        bool recentlyStale;
    };
    const Case cases[] = {{29'999, true, false},
                          {30'000, false, true},
                          {299'999, false, true},
                          {300'000, false, false},
                          {-5'000, true, false}};
    for (const auto& c : cases) {
        TerminalInjectStatus status;
        status.updatedAt = now - c.ageMs;
        EXPECT_EQ(status.isFresh(statusAt(now)), c.fresh) << c.ageMs;
        EXPECT_EQ(status.isRecentlyStale(statusAt(now)), c.recentlyStale) << c.ageMs;
        EXPECT_EQ(status.age(statusAt(now)), std::chrono::milliseconds(c.ageMs));
    }
    // The age of this stamp does not fit in 64 bits. It is reported as missing, and the document
    // is then neither fresh nor recently stale.
    TerminalInjectStatus farOff;
    farOff.updatedAt = std::numeric_limits<std::int64_t>::min();
    EXPECT_FALSE(farOff.isFresh(statusAt(now)));
    EXPECT_FALSE(farOff.isRecentlyStale(statusAt(now)));
    EXPECT_EQ(farOff.age(statusAt(now)), std::nullopt);
}

// ack() finds final results and passes over held ones, while heldAck() answers only as long as no
// final result exists for the id. Callers can therefore tell a request that is still waiting from
// one that is done.
TEST(TerminalInjectStatusTest, FinalAcksWinOverHeldOnes) {
    TerminalInjectStatus status;
    // For r1 the held ack comes first and the final one still wins, so list order does not decide
    // between the two kinds. Among the two held acks of r2 the first one, with reason "a", is
    // returned.
    status.acks = {ack("r1", Result::held, "busy-turn"), ack("r1", Result::sent),
                   ack("r2", Result::held, "a"), ack("r2", Result::held, "b"), ack("r3", Result::refused)};
    EXPECT_EQ(status.ack("r1")->result, Result::sent);
    EXPECT_EQ(status.heldAck("r1"), nullptr);
    EXPECT_EQ(status.ack("r2"), nullptr);
    EXPECT_EQ(status.heldAck("r2")->reason, "a");
    EXPECT_EQ(status.ack("r3")->result, Result::refused);
    // Ids are compared by exact case, so R1 does not find r1.
    EXPECT_EQ(status.ack("R1"), nullptr);
    EXPECT_EQ(status.heldAck("R2"), nullptr);
}
