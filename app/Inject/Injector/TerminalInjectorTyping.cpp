// The injector's keyboard: emptying the box, the bracketed paste, the box checks that prove the text
// arrived, popups over the box, the one extra Return, and the watch after Return.
// GCC takes the coroutine frames' own allocation for a mismatch.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "app/Inject/Hosts/TerminalHostAdapter.hpp"
#include "app/Inject/Injector/TerminalInjector.hpp"
#include "app/Screen/TerminalNotices.hpp"
#include "app/Screen/TerminalScreenClassifier.hpp"
#include "platform/Log.hpp"
#include "platform/runtime/Sleeper.hpp"
#include "platform/text/Text.hpp"

#include <cstddef>

namespace zentrova::app {

using kit::TerminalInjectState;
using platform::Async;
using std::chrono::milliseconds;
namespace text = platform::text;

namespace {

const platform::Logger& logger() {
    static const platform::Logger log(platform::logSubsystem, "terminal-inject");
    return log;
}

// Builds the request for hostCall; the tty name becomes a device path here, so callers pass the
// bare tty.
TerminalHostRequest typingRequest(std::string_view tty, TerminalHostMode mode, std::string keys) {
    TerminalHostRequest request;
    request.device = TerminalHostRequest::devicePath(tty);
    request.mode = mode;
    request.text = std::move(keys);
    return request;
}

// The recognisers below read phone replies and screens of any length by hand, in one pass each: a
// backtracking matcher that recurses per character overflows the stack on a long reply.

bool isDigit(char c) {
    // Compares against the ASCII range directly, so the locale plays no part and a negative char
    // from a UTF-8 byte is simply no digit.
    return c >= '0' && c <= '9';
}

/// The ASCII digits of `s` from `at` on; empty when none.
std::string_view digitsAt(std::string_view s, std::size_t at) {
    std::size_t end = at;
    while (end < s.size() && isDigit(s[end]))
        ++end;
    // `at` may equal s.size(), which gives an empty view, but must not exceed it, since substr
    // throws past the end.
    return s.substr(at, end - at);
}

/// One collapsed paste placeholder as the agent shows it, "[Pasted text #N]" or
/// "[Pasted text #N +L lines]" ("line" for one).
struct PastePlaceholder {
    // Both views point into the scanned text, so a placeholder must not outlive the string it was
    // read from; placeholderNumber copies the number out for that reason.
    std::string_view number;
    std::optional<std::string_view> lines;
    /// Bytes from the opening "[" to the closing "]", both included.
    std::size_t length = 0;
};

/// The placeholder that starts at `at`, if one does.
std::optional<PastePlaceholder> placeholderAt(std::string_view s, std::size_t at) {
    constexpr std::string_view opening = "[Pasted text #";
    if (s.substr(at, opening.size()) != opening)
        return std::nullopt;
    PastePlaceholder found;
    std::size_t i = at + opening.size();
    found.number = digitsAt(s, i);
    if (found.number.empty())
        return std::nullopt;
    i += found.number.size();
    // " +L line" or " +L lines" is optional; a malformed one leaves the text as no placeholder.
    if (s.substr(i, 2) == " +") {
        const std::string_view lines = digitsAt(s, i + 2);
        std::size_t j = i + 2 + lines.size();
        // The count and its word are not checked against each other: "+1 lines" and "+3 line" both
        // pass. `i` moves on only after a full match, so a broken suffix leaves it on the space
        // and the "]" test below rejects the text.
        if (!lines.empty() && s.substr(j, 5) == " line") {
            j += 5;
            if (j < s.size() && s[j] == 's')
                ++j;
            found.lines = lines;
            i = j;
        }
    }
    if (i >= s.size() || s[i] != ']')
        return std::nullopt;
    // For "[Pasted text #12 +3 lines]" at 0, the opening ends at 14, the number at 16 and the
    // suffix at 25, where the "]" stands, so the length is 26.
    found.length = i + 1 - at;
    return found;
}

/// The whole text as one placeholder, nothing around it.
std::optional<PastePlaceholder> wholePlaceholder(std::string_view s) {
    auto found = placeholderAt(s, 0);
    if (!found || found->length != s.size())
        return std::nullopt;
    return found;
}

/// Where the first project-inbox mention starts: an "@", an optional quote, then without another
/// quote ".zentrova/inbox/" or "Zentrova/inbox/". Linear: the next quote and the next inbox path at or
/// after a place only move forward as the "@"s do.
std::optional<std::size_t> inboxMention(std::string_view s) {
    constexpr std::string_view hidden = ".zentrova/inbox/";
    constexpr std::string_view named = "Zentrova/inbox/";
    std::size_t nextQuote = 0;
    std::size_t nextHidden = 0;
    std::size_t nextNamed = 0;
    bool fresh = true;
    for (std::size_t at = s.find('@'); at != std::string_view::npos; at = s.find('@', at + 1)) {
        std::size_t from = at + 1;
        if (from < s.size() && s[from] == '"')
            ++from;
        // The cached position is searched again only once it lies behind `from`. npos is the
        // largest value, so a string that was not found is never searched for twice.
        if (fresh || nextQuote < from)
            nextQuote = s.find('"', from);
        if (fresh || nextHidden < from)
            nextHidden = s.find(hidden, from);
        if (fresh || nextNamed < from)
            nextNamed = s.find(named, from);
        fresh = false;
        const std::size_t path = std::min(nextHidden, nextNamed);
        // No inbox path follows this "@", so none can follow a later one either and the scan ends.
        if (path == std::string_view::npos)
            return std::nullopt;
        // A quote before the path means the path lies outside this mention, so the next "@" is
        // tried. With no quote left, nextQuote is npos and any path found passes.
        if (path < nextQuote)
            return at;
    }
    return std::nullopt;
}

std::string trimBlanks(std::string_view s) {
    return text::trim(s, text::isSpaceOrTab);
}

std::string trimBlanksAndBreaks(std::string_view s) {
    return text::trim(s, text::isSpaceOrNewline);
}

// The result has at least one entry: empty text gives one empty line, and "a\n" gives "a" and an
// empty line. typedPayload relies on this when it takes the last line.
std::vector<std::string> linesOf(std::string_view s) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = s.find('\n', start);
        if (end == std::string_view::npos) {
            lines.emplace_back(s.substr(start));
            return lines;
        }
        lines.emplace_back(s.substr(start, end - start));
        start = end + 1;
    }
}

