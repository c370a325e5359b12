#pragma once
// The relay operations one send needs: finding and appending to the file-inbox session (the mirror
// writer's side) and the attachment storage (the upload's side). The relay client offers both, so the
// production value holds one client twice.

#include "kit/Files/TerminalAttachmentTransport.hpp"
#include "kit/Mirror/MirrorServerAPI.hpp"

#include <memory>

namespace zentrova::app {

struct PhoneFileSendAPI {
    std::shared_ptr<const kit::MirrorServerAPI> sessions;
    std::shared_ptr<const kit::TerminalAttachmentTransport> attachments;
};

} // namespace zentrova::app
