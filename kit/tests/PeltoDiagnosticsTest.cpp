/*
 * Checks the diagnostics recorder: a ring of the newest 200 events, kept in memory and written to
 * a JSON file. Events enter through record or the recordHTTP, recordAttachment and terminal calls,
 * and a background writer saves them. A test that reads the file therefore calls flush, destroys
 * the recorder or waits. The rest covers redaction of paths and reasons, the mapping of errors to
 * event fields, and how failed writes are logged. Each recorder works on a file in a temporary
 * folder.
 */
#include "kit/Diagnostics/PeltoDiagnostics.hpp"

#include "kit/Diagnostics/TerminalTimingStats.hpp"
#include "kit/Wire/PeltoAPIError.hpp"
#include "platform/Files.hpp"
#include "platform/Json.hpp"
#include "platform/Log.hpp"
#include "platform/http/URLError.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <thread>

using namespace zentrova::kit;
using zentrova::platform::Url;
using zentrova::testing::TempDir;
namespace json = zentrova::platform::json;
using namespace std::chrono_literals;

namespace {

// The number in the reason lets a test tell which events were kept and in what order.
PeltoDiagnosticEvent peltoEvent(int n) {
    auto e = PeltoDiagnosticEvent::make("realtime.connect");
    e.rawReason = "n=" + std::to_string(n);
    return e;
}

} // namespace

TEST(PeltoDiagnosticsTest, KeepsTheNewest200EventsInAnOwnerOnlyFile) {
    TempDir dir;
    // The test does not create the folder in between, so the recorder has to.
    auto file = dir / "Zentrova" / "diagnostics.json";
    {
        PeltoDiagnostics diagnostics(file);
        // One more than the ring holds, so n=1 is pushed out and n=2 becomes the oldest.
        for (int n = 1; n <= 201; ++n)
            diagnostics.record(peltoEvent(n));
        auto events = diagnostics.events();
        ASSERT_EQ(events.size(), 200u);
        EXPECT_EQ(events.front().rawReason, "n=2");
        EXPECT_EQ(events.back().rawReason, "n=201");
    }
    // The recorder went out of scope above without a flush call, so its destruction must have
    // finished the write before the file is looked at.
    struct stat info {};
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    PeltoDiagnostics reloaded(file);
    auto events = reloaded.events();
    ASSERT_EQ(events.size(), 200u);
    EXPECT_EQ(events.front().rawReason, "n=2");
    EXPECT_EQ(events.back().kind, "realtime.connect");
}

TEST(PeltoDiagnosticsTest, AnEventIsStoredAsItsDocumentWithSlashesEscaped) {
    // This event has its optional members set, while bare below leaves them empty, so both shapes
    // of the document are compared.
    auto every = PeltoDiagnosticEvent::make("http");
    every.method = "GET";
    every.path = "/v1/kv/:key";
    every.statusCode = 503;
    every.errorCode = -1001;
    every.errorDomain = "NSURLErrorDomain";
    // A quote, a line break, a control character and a letter beyond ASCII each take a different
    // path through string escaping.
    every.rawReason = "timed out \"after\" 6 s\n\x01 caf\xc3\xa9";
    every.host = "relay.example.test";
    every.bytes = 0;
    every.durationMilliseconds = 6012;
    auto bare = PeltoDiagnosticEvent::make("realtime.connect");
    bare.timestamp = std::chrono::system_clock::time_point{};
    for (const auto& event : {every, bare, peltoEvent(7)}) {
        // encoded must give the same bytes as the general JSON writer does with escaped slashes,
        // so a member added to toJSON has to show up in encoded too.
        EXPECT_EQ(event.encoded(),
                  json::writeCompact(event.toJSON(), zentrova::platform::SlashEscaping::escaped));
    }
}

TEST(PeltoDiagnosticsTest, AReasonThatIsNotUtf8IsStoredWithReplacementCharacters) {
    TempDir dir;
    auto file = dir / "diagnostics.json";
    {
        PeltoDiagnostics diagnostics(file);
        auto broken = PeltoDiagnosticEvent::make("http");
        // A lone E9 byte is not valid UTF-8. Each of the two becomes one replacement character,
        // and the text around them is kept.
        broken.rawReason = "cannot open /home/u/r\xe9sum\xe9.txt";
        diagnostics.record(broken);
        // A second, sound event shows that the broken one does not keep the rest of the ring from
        // being saved.
        diagnostics.record(peltoEvent(2));
        diagnostics.flush(); // the document writer refused the text and the ring was never written
    }
    auto events = PeltoDiagnostics(file).events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].rawReason, "cannot open /home/u/r\uFFFDsum\uFFFD.txt");
    EXPECT_EQ(events[1].rawReason, "n=2");
}

