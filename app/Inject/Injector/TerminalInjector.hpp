#pragma once
// The actor through which everything the phone or the sessions window does in an agent's terminal
// passes. Callers name a session by a TerminalInjectTarget; the injector finds the terminal (pid and
// short tty name) itself, every time, from the agent processes and the Claude Code session registry,
// and reaches it only through the host adapters. What it learns per terminal (agent, host) only breaks
// ties; nothing is persisted and several injectors share no state.
//
// Host runs, caret readings and the launcher's calls wait on a child (tmux, a script) and run off the
// strand through `Configuration::runBlocking`; the operation resumes on the strand once the child
// answered, so the strand's thread is free meanwhile and another operation of the same injector may
// run there, as it may during a wait. The operation that made the call still takes its steps in
// order. Reads of the process table and of the registry stay on the strand. Waits go through the
// injected sleeper and times through the injected clock.

#include "app/Inject/Hosts/AppleScriptRunning.hpp"
#include "app/Inject/Hosts/TerminalHost.hpp"
#include "app/Inject/Hosts/TerminalHostAdapter.hpp"
#include "app/Inject/Hosts/TmuxCommandRunning.hpp"
#include "app/Inject/Injector/SessionWindowInjecting.hpp"
#include "app/Inject/Injector/TerminalGhostTracker.hpp"
#include "app/Inject/Injector/TerminalInjectOutcome.hpp"
#include "app/Inject/Injector/TranscriptTurnEnd.hpp"
#include "app/Screen/TerminalCursorProbing.hpp"
#include "app/Screen/TerminalScreen.hpp"
#include "app/Sessions/TerminalAgent.hpp"
#include "app/Sessions/TerminalInjectTarget.hpp"
#include "app/Sessions/TerminalObservation.hpp"
#include "app/Sessions/TerminalProcessProbing.hpp"
#include "kit/Inject/TerminalMenuKey.hpp"
#include "kit/Inject/TerminalMenuRequest.hpp"
#include "platform/runtime/Actor.hpp"
#include "platform/runtime/Async.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::platform {
class Clock;
class ProcessListing;
class Sleeper;
} // namespace zentrova::platform

namespace zentrova::app {

class ClaudeSessionRegistryReading;
class TerminalLauncher;

class TerminalInjector final : public platform::Actor, public SessionWindowInjecting {
public:
    struct Configuration {
        std::shared_ptr<ClaudeSessionRegistryReading> registry;
        std::shared_ptr<const TerminalCursorProbing> cursorProbe;
        std::shared_ptr<const TerminalProcessProbing> probe;
        std::shared_ptr<AppleScriptRunning> runner;
        /// Required: the application's sleeper and clock (a test's own); both must outlive the injector.
        platform::Sleeper* sleeper = nullptr;
        const platform::Clock* clock = nullptr;
        int verifyAttempts = 8;
        std::chrono::milliseconds verifyInterval{500};
        /// A home whose .claude/commands is read for slash commands as well; only the project's when
        /// absent.
        std::optional<std::string> slashCommandHomeDirectory;
        /// Builds the tmux adapter. When absent: NoTmux, so an injector a test builds never touches a
        /// real tmux server; `production` gives the system's tmux with a 5-second time-out.
        std::shared_ptr<const TmuxCommandRunning> tmux;
        /// Defaults to: the path exists and is a directory.
        std::function<bool(const std::string&)> directoryExists;
        /// Where the agents' transcripts are read to tell a turn's end; ~/.claude/projects of the
        /// user's real home when not given.
        std::optional<std::filesystem::path> projectsDirectory;
        /// Required: the executor the strand is made on (the application's pool, or a test's own).
        std::optional<platform::Executor> executor;
        /// Opens a closed session's new terminal window: the application's one terminal launcher
        /// (app/System TerminalCommandOpener). Without one a reopen is refused "terminal-not-running".
        std::shared_ptr<TerminalLauncher> launcher;
        /// The host adapters in the order they are tried; when empty, the hosts this system has:
        /// Terminal.app and iTerm2 where their scripting exists (never on Linux), then tmux.
        std::vector<std::shared_ptr<const TerminalHostAdapter>> adapters;
        /// Runs blocking work (a host run, a caret reading, the launcher's calls) away from the strand
        /// and resumes the caller on it; `Runtime::runBlocking` when empty. Tests that step virtual
        /// time on their own queue may run it in place.
        std::function<platform::Async<void>(std::function<void()>)> runBlocking;
    };

