#pragma once
// The sessions window's object graph for the central model's account: the window model with its own
// terminal injector, the session list (database over the live sources), the local transcript reader,
// the draft store, the terminal opener and continue-on-phone, polled every 10 s.

#include "app/AppMain/ShellPorts.hpp"

namespace zentrova::app {

class MacSessionWindowModel;

class SessionWindowFactory final : public SessionWindowModelFactory {
public:
    /// Null when `model` is not the application's central model.
    std::shared_ptr<SessionWindowModel> make(ShellModel& model) override;
    /// The shell's side of `model`: a new view at each window's opening, the draft saved at each
    /// closing.
    static std::shared_ptr<SessionWindowModel> shellWindow(std::shared_ptr<MacSessionWindowModel> model,
                                                           const ShellModel* shell);
};

} // namespace zentrova::app
