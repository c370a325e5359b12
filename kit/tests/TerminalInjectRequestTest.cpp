// Requests, their factories and expiry, and the inbox with its watch stamp.

#include "kit/Inject/TerminalInjectRequest.hpp"

#include "kit/Inject/TerminalInject.hpp"
#include "kit/Inject/TerminalInjectInbox.hpp"
#include "platform/Json.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>

using namespace zentrova::kit;
using zentrova::platform::Clock;
using zentrova::platform::Json;
using RequestKind = TerminalInjectRequest::Kind;

namespace {

// Turns milliseconds since the epoch into a wall time, so that the tests can write ages as plain
// sums on start.
Clock::WallTime at(std::int64_t ms) {
    return Clock::WallTime(std::chrono::milliseconds(ms));
}

const std::int64_t start = 1'700'000'000'000;

} // namespace

// Pins the JSON form of requests: a flag that holds its default is left out, so the plain message
// has just four keys.
TEST(TerminalInjectRequestTest, FactoriesWriteOnlyTheFieldsTheyName) {
    // noteRoom is the flag whose default is true, so passing true leaves it out, while the other
    // flags are left out when false. The trailing space in the text has to survive, as the factory
    // does not trim.
    auto plain = TerminalInjectRequest::message("hi /x ", false, {}, false, false, true, at(start));
    EXPECT_EQ(Json(plain),
              Json({{"id", plain.id}, {"kind", "send"}, {"text", "hi /x "}, {"createdAt", start}}));
    // The usual text form of a UUID: 32 lowercase hex digits and 4 dashes make 36 characters.
    EXPECT_EQ(plain.id.size(), 36u);
    EXPECT_EQ(plain.id.find_first_not_of("0123456789abcdef-"), std::string::npos);

    TerminalInjectAttachment file{.name = "a.png", .mime = "image/png", .size = 3, .refs = {"r1"}};
    // Every flag is now the opposite of its default, so all of them have to appear, including
    // noteRoom as an explicit false.
    auto full = TerminalInjectRequest::message("x", true, {file}, true, true, false, at(start));
    EXPECT_EQ(full.clearDraft, true);
    EXPECT_EQ(full.waitForIdle, true);
    EXPECT_EQ(full.reopen, true);
    EXPECT_EQ(full.noteRoom, false);
    EXPECT_EQ(Json(full)["noteRoom"], false);
    EXPECT_EQ(Json(full)["attachments"][0],
              Json::parse(R"({"name":"a.png","mime":"image/png","size":3,"refs":["r1"]})"));

    EXPECT_FALSE(Json(TerminalInjectRequest::interrupt(true, at(start))).contains("noteRoom"));
    EXPECT_EQ(TerminalInjectRequest::interrupt(false, at(start)).noteRoom, false);
    EXPECT_EQ(TerminalInjectRequest::handoff(false, at(start)).waitForIdle, false);
    // A cancel and a note acknowledgement have no field of their own for their target. They carry
    // its id in text.
    EXPECT_EQ(TerminalInjectRequest::handoffCancel("h1", at(start)).text, "h1");
    EXPECT_EQ(TerminalInjectRequest::noteAck("n1", at(start)).text, "n1");
    // A snapshot request takes no arguments besides the time, so it holds the three keys id, kind
    // and createdAt.
    EXPECT_EQ(Json(TerminalInjectRequest::snapshot(at(start))).size(), 3u);
    auto choose = TerminalInjectRequest::choice({"2", "Yes, allow"}, at(start));
    EXPECT_EQ(choose.kind, RequestKind::choose);
    EXPECT_EQ(choose.digit, "2");
    EXPECT_EQ(choose.label, "Yes, allow");

    // The same factory in the same millisecond still gives two requests.
    EXPECT_NE(TerminalInjectRequest::snapshot(at(start)).id, TerminalInjectRequest::snapshot(at(start)).id);
}

// The lifetime depends on the kind and on waitForIdle: a message that waits for an idle terminal
// lives 1800 seconds, other messages 60. A handoff gets 60 seconds even when told to wait.
TEST(TerminalInjectRequestTest, ExpiryCountsFromCreationAndLivesExactlyAtItsLimit) {
    auto waiting = TerminalInjectRequest::message("x", false, {}, true, false, true, at(start));
    auto quick = TerminalInjectRequest::message("x", false, {}, false, false, true, at(start));
    auto handoff = TerminalInjectRequest::handoff(true, at(start));
    struct Case {
        const TerminalInjectRequest& request;
        std::int64_t ageMs;
        bool expired;
    };
    // The limit itself still counts as alive: 60,000 ms has not expired, 60,001 ms has. An age of
    // -5,000 ms means the sender's clock runs five seconds ahead, which must not expire the
    // request.
    const Case cases[] = {
        {waiting, 1'800'000, false}, {waiting, 1'800'001, true}, {quick, 60'000, false},
        {quick, 60'001, true},       {handoff, 60'000, false},   {handoff, 60'001, true},
        {quick, -5'000, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.request.isExpired(at(start + c.ageMs)), c.expired)
            << terminalInjectRequestKindNames.name(c.request.kind) << " at " << c.ageMs;
    EXPECT_EQ(waiting.lifetime(), std::chrono::seconds(1800));
    EXPECT_EQ(handoff.lifetime(), std::chrono::seconds(60));
}

// Ages are differences of 64-bit stamps, and extreme stamps would overflow. Such an age is
// reported as missing, and callers treat that as too old instead of working with a wrapped number.
TEST(TerminalInjectRequestTest, StampsTooFarOffToSubtractAreExpiredAndNotWatched) {
    auto request = TerminalInjectRequest::snapshot(at(start));
    request.createdAt = std::numeric_limits<std::int64_t>::min();
    EXPECT_TRUE(request.isExpired(at(start)));
    EXPECT_FALSE(TerminalInjectInbox(std::numeric_limits<std::int64_t>::min(), {}).isWatched(at(start)));
    request.createdAt = std::numeric_limits<std::int64_t>::max();
    // The stamp lies in the future, yet the request counts as expired, unlike one that is five
    // seconds ahead: -start minus the largest value falls below the 64-bit range.
    EXPECT_TRUE(request.isExpired(at(-start)));
    // The smallest possible overflow: the maximum minus -1 is one past the range.
    EXPECT_EQ(TerminalInject::age(std::numeric_limits<std::int64_t>::max(), -1), std::nullopt);
}

// Here the limit is exclusive, in contrast to request expiry: 29,999 ms is watched and 30,000 ms
// is not. A stamp ten seconds ahead still counts, and a default inbox does not pass as watched.
TEST(TerminalInjectRequestTest, InboxIsWatchedForLessThanThirtySeconds) {
    TerminalInjectInbox inbox(start, {});
    EXPECT_TRUE(inbox.isWatched(at(start + 29'999)));
    EXPECT_FALSE(inbox.isWatched(at(start + 30'000)));
    EXPECT_TRUE(inbox.isWatched(at(start - 10'000)));
    EXPECT_FALSE(TerminalInjectInbox().isWatched(at(start)));
}

// An unknown key such as futureField is accepted and dropped, so it is missing when the inbox is
// written again. Known keys are checked for presence, type and spelling.
TEST(TerminalInjectRequestTest, InboxDecodesStrictlyAndWritesOnlyWhatIsPresent) {
    auto inbox = Json::parse(R"({"v": 1, "watchAt": 3, "requests": [
        {"id": "r1", "kind": "choose", "createdAt": 2, "menu": {"menuID": "m", "action": "option", "optionIndex": 1},
         "file": {"path": "a/b", "hash": "h"}, "digits": ["1"], "futureField": true}]})")
                     .get<TerminalInjectInbox>();
    // An absent list stays absent instead of becoming an empty one, and the encoded form below
    // therefore has no watchPaths key.
    EXPECT_EQ(inbox.watchPaths, std::nullopt);
    ASSERT_EQ(inbox.requests.size(), 1u);
    EXPECT_EQ(inbox.requests[0].menu, (TerminalMenuRequest{"m", TerminalMenuRequest::Action::option, 1}));
    EXPECT_EQ(inbox.requests[0].file->object(), Json::parse(R"({"path": "a/b", "hash": "h"})"));
    EXPECT_EQ(Json(inbox), Json::parse(R"({"v": 1, "watchAt": 3, "requests": [
        {"id": "r1", "kind": "choose", "createdAt": 2, "menu": {"menuID": "m", "action": "option", "optionIndex": 1},
         "file": {"path": "a/b", "hash": "h"}, "digits": ["1"]}]})"));

    // One bad request fails the whole inbox; it is not skipped. The third entry shows that a field
    // which may be absent, text, still throws when it has the wrong type, and the last two that
    // watchAt and requests are required.
    const char* bad[] = {
        R"({"v": 1, "watchAt": 3, "requests": [{"id": "r1", "kind": "paste", "createdAt": 2}]})",
        R"({"v": 1, "watchAt": 3, "requests": [{"id": "r1", "kind": "send"}]})",
        R"({"v": 1, "watchAt": 3, "requests": [{"id": "r1", "kind": "send", "createdAt": 2, "text": 5}]})",
        R"({"v": 1, "watchAt": 3, "requests": [{"id": "r", "kind": "choose", "createdAt": 2,
            "menu": {"menuID": "m", "action": "submit"}}]})",
        R"({"v": 1, "requests": []})",
        R"({"v": 1, "watchAt": 3})",
    };
    for (const char* text : bad)
        EXPECT_ANY_THROW(Json::parse(text).get<TerminalInjectInbox>()) << text;
}
