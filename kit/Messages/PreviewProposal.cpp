/*
 * Turns the "preview" object of an event into a checked proposal, or into nothing at the first
 * rule it breaks. The version and kind are checked before the fields of that kind, so a port
 * proposal is never refused for a bad path. The title is optional and is filled in last, from
 * values that have already passed their checks.
 */
#include "kit/Messages/PreviewProposal.hpp"

#include "platform/text/Text.hpp"

#include <cmath>
#include <string_view>

namespace zentrova::kit {

namespace {

using platform::JsonValue;
using Object = JsonValue::Object;

// The pointer refers into the object, so it is good only while the event lives and is unchanged;
// null means the key is missing.
const JsonValue* member(const Object& object, std::string_view key) {
    auto it = object.find(key);
    return it == object.end() ? nullptr : &it->second;
}

/// A number of the preview object: an integer as it is, a floating one truncated toward zero, any
/// other kind 0. Nothing (which refuses the proposal) for a floating number that no 64-bit integer
/// holds.
std::optional<std::int64_t> number(const JsonValue& value) {
    if (const auto* i = value.intValue())
        return *i;
    if (const auto* d = value.doubleValue()) {
        // This is 2^63, which a double holds exactly, while 2^63 - 1 would round up to it. Hence
        // the upper test is >= and the lower one <, since -2^63 itself fits.
        constexpr double limit = 9223372036854775808.0;
        const double truncated = std::trunc(*d);
        // Must come before the cast, which is undefined for NaN, infinity or a value out of range.
        if (!std::isfinite(*d) || truncated >= limit || truncated < -limit)
            return std::nullopt;
        return static_cast<std::int64_t>(truncated);
    }
    return 0;
}

// Compares whole components, so "a/../b" is refused and "a..b/c" is accepted.
bool isAcceptablePath(std::string_view path) {
    if (path.empty() || path.front() == '/' || path.find('\0') != std::string_view::npos)
        return false;
    std::size_t start = 0;
    // The <= allows for a trailing slash: for "a/" the start reaches the size, the last component
    // is empty and the loop ends there.
    while (start <= path.size()) {
        const auto slash = path.find('/', start);
        const auto end = slash == std::string_view::npos ? path.size() : slash;
        if (path.substr(start, end - start) == "..")
            return false;
        if (slash == std::string_view::npos)
            break;
        start = slash + 1;
    }
    return true;
}

bool isAcceptableEntry(std::string_view entry) {
    // The length 3 is given explicitly because the set ends in a NUL character, which a plain C
    // string would lose.
    return !entry.empty() && entry != "." && entry != ".." &&
           entry.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

/// The last component, trailing slashes ignored.
std::string lastComponent(std::string_view path) {
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    const auto slash = path.rfind('/');
    if (slash == std::string_view::npos || path.size() == 1)
        return std::string(path);
    return std::string(path.substr(slash + 1));
}

} // namespace

std::optional<PreviewProposal> PreviewProposal::parse(std::string id, const Object& event) {
    const auto* previewValue = member(event, "preview");
    const Object* preview = previewValue ? previewValue->objectValue() : nullptr;
    if (preview == nullptr || preview->empty())
        return std::nullopt;
    const auto* version = member(*preview, "v");
    if (version == nullptr)
        return std::nullopt;
    // Goes through the truncating conversion, so 1.0 counts as version 1, while a string or
    // boolean becomes 0 and is refused.
    if (auto v = number(*version); !v || *v != 1)
        return std::nullopt;
    const auto* kindValue = member(*preview, "kind");
    const std::string* kind = kindValue ? kindValue->stringValue() : nullptr;
    if (kind == nullptr)
        return std::nullopt;
    const auto* titleValue = member(*preview, "title");
    const std::string* titleText = titleValue ? titleValue->stringValue() : nullptr;
    // A title that is missing, not a string or only white space ends up empty here and gets its
    // default in the branch for the kind.
    std::string title =
        titleText ? platform::text::trim(*titleText, platform::text::isSpaceOrNewline) : std::string();

    if (*kind == "port") {
        const auto* portValue = member(*preview, "port");
        if (portValue == nullptr)
            return std::nullopt;
        auto port = number(*portValue);
        // The range is tested after truncation: 8080.5 gives port 8080, and 0.9 gives 0 and is
        // refused.
        if (!port || *port < 1 || *port > 65535)
            return std::nullopt;
        if (title.empty())
            title = "localhost:" + std::to_string(*port);
        return PreviewProposal{std::move(id), Port{*port}, std::move(title)};
    }
    if (*kind == "path") {
        const auto* pathValue = member(*preview, "path");
        const std::string* path = pathValue ? pathValue->stringValue() : nullptr;
        if (path == nullptr || !isAcceptablePath(*path))
            return std::nullopt;
        const auto* directoryValue = member(*preview, "isDirectory");
        const bool* directory = directoryValue ? directoryValue->boolValue() : nullptr;
        // A missing or non-boolean "isDirectory" counts as false and does not refuse the proposal.
        Path out{*path, std::nullopt, directory != nullptr && *directory};
        // An entry that is not a string is ignored, but a string that breaks the entry rules
        // refuses the whole proposal.
        if (const auto* entryValue = member(*preview, "entry"); entryValue && entryValue->stringValue()) {
            if (!isAcceptableEntry(*entryValue->stringValue()))
                return std::nullopt;
            out.entry = *entryValue->stringValue();
        }
        // The path keeps its trailing slash while the title drops it: "docs/site/" is titled
        // "site".
        if (title.empty())
            title = lastComponent(*path);
        return PreviewProposal{std::move(id), std::move(out), std::move(title)};
    }
    return std::nullopt;
}

} // namespace zentrova::kit