// The two states in which the box takes typing. Busy is left out on purpose of the test; callers
// that may also act while the agent is busy add it themselves.
bool inputState(TerminalInjectState state) {
    return state == TerminalInjectState::idle || state == TerminalInjectState::draft;
}

std::string withoutQuotes(std::string s) {
    std::erase_if(s, [](char c) { return c == '"' || c == '\''; });
    return s;
}

std::string prefixScalars(std::string_view s, std::size_t count) {
    return text::prefixCharacters(s, count);
}

} // namespace

// --- recognisers ---

std::string TerminalInjector::typedPayload(std::string_view value) {
    // A value ending in an "@" word gets one space after it, which ends the mention instead of
    // leaving the cursor on it: "see @a.txt" is typed as "see @a.txt ". The box checks still
    // compare with the value as given, without this space.
    const auto words = text::split(value, [](char32_t c) { return c == U' ' || c == U'\n' || c == U'\t'; });
    if (!words.empty() && words.back().starts_with("@"))
        return std::string(value) + " ";
    // Also covers a last line that starts with "@" but goes on with more words, such as "@my
    // file.txt", whose last word alone shows no "@".
    const auto lines = linesOf(value);
    if (trimBlanks(lines.back()).starts_with("@"))
        return std::string(value) + " ";
    return std::string(value);
}

std::string TerminalInjector::bracketedPaste(std::string_view value) {
    // ESC[200~ and ESC[201~ are the terminal's bracketed paste marks. Between them a program that
    // supports the mode takes line feeds as text, not as Return, so a message of several lines
    // stays one message.
    return "\x1b[200~" + typedPayload(value) + "\x1b[201~";
}

// Empties the box from wherever the cursor stands. Ctrl-K and then Delete with Ctrl-K eat forward,
// the Delete pulling up the next line; Ctrl-E with Ctrl-U clears the current line; Backspace with
// Ctrl-E and Ctrl-U then works upwards. For 2 lines that is Ctrl-K, twice Delete and Ctrl-K,
// Ctrl-E, Ctrl-U, and one upward round.
std::string TerminalInjector::rawClearSequence(int lines) {
    // Zero or negative counts still give one forward round, and a count of 30 gives 24, which
    // bounds the key string.
    const int n = std::clamp(lines, 1, 24);
    std::string keys = "\x0b";
    for (int i = 0; i < n; ++i)
        keys += "\x1b[3~\x0b";
    keys += "\x05\x15";
    if (lines >= 2) {
        for (int i = 0; i < n - 1; ++i)
            keys += "\x7f\x05\x15";
    }
    return keys;
}

