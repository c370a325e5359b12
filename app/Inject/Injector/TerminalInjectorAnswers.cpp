// Interrupting a turn, answering choice questions, approval prompts and selection menus. Every key
// is preceded by a fresh look that must show the same dialog in the same place, because other
// requests of the injector may run while an answer waits.
// GCC takes the coroutine frames' own allocation for a mismatch.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "app/Inject/Hosts/TerminalHostAdapter.hpp"
#include "app/Inject/Injector/TerminalInjector.hpp"
#include "app/Screen/TerminalChoiceParser.hpp"
#include "app/Screen/TerminalCursorAnalysis.hpp"
#include "app/Screen/TerminalScreenClassifier.hpp"
#include "kit/Inject/TerminalInjectAck.hpp"
#include "kit/Inject/TerminalMenuKeyPlan.hpp"
#include "platform/runtime/Sleeper.hpp"
#include "platform/text/Text.hpp"

#include <set>

namespace zentrova::app {

using kit::TerminalInjectState;
using platform::Async;
using std::chrono::milliseconds;
namespace text = platform::text;

namespace {

// Builds the refusal text for a request that met the wrong screen state: the fixed prefix and then
// the name from the state table, so a caller can see which state blocked it.
std::string stateReason(TerminalInjectState state) {
    return "state:" + std::string(kit::terminalInjectStateNames.name(state));
}

// Accepts exactly one byte from 0 to 9. An empty string, "10" and a digit from another script all
// fail, so an accepted option digit is a single key press.
bool isAsciiDigit(std::string_view s) {
    return s.size() == 1 && s[0] >= '0' && s[0] <= '9';
}

// Wraps the text in the bracketed paste markers, so a program that has turned that mode on takes
// it as one paste and not as separate keys. No Return is included; confirming the text is left to
// the caller.
std::string rawPaste(std::string_view value) {
    return "\x1b[200~" + std::string(value) + "\x1b[201~";
}

// Gives the value that two looks are compared by. The dialog text is preferred because it leaves
// out the footer and whatever lies more than 40 lines above it. Without a recognisable dialog the
// whole screen's hash stands in, so a dialog that closes normally shows up as a changed value.
std::optional<std::string> regionOf(const TerminalObservation& o) {
    if (auto region = TerminalInjector::dialogRegion(o))
        return region;
    return o.screenHash;
}

// Compares digits and labels position by position, so a reordered list counts as different.
// Nothing else in an option is compared, which lets choose() ignore redraws that leave the offered
// answers alone.
bool sameOptions(const std::vector<kit::TerminalInjectOption>& a,
                 const std::vector<kit::TerminalInjectOption>& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].digit != b[i].digit || a[i].label != b[i].label)
            return false;
    }
    return true;
}

} // namespace

