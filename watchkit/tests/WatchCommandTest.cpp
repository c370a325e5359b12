/*
 * Checks how commands and acks are written and read, and the rules a command carries with it. The
 * first test compares encoded bytes with fixed documents, the second takes a valid document and
 * spoils one key at a time, and the third covers what the builders fill in, when a command expires
 * and how a default choice is packed into a command and read back. The tests work on values alone,
 * with no processor, port or queue.
 */
#include "watchkit/WatchCommand.hpp"

#include "platform/Json.hpp"
#include "watchkit/WatchAck.hpp"
#include "watchkit/WatchCodec.hpp"
#include "watchkit/tests/WatchFixtures.hpp"

#include <gtest/gtest.h>

namespace zentrova::watch {
namespace {

using namespace std::chrono_literals;
using CmdKind = WatchCommand::Kind;
using Choice = WatchDefaultChoice;

// Read from lower case, while the constant below is the same id in the upper case that encoding
// writes.
const domain::UUID commandTestID = *domain::UUID::fromString("0b4c2f7e-3d2a-4c1b-9e8f-7a6b5c4d3e2f");
constexpr const char* commandTestUpper = "0B4C2F7E-3D2A-4C1B-9E8F-7A6B5C4D3E2F";

// Keys come out in alphabetical order, and fields without a value, such as text here, are left out
// instead of written as null. A change in either would break the comparison with the fixed
// documents.
TEST(WatchCommandTest, GoldenDocumentsKeyOrderAndUpperCaseIds) {
    // The extra 700 ms are there to be lost: the document says 08:30:05Z, so the command read back
    // differs from the one sent, although it keeps its id.
    const auto approval =
        WatchCommand::approval(fixtures::approval("s1", "a1"), WatchCommand::Decision::reject, true, "acct",
                               fixtures::at(1'777'624'205) + 700ms, commandTestID);
    const auto bytes = WatchCodec::encode(approval);
    EXPECT_EQ(
        std::string(bytes.begin(), bytes.end()),
        std::string(R"({"approvalId":"a1","decision":"reject","heldToConfirm":true,"id":")") +
            commandTestUpper +
            R"(","issuedAt":"2026-05-01T08:30:05Z","kind":"approval","scope":"acct","sessionId":"s1"})");
    const auto back = WatchCodec::command(WatchCodec::dictionary(approval));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->id, approval.id);
    EXPECT_NE(*back, approval); // whole seconds on the wire
    EXPECT_EQ(back->issuedAt, fixtures::at(1'777'624'205));

    WatchAck ack{commandTestID, WatchAck::Status::applied, std::nullopt,
                 false,         std::string("hi"),         std::nullopt};
    const auto ackBytes = WatchCodec::encode(ack);
    EXPECT_EQ(std::string(ackBytes.begin(), ackBytes.end()),
              std::string(R"({"commandId":")") + commandTestUpper +
                  R"(","duplicate":false,"status":"applied","transcript":"hi"})");
    EXPECT_TRUE(ack.isSuccess());
    // Returns a copy marked as a repeat. Marking it again changes nothing, so a stored ack can be
    // replayed any number of times.
    EXPECT_EQ(ack.replayed().duplicate, true);
    EXPECT_EQ(ack.replayed().replayed(), ack.replayed());
    // The outer parentheses are needed because the preprocessor would split the macro argument at
    // the commas between the braces.
    EXPECT_FALSE((WatchAck{commandTestID, WatchAck::Status::rejected, {}, false, {}, {}}.isSuccess()));
}

TEST(WatchCommandTest, DocumentsThatDoNotRead) {
    // The valid starting point. Each bad row changes or removes one key of a copy, so a failure to
    // read can be traced to that key.
    const platform::Json good = {{"id", "0b4c2f7e-3d2a-4c1b-9e8f-7a6b5c4d3e2f"},
                                 {"kind", "voice"},
                                 {"issuedAt", "2026-05-01T08:30:05Z"},
                                 {"scope", "acct"},
                                 {"sessionId", "s"},
                                 {"heldToConfirm", false},
                                 {"text", "hi"}};
    // Lower case reads and names the same command as upper case.
    EXPECT_EQ(WatchCommand::decode(good).id, commandTestID);
    auto upper = good;
    upper["id"] = commandTestUpper;
    EXPECT_EQ(WatchCommand::decode(upper), WatchCommand::decode(good));
    // Optional fields may be null, which reads as absent, and an unknown key is ignored. A voice
    // command without text still decodes, so reading a document does not prove that the command is
    // complete.
    auto nulls = good;
    nulls["approvalId"] = nullptr;
    nulls["decision"] = nullptr;
    nulls["text"] = nullptr;
    nulls["extra"] = 1;
    EXPECT_EQ(WatchCommand::decode(nulls).approvalId, std::nullopt);

    struct Row {
        const char* key;
        platform::Json value; // null: the key removed
    };
    // Reading is strict about spelling and type. An id needs its hyphens, kinds are
    // case-sensitive, "false" as a string is no boolean, and a time may not have fractions of a
    // second. A decision may be null, but an unknown word such as "approve" is refused rather than
    // dropped.
    const std::vector<Row> rows{
        {"id", "not-a-uuid"},
        {"id", "0b4c2f7e3d2a4c1b9e8f7a6b5c4d3e2f"},
        {"id", nullptr},
        {"kind", "Voice"},
        {"kind", nullptr},
        {"decision", "approve"},
        {"heldToConfirm", nullptr},
        {"heldToConfirm", "false"},
        {"issuedAt", "2026-05-01T08:30:05.5Z"},
        {"scope", nullptr},
        {"sessionId", 3},
    };
    for (const auto& row : rows) {
        auto bad = good;
        if (row.value.is_null())
            bad.erase(row.key);
        else
            bad[row.key] = row.value;
        EXPECT_THROW(WatchCommand::decode(bad), platform::JsonError) << bad.dump();
    }

    // The smallest ack that reads: id, status and duplicate. The other fields may be missing, and
    // each row below shows that these three may not be missing or misspelt.
    const platform::Json ack = {
        {"commandId", "0b4c2f7e-3d2a-4c1b-9e8f-7a6b5c4d3e2f"}, {"status", "rejected"}, {"duplicate", true}};
    EXPECT_EQ(WatchAck::decode(ack).commandId, commandTestID);
    EXPECT_EQ(WatchAck::decode(ack).queued, std::nullopt);
    for (const auto& row : std::vector<Row>{{"commandId", "x"},
                                            {"duplicate", nullptr},
                                            {"status", "Applied"},
                                            {"status", nullptr},
                                            {"commandId", nullptr}}) {
        auto bad = ack;
        if (row.value.is_null())
            bad.erase(row.key);
        else
            bad[row.key] = row.value;
        EXPECT_THROW(WatchAck::decode(bad), platform::JsonError) << bad.dump();
    }
}

TEST(WatchCommandTest, BuildersLifetimesAndDefaultChoice) {
    const auto now = fixtures::at(1'777'624'200);
    struct Row {
        WatchCommand command;
        double lifetime;
    };
    const std::vector<Row> rows{
        {WatchCommand::approval(fixtures::approval("s", "a"), WatchCommand::Decision::approveOnce, false, "x",
                                now, commandTestID),
         120},
        {WatchCommand::stop("s", "x", now, commandTestID), 120},
        {WatchCommand::watchDefault(Choice::of(Choice::Kind::recent), "x", now, commandTestID), 600},
        {WatchCommand::voice("hi", "s", "x", now, commandTestID), 86400},
        {WatchCommand::voiceAudio("", "x", now, commandTestID), 86400},
    };
    for (const auto& row : rows) {
        // The table holds seconds as a double, and a time point needs the clock's own integer
        // duration, so the value is cast before it is added.
        const auto life =
            std::chrono::duration_cast<WatchTime::duration>(std::chrono::duration<double>(row.lifetime));
        EXPECT_EQ(row.command.lifetime().count(), row.lifetime);
        // The last moment still counts: a stop issued at 08:30:00 is valid at 08:32:00 and expired
        // half a second later. A command dated 30 s ahead of the reader's clock is not expired
        // either.
        EXPECT_FALSE(row.command.isExpired(now + life)) << row.lifetime;
        EXPECT_TRUE(row.command.isExpired(now + life + 500ms)) << row.lifetime;
        EXPECT_FALSE(row.command.isExpired(now - 30s));
    }
    // Dates at the far ends of the readable range lie further from now than the clock's duration holds.
    const auto ancient = *WatchDate::parse("1700-01-01T00:00:00Z");
    // From 1700 to 2026 is 326 years, but a signed 64-bit count of nanoseconds spans about 292, so
    // a plain subtraction would overflow. The next two lines try the same with the clock's own
    // limits.
    EXPECT_TRUE(WatchCommand::stop("s", "x", ancient, commandTestID).isExpired(now));
    EXPECT_FALSE(WatchCommand::stop("s", "x", now, commandTestID).isExpired(WatchTime::min()));
    EXPECT_TRUE(WatchCommand::stop("s", "x", WatchTime::min(), commandTestID).isExpired(WatchTime::max()));

    const auto voice = WatchCommand::voice("  hello there\n", "s", "x", now, commandTestID);
    EXPECT_EQ(voice.text, "hello there");
    // Blank speech gives an empty text, whereas a recording has no text at all. The two must stay
    // apart, since they mean different things to whoever checks the command.
    EXPECT_EQ(WatchCommand::voice(" \n\t", "", "x", now, commandTestID).text, "");
    const auto audio = WatchCommand::voiceAudio("s", "x", now, commandTestID);
    EXPECT_EQ(audio.text, std::nullopt);
    EXPECT_FALSE(audio.heldToConfirm);

    // A choice has no field of its own. Its kind travels in text and its session in sessionId,
    // which stays empty for the kinds that name no session.
    struct ChoiceRow {
        Choice choice;
        std::string text, session;
    };
    for (const auto& row : std::vector<ChoiceRow>{{Choice::session("s7"), "session", "s7"},
                                                  {Choice::of(Choice::Kind::recent), "recent", ""},
                                                  {Choice::of(Choice::Kind::newTask), "newTask", ""}}) {
        const auto command = WatchCommand::watchDefault(row.choice, "x", now, commandTestID);
        EXPECT_EQ(command.text, row.text);
        EXPECT_EQ(command.sessionId, row.session);
        EXPECT_EQ(WatchCodec::command(WatchCodec::dictionary(command))->watchDefaultChoice(), row.choice);
    }
    // A session choice needs an id, and the kind is matched by exact case. If either fails, or the
    // text is absent, the result is nothing rather than a fallback choice.
    auto odd = WatchCommand::watchDefault(Choice::session(""), "x", now, commandTestID);
    EXPECT_EQ(odd.watchDefaultChoice(), std::nullopt);
    odd.text = "Recent";
    EXPECT_EQ(odd.watchDefaultChoice(), std::nullopt);
    odd.text.reset();
    EXPECT_EQ(odd.watchDefaultChoice(), std::nullopt);
    // The text would be a valid choice, but the command is a dictation, so its kind has to be
    // checked before its text.
    auto notDefault = WatchCommand::voice("recent", "", "x", now, commandTestID);
    EXPECT_EQ(notDefault.watchDefaultChoice(), std::nullopt);
}

} // namespace
} // namespace zentrova::watch
