#include "app/Sessions/TerminalAgent.hpp"

#include "app/Localization/AppResources.hpp"
#include "app/Screen/CodexScreenClassifier.hpp"
#include "app/Screen/DshScreenClassifier.hpp"
#include "app/Screen/OpenCodeScreenClassifier.hpp"
#include "app/Screen/TerminalScreenClassifier.hpp"
#include "domain/Localization/ZVLocalizer.hpp"

namespace zentrova::app {

namespace {

const std::string ctrlE = "\x05";
const std::string ctrlU = "\x15";
const std::string ctrlC = "\x03";

std::optional<std::string> noApprovalKeys(std::string_view) {
    return std::nullopt;
}

std::function<std::optional<std::string>(std::string_view)> resumeWith(std::string prefix) {
    return [prefix](std::string_view id) -> std::optional<std::string> {
        if (!TerminalAgent::isSafeSessionId(id))
            return std::nullopt;
        return prefix + std::string(id);
    };
}

std::vector<TerminalAgent> buildTable() {
    TerminalAgent claude;
    claude.id = "claude";
    claude.displayName = "Claude Code";
    claude.classify = [](std::string_view screen) { return TerminalScreenClassifier::classify(screen); };
    claude.resumeCommand = [](std::string_view id) -> std::optional<std::string> {
        if (!TerminalAgent::isSafeSessionId(id))
            return std::nullopt;
        return TerminalAgent::claudeResumeLine(id);
    };
    claude.injectionVerified = true;
    claude.clearKeys = ctrlE + ctrlU;
    claude.clearKeysMultiline = "\x7f" + ctrlE + ctrlU;
    claude.interruptKeys = ctrlC;
    claude.approvalKeys = noApprovalKeys;
    claude.usesClaudeRegistry = true;

    TerminalAgent codex;
    codex.id = "codex";
    codex.displayName = "Codex";
    codex.classify = [](std::string_view screen) { return CodexScreenClassifier::classify(screen); };
    codex.resumeCommand = resumeWith("codex resume ");
    codex.injectionVerified = true;
    codex.clearKeys = ctrlU;
    codex.approvalKeys = noApprovalKeys;

    TerminalAgent dsh;
    dsh.id = "dsh";
    dsh.displayName = "DeepSeek Harness";
    dsh.classify = [](std::string_view screen) { return DshScreenClassifier::classify(screen); };
    dsh.resumeCommand = resumeWith("dsh --profile tui --resume ");
    dsh.injectionVerified = false;
    dsh.readOnlyReason =
        AppResources::tr("dsh 没有终端界面可以抓取（已装的 0.1.5 和 npm 上的 0.2.0-rc.2 都没有 tui 档案）");
    dsh.clearKeys = ctrlE + ctrlU;
    dsh.interruptKeys = ctrlC;
    dsh.approvalKeys = noApprovalKeys;
    dsh.usesClaudeRegistry = true;

    TerminalAgent opencode;
    opencode.id = "opencode";
    opencode.displayName = "OpenCode";
    opencode.classify = [](std::string_view screen) { return OpenCodeScreenClassifier::classify(screen); };
    opencode.resumeCommand = resumeWith("command opencode --session ");
    opencode.injectionVerified = true;
    opencode.clearKeys = ctrlU;
    opencode.approvalKeys = [](std::string_view digit) -> std::optional<std::string> {
        if (digit == "1")
            return std::string("\r");
        if (digit == "2")
            return std::string("\x1b[C\x1b[C\r");
        return std::nullopt;
    };

    return {claude,
            codex,
            dsh,
            opencode,
            TerminalAgent::readOnly("hermes", "Hermes"),
            TerminalAgent::readOnly("openclaw", "OpenClaw"),
            TerminalAgent::readOnly("gemini", "Gemini"),
            TerminalAgent::readOnly("pi", "Pi")};
}

} // namespace

const std::vector<TerminalAgent>& TerminalAgent::all() {
    static const std::vector<TerminalAgent> table = buildTable();
    return table;
}

const TerminalAgent& TerminalAgent::claude() {
    return all()[0];
}

const TerminalAgent& TerminalAgent::codex() {
    return all()[1];
}

const TerminalAgent& TerminalAgent::dsh() {
    return all()[2];
}

const TerminalAgent& TerminalAgent::opencode() {
    return all()[3];
}

TerminalAgent TerminalAgent::readOnly(std::string id, std::string name) {
    TerminalAgent agent;
    agent.readOnlyReason =
        domain::ZVLocalizer::format("%@ 暂不支持从手机直接打字到终端", AppResources::bundle().get(),
                                    domain::ZVLanguage::resolved(), {name});
    agent.id = std::move(id);
    agent.displayName = std::move(name);
    agent.classify = [](std::string_view) { return TerminalScreen{}; };
    agent.resumeCommand = [](std::string_view) -> std::optional<std::string> { return std::nullopt; };
    agent.injectionVerified = false;
    agent.clearKeys = ctrlE + ctrlU;
    agent.interruptKeys = ctrlC;
    agent.approvalKeys = noApprovalKeys;
    agent.usesClaudeRegistry = true;
    return agent;
}

TerminalAgent TerminalAgent::forId(std::string_view id) {
    for (const auto& agent : all())
        if (agent.id == id)
            return agent;
    if (id.empty())
        return claude();
    return readOnly(std::string(id), std::string(id));
}

bool TerminalAgent::isSafeSessionId(std::string_view id) {
    // Every accepted character is one ASCII byte, so counting bytes counts characters; a CR-LF pair or
    // a combining mark holds a byte outside the set and fails.
    if (id.empty() || id.size() > 80)
        return false;
    for (char c : id) {
        bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        bool digit = c >= '0' && c <= '9';
        if (!letter && !digit && c != '-' && c != '_')
            return false;
    }
    return true;
}

std::string TerminalAgent::claudeResumeLine(std::string_view sessionId) {
    const std::string wrapper = "$HOME/.zentrova/bin/claude-zentrova";
    std::string id(sessionId);
    return "if [ -x \"" + wrapper + "\" ]; then env -u ZENTROVA_PLAIN \"" + wrapper + "\" --resume " + id +
           "; else command claude --resume " + id + "; fi";
}

} // namespace zentrova::app