// Reads the box without the agent's help: one text for each pair of neighbouring rule lines, from
// top to bottom, so the last entry is the lowest on the screen. Fewer than two rules give an empty
// list.
std::vector<std::string> TerminalInjector::ruleBoxTexts(std::string_view screen) {
    std::vector<std::string> lines;
    for (const auto& line : linesOf(screen))
        lines.push_back(trimBlanks(line));
    std::vector<std::size_t> rules;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (TerminalScreenClassifier::isRule(lines[i]))
            rules.push_back(i);
    }
    std::vector<std::string> texts;
    for (std::size_t r = 0; r + 1 < rules.size(); ++r) {
        std::string joined;
        for (std::size_t i = rules[r] + 1; i < rules[r + 1]; ++i) {
            // Wrapped or separate lines are joined with one space; comparisons later run on the
            // compact form, not on this spacing.
            if (i > rules[r] + 1)
                joined += " ";
            joined += trimBlanksAndBreaks(lines[i]);
        }
        // The prompt sign U+276F takes three bytes in UTF-8, hence the erase of 3. Only one at the
        // very start is removed.
        if (joined.starts_with("\u276F"))
            joined.erase(0, 3);
        texts.push_back(trimBlanksAndBreaks(joined));
    }
    return texts;
}

// Texts that may be the box's content, by how much the agent could read. No box found gives every
// text between rules, a filled box gives just that text, and a box read as empty gives the lowest
// text between rules as a second opinion.
std::vector<std::string> TerminalInjector::boxCandidates(std::string_view screen,
                                                         const TerminalAgent& agent) {
    const auto box = agent.classify(screen).boxText;
    if (!box)
        return ruleBoxTexts(screen);
    if (!box->empty())
        return {*box};
    auto rules = ruleBoxTexts(screen);
    if (rules.empty())
        return {};
    return {rules.back()};
}

// Finds a placeholder anywhere in the text, so "hello [Pasted text #2]" counts here, while
// collapsedPaste and placeholderNumber want the placeholder to stand alone.
bool TerminalInjector::hasPlaceholder(std::string_view value) {
    for (std::size_t at = value.find('['); at != std::string_view::npos; at = value.find('[', at + 1)) {
        if (placeholderAt(value, at))
            return true;
    }
    return false;
}

// Tells whether a lone placeholder fits the value by size. It proves nothing about whose paste it
// is; ownsPlaceholderOnStrand adds the number for that.
bool TerminalInjector::collapsedPaste(std::string_view candidate, std::string_view value) {
    const std::string trimmed = trimBlanksAndBreaks(candidate);
    const auto placeholder = wholePlaceholder(trimmed);
    if (!placeholder)
        return false;
    // The placeholder's count is matched with line feeds, not lines: a value of five lines has
    // four feeds and fits "+4 lines". Short values are refused, so two feeds fit "+2 lines" only
    // when the text runs past 800 characters.
    const auto feeds = static_cast<std::size_t>(std::count(value.begin(), value.end(), '\n'));
    const bool big = feeds >= 3 || text::characterCount(value) > 800;
    // Without a line count the value must be a single line, so `big` can then hold only through
    // the length above 800.
    if (!placeholder->lines)
        return big && feeds == 0;
    std::size_t count = 0;
    try {
        count = std::stoul(std::string(*placeholder->lines));
    } catch (const std::exception&) {
        // The digits can be too many for stoul, which then throws out_of_range; such a count
        // matches nothing.
        return false;
    }
    return count == feeds && big;
}

std::optional<std::string> TerminalInjector::placeholderNumber(std::string_view screen,
                                                               const TerminalAgent& agent) {
    for (const auto& candidate : boxCandidates(screen, agent)) {
        const std::string trimmed = trimBlanksAndBreaks(candidate);
        if (const auto placeholder = wholePlaceholder(trimmed))
            return std::string(placeholder->number);
    }
    return std::nullopt;
}

bool TerminalInjector::markerAnchored(std::string_view box, std::string_view value, std::string_view marker) {
    // An empty marker would pass any ends_with test, so it is refused first.
    if (marker.empty())
        return false;
    const std::string strippedBox = withoutQuotes(compact(box));
    if (!compact(box).ends_with(marker) && !strippedBox.ends_with(withoutQuotes(compact(marker))))
        return false;
    // The marker at the end is not enough: the whole box must equal the value once quotes are
    // dropped on both sides. A box "look a.txt" fits the value "look 'a.txt'" with marker "a.txt",
    // but not if someone typed a word in front.
    return strippedBox == withoutQuotes(compact(value));
}

// Replaces everything from the first inbox mention to the end, later words included, with one
// fixed word. "see @.zentrova/inbox/a.png" and the same text with b.png therefore compare equal.
std::string TerminalInjector::normalizedOwn(std::string_view value) {
    std::string c = compact(value);
    const auto mention = inboxMention(c);
    if (!mention)
        return c;
    return c.substr(0, *mention) + "@INBOX";
}

// Passes when a candidate equals the value in compact form or is a placeholder of the right size.
// Empty candidates are skipped, so a value that compacts to nothing never counts as shown.
bool TerminalInjector::boxShowsText(std::string_view screen, std::string_view value,
                                    const TerminalAgent& agent) {
    const std::string mine = compact(value);
    for (const auto& candidate : boxCandidates(screen, agent)) {
        const std::string c = compact(candidate);
        if (c.empty())
            continue;
        if (c == mine || collapsedPaste(candidate, value))
            return true;
    }
    return false;
}

