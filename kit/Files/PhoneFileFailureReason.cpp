#include "kit/Files/PhoneFileFailureReason.hpp"

#include "kit/Localization/KitResources.hpp"

namespace zentrova::kit {

namespace {

using V = PhoneFileFailureReason::Value;

struct Row {
    V value;
    std::string_view raw;
    std::string_view text;
};

constexpr std::array<Row, 8> rows{{
    {V::tooBig, "too-big", "文件超过 25 MB"},
    {V::empty, "empty", "文件是空的"},
    {V::invalidRef, "invalid-ref", "附件引用无效"},
    {V::downloadFailed, "download-failed", "从服务器下载失败"},
    {V::decryptFailed, "decrypt-failed", "解密失败"},
    {V::sizeMismatch, "size-mismatch", "收到的大小与发送的不一致"},
    {V::saveFailed, "save-failed", "无法保存到电脑"},
    {V::unknown, "unknown", "未知原因"},
}};

const Row& rowOf(V value) {
    for (const auto& row : rows)
        if (row.value == value)
            return row;
    return rows.back();
}

} // namespace

std::string_view PhoneFileFailureReason::rawValue() const {
    return rowOf(value).raw;
}

PhoneFileFailureReason PhoneFileFailureReason::fromRawValue(std::string_view raw) {
    for (const auto& row : rows)
        if (row.raw == raw)
            return {row.value};
    return {V::unknown};
}

std::string PhoneFileFailureReason::text() const {
    return KitResources::tr(rowOf(value).text);
}

} // namespace zentrova::kit