    /// The values every owner in the application uses: the registry over `home`/.claude/sessions, the
    /// system process probe over `processes` (the application's shared reading of the table), the
    /// script runner with an 8-second time-out, the tmux caret probe over the user's tmux servers, 8
    /// verification attempts 0.5 s apart.
    static Configuration production(const std::filesystem::path& home,
                                    std::shared_ptr<const platform::ProcessListing> processes);

    using GhostTracker = TerminalGhostTracker;
    using Time = std::chrono::system_clock::time_point;

    /// Slash commands found for an agent and project are reused for this long.
    static constexpr std::chrono::seconds slashCommandLifetime{60};
    /// The cache is emptied before it would hold more entries than this.
    static constexpr std::size_t slashCommandCacheLimit = 64;

    struct Resolution {
        enum class Kind { found, notFound, ambiguous };
        Kind kind = Kind::notFound;
        std::int32_t pid = 0;
        std::string tty;

        static Resolution found(std::int32_t pid, std::string tty) {
            return {Kind::found, pid, std::move(tty)};
        }
        static Resolution notFound() { return {}; }
        static Resolution ambiguous() { return {Kind::ambiguous, 0, {}}; }
        friend bool operator==(const Resolution&, const Resolution&) = default;
    };

    /// What resolution and host dispatch remembered, copied out for inspection.
    struct Memory {
        std::set<std::int32_t> viaPeltoPIDs;
        std::set<std::int32_t> nodeClaudePIDs;
        std::map<std::string, std::string> agentByTTY;
        std::map<std::string, TerminalHost> hostByTTY;
        std::map<std::string, GhostTracker> ghost;
        std::map<std::string, bool> agentBusyByTTY;
        std::map<std::string, std::string> sessionIdByTTY;
        std::map<std::string, std::string> lastTypedText;
        std::map<std::string, std::string> ownPasteNumber;
        std::set<std::string> popupBlocked;
        std::map<std::string, std::string> lastSendScreen;
        std::map<std::string, std::string> replacedDrafts;
        std::set<std::string> reopensInFlight;
        std::map<std::string, Time> openedAt;
        std::set<std::string> unwrappedReopens;
    };

    using Outcome = TerminalInjectOutcome;

    /// What reopening a session decided.
    struct ReopenResult {
        enum class Kind { open, refuse, fail, reuse };
        Kind kind = Kind::reuse;
        /// The new terminal's device path for `open`, the reason for `refuse` and `fail`.
        std::string value;
        friend bool operator==(const ReopenResult&, const ReopenResult&) = default;
    };

    /// Texts longer than this many user-perceived characters are refused.
    static constexpr std::size_t maxTextLength = 4000;
    /// Texts longer than this many bytes of UTF-8 are refused too, whatever their character count: a
    /// character may carry any number of combining marks.
    static constexpr std::size_t maxTextBytes = 65536;
    /// Whether a sanitised, trimmed text is past either limit (refused as "too-long").
    static bool tooLong(std::string_view value);

    explicit TerminalInjector(Configuration configuration);
    ~TerminalInjector() override;

    /// Finds the target's terminal. Never fails: an unreadable registry, a failed listing or missing
    /// working directories end in `notFound` (or a scan without exclusions).
    platform::Async<Resolution> resolve(TerminalInjectTarget target);
    /// Runs one request on the host that shows the terminal, trying the host that last answered for it
    /// first. Throws the first host's error only when no host gave a better answer.
    platform::Async<TerminalHostAnswer> hostRun(TerminalHostRequest request);
    /// Raw keys to a terminal; a host without raw keys gets them as "send" (typed, then Return).
    platform::Async<TerminalHostAnswer> hostKeys(std::string tty, std::string keys);
    /// Whether the target's agent runs through a wrapper; true when it cannot be found.
    platform::Async<bool> runsUnderWrapper(TerminalInjectTarget target);
    platform::Async<Memory> memory();