bool TerminalInjector::echoes(std::string_view transcript, std::string_view snippet) {
    const std::string c = compact(snippet);
    // An empty needle would be found in every transcript, so an empty snippet counts as no echo.
    if (c.empty())
        return false;
    // Only the first 16 characters are looked for, so an echo that is cut or changed further on
    // still counts.
    return compact(transcript).find(prefixScalars(c, 16)) != std::string::npos;
}

// --- strand helpers ---

bool TerminalInjector::typesWithoutReturn(const std::string& tty) const {
    auto it = hostByTTY_.find(tty);
    return it != hostByTTY_.end() && (it->second == TerminalHost::iTerm || it->second == TerminalHost::tmux);
}

// An empty result means the host answered `sent`; it says nothing about what the box shows. An
// exception becomes "script" and any other answer becomes "send:" with the host's own word.
Async<std::optional<TerminalInjectOutcome>> TerminalInjector::hostCall(std::string tty, TerminalHostMode mode,
                                                                       std::string keys) {
    TerminalHostRequest request = typingRequest(tty, mode, std::move(keys));
    TerminalHostAnswer reply;
    try {
        reply = co_await hostRunOnStrand(std::move(request));
    } catch (const std::exception&) {
        co_return Outcome::failed("script");
    }
    if (!reply.is(TerminalHostAnswer::Kind::sent))
        co_return Outcome::failed("send:" + reply.word());
    co_return std::nullopt;
}

Async<std::optional<TerminalInjectOutcome>> TerminalInjector::keysCall(std::string tty, std::string keys) {
    TerminalHostAnswer reply;
    try {
        reply = co_await hostKeysOnStrand(std::move(tty), std::move(keys));
    } catch (const std::exception&) {
        co_return Outcome::failed("script");
    }
    if (!reply.is(TerminalHostAnswer::Kind::sent))
        co_return Outcome::failed("send:" + reply.word());
    co_return std::nullopt;
}

Async<TerminalObservation> TerminalInjector::look(std::int32_t pid, std::string tty) {
    co_return co_await observeProcessOnStrand(pid, std::move(tty), std::nullopt, std::nullopt);
}

// Proves a placeholder is our own paste, which needs all of this: it fits the value's size, the
// value is exactly the last text typed on this tty, a number was recorded there, and the box shows
// that same number. Plain text in the box gives false, since it has no number.
bool TerminalInjector::ownsPlaceholderOnStrand(std::string_view screen, std::string_view value,
                                               const std::string& tty, const TerminalAgent& agent) const {
    if (!boxShowsText(screen, value, agent))
        return false;
    auto typed = lastTypedText_.find(tty);
    if (typed == lastTypedText_.end() || typed->second != value)
        return false;
    auto own = ownPasteNumber_.find(tty);
    if (own == ownPasteNumber_.end())
        return false;
    const auto number = placeholderNumber(screen, agent);
    return number && *number == own->second;
}

// The test before any Return or Escape on existing text. It is stricter than boxShowsText: a
// placeholder of the right size with another number does not pass, so someone else's paste is not
// submitted. The ways to pass are the exact text, our own placeholder, or a box anchored by the
// marker.
bool TerminalInjector::stillOurs(std::string_view screen, std::string_view value, const std::string& tty,
                                 const std::optional<std::string>& marker, const TerminalAgent& agent) const {
    const std::string mine = compact(value);
    for (const auto& candidate : boxCandidates(screen, agent)) {
        const std::string c = compact(candidate);
        if (!c.empty() && c == mine)
            return true;
    }
    if (ownsPlaceholderOnStrand(screen, value, tty, agent))
        return true;
    return marker && !marker->empty() &&
           markerAnchored(agent.classify(screen).boxText.value_or(std::string()), value, *marker);
}

// Call this only with a screen whose box shows our text, because the number found is taken as
// ours. When the text stands there uncollapsed, the old number is dropped so that an earlier paste
// cannot vouch for a later one.
void TerminalInjector::recordPasteNumber(const std::string& tty, std::string_view screen,
                                         const TerminalAgent& agent) {
    if (auto number = placeholderNumber(screen, agent))
        ownPasteNumber_.insert_or_assign(tty, *number);
    else
        ownPasteNumber_.erase(tty);
}

void TerminalInjector::forget(std::map<std::string, std::string>& map,
                              const std::optional<std::string>& tty) {
    if (tty)
        map.erase(*tty);
}

// --- public wrappers ---

