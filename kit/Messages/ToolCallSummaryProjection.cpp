/*
 * Joins two summaries of the same call field by field, so a newer one that carries only part of
 * the data keeps what the earlier one knew.
 */
#include "kit/Messages/ToolCallSummaryProjection.hpp"

namespace zentrova::kit {

namespace {

template <typename T>
std::optional<T> newerOr(const std::optional<T>& newer, const std::optional<T>& earlier) {
    return newer ? newer : earlier;
}

} // namespace

ToolCallSummaryProjection
ToolCallSummaryProjection::merged(const std::optional<ToolCallSummaryProjection>& over) const {
    if (!over)
        return *this;
    const auto& earlier = *over;
    ToolCallSummaryProjection out;
    // A kind is never absent, so a newer `other` replaces even an earlier `edit`.
    out.kind = kind;
    out.title = newerOr(title, earlier.title);
    out.command = newerOr(command, earlier.command);
    out.path = newerOr(path, earlier.path);
    out.url = newerOr(url, earlier.url);
    // Lists are not united: {a} over {a, b} gives {a}.
    out.files = files.empty() ? earlier.files : files;
    out.additions = newerOr(additions, earlier.additions);
    out.deletions = newerOr(deletions, earlier.deletions);
    out.exitCode = newerOr(exitCode, earlier.exitCode);
    out.resultLine = newerOr(resultLine, earlier.resultLine);
    out.isError = isError || earlier.isError;
    return out;
}

} // namespace zentrova::kit
