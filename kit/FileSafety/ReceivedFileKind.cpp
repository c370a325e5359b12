/*
 * Maps each kind to its raw name and its Chinese display key through one constant table, which the
 * lookups in both directions scan. The display key is translated on each call, while the two
 * predicates compare the value directly and skip the table.
 */
#include "kit/FileSafety/ReceivedFileKind.hpp"

#include "kit/Localization/KitResources.hpp"

namespace zentrova::kit {

namespace {

using V = ReceivedFileKind::Value;

struct Row {
    V value;
    std::string_view raw;
    std::string_view display;
};

// The unknown row must stay last, because rowOf falls back to the last row.
constexpr std::array<Row, 11> rows{{
    {V::text, "text", "文本"},
    {V::html, "html", "网页"},
    {V::svg, "svg", "矢量图"},
    {V::image, "image", "图片"},
    {V::document, "document", "文档"},
    {V::media, "media", "音视频"},
    {V::archive, "archive", "压缩包"},
    {V::script, "script", "脚本"},
    {V::executable, "executable", "可执行文件"},
    {V::binary, "binary", "二进制文件"},
    {V::unknown, "unknown", "未知文件"},
}};

const Row& rowOf(V value) {
    for (const auto& row : rows)
        if (row.value == value)
            return row;
    return rows.back();
}

} // namespace

std::string_view ReceivedFileKind::rawValue() const {
    return rowOf(value).raw;
}

// Text outside the table gives nullopt, not the unknown kind; only "unknown" itself yields that.
std::optional<ReceivedFileKind> ReceivedFileKind::fromRawValue(std::string_view raw) {
    for (const auto& row : rows)
        if (row.raw == raw)
            return ReceivedFileKind{row.value};
    return std::nullopt;
}

std::string ReceivedFileKind::displayName() const {
    return KitResources::tr(rowOf(value).display);
}

bool ReceivedFileKind::isRunnable() const {
    return value == V::script || value == V::executable;
}

// Script is both textual and runnable, so the two predicates overlap.
bool ReceivedFileKind::isTextual() const {
    return value == V::text || value == V::html || value == V::svg || value == V::script;
}

} // namespace zentrova::kit