Async<std::optional<TerminalInjectOutcome>>
TerminalInjector::typeMessage(std::int32_t pid, std::string tty, std::string clearKeys, int lines,
                              std::string value, TerminalAgent agent, bool recordPaste) {
    // The closure owns all the arguments, so nothing refers to the caller's frame once the work is
    // queued. Code already on the strand calls the OnStrand methods directly, as typeOnStrand does
    // with settleOnStrand.
    return isolated<std::optional<Outcome>>(
        [this, pid, tty = std::move(tty), clearKeys = std::move(clearKeys), lines, value = std::move(value),
         agent = std::move(agent), recordPaste]() -> Async<std::optional<Outcome>> {
            co_return co_await typeOnStrand(pid, tty, clearKeys, lines, value, agent, recordPaste);
        });
}

Async<bool> TerminalInjector::hostTypesWithoutReturn(std::string tty) {
    return isolated<bool>(
        [this, tty = std::move(tty)]() -> Async<bool> { co_return typesWithoutReturn(tty); });
}

Async<bool> TerminalInjector::ownsPlaceholder(std::string screen, std::string value, std::string tty,
                                              TerminalAgent agent) {
    return isolated<bool>([this, screen = std::move(screen), value = std::move(value), tty = std::move(tty),
                           agent = std::move(agent)]() -> Async<bool> {
        co_return ownsPlaceholderOnStrand(screen, value, tty, agent);
    });
}

Async<bool> TerminalInjector::settlePopup(std::int32_t pid, std::string tty, std::string value,
                                          std::optional<std::string> marker, TerminalAgent agent) {
    return isolated<bool>([this, pid, tty = std::move(tty), value = std::move(value),
                           marker = std::move(marker), agent = std::move(agent)]() -> Async<bool> {
        co_return co_await settleOnStrand(pid, tty, value, marker, agent);
    });
}

Async<bool> TerminalInjector::pressReturnIfStillOurs(std::int32_t pid, std::string tty, std::string value,
                                                     std::optional<std::string> marker, TerminalAgent agent) {
    return isolated<bool>([this, pid, tty = std::move(tty), value = std::move(value),
                           marker = std::move(marker), agent = std::move(agent)]() -> Async<bool> {
        co_return co_await extraReturnOnStrand(pid, tty, value, marker, agent);
    });
}

Async<TerminalInjectOutcome> TerminalInjector::verifySendInner(std::int32_t pid, std::string tty,
                                                               std::string value,
                                                               std::optional<std::string> resubmitMarker,
                                                               bool recordPaste) {
    return isolated<Outcome>([this, pid, tty = std::move(tty), value = std::move(value),
                              marker = std::move(resubmitMarker), recordPaste]() -> Async<Outcome> {
        co_return co_await verifyOnStrand(pid, tty, value, marker, recordPaste);
    });
}

// --- typing ---

Async<std::optional<TerminalInjectOutcome>>
TerminalInjector::typeOnStrand(std::int32_t pid, std::string tty, std::string clearKeys, int lines,
                               std::string value, TerminalAgent agent, bool recordPaste, bool* reached) {
    // Clears the box, pastes, proves the text arrived and only then presses Return, on hosts that
    // can type without it. An empty result means Return was handed over; whether the agent took
    // the message is for verifyOnStrand to find out.
    assertOnStrand();
    const std::string paste = bracketedPaste(value);
    const auto call = [&](TerminalHostMode mode, std::string keys) -> Async<std::optional<Outcome>> {
        auto failure = co_await hostCall(tty, mode, std::move(keys));
        // `reached` turns true after the first host call that succeeds, clear keys included, and
        // stays so if a later step fails. A caller can thus tell a failure that left the terminal
        // untouched from one that did not.
        if (!failure && reached)
            *reached = true;
        co_return failure;
    };
    // Other hosts get clear keys, paste and Return in one call, so there is no moment in between
    // to check the box.
    if (!typesWithoutReturn(tty))
        co_return co_await call(TerminalHostMode::send, clearKeys + paste);

    const bool claude = agent.id == TerminalAgent::claude().id;
    if (!clearKeys.empty()) {
        for (int retry = 0;; ++retry) {
            // For Claude the given clearKeys only say that clearing is wanted; the keys themselves
            // are built here and reach one line further each time. With lines = 2 the rounds use
            // 2, 3, 4 and 5, and the fourth failure ends the typing.
            const std::string keys = claude ? rawClearSequence(lines + retry) : clearKeys;
            if (auto failure = co_await call(TerminalHostMode::keys, keys))
                co_return failure;
            co_await sleeper_->sleep(milliseconds(100));
            const TerminalObservation seen = co_await look(pid, tty);
            // Outside idle and draft the keys may land in something other than the box, so typing
            // stops before the paste.
            if (!inputState(seen.state) || !seen.screen)
                co_return Outcome::failed("clear-failed");
            // Both must hold: an idle state and no text in the box. A box that cannot be read
            // counts as empty here.
            if (seen.state == TerminalInjectState::idle &&
                agent.classify(*seen.screen).boxText.value_or(std::string()).empty())
                break;
            if (retry == 3)
                co_return Outcome::failed("clear-failed");
        }
    }

    // The paste goes in `keys` mode, without Return, so the text can still be checked or left
    // unsent.
    if (auto failure = co_await call(TerminalHostMode::keys, paste))
        co_return failure;
    co_await sleeper_->sleep(milliseconds(100));
    const std::string notShown = clearKeys.empty() ? "no-effect" : "clear-failed";
    std::string screen;
    // Up to eight looks, 250 ms apart. With the first wait of 100 ms the sleeps add up to 1850 ms
    // before the text counts as not shown.
    for (int check = 1;; ++check) {
        const TerminalObservation seen = co_await look(pid, tty);
        if (!inputState(seen.state) || !seen.screen)
            co_return Outcome::failed(notShown);
        // Keeps the very screen that proved the text, so the paste number and the popup test below
        // judge the same moment.
        if (boxShowsText(*seen.screen, value, agent)) {
            screen = *seen.screen;
            break;
        }
        if (check == 8)
            co_return Outcome::failed(notShown);
        co_await sleeper_->sleep(milliseconds(250));
    }
    if (recordPaste)
        recordPasteNumber(tty, screen, agent);
    // An open popup may take the Return for itself, so it has to close first. If it does not, the
    // text stays in the box unsent and the outcome says so.
    if (TerminalScreenClassifier::popupOpenOverBox(screen)) {
        if (!co_await settleOnStrand(pid, tty, value, std::nullopt, agent))
            co_return Outcome::failed("popup-open");
    }
    // The text is empty because the paste already stands in the box; this call adds just the
    // Return.
    co_return co_await call(TerminalHostMode::send, "");
}

