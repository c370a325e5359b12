/*
 * Tests how answer bytes are decoded, first the envelope by itself and then the result types
 * listed in the shared fixtures. Each fixture case brings a decoder, possibly a rewriter, and
 * lists of the paths that tolerate bad values, so a case added there is tested without a change
 * here. One test checks that a good answer survives reading and writing; the other damages it path
 * by path and checks that decoding either works or fails with JsonError.
 */
#include "zent/ZentClient.hpp"

#include "ZentAnswerFixtures.hpp"

#include <gtest/gtest.h>

#include <random>
#include <set>

using namespace zentrova::domain;
using namespace zentrova::zent;
using namespace zentrova::zent::fixtures;
using zentrova::platform::Json;
using zentrova::platform::JsonError;

namespace {

// Returns the client error that decoding must raise. If decoding succeeds, it records a failure
// but still returns a value so the caller can go on; another exception type escapes and fails the
// test.
ZentClientError clientError(std::string_view bytes) {
    try {
        (void)ZentClient::decode<ZentSessionRenameResult>(bytes);
    } catch (const ZentClientError& error) {
        return error;
    }
    ADD_FAILURE() << "decoded: " << bytes;
    return ZentClientError::malformedResponse();
}

std::set<std::string> keysOf(const Json& object) {
    std::set<std::string> keys;
    for (const auto& [key, value] : object.items())
        keys.insert(key);
    return keys;
}

} // namespace

