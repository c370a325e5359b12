#pragma once
// Where the status screen and the first-run guide show the e-mail login form: a function from the
// login view model (and the factory of the scan-login model its sheet opens) to the login view. The
// login form is a view of its own; until it is handed in, the slot shows a small stand-in card.

#include "platform/ui/Node.hpp"

#include <functional>
#include <memory>

namespace zentrova::app {

class MacLoginViewModel;
class MacScanLoginViewModel;

struct LoginViewSlot {
    static constexpr const char* standInIdentifier = "zentrova.login.card";

    using MakeScanViewModel = std::function<std::shared_ptr<MacScanLoginViewModel>()>;
    using Make = std::function<ui::Node(std::shared_ptr<MacLoginViewModel>, MakeScanViewModel)>;

    /// The stand-in: a card saying where to sign in.
    static ui::Node standIn(const std::shared_ptr<MacLoginViewModel>& viewModel,
                            const MakeScanViewModel& makeScan);
    /// `make` when given, else the stand-in.
    static ui::Node show(const Make& make, std::shared_ptr<MacLoginViewModel> viewModel,
                         MakeScanViewModel makeScan);
};

} // namespace zentrova::app
