/*
 * Checks that log lines are redacted, filtered and formatted, and that repeated failures are
 * written sparingly. Sinks and the signpost observer are set through static functions and shared
 * by the whole process, so each test that installs them also removes them. The file tests follow
 * one path: add a sink, log through a Logger, Signposter or RepeatedFailureLog, remove the sinks,
 * then read the file back.
 */
#include "platform/Log.hpp"

#include "platform/Files.hpp"
#include "platform/RepeatedFailureLog.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using namespace zentrova::platform;

TEST(RedactionTest, HidesBearerTokensAndSecretMembers) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Redaction keeps the text around a secret as it was, including the space after a colon. An
    // escaped quote does not end the value: a\"b is hidden whole, so no tail of it is left in the
    // line.
    const Case cases[] = {
        {"Authorization: Bearer abc.DEF-123_x", "Authorization: Bearer <redacted>"},
        {R"({"token":"t0k","name":"n"})", R"({"token":"<redacted>","name":"n"})"},
        {R"({"accessToken": "a\"b", "secret":"s"})",
         R"({"accessToken": "<redacted>", "secret":"<redacted>"})"},
        {R"({"publicKey":"pk"})", R"({"publicKey":"<redacted>"})"},
        {"nothing secret here", "nothing secret here"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Redaction::redact(c.in), c.out) << c.in;
    // A long credential or member is redacted without recursing once per character.
    const std::string longToken(200'000, 'a');
    EXPECT_EQ(Redaction::redact("Bearer " + longToken), "Bearer <redacted>");
    EXPECT_EQ(Redaction::redact(R"({"token":")" + longToken + R"("})"), R"({"token":"<redacted>"})");
    // A member too long for the matcher to search whole is never let through as searched.
    const std::string hugeToken(2'000'000, 'a');
    // Here the whole line is replaced, not just the member, since a search that could not finish
    // cannot tell which parts hold secrets.
    EXPECT_EQ(Redaction::redact(R"({"token":")" + hugeToken + R"("})"), Redaction::withheldLine);
}

TEST(LogTest, FileSinkGetsFormattedOwnerOnlyLines) {
    zentrova::testing::TempDir dir;
    auto path = dir / "area.log";
    // The sink's level is a lower bound: info lets the started line through and drops the debug
    // one.
    Log::addFileSink(path, LogLevel::info);
    Logger logger("dev.zentrova.mac", "daemon");
    logger.debug("hidden");
    logger.info("started");
    Log::removeAllFileSinks();
    auto text = Files::read(path).value_or("");
    EXPECT_EQ(text.find("hidden"), std::string::npos);
    EXPECT_NE(text.find("[dev.zentrova.mac:daemon] info: started\n"), std::string::npos);
    // The first 19 characters are skipped, so the comparison starts at the fraction of the second
    // and does not depend on how the date and time before it are shown.
    EXPECT_EQ(Log::formatLine(0, LogLevel::notice, "s", "c", "m").substr(19), ".000 [s:c] notice: m");
}

TEST(LogTest, SignpostIntervalsPairBeginAndEndUnderOneIdAndReachTheFileAsDebugLines) {
    zentrova::testing::TempDir dir;
    auto path = dir / "signposts.log";
    Log::addFileSink(path, LogLevel::debug);
    std::vector<Signposter::Record> records;
    Signposter::setObserver([&](const Signposter::Record& record) { records.push_back(record); });
    Signposter signposter("com.example.perf", "sync");
    auto outer = signposter.beginInterval("refreshAll");
    auto inner = signposter.beginInterval("syncSessionList");
    // The intervals are nested, so the records come as begin outer, begin inner, end inner, end
    // outer. The checks on records[2] and records[3] rely on this order.
    signposter.endInterval(inner);
    signposter.endInterval(outer);
    // The observer holds a reference to the local records, so it must be cleared before the test
    // returns. The interval after it adds no record but still reaches the file.
    Signposter::setObserver({});
    signposter.endInterval(signposter.beginInterval("unobserved"));
    Log::removeAllFileSinks();

    ASSERT_EQ(records.size(), 4u);
    EXPECT_NE(outer.id, inner.id);
    using Phase = Signposter::Record::Phase;
    EXPECT_EQ(records[0].phase, Phase::begin);
    EXPECT_EQ(records[0].name, "refreshAll");
    EXPECT_EQ(records[0].subsystem, "com.example.perf");
    EXPECT_EQ(records[0].category, "sync");
    EXPECT_EQ(records[2].phase, Phase::end);
    EXPECT_EQ(records[2].id, inner.id);
    EXPECT_EQ(records[3].id, outer.id);
    // The outer interval starts before the inner one and ends after it, so it cannot be the
    // shorter.
    EXPECT_GE(records[3].elapsed, records[2].elapsed);
    auto text = Files::read(path).value_or("");
    EXPECT_NE(
        text.find("[com.example.perf:sync] debug: begin refreshAll #" + std::to_string(outer.id) + "\n"),
        std::string::npos);
    EXPECT_NE(text.find("debug: end syncSessionList #" + std::to_string(inner.id) + " "), std::string::npos);
    EXPECT_NE(text.find("unobserved"), std::string::npos);
}

TEST(RepeatedFailureLogTest, WritesAFailureWhenItBeginsOrChangesCauseAndAgainAfterItWorked) {
    zentrova::testing::TempDir dir;
    auto path = dir / "failures.log";
    Log::addFileSink(path, LogLevel::info);
    RepeatedFailureLog failures(Logger("dev.zentrova.mac", "sync"));
    failures.failed("saving the cursor", "disk");
    failures.failed("saving the cursor", "disk");   // the same failure again: nothing new
    failures.failed("reading the cursor", "disk");  // another operation
    failures.failed("saving the cursor", "locked"); // another cause
    // A success forgets the last cause, so the same "locked" failure is news again on the next
    // line.
    failures.succeeded("saving the cursor");
    failures.failed("saving the cursor", "locked"); // failing again after it worked
    try {
        throw std::runtime_error("text that may quote the relay");
    } catch (...) {
        // Called inside the handler because it reads the exception in flight. It writes the type's
        // name and leaves out the message, which may quote data that does not belong in a log.
        failures.failedWithCurrent("sending");
    }
    Log::removeAllFileSinks();
    const auto text = Files::read(path).value_or("");
    std::vector<std::string> lines;
    // Cuts each line down to what follows "error: ", which is 7 characters long, so the comparison
    // is free of timestamps and logger names.
    for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(text.substr(text.find("error: ", at) + 7, end - text.find("error: ", at) - 7));
    // Six failures give five lines: the second "disk" failure while saving repeats the one before
    // it.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "saving the cursor failed (disk)",
                         "reading the cursor failed (disk)",
                         "saving the cursor failed (locked)",
                         "saving the cursor failed (locked)",
                         "sending failed (std::runtime_error)",
                     }));
}