// True means Return may be pressed now: the box is in an input state, holds our text and has no
// popup over it. Any other reading ends in false, at once if the text is no longer ours.
Async<bool> TerminalInjector::settleOnStrand(std::int32_t pid, std::string tty, std::string value,
                                             std::optional<std::string> marker, TerminalAgent agent) {
    assertOnStrand();
    // 0: may not press, 1: may press, 2: the popup is still open.
    const auto check = [&](const TerminalObservation& seen) {
        if (!seen.screen || !inputState(seen.state))
            return 0;
        if (!stillOurs(*seen.screen, value, tty, marker, agent))
            return 0;
        return TerminalScreenClassifier::popupOpenOverBox(*seen.screen) ? 2 : 1;
    };
    TerminalObservation seen = co_await look(pid, tty);
    int verdict = check(seen);
    if (verdict != 2)
        co_return verdict == 1;
    for (int attempt = 1; attempt <= 3; ++attempt) {
        co_await sleeper_->sleep(milliseconds(400));
        seen = co_await look(pid, tty);
        verdict = check(seen);
        if (verdict != 2)
            co_return verdict == 1;
        // Escape follows directly on a look that found our text under an open popup, so it is not
        // sent into a changed box. Hosts that cannot send keys without Return just get the waiting
        // time.
        if (typesWithoutReturn(tty)) {
            try {
                co_await hostRunOnStrand(
                    TerminalHostRequest::keys(TerminalHostRequest::devicePath(tty), "\x1b"));
            } catch (const std::exception&) {
                // The Escape is a try: the next look shows whether the popup closed.
            }
        }
    }
    // Gives the last Escape time to act before the method gives up.
    co_await sleeper_->sleep(milliseconds(400));
    co_return false;
}

// True means the extra Return was tried, even if the host call threw; false means nothing was
// pressed. The screen is read afresh here because the caller's look may be out of date.
Async<bool> TerminalInjector::extraReturnOnStrand(std::int32_t pid, std::string tty, std::string value,
                                                  std::optional<std::string> marker, TerminalAgent agent) {
    assertOnStrand();
    const TerminalObservation seen = co_await look(pid, tty);
    if (!seen.screen || !(inputState(seen.state) || seen.state == TerminalInjectState::busy))
        co_return false;
    if (!stillOurs(*seen.screen, value, tty, marker, agent))
        co_return false;
    if (TerminalScreenClassifier::popupOpenOverBox(*seen.screen)) {
        if (!co_await settleOnStrand(pid, tty, value, marker, agent)) {
            // Set whenever settling ends in false, so it covers text that changed during the wait
            // as well as a popup that stayed open.
            popupBlocked_.insert(tty);
            co_return false;
        }
    }
    logger().info("verify: our text still in the box, one extra Return");
    try {
        co_await hostRunOnStrand(TerminalHostRequest::send(TerminalHostRequest::devicePath(tty), {}));
    } catch (const std::exception&) {
        // The Return is a try: verification's next look shows whether the text went.
    }
    co_return true;
}

