/*
 * Runs SessionListClassifier over a table of session facts and checks the resulting class,
 * including the reason attached to a background class. Many cases make two rules compete, so the
 * table fixes their precedence as well as their results. A second test covers which reasons count
 * as guesses and how classes compare.
 */
#include "domain/SessionListClassifier.hpp"

#include <gtest/gtest.h>

using namespace zentrova::domain;

TEST(SessionListClassifierTest, ClassifiesByFirstMatchingRule) {
    using C = SessionListClass;
    struct Case {
        const char* name;
        SessionListFacts facts;
        SessionListClass expected;
    };
    // An absent number and a zero mean different things: seq 0 without a user count is classified
    // as empty, while no numbers at all is normal.
    auto facts = [](std::optional<std::string> reason, std::optional<std::int64_t> seq,
                    std::optional<std::int64_t> users) {
        SessionListFacts f;
        f.backgroundReason = std::move(reason);
        f.messageSeq = seq;
        f.userMessageCount = users;
        return f;
    };
    auto with = [](SessionListFacts f, auto set) {
        set(f);
        return f;
    };
    // A guessed reason gives way once there are two user messages: "temp-dir" with 2 is normal,
    // with 1 it is background. "headless" is no guess and holds even with 30.
    const std::vector<Case> cases{
        {"needs user beats a declared reason", with(facts("cron", 0, 0), [](auto& f) { f.needsUser = true; }),
         C::normal()},
        {"guessed reason, two user messages", facts("temp-dir", 9, 2), C::normal()},
        {"guessed reason, one user message", facts("temp-dir", 9, 1), C::background("temp-dir")},
        {"guessed reason, no count", facts("single-run", std::nullopt, std::nullopt),
         C::background("single-run")},
        {"declared reason is never overruled", facts("headless", 40, 30), C::background("headless")},
        {"declared reason beats activity", with(facts("ci", 1, 1), [](auto& f) { f.active = true; }),
         C::background("ci")},
        {"empty reason", facts("", std::nullopt, std::nullopt), C::background("background")},
        {"user count 0 beats seq", facts(std::nullopt, 5, 0), C::empty()},
        {"seq 0 without user count", facts(std::nullopt, 0, std::nullopt), C::empty()},
        {"no counts", facts(std::nullopt, std::nullopt, std::nullopt), C::normal()},
        {"user text with zero counts", with(facts(std::nullopt, 0, 0), [](auto& f) { f.hasUserText = true; }),
         C::normal()},
        {"thinking", with(facts(std::nullopt, 0, 0), [](auto& f) { f.isThinking = true; }), C::normal()},
        {"some messages", facts(std::nullopt, 3, std::nullopt), C::normal()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SessionListClassifier::classify(c.facts), c.expected) << c.name;
}

TEST(SessionListClassifierTest, InferredReasonsAreTheTwoGuesses) {
    EXPECT_TRUE(SessionListClassifier::isInferredBackground("temp-dir"));
    EXPECT_TRUE(SessionListClassifier::isInferredBackground("single-run"));
    // The comparison is case-sensitive.
    EXPECT_FALSE(SessionListClassifier::isInferredBackground("Temp-Dir"));
    EXPECT_FALSE(SessionListClassifier::isInferredBackground(std::nullopt));
    EXPECT_TRUE(SessionListClass::normal().isNormal());
    EXPECT_FALSE(SessionListClass::background("x").isNormal());
    // Equality includes the reason, so the table above would also catch a background class with
    // the wrong one.
    EXPECT_NE(SessionListClass::background("x"), SessionListClass::background("y"));
}
