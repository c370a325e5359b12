#pragma once
// Keeps the approval and question prompts of one Codex thread across syncs and turns a prompt that
// stayed open for 6 s into a turn completion, so the phone hears once that the thread waits.

#include "app/Mirror/Transcripts/CodexRolloutConverter.hpp"
#include "app/Mirror/Transcripts/MirrorTurnCompletion.hpp"

#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zentrova::app {

class CodexPromptTracker {
public:
    using WallTime = std::chrono::system_clock::time_point;
    static constexpr std::chrono::seconds dueAge{6};
    /// Under this policy Codex never asks, so its permission prompts are not announced.
    static constexpr std::string_view neverAsks = "never";

    void ingest(const CodexRolloutConverter::ChunkResult& result, WallTime now);
    /// Prompts open at first sight count as announced: they were there before mirroring began.
    void absorbOpen();
    /// The prompts that became due, sorted by key; each is returned once.
    std::vector<MirrorTurnCompletion> ready(WallTime now);

    std::optional<std::string> approvalPolicy;

    bool isOpen(const std::string& callId) const { return open_.count(callId) > 0; }
    bool isAnnounced(const std::string& callId) const { return announced_.count(callId) > 0; }

private:
    struct Open {
        CodexRolloutConverter::OpenPrompt prompt;
        WallTime firstSeen;
    };
    std::map<std::string, Open> open_;
    std::set<std::string> announced_;
};

} // namespace zentrova::app
