/*
 * Checks how one line of an agent's transcript turns into either an outgoing record or a skip,
 * together with the titles, texts, tool names, errors and slash commands read from it. Most tests
 * pass a JSON line to convert and compare single fields or the exact record text, whose keys come
 * out in sorted order. Others call the helpers for encoding, dates and display text directly,
 * mostly at the edge of a limit. The last test runs a table of lines through convert and
 * convertByDocument and expects equal results, so a rule changed in one reading must change in the
 * other too.
 */
#include "app/Mirror/Transcripts/TranscriptConverter.hpp"

#include "domain/DomainID.hpp"
#include "platform/Json.hpp"

#include <gtest/gtest.h>

namespace zentrova::app {
namespace {

using platform::Json;

// Gives a skipped line a visible text, so a failed comparison prints "<skip>" instead of reading
// an empty optional.
std::string transcriptRecord(const TranscriptConverter::Parsed& parsed) {
    return parsed.output.record.value_or("<skip>");
}

TEST(TranscriptConverterTest, UnreadableLinesAndOtherKindsSkip) {
    // Broken JSON, a document that is not an object, a missing type and a type that is not a
    // string all give a result equal to an empty Parsed, with no field set.
    for (const auto* line : {"not json", "[1,2]", "{\"uuid\":\"u\"}", "{\"type\":7}"}) {
        EXPECT_EQ(TranscriptConverter::convert(line), TranscriptConverter::Parsed{}) << line;
    }
    // A skip concerns only the record. The entrypoint and timestamp are still filled in, so a
    // caller must not throw the result away just because there is nothing to send.
    const auto system = TranscriptConverter::convert(
        R"({"type":"system","entrypoint":"cli","timestamp":"2025-01-02T03:04:05.678Z"})");
    EXPECT_TRUE(system.output.isSkip());
    EXPECT_EQ(system.entrypoint, "cli");
    EXPECT_EQ(system.timestamp, TranscriptConverter::isoDate("2025-01-02T03:04:05.678Z"));
}

TEST(TranscriptConverterTest, TitleLines) {
    EXPECT_EQ(TranscriptConverter::convert(R"({"type":"summary","summary":"  Fix build "})").summary,
              "Fix build");
    // A title is trimmed first, and one with nothing left counts as absent rather than as an empty
    // title.
    EXPECT_EQ(TranscriptConverter::convert(R"({"type":"ai-title","aiTitle":"   "})").summary, std::nullopt);
    EXPECT_EQ(TranscriptConverter::convert(R"({"type":"ai-title","aiTitle":"Plan"})").summary, "Plan");
    // A custom title goes into a field of its own, so it stays distinguishable from the summary
    // and ai-title lines, which share one field.
    EXPECT_EQ(TranscriptConverter::convert(R"({"type":"custom-title","customTitle":"Mine"})").customTitle,
              "Mine");
}

TEST(TranscriptConverterTest, AssistantLines) {
    const auto text = TranscriptConverter::convert(
        R"({"type":"assistant","uuid":"a1","parentUuid":null,"isSidechain":false,"timestamp":"2025-01-02T03:04:05Z",)"
        R"("message":{"role":"x","content":[{"type":"text","text":" Done. "}],"stop_reason":"end_turn"}})");
    EXPECT_TRUE(text.isAssistant);
    // The trimmed text is for assistantText and finalReply only. The record below keeps the blanks
    // of " Done. " as they were written.
    EXPECT_EQ(text.assistantText, "Done.");
    EXPECT_EQ(text.finalReply, "Done.");
    // The record does not copy the message blindly: the role "x" becomes "assistant", the missing
    // model becomes "unknown", and the null parentUuid is left out. The comparison is on the exact
    // text, so a changed key order fails too.
    EXPECT_EQ(
        transcriptRecord(text),
        R"({"content":{"data":{"isSidechain":false,"message":{"content":[{"text":" Done. ","type":"text"}],)"
        R"("model":"unknown","role":"assistant","stop_reason":"end_turn"},"timestamp":"2025-01-02T03:04:05Z",)"
        R"("type":"assistant","uuid":"a1"},"type":"output"},"meta":{"sentFrom":"zentrova-terminal-mirror"},)"
        R"("role":"agent"})");

    // This message also ends with end_turn, but it contains a tool call. Its text is therefore
    // reported as assistantText and not as a final reply.
    const auto tool = TranscriptConverter::convert(
        R"({"type":"assistant","uuid":"a2","message":{"model":"m","stop_reason":"end_turn","content":[)"
        R"({"type":"text","text":"Sending"},{"type":"tool_use","name":"mcp__zentrova__send_to_phone"}]}})");
    EXPECT_EQ(tool.assistantText, "Sending");
    EXPECT_EQ(tool.toolName, "mcp__zentrova__send_to_phone");
    EXPECT_TRUE(tool.callsPeltoTool);
    EXPECT_EQ(tool.finalReply, std::nullopt);

    const auto bash = TranscriptConverter::convert(
        R"({"type":"assistant","uuid":"a3","message":{"content":[{"type":"tool_use","name":"Bash"}]}})");
    // The flag depends on the tool's name: the mcp__zentrova__ tool above sets it, while Bash is
    // reported in toolName and leaves it false.
    EXPECT_FALSE(bash.callsPeltoTool);
    EXPECT_EQ(bash.toolName, "Bash");

    // The interruption notice arrives as ordinary assistant text with end_turn. It must not pass
    // for a finished answer, so finalReply stays empty although assistantText is set.
    const auto interrupted = TranscriptConverter::convert(
        R"({"type":"assistant","uuid":"a4","message":{"stop_reason":"end_turn","content":[)"
        R"({"type":"text","text":"[Request interrupted by user]"}]}})");
    EXPECT_TRUE(interrupted.assistantText.has_value());
    EXPECT_FALSE(interrupted.finalReply.has_value());

    for (
        const auto* skipped :
        {R"({"type":"assistant","uuid":"a5","isMeta":true,"message":{"content":[{"type":"text","text":"x"}]}})",
         R"({"type":"assistant","uuid":"a6","message":{"content":[]}})"}) {
        // Meta lines and lines with empty content produce no record, yet they still count as
        // assistant lines.
        const auto parsed = TranscriptConverter::convert(skipped);
        EXPECT_TRUE(parsed.isAssistant);
        EXPECT_TRUE(parsed.output.isSkip());
    }
}

TEST(TranscriptConverterTest, ApiErrorsOutsideSidechains) {
    // The content holds a tool call and no text block. The error must be reported even so, with an
    // empty text instead of being dropped.
    const std::string line =
        R"({"type":"assistant","uuid":"e1","isApiErrorMessage":true,"error":"rate_limit",)"
        R"("timestamp":"2025-01-02T03:04:05.5Z","message":{"content":[{"type":"tool_use","name":"x"}]}})";
    const auto parsed = TranscriptConverter::convert(line);
    ASSERT_TRUE(parsed.apiError.has_value());
    EXPECT_EQ(parsed.apiError->code, "rate_limit");
    EXPECT_EQ(parsed.apiError->text, "");
    // A fraction of one digit means tenths: ".5" is the same moment as ".500", not five
    // milliseconds.
    EXPECT_EQ(parsed.apiError->timestamp, TranscriptConverter::isoDate("2025-01-02T03:04:05.500Z"));

    // The same line with only isSidechain changed, so the missing error can have no other cause.
    auto sidechain = Json::parse(line);
    sidechain["isSidechain"] = true;
    EXPECT_FALSE(TranscriptConverter::convert(sidechain.dump()).apiError.has_value());
}

TEST(TranscriptConverterTest, UserTextsSlashCommandsAndLocalOutput) {
    // Both local-command lines are skipped, but they differ in what else they yield: the caveat
    // leaves nothing behind, while the stdout text is handed on as slashOutput.
    const auto caveat = TranscriptConverter::convert(
        R"({"type":"user","uuid":"u1","message":{"content":"<local-command-caveat>Caveat: x</local-command-caveat>"}})");
    EXPECT_TRUE(caveat.output.isSkip());
    EXPECT_FALSE(caveat.slashOutput.has_value());

    const auto stdoutLine = TranscriptConverter::convert(
        R"({"type":"user","uuid":"u2","message":{"content":"<local-command-stdout>ok</local-command-stdout>"}})");
    EXPECT_TRUE(stdoutLine.output.isSkip());
    // The two flags mark output from stderr and output that was truncated, as the slash-command
    // record further down shows. Neither applies here.
    EXPECT_EQ(stdoutLine.slashOutput, (SlashOutputLine{"ok", false, false}));

    // The uuid is empty and cannot serve as the command's id, so the command must still come out
    // with one in canonical form. The record carries "/model" alone, without the surrounding tags.
    const auto slash = TranscriptConverter::convert(
        R"({"type":"user","uuid":"","message":{"content":"<command-name>/model</command-name><command-message>model</command-message>"}})");
    ASSERT_TRUE(slash.slashCommand.has_value());
    EXPECT_EQ(slash.slashCommand->command, "/model");
    EXPECT_TRUE(domain::DomainID::isCanonical(slash.slashCommand->id));
    EXPECT_EQ(
        transcriptRecord(slash),
        R"({"content":{"text":"/model","type":"text"},"meta":{"sentFrom":"zentrova-terminal-mirror"},"role":"user"})");

    // A message made of an image alone still yields a record. The placeholder "[image]" stands for
    // it, and the base64 data does not appear in the record.
    const auto image = TranscriptConverter::convert(
        R"({"type":"user","uuid":"u3","message":{"content":[{"type":"image","source":{"type":"base64","data":"AAAA"}}]}})");
    EXPECT_EQ(image.userText, "[image]");
    EXPECT_EQ(
        transcriptRecord(image),
        R"({"content":{"text":"[image]","type":"text"},"meta":{"sentFrom":"zentrova-terminal-mirror"},"role":"user"})");

    // One character above the limit of 40000 for user text. userText keeps all 40001, while the
    // record holds the first 40000 and a note about the 1 that was cut.
    const std::string longPrompt(40001, 'p');
    Json line{{"type", "user"}, {"uuid", "u4"}, {"message", {{"content", longPrompt}}}};
    const auto prompt = TranscriptConverter::convert(line.dump());
    EXPECT_EQ(prompt.userText, longPrompt);
    const auto body = Json::parse(*prompt.output.record);
    EXPECT_EQ(body["content"]["text"], std::string(40000, 'p') + "\n…[truncated 1 characters]");

    // Meta lines, compact summaries and an empty content list give no record, even where the text
    // itself would be fit to send.
    for (const auto* hidden :
         {R"({"type":"user","uuid":"u5","isMeta":true,"message":{"content":"x"}})",
          R"({"type":"user","uuid":"u6","isCompactSummary":true,"message":{"content":"x"}})",
          R"({"type":"user","uuid":"u7","message":{"content":[]}})"}) {
        EXPECT_TRUE(TranscriptConverter::convert(hidden).output.isSkip()) << hidden;
    }
}

TEST(TranscriptConverterTest, StructuredToolResultsUpToEightThousandBytes) {
    // {"v":"<n x>"} is n + 8 bytes.
    for (const auto& [size, kept] : {std::pair{8000, true}, std::pair{8001, false}}) {
        Json line{{"type", "user"},
                  {"uuid", "t1"},
                  {"toolUseResult", std::string(std::size_t(size - 8), 'x')},
                  {"message", {{"content", Json::array({{{"type", "tool_result"}, {"content", "ok"}}})}}}};
        // Confirms the arithmetic above before relying on it, so a change in how the size is
        // measured fails here and not only in the check on the limit.
        EXPECT_EQ(TranscriptConverter::jsonSize(line["toolUseResult"]), std::size_t(size));
        const auto parsed = TranscriptConverter::convert(line.dump());
        const auto body = Json::parse(*parsed.output.record);
        // A result that is too large disappears with its key and is not cut. The rest of the
        // record remains, and the message gets the role "user" that the line did not have.
        EXPECT_EQ(body["content"]["data"].contains("toolUseResult"), kept) << size;
        EXPECT_EQ(body["content"]["data"]["message"]["role"], "user");
    }
}

TEST(TranscriptConverterTest, EncodeCutsStringsAndEmptiesBase64) {
    // The rules have to reach values nested in arrays and objects. A data field is emptied when
    // its own object has the type base64, and the fields beside it, such as media, stay.
    const Json data{{"type", "x"},
                    {"blocks", Json::array({{{"type", "base64"}, {"data", "QUJD"}, {"media", "image/png"}}})},
                    {"long", std::string(20001, 'a')}};
    const auto out = TranscriptConverter::encode(data);
    const auto body = Json::parse(*out.record);
    EXPECT_EQ(body["content"]["data"]["blocks"][0]["data"], "");
    EXPECT_EQ(body["content"]["data"]["blocks"][0]["media"], "image/png");
    // In encode a single string may have 20000 characters, half of what user text gets, so 20001
    // leaves 20000 and a note about 1.
    EXPECT_EQ(body["content"]["data"]["long"], std::string(20000, 'a') + "\n…[truncated 1 characters]");
}

TEST(TranscriptConverterTest, EncodeBuildsAgainAtTwoThousandCharactersOnlyAboveTheByteLimit) {
    // Ten strings of 19000 characters make 190000 in total. Each is below the limit of 20000 for a
    // single string, so nothing is cut for that reason and only the size of the whole record
    // matters.
    Json strings = Json::array();
    for (int i = 0; i < 10; ++i) {
        strings.push_back(std::string(19000, 'c'));
    }
    strings.push_back("");
    // Measured with the eleventh string present but empty, so its quotes and comma are already
    // counted. Each letter put into it afterwards adds exactly one byte.
    const auto base = TranscriptConverter::encode(Json{{"a", strings}}).record->size();
    // Fills the record to exactly 200000 bytes, which is still allowed. The filler is shorter than
    // 10000 letters and so is not cut itself.
    strings[10] = std::string(200000 - base, 'c');
    EXPECT_EQ(TranscriptConverter::encode(Json{{"a", strings}}).record->size(), 200000u);
    // One byte over the limit makes encode start again with 2000 characters per string. Each
    // string of 19000 then loses 17000, the number given in the note.
    strings[10] = std::string(200001 - base, 'c');
    const auto rebuilt = Json::parse(*TranscriptConverter::encode(Json{{"a", strings}}).record);
    EXPECT_EQ(rebuilt["content"]["data"]["a"][0], std::string(2000, 'c') + "\n…[truncated 17000 characters]");
}

TEST(TranscriptConverterTest, SlashCommandRecordsRoundTheirTime) {
    const SlashCommandLine command{"/cost", std::string(""), "id-1"};
    // 1999600 microseconds are 1999.6 milliseconds, which the record gives as 2000. Cutting off
    // the fraction would give 1999.
    const auto at = TranscriptConverter::Time(std::chrono::microseconds(1999600));
    // The empty arguments leave no args key in the event, and the two true flags become the stream
    // "stderr" and "truncated". The output "$1" must come through literally, and the command's id
    // is used for both claudeUuid and id.
    EXPECT_EQ(
        TranscriptConverter::slashCommandRecord(command, SlashOutputLine{"$1", true, true}, at),
        R"({"content":{"data":{"claudeUuid":"id-1","ev":{"command":"/cost","output":"$1","stream":"stderr",)"
        R"("t":"slash-command","truncated":true},"id":"id-1","role":"agent","time":2000},"type":"session"},)"
        R"("meta":{"sentFrom":"zentrova-terminal-mirror"},"role":"agent"})");
    const SlashCommandLine withArgs{"/model", std::string("opus"), "id-2"};
    // Without an output line the event has no output, stream or truncated key at all. The whole
    // event is compared, so an extra key with an empty value would fail.
    const auto plain = Json::parse(*TranscriptConverter::slashCommandRecord(withArgs, std::nullopt, at));
    EXPECT_EQ(plain["content"]["data"]["ev"],
              (Json{{"t", "slash-command"}, {"command", "/model"}, {"args", "opus"}}));
}

TEST(TranscriptConverterTest, IsoDatesWithAndWithoutFraction) {
    using std::chrono::milliseconds;
    const auto base = TranscriptConverter::isoDate("2025-01-02T03:04:05Z");
    ASSERT_TRUE(base.has_value());
    // Ties the parser to a fixed count of seconds since 1970. The checks below only compare with
    // this value and would not notice an error common to all dates.
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(base->time_since_epoch()).count(), 1735787045);
    EXPECT_EQ(*TranscriptConverter::isoDate("2025-01-02T03:04:05.678Z") - *base, milliseconds(678));
    // The offset is taken off to reach UTC: 05:04:05 at +02:00 is 03:04:05Z, the same moment as
    // base.
    EXPECT_EQ(*TranscriptConverter::isoDate("2025-01-02T05:04:05+02:00"), *base);
    // The refused forms are a date without a time, a time without a zone, month 13, 29 February in
    // a year that is not a leap year, and a decimal point with no digits after it. A day that does
    // not exist must not roll over into the next month.
    for (const auto* bad : {"2025-01-02", "2025-01-02T03:04:05", "2025-13-02T03:04:05Z",
                            "2025-02-29T00:00:00Z", "2025-01-02T03:04:05.Z", "x",
                            // Outside what the clock holds (about 1678 to 2261).
                            "1012-03-04T10:00:05.000Z", "9999-12-31T23:59:59Z"}) {
        EXPECT_FALSE(TranscriptConverter::isoDate(bad).has_value()) << bad;
    }
}

TEST(TranscriptConverterTest, DisplayText) {
    EXPECT_EQ(TranscriptConverter::displayText("  hi  "), "hi");
    EXPECT_EQ(TranscriptConverter::displayText("<local-command-stdout>x</local-command-stdout>"), "");
    // The caveat is recognised by its opening words even when no tag surrounds it. Text of this
    // kind gives an empty string, which tells the caller that there is nothing to show.
    EXPECT_EQ(TranscriptConverter::displayText("Caveat: The messages below were generated by the user"), "");
    EXPECT_EQ(TranscriptConverter::displayText(
                  "<command-name>/review</command-name><command-args>pr 5</command-args>"),
              "/review pr 5");
    // Without arguments the name stands alone, with no blank left at the end.
    EXPECT_EQ(TranscriptConverter::displayText("<command-name>/clear</command-name>"), "/clear");
}

TEST(TranscriptConverterTest, OnePassReadingMatchesTheWholeDocumentReading) {
    // Lines of every kind the rules tell apart, written the ways an agent may write them (escapes, key
    // orders, spacing, numbers of every form), and lines the one-pass reading leaves to the document
    // reading (cuts, base64, harness texts, repeated or escaped keys, a byte-order mark).
    const std::string big(20'001, 'b');
    std::string manyBlocks;
    // Twelve blocks of 19000 characters make 228000, above the 200000 bytes allowed for a record,
    // while each block stays below the limit for one string. This line therefore has to take the
    // second build with the shorter limit.
    for (int i = 0; i < 12; ++i)
        manyBlocks +=
            std::string(i ? "," : "") + R"({"type":"text","text":")" + std::string(19'000, 'm') + R"("})";
    // The 8000 letters together with the key, quotes and braces exceed the 8000 bytes allowed for
    // a structured tool result, so both readings must leave it out.
    const std::string bigResult = R"({"rows":")" + std::string(8'000, 'r') + R"("})";
    // Raw literals pass the backslashes on, so the converter itself has to decode the escapes. The
    // byte-order mark and the broken UTF-8 need ordinary literals, because a raw one cannot spell
    // single bytes. The numbers in t1 reach both ends of the 64-bit range, from
    // -9223372036854775808 to 18446744073709551615, where a detour through a floating-point value
    // would change them.
    const std::vector<std::string> lines = {
        R"({"type":"user","uuid":"u1","cwd":"/w","entrypoint":"cli","timestamp":"2025-01-02T03:04:05.678Z","message":{"role":"user","content":"Hello there"}})",
        R"( { "message" : { "content" : "  spaced \t out \n" , "role":"user" } , "uuid" : "u2" , "type" : "user" } )",
        R"({"type":"user","uuid":"u3","message":{"content":"quote \" back \\ slash \/ tab \t nl \n cr \r ff \f bs \b"}})",
        R"({"type":"user","uuid":"u4","message":{"content":"\u00e9t\u00C9 \u001b[31m \u0000 \ud83d\ude00 raw é 😀 \u007f"}})",
        R"({"type":"user","uuid":"u5","message":{"content":[{"type":"text","text":"one"},{"type":"image","source":{"type":"png"}},{"type":"text","text":"two"},{"type":"other"}]}})",
        R"({"type":"user","uuid":"u6","message":{"content":"<command-name>/review</command-name><command-args>now</command-args>"}})",
        R"({"type":"user","uuid":"u7","message":{"content":"<local-command-stdout>ok</local-command-stdout>"}})",
        R"({"type":"user","uuid":"u8","message":{"content":"<local-command-caveat>Caveat: x</local-command-caveat>"}})",
        R"({"type":"user","uuid":"u9","message":{"content":"<system-reminder>hidden</system-reminder>"}})",
        R"({"type":"user","uuid":"u10","origin":{"kind":"task"},"message":{"content":"<task-notification>done</task-notification>"}})",
        R"({"type":"user","uuid":"u11","origin":{"kind":"human"},"message":{"content":"typed"}})",
        R"({"type":"user","uuid":"u12","isMeta":true,"message":{"content":"x"}})",
        R"({"type":"user","uuid":"u13","isCompactSummary":true,"message":{"content":"x"}})",
        R"({"type":"user","message":{"content":"no id"}})",
        R"({"type":"user","uuid":"u14","message":"not an object"})",
        R"({"type":"user","uuid":"u15","message":{"content":7}})",
        R"({"type":"user","uuid":"u16","message":{"content":[1,2]}})",
        R"({"type":"user","uuid":"u17","message":{"content":[]}})",
        R"({"type":"user","uuid":"u18","message":{"content":")" + std::string(40'010, 'p') + R"("}})",
        R"({"type":"user","uuid":"t1","parentUuid":"a1","isSidechain":false,"timestamp":"2025-01-02T03:04:05Z","toolUseResult":{"n":[0,-1,17,-9223372036854775808,18446744073709551615,12345678901234567890,1.5,-0,1e3,2E-2,0.1],"ok":true,"none":null,"s":"\u00e9"},"message":{"role":"x","content":[{"tool_use_id":"x","type":"tool_result","content":"done"}]}})",
        R"({"type":"user","uuid":"t2","toolUseResult":null,"message":{"content":[{"type":"tool_result","content":[{"type":"text","text":"t"}]}]}})",
        R"({"type":"user","uuid":"t3","toolUseResult":)" + bigResult +
            R"(,"message":{"content":[{"type":"tool_result","content":"x"}]}})",
        R"({"type":"user","uuid":"t4","message":{"content":[{"type":"tool_result","content":[{"type":"image","source":{"type":"base64","data":"QUJD"}}]}]}})",
        R"({"type":"user","uuid":"t5","message":{"content":[{"type":"tool_result","content":")" + big +
            R"("}]}})",
        R"({"type":"assistant","uuid":"a1","parentUuid":null,"isSidechain":false,"timestamp":"2025-01-02T03:04:05Z","message":{"role":"x","content":[{"type":"text","text":" Done. "}],"stop_reason":"end_turn"}})",
        R"({"message":{"usage":{"input_tokens":12,"cache":{"b":1,"a":2}},"stop_reason":"stop_sequence","model":"m-1","id":"msg","content":[{"text":"a","type":"text"},{"type":"text","text":"  "},{"type":"text","text":"b"}]},"uuid":"a2","type":"assistant","requestId":"r"})",
        R"({"type":"assistant","uuid":"a3","message":{"model":"","content":[{"type":"tool_use","id":"t","name":"mcp__zentrova__send_to_phone","input":{"path":"/f/a.png","z":[],"a":{}}},{"type":"text","text":"Sending"}]}})",
        R"({"type":"assistant","uuid":"a4","message":{"model":5,"content":[{"type":"tool_use","name":"Bash","input":{"command":"ls"}},{"type":"tool_use","name":7}]}})",
        R"({"type":"assistant","uuid":"a5","isApiErrorMessage":true,"error":"rate_limit","timestamp":"2025-01-02T03:04:05.5Z","message":{"content":[{"type":"text","text":"API Error"}]}})",
        R"({"type":"assistant","uuid":"a6","isSidechain":true,"isApiErrorMessage":true,"error":"x","message":{"stop_reason":"end_turn","content":[{"type":"text","text":"side"}]}})",
        R"({"type":"assistant","uuid":"a7","message":{"stop_reason":"end_turn","content":[{"type":"text","text":"[Request interrupted by user]"}]}})",
        R"({"type":"assistant","uuid":"a8","message":{"content":[{"type":"thinking","thinking":"hm"},{"type":"text","text":"<tag>"}],"stop_reason":"end_turn"}})",
        R"({"type":"assistant","uuid":"a9","isMeta":true,"message":{"content":[{"type":"text","text":"x"}]}})",
        R"({"type":"assistant","uuid":"a10","message":{"content":[]}})",
        R"({"type":"assistant","uuid":"a11","message":{"content":["text"]}})",
        R"({"type":"assistant","message":{"content":[{"type":"text","text":"no id"}]}})",
        R"({"type":"assistant","uuid":"a12","message":{"content":[{"type":"text","text":")" + big +
            R"("}]}})",
        R"({"type":"assistant","uuid":"a13","message":{"content":[)" + manyBlocks + "]}}",
        R"({"type":"assistant","uuid":"a14","message":{"content":[{"type":"text","text":"keys"}],"é":1,"z":2,"ab":3,"a":4,"Z":5,"a b":6}})",
        R"({"type":"assistant","uuid":"a15","uuid":"a15-again","message":{"content":[{"type":"text","text":"twice"}]}})",
        R"({"type":"assistant","uuid":"a16","message":{"cont\u0065nt":[{"type":"text","text":"escaped key"}]}})",
        R"({"type":"assistant","uuid":"a17","message":{"content":[{"type":"text","text":"role kept?"}],"role":"assistant","model":"m"}})",
        "\xEF\xBB\xBF"
        R"({"type":"user","uuid":"b1","message":{"content":"after a mark"}})",
        R"({"type":"summary","summary":"  Fix build "})",
        R"({"type":"ai-title","aiTitle":"Plan"})",
        R"({"type":"custom-title","customTitle":"  "})",
        R"({"type":"system","entrypoint":"sdk","timestamp":"2025-01-02T03:04:05.678Z"})",
        R"({"type":"\u0075ser","uuid":"e1","message":{"content":"escaped type"}})",
        R"({"type":7})",
        R"([1,2])",
        R"("text")",
        "",
        "not json",
        R"({"type":"user","uuid":"x1","message":{"content":"trailing"}} x)",
        R"({"type":"user","uuid":"x2","message":{"content":"lone \ud800 surrogate"}})",
        "{\"type\":\"user\",\"uuid\":\"x3\",\"message\":{\"content\":\"bad \xC3\x28 bytes\"}}",
        R"({"type":"user","uuid":"x4","message":{"content":"num"},"n":01})",
        R"({"type":"user","uuid":"x5","message":{"content":"huge"},"n":1e999})",
    };
    for (const auto& line : lines) {
        // Both values start with the same marker text. If one reading fills in its value and the
        // other leaves it alone, the comparison shows the difference, which two empty values could
        // hide.
        Json quickValue = "untouched";
        Json documentValue = "untouched";
        const auto quick = TranscriptConverter::convert(line, &quickValue);
        const auto document = TranscriptConverter::convertByDocument(line, &documentValue);
        // The message shows just the first 120 bytes, since some of these lines are many thousands
        // long.
        EXPECT_EQ(quick, document) << line.substr(0, 120);
        EXPECT_EQ(quickValue, documentValue) << line.substr(0, 120);
        // The value handed out must also say the same as the record's text. Agreement between the
        // two readings alone would not reveal a value that differs from what is sent.
        if (quick.output.record) {
            EXPECT_EQ(platform::json::tryParse(*quick.output.record), quickValue) << line.substr(0, 120);
        }
    }
}

} // namespace
} // namespace zentrova::app