    /// Looks at the target's terminal. Never fails: every failure becomes a state.
    platform::Async<TerminalObservation> observe(TerminalInjectTarget target) override;
    /// Looks at a known terminal; every answer carries `pid` and `tty`.
    platform::Async<TerminalObservation> observe(std::int32_t pid, std::string tty,
                                                 std::optional<std::string> claudeSessionId,
                                                 std::optional<std::string> cwd);
    /// The draft in the box is the text this injector last typed there, queued while the agent works.
    platform::Async<bool> isOwnQueuedText(TerminalObservation observation);
    /// The user's draft that typing replaced in the session's terminal, handed out once.
    platform::Async<std::optional<std::string>> takeReplacedDraft(std::string sessionId);
    /// Presses Return on a notice and waits (at most 0.3 + 7 × 0.5 s) for the idle box.
    platform::Async<std::optional<TerminalObservation>> dismissNotice(std::int32_t pid, std::string tty);
    /// Tells a grey suggestion in the box from a draft, by the caret when it can be read, else by timing.
    platform::Async<TerminalScreen> resolveSuggestion(TerminalScreen screen, std::string contents,
                                                      std::int32_t pid, std::string tty,
                                                      std::optional<Time> idleStamp);
    /// Whether the caret sits at the end of the draft; nothing when it cannot be read.
    platform::Async<std::optional<bool>> cursorAtBoxEnd(std::string contents, std::string tty);

    // --- typing ---

    /// Empties the box (when `clearKeys` is not empty), types `text` as one bracketed paste, checks that
    /// it arrived, settles a popup and presses Return. Nothing when Return went out.
    platform::Async<std::optional<Outcome>> typeMessage(std::int32_t pid, std::string tty,
                                                        std::string clearKeys, int lines, std::string text,
                                                        TerminalAgent agent, bool recordPaste);
    /// The terminal's host takes raw keys without an added Return (iTerm2, tmux).
    platform::Async<bool> hostTypesWithoutReturn(std::string tty);
    /// The box shows a collapsed paste that this injector's last typing into the terminal produced.
    platform::Async<bool> ownsPlaceholder(std::string screen, std::string text, std::string tty,
                                          TerminalAgent agent);
    /// Waits out (and on raw-key hosts escapes) a popup over the box; true when Return may be pressed.
    platform::Async<bool> settlePopup(std::int32_t pid, std::string tty, std::string text,
                                      std::optional<std::string> marker, TerminalAgent agent);
    /// One extra Return when our text is still in the box; true when it was pressed.
    platform::Async<bool> pressReturnIfStillOurs(std::int32_t pid, std::string tty, std::string text,
                                                 std::optional<std::string> marker, TerminalAgent agent);

    /// The text with one space added when it ends in an "@" mention.
    static std::string typedPayload(std::string_view text);
    /// ESC "[200~", the payload, ESC "[201~".
    static std::string bracketedPaste(std::string_view text);
    /// Raw keys that empty a Claude Code draft of `lines` rows (bounded to 1…24) wherever the caret is.
    static std::string rawClearSequence(int lines);
    /// The texts between consecutive box rules, top to bottom.
    static std::vector<std::string> ruleBoxTexts(std::string_view screen);
    /// The texts the input box may show.
    static std::vector<std::string> boxCandidates(std::string_view screen, const TerminalAgent& agent);
    /// The box text is only a collapsed-paste placeholder that fits `text`.
    static bool collapsedPaste(std::string_view candidate, std::string_view text);
    /// The paste number of the first candidate that is only a placeholder.
    static std::optional<std::string> placeholderNumber(std::string_view screen, const TerminalAgent& agent);
    /// The box ends with the resubmit marker and equals the text but for white space and quotes.
    static bool markerAnchored(std::string_view box, std::string_view text, std::string_view marker);
    /// The compacted text with everything from its first project-inbox mention on as "@INBOX".
    static std::string normalizedOwn(std::string_view text);
    /// Some candidate shows the text, or a collapsed paste that fits it.
    static bool boxShowsText(std::string_view screen, std::string_view text, const TerminalAgent& agent);
    /// A placeholder anywhere in the text.
    static bool hasPlaceholder(std::string_view text);

