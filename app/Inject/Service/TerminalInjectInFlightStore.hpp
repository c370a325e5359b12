#pragma once
// The inject service's record of requests being typed ("inject-in-flight.json", beside the handled
// store): a request enters it before the injector types anything and leaves it once its outcome is
// marked handled. A request found here after a restart was cut short somewhere between typing and its
// mark, so it is never typed again: the service looks at the terminal for it instead. Entries live as
// long as handled marks do (25 hours). Written atomically and owner-only; a missing or undecodable file
// is empty.

#include "app/Inject/Service/StateFileWrites.hpp"

#include <chrono>
#include <filesystem>
#include <map>
#include <string>

namespace zentrova::app {

class TerminalInjectInFlightStore {
public:
    using WallTime = std::chrono::system_clock::time_point;
    static constexpr const char* fileName = "inject-in-flight.json";

    struct Entry {
        std::string sessionId;
        WallTime at;
        friend bool operator==(const Entry&, const Entry&) = default;
    };

    explicit TerminalInjectInFlightStore(std::filesystem::path fileURL, StateFileWriteObserver observer = {})
        : fileURL_(std::move(fileURL))
        , observer_(std::move(observer)) {}

    const std::filesystem::path& fileURL() const { return fileURL_; }

    /// Request id → entry, for the entries recorded less than 25 hours before `now`. Never fails.
    std::map<std::string, Entry> load(WallTime now) const;
    /// Rewrites the file whole; false when it could not be written (the old file then stays).
    bool save(const std::map<std::string, Entry>& entries) const;

private:
    std::filesystem::path fileURL_;
    StateFileWriteObserver observer_;
};

} // namespace zentrova::app