// --- verification ---

TerminalInjectOutcome TerminalInjector::deliveredOnScreen(const TerminalObservation& observation,
                                                          std::string_view text, const TerminalAgent& agent) {
    // The first non-empty line, cut to 24 characters, stands for the message. Text without such a
    // line leaves the snippet empty, which can never echo.
    std::string snippet;
    for (const auto& line : linesOf(text)) {
        if (!line.empty()) {
            snippet = prefixScalars(line, 24);
            break;
        }
    }
    if (!observation.screen)
        return Outcome::failed("interrupted");
    // The box is asked before the transcript: the same words may stand there from an earlier
    // message while this one is still waiting.
    if (boxShowsText(*observation.screen, text, agent))
        return Outcome::failed("still-in-box");
    if (echoes(TerminalScreenClassifier::transcript(*observation.screen), snippet))
        return Outcome::sent();
    return Outcome::failed("interrupted");
}

Async<TerminalInjectOutcome> TerminalInjector::verifyOnStrand(std::int32_t pid, std::string tty,
                                                              std::string value,
                                                              std::optional<std::string> marker,
                                                              bool recordPaste) {
    // Watches the screen after Return until it shows that the message went, that it stayed, or
    // that the state rules out both. Evidence is either our text gone from the box with the agent
    // at work, or its start echoed in the transcript.
    assertOnStrand();
    const auto known = agentByTTY_.find(tty);
    const TerminalAgent agent = known != agentByTTY_.end() ? known->second : TerminalAgent::claude();
    std::string snippet;
    for (const auto& line : linesOf(value)) {
        if (!line.empty()) {
            snippet = prefixScalars(line, 24);
            break;
        }
    }
    // Used to search the box for the start of our text. An empty head would be found in any box,
    // so the draft tests below check it for emptiness first.
    const std::string head = prefixScalars(compact(snippet), 16);
    const auto echoed = [&](const std::string& screen) {
        return echoes(TerminalScreenClassifier::transcript(screen), snippet);
    };
    // The last gate before success. A placeholder still in the box overrules the other signs: ours
    // means the text never left, a foreign or unproven one means delivery cannot be told. With no
    // screen to read, the state alone decides and the result is sent.
    const auto confirmed = [&](const TerminalObservation& seen) -> Outcome {
        if (!seen.screen)
            return Outcome::sent();
        for (const auto& candidate : boxCandidates(*seen.screen, agent)) {
            if (hasPlaceholder(candidate)) {
                return ownsPlaceholderOnStrand(*seen.screen, value, tty, agent)
                           ? Outcome::failed("still-in-box")
                           : Outcome::failed("placeholder-unverified");
            }
        }
        return Outcome::sent();
    };
    const auto boxHoldsHead = [&](const std::string& screen) {
        return compact(agent.classify(screen).boxText.value_or(std::string())).find(head) !=
               std::string::npos;
    };

    // Where typing and Return are one host call the box is read for our paste number only now. A
    // host that types before Return (tmux, iTerm2) had typing read it, and record or drop the
    // number, while the text stood in the box: after Return there is nothing left to capture, and
    // the three looks would only hold back the acknowledgement.
    if (recordPaste && !ownPasteNumber_.contains(tty) && !typesWithoutReturn(tty)) {
        // Three quick looks with 50 ms between them, because the placeholder may leave the box
        // soon after Return. If all miss it, the polls below try again.
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (attempt > 0)
                co_await sleeper_->sleep(milliseconds(50));
            const TerminalObservation seen = co_await look(pid, tty);
            if (seen.screen && boxShowsText(*seen.screen, value, agent)) {
                recordPasteNumber(tty, *seen.screen, agent);
                break;
            }
        }
    }

    co_await sleeper_->sleep(milliseconds(300));
    // Eight polls half a second apart in production.
    const int lastPoll = std::max(verifyAttempts_, 1) - 1;
    // Set after the first try whatever extraReturnOnStrand answered, so one verification tries at
    // most one extra Return.
    bool resubmitted = false;
    int dialogRun = 0;
    TerminalObservation last;
    for (int poll = 0;; ++poll) {
        last = co_await look(pid, tty);
        const TerminalObservation& seen = last;
        if (recordPaste && !ownPasteNumber_.contains(tty) && seen.screen &&
            boxShowsText(*seen.screen, value, agent))
            recordPasteNumber(tty, *seen.screen, agent);
        // Any state but a dialog resets the run, while a dialog over text that is still ours
        // leaves it as it was. Dialog, idle, dialog thus counts 1, 0, 1 and does not reach the
        // limit of 3.
        int nextRun = seen.state == TerminalInjectState::unsupportedDialog ? dialogRun : 0;
        const bool movable = inputState(seen.state) || seen.state == TerminalInjectState::busy;
        // In a state not named here the text does not count as ours, even if it stands in the box;
        // the switch then ends the watch with that state's name.
        const bool ours = seen.screen && stillOurs(*seen.screen, value, tty, marker, agent) &&
                          (movable || seen.state == TerminalInjectState::waitingApproval ||
                           seen.state == TerminalInjectState::unsupportedDialog);
        if (ours) {
            // The first poll presses only when there is a marker, which leaves the original Return
            // one interval to work. Approval and dialog states are excluded because a Return there
            // would answer the question on the screen.
            if ((poll > 0 || marker) && !resubmitted && movable) {
                co_await extraReturnOnStrand(pid, tty, value, marker, agent);
                resubmitted = true;
            }
        } else {
            switch (seen.state) {
            // Idle alone proves nothing, since the agent may not have reacted yet; without an echo
            // the polling goes on.
            case TerminalInjectState::idle:
                if (seen.screen && echoed(*seen.screen))
                    co_return confirmed(seen);
                break;
            // Our text has left the box and the agent is working or asking, which is accepted
            // without an echo.
            case TerminalInjectState::busy:
            case TerminalInjectState::waitingApproval:
                co_return confirmed(seen);
            // A dialog may cover a message that did go, so the echo is tried first. Three such
            // looks in a row without one end the watch.
            case TerminalInjectState::unsupportedDialog:
                if (seen.screen && echoed(*seen.screen))
                    co_return confirmed(seen);
                nextRun = dialogRun + 1;
                if (nextRun >= 3)
                    co_return Outcome::failed("not-submitted");
                break;
            // The box holds something other than our exact text. It counts as a new draft after a
            // sent message only if our start is missing from the box and present in the
            // transcript.
            case TerminalInjectState::draft:
                if (seen.screen && !head.empty() && !boxHoldsHead(*seen.screen) && echoed(*seen.screen))
                    co_return confirmed(seen);
                break;
            default:
                co_return Outcome::failed("state:" +
                                          std::string(kit::terminalInjectStateNames.name(seen.state)));
            }
        }
        if (poll == lastPoll)
            break;
        dialogRun = nextRun;
        co_await sleeper_->sleep(verifyInterval_);
    }

    // The end decision, on the last observation.
    if (last.screen && stillOurs(*last.screen, value, tty, marker, agent)) {
        // Reached without a try when the loop had no chance, for instance with a single poll and
        // no marker, or when a dialog or approval stood in the way until now.
        if (!resubmitted && (inputState(last.state) || last.state == TerminalInjectState::busy))
            co_await extraReturnOnStrand(pid, tty, value, marker, agent);
        co_await sleeper_->sleep(milliseconds(300));
        // A second round with as many looks as the first, to see whether the extra Return took
        // effect. Here only busy, approval or an echo counts; all other states keep waiting until
        // the round ends in "still-in-box".
        for (int attempt = 0; attempt <= lastPoll; ++attempt) {
            const TerminalObservation seen = co_await look(pid, tty);
            if (!(seen.screen && stillOurs(*seen.screen, value, tty, marker, agent))) {
                if (seen.state == TerminalInjectState::busy ||
                    seen.state == TerminalInjectState::waitingApproval)
                    co_return confirmed(seen);
                if (seen.screen && echoed(*seen.screen))
                    co_return confirmed(seen);
            }
            if (attempt < lastPoll)
                co_await sleeper_->sleep(verifyInterval_);
        }
        co_return Outcome::failed("still-in-box");
    }
    if (last.state == TerminalInjectState::draft && last.screen && !head.empty() &&
        !boxHoldsHead(*last.screen) && echoed(*last.screen))
        co_return confirmed(last);
    // What remains here is idle without an echo, or a dialog seen too few times in a row. A known
    // notice on the screen or the dialog explains the refusal as "not-submitted"; otherwise the
    // typing had no visible effect.
    if (last.state != TerminalInjectState::draft) {
        if ((last.screen && TerminalNotices::detect(agent.id, *last.screen)) ||
            last.state == TerminalInjectState::unsupportedDialog)
            co_return Outcome::failed("not-submitted");
        co_return Outcome::failed("no-effect");
    }
    const std::string box =
        last.screen ? compact(agent.classify(*last.screen).boxText.value_or(std::string())) : std::string();
    // The box begins with the first 12 characters of our text but no longer matches it, so it was
    // edited after typing. For the value "please run the tests", a box reading "please run the
    // linter" ends here.
    if (!box.empty() && box.starts_with(prefixScalars(compact(value), 12)))
        co_return Outcome::failed("box-changed");
    co_return Outcome::failed("still-in-box");
}

} // namespace zentrova::app