    // --- verification ---

    /// Watches the screen after Return until the agent took the message or a reason is known.
    platform::Async<Outcome> verifySendInner(std::int32_t pid, std::string tty, std::string text,
                                             std::optional<std::string> resubmitMarker, bool recordPaste);
    /// The transcript shows the first 16 compacted characters of the snippet.
    static bool echoes(std::string_view transcript, std::string_view snippet);
    /// What one screen shows of a message that an earlier run may have typed and submitted, judged as
    /// the verification judges it, for a caller that must not type it again: `sent` when the
    /// transcript above the box echoes the message and the box does not hold it, `failed
    /// ("still-in-box")` while the box shows it, else `failed("interrupted")`.
    static Outcome deliveredOnScreen(const TerminalObservation& observation, std::string_view text,
                                     const TerminalAgent& agent);

    // --- interrupt, choices, menus ---

    platform::Async<Outcome> interrupt(TerminalInjectTarget target, bool noteRoom);
    platform::Async<Outcome> answerChoice(std::string choiceID, std::optional<std::string> step,
                                          std::vector<std::string> digits, std::optional<std::string> text,
                                          bool chat, TerminalInjectTarget target);
    platform::Async<Outcome> choose(std::string digit, std::string label, TerminalInjectTarget target,
                                    std::optional<std::string> expectedScreenHash) override;
    platform::Async<Outcome> answerMenu(kit::TerminalMenuRequest request, std::optional<std::string> text,
                                        TerminalInjectTarget target);
    /// The text block of an on-screen choice dialog above its footer (at most 40 lines).
    static std::optional<std::string> dialogRegion(const TerminalObservation& observation);
    static std::string menuPayload(const std::vector<kit::TerminalMenuKey>& keys);
    /// As `menuPayload`, without a final Enter, which the host's send adds.
    static std::string menuPayloadForHost(const std::vector<kit::TerminalMenuKey>& keys);

    // --- send, delivery, reopen ---

    /// Types a message from the phone into the session's agent and verifies it. `clearDraft` has no
    /// effect: the screen decides whether a draft is cleared; `noteRoom` lets a user's draft be
    /// replaced (it is then kept for `takeReplacedDraft`).
    platform::Async<Outcome> send(std::string text, TerminalInjectTarget target, bool clearDraft,
                                  std::optional<std::string> resubmitMarker, bool noteRoom);
    /// Types a reply from the sessions window: refused for an agent the phone may not type into,
    /// sanitised, trimmed and bounded like the phone's text, then typed and verified as a phone
    /// reply is, without a resubmit marker.
    platform::Async<Outcome> send(std::string text, TerminalInjectTarget target) override;
    /// As `send`, reopening the session in a new terminal window first when it runs nowhere.
    platform::Async<Outcome> sendReopening(std::string text, TerminalInjectTarget target, bool clearDraft,
                                           int startupAttempts);
    /// The delivery core over an observation taken just before. Callers forget the terminal's replaced
    /// draft before and its own paste number after (unless "still-in-box").
    platform::Async<Outcome> deliverUnrecorded(std::string text, TerminalObservation before,
                                               TerminalAgent agent, bool clearDraft,
                                               std::optional<std::string> resubmitMarker);
    platform::Async<void> forgetReplacedDraft(std::string tty);
    platform::Async<void> forgetOwnPasteNumber(std::string tty);
    /// Whether the session was reopened outside the wrapper; takes it out of the set.
    platform::Async<bool> takeUnwrappedReopen(std::string sessionId);
    /// Sanitised and trimmed; the refusal ("empty", "too-long") when it cannot be typed.
    static std::optional<Outcome> prepareText(std::string_view text, std::string& prepared);
    /// "cd '<cwd>' && <command>", the directory single-quoted for the shell.
    static std::string reopenCommandLine(std::string_view cwd, std::string_view command);

