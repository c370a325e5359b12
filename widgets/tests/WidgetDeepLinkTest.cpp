/*
 * Checks links in both directions: text is parsed into a link or refused, and links built by the
 * factories are written as text and parsed again. The last test covers the agent lists used by
 * intents, where one function narrows the installed agents and another finds agents by free text.
 * The tests share no state.
 */
#include "widgets/WidgetDeepLink.hpp"

#include <gtest/gtest.h>

namespace zentrova::widgets {
namespace {

using Kind = WidgetDeepLink::Kind;

TEST(WidgetDeepLinkTest, ParsesEachFormAndRefusesTheRest) {
    // Both query items must reach these fields for the row with assistant=main&tab=chat to pass.
    domain::ZentDeepTarget chat;
    chat.assistant = "main";
    chat.tab = domain::ZentDeepTarget::Tab::chat;
    // Scheme and host ignore case, but the word after a session id does not, so Say falls back to
    // the plain session link. Home, tasks and new-task ignore whatever follows, while zent refuses
    // a path, port, user or unknown query item. A machine id is decoded twice: a%2520b becomes
    // a%20b and then "a b", whereas a%25 becomes a lone percent sign that the second pass cannot
    // decode.
    const std::vector<std::pair<const char*, std::optional<WidgetDeepLink>>> rows = {
        {"ZENTROVA://WAITING", WidgetDeepLink::of(Kind::waiting)},
        {"zentrova://tasks?x=1", WidgetDeepLink::of(Kind::tasks)},
        {"zentrova://new-task", WidgetDeepLink::of(Kind::newTask)},
        {"zentrova://NewTask/extra", WidgetDeepLink::of(Kind::newTask)},
        {"zentrova://home/anything", WidgetDeepLink::of(Kind::home)},
        {"zentrova:///", WidgetDeepLink::of(Kind::home)},
        {"zentrova:", WidgetDeepLink::of(Kind::home)},
        {"other://home", std::nullopt},
        {"zentrova://elsewhere", std::nullopt},
        {"zentrova://computer/m1", WidgetDeepLink::machine("m1")},
        {"zentrova://machine/m1/more", WidgetDeepLink::machine("m1")},
        {"zentrova://machine", std::nullopt},
        {"zentrova://machine/", std::nullopt},
        {"zentrova://machine/a%2520b", WidgetDeepLink::machine("a b")},
        {"zentrova://machine/a%25", std::nullopt},
        {"zentrova://machine/a b", std::nullopt},
        {"zentrova://Session/abc/Say", WidgetDeepLink::session("abc")},
        {"zentrova://session/s1/approval", WidgetDeepLink::session("s1")},
        {"zentrova://session/s1/approval/a1/extra", WidgetDeepLink::approval("s1", "a1")},
        {"zentrova://session/s1/say/x", WidgetDeepLink::sessionSay("s1")},
        {"zentrova://session//s1", WidgetDeepLink::session("s1")},
        {"zentrova://zent", WidgetDeepLink::of(Kind::zent)},
        {"zentrova://zent/", WidgetDeepLink::of(Kind::zent)},
        {"zentrova://zent/chat", std::nullopt},
        {"zentrova://zent:8080", std::nullopt},
        {"zentrova://me@zent", std::nullopt},
        {"zentrova://zent?", WidgetDeepLink::of(Kind::zent)},
        {"zentrova://zent?assistant=main&tab=chat", WidgetDeepLink::zentTarget(chat)},
        {"zentrova://zent?tab=nowhere", std::nullopt},
        {"zentrova://zent?other=1", std::nullopt},
    };
    for (const auto& [url, expected] : rows) {
        // All rows share one assertion, so the trace is what names the failing link.
        SCOPED_TRACE(url);
        EXPECT_EQ(WidgetDeepLink::parse(url), expected);
    }
}

TEST(WidgetDeepLinkTest, BuiltLinksParseBack) {
    domain::ZentDeepTarget tab;
    tab.tab = domain::ZentDeepTarget::Tab::computer;
    // The ids hold characters that would otherwise end or split a link, such as a space, ?, #, :
    // and @, plus non-ASCII text.
    const std::vector<WidgetDeepLink> links = {
        WidgetDeepLink::of(Kind::home),      WidgetDeepLink::of(Kind::waiting),
        WidgetDeepLink::of(Kind::tasks),     WidgetDeepLink::of(Kind::newTask),
        WidgetDeepLink::of(Kind::zent),      WidgetDeepLink::zentTarget(tab),
        WidgetDeepLink::machine("m 1?#"),    WidgetDeepLink::session("会话-1"),
        WidgetDeepLink::sessionSay("s:1@x"), WidgetDeepLink::approval("s1", "req 9"),
    };
    for (const auto& link : links) {
        SCOPED_TRACE(link.url());
        EXPECT_EQ(WidgetDeepLink::parse(link.url()), link);
    }
    EXPECT_EQ(WidgetDeepLink::machine("m 1?#").url(), "zentrova://machine/m%201%3F%23");
    // A slash in an id is written as it stands, unlike the space, ? and # above.
    EXPECT_EQ(WidgetDeepLink::sessionSay("a/b").url(), "zentrova://session/a/b/say");
    EXPECT_EQ(WidgetDeepLink::zentTarget({}).url(), "zentrova://zent");
    // A target with nothing set writes no query, so it reads back as the plain zent link.
    EXPECT_EQ(WidgetDeepLink::parse(WidgetDeepLink::zentTarget({}).url()), WidgetDeepLink::of(Kind::zent));
    EXPECT_EQ(WidgetDeepLink::zentTarget(tab).url(), "zentrova://zent?tab=computer");
}

TEST(WidgetDeepLinkTest, IntentOffersAndMatching) {
    const std::vector<WidgetIntentAgentOffer> installed = {
        {" Claude ", "Claude Code"}, {"codex", " "},   {"claude", "Second"},
        {"kimi", "Kimi Code"},       {"", "Nameless"}, {"gemini", "Gemini"}};
    // The result follows the order of this second list, not the installed one. Ids are trimmed and
    // lower-cased, the first claude wins over the second, and a blank name gives way to the id.
    const auto offers = WidgetIntentAgentResolver::offers(installed, {"codex", "kimi", "claude", "dsh"});
    const std::vector<WidgetIntentAgentOffer> expected = {
        {"codex", "codex"}, {"kimi", "Kimi Code"}, {"claude", "Claude Code"}};
    EXPECT_EQ(offers, expected);

    const std::vector<WidgetIntentAgentOffer> list = {
        {"claude", "Claude Code"}, {"kimi", "Kimi Code"}, {"helper", "Code Helper"}};
    using Result = std::vector<WidgetIntentAgentOffer>;
    // Case, outer blanks and the kind of inner blank do not matter: this becomes "claude code".
    EXPECT_EQ(WidgetIntentAgentResolver::match(" claude\tCODE ", list), Result{list[0]});
    EXPECT_EQ(WidgetIntentAgentResolver::match("HELPER", list), Result{list[2]});
    EXPECT_EQ(WidgetIntentAgentResolver::match("de co", list), Result{list[0]});
    EXPECT_EQ(WidgetIntentAgentResolver::match("ode", list), (Result{list[0], list[1], list[2]}));
    EXPECT_EQ(WidgetIntentAgentResolver::match("i c", list), Result{list[1]});
    // Blank text, the ideographic space included, must match nothing; as an empty substring it
    // would match each name.
    EXPECT_TRUE(WidgetIntentAgentResolver::match(" \n\u3000", list).empty());
    EXPECT_TRUE(WidgetIntentAgentResolver::match("gemini", list).empty());
}

} // namespace
} // namespace zentrova::widgets
