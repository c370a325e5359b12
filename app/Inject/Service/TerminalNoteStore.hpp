#pragma once
// Keeps the drafts that typing from the phone replaced in a terminal ("terminal-notes.json"), sealed
// with each session's data-key encryptor, per session and ack id, until the phone acknowledges them.
// A session holds at most 20 notes (the service checks before typing). A file that cannot be read is
// moved aside once under "terminal-notes.unreadable-<seconds>[-N].json", never overwritten. Written
// atomically and owner-only from creation: the notes are the user's own unsent text.

#include "app/Inject/Service/StateFileWrites.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace zentrova::kit {
class SessionEncryptor;
}

namespace zentrova::app {

class TerminalNoteStore {
public:
    using WallTime = std::chrono::system_clock::time_point;
    static constexpr int maxNotesPerSession = 20;
    static constexpr const char* fileName = "terminal-notes.json";

    /// `observer` hears the outcome of every write.
    explicit TerminalNoteStore(std::filesystem::path directory, StateFileWriteObserver observer = {})
        : directory_(std::move(directory))
        , observer_(std::move(observer)) {}

    std::filesystem::path fileURL() const { return directory_ / fileName; }

    /// Ack id → draft of the notes that open with `encryptor`; empty when nothing can be read.
    std::map<std::string, std::string> load(const std::string& sessionId,
                                            const kit::SessionEncryptor& encryptor) const;
    /// False when the file exists but cannot be read, or the note cannot be sealed.
    bool save(const std::string& sessionId, const std::string& ackId, const std::string& text,
              const kit::SessionEncryptor& encryptor) const;
    void remove(const std::string& sessionId, const std::string& ackId) const;
    /// The session's notes; the largest integer when the file cannot be read.
    std::int64_t count(const std::string& sessionId) const;
    /// Moves an unreadable file aside and answers where; nothing when there is no file, it reads
    /// well, or the move failed.
    std::optional<std::filesystem::path> quarantine(WallTime now) const;
    /// True when the file exists but cannot be read or decoded.
    bool isUnreadable() const;

private:
    using Notes = std::map<std::string, std::map<std::string, std::string>>;
    enum class Read { missing, unreadable, ok };
    Read read(Notes& notes) const;
    void write(const Notes& notes) const;

    std::filesystem::path directory_;
    StateFileWriteObserver observer_;
};

} // namespace zentrova::app