// Cuts the dialog's text out of the screen so that two looks can be compared without noise.
// Trailing spaces, carriage returns and blank lines at the bottom are dropped first, then the last
// line must be a choice footer. Without an observed choice, a screen or that footer there is no
// region, and regionOf() falls back to the screen hash.
std::optional<std::string> TerminalInjector::dialogRegion(const TerminalObservation& observation) {
    if (!observation.choice || !observation.screen)
        return std::nullopt;
    std::vector<std::string> lines;
    std::size_t start = 0;
    const std::string& screen = *observation.screen;
    // Splits at newlines and also keeps the piece after the last one. A screen that ends in a
    // newline therefore yields one extra empty line, which the trimming below removes.
    while (true) {
        const std::size_t end = screen.find('\n', start);
        std::string line = screen.substr(start, end == std::string::npos ? std::string::npos : end - start);
        std::erase(line, '\r');
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        lines.push_back(std::move(line));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    while (!lines.empty() && text::trim(lines.back(), text::isSpaceOrTab).empty())
        lines.pop_back();
    // The footer test needs the blank lines gone already, since it looks at the last line alone.
    // Output printed below the dialog makes this fail as well.
    if (lines.empty() || !TerminalChoiceParser::isChoiceFooter(lines.back()))
        return std::nullopt;
    lines.pop_back();
    const std::size_t first = lines.size() > 40 ? lines.size() - 40 : 0;
    std::string region;
    for (std::size_t i = first; i < lines.size(); ++i) {
        if (i > first)
            region += "\n";
        region += lines[i];
    }
    return region;
}

// Turns planned keys into the bytes a terminal sends for them: cursor keys become escape
// sequences, and a digit key contributes its own text. The order of the keys is kept, and an empty
// plan gives an empty payload.
std::string TerminalInjector::menuPayload(const std::vector<kit::TerminalMenuKey>& keys) {
    using Kind = kit::TerminalMenuKey::Kind;
    std::string payload;
    for (const auto& key : keys) {
        switch (key.kind) {
        case Kind::up:
            payload += "\x1b[A";
            break;
        case Kind::down:
            payload += "\x1b[B";
            break;
        case Kind::enter:
            payload += "\r";
            break;
        case Kind::escape:
            payload += "\x1b";
            break;
        case Kind::space:
            payload += " ";
            break;
        case Kind::digit:
            payload += key.text;
            break;
        }
    }
    return payload;
}

// Leaves a final Return out of the payload. answerMenu() tests the same condition on the key list
// and then uses send mode, so the two checks have to stay in step. Down, Down, Enter becomes two
// arrow sequences; a plan that ends in another key is passed on whole.
std::string TerminalInjector::menuPayloadForHost(const std::vector<kit::TerminalMenuKey>& keys) {
    if (!keys.empty() && keys.back().kind == kit::TerminalMenuKey::Kind::enter)
        return menuPayload(std::vector<kit::TerminalMenuKey>(keys.begin(), keys.end() - 1));
    return menuPayload(keys);
}

// --- interrupt ---

Async<TerminalInjectOutcome> TerminalInjector::interrupt(TerminalInjectTarget target, bool noteRoom) {
    // Stops a running turn. If the input box holds text that was not typed from here, the keys
    // first clear it, and a copy goes into replacedDrafts_ when the caller allows that through
    // noteRoom. Success means that a later look finds the agent no longer busy.
    return isolated<Outcome>([this, target = std::move(target), noteRoom]() -> Async<Outcome> {
        assertOnStrand();
        const TerminalAgent& agent = target.agent;
        if (!agent.injectionVerified)
            co_return Outcome::refused("agent-read-only");
        if (!agent.interruptKeys)
            co_return Outcome::refused("agent-no-interrupt");
        const TerminalObservation obs = co_await observeOnStrand(target);
        // Interrupt keys are sent to a busy agent only. In an idle prompt or a dialog the same
        // keys could do something quite different.
        if (obs.state != TerminalInjectState::busy)
            co_return Outcome::refused(stateReason(obs.state));
        if (!obs.tty || !obs.pid)
            co_return Outcome::refused(stateReason(TerminalInjectState::busy));
        const std::string tty = *obs.tty;
        // Drops the note of an earlier interrupt on this terminal, so that a draft found there
        // afterwards belongs to this run.
        replacedDrafts_.erase(tty);
        std::string keys = *agent.interruptKeys;

        // The box is examined only when a screen was read and typesWithoutReturn() is false for
        // this terminal. Otherwise the plain interrupt keys go out and no draft is noted.
        if (!typesWithoutReturn(tty) && obs.screen) {
            const std::string& screen = *obs.screen;
            const std::string box = agent.classify(screen).boxText.value_or(std::string());
            auto typed = lastTypedText_.find(tty);
            // Text that matches what was last typed into this terminal from here is not treated as
            // a person's draft, so it needs neither clearing nor keeping. Both sides go through
            // compact() before they are compared.
            const bool ours = typed != lastTypedText_.end() && compact(typed->second) == compact(box);
            if (!compact(box).empty() && !ours) {
                if (!noteRoom)
                    co_return Outcome::refused("draft-manual");
                const int rows = TerminalScreenClassifier::boxLineCount(screen);
                const auto candidates = boxCandidates(screen, agent);
                // A draft is cleared only if it can be noted first. One that does not fit, spans
                // more than 24 rows or contains a placeholder is left untouched, and the interrupt
                // is refused.
                if (!kit::TerminalInjectAck::replacedDraftFits(box) || rows > 24 ||
                    std::any_of(candidates.begin(), candidates.end(),
                                [](const std::string& c) { return hasPlaceholder(c); }))
                    co_return Outcome::refused("draft-manual");
                if (rows == 1) {
                    keys = agent.clearKeys + *agent.interruptKeys;
                } else {
                    // Clearing several rows depends on where the cursor stands. Unless the box
                    // layout already settles that, a cursor reading must show it at the end of the
                    // text. A missing reading or an undecided result counts as no, because
                    // clearing from the middle could leave part of the draft behind.
                    if (!TerminalScreenClassifier::textRowLeadsBoxWithOnlyTrailingPadding(screen)) {
                        auto reading = co_await cursorReading(screen, tty);
                        if (!reading || TerminalCursorAnalysis::cursorAtBoxEnd(*reading) != true)
                            co_return Outcome::refused("draft-manual");
                    }
                    keys = agent.clearKeys;
                    // The first row is covered by clearKeys, and each further row adds one
                    // clearKeysMultiline. With rows at 3 the sequence is clearKeys, two multiline
                    // clears, then the interrupt keys.
                    if (agent.clearKeysMultiline) {
                        for (int i = 1; i < rows; ++i)
                            keys += *agent.clearKeysMultiline;
                    }
                    keys += *agent.interruptKeys;
                }
                // Noted before the keys go out, since the box may be empty afterwards. If sending
                // fails, the entry is erased again below, so no draft is reported as replaced when
                // the keys were not delivered.
                if (auto kept = kit::TerminalInjectAck::boundedReplacedDraft(box))
                    replacedDrafts_.insert_or_assign(tty, *kept);
            }
        }

        if (auto failure = co_await keysCall(tty, keys)) {
            replacedDrafts_.erase(tty);
            co_return *failure;
        }
        co_await sleeper_->sleep(milliseconds(300));
        // Looks up to eight times, first after 300 ms and then every 500 ms, so the waits add up
        // to 3.8 seconds. Any state other than busy counts as success, including a dialog that has
        // opened meanwhile.
        for (int attempt = 1;; ++attempt) {
            const TerminalObservation seen = co_await look(*obs.pid, tty);
            if (seen.state != TerminalInjectState::busy)
                co_return Outcome::sent();
            if (attempt == 8)
                co_return Outcome::failed("no-effect");
            co_await sleeper_->sleep(milliseconds(500));
        }
    });
}

// --- choices ---

Async<TerminalInjectOutcome> TerminalInjector::answerChoice(std::string choiceID,
                                                            std::optional<std::string> step,
                                                            std::vector<std::string> digits,
                                                            std::optional<std::string> value, bool chat,
                                                            TerminalInjectTarget target) {
    // Runs the whole answer inside isolated(), with the arguments moved into the closure so that
    // they do not depend on the caller's variables while the coroutine is suspended.
    return isolated<Outcome>([this, choiceID = std::move(choiceID), step = std::move(step),
                              digits = std::move(digits), value = std::move(value), chat,
                              target = std::move(target)]() -> Async<Outcome> {
        co_return co_await answerChoiceOnStrand(choiceID, step, digits, value, chat, target);
    });
}

// Answers a choice dialog in three stages. The request is checked against the dialog now on
// screen, then helper lambdas for looking, pressing and walking are set up, and finally one of
// three paths runs: chat row, single choice or multi-select. "refused" is not proof that no key
// was pressed, because a dialog that shifts halfway is also reported that way.
Async<TerminalInjectOutcome> TerminalInjector::answerChoiceOnStrand(std::string choiceID,
                                                                    std::optional<std::string> step,
                                                                    std::vector<std::string> digits,
                                                                    std::optional<std::string> value,
                                                                    bool chat, TerminalInjectTarget target) {
    assertOnStrand();
    if (!target.agent.injectionVerified)
        co_return Outcome::refused("agent-read-only");
    // A chat request names no digits, while a normal answer needs one to nine.
    if (chat ? !digits.empty() : (digits.empty() || digits.size() > 9))
        co_return Outcome::refused("bad-option");
    {
        // Rejects repeated digits, because in a multi-select the second press would undo the
        // first. For 1, 3, 1 the last insert reports an existing entry and the request is refused
        // before the screen is read.
        std::set<std::string> seen;
        for (const auto& d : digits) {
            if (!isAsciiDigit(d) || !seen.insert(d).second)
                co_return Outcome::refused("bad-option");
        }
    }
    const TerminalObservation first = co_await observeOnStrand(target);
    if (first.state != TerminalInjectState::unsupportedDialog || !first.choice || !first.tty || !first.pid)
        co_return Outcome::refused(stateReason(first.state));
    const kit::TerminalInjectChoice expected = *first.choice;
    const std::string tty = *first.tty;
    const std::int32_t pid = *first.pid;
    // The id ties the request to the dialog the caller saw, and the step to its place in a series.
    // An absent step matches only an absent step.
    if (expected.id != choiceID)
        co_return Outcome::refused("option-changed");
    if (expected.step != step)
        co_return Outcome::refused("position-changed");
    // Returns a pointer into expected.options. It stays valid across suspensions because expected
    // is a constant local of this coroutine.
    const auto optionWithDigit = [&](const std::string& d) -> const kit::TerminalInjectChoiceOption* {
        for (const auto& option : expected.options) {
            if (option.digit == d)
                return &option;
        }
        return nullptr;
    };
    for (const auto& d : digits) {
        if (!optionWithDigit(d))
            co_return Outcome::refused("option-changed");
    }
    // Text is cleaned and trimmed before any decision, so a value of blanks alone counts as no
    // text from here on.
    const std::string t = text::trim(sanitize(value.value_or(std::string())), text::isSpaceOrNewline);
    const kit::TerminalInjectChoiceOption* custom = expected.customOption();
    if (chat) {
        if (!t.empty() || !expected.chatOption())
            co_return Outcome::refused("bad-option");
    } else if (!t.empty()) {
        // Text has to come with the digit of the custom row. In a single choice that must also be
        // the only digit; in a multi-select it may join others, such as 1 and 3 plus text for row
        // 4.
        if (!custom || std::find(digits.begin(), digits.end(), custom->digit) == digits.end())
            co_return Outcome::refused("bad-option");
        if (digits.size() != 1 && !expected.multiSelect)
            co_return Outcome::refused("bad-option");
        if (tooLong(t))
            co_return Outcome::refused("too-long");
    } else {
        // The reverse case: picking the custom row without text would open an input with nothing
        // to put in it.
        for (const auto& d : digits) {
            if (optionWithDigit(d)->custom())
                co_return Outcome::refused("empty");
        }
    }
    if (digits.size() >= 2 && !expected.multiSelect)
        co_return Outcome::refused("bad-option");
    // Refuses a second answer while the terminal still shows the very screen that was answered
    // last, for example when a request is repeated before the dialog has redrawn.
    if (first.screenHash) {
        if (auto it = lastSendScreen_.find(tty);
            it != lastSendScreen_.end() && it->second == *first.screenHash)
            co_return Outcome::refused("already-sent");
    }

    const std::optional<std::string> customDigit =
        !t.empty() && custom ? std::optional<std::string>(custom->digit) : std::nullopt;
    // Decides whether a look still shows the dialog being answered. Typing into the custom row can
    // change its label and with it the id. So when text is being sent, the old label is put back
    // for that row and the id is computed again. With labels A, B and "blue" where row 3 was
    // "Other", the id is built from A, B, "Other" and must equal the expected one.
    const auto sameDialog = [&](const TerminalObservation& o) {
        if (o.state != TerminalInjectState::unsupportedDialog || !o.choice || o.choice->step != expected.step)
            return false;
        if (o.choice->id == expected.id)
            return true;
        if (!customDigit || o.choice->options.size() != expected.options.size())
            return false;
        std::vector<std::string> labels;
        bool mine = false;
        bool theirs = false;
        for (const auto& option : o.choice->options) {
            if (option.digit == *customDigit) {
                theirs = true;
                const auto* old = optionWithDigit(*customDigit);
                labels.push_back(old ? old->label : option.label);
            } else {
                labels.push_back(option.label);
            }
        }
        mine = optionWithDigit(*customDigit) != nullptr;
        return mine && theirs &&
               kit::TerminalInjectChoice::makeID(o.choice->header, o.choice->question, labels) == expected.id;
    };
    // Stores the screen as it was before the answer, which is what the already-sent check
    // compares. If that screen had no hash, the old entry is removed so that it cannot block a
    // later answer.
    const auto rememberScreen = [&] {
        if (first.screenHash)
            lastSendScreen_.insert_or_assign(tty, *first.screenHash);
        else
            lastSendScreen_.erase(tty);
    };
    // This and the following coroutine lambdas capture locals by reference. They must be awaited
    // within this function and not stored or started for later.
    const auto press = [&](std::string key) -> Async<std::optional<Outcome>> {
        co_return co_await hostCall(tty, TerminalHostMode::send, std::move(key));
    };
    // Takes a last look before a key. An empty result means go on, and a value is the refusal to
    // return. Both the dialog and its region must match, so a cursor moved by someone else stops
    // the answer too.
    const auto recheck = [&](std::optional<std::string> baseline) -> Async<std::optional<Outcome>> {
        const TerminalObservation o = co_await look(pid, tty);
        if (!sameDialog(o) || regionOf(o) != baseline)
            co_return Outcome::refused("position-changed");
        co_return std::nullopt;
    };
    // Waits until the region differs from the baseline and returns that look, or nothing after
    // eight tries. The change may equally be a moved cursor, a ticked row or a closed dialog, so
    // callers have to test sameDialog() themselves.
    const auto changed =
        [&](std::optional<std::string> baseline) -> Async<std::optional<TerminalObservation>> {
        co_await sleeper_->sleep(milliseconds(300));
        for (int attempt = 1;; ++attempt) {
            TerminalObservation o = co_await look(pid, tty);
            if (regionOf(o) != baseline)
                co_return o;
            if (attempt == 8)
                co_return std::nullopt;
            co_await sleeper_->sleep(milliseconds(500));
        }
    };
    const std::optional<ChoiceSubmit> submit = first.choiceSubmit;
    // Converts an option index to its row among all focusable rows, where the submit row takes a
    // slot of its own. With submit at slot 3, index 2 stays at 2 and index 3 becomes 4.
    const auto slotOf = [&](std::size_t index) {
        return static_cast<int>(index) + (submit && static_cast<int>(index) >= submit->slot ? 1 : 0);
    };
    // Finds the focused row in the numbering of slotOf(), with the submit row checked first. An
    // option whose cursor flag is unknown does not count, so the result may be empty, and callers
    // then refuse rather than guess a position.
    const auto focusSlot = [&](const TerminalObservation& o) -> std::optional<int> {
        if (!o.choice)
            return std::nullopt;
        if (o.choiceSubmit && o.choiceSubmit->focused)
            return o.choiceSubmit->slot;
        for (std::size_t i = 0; i < o.choice->options.size(); ++i) {
            if (o.choice->options[i].isCursor == true) {
                const bool after = o.choiceSubmit && static_cast<int>(i) >= o.choiceSubmit->slot;
                return static_cast<int>(i) + (after ? 1 : 0);
            }
        }
        return std::nullopt;
    };
    // Result of a walk: either the look that shows the target focused, or the outcome that ended
    // the attempt.
    struct Walked {
        std::optional<TerminalObservation> observation;
        std::optional<Outcome> outcome;
    };
    // Moves the focus one arrow key at a time and confirms each step on screen. From slot 1 to
    // slot 3 it presses down twice and expects to see 2, then 3. A burst of arrows could not
    // notice a lost key or a list that wraps around. When the target is already focused, no key is
    // pressed.
    const auto walk = [&](int targetSlot, TerminalObservation current) -> Async<Walked> {
        while (true) {
            const auto s = focusSlot(current);
            if (!s)
                co_return Walked{std::nullopt, Outcome::refused("position-changed")};
            if (*s == targetSlot)
                co_return Walked{current, std::nullopt};
            const auto baseline = regionOf(current);
            const TerminalObservation o = co_await look(pid, tty);
            if (!sameDialog(o) || regionOf(o) != baseline)
                co_return Walked{std::nullopt, Outcome::refused("position-changed")};
            const bool down = *s < targetSlot;
            // A conditional's temporary inside a co_await expression is destroyed twice by g++ 12.
            std::string arrow = down ? "\x1b[B" : "\x1b[A";
            if (auto failure = co_await hostCall(tty, TerminalHostMode::send, std::move(arrow)))
                co_return Walked{std::nullopt, *failure};
            auto next = co_await changed(baseline);
            if (!next)
                co_return Walked{std::nullopt, Outcome::failed("no-effect")};
            // The focus must have moved by exactly one in the intended direction. A jump, a wrap
            // or an unknown focus ends the walk, since the next arrow would start from a wrong
            // position.
            if (!sameDialog(*next) || focusSlot(*next) != (down ? *s + 1 : *s - 1))
                co_return Walked{std::nullopt, Outcome::refused("position-changed")};
            current = std::move(*next);
        }
    };
    // Waits for the dialog to go away after submitting, with four looks and 1.5 seconds of waiting
    // in all. A next step of the same series counts as closed, because sameDialog() compares the
    // step.
    const auto awaitClose = [&]() -> Async<Outcome> {
        co_await sleeper_->sleep(milliseconds(300));
        for (int attempt = 1;; ++attempt) {
            const TerminalObservation o = co_await look(pid, tty);
            if (!sameDialog(o))
                co_return Outcome::sent();
            if (attempt == 4)
                co_return Outcome::refused("submit-not-accepted");
            co_await sleeper_->sleep(milliseconds(400));
        }
    };
    // Shared ending for answers that need focus on a particular row. The region seen at the end of
    // the walk becomes the baseline for the recheck, so the confirming key is held back if the
    // focus has moved since.
    const auto walkThenReturn = [&](int targetSlot, TerminalObservation from) -> Async<Outcome> {
        Walked walked = co_await walk(targetSlot, std::move(from));
        if (walked.outcome)
            co_return *walked.outcome;
        if (!walked.observation)
            co_return Outcome::refused("position-changed");
        if (auto refusal = co_await recheck(regionOf(*walked.observation)))
            co_return *refusal;
        if (auto failure = co_await press(""))
            co_return *failure;
        co_return co_await awaitClose();
    };

    if (chat) {
        rememberScreen();
        std::size_t index = 0;
        while (index < expected.options.size() && !expected.options[index].chat())
            ++index;
        const auto& option = expected.options[index];
        // With a digit in a single choice the chat row is reached by one key press. In a
        // multi-select a digit serves to toggle rows, so there, or without a digit, the focus is
        // walked to the row instead.
        if (!option.digit.empty() && !expected.multiSelect) {
            const auto region = regionOf(first);
            if (auto refusal = co_await recheck(region))
                co_return *refusal;
            if (auto failure = co_await press(option.digit))
                co_return *failure;
            auto o = co_await changed(region);
            if (!o || sameDialog(*o))
                co_return Outcome::failed("no-effect");
            co_return Outcome::sent();
        }
        co_return co_await walkThenReturn(slotOf(index), first);
    }

    if (!expected.multiSelect) {
        const std::string& d = digits.front();
        const auto region = regionOf(first);
        if (auto refusal = co_await recheck(region))
            co_return *refusal;
        if (auto failure = co_await press(d))
            co_return *failure;
        // Remembered only after the key was delivered, so a failed host call leaves the request
        // free to be tried again.
        rememberScreen();
        auto o = co_await changed(region);
        if (!o)
            co_return Outcome::failed("no-effect");
        // Some dialogs close on the digit alone. Sending anything further would then reach
        // whatever appeared in their place.
        if (!sameDialog(*o))
            co_return Outcome::sent();
        // The dialog stayed open, so the digit may have just moved the cursor. Without text, the
        // cursor must now be on the requested row before anything is confirmed; otherwise a
        // different option would be chosen.
        if (t.empty()) {
            const kit::TerminalInjectChoiceOption* cursor = nullptr;
            for (const auto& option : o->choice->options) {
                if (option.isCursor == true) {
                    cursor = &option;
                    break;
                }
            }
            if (!cursor || cursor->digit != d)
                co_return Outcome::failed("no-effect");
        }
        // The dialog may also close a little later than the first change. That still counts as
        // answered, while a dialog that is open but altered is refused.
        const TerminalObservation fresh = co_await look(pid, tty);
        if (!sameDialog(fresh))
            co_return Outcome::sent();
        if (regionOf(fresh) != regionOf(*o))
            co_return Outcome::refused("position-changed");
        std::string answer = t.empty() ? std::string() : rawPaste(t);
        if (auto failure = co_await press(std::move(answer)))
            co_return *failure;
        auto o2 = co_await changed(regionOf(*o));
        if (!o2 || sameDialog(*o2))
            co_return Outcome::failed("no-effect");
        co_return Outcome::sent();
    }

    // Multi-select.
    rememberScreen();
    // The custom row is left out of the toggles because it is answered by pasting text into it
    // further down.
    std::vector<std::string> toggles;
    for (const auto& d : digits) {
        if (!customDigit || d != *customDigit)
            toggles.push_back(d);
    }
    // Slot arithmetic needs a known starting row, so an unknown focus is refused before a key is
    // pressed.
    const auto f = focusSlot(first);
    if (!f)
        co_return Outcome::refused("position-changed");
    const bool answering = !toggles.empty() || !t.empty();
    std::optional<std::size_t> customIndex;
    for (std::size_t i = 0; i < expected.options.size(); ++i) {
        if (expected.options[i].custom()) {
            customIndex = i;
            break;
        }
    }
    // While the cursor is in the custom text row, a digit could end up as typed text instead of
    // toggling its option.
    if (customIndex && answering && *f == slotOf(*customIndex))
        co_return Outcome::refused("cursor-on-text-row");
    if (submit && submit->focused && answering)
        co_return Outcome::refused("position-changed");
    TerminalObservation current = first;
    std::optional<std::string> region = regionOf(first);
    // Each toggle is checked against the region left by the one before. For digits 1 and 3, the
    // recheck before 3 expects the screen that followed 1. Reusing the first region would refuse
    // the second toggle, because the first has already changed the dialog.
    for (const auto& toggle : toggles) {
        if (auto refusal = co_await recheck(region))
            co_return *refusal;
        if (auto failure = co_await press(toggle))
            co_return *failure;
        auto o = co_await changed(region);
        if (!o)
            co_return Outcome::failed("no-effect");
        if (!sameDialog(*o))
            co_return Outcome::refused("position-changed");
        region = regionOf(*o);
        current = std::move(*o);
    }
    if (!submit)
        co_return Outcome::failed("no-submit-row");
    // Text goes in after the toggles, since from then on the focus is in the text row. The paste
    // must change the region while sameDialog() still holds, which works because the custom row's
    // old label is substituted there.
    if (!t.empty() && customIndex) {
        Walked walked = co_await walk(slotOf(*customIndex), current);
        if (walked.outcome)
            co_return *walked.outcome;
        if (!walked.observation)
            co_return Outcome::refused("position-changed");
        const auto at = regionOf(*walked.observation);
        if (auto refusal = co_await recheck(at))
            co_return *refusal;
        if (auto failure = co_await press(rawPaste(t)))
            co_return *failure;
        auto o = co_await changed(at);
        if (!o)
            co_return Outcome::failed("no-effect");
        if (!sameDialog(*o))
            co_return Outcome::refused("position-changed");
        current = std::move(*o);
    } else if (t.empty() && submit->digit) {
        // The new look may differ from the last toggle's screen as long as it is the same dialog.
        // The recheck then has to see the same region again, so the digit goes out only when two
        // looks in a row agree.
        const TerminalObservation fresh = co_await look(pid, tty);
        if (!sameDialog(fresh))
            co_return Outcome::failed("position-changed");
        if (auto refusal = co_await recheck(regionOf(fresh)))
            co_return *refusal;
        if (auto failure = co_await press(*submit->digit))
            co_return *failure;
        co_return co_await awaitClose();
    }
    // Reached after text was pasted, or when the submit row has no digit. The walk starts from the
    // latest look, since the one from the beginning no longer describes the focus.
    co_return co_await walkThenReturn(submit->slot, current);
}

// --- approvals ---

Async<TerminalInjectOutcome> TerminalInjector::choose(std::string digit, std::string label,
                                                      TerminalInjectTarget target,
                                                      std::optional<std::string> expectedScreenHash) {
    // Answers an approval prompt by digit. The label has to match as well, ignoring case, so that
    // a prompt whose options were renumbered does not receive the wrong answer. Success is read
    // from the screen afterwards.
    return isolated<Outcome>([this, digit = std::move(digit), label = std::move(label),
                              target = std::move(target),
                              expectedScreenHash = std::move(expectedScreenHash)]() -> Async<Outcome> {
        assertOnStrand();
        if (!target.agent.injectionVerified)
            co_return Outcome::refused("agent-read-only");
        if (!isAsciiDigit(digit))
            co_return Outcome::refused("bad-option");
        const TerminalObservation obs = co_await observeOnStrand(target);
        if (obs.state != TerminalInjectState::waitingApproval)
            co_return Outcome::refused(stateReason(obs.state));
        if (!obs.tty || !obs.pid)
            co_return Outcome::refused(stateReason(TerminalInjectState::waitingApproval));
        const std::string tty = *obs.tty;
        // Without an expected hash this check is skipped. When one is given, an observation
        // without a hash fails too, because an empty optional never equals a set one.
        if (expectedScreenHash && obs.screenHash != expectedScreenHash)
            co_return Outcome::refused("option-changed");
        const kit::TerminalInjectOption* option = nullptr;
        for (const auto& o : obs.options) {
            if (o.digit == digit) {
                option = &o;
                break;
            }
        }
        if (!option || text::lowercased(option->label) != text::lowercased(label))
            co_return Outcome::refused("option-changed");
        if (obs.screenHash) {
            if (auto it = lastSendScreen_.find(tty);
                it != lastSendScreen_.end() && it->second == *obs.screenHash)
                co_return Outcome::refused("already-sent");
        }
        std::string keys = digit;
        // An agent may supply its own key sequence for a digit. If it has no such function, or the
        // function returns nothing, the bare digit is used.
        if (target.agent.approvalKeys) {
            if (auto planned = target.agent.approvalKeys(digit))
                keys = *planned;
        }
        std::optional<Outcome> failure;
        // A sequence that ends in Return loses that byte and goes out in send mode; others go
        // through keysCall() unchanged. "2\r" is sent as "2" in send mode.
        if (keys.ends_with('\r')) {
            keys.pop_back();
            failure = co_await hostCall(tty, TerminalHostMode::send, keys);
        } else {
            failure = co_await keysCall(tty, keys);
        }
        if (failure)
            co_return *failure;
        if (obs.screenHash)
            lastSendScreen_.insert_or_assign(tty, *obs.screenHash);
        else
            lastSendScreen_.erase(tty);
        co_await sleeper_->sleep(milliseconds(300));
        for (int attempt = 1;; ++attempt) {
            const TerminalObservation o = co_await look(*obs.pid, tty);
            // A new hash alone is not enough, since a redraw elsewhere on the screen changes it
            // too. The prompt must also be gone or offer different options.
            if (o.screenHash != obs.screenHash &&
                (o.state != TerminalInjectState::waitingApproval || !sameOptions(o.options, obs.options)))
                co_return Outcome::sent();
            if (attempt == 8)
                co_return Outcome::failed("no-effect");
            co_await sleeper_->sleep(milliseconds(500));
        }
    });
}

// --- menus ---

Async<TerminalInjectOutcome> TerminalInjector::answerMenu(kit::TerminalMenuRequest request,
                                                          std::optional<std::string> value,
                                                          TerminalInjectTarget target) {
    // Answers a selection menu by picking an option, entering text or cancelling. The action is
    // first turned into a key list and a payload, then the menu is looked at once more, and only
    // then are the keys sent. What counts as success depends on the action.
    return isolated<Outcome>([this, request = std::move(request), value = std::move(value),
                              target = std::move(target)]() -> Async<Outcome> {
        assertOnStrand();
        using Action = kit::TerminalMenuRequest::Action;
        if (!target.agent.injectionVerified)
            co_return Outcome::refused("agent-read-only");
        const TerminalObservation first = co_await observeOnStrand(target);
        if (first.state != TerminalInjectState::unsupportedDialog)
            co_return Outcome::refused(stateReason(first.state));
        if (!first.menu || !first.tty || !first.pid)
            co_return Outcome::refused(stateReason(TerminalInjectState::unsupportedDialog));
        // Refers into first, which lives as long as this coroutine, so it keeps describing the
        // menu as it was before the keys.
        const kit::TerminalSelectionMenu& menu = *first.menu;
        const std::string tty = *first.tty;
        if (menu.id != request.menuID)
            co_return Outcome::refused("option-changed");

        std::vector<kit::TerminalMenuKey> keys;
        std::string payload;
        switch (request.action) {
        case Action::option: {
            if (!request.optionIndex)
                co_return Outcome::refused("bad-option");
            auto planned = kit::TerminalMenuKeyPlan::optionKeys(menu, *request.optionIndex);
            if (!planned)
                co_return Outcome::refused("bad-option");
            keys = std::move(*planned);
            payload = menuPayloadForHost(keys);
            break;
        }
        case Action::text: {
            if (menu.kind != kit::TerminalSelectionMenu::Kind::textInput)
                co_return Outcome::refused("bad-option");
            const std::string t = text::trim(sanitize(value.value_or(std::string())), text::isSpaceOrNewline);
            if (t.empty())
                co_return Outcome::refused("empty");
            if (tooLong(t))
                co_return Outcome::refused("too-long");
            // The key list holds just the Return and the pasted text exists only in the payload.
            // The list is still needed, because its last key selects send mode below.
            keys = {kit::TerminalMenuKey::enter()};
            payload = rawPaste(t) + menuPayloadForHost(keys);
            break;
        }
        case Action::cancel:
            if (!menu.allowsCancel)
                co_return Outcome::refused("bad-option");
            keys = {kit::TerminalMenuKey::escape()};
            payload = menuPayloadForHost(keys);
            break;
        }

        const TerminalObservation fresh = co_await look(*first.pid, tty);
        // Stricter than the region check for choices: the entire screen must be unchanged. A
        // planned arrow sequence counts from the cursor position in the first look, so a moved
        // cursor would lead it to another row. A missing hash or an empty id also refuses, which
        // makes the later use of first.screenHash valid.
        if (menu.id.empty() || !first.screenHash || !fresh.screenHash || !fresh.menu ||
            fresh.menu->id != menu.id || *fresh.screenHash != *first.screenHash)
            co_return Outcome::refused("menu-changed");

        // Tested on the key list because the payload has already lost its final Return.
        const bool endsWithEnter = !keys.empty() && keys.back().kind == kit::TerminalMenuKey::Kind::enter;
        std::optional<Outcome> failure;
        if (endsWithEnter)
            failure = co_await hostCall(tty, TerminalHostMode::send, payload);
        else
            failure = co_await keysCall(tty, payload);
        if (failure)
            co_return *failure;
        lastSendScreen_.insert_or_assign(tty, *first.screenHash);

        co_await sleeper_->sleep(milliseconds(300));
        for (int attempt = 1;; ++attempt) {
            const TerminalObservation o = co_await look(*first.pid, tty);
            bool done = false;
            if (o.screenHash != first.screenHash) {
                const bool sameMenu =
                    o.state == TerminalInjectState::unsupportedDialog && o.menu && o.menu->id == menu.id;
                // For text and cancel, the menu itself has to disappear or be replaced. A changed
                // screen that still shows the same menu id is not enough.
                if (request.action != Action::option) {
                    done = !sameMenu;
                } else if (!sameMenu) {
                    done = true;
                } else {
                    // The menu may stay open after an option when the row is a checkbox, so a
                    // flipped check mark counts as success. If row 2 goes from unchecked to
                    // checked, the answer is sent; if only the cursor moved, polling goes on. A
                    // submit row has no such sign and must make the menu go away.
                    const auto index = static_cast<std::size_t>(*request.optionIndex);
                    const auto role = menu.options[index].role;
                    if (role != kit::TerminalMenuOption::Role::submit && index < o.menu->options.size())
                        done = o.menu->options[index].isChecked != menu.options[index].isChecked;
                }
            }
            if (done)
                co_return Outcome::sent();
            if (attempt == 8)
                co_return Outcome::failed("no-effect");
            co_await sleeper_->sleep(milliseconds(500));
        }
    });
}

} // namespace zentrova::app
