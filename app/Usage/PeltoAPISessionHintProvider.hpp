#pragma once
// Session hints from the relay: the first page of the account's sessions, each one's metadata opened
// with the account keys, one hint per session of this machine with a working directory.

#include "app/Usage/PeltoSessionHintProviding.hpp"

#include <memory>

namespace zentrova::platform {
class HttpSession;
class Sleeper;
} // namespace zentrova::platform

namespace zentrova::app {

class PeltoAPISessionHintProvider final : public PeltoSessionHintProviding {
public:
    /// Asks the relay over `session`, the application's relay session, the retries waiting on
    /// `sleeper`.
    PeltoAPISessionHintProvider(std::shared_ptr<platform::HttpSession> session,
                                std::shared_ptr<platform::Sleeper> sleeper)
        : session_(std::move(session))
        , sleeper_(std::move(sleeper)) {}

    /// Nothing without the account secret or when the relay does not answer; never throws.
    platform::Async<std::optional<std::vector<PeltoSessionHint>>>
    hints(UsageAccountContext context) const override;

private:
    std::shared_ptr<platform::HttpSession> session_;
    std::shared_ptr<platform::Sleeper> sleeper_;
};

} // namespace zentrova::app