TEST(PeltoDiagnosticsTest, LoadsTheLast200AndStartsEmptyOnAnUnreadableFile) {
    TempDir dir;
    zentrova::platform::Json list = zentrova::platform::Json::array();
    // Of 250 entries the last 200 are kept, so the first one loaded is number 51.
    for (int n = 1; n <= 250; ++n)
        list.push_back(
            {{"id", "A"}, {"timestamp", 1.5}, {"kind", "k" + std::to_string(n)}, {"statusCode", 200}});
    auto full = dir.write("full.json", list.dump());
    auto loaded = PeltoDiagnostics(full).events();
    ASSERT_EQ(loaded.size(), 200u);
    EXPECT_EQ(loaded.front().kind, "k51");
    EXPECT_EQ(loaded.front().statusCode, 200);

    // Valid JSON, but an object where a list is expected. The recorder starts empty without an
    // error, and its next write replaces the file with a proper list.
    auto broken = dir.write("broken.json", R"({"not":"a list"})");
    PeltoDiagnostics diagnostics(broken);
    EXPECT_TRUE(diagnostics.events().empty());
    diagnostics.record(peltoEvent(1));
    diagnostics.flush();
    EXPECT_EQ(json::parse(*zentrova::platform::Files::read(broken)).size(), 1u);
}

TEST(PeltoDiagnosticsTest, RedactsIdentifiersInPaths) {
    auto path = [](const char* url) { return PeltoDiagnostics::redactedPath(*Url::parse(url)); };
    // The query is dropped, and a segment of 17 hexadecimal digits counts as an identifier. The 15
    // digits in the next line do not, while a UUID with its hyphens does.
    EXPECT_EQ(path("http://h/v3/sessions/0123456789abcdef0/messages?after=5"), "/v3/sessions/<id>/messages");
    EXPECT_EQ(path("http://h/v3/sessions/0123456789abcde/messages"), "/v3/sessions/0123456789abcde/messages");
    EXPECT_EQ(path("http://h/v1/machines/0191c3a8-7b2e-7c55-9d1e-3f4a5b6c7d8e/x"), "/v1/machines/<id>/x");
}

TEST(PeltoDiagnosticsTest, RedactsSecretsInReasons) {
    struct Case {
        std::string in;
        std::string out;
    };
    // A URL loses its whole query. Elsewhere the name stays as written, a colon becomes an equals
    // sign, and the value ends at a space, comma or ampersand. Since Authorization hides only the
    // word Bearer, the token after it has to be hidden separately. In JSON the quotes remain and
    // an escaped quote does not end the value, so nothing of d\"e is left over. A name such as
    // :key in a path is not a secret.
    const std::vector<Case> cases = {
        {"failed GET http://h/v1/kv?prefix=inbox.s1&token=abc now",
         "failed GET http://h/v1/kv?<redacted> now"},
        {"Authorization: Bearer tok123", "Authorization=<redacted> <redacted>"},
        {"X-Amz-Signature=abc123&x=1, next", "X-Amz-Signature=<redacted>&x=1, next"},
        {"POLICY: p1 denied, Credential:AKIA/x", "POLICY=<redacted> denied, Credential=<redacted>"},
        {"x-amz-date: 20260101 sig:abc", "x-amz-date=<redacted> sig=<redacted>"},
        {"/v1/kv/:key", "/v1/kv/:key"},
        {"error: timed out after 6 s", "error: timed out after 6 s"},
        {"token=abc&secret=def key=ghi", "token=<redacted>&secret=<redacted> key=<redacted>"},
        {R"({"token":"abc","accessToken": "d\"e","secret":"s","name":"n"})",
         R"({"token":"<redacted>","accessToken": "<redacted>","secret":"<redacted>","name":"n"})"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PeltoDiagnostics::redactedReason(c.in), c.out) << c.in;
    std::string chinese;
    // 600 characters of three bytes make 1800 bytes, of which the first 500 characters, or 1500
    // bytes, are kept.
    for (int i = 0; i < 600; ++i)
        chinese += "错";
    auto cut = PeltoDiagnostics::redactedReason(chinese);
    EXPECT_EQ(cut, chinese.substr(0, 1500)); // 500 characters, not 500 bytes
    // A long reason from the relay is redacted without recursing once per character.
    const std::string longValue(200'000, 'v');
    EXPECT_EQ(PeltoDiagnostics::redactedReason("token=" + longValue), "token=<redacted>");
    EXPECT_EQ(PeltoDiagnostics::redactedReason(R"({"secret":")" + longValue + R"("})"),
              R"({"secret":"<redacted>"})");
    // A reason too long for the matcher to search whole keeps none of its text.
    const std::string hugeValue(2'000'000, 'v');
    EXPECT_EQ(PeltoDiagnostics::redactedReason(R"({"secret":")" + hugeValue + R"("})"), "<redacted>");
}

