/*
 * Chooses the button and the pending request for a session, and prepares agent output for display.
 * pending turns approvals and an open question into one request, and buttons reads such a request
 * to tell handling an approval from replying. doneSummary prefers a file count and otherwise sends
 * the last line through redact, which tests word by word for paths and secret-like strings.
 */
#include "liveactivity/SessionActivityActions.hpp"

#include "kit/Localization/KitResources.hpp"
#include "kit/Models/ApprovalExplainer.hpp"
#include "platform/text/CharacterCategory.hpp"
#include "platform/text/Text.hpp"

namespace zentrova::activity {

using Phase = SessionActivityPhase;
namespace text = platform::text;

namespace {

// Punctuation stripped from both ends of a word before it is tested, so that quotes, brackets or a
// closing full stop do not hide a path.
constexpr std::u32string_view wrapping = U"`'\".,;:()[]{}";

bool isWrapping(char32_t c) {
    return wrapping.find(c) != std::u32string_view::npos;
}

bool looksLikePath(std::string_view core) {
    if (core.starts_with("/") || core.starts_with("~/") || core.starts_with("./") || core.starts_with("../"))
        return true;
    // Without a leading marker, a word needs a slash, a dot and at least seven characters:
    // "src/main.cpp" counts as a path, while "and/or" and "a/b.c" do not.
    return core.find('/') != std::string_view::npos && core.find('.') != std::string_view::npos &&
           text::characterCount(core) > 6;
}

} // namespace

std::vector<SessionActivityAction>
SessionActivityActions::buttons(Phase phase, const std::optional<SessionActivityPending>& pending) {
    using K = SessionActivityAction::Kind;
    switch (phase) {
    case Phase::needsYou:
        // A question, or no known request at all, leads to the reply button instead.
        if (pending && pending->isApproval())
            return {{K::handle, kit::KitResources::tr("去处理")}};
        return {{K::reply, kit::KitResources::tr("回复")}};
    case Phase::done:
        return {{K::review, kit::KitResources::tr("查看")}};
    default:
        return {{K::open, kit::KitResources::tr("打开")}};
    }
}

std::optional<SessionActivityPending>
SessionActivityActions::pending(std::string_view sessionId, const std::optional<std::string>& projectPath,
                                const std::vector<kit::ApprovalSummary>& approvals,
                                const std::optional<SessionActivityQuestion>& question) {
    // Points into the caller's vector, which outlives this call, so no approval is copied while
    // searching.
    const kit::ApprovalSummary* chosen = nullptr;
    for (const auto& approval : approvals)
        if (approval.sessionId == sessionId && approval.status == kit::ApprovalSummaryStatus::pending &&
            (chosen == nullptr || approval.createdAt > chosen->createdAt))
            chosen = &approval;
    // An approval takes precedence over an open question, which is considered only when no
    // approval of this session is pending.
    if (chosen != nullptr) {
        const auto explanation = kit::ApprovalExplainer::explain(
            chosen->agent, chosen->tool, chosen->arguments, chosen->argumentsSummary, projectPath);
        return SessionActivityPending::approval(chosen->id, explanation.risk);
    }
    if (question)
        return SessionActivityPending::question(question->communicationId);
    return std::nullopt;
}

bool SessionActivityText::isSecretLike(std::string_view word) {
    if (text::characterCount(word) < 24)
        return false;
    bool number = false;
    bool letter = false;
    for (const char32_t c : text::codePoints(word)) {
        const bool isLetter = text::isLetter(c);
        const bool isNumber = text::isNumber(c);
        // One character outside the permitted set settles the answer for the whole word.
        if (!isLetter && !isNumber && !text::isMark(c) &&
            std::u32string_view(U"-_+/=.").find(c) == std::u32string_view::npos)
            return false;
        number = number || isNumber;
        letter = letter || isLetter;
    }
    // Asking for both spares long plain words: "configuration-management" has 24 characters but no
    // number, so it is not secret-like.
    return number && letter;
}

std::string SessionActivityText::redact(std::string_view line) {
    std::string joined;
    for (const auto& word : text::split(line, text::isWhiteSpace)) {
        // The test sees the stripped core, but the whole word is replaced: "(/etc/hosts)," becomes
        // "…". Stripping turns "./run" into "/run", which still matches as a path.
        const std::string core = text::trim(word, isWrapping);
        const bool hide = looksLikePath(core) || isSecretLike(core);
        if (!joined.empty())
            joined += ' ';
        joined += hide ? std::string(text::ellipsis) : word;
    }
    // Shortening comes last, because a long token cut below 24 characters beforehand would no
    // longer be recognised.
    return SessionActivityState::clampStep(joined);
}

std::optional<std::string> SessionActivityText::doneSummary(std::int64_t fileCount,
                                                            const std::optional<std::string>& lastLine) {
    if (fileCount > 0)
        return kit::KitResources::tr("改了 %lld 个文件", {fileCount});
    if (!lastLine)
        return std::nullopt;
    // Tested after redaction, so a line with nothing left in it gives no summary instead of an
    // empty one.
    std::string redacted = redact(*lastLine);
    if (redacted.empty())
        return std::nullopt;
    return redacted;
}

} // namespace zentrova::activity
