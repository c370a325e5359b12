/*
 * Sorts one transcript text into a compact row, a human message or something hidden. The
 * classification tests a trimmed view, first by its opening and then, for machine-made texts only,
 * by tags anywhere in it. The row builders pull a single line out of the markup, fall back to a
 * fixed localised text when there is none, and keep the untrimmed message in the row. No state is
 * held between calls.
 */
#include "kit/Messages/HarnessMessageClassifier.hpp"

#include "kit/Localization/KitResources.hpp"
#include "platform/text/Text.hpp"
#include "platform/text/TrimView.hpp"

#include <algorithm>
#include <array>

namespace zentrova::kit {

namespace {

namespace text = platform::text;

constexpr std::array<std::string_view, 9> hookEvents = {"PreToolUse",   "PostToolUse",  "UserPromptSubmit",
                                                        "SessionStart", "SessionEnd",   "Stop",
                                                        "SubagentStop", "Notification", "PreCompact"};
constexpr std::array<std::string_view, 4> hookOutcomes = {"success", "error", "failed", "blocking"};
constexpr std::array<std::string_view, 2> agentMessageOpeners = {"<agent-message", "<cross-session-message"};

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

template <std::size_t N>
bool oneOf(const std::array<std::string_view, N>& table, std::string_view word) {
    return std::find(table.begin(), table.end(), word) != table.end();
}

std::string_view trimmed(std::string_view value) {
    return text::trimView(value, text::isSpaceOrNewline);
}

} // namespace

HarnessMessageClassification HarnessMessageClassifier::classify(std::string_view message,
                                                                const std::optional<std::string>& origin,
                                                                bool isMeta) {
    const std::string_view body = trimmed(message);
    // A missing origin does not make a text machine-made, but a present one does unless it reads
    // exactly "human" after trimming; an empty origin therefore counts as machine-made.
    const bool machineMade = isMeta || (origin && trimmed(*origin) != "human");
    const bool hasAgentOpener =
        contains(body, agentMessageOpeners[0]) || contains(body, agentMessageOpeners[1]);

    // The tests on the opening come before the origin is considered, so they apply to typed and
    // machine-made texts alike.
    if (body.starts_with("<task-notification>"))
        return HarnessMessageClassification::row(taskRow(message));
    if (body.starts_with(agentMessageOpeners[0]) || body.starts_with(agentMessageOpeners[1]))
        return HarnessMessageClassification::row(agentRow(message));
    if (body.starts_with("<system-reminder>") || isHookLine(body))
        return HarnessMessageClassification::hidden();
    // A tag further inside counts only here: a person who merely quotes one in mid-sentence still
    // gets a human message. When both kinds of tag occur, the agent message wins.
    if (machineMade) {
        if (hasAgentOpener)
            return HarnessMessageClassification::row(agentRow(message));
        if (contains(body, "<task-notification>"))
            return HarnessMessageClassification::row(taskRow(message));
        return HarnessMessageClassification::hidden();
    }
    return HarnessMessageClassification::human();
}

// Returns what lies between the first opening tag and the first closing tag after it, so
// "<status>failed</status>" gives "failed". The tag must carry no attributes, and an empty element
// gives an empty text, not nothing.
std::optional<std::string> HarnessMessageClassifier::innerText(std::string_view name,
                                                               std::string_view value) {
    const std::string open = "<" + std::string(name) + ">";
    const std::string close = "</" + std::string(name) + ">";
    const auto start = value.find(open);
    if (start == std::string_view::npos)
        return std::nullopt;
    const auto from = start + open.size();
    const auto end = value.find(close, from);
    if (end == std::string_view::npos)
        return std::nullopt;
    return std::string(value.substr(from, end - from));
}

// Skips blank lines and trims spaces and tabs from the one it returns; a text of blank lines only
// gives nothing, which makes the callers use their fallback.
std::optional<std::string> HarnessMessageClassifier::firstLine(const std::optional<std::string>& value) {
    if (!value)
        return std::nullopt;
    for (const auto& piece : text::split(*value, text::isLineBreak)) {
        auto line = text::trim(piece, text::isSpaceOrTab);
        if (!line.empty())
            return line;
    }
    return std::nullopt;
}

// Case is ignored but the word must match whole; a missing or unlisted status reads as new
// progress.
std::string HarnessMessageClassifier::taskStatusText(const std::optional<std::string>& status) {
    if (status) {
        const auto word = text::lowercased(*status);
        if (word == "completed")
            return KitResources::tr("完成");
        if (word == "failed" || word == "stopped")
            return KitResources::tr("已停止");
    }
    return KitResources::tr("有新进展");
}

HarnessRow HarnessMessageClassifier::taskRow(std::string_view message) {
    const std::string_view body = trimmed(message);
    auto summary = firstLine(innerText("summary", body));
    const std::string summaryText = summary ? *summary : KitResources::tr("未命名任务");
    const std::string status = taskStatusText(innerText("status", body));
    return HarnessRow{HarnessMessageKind::taskNotification,
                      KitResources::tr("后台任务 · %@ · %@", {summaryText, status}), std::string(message)};
}

// Takes the text after the earliest opener of either kind, up to a closing tag or, without one, to
// the end. If no complete opening tag is found, the whole value comes back.
std::string HarnessMessageClassifier::agentBody(std::string_view value) {
    std::size_t earliest = std::string_view::npos;
    std::size_t openerLength = 0;
    for (auto opener : agentMessageOpeners) {
        const auto at = value.find(opener);
        // npos is the largest value, so an opener that is not found can never be the earliest.
        if (at < earliest) {
            earliest = at;
            openerLength = opener.size();
        }
    }
    if (earliest == std::string_view::npos)
        return std::string(value);
    // The openers stop before ">", which lets a tag carry attributes; the body begins after the
    // first ">" that follows.
    const auto tagEnd = value.find('>', earliest + openerLength);
    if (tagEnd == std::string_view::npos)
        return std::string(value);
    std::string_view body = value.substr(tagEnd + 1);
    if (auto cut = body.find("</agent-message>"); cut != std::string_view::npos)
        body = body.substr(0, cut);
    // Both closing tags are tried whichever opener matched, so the body ends at the earlier of the
    // two.
    if (auto cut = body.find("</cross-session-message>"); cut != std::string_view::npos)
        body = body.substr(0, cut);
    return std::string(body);
}

HarnessRow HarnessMessageClassifier::agentRow(std::string_view message) {
    const std::string_view body = trimmed(message);
    auto line = firstLine(agentBody(body));
    const std::string lineText = line ? *line : KitResources::tr("无内容");
    return HarnessRow{HarnessMessageKind::agentMessage, KitResources::tr("子任务回报 · %@", {lineText}),
                      std::string(message)};
}

// Accepts a single line whose part before the first colon is exactly an event, "hook" and an
// outcome: "PostToolUse hook success: ok" passes, "Stop hook" does not.
bool HarnessMessageClassifier::isHookLine(std::string_view value) {
    if (contains(value, "\n"))
        return false;
    // Without a colon the search gives npos and the head is the whole line.
    const std::string_view head = value.substr(0, value.find(':'));
    std::array<std::string_view, 3> pieces;
    std::size_t count = 0;
    std::size_t i = 0;
    while (i < head.size()) {
        if (head[i] == ' ') {
            ++i;
            continue;
        }
        const auto space = head.find(' ', i);
        const auto end = space == std::string_view::npos ? head.size() : space;
        // A fourth word ends the scan before anything is written past the array.
        if (count == pieces.size())
            return false;
        pieces[count++] = head.substr(i, end - i);
        i = end;
    }
    return count == 3 && oneOf(hookEvents, pieces[0]) && pieces[1] == "hook" &&
           oneOf(hookOutcomes, pieces[2]);
}

} // namespace zentrova::kit
