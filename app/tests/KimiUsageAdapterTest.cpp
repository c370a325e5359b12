// g++ 12 reports asio's coroutine frame allocator falsely here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "app/Usage/KimiUsageAdapter.hpp"

#include "KimiUsageTestSupport.hpp"
#include "UsageTestSupport.hpp"
#include "app/Usage/AdapterError.hpp"
#include "app/Usage/KimiDataSource.hpp"

#include <gtest/gtest.h>

using namespace zentrova;
using namespace zentrova::app;
using namespace zentrova::app::usagetest;
using namespace std::chrono;

namespace {

constexpr std::int64_t MiB = 1'048'576;

// Runs the adapter's asynchronous collect to its result, so that the tests can read as plain
// sequential steps.
AdapterOutput collect(const KimiUsageAdapter& adapter, const AdapterEnvironment& env) {
    return runAsync<AdapterOutput>([&] { return adapter.collect(env); });
}

// Gives an empty string when collect succeeds, so a case that expects an error code fails on the
// comparison instead of passing unnoticed.
std::string failureCode(const KimiUsageAdapter& adapter, const AdapterEnvironment& env) {
    auto error = failureOf<AdapterOutput>([&] { return adapter.collect(env); });
    return error ? AdapterError::code(error) : "";
}

/// `count` lines of exactly `width` bytes (line feed included), each an assistant message of its own id.
std::string fixedLines(int count, std::size_t width, const std::string& prefix, std::int64_t time) {
    const std::string usage = R"({"inputOther":100,"output":20})";
    std::string out;
    for (int i = 0; i < count; ++i) {
        const std::string id = prefix + std::to_string(i);
        // The length of the line without padding, plus its line feed. It is measured for each id
        // because ids grow: "old10" is one byte longer than "old9". The width must be at least
        // this large, since the unsigned difference below would wrap round otherwise.
        const std::size_t bare = assistantLine(id, time, usage).size() + 1;
        out += assistantLine(id, time, usage, std::string(width - bare, 'x')) + "\n";
    }
    return out;
}

// A section without today's totals, or totals without a request count, reads as 0, so callers need
// not check either optional first.
std::int64_t requestsToday(const AdapterOutput& output) {
    return output.section.today && output.section.today->requestCount ? *output.section.today->requestCount
                                                                      : 0;
}

} // namespace

// A refused KIMI_CODE_HOME is dropped without an error and leaves just the two defaults; an
// accepted one goes in front of them. The home itself, with or without a trailing slash, is
// refused, and naming a default folder does not list it twice.
TEST(KimiUsageAdapterTest, RootCandidatesAcceptOnlyAPlainFolderBelowTheHome) {
    const std::string h = "/home/ann";
    const std::vector<std::string> defaults{h + "/.kimi-code", h + "/.kimi"};
    struct Case {
        std::optional<std::string> variable;
        std::vector<std::string> expected;
    };
    // The last row shows the clean-up: the empty and "." components vanish and "a/.." cancels out,
    // which leaves /home/ann/work/kimi. The "/../bob/kimi" row starts with the home's text but
    // resolves to a place outside it.
    for (const auto& c : std::vector<Case>{
             {std::nullopt, defaults},
             {"/srv/kimi", defaults},
             {h, defaults},
             {h + "/", defaults},
             {"relative/kimi", defaults},
             {h + "/Tokens/kimi", defaults},
             {h + "/data/my.key", defaults},
             {h + "/x\nsessions", defaults},
             {h + "/../bob/kimi", defaults},
             {h + "/.kimi-code", defaults},
             {h + "/work//kimi/./a/../", {h + "/work/kimi", h + "/.kimi-code", h + "/.kimi"}},
         }) {
        AdapterEnvironment env;
        env.home = h;
        if (c.variable)
            env.environment["KIMI_CODE_HOME"] = *c.variable;
        EXPECT_EQ(KimiUsageAdapter::rootCandidates(env), c.expected) << c.variable.value_or("(unset)");
    }
    // The explicit length of 13 keeps the NUL byte and the "b" after it in the string; built from
    // the bare literal, it would end at "a" and be an ordinary path.
    EXPECT_EQ(KimiDataSource::sanitizedRoot(std::string("/home/ann/a\0b", 13), h), std::nullopt);
    // With "/" as the home every absolute path would lie below it, so such a home yields no root
    // at all.
    EXPECT_EQ(KimiDataSource::sanitizedRoot("/anything", "/"), std::nullopt);
}

