/*
 * Derives what a live activity displays from a session state: style by phase, texts, progress
 * window, alert, stale time and deep link. The functions keep no state and take the current time
 * as an argument. staleDate reads its interval from the phase style, alertCopy builds on
 * errorReason, and elapsedText formats elapsed through clock. sessionDeepLink and sessionId are
 * the two halves of one link format, so the percent encoder and decoder must stay in step.
 */
#include "liveactivity/ActivityPresentation.hpp"

#include "domain/Localization/Glossary.hpp"
#include "kit/Localization/KitResources.hpp"
#include "platform/Url.hpp"
#include "platform/text/Text.hpp"

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cmath>
#include <cstdio>

namespace zentrova::activity {

using Phase = SessionActivityPhase;
namespace text = platform::text;

namespace {

// Bounds the estimate, since low progress multiplies the time so far: 0.05 after one hour would
// leave 19 more hours, which become 6.
constexpr Seconds maxRemaining = std::chrono::hours(6);
constexpr std::string_view middleDot = " \u00B7 ";

bool isPathCharacter(unsigned char c) {
    // RFC 3986 pchar and "/": unreserved, sub-delims, ":" and "@".
    return std::isalnum(c) != 0 ||
           std::string_view("-._~!$&'()*+,;=:@/").find(static_cast<char>(c)) != std::string_view::npos;
}

// Works byte by byte, so a multi-byte UTF-8 character becomes one escape per byte. "%", "?" and
// "#" are escaped too; left bare, they would read as an escape, a query or a fragment when the
// link is parsed. "a b%" becomes "a%20b%25".
std::string percentEncoded(std::string_view path) {
    std::string out;
    for (const char ch : path) {
        const auto c = static_cast<unsigned char>(ch);
        if (isPathCharacter(c)) {
            out += ch;
        } else {
            // Room for "%", two hex digits and the terminator; c is unsigned, so it needs no third
            // digit.
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            out += escaped;
        }
    }
    return out;
}

std::optional<std::string> percentDecoded(std::string_view text_) {
    std::string out;
    for (std::size_t i = 0; i < text_.size(); ++i) {
        if (text_[i] != '%') {
            out += text_[i];
            continue;
        }
        // Both digits must be present and hex before std::stoi runs, as it throws on text without
        // digits and would accept a sign. "%4" fails the length test, because 0 + 2 reaches the
        // size of 2.
        if (i + 2 >= text_.size() || !std::isxdigit(static_cast<unsigned char>(text_[i + 1])) ||
            !std::isxdigit(static_cast<unsigned char>(text_[i + 2])))
            return std::nullopt;
        out += static_cast<char>(std::stoi(std::string(text_.substr(i + 1, 2)), nullptr, 16));
        i += 2;
    }
    return out;
}

std::string lower(std::string value) {
    // The parameter is unsigned char because std::tolower is undefined for negative values other
    // than EOF, which a plain char can hold for non-ASCII bytes.
    std::transform(value.begin(), value.end(), value.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return value;
}

Date after(Date date, Seconds interval) {
    return date + std::chrono::duration_cast<Date::duration>(interval);
}

} // namespace

// The interval is what staleDate adds to now: five minutes for the working phases and offline,
// fifteen for done, error and idle, an hour for a session waiting on the user. Offline leaves the
// switch and takes the return below it, which also serves a value outside the enum.
ActivityPhaseStyle ActivityPhaseStyle::of(Phase phase) {
    using F = ActivityFaceKind;
    using T = ActivityCompactTrailing;
    switch (phase) {
    case Phase::thinking:
        return {"ellipsis.bubble.fill",  0x6F8FB3, F::focused, T::elapsedTimer,
                std::chrono::minutes(5), false};
    case Phase::running:
        return {"waveform", 0x6F8FB3, F::focused, T::elapsedTimer, std::chrono::minutes(5), false};
    case Phase::needsYou:
        return {"hand.raised.fill", 0xE0A33C, F::wide, T::waitingPulse, std::chrono::hours(1), true};
    case Phase::done:
        return {"sparkles", 0x5FA97A, F::happy, T::doneSparkle, std::chrono::minutes(15), false};
    case Phase::error:
        return {"exclamationmark.triangle.fill", 0xEB6F66, F::cross, T::errorTag,
                std::chrono::minutes(15),        false};
    case Phase::idle:
        return {"moon.zzz.fill", 0x5FA97A, F::happy, T::doneSparkle, std::chrono::minutes(15), false};
    case Phase::offline:
        break;
    }
    return {"wifi.slash", 0x586474, F::cross, T::errorTag, std::chrono::minutes(5), false};
}

std::optional<std::string> ActivityPhaseStyle::primaryActionTitle(Phase phase) {
    if (phase != Phase::needsYou)
        return std::nullopt;
    return kit::KitResources::tr("去处理");
}

// The phase is first mapped to a conversation status, so the chip takes its word from the same
// glossary as the alert titles.
std::string ActivityPhaseStyle::chipText(Phase phase) {
    return domain::Glossary::status(conversationStatus(phase));
}

ActivityAgentBrand ActivityPresentation::brand(const SessionActivityState& state) {
    return ActivityAgentBrand::resolve(state.agentKey, state.agentDisplayName);
}

std::string ActivityPresentation::agentAndComputer(const SessionActivityState& state) {
    return state.agentDisplayName + std::string(middleDot) + state.computerName;
}

std::optional<std::string> ActivityPresentation::stepCountText(const SessionActivityState& state) {
    if (!state.stepsTotal || *state.stepsTotal <= 0)
        return std::nullopt;
    const std::int64_t total = *state.stepsTotal;
    // Clamped so that the count stays within the total: 7 of 5 shows as 5/5, and a negative or
    // absent count as 0.
    const std::int64_t done = state.stepsDone ? std::clamp<std::int64_t>(*state.stepsDone, 0, total) : 0;
    return kit::KitResources::tr("步骤 %lld/%lld", {done, total});
}

// Yields a text whenever the phase is error, with a generic one for a blank step; alertCopy relies
// on this when it dereferences the result.
std::optional<std::string> ActivityPresentation::errorReason(const SessionActivityState& state) {
    if (state.phase != Phase::error)
        return std::nullopt;
    std::string reason = text::trim(state.currentStep, text::isSpaceOrNewline);
    return reason.empty() ? kit::KitResources::tr("出错了") : reason;
}

std::optional<std::pair<Date, Date>> ActivityPresentation::progressWindow(const SessionActivityState& state,
                                                                          Date now) {
    if (state.phase != Phase::thinking && state.phase != Phase::running)
        return std::nullopt;
    // The negated range also rejects NaN, for which both comparisons are false, and it keeps the
    // division by progress below away from zero.
    if (!state.progress || !(*state.progress >= 0.05 && *state.progress <= 0.95))
        return std::nullopt;
    const Seconds elapsedSoFar = timeBetween(state.startedAt, now);
    // Also turns away a start that lies in the future, whose elapsed time is negative.
    if (!(elapsedSoFar >= std::chrono::seconds(5)))
        return std::nullopt;
    // Extrapolates linearly: 60 s at 0.25 leave 0.75 * 60 / 0.25 = 180 s. The window opens at the
    // start, so now lies 60 s into 240 s, which is 0.25 again unless the cap applied.
    const double p = *state.progress;
    const Seconds remaining = std::min((1 - p) * elapsedSoFar / p, maxRemaining);
    return std::pair{state.startedAt, after(now, remaining)};
}

std::optional<ActivityAlertCopy> ActivityPresentation::alertCopy(const SessionActivityState& state) {
    const auto join = [](const std::string& a, const std::string& b) {
        return a + std::string(middleDot) + b;
    };
    switch (state.phase) {
    case Phase::needsYou:
        return ActivityAlertCopy{domain::Glossary::status(domain::ConversationStatus::needsYou),
                                 join(state.agentDisplayName, state.title)};
    case Phase::done:
        return ActivityAlertCopy{domain::Glossary::status(domain::ConversationStatus::done),
                                 join(state.agentDisplayName, state.title)};
    case Phase::error:
        return ActivityAlertCopy{domain::Glossary::status(domain::ConversationStatus::failed),
                                 join(state.agentDisplayName, *errorReason(state))};
    // Thinking, running, idle and offline raise no alert.
    default:
        return std::nullopt;
    }
}

Date ActivityPresentation::staleDate(const SessionActivityState& state, Date now) {
    return after(now, ActivityPhaseStyle::of(state.phase).staleInterval);
}

std::optional<std::string> ActivityPresentation::deepLink(const SessionActivityState& state) {
    return sessionDeepLink(state.sessionId);
}

Seconds ActivityPresentation::elapsed(const SessionActivityState& state, Date now) {
    // A finished session is measured to its end, so its clock stands still instead of following
    // now.
    const Seconds interval = timeBetween(state.startedAt, state.finishedAt.value_or(now));
    return interval > Seconds::zero() ? interval : Seconds::zero();
}

std::string ActivityPresentation::elapsedText(const SessionActivityState& state, Date now) {
    return clock(elapsed(state, now));
}

std::optional<std::string> ActivityPresentation::sessionDeepLink(std::string_view id) {
    if (id.empty())
        return std::nullopt;
    platform::Url url;
    url.scheme = std::string(deepLinkScheme);
    url.host = std::string(deepLinkSessionHost);
    url.path = "/" + percentEncoded(id);
    return url.string();
}

std::optional<std::string> ActivityPresentation::sessionId(std::string_view link) {
    const auto url = platform::Url::parse(link);
    // URL schemes and hosts are case-insensitive, so both are lowered before comparing; the id in
    // the path keeps its case.
    if (!url || lower(url->scheme) != deepLinkScheme || lower(url->host) != deepLinkSessionHost)
        return std::nullopt;
    auto path = percentDecoded(url->path);
    if (!path)
        return std::nullopt;
    // "/abc/" gives "abc", and inner slashes stay; an empty path or one made of slashes alone
    // names no session.
    const auto first = path->find_first_not_of('/');
    if (first == std::string::npos)
        return std::nullopt;
    const auto last = path->find_last_not_of('/');
    return path->substr(first, last - first + 1);
}

std::string ActivityPresentation::clock(Seconds elapsed) {
    const double seconds = elapsed.count();
    // Truncated to whole seconds and bounded, so that no conversion leaves the integer range.
    constexpr double maxSeconds = 9.0e15;
    const std::int64_t whole =
        std::isfinite(seconds) && seconds > 0 ? static_cast<std::int64_t>(std::min(seconds, maxSeconds)) : 0;
    char buffer[48];
    // 59.9 s gives "0:59", 3599 s "59:59" and 3725 s "1:02:05". At the upper bound the hours take
    // 13 digits, which the buffer holds.
    if (whole < 3600)
        std::snprintf(buffer, sizeof buffer, "%" PRId64 ":%02" PRId64, whole / 60, whole % 60);
    else
        std::snprintf(buffer, sizeof buffer, "%" PRId64 ":%02" PRId64 ":%02" PRId64, whole / 3600,
                      whole / 60 % 60, whole % 60);
    return buffer;
}

} // namespace zentrova::activity
