/*
 * Answers every question about cached messages with nothing and keeps just a set of session ids.
 * beginOpen puts an id in; openFailed, removeMessages and clearMessageCache take ids out, and
 * shouldFetch reads the set, each under the one mutex. The methods that answer with constants take
 * no lock, since they touch no state.
 */
#include "kit/Sync/TransientDetailGate.hpp"

#include "kit/Sync/DetailCacheCommitError.hpp"

namespace zentrova::kit {

std::optional<DetailCacheState> TransientDetailGate::state(const std::string&) {
    return std::nullopt;
}

// Opening the same id twice leaves a single entry, so one openFailed closes it however often it
// was opened.
DetailCacheOpenDecision TransientDetailGate::beginOpen(const std::string& sessionID, std::int64_t) {
    std::lock_guard lock(lock_);
    opened_.insert(sessionID);
    return DetailCacheOpenDecision::fetch(DetailWindow::messages);
}

void TransientDetailGate::openFailed(const std::string& sessionID, std::int64_t) {
    std::lock_guard lock(lock_);
    opened_.erase(sessionID);
}

bool TransientDetailGate::shouldFetch(const std::string& sessionID) {
    std::lock_guard lock(lock_);
    return opened_.contains(sessionID);
}

// Takes no lock here: shouldFetch locks the same mutex, which one thread must not lock twice.
bool TransientDetailGate::shouldAppendLiveMessage(const std::string& sessionID) {
    return shouldFetch(sessionID);
}

void TransientDetailGate::commitMessages(const std::string&, const std::vector<DetailCachePersistItem>&,
                                         const std::optional<DetailCachePage>&, std::int64_t) {
    throw DetailCacheCommitError(DetailCacheCommitError::Code::storeUnavailable);
}

std::vector<SessionMessage> TransientDetailGate::cachedMessages(const std::string&,
                                                                std::optional<std::int64_t>, int) {
    return {};
}

bool TransientDetailGate::hasCachedMessages(const std::string&) {
    return false;
}

std::vector<std::string> TransientDetailGate::pendingOpenSessionIDs() {
    return {};
}

// Returns 0 however many ids were forgotten, in line with messageCacheBytes.
std::int64_t TransientDetailGate::clearMessageCache() {
    std::lock_guard lock(lock_);
    opened_.clear();
    return 0;
}

void TransientDetailGate::removeMessages(const std::string& sessionID) {
    std::lock_guard lock(lock_);
    opened_.erase(sessionID);
}

std::optional<std::vector<SessionMessage>>
TransientDetailGate::cachedMessagesIfReadable(const std::string&, std::optional<std::int64_t>, int) {
    return std::vector<SessionMessage>{};
}

std::optional<std::vector<std::string>> TransientDetailGate::knownSessionIDsIfReadable() {
    return std::vector<std::string>{};
}

} // namespace zentrova::kit