TEST(KimiUsageAdapterTest, ForbiddenComponents) {
    // Near misses stand beside the matches: "keys" and ".envrc" pass, while "KEY", ".ENV" and
    // ".env.local" are refused. Letter case makes no difference, and one forbidden component is
    // enough at whatever depth, as in "kimi/x.Key/logs".
    for (const auto& [relative, forbidden] :
         std::vector<std::pair<std::string, bool>>{{"kimi/sessions", false}, {"keys/data", false},
                                                   {".envrc", false},        {"", false},
                                                   {"Credentials.d", true},  {"a/.env.local", true},
                                                   {"a/.ENV", true},         {"my-Device", true},
                                                   {"refresh_token", true},  {"Secrets", true},
                                                   {"oauth2", true},         {"author", true},
                                                   {"cookies", true},        {"config.toml", true},
                                                   {"MCP.json", true},       {"access.key", true},
                                                   {"a//KEY", true},         {"settings.json", true},
                                                   {"id.key", true},         {"kimi/x.Key/logs", true}})
        EXPECT_EQ(KimiDataSource::hasForbiddenComponent(relative), forbidden) << relative;
}

// Three answers are told apart: no candidate folder at all, a folder without sessions in it, and a
// sessions folder to read from.
TEST(KimiUsageAdapterTest, DetectTellsInstalledWithoutLogsFromAbsent) {
    struct Case {
        const char* name;
        std::vector<std::string> folders;
        /// KIMI_CODE_HOME, below the home unless absolute.
        std::optional<std::string> variable;
        AdapterAvailability expected;
    };
    // In the ".kimi/sessions" row an empty .kimi-code comes first among the roots, so a bare
    // folder must not end the search before the later root is looked at.
    for (const auto& c : std::vector<Case>{
             {"nothing", {}, std::nullopt, AdapterAvailability::noSource()},
             {"bare .kimi", {".kimi"}, std::nullopt, AdapterAvailability::unsupported("no-token-data")},
             {"sessions of .kimi-code",
              {".kimi-code/sessions"},
              std::nullopt,
              AdapterAvailability::available()},
             {"sessions of .kimi",
              {".kimi-code", ".kimi/sessions"},
              std::nullopt,
              AdapterAvailability::available()},
             {"home names the sessions folder",
              {"data/sessions"},
              "data/sessions",
              AdapterAvailability::available()},
             {"home names a bare folder",
              {"data/kimi"},
              "data/kimi",
              AdapterAvailability::unsupported("no-token-data")},
             {"home outside the home folder", {}, "/", AdapterAvailability::noSource()},
         }) {
        // Each case gets its own temporary home, because folders left by an earlier row would
        // change the answer of a later one.
        KimiHome home;
        for (const auto& folder : c.folders)
            std::filesystem::create_directories(home.dir / folder);
        std::map<std::string, std::string> variables;
        if (c.variable)
            variables["KIMI_CODE_HOME"] =
                c.variable->starts_with('/') ? *c.variable : home.home() + "/" + *c.variable;
        KimiUsageAdapter adapter;
        // The variables have to be passed in here: environment() derives the roots that its
        // guarded file system admits from them, so setting them on the finished environment would
        // not widen the guard.
        auto env = home.environment(kimiNow, variables);
        EXPECT_EQ(runAsync<AdapterAvailability>([&] { return adapter.detect(env); }), c.expected) << c.name;
    }
}

