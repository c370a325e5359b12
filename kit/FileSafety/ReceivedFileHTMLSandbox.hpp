#pragma once
// The checks on a received page: what it would do, the policy it is shown under, and which received
// file of the same set a relative reference of it may load.

#include "kit/FileSafety/ReceivedFileHTMLInspection.hpp"
#include "kit/FileSafety/ReceivedFileHTMLSandboxPolicy.hpp"

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::kit {

struct ReceivedFileHTMLSandbox {
    struct Components {
        std::vector<std::string> parts;
        /// The path climbs above its start.
        bool escapes = false;
        friend bool operator==(const Components&, const Components&) = default;
    };

    static constexpr ReceivedFileHTMLSandboxPolicy policy() {
        return ReceivedFileHTMLSandboxPolicy::sandboxed();
    }

    static ReceivedFileHTMLInspection inspect(std::string_view page);
    /// The received file (a relative path of the set, no leading "/") that `reference` in the page at
    /// `pagePath` names; nothing for anchors, other hosts, schemes, absolute paths, paths that climb
    /// out of the set and files not received.
    static std::optional<std::string> resolveAsset(std::string_view reference, std::string_view pagePath,
                                                   const std::set<std::string, std::less<>>& assets);
    static Components pathComponents(std::string_view path);
};

} // namespace zentrova::kit
