#pragma once
// The outcome of every write of one of the inject service's state files, told to the service so that
// a folder that stops taking writes (a full disk, a read-only mount) is seen, logged once and shown
// as a problem until a write of that file succeeds again.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zentrova::app {

/// A state file whose last write failed, and why (the failing step and the system's error text).
struct StateFileWriteProblem {
    std::filesystem::path file;
    std::string error;

    friend bool operator==(const StateFileWriteProblem&, const StateFileWriteProblem&) = default;
};

/// Called after each attempt to write `file`: `error` is nothing when the file was written, else why
/// it was not (the failing step and the system's error text).
using StateFileWriteObserver =
    std::function<void(const std::filesystem::path& file, const std::optional<std::string>& error)>;

/// Writes `bytes` to `file` atomically and owner-only and tells `observer` (when set) the outcome.
/// True when the file was written; on failure the old file stays. Never throws.
bool writeStateFile(const std::filesystem::path& file, std::string_view bytes,
                    const StateFileWriteObserver& observer);

} // namespace zentrova::app