TEST(KimiUsageAdapterTest, WireFilesFollowTheLayoutTheWindowAndTheOrder) {
    KimiHome home;
    // 1,728,000 seconds are 20 days. A log modified exactly then is still taken, and the one
    // written next, a single second older, is not.
    const auto edge = kimiNow - seconds(1'728'000);
    const auto kept = home.writeLog("session_a", "{}\n", edge);
    home.writeLog("session_a", "{}\n", edge - seconds(1), "old");
    // This log and the next share a modification date, so the expected list also fixes the order
    // of a tie: "main" comes before "sub".
    const auto second = home.writeLog("session_b", "{}\n", kimiNow - hours(2), "main");
    const auto tie = home.writeLog("session_b", "{}\n", kimiNow - hours(2), "sub");
    const auto newest = home.writeLog("session_c", "{}\n", kimiNow - hours(1), "main", "g2");
    // Not wire logs of an agent: directly under the session, under a folder not named session_…, or
    // named otherwise.
    setModified(home.dir.write(".kimi-code/sessions/g1/session_a/wire.jsonl", "{}\n"), kimiNow);
    setModified(home.dir.write(".kimi-code/sessions/g1/other/agents/main/wire.jsonl", "{}\n"), kimiNow);
    setModified(home.dir.write(".kimi-code/sessions/g1/session_a/agents/main/wire.jsonl.bak", "{}\n"),
                kimiNow);

    auto files = KimiUsageAdapter::wireFiles(home.environment());
    std::vector<std::string> paths;
    for (const auto& file : files)
        paths.push_back(file.path);
    EXPECT_EQ(paths, (std::vector<std::string>{newest, second, tie, kept}));
    // The session directory is the log's path without its last three components,
    // agents/main/wire.jsonl.
    EXPECT_EQ(files[0].sessionDirectory, home.home() + "/.kimi-code/sessions/g2/session_c");
    EXPECT_EQ(files[0].size, 3);
    EXPECT_EQ(files[0].modified, kimiNow - hours(1));

    // A KIMI_CODE_HOME that names the sessions folder itself.
    KimiHome named;
    // The groups lie directly under mine/sessions here, so the adapter must accept the named
    // folder as the sessions folder and not look only for another "sessions" inside it.
    const auto log = named.writeLog("session_x", "{}\n", kimiNow, "main", "g", "mine/sessions");
    auto env = named.environment(kimiNow, {{"KIMI_CODE_HOME", named.home() + "/mine/sessions"}});
    ASSERT_EQ(KimiUsageAdapter::wireFiles(env).size(), 1u);
    EXPECT_EQ(KimiUsageAdapter::wireFiles(env)[0].path, log);
}

// The logs are one minute apart, so the last is only four hours old. It is well inside the 20-day
// window, and the limit of 240 files alone can drop it.
TEST(KimiUsageAdapterTest, At241LogsTheLeastRecentIsLeftOut) {
    KimiHome home;
    // Overwritten in each round, so after the loop it holds the path of the last log written,
    // which has the earliest date.
    std::string oldest;
    for (int i = 0; i < 241; ++i)
        oldest = home.writeLog("session_" + std::to_string(i), "{}\n", kimiNow - minutes(i));
    auto files = KimiUsageAdapter::wireFiles(home.environment());
    ASSERT_EQ(files.size(), 240u);
    for (const auto& file : files)
        EXPECT_NE(file.path, oldest);
}

