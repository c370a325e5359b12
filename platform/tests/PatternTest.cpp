/*
 * Checks how Pattern compiles, searches, reports offsets and groups, replaces, and behaves when
 * shared between threads. Most tests build their patterns locally and compare results with literal
 * values; the threaded one shares a single static pattern and counts mismatches. Inputs hold
 * non-ASCII text, so byte positions, UTF-16 positions and character classes can't pass by treating
 * a byte as a character.
 */
#include "platform/text/Pattern.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using zentrova::platform::text::Pattern;

namespace {

TEST(PatternTest, APatternThatDoesNotCompileNeverMatches) {
    for (const char* source : {"(", "[a-", "a{2,1}", "(?<name"}) {
        Pattern broken(source);
        EXPECT_FALSE(broken.isValid()) << source;
        // The subject contains "(" and "[a-" as plain text, so falling back to a literal search
        // would show up here.
        EXPECT_FALSE(broken.find("(([a-"));
        EXPECT_EQ(broken.firstMatch("(([a-"), std::nullopt);
        EXPECT_TRUE(broken.allMatches("(([a-").empty());
        EXPECT_EQ(broken.replaceAll("(([a-", "x"), "(([a-");
    }
    // An empty source compiles, so validity can't be judged by whether the source is empty.
    EXPECT_TRUE(Pattern("").isValid());
}

TEST(PatternTest, ClassesAndAnchorsFollowUnicodeAndTheWholeText) {
    EXPECT_TRUE(Pattern(R"(^\w+$)").find("\u00E9t\u00E9"));
    EXPECT_TRUE(Pattern(R"(^\w+$)").find("\u4E2D\u6587"));
    EXPECT_TRUE(Pattern(R"(a\sb)").find("a\u3000b"));
    EXPECT_TRUE(Pattern(R"(\bcaf\u00E9\b)").find("un caf\u00E9 noir"));
    // The é counts as a word character, so there is no boundary between "f" and it.
    EXPECT_FALSE(Pattern(R"(\bcaf\b)").find("caf\u00E9"));
    // "^" and "$" belong to the whole text, not to its lines.
    EXPECT_FALSE(Pattern("^b").find("a\nb"));
    EXPECT_FALSE(Pattern("a$").find("a\nb"));
    EXPECT_TRUE(Pattern("(?m)^b").find("a\nb"));
    // The second argument makes matching ignore case, beyond ASCII too; the next line shows the
    // default.
    EXPECT_TRUE(Pattern("\u00C9T\u00C9", true).find("\u00E9t\u00E9"));
    EXPECT_FALSE(Pattern("\u00C9T\u00C9").find("\u00E9t\u00E9"));
}

TEST(PatternTest, MatchesReportUTF8AndUTF16OffsetsAndGroups) {
    Pattern digits(R"((\d)(x)?(\d*))");
    auto matches = digits.allMatches("\U0001F600\u00E91 ab22");
    ASSERT_EQ(matches.size(), 2u);
    EXPECT_EQ(matches[0].text, "1");
    EXPECT_EQ(matches[0].start, 6u); // four bytes of the emoji and two of the é
    EXPECT_EQ(matches[0].end, 7u);
    EXPECT_EQ(matches[0].utf16Start, 3u); // a surrogate pair and one unit
    EXPECT_EQ(matches[1].text, "22");
    EXPECT_EQ(matches[1].start, 10u);
    EXPECT_EQ(matches[1].end, 12u);
    EXPECT_EQ(matches[1].utf16Start, 7u);
    // Groups exclude the whole match: index 0 holds what $1 would insert.
    ASSERT_EQ(matches[1].groups.size(), 3u);
    EXPECT_EQ(matches[1].groups[0], "2");
    EXPECT_EQ(matches[1].groups[1], std::nullopt); // the group took no part
    EXPECT_EQ(matches[1].groups[2], "2");

    EXPECT_EQ(digits.firstMatch("none"), std::nullopt);
    EXPECT_EQ(digits.firstMatch("a7")->text, "7");
}

TEST(PatternTest, ReplaceAllInsertsGroups) {
    Pattern tag(R"(<(\w+)>)");
    EXPECT_EQ(tag.replaceAll("<b>bold<i>", "[$1]"), "[b]bold[i]");
    EXPECT_EQ(tag.replaceAll("no tags", "[$1]"), "no tags");
    EXPECT_EQ(Pattern(R"(\s+)").replaceAll("a \u3000\n b", " "), "a b");

    // A run of rules: each sees what the ones before it left; one that does not compile changes
    // nothing and the run goes on.
    Pattern word(R"(\bcat\b)"), doubled(R"(dog dog)"), broken("(([a-"), accent(R"(\u00e9)");
    // "cat cat" becomes "dog dog", which only then matches the doubled rule; $0 is the whole
    // match, giving "dog dogs". The null pattern is skipped like the broken one. Rules hold
    // pointers, so the patterns must outlive them.
    const std::vector<Pattern::Rule> rules{
        {&word, "dog"}, {&broken, "x"}, {&doubled, "$0s"}, {&accent, "e"}, {nullptr, "y"}};
    EXPECT_EQ(Pattern::replaceEach("cat cat caf\u00e9 \u6587", rules), "dog dogs cafe \u6587");
    EXPECT_EQ(Pattern::replaceEach("nothing here", rules), "nothing here");
    EXPECT_EQ(Pattern::replaceEach("cat", {}), "cat");
}

TEST(PatternTest, OnePatternServesManyThreadsFromItsFirstUse) {
    // A lazily made shared pattern, first touched by every thread at once.
    auto shared = []() -> const Pattern& {
        static const Pattern pattern(R"((\p{L}+)-(\d+))");
        return pattern;
    };
    // Holds the workers back until all eight exist, so that their first calls overlap.
    std::atomic<bool> go{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            while (!go.load())
                std::this_thread::yield();
            // For t = 3 the input is "été-3 x-4": two matches, the first with "3" as its second
            // group, and "3 4" after replacing with $2.
            const std::string input = "\u00E9t\u00E9-" + std::to_string(t) + " x-" + std::to_string(t + 1);
            for (int i = 0; i < 200; ++i) {
                auto all = shared().allMatches(input);
                // The size is tested first, so all[0] is read only when it exists.
                if (all.size() != 2 || all[0].groups[1] != std::to_string(t) ||
                    shared().replaceAll(input, "$2") != std::to_string(t) + " " + std::to_string(t + 1))
                    ++wrong;
            }
        });
    go = true;
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace
