#pragma once
// The sessions window's object graph for the central model's account: the window model over the
// application's terminal injector and opener, the session list (database over the live sources), the
// local transcript reader, the account reader, replies and change feed (the model's, bound to its
// server), the draft store and continue-on-phone, polled every 10 s. Its sleeper, pool and account
// database are the model's.

#include "app/AppMain/ShellPorts.hpp"
#include "app/SessionsWindow/SessionsWindowModel.hpp"

namespace zentrova::app {

class ZentrovaModel;

class SessionWindowFactory final : public SessionWindowModelFactory {
public:
    /// Null when `model` is not the application's central model.
    std::shared_ptr<SessionWindowModel> make(ShellModel& model) override;
    /// The window model's collaborators for `model`'s data home and server, all but the defaults
    /// store (the shell's).
    static SessionsWindowModel::Collaborators collaborators(ZentrovaModel& model);
    /// The shell's side of `model`: a new view at each window's opening, the draft saved at each
    /// closing.
    static std::shared_ptr<SessionWindowModel> shellWindow(std::shared_ptr<SessionsWindowModel> model,
                                                           const ShellModel* shell);
};

} // namespace zentrova::app
