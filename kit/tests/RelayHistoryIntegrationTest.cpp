// The history page call against the computer's side of the local relay (testing/relay/routes/
// rpc-history.js), which pages a transcript file generated here newest first: pages of 50 records
// and 524288 bytes fill a hole between two relay rows, the "kxh-" rows number between the hole's
// bounds, open with the session's data key on the Node side (testing/relay/sealing.js) and join the
// relay rows without a duplicate; a transient failure is asked again, a permanent one stops.

#include "kit/Crypto/DataKeySessionEncryptor.hpp"
#include "kit/Realtime/PeltoRealtime.hpp"
#include "kit/Sync/RelayHistoryCodec.hpp"
#include "kit/Sync/RelayHistoryContentKey.hpp"
#include "kit/Sync/RelayHistoryKnownKeys.hpp"
#include "kit/Sync/RelayHistoryMaterializer.hpp"
#include "kit/Sync/SyncRealtimeTransport.hpp"
#include "kit/tests/RealtimeTestSupport.hpp"
#include "kit/tests/SystemRealtimeEnvironment.hpp"
#include "platform/Base64.hpp"
#include "platform/Files.hpp"
#include "platform/Json.hpp"
#include "platform/SecureRandom.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "testing/LocalRelay.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

using namespace zentrova;
using namespace zentrova::kit;
using namespace std::chrono_literals;
using platform::Json;
namespace fs = std::filesystem;

