#pragma once
// The phone's queue of unanswered replies, per session, in one file "TerminalQueue.json": an object
// from session id to that session's messages, oldest first, at most 50 each. Every save rewrites the
// whole file atomically and owner-only. A file that is not a JSON object reads as empty; a record
// that does not decode (a state from a newer build, say) is dropped alone, and the rest of the queue
// is kept. Reads and writes run one at a time under one lock; two stores on one folder are not
// coordinated.

#include "kit/Inject/PersistedTerminalSend.hpp"

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::kit {

class TerminalQueueStore {
public:
    static constexpr std::size_t maxPerSession = 50;
    static constexpr const char* fileName = "TerminalQueue.json";

    /// The folder defaults to the application data folder's "Sync"; it is created when missing
    /// (failures are ignored and show up as failed saves).
    explicit TerminalQueueStore(std::optional<std::filesystem::path> directory = std::nullopt);

    std::vector<PersistedTerminalSend> load(const std::string& sessionId) const;
    /// Replaces the session's list: an empty list removes it, a longer one keeps its last 50. Write
    /// failures are ignored and leave the previous file in place.
    void save(const std::string& sessionId, std::vector<PersistedTerminalSend> messages);
    void removeSession(const std::string& sessionId) { save(sessionId, {}); }

    const std::filesystem::path root;
    std::filesystem::path fileURL() const { return root / fileName; }

private:
    mutable std::mutex mutex_;
};

} // namespace zentrova::kit