TEST(PeltoDiagnosticsTest, RecordsAttachmentsWithTheirErrorMapping) {
    TempDir dir;
    PeltoDiagnostics diagnostics(dir / "d.json");
    // The unauthorized error outweighs the status 500 passed along with it and is stored as 401.
    // The host is put in lower case without its port, and a negative duration becomes 0.
    diagnostics.recordAttachment(
        "submit", "PUT", *Url::parse("https://Blob.Example.TEST:8443/up?sig=1"), "/v1/kv/:key", 500,
        std::make_exception_ptr(PeltoAPIError(PeltoAPIError::Code::unauthorized)), -2s, 42);
    // A file URL has no host, so the event says unknown. The network error supplies both the code
    // and its domain.
    diagnostics.recordAttachment("blob", "GET", *Url::parse("file:///tmp/x"), "/blob", std::nullopt,
                                 std::make_exception_ptr(PeltoAPIError::network(-1001)), 1234500us,
                                 std::nullopt);
    auto events = diagnostics.events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, "attachment.submit");
    EXPECT_EQ(events[0].statusCode, 401);
    EXPECT_EQ(events[0].host, "blob.example.test");
    EXPECT_EQ(events[0].durationMilliseconds, 0);
    EXPECT_EQ(events[0].errorDomain, std::nullopt);
    EXPECT_EQ(events[0].rawReason, std::nullopt);
    EXPECT_EQ(events[1].host, "unknown");
    EXPECT_EQ(events[1].errorCode, -1001);
    EXPECT_EQ(events[1].errorDomain, "NSURLErrorDomain");
    // 1234.5 milliseconds lose their fraction here, unlike the duration of an HTTP event, which is
    // rounded.
    EXPECT_EQ(events[1].durationMilliseconds, 1234);
    EXPECT_EQ(events[1].formatted(), "attachment.blob GET host=unknown /blob elapsed_ms=1234 code=-1001");
}

TEST(PeltoDiagnosticsTest, TerminalTicksAndBanners) {
    TerminalTimingStats stats;
    auto t0 = std::chrono::system_clock::time_point(std::chrono::hours(1000));
    std::vector<bool> answers;
    // Pairs of milliseconds and seconds since t0. 800 is not reported although it is the first,
    // and 1100 is not because 1200 is still the maximum. By second 700 the 5000 from second 30 has
    // dropped out of the window, so 1200 is reported again and is the rolling maximum.
    for (auto [ms, at] :
         std::vector<std::pair<int, int>>{{800, 0}, {1200, 10}, {1100, 20}, {5000, 30}, {1200, 700}})
        answers.push_back(stats.record(ms, t0 + std::chrono::seconds(at)));
    EXPECT_EQ(answers, (std::vector<bool>{false, true, false, true, true}));
    EXPECT_EQ(stats.rollingMaxMilliseconds, 1200);

    TempDir dir;
    PeltoDiagnostics diagnostics(dir / "d.json");
    // A missing status age is written as none, and 3900 milliseconds count as 3 whole seconds.
    diagnostics.recordTerminalBanner(std::nullopt, std::chrono::milliseconds(3900));
    diagnostics.recordTerminalTick(1500, 4, 900, 1500);
    EXPECT_EQ(diagnostics.events()[0].rawReason, "statusAgeS=none waitedS=3");
    EXPECT_EQ(diagnostics.events()[1].rawReason, "calls=4 slowestCallMs=900 rollingMaxMs=1500");
}

