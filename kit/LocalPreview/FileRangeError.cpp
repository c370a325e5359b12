#include "kit/LocalPreview/FileRangeError.hpp"

#include "kit/Localization/KitResources.hpp"

#include <cstdio>
#include <utility>

namespace zentrova::kit {

namespace {

std::string megabytes(std::int64_t bytes) {
    char text[64];
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(bytes) / 1048576.0);
    return text;
}

std::string describeRangeError(FileRangeError::Code code, const std::string& message, std::int64_t size,
                               std::int64_t limit) {
    using C = FileRangeError::Code;
    switch (code) {
    case C::remote:
        return "file read failed on the computer: " + message;
    case C::tooLarge:
        return "file of " + std::to_string(size) + " bytes exceeds the limit of " + std::to_string(limit);
    case C::malformedResponse:
        return "malformed file read answer";
    case C::changedWhileReading:
        return "file changed while it was read";
    }
    return "file read error";
}

} // namespace

FileRangeError::FileRangeError(Code c, std::string m, std::int64_t s, std::int64_t l)
    : Error(describeRangeError(c, m, s, l))
    , code(c)
    , message(std::move(m))
    , size(s)
    , limit(l) {}

FileRangeError FileRangeError::remote(std::string message) {
    return {Code::remote, std::move(message), 0, 0};
}
FileRangeError FileRangeError::tooLarge(std::int64_t size, std::int64_t limit) {
    return {Code::tooLarge, {}, size, limit};
}
FileRangeError FileRangeError::malformedResponse() {
    return {Code::malformedResponse, {}, 0, 0};
}
FileRangeError FileRangeError::changedWhileReading() {
    return {Code::changedWhileReading, {}, 0, 0};
}

std::string FileRangeError::userMessage() const {
    switch (code) {
    case Code::remote:
        return message;
    case Code::tooLarge:
        return KitResources::tr("文件有 %@ MB，超过了 %@ MB 的上限，暂时只能在电脑上查看。",
                                {TextArgument(megabytes(size)), TextArgument(megabytes(limit))});
    case Code::malformedResponse:
        return KitResources::tr("电脑返回的文件内容无法识别。");
    case Code::changedWhileReading:
        return KitResources::tr("文件在传输时被修改了，请重新打开。");
    }
    return message;
}

} // namespace zentrova::kit
