#pragma once
// The inject service's record of answered requests ("inject-handled.json"): for each request id the
// time it was marked handled and the outcome of its last ack, so that a request still in the phone's
// inbox after a restart is never answered twice and its ack can be given back. Entries live 25 hours;
// the file keeps the 5000 most recently handled. It never holds a replaced draft: those are kept
// sealed in the note store. Written atomically and owner-only; a missing or undecodable file is empty.

#include "app/Inject/Service/StateFileWrites.hpp"
#include "kit/Inject/TerminalInjectAck.hpp"

#include <chrono>
#include <filesystem>
#include <map>
#include <string>

namespace zentrova::app {

class TerminalInjectHandledStore {
public:
    using WallTime = std::chrono::system_clock::time_point;

    static constexpr std::chrono::hours retention{25};
    static constexpr std::size_t maxEntries = 5000;

    struct Loaded {
        std::map<std::string, WallTime> handled;
        std::map<std::string, kit::TerminalInjectAck> acks;
    };

    explicit TerminalInjectHandledStore(std::filesystem::path fileURL, StateFileWriteObserver observer = {})
        : fileURL_(std::move(fileURL))
        , observer_(std::move(observer)) {}

    const std::filesystem::path& fileURL() const { return fileURL_; }

    /// The entries handled less than 25 hours before `now` (or after it). Never fails.
    Loaded load(WallTime now) const;
    /// Rewrites the file with the entries still within retention, newest 5000. Never throws: a file
    /// that cannot be written stays as it was (the answer is then false, and the observer hears why)
    /// and the next save tries again.
    bool save(const std::map<std::string, WallTime>& handled,
              const std::map<std::string, kit::TerminalInjectAck>& acks, WallTime now) const;

    /// Seconds since 1970 of a time, as the file stores it.
    static double secondsSince1970(WallTime time);
    static WallTime fromSecondsSince1970(double seconds);

private:
    std::filesystem::path fileURL_;
    StateFileWriteObserver observer_;
};

} // namespace zentrova::app
