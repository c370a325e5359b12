#include "kit/LocalPreview/LocalHeader.hpp"

#include "platform/text/Text.hpp"

namespace zentrova::kit {

std::optional<std::string> LocalHeader::valueFor(const std::vector<LocalHeader>& headers,
                                                 std::string_view name) {
    // Header names are ASCII on the wire, but a computer may send anything: both sides are lower-cased
    // the same way, so the answer does not depend on which side used which letter case.
    const auto wanted = platform::text::lowercased(name);
    for (const auto& header : headers)
        if (platform::text::lowercased(header.name) == wanted)
            return header.value;
    return std::nullopt;
}

} // namespace zentrova::kit
