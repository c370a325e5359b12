/*
 * Works out from the computer's declaration and the session's flavor what a session accepts, and
 * gives the size and count limits that follow from the resulting kind.
 */
#include "kit/Files/PhoneFileCapability.hpp"

#include "domain/Zent/ZentSessionFlavor.hpp"
#include "kit/Localization/KitResources.hpp"

namespace zentrova::kit {

bool PhoneFileCapability::isZent(const std::optional<std::string>& flavor) {
    return domain::ZentSessionFlavor::isZent(flavor);
}

std::string PhoneFileCapability::noInboxReason() {
    return KitResources::tr("这个智能体暂时不能接收文件。");
}

std::string PhoneFileCapability::undeclaredReason() {
    return KitResources::tr("电脑上的 Zentrova 还没有报告这个会话能收哪些文件，请更新电脑端。");
}

PhoneFileCapability PhoneFileCapability::resolve(const std::optional<std::string>& flavor,
                                                 const std::optional<PhoneFilesDeclaration>& declared) {
    // A missing declaration and one without documents both end as unavailable, but with different
    // reasons to show.
    if (!declared)
        return unavailable(undeclaredReason());
    if (declared->documents)
        return isZent(flavor) ? zentFiles() : full();
    return unavailable(noInboxReason());
}

// 26214400 is 25 × 1024 × 1024.
std::int64_t PhoneFileCapability::maxFileBytes() const {
    return kind == Kind::unavailable ? 0 : 26214400;
}

std::int64_t PhoneFileCapability::maxImageBytes() const {
    switch (kind) {
    case Kind::unavailable:
        return 0;
    case Kind::full:
        return 26214400;
    case Kind::zentFiles:
        return 8388608;
    }
    return 0;
}

// An unavailable session also gets 10 here, so this count alone doesn't tell whether images are
// accepted; allowsAttachments does.
int PhoneFileCapability::maxImageCount() const {
    return kind == Kind::zentFiles ? 4 : 10;
}

} // namespace zentrova::kit
