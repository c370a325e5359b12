#pragma once
// Keeps the bridge pairs seen recently ("direct-sessions.json"), so they survive a restart: newest
// first, at most 60, none older than 48 hours. Reads and writes never fail; the file is written
// atomically and owner-only.

#include "app/Inject/Service/StateFileWrites.hpp"
#include "app/Inject/Service/TerminalBridgeEntry.hpp"

#include <chrono>
#include <filesystem>
#include <map>
#include <string>

namespace zentrova::app {

class TerminalBridgeStore {
public:
    static constexpr std::size_t maxEntries = 60;
    static constexpr std::chrono::hours maxAge{48};

    /// `observer` hears the outcome of every write.
    explicit TerminalBridgeStore(std::filesystem::path fileURL, StateFileWriteObserver observer = {})
        : fileURL_(std::move(fileURL))
        , observer_(std::move(observer)) {}

    const std::filesystem::path& fileURL() const { return fileURL_; }

    /// The stored pairs still fresh at `now`, by daemon session id; empty when the file is missing or
    /// does not decode.
    std::map<std::string, TerminalBridgeEntry> load(std::chrono::system_clock::time_point now) const;
    void save(const std::map<std::string, TerminalBridgeEntry>& entries) const;

private:
    std::filesystem::path fileURL_;
    StateFileWriteObserver observer_;
};

} // namespace zentrova::app