TEST(ZentClientTest, TheEnvelopeSplitsResultsFailuresAndMalformedAnswers) {
    // The unknown key extra is ignored, and ok need not come first.
    EXPECT_EQ(
        ZentClient::decode<ZentSessionRenameResult>(R"({"title":"T","ok":true,"extra":[1],"sessionId":"s"})"),
        (ZentSessionRenameResult{"s", "T"}));

    struct Case {
        const char* answer;
        std::optional<ZentRpcFailure> failure; // none: malformed
    };
    // A stated code is kept even when it is as unfamiliar as brand-new, and message is preferred
    // to error as long as it is a string. In an ok answer, a null title fails like a missing one.
    const Case cases[] = {
        {R"({"ok":false,"error":"boom"})", ZentRpcFailure{"internal", "boom"}},
        {R"({"code":"zent-disabled","message":"off","error":"other"})",
         ZentRpcFailure{"zent-disabled", "off"}},
        {R"({"ok":false,"code":"brand-new","message":7,"error":"kept"})",
         ZentRpcFailure{"brand-new", "kept"}},
        {R"({"ok":false,"code":3,"message":null})", ZentRpcFailure{"internal", ""}},
        {R"({"ok":"true","sessionId":"s","title":"T"})", ZentRpcFailure{"internal", ""}},
        {R"({})", ZentRpcFailure{"internal", ""}},
        {R"([{"ok":true}])", std::nullopt},
        {"not json", std::nullopt},
        {"", std::nullopt},
        {R"("ok")", std::nullopt},
        {R"({"ok":true,"sessionId":"s"})", std::nullopt},
        {R"({"ok":true,"sessionId":"s","title":null})", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        ZentClientError error = clientError(c.answer);
        if (c.failure) {
            EXPECT_EQ(error, ZentClientError::rpc(*c.failure));
        } else {
            EXPECT_EQ(error, ZentClientError::malformedResponse());
        }
    }
    // The computer's message stays out of the error's own text.
    EXPECT_EQ(
        std::string(clientError(R"({"code":"timeout","message":"secret detail"})").what()).find("secret"),
        std::string::npos);
}

TEST(ZentClientTest, EveryFixtureAnswerReadsAndWritesBackItsOwnKeys) {
    for (const auto& c : zentAnswerCases()) {
        SCOPED_TRACE(c.file);
        std::string text = zentFixtureText(c.file);
        ASSERT_FALSE(text.empty());
        Json answer = zentrova::platform::json::parse(text);
        ASSERT_NO_THROW(c.decode(answer));
        // A case without a rewriter is checked for reading only.
        if (!c.rewrite)
            continue;
        auto written = c.rewrite(answer);
        ASSERT_TRUE(written.has_value()) << "value changed on the way back";
        std::set<std::string> expected = keysOf(answer);
        // The written value carries neither ok nor daemonBuild, so both leave the expected set.
        expected.erase("ok");
        expected.erase("daemonBuild");
        if (c.file == "zent-status-minimal")
            expected.insert({"assistants", "maxAssistants"}); // defaults are always written
        EXPECT_EQ(keysOf(*written), expected);
    }
}

// Each key of each fixture is dropped, nulled, given another type, and each word is changed: nothing
// but the decoders' own error may come out, a required key fails the whole value, a forgiving one not.
TEST(ZentClientTest, MutatedFixturesFailWholeOrReadNeverCrash) {
    // The fixed seed gives the same draws on each run, so a failure can be repeated. Each path
    // takes one draw, so a changed fixture shifts the later ones.
    std::mt19937 rng(20261227);
    const Json otherTypes[] = {Json(1.5), Json("x"), Json::array(), Json::object(), Json(true), Json(-1)};
    for (const auto& c : zentAnswerCases()) {
        SCOPED_TRACE(c.file);
        Json answer = zentrova::platform::json::parse(zentFixtureText(c.file));
        std::vector<Json::json_pointer> paths;
        Json flat = answer.flatten();
        for (const auto& [path, value] : flat.items()) {
            Json::json_pointer pointer(path);
            // Adds each leaf and its parents, so whole containers are damaged too: /a/b adds /a/b
            // and /a, and the empty root pointer ends the loop. A container is listed once for
            // each leaf below it and so gets several retyping draws.
            for (auto p = pointer; !p.empty(); p = p.parent_pointer())
                paths.push_back(p);
        }
        // Only JsonError counts as a refusal; another exception leaves the lambda and fails the
        // test.
        auto attempt = [&](const Json& mutated) -> bool {
            try {
                c.decode(mutated);
                return true;
            } catch (const JsonError&) {
                return false;
            }
        };
        for (const auto& path : paths) {
            // Reduces the path to its first key, so /a/b/0 becomes a, which is the form the
            // forgiving list is searched for.
            std::string top = path.to_string().substr(1);
            top = top.substr(0, top.find('/'));
            bool topLevel = path.parent_pointer().empty();
            bool forgiving = std::find(c.forgiving.begin(), c.forgiving.end(), top) != c.forgiving.end() ||
                             top == "ok" || top == "daemonBuild";

            Json dropped = answer;
            // The parent's type picks the erase: by key in an object, by index in an array.
            dropped[path.parent_pointer()].is_object()
                ? (void)dropped[path.parent_pointer()].erase(path.back())
                : (void)dropped[path.parent_pointer()].erase(std::stoul(path.back()));
            Json nulled = answer;
            nulled[path] = nullptr;
            bool readDropped = attempt(dropped);
            bool readNulled = attempt(nulled);
            // A required key must fail both when absent and when null. A nested path that is not
            // lenient may go either way.
            if (topLevel && !forgiving) {
                EXPECT_FALSE(readDropped) << "dropped " << path.to_string();
                EXPECT_FALSE(readNulled) << "nulled " << path.to_string();
            }
            bool lenient = underAny(path.to_string(), c.lenient);
            // A path under lenientValues must survive a wrong value but need not survive being
            // dropped; one under lenient must survive both.
            bool lenientValue = lenient || underAny(path.to_string(), c.lenientValues);
            if ((topLevel && forgiving) || lenient) {
                EXPECT_TRUE(readDropped) << "dropped " << path.to_string();
            }
            if ((topLevel && forgiving) || lenientValue) {
                EXPECT_TRUE(readNulled) << "nulled " << path.to_string();
            }
            Json retyped = answer;
            // The drawn type can match the original one, so a successful read is no failure here,
            // and only lenient values carry a demand.
            retyped[path] = otherTypes[rng() % std::size(otherTypes)];
            bool readRetyped = attempt(retyped);
            if (lenientValue) {
                EXPECT_TRUE(readRetyped) << "retyped " << path.to_string();
            }
            if (answer[path].is_string()) {
                Json reworded = answer;
                std::string word = answer[path].get<std::string>();
                // Changes the word just enough to miss an exact match, by adding a space at the
                // end or turning an empty word into Q.
                reworded[path] = word.empty() ? std::string("Q") : word + " ";
                // The attempt stands first so that it runs even where both outcomes are accepted,
                // which lets an unexpected exception surface.
                EXPECT_TRUE(attempt(reworded) || !lenientValue) << "reworded " << path.to_string();
                reworded[path] =
                    word.empty() ? std::string("q")
                                 : std::string(1, static_cast<char>(std::toupper(word[0]))) + word.substr(1);
                EXPECT_TRUE(attempt(reworded) || !lenientValue) << "reworded " << path.to_string();
            }
        }
    }
}
