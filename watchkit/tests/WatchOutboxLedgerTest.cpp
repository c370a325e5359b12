/*
 * Checks the two lists behind reliable command delivery: the outbox of commands awaiting an answer
 * and the ledger of answers already given. Both are keyed by command id. An acknowledgement takes
 * its command out of the outbox, while the ledger keeps the first answer for an id and forgets the
 * oldest beyond 200. Both can be saved through a JSON tree or directly as text, and the last two
 * tests pin the stored form and require the two routes to agree.
 */
#include "platform/Json.hpp"
#include "watchkit/WatchCommandLedger.hpp"
#include "watchkit/WatchOutbox.hpp"
#include "watchkit/tests/WatchFixtures.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace zentrova::watch {
namespace {

using namespace std::chrono_literals;

// Puts the number into the last two bytes, high byte first, so ids are readable and distinct up to
// 65535: 0xab ends in 00AB and 1000 ends in 03E8.
domain::UUID outboxTestID(unsigned n) {
    domain::UUID id;
    id.bytes[14] = static_cast<std::uint8_t>(n >> 8);
    id.bytes[15] = static_cast<std::uint8_t>(n);
    return id;
}

// Leaves the optional fields absent and the duplicate flag false; tests that need a message set it
// themselves.
WatchAck outboxTestAck(unsigned n, WatchAck::Status status = WatchAck::Status::applied) {
    return {outboxTestID(n), status, std::nullopt, false, std::nullopt, std::nullopt};
}

TEST(WatchOutboxLedgerTest, OutboxEnqueueAcknowledgeAndSweep) {
    const auto now = fixtures::at(1'777'624'200);
    const auto approvalItem = fixtures::approval("s1", "a1");
    // The ages are chosen around a two-minute limit: the approval and the voice command are 121 s
    // old, the stop command 119 s.
    const auto approval = WatchCommand::approval(approvalItem, WatchCommand::Decision::approveOnce, false,
                                                 "x", now - 121s, outboxTestID(1));
    const auto voice = WatchCommand::voice("hi", "s1", "x", now - 121s, outboxTestID(2));
    const auto stop = WatchCommand::stop("s1", "x", now - 119s, outboxTestID(3));
    WatchOutbox outbox;
    EXPECT_TRUE(outbox.isEmpty());
    EXPECT_TRUE(outbox.enqueue(approval));
    // A repeated id is refused, so queuing the same command twice can't send it twice.
    EXPECT_FALSE(outbox.enqueue(approval));
    EXPECT_FALSE(
        outbox.enqueue(WatchCommand::stop("other", "x", now, outboxTestID(1)))); // same id, other command
    EXPECT_TRUE(outbox.enqueue(voice));
    EXPECT_TRUE(outbox.enqueue(stop));
    EXPECT_TRUE(outbox.enqueue(WatchCommand::voice("b", "s2", "x", now, outboxTestID(4))));
    EXPECT_TRUE(outbox.enqueue(WatchCommand::voiceAudio("s1", "x", now, outboxTestID(5))));
    EXPECT_EQ(outbox.items.size(), 5u);

    // An approval is matched by request and session together; the same request id under another
    // session isn't a match.
    EXPECT_TRUE(outbox.contains("a1", "s1"));
    EXPECT_FALSE(outbox.contains("a1", "s2"));
    // Text voice commands are ids 2 and 4. The audio command, id 5, is counted separately even
    // though it also belongs to s1.
    EXPECT_EQ(outbox.voiceCount(), 2u);
    EXPECT_EQ(outbox.voiceCount(std::string("s1")), 1u);
    EXPECT_EQ(outbox.voiceCount(std::string("s9")), 0u);
    EXPECT_EQ(outbox.audioCount(), 1u);

    // The sweep hands back what it removed. The approval goes at 121 s, but the voice command of
    // the same age stays, and the rest keep their order.
    EXPECT_EQ(outbox.removeExpired(now), std::vector<WatchCommand>{approval});
    ASSERT_EQ(outbox.items.size(), 4u);
    EXPECT_EQ(outbox.items[0], voice);
    EXPECT_EQ(outbox.items[1], stop);
    EXPECT_EQ(outbox.removeExpired(now), std::vector<WatchCommand>{});

    const auto before = outbox;
    // An answer for an id that isn't queued returns nothing and must leave the outbox exactly as
    // it was.
    EXPECT_EQ(outbox.acknowledge(outboxTestAck(99)), std::nullopt);
    EXPECT_EQ(outbox, before);
    // A rejection settles a command just as a success does: the stop leaves the queue and is
    // returned, which takes the four items to three.
    EXPECT_EQ(outbox.acknowledge(outboxTestAck(3, WatchAck::Status::rejected)), stop);
    EXPECT_EQ(outbox.items.size(), 3u);
}

TEST(WatchOutboxLedgerTest, LedgerFirstAnswerWinsAndCapacity) {
    WatchCommandLedger ledger;
    auto first = outboxTestAck(1);
    first.message = "first";
    ledger.record(first);
    // A later answer for a known id is ignored, so the recorded result can't flip from applied to
    // rejected.
    ledger.record(outboxTestAck(1, WatchAck::Status::rejected));
    EXPECT_EQ(ledger.entries.size(), 1u);
    EXPECT_EQ(ledger.ack(outboxTestID(1)), first);
    EXPECT_EQ(ledger.ack(outboxTestID(2)), std::nullopt);
    // Ids 2 to 201 add 200 entries to the one already there. The 201st pushes out id 1, whose
    // answer is then unknown again.
    for (unsigned n = 2; n <= 201; ++n)
        ledger.record(outboxTestAck(n));
    EXPECT_EQ(ledger.entries.size(), 200u);
    EXPECT_EQ(ledger.ack(outboxTestID(1)), std::nullopt);
    EXPECT_EQ(ledger.entries.front().commandId, outboxTestID(2));

    // Filling the list directly bypasses record and its limit, as a ledger loaded with too many
    // entries would.
    WatchCommandLedger big;
    for (unsigned n = 0; n < 250; ++n)
        big.entries.push_back(outboxTestAck(n));
    big.record(outboxTestAck(10)); // known: nothing changes, all 250 stay
    EXPECT_EQ(big.entries.size(), 250u);
    // A new id triggers the trim, which cuts back to 200 in one go rather than by one: of 251
    // entries the first 51, ids 0 to 50, are dropped.
    big.record(outboxTestAck(1000));
    EXPECT_EQ(big.entries.size(), 200u);
    EXPECT_EQ(big.entries.front().commandId, outboxTestID(51));
    EXPECT_EQ(big.entries.back().commandId, outboxTestID(1000));
}

TEST(WatchOutboxLedgerTest, GoldenDocuments) {
    WatchOutbox outbox;
    // These literals pin the stored form: keys in alphabetical order, absent fields left out, ids
    // in upper case and times in UTC. Data saved earlier depends on it, so a changed literal means
    // a changed format.
    outbox.enqueue(WatchCommand::stop("s", "x", fixtures::at(1'777'624'200), outboxTestID(0xab)));
    EXPECT_EQ(platform::json::writeCompact(outbox.encode()),
              R"({"items":[{"heldToConfirm":false,"id":"00000000-0000-0000-0000-0000000000AB",)"
              R"("issuedAt":"2026-05-01T08:30:00Z","kind":"stop","scope":"x","sessionId":"s"}]})");
    EXPECT_EQ(WatchOutbox::decode(outbox.encode()), outbox);
    WatchCommandLedger ledger;
    ledger.record(outboxTestAck(0xab));
    EXPECT_EQ(
        platform::json::writeCompact(ledger.encode()),
        R"({"entries":[{"commandId":"00000000-0000-0000-0000-0000000000AB","duplicate":false,"status":"applied"}]})");
    EXPECT_EQ(WatchCommandLedger::decode(ledger.encode()), ledger);

    // A missing list, a list of the wrong type, a wrong top-level value and an incomplete item are
    // refused as a whole; there is no partial result.
    for (const char* bad : {R"({})", R"({"items":{}})", R"([])", R"({"items":[{"id":"x"}]})"})
        EXPECT_THROW(WatchOutbox::decode(platform::json::parse(bad)), platform::JsonError) << bad;
    for (const char* bad : {R"({})", R"({"entries":null})",
                            R"({"entries":[{"commandId":"nope","duplicate":false,"status":"applied"}]})"})
        EXPECT_THROW(WatchCommandLedger::decode(platform::json::parse(bad)), platform::JsonError) << bad;
    // Ids are written in upper case but read in either case, and they compare equal afterwards.
    const auto lower = platform::json::parse(
        R"({"entries":[{"commandId":"00000000-0000-0000-0000-0000000000ab","duplicate":true,"status":"rejected"}]})");
    EXPECT_TRUE(WatchCommandLedger::decode(lower).ack(outboxTestID(0xab)));
}

// The stored text is written and read without the JSON tree; it must agree with the tree byte for
// byte and value for value, and fail exactly where the tree fails.
template <typename Document>
void expectStoredTextAgrees(std::string_view text) {
    // Stays empty when either the parse or the decode throws JsonError, and that decides which
    // check runs below. Another exception type is not caught, so it fails the test instead of
    // counting as a refusal.
    std::optional<Document> viaTree;
    try {
        viaTree = Document::decode(platform::json::parse(text));
    } catch (const platform::JsonError&) {
    }
    if (viaTree)
        EXPECT_EQ(Document::decodeText(text), *viaTree) << text;
    else
        EXPECT_THROW(Document::decodeText(text), platform::JsonError) << text;
}

TEST(WatchOutboxLedgerTest, StoredTextAgreesWithTheTree) {
    // Holds the control characters 1 to 31, which JSON must escape. Zero is covered by its own
    // text further down, built with an explicit length of 6 because a plain literal would end at
    // the zero byte.
    std::string everyControl;
    for (char c = 1; c < 0x20; ++c)
        everyControl += c;
    const std::vector<std::string> texts = {"",
                                            "plain",
                                            "\"quoted\" \\ back/slash",
                                            everyControl,
                                            "这条确认已失效或已处理",
                                            "emoji 🙂 and é",
                                            std::string("nul\0in", 6)};
    const auto now = fixtures::at(1'777'624'200);
    WatchCommandLedger ledger;
    WatchOutbox outbox;
    // Raised before each use, so the commands and answers get distinct ids; a repeated id would be
    // dropped and its text would go untested. Seven texts use 28 ids, and the last command takes
    // the 29th.
    unsigned n = 0;
    for (const auto& text : texts) {
        // Braced arguments are evaluated left to right, so the test on n sees the value already
        // raised by ++n: in the first round n is 1 and the last field is false.
        ledger.record({outboxTestID(++n), WatchAck::Status::rejected, text, true, text, n % 2 == 0});
        ledger.record(
            {outboxTestID(++n), WatchAck::Status::applied, std::nullopt, false, std::nullopt, std::nullopt});
        // The text goes into several fields at once, so escaping is exercised in the session and
        // scope as well as in the spoken words.
        outbox.enqueue(WatchCommand::voice(text, "s" + text, text, now, outboxTestID(++n)));
        outbox.enqueue(WatchCommand::approval(fixtures::approval("s", text), WatchCommand::Decision::reject,
                                              true, "x", now, outboxTestID(++n)));
    }
    outbox.enqueue(WatchCommand::watchDefault(WatchDefaultChoice::of(WatchDefaultChoice::Kind::newTask), "x",
                                              now, outboxTestID(++n)));
    // Compared byte for byte, not just by meaning: key order, escapes and spacing must be
    // identical on both routes.
    EXPECT_EQ(ledger.encodeText(), platform::json::writeCompact(ledger.encode()));
    EXPECT_EQ(outbox.encodeText(), platform::json::writeCompact(outbox.encode()));
    EXPECT_EQ(WatchCommandLedger::decodeText(ledger.encodeText()), ledger);
    EXPECT_EQ(WatchOutbox::decodeText(outbox.encodeText()), outbox);

    // A string that is not UTF-8 is refused by the writer as the tree's writer refuses it.
    WatchCommandLedger broken;
    // The byte 0xff can't occur in valid UTF-8. The check accepts any exception type.
    broken.record(
        {outboxTestID(1), WatchAck::Status::applied, std::string("\xff"), false, std::nullopt, std::nullopt});
    EXPECT_ANY_THROW(broken.encodeText());

    // Shared fragment with a well-formed id, so a row's outcome depends on the part that varies
    // around it.
    const std::string id = R"("commandId":"00000000-0000-0000-0000-0000000000AB")";
    const std::vector<std::string> ledgerTexts = {
        R"({"entries":[]})",
        " \t\r\n{ \"entries\" : [ { " + id +
            R"( , "duplicate" : false , "status" : "applied" } ] } )"
            "\n",
        R"({"v":1,"entries":[{)" + id + R"(,"duplicate":false,"status":"applied"}]})",
        R"({"a":"x","b":null,"c":true,"entries":[{)" + id +
            R"(,"duplicate":false,"status":"applied"}],"d":{}})",
        R"({"entries":[{)" + id + R"(,"duplicate":false,"status":"applied","extra":{"n":[1,2]}}]})",
        R"({"entries":[{)" + id + R"(,"duplicate":false,"status":"applied","status":"rejected"}]})",
        R"({"entries":[{)" + id + R"(,"duplicate":false,"status":"applied","message":"caf\u00e9 \/ \n"}]})",
        R"({"entries":[{)" + id + R"(,"duplicate":false,"status":"applied","message":"\ud83d"}]})",
        R"({"entries":[{)" + id + R"(,"duplicate":false,"status":"applied","message":null,"queued":null}]})",
        R"({"entries":[{)" + id + R"(,"duplicate":false,"status":"applied","queued":1}]})",
        R"({"entries":[{)" + id + R"(,"duplicate":"false","status":"applied"}]})",
        R"({"entries":[{)" + id + R"(,"status":"applied"}]})",
        R"({"entries":[{"commandId":"00000000-0000-0000-0000-0000000000ab","duplicate":true,"status":"rejected"}]})",
        R"({"entries":[{}],"entries":[]})",
        R"({"entries":[],"entries":[{}]})",
        R"({"entries":[{)" + id + R"(,"duplicate":false,"status":"applied"},]})",
        R"({"entries":[{)" + id + R"(,"duplicate":false,"status":"applied"}]}x)",
        R"({"entries":[{)" + id + R"(,"duplicate":fals,"status":"applied"}]})",
        R"({"entries":[{)" + id + R"(,"duplicate":false,"status":"applied")",
        "\xEF\xBB\xBF"
        R"({"entries":[]})",
        R"({"entries":[{)" + id +
            R"(,"duplicate":false,"status":"applied","message":")"
            "\xC0\xAF"
            R"("}]})",
        R"({"entries":[{)" + id +
            R"(,"duplicate":false,"status":"applied","message":")"
            "\t"
            R"("}]})",
        R"({"entries":[{"commandId":"nope","duplicate":false,"status":"applied"},{]})",
        R"({"entries":null})",
        R"([])",
        "",
    };
    for (const auto& text : ledgerTexts)
        expectStoredTextAgrees<WatchCommandLedger>(text);
    // Covers what the outbox adds to the format: a time with an offset (10:30+02:00 is the same
    // instant as 08:30Z), an unreadable time and an unknown command kind.
    const std::vector<std::string> outboxTexts = {
        R"({"items":[{"heldToConfirm":false,"id":"00000000-0000-0000-0000-0000000000AB",)"
        R"("issuedAt":"2026-05-01T08:30:00Z","kind":"stop","scope":"x","sessionId":"s"}]})",
        R"({"items":[{"heldToConfirm":false,"id":"00000000-0000-0000-0000-0000000000AB",)"
        R"("issuedAt":"2026-05-01T10:30:00+02:00","kind":"voice","scope":"x","sessionId":"s","text":"hi"}]})",
        R"({"items":[{"heldToConfirm":false,"id":"00000000-0000-0000-0000-0000000000AB",)"
        R"("issuedAt":"yesterday","kind":"stop","scope":"x","sessionId":"s"}]})",
        R"({"items":[{"heldToConfirm":false,"id":"00000000-0000-0000-0000-0000000000AB",)"
        R"("issuedAt":"2026-05-01T08:30:00Z","kind":"wave","scope":"x","sessionId":"s"}]})",
        R"({"items":[{"id":"x"}]})",
        R"({"items":{}})",
    };
    for (const auto& text : outboxTexts)
        expectStoredTextAgrees<WatchOutbox>(text);
}

} // namespace
} // namespace zentrova::watch
