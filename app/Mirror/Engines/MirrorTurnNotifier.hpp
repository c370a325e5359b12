#pragma once
// Turns the turn completions an engine found in newly read lines into at most one push per session
// and pass: completions already handled, too old, or older than the engine's going live are dropped,
// the most important one is picked and the shared limiter asked. Confined to its engine.

#include "app/Mirror/Transcripts/MirrorTurnCompletion.hpp"
#include "app/Push/MirrorAgent.hpp"
#include "app/Push/MirrorPushEvent.hpp"
#include "app/Push/MirrorPushLimiter.hpp"

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zentrova::app {

class MirrorTurnNotifier {
public:
    using WallTime = std::chrono::system_clock::time_point;
    static constexpr std::size_t maxKeysPerSession = 32;
    /// A completion further than this from now is not announced.
    static constexpr std::chrono::seconds maxAge{180};
    /// Completions from before the engine went live, by more than this, are not announced.
    static constexpr std::chrono::seconds liveSlack{2};

    MirrorTurnNotifier(MirrorAgent agent, std::shared_ptr<MirrorPushLimiter> limiter);

    void markLive(WallTime now);
    /// Remembers the completions' keys without pushing.
    void absorb(const std::vector<MirrorTurnCompletion>& completions, const std::string& sessionId);
    /// `sessionId` is the agent's local session id, `peltoId` the relay session id of the event.
    std::optional<MirrorPushEvent> evaluate(const std::vector<MirrorTurnCompletion>& completions,
                                            const std::string& sessionId, const std::string& peltoId,
                                            WallTime now);
    void prune(const std::set<std::string>& keeping);

    const std::optional<WallTime>& liveSince() const { return liveSince_; }
    const std::map<std::string, std::vector<std::string>>& announced() const { return announced_; }

private:
    void remember(const std::string& key, const std::string& sessionId);

    MirrorAgent agent_;
    std::shared_ptr<MirrorPushLimiter> limiter_;
    std::optional<WallTime> liveSince_;
    std::map<std::string, std::vector<std::string>> announced_;
};

} // namespace zentrova::app