    /// An idle screen counts as busy while the registry reports the turn running and the transcript
    /// does not show its end; every other screen state stands.
    static kit::TerminalInjectState reconcile(kit::TerminalInjectState screen,
                                              const std::optional<std::string>& registry,
                                              std::optional<TranscriptTurnEnd::Verdict> turnEnded);
    /// The text without white space (no-break spaces included).
    static std::string compact(std::string_view text);
    /// The rule of `isOwnQueuedText` against the text last typed into the observation's terminal.
    static bool isOwnQueuedText(const TerminalObservation& observation,
                                const std::optional<std::string>& lastTyped);

    /// True when a "--resume"/"-r" option names a UUID-shaped session other than `mine`.
    static bool namesAnotherSession(std::string_view command, std::string_view mine);
    /// The first 8 bytes of the SHA-256 of the text, as 16 lower-case hexadecimal digits.
    static std::string hash(std::string_view text);
    /// The text without C0 controls other than tab and line feed, without DEL and C1 controls.
    static std::string sanitize(std::string_view text);

private:
    Resolution resolveOnStrand(const TerminalInjectTarget& target);
    Resolution foundProcess(const TerminalInjectTarget& target, const ClaudeTerminalProcess& process);
    platform::Async<TerminalHostAnswer> hostRunOnStrand(TerminalHostRequest request);
    platform::Async<TerminalHostAnswer> hostKeysOnStrand(std::string tty, std::string keys);
    bool runsUnderWrapperOnStrand(const TerminalInjectTarget& target);
    platform::Async<TerminalObservation> observeOnStrand(TerminalInjectTarget target);
    platform::Async<TerminalObservation> observeProcessOnStrand(std::int32_t pid, std::string tty,
                                                                std::optional<std::string> sessionId,
                                                                std::optional<std::string> cwd);
    TerminalObservation withSlashCommands(TerminalObservation observation,
                                          const TerminalInjectTarget& target);
    std::optional<std::string> hostAppName(std::int32_t pid) const;
    platform::Async<TerminalScreen> resolveSuggestionOnStrand(TerminalScreen screen, std::string contents,
                                                              std::string tty, std::optional<Time> idleStamp);
    /// The caret of the terminal that shows `screen`, read off the strand.
    platform::Async<std::optional<TerminalCursorReading>> cursorReading(std::string screen, std::string tty);
    /// The window bounds of the terminal from the first desktop terminal that is available; asked off
    /// the strand.
    static std::optional<std::array<int, 4>>
    terminalBounds(const std::vector<std::shared_ptr<const TerminalHostAdapter>>& adapters,
                   const std::string& tty);
    /// Runs `work` off the strand; rethrows what it throws. The caller resumes on the strand.
    platform::Async<void> offStrand(std::function<void()> work);
    platform::Async<bool> launcherRunning();
    Time now() const;
    platform::Async<TerminalObservation> look(std::int32_t pid, std::string tty);
    /// A host call: the error or reply word as an outcome, nothing for "SENT".
    platform::Async<std::optional<Outcome>> hostCall(std::string tty, TerminalHostMode mode,
                                                     std::string text);
    platform::Async<std::optional<Outcome>> keysCall(std::string tty, std::string keys);
    bool typesWithoutReturn(const std::string& tty) const;
    bool ownsPlaceholderOnStrand(std::string_view screen, std::string_view text, const std::string& tty,
                                 const TerminalAgent& agent) const;
    bool stillOurs(std::string_view screen, std::string_view text, const std::string& tty,
                   const std::optional<std::string>& marker, const TerminalAgent& agent) const;
    void recordPasteNumber(const std::string& tty, std::string_view screen, const TerminalAgent& agent);
    void forget(std::map<std::string, std::string>& map, const std::optional<std::string>& tty);
    /// `reached` (when given) turns true once a host call of the typing answered "SENT".
    platform::Async<std::optional<Outcome>> typeOnStrand(std::int32_t pid, std::string tty,
                                                         std::string clearKeys, int lines, std::string text,
                                                         TerminalAgent agent, bool recordPaste,
                                                         bool* reached = nullptr);
    platform::Async<bool> settleOnStrand(std::int32_t pid, std::string tty, std::string text,
                                         std::optional<std::string> marker, TerminalAgent agent);
    platform::Async<bool> extraReturnOnStrand(std::int32_t pid, std::string tty, std::string text,
                                              std::optional<std::string> marker, TerminalAgent agent);
    platform::Async<Outcome> verifyOnStrand(std::int32_t pid, std::string tty, std::string text,
                                            std::optional<std::string> marker, bool recordPaste);
    platform::Async<Outcome> deliverOnStrand(std::string text, TerminalObservation obs, TerminalAgent agent,
                                             std::optional<std::string> marker);
    /// Forgets the replaced draft, delivers, then forgets the paste number unless "still-in-box".
    platform::Async<Outcome> deliverRecorded(std::string text, TerminalObservation obs, TerminalAgent agent,
                                             std::optional<std::string> marker);
    platform::Async<Outcome> verifiedWithPopupRule(std::int32_t pid, std::string tty, std::string text,
                                                   std::optional<std::string> marker, bool recordPaste);
    platform::Async<std::optional<TerminalObservation>> dismissOnStrand(std::int32_t pid, std::string tty);
    platform::Async<ReopenResult> ensureTerminalOnStrand(TerminalInjectTarget target);
    platform::Async<Outcome> typeAfterStartupOnStrand(std::string text, TerminalInjectTarget target,
                                                      int startupAttempts, bool opened);
    platform::Async<Outcome> typeUnwrappedOnStrand(std::string text, TerminalInjectTarget target,
                                                   ClaudeTerminalProcess plain);
    std::optional<ClaudeTerminalProcess> plainReopenedProcess(const TerminalInjectTarget& target) const;
    ReopenResult logReopen(ReopenResult result, const TerminalInjectTarget& target,
                           const std::optional<std::string>& reason) const;
    platform::Async<Outcome> answerChoiceOnStrand(std::string choiceID, std::optional<std::string> step,
                                                  std::vector<std::string> digits,
                                                  std::optional<std::string> text, bool chat,
                                                  TerminalInjectTarget target);

