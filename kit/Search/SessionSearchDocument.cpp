/*
 * Turns the summary of a listed session into the unfolded document that the search index takes in,
 * settling on one title and one project name and flattening the session's texts into a single
 * string.
 */
#include "kit/Search/SessionSearchDocument.hpp"

#include "kit/Agents/AgentCapabilities.hpp"
#include "kit/Projects/ProjectPathNormalizer.hpp"
#include "kit/Sync/SessionSummary.hpp"

namespace zentrova::kit {

SessionSearchDocument SessionSearchDocument::from(const SessionSummary& summary,
                                                  const std::optional<std::string>& projectName,
                                                  const std::optional<std::string>& computerName) {
    SessionSearchDocument document;
    document.sessionId = summary.id;
    document.title =
        summary.customTitle && !summary.customTitle->empty() ? *summary.customTitle : summary.title;
    // A given name is used as it is, even when empty. Otherwise the path alone decides, with a
    // missing path treated as an empty one.
    if (projectName) {
        document.projectName = projectName;
    } else {
        const ProjectPathNormalizer normalizer{{}, {}, ProjectPathNormalizer::defaultWorktreeMarkers()};
        document.projectName = ProjectPathNormalizer::lastComponent(
            normalizer.repositoryRoot(summary.path.value_or(""), std::nullopt));
    }
    document.projectPath = summary.path;
    document.agentName = AgentCapabilities::displayName(summary.agent);
    document.agentKey = std::string(syncAgentWire.name(summary.agent));
    document.agentFlavor = summary.agentFlavor;
    std::string lines;
    // Absent and empty parts are skipped, and a line feed is added only before a later part, so
    // "A", nothing and "C" become "A", a line feed and "C". With no parts the field holds an empty
    // string, not an absent value.
    for (const auto* part : {&summary.summaryText, &summary.firstUserText, &summary.lastAgentText}) {
        if (!*part || (*part)->empty())
            continue;
        if (!lines.empty())
            lines += '\n';
        lines += **part;
    }
    document.summaryText = lines;
    document.updatedAt = summary.updatedAt;
    document.computerName = computerName;
    return document;
}

} // namespace zentrova::kit
