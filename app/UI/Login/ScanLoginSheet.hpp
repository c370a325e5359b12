#pragma once
// The sheet that shows a pending scan login: the QR code and the short code of the request for the
// signed-in phone to answer, the model's failure line and, where the model offers one, a retry. A pure
// view over `ScanLoginViewModel`: it starts the model's loop when it comes on screen, lets go of its
// hold when it goes (or on "取消"), which ends the request unless another sheet on screen shows it,
// and closes itself once the login succeeded. Its presenter holds the model through
// `ScanLoginViewModel::forSheet` and lets go on every other way the sheet leaves the screen.

#include "platform/ui/Binding.hpp"
#include "platform/ui/Node.hpp"

#include <memory>
#include <string>
#include <string_view>

namespace zentrova::app {

class ScanLoginViewModel;

struct ScanLoginSheet {
    static constexpr const char* identifier = "zentrova.login.scan-sheet";
    static constexpr const char* qrIdentifier = "zentrova.login.scan-qr";
    static constexpr const char* progressIdentifier = "zentrova.login.scan-progress";
    /// The QR area after a failure without a code: still, where the spinner stood.
    static constexpr const char* stoppedIdentifier = "zentrova.login.scan-stopped";
    static constexpr const char* codeIdentifier = "zentrova.login.scan-code";
    static constexpr const char* errorIdentifier = "zentrova.login.scan-error";
    static constexpr const char* attemptIdentifier = "zentrova.login.scan-attempt";
    static constexpr const char* retryIdentifier = "zentrova.login.scan-retry";
    static constexpr const char* cancelIdentifier = "zentrova.login.scan-cancel";
    static constexpr double width = 340;
    /// The QR code's edge in points, and the white margin around it.
    static constexpr double qrSide = 176;
    static constexpr double qrMargin = 10;

    std::shared_ptr<ScanLoginViewModel> viewModel;
    /// Called when the user cancels; the presenter removes the sheet.
    ui::Action onClose{};
    /// Closes the sheet from inside after a successful login.
    ui::Action dismiss{};

    /// A six-character code as "ABC DEF"; any other length unchanged (counted in user-perceived
    /// characters).
    static std::string grouped(std::string_view code);

    ui::Node body(const ui::Environment& env) const;

private:
    ui::Node header(bool dark) const;
    ui::Node content(const ui::Environment& env) const;
};

} // namespace zentrova::app