TEST(PeltoDiagnosticsTest, WhatLeavesTheRecorderIsRedactedAndIdentified) {
    TempDir dir;
    auto file = dir / "d.json";
    PeltoDiagnostics diagnostics(file);
    // The secrets sit in both the message and the URL of the error, and the request URL below adds
    // a token and a session id, so each way into an event is tried.
    auto failure = std::make_exception_ptr(zentrova::platform::URLError(
        zentrova::platform::URLError::Code::timedOut, "Authorization: Bearer sekrit1",
        "http://h/v1/kv?prefix=inbox.s1&token=sekrit2"));
    diagnostics.recordHTTP("GET",
                           *Url::parse("http://h/v3/sessions/0123456789abcdef0/messages?token=sekrit3"),
                           std::nullopt, failure, std::chrono::microseconds(12500));
    diagnostics.recordHTTP("GET", *Url::parse("http://h/v1/kv/plain.key"), 200, nullptr,
                           std::chrono::milliseconds(1));
    diagnostics.flush();

    // The raw text of the file is searched, so a secret would be found in whichever member it
    // ended up.
    auto text = *zentrova::platform::Files::read(file);
    for (const char* secret : {"sekrit1", "sekrit2", "sekrit3", "0123456789abcdef0"})
        EXPECT_EQ(text.find(secret), std::string::npos) << secret;
    auto written = json::parse(text);
    ASSERT_EQ(written.size(), 2u);
    auto events = diagnostics.events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].path, "/v3/sessions/<id>/messages");
    EXPECT_EQ(events[0].errorCode, -1001);
    // 12.5 milliseconds are rounded up to 13.
    EXPECT_EQ(events[0].durationMilliseconds, 13);
    // The reason has to be present for the next check to mean anything; dropping it altogether
    // would also hide the secrets.
    ASSERT_TRUE(events[0].rawReason);
    EXPECT_EQ(events[0].rawReason->find("sekrit"), std::string::npos);
    EXPECT_EQ(events[1].path, "/v1/kv/plain.key");
    EXPECT_EQ(events[1].formatted(), "http GET /v1/kv/plain.key elapsed_ms=1 status=200");
    // The file and the ring name the same events by the same ids.
    for (std::size_t i = 0; i < 2; ++i) {
        // The length of a UUID in its usual text form.
        EXPECT_EQ(events[i].id.size(), 36u);
        EXPECT_EQ(written[i]["id"], events[i].id);
    }
    EXPECT_NE(events[0].id, events[1].id);
    EXPECT_EQ(diagnostics.events(), events); // reading twice gives the same ids
}

TEST(PeltoDiagnosticsTest, TheWriterPersistsWithoutAFlush) {
    TempDir dir;
    auto file = dir / "d.json";
    PeltoDiagnostics diagnostics(file);
    diagnostics.record(peltoEvent(1));
    diagnostics.record(peltoEvent(2));
    std::optional<std::string> text;
    // Polls for up to 1000 times 10 milliseconds. The file can be read as soon as it appears,
    // because a write puts it in place by a rename and so never shows it half done.
    for (int i = 0; i < 1000 && !text; ++i) {
        std::this_thread::sleep_for(10ms);
        text = zentrova::platform::Files::read(file);
    }
    ASSERT_TRUE(text) << "nothing was written within 10 s";
    // One write gathered both events.
    EXPECT_EQ(json::parse(*text).size(), 2u);
}

TEST(PeltoDiagnosticsTest, AWriteThatKeepsFailingIsLoggedOnceUntilOneSucceeds) {
    namespace fs = std::filesystem;
    using zentrova::platform::Log;
    TempDir dir;
    const auto file = dir / "d.json";
    const auto logFile = dir / "log.txt";
    // A folder with something in it where the file goes: every write's rename fails the same way.
    const auto occupy = [&] { fs::create_directories(file / "in-the-way"); };
    // Counts the log lines about failed writes. The log may not exist yet, which counts as none,
    // and each search starts one character further on so as not to find the same line again.
    const auto failures = [&] {
        const auto log = zentrova::platform::Files::read(logFile).value_or("");
        std::size_t count = 0;
        for (auto at = log.find("Unable to persist diagnostics"); at != std::string::npos;
             at = log.find("Unable to persist diagnostics", at + 1))
            ++count;
        return count;
    };
    Log::addFileSink(logFile, zentrova::platform::LogLevel::error);
    {
        occupy();
        PeltoDiagnostics diagnostics(file);
        // Each round forces a write that fails, but only the first failure is logged.
        for (int i = 0; i < 3; ++i) {
            diagnostics.record(peltoEvent(i));
            diagnostics.flush();
        }
        EXPECT_EQ(failures(), 1u);
        fs::remove_all(file);
        diagnostics.record(peltoEvent(3));
        diagnostics.flush();
        // Failed writes lose nothing: the three earlier events are still in the ring and are saved
        // together with the fourth.
        EXPECT_EQ(json::parse(*zentrova::platform::Files::read(file)).size(), 4u);
        // Failing again after a success is news again.
        fs::remove(file);
        // Works only because the file was removed first; a folder cannot be created where a file
        // of that name exists.
        occupy();
        diagnostics.record(peltoEvent(4));
        diagnostics.flush();
        diagnostics.record(peltoEvent(5));
        diagnostics.flush();
        // One line from the first run of failures and one from this run, whose second failure is
        // again silent.
        EXPECT_EQ(failures(), 2u);
        // Frees the path before the recorder is destroyed at the end of the scope, so that its
        // last write is not blocked.
        fs::remove_all(file);
    }
    // The sinks belong to the whole process. Left in place, this one would go on logging for later
    // tests into a temporary folder that is gone.
    Log::removeAllFileSinks();
}
