/*
 * Reads a Node.js version line into three numbers and words an advisory when it is below the
 * minimum. Missing or unreadable output gives no advisory, so a failed parse never looks like an
 * old version.
 */
#include "app/System/DshNodeRequirement.hpp"

#include "app/Agents/AgentText.hpp"
#include "platform/text/Text.hpp"

#include <vector>

namespace zentrova::app {

namespace {

// Accepts an optional sign and 1 to 18 digits. Eighteen digits always fit in 64 bits, so stoll
// cannot throw here.
std::optional<std::int64_t> integer(const std::string& piece) {
    std::size_t i = 0;
    if (i < piece.size() && (piece[i] == '+' || piece[i] == '-'))
        ++i;
    if (i == piece.size() || piece.size() - i > 18)
        return std::nullopt;
    for (std::size_t j = i; j < piece.size(); ++j)
        if (piece[j] < '0' || piece[j] > '9')
            return std::nullopt;
    return std::stoll(piece);
}

} // namespace

std::optional<DshNodeRequirement::Version> DshNodeRequirement::parse(const std::string& output) {
    auto text = platform::text::trim(output, platform::text::isWhiteSpace);
    if (text.empty() || text.front() != 'v')
        return std::nullopt;
    std::vector<std::string> pieces;
    for (auto& p : platform::text::split(text.substr(1), [](char32_t c) { return c == U'.'; }))
        pieces.push_back(p);
    if (pieces.size() < 2)
        return std::nullopt;
    auto major = integer(pieces[0]);
    auto minor = integer(pieces[1]);
    if (!major || !minor)
        return std::nullopt;
    // The patch is only displayed, so a missing or non-numeric one becomes 0 and does not reject
    // the version.
    std::int64_t patch = 0;
    if (pieces.size() > 2)
        patch = integer(pieces[2]).value_or(0);
    return Version{*major, *minor, patch};
}

std::optional<std::string> DshNodeRequirement::notice(const std::optional<std::string>& nodeVersionOutput) {
    if (!nodeVersionOutput)
        return std::nullopt;
    auto version = parse(*nodeVersionOutput);
    if (!version)
        return std::nullopt;
    auto [major, minor, patch] = *version;
    // The minor number counts only when the majors are equal: 23.0 passes although 0 is below 15,
    // while 22.14 gets the notice.
    if (major > minimumMajor || (major == minimumMajor && minor >= minimumMinor))
        return std::nullopt;
    return AgentText::format(
        "提示：dsh 的会话镜像和用量建议 Node.js %@.%@ 或更新版本（当前 v%@.%@.%@）；dsh 本身仍可运行。"
        "如需完整的手机镜像和用量，可在终端运行：%@",
        {std::to_string(minimumMajor), std::to_string(minimumMinor), std::to_string(major),
         std::to_string(minor), std::to_string(patch), installLine});
}

} // namespace zentrova::app
