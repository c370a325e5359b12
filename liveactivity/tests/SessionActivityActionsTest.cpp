/*
 * Checks which button a session activity offers, which pending request it shows, and how free text
 * is redacted before display. The pending request is picked from a list of approvals with a
 * question as fallback, and that result, together with the phase, decides the button. Text passes
 * through redact, which relies on word shape, and doneSummary uses the same redaction when it has
 * no file count to show.
 */
#include "liveactivity/SessionActivityActions.hpp"

#include "kit/Localization/KitResources.hpp"

#include <gtest/gtest.h>

using namespace zentrova::activity;
using namespace zentrova::kit;
using Phase = SessionActivityPhase;
using K = SessionActivityAction::Kind;

TEST(SessionActivityActionsTest, OneButtonPerPhase) {
    // The same approval is used for needsYou and for done: it yields a handle button only in
    // needsYou, so the phase is weighed before the request.
    const auto approval = SessionActivityPending::approval("a", ApprovalExplanation::Risk::normal);
    struct Case {
        Phase phase;
        std::optional<SessionActivityPending> pending;
        K kind;
        const char* title;
    };
    const Case cases[] = {{Phase::needsYou, approval, K::handle, "去处理"},
                          {Phase::needsYou, SessionActivityPending::question("q"), K::reply, "回复"},
                          {Phase::needsYou, std::nullopt, K::reply, "回复"},
                          {Phase::done, approval, K::review, "查看"},
                          {Phase::error, std::nullopt, K::open, "打开"},
                          {Phase::thinking, std::nullopt, K::open, "打开"}};
    for (const auto& c : cases) {
        const auto buttons = SessionActivityActions::buttons(c.phase, c.pending);
        ASSERT_EQ(buttons.size(), 1u);
        EXPECT_EQ(buttons[0], (SessionActivityAction{c.kind, KitResources::tr(c.title)}));
    }
}

TEST(SessionActivityActionsTest, TheNewestPendingApprovalWinsOverAQuestion) {
    const auto approval = [](std::string id, std::string session, std::int64_t at,
                             ApprovalSummaryStatus status, std::string tool = "Read") {
        ApprovalSummary a;
        a.id = std::move(id);
        a.sessionId = std::move(session);
        a.agent = SyncAgent::claude;
        a.tool = std::move(tool);
        a.argumentsSummary = "rm -rf /";
        a.createdAt = at;
        a.status = status;
        return a;
    };
    const SessionActivityQuestion question{"q1"};
    // For session s, "old" loses on time, "later" is already approved and "other" belongs to t.
    // "first" and "second" tie at 5, and the earlier one in the list wins.
    const std::vector<ApprovalSummary> approvals{approval("old", "s", 1, ApprovalSummaryStatus::pending),
                                                 approval("first", "s", 5, ApprovalSummaryStatus::pending),
                                                 approval("second", "s", 5, ApprovalSummaryStatus::pending),
                                                 approval("later", "s", 9, ApprovalSummaryStatus::approved),
                                                 approval("other", "t", 9, ApprovalSummaryStatus::pending)};
    const auto chosen = SessionActivityActions::pending("s", std::nullopt, approvals, question);
    ASSERT_TRUE(chosen && chosen->isApproval());
    EXPECT_EQ(chosen->requestId(), "first");
    // Session u has no approval of its own, so the question is used; without a question the result
    // is empty.
    EXPECT_EQ(SessionActivityActions::pending("u", std::nullopt, approvals, question),
              SessionActivityPending::question("q1"));
    EXPECT_EQ(SessionActivityActions::pending("u", std::nullopt, approvals, std::nullopt), std::nullopt);
}

TEST(SessionActivityActionsTest, RedactionHidesPathsAndSecrets) {
    struct Case {
        const char* in;
        std::string out;
    };
    // Redaction replaces a whole word, including brackets and punctuation around it, as
    // "(./build/log.txt)." shows. Near misses stay: src/app has no file extension, and a/b.c stays
    // although ab/c.de is hidden. The 30-character token is hidden when bare or in quotes, but a
    // trailing "!" leaves it readable. Thirty letters without a digit also stay. Blank input gives
    // an empty string.
    const Case cases[] = {
        {"edited /Users/me/app/notes.md ok", "edited \u2026 ok"},
        {"see (./build/log.txt).", "see \u2026"},
        {"version 1.2.3", "version 1.2.3"},
        {"in src/app now", "in src/app now"},
        {"a/b.c stays", "a/b.c stays"},
        {"ab/c.de hidden", "\u2026 hidden"},
        {"~/x and ../y", "\u2026 and \u2026"},
        {"token 0123456789abcdef0123456789abcd!", "token 0123456789abcdef0123456789abcd!"},
        {"token 0123456789abcdef0123456789abcd", "token \u2026"},
        {"key \"QWxhZGRpbjpvcGVuIHNlc2FtZTEyMw==\"", "key \u2026"},
        {"word abcdefghijklmnopqrstuvwxyzabcd", "word abcdefghijklmnopqrstuvwxyzabcd"},
        {"  \n ", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SessionActivityText::redact(c.in), c.out) << c.in;
    const std::string longLine(60, 'a');
    // The limit is 40 characters with the ellipsis included: 2 for "x ", 37 letters and 1 for the
    // ellipsis. The long word has no digits, so it is cut as text and not hidden as a secret.
    EXPECT_EQ(SessionActivityText::redact("x " + longLine), "x " + std::string(37, 'a') + "\u2026");

    EXPECT_FALSE(SessionActivityText::isSecretLike("a1"));
    // These 25 characters mix letters, digits and separators and count as a secret. "a1" has the
    // mix but is short, and 24 digits are long enough to look suspicious but contain no letter.
    EXPECT_TRUE(SessionActivityText::isSecretLike("abc123-def456_ghi789+jkl0"));
    EXPECT_FALSE(SessionActivityText::isSecretLike("123456789012345678901234"));

    // A positive file count wins and the text is ignored. With zero or a negative count the text
    // is used, and blank or absent text gives no summary.
    EXPECT_EQ(SessionActivityText::doneSummary(3, "anything"),
              KitResources::tr("改了 %lld 个文件", {std::int64_t{3}}));
    EXPECT_EQ(SessionActivityText::doneSummary(0, std::nullopt), std::nullopt);
    EXPECT_EQ(SessionActivityText::doneSummary(-2, " \n "), std::nullopt);
    // The fallback text is redacted too, so the path does not reach the summary.
    EXPECT_EQ(SessionActivityText::doneSummary(0, "wrote /etc/hosts"), "wrote \u2026");
}