// The fingerprint is built from the number of logs, the newest modification date, the total bytes,
// the local day, the time zone and the candidate roots, so a change in one of these shows up in
// the string.
TEST(KimiUsageAdapterTest, FingerprintCountsDatesBytesDayZoneAndRoots) {
    KimiHome home;
    KimiUsageAdapter adapter;
    auto env = home.environment();
    // Both default roots are listed in search order, although this test never creates the .kimi
    // folder.
    const std::string roots = ";r=" + home.home() + "/.kimi-code," + home.home() + "/.kimi";
    EXPECT_EQ(runAsync<std::optional<std::string>>([&] { return adapter.fingerprint(env); }),
              "n=0;m=0;b=0;d=2026-09-27;z=Asia/Shanghai" + roots);
    // The extra 700 ms must not appear in the result, as dates are cut to whole seconds. The bytes
    // of the two logs add up to 6 + 4 = 10, and m is the later of the two dates.
    home.writeLog("session_a", "12345\n", kimiNow - hours(3) + milliseconds(700));
    home.writeLog("session_b", "123\n", kimiNow - hours(5), "main", "g2");
    EXPECT_EQ(runAsync<std::optional<std::string>>([&] { return adapter.fingerprint(env); }),
              "n=2;m=" + std::to_string(secondsOf(kimiNow - hours(3))) +
                  ";b=10;d=2026-09-27;z=Asia/Shanghai" + roots);
}

TEST(KimiUsageAdapterTest, CollectReportsAssistantRecordsPerSessionOnceEach) {
    KimiHome home;
    const auto t = secondsOf(kimiNow - hours(2));
    home.writeState("session_a", R"({"id":"sess-a","createdAt":1790000000,"cwd":"/work/project-a"})");
    // The main agent and a sub-agent both logged m2; the usage records of this session are not counted.
    home.writeLog("session_a", lines({assistantLine("m1", t), assistantLine("m2", t + 60), usageLine(t)}));
    // The sub-agent repeats m2 with the same id and time. Of the two other lines only "not json"
    // is a bad line; valid JSON of an unknown type is passed over without being counted as one.
    home.writeLog("session_a", lines({assistantLine("m2", t + 60), "not json", R"({"type":"other"})"}),
                  kimiNow - hours(1), "sub");
    // A session with usage records only: two identical records count once.
    home.writeLog("session_b", lines({usageLine(t), usageLine(t), usageLine(t + 1)}), kimiNow - hours(1),
                  "main", "g2");

    KimiUsageAdapter adapter;
    auto out = collect(adapter, home.environment());
    const auto& section = out.section;
    EXPECT_EQ(section.agent, "kimi");
    EXPECT_EQ(section.status, kit::UsageAgentStatus::ok);
    EXPECT_EQ(section.errorCode, std::nullopt);
    EXPECT_EQ(section.dailyQuality, kit::UsageDailyQuality::exact);
    ASSERT_TRUE(section.source && section.today);
    EXPECT_EQ(section.source->tool, "zentrova-kimi-log");
    // The four are m1 and m2 from session_a, with m2 counted once across both agents, and the
    // usage records at t and t + 1 from session_b. Input is therefore 200 + 14 = 214 and output 40
    // + 6 = 46.
    EXPECT_EQ(section.today->requestCount, 4);
    EXPECT_EQ(section.today->inputTokens, 2 * 100 + 2 * 7);
    EXPECT_EQ(section.today->outputTokens, 2 * 20 + 2 * 3);
    EXPECT_EQ(section.today->cacheReadTokens, std::nullopt); // session b's records have no cache counts
    EXPECT_EQ(section.sessions.size(), 2u);
    EXPECT_FALSE(out.legacyV1);

    const auto states = adapter.cache()->allStates();
    // The cache keeps one state per log file, not per session: session_a has two, for its main
    // agent and its sub-agent.
    ASSERT_EQ(states.size(), 3u);
    EXPECT_EQ(states[0].session.id, "sess-a");
    EXPECT_EQ(states[0].session.cwd, "/work/project-a");
    // Without a state.json the session goes by its folder name, whereas session_a took its id from
    // the file.
    EXPECT_EQ(states[2].session.id, "session_b");
    std::int64_t bad = 0;
    for (const auto& state : states)
        bad += state.badLines;
    EXPECT_EQ(bad, 1);
}

