/*
 * Words a rejection for the user: unavailable passes on the capability's reason as it is, and the
 * other kinds have localized texts of their own.
 */
#include "kit/Files/PhoneAttachmentRejection.hpp"

#include "kit/Localization/KitResources.hpp"

namespace zentrova::kit {

std::string PhoneAttachmentRejection::message() const {
    switch (kind) {
    case Kind::unavailable:
        return reason;
    case Kind::tooBig:
        return KitResources::trv({"文件不能超过 %lld MB", {limitMB}});
    case Kind::tooMany:
        // Must agree with PhoneAttachmentPolicy::check, which refuses a file once 10 are attached.
        return KitResources::trv({"一条消息最多带 %lld 个文件", {10}});
    case Kind::tooManyImages:
        return KitResources::tr("一条消息最多带 4 张图片。");
    case Kind::unsupportedType:
        return KitResources::tr("暂不支持此文件类型");
    case Kind::empty:
        return KitResources::tr("文件是空的");
    }
    return {};
}

} // namespace zentrova::kit
