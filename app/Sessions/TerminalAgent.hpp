#pragma once
// An agent command-line tool that can run in a terminal: how its screen is read, how one of its
// sessions is resumed, which raw keys clear its input box, interrupt it or answer its approval prompt,
// and whether the phone may type into it. `all()` is the fixed table of the agents the system knows.

#include "app/Screen/TerminalScreen.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::app {

struct TerminalAgent {
    std::string id;
    std::string displayName;
    std::function<TerminalScreen(std::string_view)> classify;
    /// The shell line that resumes a session in a fresh shell; nothing for an unsafe id or an agent
    /// that cannot be resumed.
    std::function<std::optional<std::string>(std::string_view)> resumeCommand;
    bool injectionVerified = false;
    /// Why the phone cannot type into this agent, in the interface language.
    std::optional<std::string> readOnlyReason;
    std::string clearKeys;
    std::optional<std::string> clearKeysMultiline;
    std::optional<std::string> interruptKeys;
    /// The raw keys that choose the approval option with that digit.
    std::function<std::optional<std::string>(std::string_view)> approvalKeys;
    /// The agent's sessions appear in the Claude Code session registry.
    bool usesClaudeRegistry = false;

    /// Agents are the same when their ids are.
    friend bool operator==(const TerminalAgent& a, const TerminalAgent& b) { return a.id == b.id; }

    /// The eight known agents, in table order; built once.
    static const std::vector<TerminalAgent>& all();
    static const TerminalAgent& claude();
    static const TerminalAgent& codex();
    static const TerminalAgent& dsh();
    static const TerminalAgent& opencode();
    /// An agent the phone cannot type into: every screen reads as unknown, nothing resumes it.
    static TerminalAgent readOnly(std::string id, std::string name);
    /// The agent of a stored id: the table's entry, else a read-only agent of that id (the Claude Code
    /// agent for the empty id).
    static TerminalAgent forId(std::string_view id);

    /// 1 to 80 ASCII letters, digits, "-" and "_", and nothing else.
    static bool isSafeSessionId(std::string_view id);
    /// Runs the application's agent wrapper from the home data directory when it is executable (with
    /// ZENTROVA_PLAIN removed), else the plain command; the id is not checked here.
    static std::string claudeResumeLine(std::string_view sessionId);
};

} // namespace zentrova::app
