#pragma once
// What the send-files page needs of the central model, which implements it once it is built.

#include "app/Dashboard/PanelPage.hpp"
#include "app/Transfers/PhoneFileSendController.hpp"
#include "app/Transfers/PhoneInboxController.hpp"

#include <memory>

namespace zentrova::app {

class SendFilesModel {
public:
    virtual ~SendFilesModel() = default;
    virtual std::shared_ptr<PhoneFileSendController> phoneSender() const = 0;
    virtual std::shared_ptr<PhoneInboxController> phoneInbox() const = 0;
    virtual PanelPage panelPage() const = 0;
    virtual void setPanelPage(PanelPage page) = 0;
    virtual void authorizeFileAccess() = 0;
    /// The account's devices, once listed, hold no phone; read in a view, it is observed.
    virtual bool noPhoneSignedIn() const { return false; }
};

} // namespace zentrova::app
