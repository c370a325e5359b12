/*
 * Lets the agents pages be tested without a database, a probe or an installer. A test fills public
 * fields, hands the install center to the pages model, and the page reads its state back through
 * the two interfaces. Both fakes append what the page asks for to a list of strings, so tests can
 * compare order and arguments. Nothing moves by itself: apart from starting and dismissing a job,
 * a status changes only when the test edits it, and no field is guarded by a lock.
 */
#pragma once
// Fakes of the agents pages' inputs: visibility rows by their facts, a pages model whose snapshots the
// test sets and whose calls it records, and an install center that records every call and answers
// with the statuses the test gives it.

#include "app/Agents/AgentInstallCentering.hpp"
#include "app/UI/Agents/AgentPagesModel.hpp"
#include "store/Visibility/VisibilitySnapshot.hpp"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::app::testsupport {

/// The four facts that make an agent visible, as bits.
enum AgentFact : unsigned { installedFact = 1, configuredFact = 2, usedFact = 4, conversationFact = 8 };

// Each bit sets one flag: installedFact | usedFact is 5, which gives installedAny and usedBefore
// and leaves the other two false. With no facts all four are false. An empty name falls back to
// the id.
inline store::VisibilityAgent visibilityRow(const std::string& id, std::int64_t order, unsigned facts = 0,
                                            std::optional<db::VisibilityOverrideMode> mode = std::nullopt,
                                            std::string name = {}) {
    store::VisibilityAgent agent;
    agent.agentID = id;
    agent.displayName = name.empty() ? id : std::move(name);
    agent.sortOrder = order;
    agent.installedAny = (facts & installedFact) != 0;
    agent.customConfigured = (facts & configuredFact) != 0;
    agent.usedBefore = (facts & usedFact) != 0;
    agent.hasConversation = (facts & conversationFact) != 0;
    agent.overrideMode = mode;
    return agent;
}

class FakeAgentPagesModel final : public AgentPagesModel {
public:
    // Handed out by value, so a page keeps what it read, and an edit made by the test shows at the
    // next call.
    store::VisibilitySnapshot snapshot;
    DependencySnapshot tools;
    // Null until the test sets it, and installCenter() passes that null on.
    std::shared_ptr<AgentInstallCentering> center;
    /// Every call, in order: "hide:<id>", "terminal:<command>", "parent".
    std::vector<std::string> calls;

    store::VisibilitySnapshot visibility() override { return snapshot; }
    DependencySnapshot dependencies() override { return tools; }
    std::shared_ptr<AgentInstallCentering> installCenter() override { return center; }
    void hideAgent(const std::string& agentID) override { calls.push_back("hide:" + agentID); }
    void openTerminalLogin(const std::string& command) override { calls.push_back("terminal:" + command); }
    void showParentPage() override { calls.push_back("parent"); }
};

class RecordingInstallCenter final : public AgentInstallCentering {
public:
    // An agent without an entry has no job, and status() answers nullopt for it. Tests may put a
    // status in directly to show a job at any phase.
    std::map<AgentCLI, kit::AgentInstallStatus> statuses;
    /// Every call, in order, with the agent's id ("start:dsh", "confirmNode:dsh:false").
    std::vector<std::string> calls;
    // Set this to nullopt to play a job that has no log file.
    std::optional<std::filesystem::path> logURL = std::filesystem::path("/logs/install.log");
    int started = 0;

    std::optional<kit::AgentInstallStatus> status(AgentCLI agent) const override {
        auto it = statuses.find(agent);
        return it == statuses.end() ? std::nullopt : std::optional(it->second);
    }
    // Replaces whatever status the agent had with a fresh one in preflight. The number is shared
    // by all agents: the first start gives "job-1", the next "job-2", whichever agent it is for.
    kit::AgentInstallStatus start(AgentCLI agent) override {
        calls.push_back("start:" + AgentCLIs::rawValue(agent));
        kit::AgentInstallStatus fresh;
        fresh.jobId = "job-" + std::to_string(++started);
        fresh.agent = AgentCLIs::rawValue(agent);
        fresh.agentName = AgentCLIs::displayName(agent);
        fresh.phase = kit::AgentInstallPhase::preflight;
        statuses[agent] = fresh;
        return fresh;
    }
    // Answers with the status as it stands and does not set the cancelled phase; a test that needs
    // it edits statuses itself. The node and login calls below work the same way.
    platform::Async<std::optional<kit::AgentInstallStatus>> cancel(AgentCLI agent) override {
        calls.push_back("cancel:" + AgentCLIs::rawValue(agent));
        co_return status(agent);
    }
    platform::Async<std::optional<kit::AgentInstallStatus>> confirmNode(AgentCLI agent,
                                                                        bool accept) override {
        calls.push_back("confirmNode:" + AgentCLIs::rawValue(agent) + (accept ? ":true" : ":false"));
        co_return status(agent);
    }
    platform::Async<std::optional<kit::AgentInstallStatus>> openLogin(AgentCLI agent) override {
        calls.push_back("openLogin:" + AgentCLIs::rawValue(agent));
        co_return status(agent);
    }
    platform::Async<std::optional<kit::AgentInstallStatus>> finishLogin(AgentCLI agent) override {
        calls.push_back("finishLogin:" + AgentCLIs::rawValue(agent));
        co_return status(agent);
    }
    platform::Async<std::optional<std::filesystem::path>> logFileURL(AgentCLI agent) override {
        calls.push_back("logFileURL:" + AgentCLIs::rawValue(agent));
        co_return logURL;
    }
    // Reports success for any agent and writes to no shell file.
    bool addPathLine(AgentCLI agent) override {
        calls.push_back("addPathLine:" + AgentCLIs::rawValue(agent));
        return true;
    }
    // The call is recorded in any case, but only a job in a terminal phase loses its status;
    // dismissing a running one leaves it on the page.
    void dismiss(AgentCLI agent) override {
        calls.push_back("dismiss:" + AgentCLIs::rawValue(agent));
        auto it = statuses.find(agent);
        if (it != statuses.end() && kit::isTerminal(it->second.phase))
            statuses.erase(it);
    }
};

} // namespace zentrova::app::testsupport