// One record without a time of its own is enough to lower the quality of the whole day from exact,
// even though m1 beside it is timed.
TEST(KimiUsageAdapterTest, RecordsTimedBySessionOrFileAreSessionAttributed) {
    for (bool withStart : {true, false}) {
        KimiHome home;
        if (withStart)
            home.writeState("session_a", R"({"createdAt":"2026-09-27T09:00:00+08:00"})");
        home.writeLog("session_a",
                      lines({assistantLine("m1", secondsOf(kimiNow)), assistantLine("m2", std::nullopt)}));
        KimiUsageAdapter adapter;
        auto out = collect(adapter, home.environment());
        EXPECT_EQ(out.section.dailyQuality, kit::UsageDailyQuality::sessionAttributed);
        const auto state = adapter.cache()->allStates().at(0);
        ASSERT_EQ(state.appended.size(), 2u);
        EXPECT_EQ(state.appended[1].timeSource,
                  withStart ? KimiParsedRecord::TimeSource::session : KimiParsedRecord::TimeSource::file);
        // 09:00 at +08:00 is 01:00 UTC, hence one hour past midnight. Without a state file the
        // record takes the log's modification date, which writeLog sets to an hour before kimiNow
        // by default.
        EXPECT_EQ(state.appended[1].at,
                  withStart ? sys_days(2026y / September / 27) + hours(1) : kimiNow - hours(1));
    }
}

