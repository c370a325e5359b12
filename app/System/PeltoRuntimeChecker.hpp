#pragma once
// Proves, before every daemon start, that the bundled runtime works and is intact: its Node runs, its
// entry module reports the declared version, and its files match the signature made by the build.

#include "app/System/BundledPeltoRuntime.hpp"
#include "platform/process/CommandRunner.hpp"
#include "platform/runtime/Async.hpp"

#include <optional>
#include <string>

namespace zentrova::app {

struct PeltoRuntimeCheckResult {
    /// Nothing: the runtime may start; else the user-facing reason it may not.
    std::optional<std::string> failure;
    bool ok() const { return !failure; }
    static PeltoRuntimeCheckResult passed() { return {}; }
    static PeltoRuntimeCheckResult failed(std::string text) { return {std::move(text)}; }
    friend bool operator==(const PeltoRuntimeCheckResult&, const PeltoRuntimeCheckResult&) = default;
};

class PeltoRuntimeChecking {
public:
    PeltoRuntimeChecking() = default;
    PeltoRuntimeChecking(const PeltoRuntimeChecking&) = delete;
    PeltoRuntimeChecking& operator=(const PeltoRuntimeChecking&) = delete;
    virtual ~PeltoRuntimeChecking() = default;
    virtual platform::Async<PeltoRuntimeCheckResult> check(BundledPeltoRuntime runtime) = 0;
};

class PeltoRuntimeChecker final : public PeltoRuntimeChecking {
public:
    /// `publicKeyHex` defaults to the key the build signed the runtime for.
    explicit PeltoRuntimeChecker(platform::CommandRunning& runner,
                                 std::optional<std::string> publicKeyHex = {});
    /// A checker over a 5 s runner that lives as long as the checker does.
    static std::shared_ptr<PeltoRuntimeChecker> withOwnRunner();

    platform::Async<PeltoRuntimeCheckResult> check(BundledPeltoRuntime runtime) override;
    /// The short reason inside a failure text, from an outcome's exit code, error output and time-out.
    static std::string reason(const platform::CommandOutcome& outcome);
    static std::string compiledPublicKey();

private:
    platform::CommandRunning& runner_;
    std::string publicKey_;
};

} // namespace zentrova::app
