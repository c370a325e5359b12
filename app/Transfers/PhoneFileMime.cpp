/*
 * Looks up the extension of a file name in the desktop's MIME types and returns a generic type
 * when that yields nothing.
 */
#include "app/Transfers/PhoneFileMime.hpp"

#include "kit/Files/TerminalAttachmentRules.hpp"
#include "platform/ui/qt/SystemMimeTypes.hpp"

namespace zentrova::app {

std::string PhoneFileMime::mimeType(std::string_view fileName) {
    const auto extension = kit::TerminalAttachmentRules::fileExtension(fileName);
    if (!extension.empty())
        if (auto type = ui::qt::SystemMimeTypes::forExtension(extension))
            return *type;
    return std::string(fallback);
}

} // namespace zentrova::app