TEST(KimiUsageAdapterTest, ALargeLogIsReadFromItsLastWindowAndCaughtUpAcrossRuns) {
    KimiHome home;
    const auto t = secondsOf(kimiNow - hours(3));
    // 10,486 lines of 1,000 bytes: the last 4 MiB starts inside a line.
    const std::string path =
        home.writeLog("session_a", fixedLines(10'486, 1000, "old", t), kimiNow - hours(2));
    KimiUsageAdapter adapter;
    auto env = home.environment();

    auto first = collect(adapter, env);
    const std::int64_t size = 10'486'000;
    // 10,486,000 - 4,194,304 = 6,291,696, which is 696 bytes into a line of 1,000.
    const std::int64_t start = size - 4 * MiB;
    EXPECT_EQ(home.recording->takeReads(),
              (std::vector<std::tuple<std::string, std::int64_t, std::int64_t>>{{path, start, 4 * MiB}}));
    auto state = adapter.cache()->state(path);
    ASSERT_TRUE(state);
    // The offset goes to the end of the file although the first 6 MB were never read. They are
    // skipped for good, and later runs only go forward from here.
    EXPECT_EQ(state->offset, size);
    EXPECT_EQ(state->badLines, 0); // the cut first line is excused
    // Rounds the start up to the next whole line: (6,291,696 + 999) / 1000 = 6,292 lines are cut
    // or skipped, and 10,486 - 6,292 = 4,194 remain.
    const std::int64_t tailLines = 10'486 - (start + 999) / 1000;
    EXPECT_EQ(static_cast<std::int64_t>(state->appended.size()), tailLines);
    EXPECT_EQ(requestsToday(first), tailLines);
    EXPECT_EQ(first.section.status, kit::UsageAgentStatus::ok);

    // Unchanged: nothing is read.
    collect(adapter, env);
    EXPECT_TRUE(home.recording->takeReads().empty());

    // 5 MiB more: 4 MiB in this run from the old end, the rest in the next.
    home.appendLog(path, fixedLines(5'243, 1000, "new", t), kimiNow - hours(1));
    collect(adapter, env);
    EXPECT_EQ(home.recording->takeReads(),
              (std::vector<std::tuple<std::string, std::int64_t, std::int64_t>>{{path, size, 4 * MiB}}));
    // 4,194,304 bytes hold 4,194 whole lines and 304 bytes of the next. The offset stops after the
    // last line feed, so that the cut line is read again in full by the next run.
    EXPECT_EQ(adapter.cache()->state(path)->offset, size + 4'194'000);
    auto last = collect(adapter, env);
    EXPECT_EQ(home.recording->takeReads(), (std::vector<std::tuple<std::string, std::int64_t, std::int64_t>>{
                                               {path, size + 4'194'000, 5'243'000 - 4'194'000}}));
    EXPECT_EQ(adapter.cache()->state(path)->offset, size + 5'243'000);
    // Still zero after a window that ended inside a line: an unfinished line at the end of a read
    // is put off, not counted as bad.
    EXPECT_EQ(adapter.cache()->state(path)->badLines, 0);
    EXPECT_EQ(requestsToday(last), tailLines + 5'243);
}

TEST(KimiUsageAdapterTest, ASpentBudgetLeavesTheOldestLogsForTheNextRun) {
    KimiHome home;
    const auto t = secondsOf(kimiNow - hours(3));
    std::vector<std::string> paths;
    for (int i = 0; i < 9; ++i) { // nine logs of exactly 4 MiB, one message at the end of each
        // The only countable message stands at the very end, so a log adds one request just when
        // it was read right through; the request count then tells how many logs were reached.
        const std::string record = assistantLine("m" + std::to_string(i), t) + "\n";
        std::string content;
        // Filler lines of at most 1,024 bytes, the last one shortened so that filler and record
        // make exactly 4 MiB. The loop condition leaves at least one byte to fill, so the unsigned
        // subtraction of the final 1 cannot wrap.
        while (content.size() + record.size() < static_cast<std::size_t>(4 * MiB))
            content +=
                std::string(std::min<std::size_t>(1023, 4 * MiB - record.size() - content.size() - 1), 'x') +
                "\n";
        paths.push_back(
            home.writeLog("session_" + std::to_string(i), content + record, kimiNow - minutes(10 + i)));
        // The budget sum below, 8 x 4 MiB = 32 MiB, holds only if every log has exactly this size.
        ASSERT_EQ(std::filesystem::file_size(paths.back()), static_cast<std::uintmax_t>(4 * MiB));
    }
    KimiUsageAdapter adapter;
    auto env = home.environment();
    // The 32 MiB budget reaches the eight newest.
    auto first = collect(adapter, env);
    EXPECT_EQ(first.section.status, kit::UsageAgentStatus::partial);
    EXPECT_EQ(first.section.errorCode, "truncated");
    EXPECT_EQ(requestsToday(first), 8);
    EXPECT_EQ(home.recording->takeReads().size(), 8u);
    // A log the budget did not reach has no state at all, unlike one whose read failed, which gets
    // a state marked unreadable.
    EXPECT_FALSE(adapter.cache()->state(paths[8]));

    // The eight logs already read are unchanged and cost nothing now, so the budget is free for
    // the ninth. The filler lines are not JSON, yet they do not keep the section from being ok.
    auto second = collect(adapter, env);
    EXPECT_EQ(home.recording->takeReads(),
              (std::vector<std::tuple<std::string, std::int64_t, std::int64_t>>{{paths[8], 0, 4 * MiB}}));
    EXPECT_EQ(second.section.status, kit::UsageAgentStatus::ok);
    EXPECT_EQ(second.section.errorCode, std::nullopt);
    EXPECT_EQ(requestsToday(second), 9);
}

TEST(KimiUsageAdapterTest, APartLineIsReadAgainAndARewrittenLogIsRebuilt) {
    KimiHome home;
    const auto t = secondsOf(kimiNow - hours(3));
    const std::string whole = assistantLine("m1", t) + "\n";
    // The first 30 characters of the m2 line and no line feed, as if the agent were caught in the
    // middle of writing.
    const std::string part = assistantLine("m2", t).substr(0, 30);
    const std::string path = home.writeLog("session_a", whole + part, kimiNow - hours(2));
    KimiUsageAdapter adapter;
    auto env = home.environment();
    EXPECT_EQ(requestsToday(collect(adapter, env)), 1);
    EXPECT_EQ(adapter.cache()->state(path)->offset, static_cast<std::int64_t>(whole.size()));
    EXPECT_EQ(adapter.cache()->state(path)->badLines, 0);

    // Discards the reads of the first run, so that the check below sees only what follows the
    // append.
    home.recording->takeReads();
    home.appendLog(path, assistantLine("m2", t).substr(30) + "\n", kimiNow - hours(1));
    EXPECT_EQ(requestsToday(collect(adapter, env)), 2);
    const auto reads = home.recording->takeReads();
    ASSERT_EQ(reads.size(), 1u);
    // The read begins where m1 ended, not where the file used to end; only then do both halves of
    // m2 come in as one line.
    EXPECT_EQ(std::get<1>(reads[0]), static_cast<std::int64_t>(whole.size()));

    // Rewritten shorter with an older date: only the new content counts.
    home.writeLog("session_a", lines({assistantLine("n1", t)}), kimiNow - hours(5));
    EXPECT_EQ(requestsToday(collect(adapter, env)), 1);
    // If the old records had survived the rewrite, m1 would still be first here and the count
    // above would be 3.
    EXPECT_EQ(adapter.cache()->state(path)->appended.at(0).id, "n1");
}

TEST(KimiUsageAdapterTest, OutcomesWithoutRecords) {
    struct Case {
        const char* name;
        std::vector<std::string> logs;
        bool failReads;
        std::string expected; // an error code, or the section's code
    };
    const auto t = secondsOf(kimiNow - hours(1));
    const std::string noUsage =
        R"({"type":"agent.message.appended","message":{"message":{"role":"assistant"},"meta":{"messageId":"m"}}})";
    // This message does carry a usage counter, so it shows that the role decides: usage on a user
    // message is neither counted nor taken for an unreadable format.
    const std::string user =
        R"({"type":"agent.message.appended","message":{"message":{"role":"user"},"meta":{"usage":{"output":1}}}})";
    // Assistant messages or usage records without a usable counter make collect fail as
    // parse-incompatible; a counter given as the string "12" is not usable. Logs with neither kind
    // of entry give an ordinary section instead of a failure.
    for (const auto& c : std::vector<Case>{
             {"assistant messages without usage", {lines({noUsage})}, false, "parse-incompatible"},
             {"usage without counters", {lines({usageLine(t, "{}")})}, false, "parse-incompatible"},
             {"assistant usage with unreadable counters",
              {lines({assistantLine("m", t, R"({"output":"12"})")})},
              false,
              "parse-incompatible"},
             {"user messages only", {lines({user})}, false, "no-token-data"},
             {"other lines only", {lines({R"({"type":"turn.begin"})", "garbage"})}, false, "no-token-data"},
             {"an empty log", {""}, false, "no-token-data"},
             {"every log unreadable",
              {lines({assistantLine("m", t)}), lines({usageLine(t)})},
              true,
              "source-locked"},
         }) {
        KimiHome home;
        std::vector<std::string> paths;
        for (std::size_t i = 0; i < c.logs.size(); ++i)
            paths.push_back(home.writeLog("session_" + std::to_string(i), c.logs[i]));
        KimiUsageAdapter adapter;
        // Must come before the reads are made to fail, because environment() replaces
        // home.recording with a new file system that has no failing paths.
        auto env = home.environment();
        if (c.failReads)
            for (const auto& path : paths)
                home.recording->fail(path);
        // "no-token-data" is not thrown: collect returns the fixed unsupported section, which is
        // compared as a whole.
        if (c.expected == "no-token-data")
            EXPECT_EQ(collect(adapter, env).section, KimiUsageAdapter::unsupportedSection()) << c.name;
        else
            EXPECT_EQ(failureCode(adapter, env), c.expected) << c.name;
    }
}

TEST(KimiUsageAdapterTest, AnUnreadableLogMakesASectionWithRecordsPartialAndIsTriedAgain) {
    KimiHome home;
    const auto t = secondsOf(kimiNow - hours(1));
    home.writeLog("session_a", lines({assistantLine("m1", t)}));
    const auto locked = home.writeLog("session_b", lines({assistantLine("m2", t)}));
    KimiUsageAdapter adapter;
    auto env = home.environment();
    home.recording->fail(locked);
    auto first = collect(adapter, env);
    EXPECT_EQ(first.section.status, kit::UsageAgentStatus::partial);
    EXPECT_EQ(first.section.errorCode, "truncated");
    EXPECT_EQ(requestsToday(first), 1);
    EXPECT_TRUE(adapter.cache()->state(locked)->unreadable);
    // A failed read leaves the offset alone, so nothing is lost when the log can be read again.
    EXPECT_EQ(adapter.cache()->state(locked)->offset, 0);

    // The log keeps its size and date, so the second run has to retry because the last read
    // failed, not because the file looks changed.
    home.recording->heal();
    auto second = collect(adapter, env);
    EXPECT_EQ(second.section.status, kit::UsageAgentStatus::ok);
    EXPECT_EQ(requestsToday(second), 2);

    // The cached records alone keep a later locked run from failing.
    home.appendLog(locked, lines({assistantLine("m3", t)}), kimiNow);
    // The append gave the log a new size and date, so this run does try to read it and meets the
    // failure. The records of m1 and m2 from earlier runs turn what would be source-locked into
    // partial.
    home.recording->fail(locked);
    EXPECT_EQ(collect(adapter, env).section.status, kit::UsageAgentStatus::partial);
}

TEST(KimiUsageAdapterTest, RecordsOlderThanTheCutoffDayAreNotReportedNorKept) {
    KimiHome home;
    const auto path = home.writeLog("session_a", lines({assistantLine("day20", secondsOf(kimiNow - days(20))),
                                                        assistantLine("day21", secondsOf(kimiNow - days(21))),
                                                        assistantLine("today", secondsOf(kimiNow))}));
    KimiUsageAdapter adapter;
    collect(adapter, home.environment());
    const auto states = adapter.cache()->allStates();
    ASSERT_EQ(states.at(0).appended.size(), 2u); // day21 was pruned as it was read

    auto count = [](const KimiUsageAdapter::Collected& collected) { return collected.records.size(); };
    // The cutoff day itself still counts: day20 falls on 2026-09-07 and day21 on the day before.
    EXPECT_EQ(count(KimiUsageAdapter::records(states, home.environment(), "2026-09-07")), 2u);
    // A day later the unchanged file is not read again, but its oldest record no longer counts.
    auto later = home.environment(kimiNow + days(1));
    collect(adapter, later);
    // The second environment() call put a new recorder in place, so this covers the later run
    // alone.
    EXPECT_TRUE(home.recording->takeReads().empty());
    EXPECT_EQ(adapter.cache()->state(path)->appended.size(), 2u);
    // An unchanged log is not pruned again, so day20 stays in the cache with two records in all;
    // the cutoff passed to records() is what keeps it out of the report.
    EXPECT_EQ(count(KimiUsageAdapter::records(adapter.cache()->allStates(), later, "2026-09-08")), 1u);
}

TEST(KimiUsageAdapterTest, ALineLongerThanOneReadDoesNotStopTheLog) {
    KimiHome home;
    const auto t = secondsOf(kimiNow - hours(3));
    const std::string path = home.writeLog("session_a", lines({assistantLine("m1", t)}), kimiNow - hours(3));
    KimiUsageAdapter adapter;
    auto env = home.environment();
    EXPECT_EQ(requestsToday(collect(adapter, env)), 1);

    // A 5 MiB tool output on one line, then another message.
    const std::string big = R"({"type":"tool.result","text":")" + std::string(5 * MiB, 'x') + "\"}";
    home.appendLog(path, lines({big, assistantLine("m2", t)}), kimiNow - hours(2));
    // The 4 MiB read after m1 lies wholly inside the long line and holds no line feed. The offset
    // must move on regardless, or each later run would read the same bytes again and never reach
    // m2.
    EXPECT_EQ(requestsToday(collect(adapter, env)), 1);
    auto last = collect(adapter, env);
    EXPECT_EQ(requestsToday(last), 2);
    EXPECT_EQ(adapter.cache()->state(path)->offset,
              static_cast<std::int64_t>(std::filesystem::file_size(path)));
    EXPECT_EQ(adapter.cache()->state(path)->badLines, 1); // the rest of the long line
}