namespace {

// Writes two lowercase digits per byte, the high half first: 0x1f gives "1f". This is the form in
// which keys are handed to the Node side.
std::string historyHex(const platform::Bytes& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (auto b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// Makes the path one word for the shell that std::system starts. Within single quotes nothing is
// special but the quote itself, so each one closes the string, adds an escaped quote and opens it
// again: it's becomes 'it'\''s'.
std::string historyQuoted(const fs::path& path) {
    std::string out = "'";
    for (char c : path.string())
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

/// A Claude Code transcript of `turns` turns, three lines each: the user's question, the agent's
/// thinking, answer and one tool call, and the tool's result. Turns in [paddedFrom, paddedTo) carry an
/// answer of about 60 kB, so pages there end on the byte budget before 50 records.
struct HistoryTranscript {
    static constexpr int turns = 60;
    static constexpr int paddedFrom = 20;
    static constexpr int paddedTo = 35;
    static constexpr std::int64_t startMs = 1'735'689'600'000; // 2025-01-01T00:00:00Z

    static std::string stamp(std::int64_t ms) {
        const std::int64_t seconds = ms / 1000;
        char text[64];
        std::snprintf(text, sizeof text, "2025-01-01T%02lld:%02lld:%02lld.%03lldZ",
                      static_cast<long long>((seconds - startMs / 1000) / 3600),
                      static_cast<long long>((seconds - startMs / 1000) / 60 % 60),
                      static_cast<long long>((seconds - startMs / 1000) % 60),
                      static_cast<long long>(ms % 1000));
        return text;
    }
    // Lines lie one second apart and turns ten, so with three lines a turn the times rise strictly
    // in file order. The walk over the hole relies on that when it compares times.
    static std::int64_t lineTime(int turn, int line) { return startMs + turn * 10'000 + line * 1000; }
    // The turn number opens each text, which keeps the answers distinct. Nine padded answers come
    // to 540,000 characters, more than one page of 524288 bytes may hold.
    static std::string answer(int turn) {
        std::string text = "answer " + std::to_string(turn);
        if (turn >= paddedFrom && turn < paddedTo)
            text += " " + std::string(60'000, static_cast<char>('a' + turn % 26));
        return text;
    }
    static std::vector<Json> lines() {
        std::vector<Json> out;
        for (int turn = 0; turn < turns; ++turn) {
            const auto n = std::to_string(turn);
            // Each uuid is one letter, a dash and the turn number, and the tests take the turn
            // back out of it by cutting two characters. The tool call and its result share "call-"
            // plus the same number, which is how they are paired.
            out.push_back({{"type", "user"},
                           {"uuid", "u-" + n},
                           {"timestamp", stamp(lineTime(turn, 0))},
                           {"message", {{"role", "user"}, {"content", "question " + n}}}});
            out.push_back(
                {{"type", "assistant"},
                 {"uuid", "a-" + n},
                 {"timestamp", stamp(lineTime(turn, 1))},
                 {"message",
                  {{"role", "assistant"},
                   {"content", Json::array({Json{{"type", "thinking"}, {"thinking", "thinking about " + n}},
                                            Json{{"type", "text"}, {"text", answer(turn)}},
                                            Json{{"type", "tool_use"},
                                                 {"id", "call-" + n},
                                                 {"name", "Bash"},
                                                 {"input", {{"command", "ls /tmp/" + n}}}}})}}}});
            out.push_back({{"type", "user"},
                           {"uuid", "r-" + n},
                           {"timestamp", stamp(lineTime(turn, 2))},
                           {"message",
                            {{"role", "user"},
                             {"content", Json::array({Json{{"type", "tool_result"},
                                                           {"tool_use_id", "call-" + n},
                                                           {"content", "listing " + n}}})}}}});
        }
        return out;
    }
    /// The envelopes of every line, as the mirror would have sent them, with each call's result.
    static std::vector<Json> envelopes(const std::vector<Json>& lines) {
        // Results are gathered in a pass of their own, because in file order the result of a call
        // comes one line after the call. A single pass would build the call's envelopes before its
        // result was known.
        RelayHistoryMaterializer::ToolResults results;
        for (const auto& line : lines)
            for (auto& [id, result] : RelayHistoryMaterializer::toolResults(line))
                results[id] = result;
        std::vector<Json> out;
        for (const auto& line : lines)
            for (auto& envelope : RelayHistoryMaterializer::envelopes(line, line.at("uuid"), results))
                out.push_back(std::move(envelope));
        return out;
    }
};

// Each test gets its own relay, machine key and connected transport. Members are destroyed in
// reverse order, so the transport and the realtime object are let go before the diagnostics they
// were given a pointer to, and before the relay.
class RelayHistoryIntegrationTest : public ::testing::Test {
protected:
    RelayHistoryIntegrationTest() {
        // The relay's computer side needs the same key that machineEncryptor uses, or it could not
        // read the sealed page requests. It is registered before the connection is made.
        control("POST", "/__rpc/keys", Json{{"id", machineId}, {"dataKey", historyHex(machineKey)}});
        PeltoRealtimeConfiguration c;
        c.endpoint = *platform::Url::parse(relay.baseURL());
        c.token = "token-1";
        c.peltoClient = "zentrova-phone/1.0";
        c.initialAppState = "foreground";
        c.rpcTimeout = 20s;
        c.diagnostics = &diagnostics.ring;
        realtime = zentrova::kit::testsupport::systemRealtime(c);
        runToCompletion(queue, [&]() -> platform::Async<void> { co_await realtime->connect(); });
        transport = SyncRealtimeTransport::forRealtime(realtime);
    }

    std::string control(const std::string& method, const std::string& path,
                        const Json& body = Json::object()) {
        auto answer = relay.request(method, path, body.dump());
        // A status other than 200 fails the test but does not stop it, and the body is still
        // returned.
        EXPECT_EQ(answer.status, 200) << path;
        return answer.body;
    }
    // Tells the relay which file backs `sessionRef`. The entries of `failures` are answered first,
    // one per page call, before the first real page.
    void history(const std::string& sessionRef, const fs::path& file, const Json& failures = Json::array()) {
        control("POST", "/__history",
                Json{{"id", machineId},
                     {"sessionRef", sessionRef},
                     {"file", file.string()},
                     {"failures", failures}});
    }
    /// One page through the realtime transport, or the failure it ended with.
    std::variant<RelayHistoryPage, RelayHistoryFailure> page(const std::string& sessionRef,
                                                             const std::optional<std::string>& cursor) {
        // The variant needs a value to start from. The code "none" matches none of the codes
        // expected in these tests, so a result that was never set would show up.
        std::variant<RelayHistoryPage, RelayHistoryFailure> out = RelayHistoryFailure("none", "none");
        runToCompletion(
            queue,
            [&]() -> platform::Async<void> {
                const auto reply = co_await transport->machineRPC(
                    machineId, std::string(RelayHistoryCodec::method),
                    RelayHistoryCodec::pageRequest(sessionRef, cursor, RelayHistoryCodec::pageLimit,
                                                   RelayHistoryCodec::pageMaxBytes),
                    machineEncryptor, std::chrono::duration<double>(RelayHistoryCodec::deadline));
                // The try covers the decoding alone. An error of the call itself is not turned
                // into a RelayHistoryFailure and leaves the coroutine as it is.
                try {
                    out = RelayHistoryCodec::decodePage(std::string(reply.begin(), reply.end()));
                } catch (const RelayHistoryFailure& failure) {
                    out = failure;
                }
            },
            40s);
        return out;
    }

    zentrova::testing::LocalRelay relay;
    zentrova::testing::TempDir dir{"relay-history"};
    kit::testsupport::TestDiagnostics diagnostics;
    platform::MainQueue queue;
    const std::string machineId = "machine-h";
    const platform::Bytes machineKey = platform::SecureRandom::bytes(32);
    // Built from machineKey, so it has to be declared after it: members are initialised in the
    // order of their declaration.
    const std::shared_ptr<const SessionEncryptor> machineEncryptor =
        std::make_shared<DataKeySessionEncryptor>(machineKey);
    std::shared_ptr<PeltoRealtime> realtime;
    std::shared_ptr<SyncRealtimeTransport> transport;
};

/// Opens `sealed` with sealing.js under Node; one document (or null) per text.
std::vector<Json> openOnNode(const platform::Bytes& dataKey, const std::vector<std::string>& sealed) {
    if (std::system("command -v node >/dev/null 2>&1") != 0) {
        ADD_FAILURE() << "node is not on PATH; run scripts/install-deps";
        return {};
    }
    zentrova::testing::TempDir work("history-node");
    const auto request = work / "request.json";
    const auto response = work / "response.json";
    // The key and the sealed texts travel in a file and not as arguments, since the padded answers
    // alone run to hundreds of kilobytes.
    platform::Files::writeAtomically(request,
                                     Json{{"dataKey", historyHex(dataKey)}, {"sealed", sealed}}.dump());
    const auto script = zentrova::testing::TestEnvironment::sourceDir() / "testing/relay/open-sealed.js";
    const std::string command =
        "node " + historyQuoted(script) + " " + historyQuoted(request) + " " + historyQuoted(response);
    if (std::system(command.c_str()) != 0) {
        ADD_FAILURE() << "the Node side failed: " << command;
        return {};
    }
    // A response file that cannot be read counts as "{}" and gives an empty list. The caller
    // compares the size with the number of texts it sent, so this does not pass unnoticed.
    return Json::parse(platform::Files::read(response).value_or("{}")).value("opened", std::vector<Json>{});
}

} // namespace

TEST_F(RelayHistoryIntegrationTest, PagesFillAHoleBelowItsUpperRowWithoutADuplicate) {
    const auto lines = HistoryTranscript::lines();
    std::string file;
    for (const auto& line : lines)
        file += line.dump() + "\n";
    // The file ends with a line that is not JSON and an empty one, just where paging from the
    // newest end begins. The exact envelope counts at the end of the test leave no room for either
    // to turn into a row.
    file += "not json at all\n\n";
    const auto transcript = dir / "transcript.jsonl";
    platform::Files::writeAtomically(transcript, file);
    // One transient failure first: asked again, it answers.
    history("session-1", transcript,
            Json::array({Json{{"code", "busy"}, {"error", "the computer is busy"}}}));

    // The relay copy: turns 0-4 as rows 1-25, then a hole, then turns 55-59 from row 5000 on, and a
    // later re-post (other ids, no transcript id) of turn 30's answer and tool call.
    const auto all = HistoryTranscript::envelopes(lines);
    std::map<std::int64_t, Json> relayBySeq;
    std::int64_t seq = 1;
    for (const auto& envelope : all) {
        // Cuts the two-character prefix off the uuid, so "a-30" gives 30.
        const auto turn = std::stoi(envelope.at("claudeUuid").get<std::string>().substr(2));
        // Five turns fill rows 1 to 25, so a turn makes five envelopes. Turn 5 moves the counter
        // on to 5000 but is itself left out, and so the next row stored, the first of turn 55,
        // gets that number. Turns 55 to 59 then take 5000 to 5024, and the re-posts follow from
        // 5025.
        if (turn == 5)
            seq = 5000;
        if (turn >= 5 && turn < 55)
            continue;
        relayBySeq[seq++] = Json{{"role", "session"}, {"content", envelope}, {"meta", {{"sentFrom", "cli"}}}};
    }
    for (const auto& envelope : all) {
        // The thinking of turn 30 is not posted again, so it must still come out of the history
        // while the rest of that line must not.
        if (envelope.at("claudeUuid") != "a-30" || envelope.at("ev").contains("thinking"))
            continue;
        Json repost = envelope;
        // Without the transcript id this row cannot be matched by record id. Its time does not
        // help either: turn 70 would be 700 s after the start, well past the upper end of the
        // hole. Its content is all that ties it to the original.
        repost.erase("claudeUuid");
        repost["id"] = "repost-" + std::to_string(seq);
        repost["time"] = HistoryTranscript::lineTime(70, 0);
        // The events of the call all get the same new id, so they still belong together but no
        // longer match "call-30".
        if (repost["ev"].contains("call"))
            repost["ev"]["call"] = "call-repost";
        relayBySeq[seq++] = Json{{"role", "session"}, {"content", repost}};
    }
    const std::int64_t lowerSeq = 25;
    const std::int64_t upperSeq = 5000;
    const std::int64_t lowerTime = relayBySeq.at(lowerSeq).at("content").at("time");
    const std::int64_t upperTime = relayBySeq.at(upperSeq).at("content").at("time");
    RelayHistoryKnownKeys known;
    // All relay rows feed the known keys, also those above the hole, because the re-posts lie
    // there.
    for (const auto& [s, row] : relayBySeq)
        known.merge(RelayHistoryKnownKeys::keys(&row, std::nullopt, true, std::nullopt));

    // The walk over the hole, newest first, as the sync engine makes it.
    const auto sessionKey = platform::SecureRandom::bytes(32);
    RelayHistoryMaterializer materializer(std::make_shared<DataKeySessionEncryptor>(sessionKey));
    // A working copy of how often each content is already on the relay. The walk uses it up as it
    // goes, so a text the relay holds once can stand for one transcript entry and not for all that
    // look alike.
    RelayHistoryMaterializer::ContentBudget budget = known.contentCounts;
    RelayHistoryMaterializer::ToolResults results;
    // Rows are numbered downward from the upper row. The loop never assigns `floor` itself:
    // materialize moves it, and the check after the walk expects it to equal the lowest number
    // given out.
    std::int64_t floor = upperSeq;
    std::vector<SessionMessage> rows;
    std::optional<std::string> cursor;
    int transient = 0;
    bool reachedLower = false;
    while (!reachedLower) {
        auto answer = page("session-1", cursor);
        if (auto* failure = std::get_if<RelayHistoryFailure>(&answer)) {
            ASSERT_FALSE(failure->isPermanent()) << failure->code;
            ASSERT_LT(++transient, 3) << failure->code;
            // The cursor is left as it was, so the same page is asked for again. A third failure
            // over the whole walk fails the test.
            continue;
        }
        const auto& got = std::get<RelayHistoryPage>(answer);
        // Pages come newest first, but inside a page the oldest record is first, hence the reverse
        // walk. It meets the result line of a turn before the call it belongs to, and `results`
        // lives across pages, so the pair is found even when a page boundary falls between the
        // two.
        for (auto record = got.records.rbegin(); record != got.records.rend(); ++record) {
            for (auto& [id, result] : RelayHistoryMaterializer::toolResults(record->body))
                results[id] = result;
            const auto time = record->timeMilliseconds();
            // The record at or below the lower row's time ends the walk. The break leaves the
            // inner loop only, and the flag then ends the outer one.
            if (time <= lowerTime) {
                reachedLower = true;
                break;
            }
            if (time >= upperTime || known.nativeIds.count(record->id) != 0) {
                // This record is on the relay already and makes no row, but it still has to use up
                // its share of the budget. Otherwise its count would stay open and an older record
                // with the same content could be taken for the copy and lost.
                RelayHistoryMaterializer::consumeContent(*record, results, budget);
                continue;
            }
            auto outcome = materializer.materialize(*record, floor, results, budget);
            rows.insert(rows.end(), outcome.messages.begin(), outcome.messages.end());
        }
        if (!got.hasMore)
            break;
        cursor = got.beforeCursor;
    }
    // Exactly the one "busy" answer set up above, so no later page needed a second try.
    EXPECT_EQ(transient, 1);
    EXPECT_TRUE(reachedLower);

    // Every page kept to 50 records and the byte budget (past its first record); some ended on bytes.
    const auto pages = Json::parse(control("GET", "/__history")).at("pages");
    ASSERT_GE(pages.size(), 3u);
    bool cutByBytes = false;
    for (const auto& p : pages) {
        EXPECT_LE(p.at("records").get<int>(), RelayHistoryCodec::pageLimit);
        EXPECT_LE(p.at("bytes").get<std::int64_t>(), RelayHistoryCodec::pageMaxBytes);
        cutByBytes = cutByBytes || p.at("records").get<int>() < RelayHistoryCodec::pageLimit;
    }
    EXPECT_TRUE(cutByBytes);
    // The newest 50 of the 180 transcript lines reach back to turn 43. That is above the padded
    // turns 20 to 34, so the record limit ends this page and not the byte budget.
    EXPECT_EQ(pages.at(0).at("records"), 50);

    // The rows lie in the hole, under its upper row and above its lower one, ids "kxh-", in time order.
    ASSERT_FALSE(rows.empty());
    // The rows were gathered from the newest record to the oldest, while the checks below need
    // them ascending. Fifty turns of five envelopes, less the re-posted ones, make fewer than 250
    // rows, which fit easily into the 4974 free numbers from 26 to 4999.
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.seq < b.seq; });
    EXPECT_GT(rows.front().seq, lowerSeq);
    EXPECT_LT(rows.back().seq, upperSeq);
    EXPECT_EQ(floor, rows.front().seq);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_TRUE(rows[i].id.starts_with("kxh-")) << rows[i].id;
        EXPECT_EQ(rows[i].content.t, "encrypted");
        if (i > 0) {
            // The numbers run without a gap, so nothing skipped as a duplicate has used one up.
            EXPECT_EQ(rows[i].seq, rows[i - 1].seq + 1);
            EXPECT_GE(rows[i].createdAt, rows[i - 1].createdAt);
        }
    }

    // Another device opens them with the session's data key alone.
    std::vector<std::string> sealed;
    for (const auto& row : rows)
        sealed.push_back(row.content.c);
    const auto opened = openOnNode(sessionKey, sealed);
    ASSERT_EQ(opened.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        ASSERT_TRUE(opened[i].is_object()) << rows[i].id;
        EXPECT_EQ(opened[i].at("role"), "session");
        EXPECT_EQ(opened[i].at("meta"), Json({{"sentFrom", "cli"}}));
        const std::string record = opened[i].at("content").at("claudeUuid");
        // The id carries the length of the record id before the id itself: record "a-30" gives
        // "kxh-4-a-30-" and "u-5" gives "kxh-3-u-5-". The length marks where the record id ends,
        // although it contains dashes of its own.
        EXPECT_TRUE(rows[i].id.starts_with("kxh-" + std::to_string(record.size()) + "-" + record + "-"))
            << rows[i].id;
    }

    // Relay rows and history rows together hold every envelope of the transcript once, the re-posted
    // answer and tool call (with its end) in the relay's copy only.
    std::map<std::string, int> expected;
    // Envelopes without a content key are left out of both maps. The re-posted call has another
    // id, call id and time than the original, so the maps can be equal only if the key depends on
    // none of these.
    for (const auto& envelope : all)
        if (auto key = RelayHistoryContentKey::key(envelope))
            ++expected[*key];
    std::map<std::string, int> merged;
    int starts = 0;
    int ends = 0;
    auto count = [&](const Json& envelope) {
        if (auto key = RelayHistoryContentKey::key(envelope))
            ++merged[*key];
        const auto& t = envelope.at("ev").at("t");
        // Each comparison adds 1 or 0. Starts and ends are counted apart from the keys, so a call
        // that lost its end or got a second one shows up as well.
        starts += t == "tool-call-start";
        ends += t == "tool-call-end";
    };
    for (const auto& [s, row] : relayBySeq)
        count(row.at("content"));
    for (const auto& document : opened)
        count(document.at("content"));
    EXPECT_EQ(merged, expected);
    // The 60 starts are made up of 10 from the relay's own turns, 1 from the re-post and 49 from
    // the history, as turn 30 is in the hole but must not come back.
    EXPECT_EQ(starts, HistoryTranscript::turns);
    EXPECT_EQ(ends, HistoryTranscript::turns);
}

TEST_F(RelayHistoryIntegrationTest, PermanentFailuresStopAndOthersAreAskedAgain) {
    const auto transcript = dir / "short.jsonl";
    platform::Files::writeAtomically(transcript, HistoryTranscript::lines().front().dump() + "\n");
    // The second failure has no code, so it tests the fallback to "error" through the whole call
    // and not just in the codec.
    history("session-busy", transcript,
            Json::array({Json{{"code", "busy"}, {"error", "try later"}}, Json{{"error", "disk hiccup"}}}));
    history("session-gone", dir / "missing.jsonl");
    struct Case {
        std::string sessionRef;
        std::string code;
        bool permanent;
    };
    // The order matters for "session-busy": each call spends one of its failures, first the one
    // with a code and then the one without. "session-gone" is registered with a file that does not
    // exist, while "session-nowhere" was never registered, and the two give different permanent
    // codes.
    const Case cases[] = {
        {"session-busy", "busy", false},
        {"session-busy", "error", false},
        {"session-gone", "no-history", true},
        {"session-nowhere", "unknown-session", true},
    };
    for (const auto& c : cases) {
        const auto answer = page(c.sessionRef, std::nullopt);
        const auto* failure = std::get_if<RelayHistoryFailure>(&answer);
        ASSERT_NE(failure, nullptr) << c.sessionRef;
        EXPECT_EQ(failure->code, c.code);
        EXPECT_EQ(failure->isPermanent(), c.permanent) << c.code;
    }
    // Once its failures are spent the busy session answers its one record, and no older page.
    const auto answer = page("session-busy", std::nullopt);
    const auto* got = std::get_if<RelayHistoryPage>(&answer);
    ASSERT_NE(got, nullptr);
    // The file holds just the first transcript line, the question of turn 0, so the single record
    // is "u-0".
    ASSERT_EQ(got->records.size(), 1u);
    EXPECT_EQ(got->records[0].id, "u-0");
    EXPECT_EQ(got->records[0].kind, "raw");
    EXPECT_FALSE(got->hasMore);
    EXPECT_FALSE(got->beforeCursor);
    // A cursor this computer never gave out is no page either.
    const auto stale = page("session-busy", std::string("elsewhere"));
    ASSERT_TRUE(std::holds_alternative<RelayHistoryFailure>(stale));
    EXPECT_EQ(std::get<RelayHistoryFailure>(stale).code, "bad-cursor");
}