    std::shared_ptr<ClaudeSessionRegistryReading> registry_;
    std::shared_ptr<const TerminalProcessProbing> probe_;
    std::shared_ptr<AppleScriptRunning> runner_;
    platform::Sleeper* sleeper_;
    const platform::Clock* clock_;
    int verifyAttempts_;
    std::chrono::milliseconds verifyInterval_;
    std::shared_ptr<const TerminalCursorProbing> cursorProbe_;
    std::set<std::int32_t> viaPeltoPIDs_;
    std::set<std::int32_t> nodeClaudePIDs_;
    std::map<std::string, TerminalAgent> agentByTTY_;
    std::map<std::string, TerminalHost> hostByTTY_;
    std::function<bool(const std::string&)> directoryExists_;
    std::optional<std::string> slashCommandHomeDirectory_;
    std::vector<std::shared_ptr<const TerminalHostAdapter>> adapters_;
    std::filesystem::path projectsDirectory_;
    std::map<std::string, GhostTracker> ghost_;
    std::map<std::string, std::string> lastTypedText_;
    std::map<std::string, bool> agentBusyByTTY_;
    std::map<std::string, std::string> sessionIdByTTY_;
    std::map<std::string, std::pair<Time, std::vector<kit::TerminalSlashCommand>>> slashCommandCache_;
    std::map<std::string, std::string> replacedDrafts_;
    std::map<std::string, std::string> ownPasteNumber_;
    std::set<std::string> popupBlocked_;
    std::map<std::string, std::string> lastSendScreen_;
    std::set<std::string> reopensInFlight_;
    std::map<std::string, Time> openedAt_;
    std::set<std::string> unwrappedReopens_;
    std::shared_ptr<TerminalLauncher> launcher_;
    std::function<platform::Async<void>(std::function<void()>)> runBlocking_;
};

} // namespace zentrova::app
