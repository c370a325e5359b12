#pragma once
// The one-machine mode: a test process that a user starts by hand (scripts/run-local with
// LOCAL_RELAY=1) rather than one that the tests start. ZENTROVA_LOCAL_RUN names its run folder, which
// holds everything it writes. Where a test process of the tests stops at a guard (a request to a host
// other than loopback, a real home location, a real keychain service), this one logs the refusal and
// refuses: the caller meets its ordinary failure and the application lives on.

#include <filesystem>
#include <optional>

namespace zentrova::domain {

struct LocalRun {
    /// The run folder: ZENTROVA_LOCAL_RUN (an absolute path) in a test process; none otherwise.
    /// Computed once.
    static const std::optional<std::filesystem::path>& folder();
    /// The run folder that `named` (ZENTROVA_LOCAL_RUN's value, or null) gives: an absolute path,
    /// normalised as named. None for a relative path, and (logged) for the real home or a folder
    /// that holds it, whose contents would all count as the run's own, compared where their links
    /// lead; the same for HOME, unless it is the run's own home `<run folder>/user`; and for a path
    /// whose existing part cannot be resolved.
    static std::optional<std::filesystem::path> runFolderNamed(const char* named);

    /// Sets the violation handlers (ViolationHandlers) of the network isolation, the file location
    /// guard and the keychain guard. Without a run folder it clears them: each guard stops the process, as in
    /// the tests' processes. With one, each handler logs the refusal and the guard refuses: a request fails
    /// as an offline one (URLError notConnectedToInternet), a real home location is handed out moved into
    /// `<run folder>/refused-home`, a real keychain service passes its check only to meet item calls
    /// that refuse. The handlers may run on any thread.
    static void installGuardHandlers(const std::optional<std::filesystem::path>& runFolder);
};

} // namespace zentrova::domain
