/*
 * Turns one listing object into an entry, failing on a bad name or type but leaving a bad size or
 * time empty. The decoder checks the object's shape first, then passes both numbers through
 * tolerantInteger, which chooses a reading by the JSON kind and hands strings to
 * parseSignedDecimal.
 */
#include "kit/Sync/MachineDirectoryEntry.hpp"

#include "platform/Json.hpp"
#include "platform/text/Text.hpp"

#include <charconv>

namespace zentrova::kit {

namespace {

/// "+7", "-3", "2048": an optional sign and one or more ASCII digits, nothing else, within 64 bits.
std::optional<std::int64_t> parseSignedDecimal(std::string_view text) {
    bool negative = false;
    // std::from_chars takes a leading minus but no plus, so the sign comes off here and only a
    // minus is put back: "+7" is parsed as "7", "-3" as "-3".
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty())
        return std::nullopt;
    // Also stops a second sign: "+-5" leaves "-5" here, which std::from_chars alone would accept.
    for (char c : text)
        if (c < '0' || c > '9')
            return std::nullopt;
    // Parse with the sign in place, so that the most negative value does not overflow on the way.
    std::string digits = negative ? "-" + std::string(text) : std::string(text);
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // Catches overflow: 9223372036854775808 is one above the largest value and gives nothing.
    if (error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return value;
}

} // namespace

std::optional<std::int64_t> MachineDirectoryEntry::tolerantInteger(const platform::Json& object,
                                                                   std::string_view key) {
    if (!object.is_object())
        return std::nullopt;
    auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return std::nullopt;
    if (found->is_number())
        return platform::json::truncatedNumber(*found);
    if (found->is_string())
        return parseSignedDecimal(found->get_ref<const std::string&>());
    return std::nullopt;
}

MachineDirectoryEntry MachineDirectoryEntry::decode(const platform::Json& object) {
    platform::json::requireObject(object, "directory entry");
    MachineDirectoryEntry entry;
    entry.name = platform::json::requiredString(object, "name");
    // Lower-cased because isDirectory compares exactly; "Directory" would not match otherwise.
    entry.type = platform::text::lowercased(platform::json::requiredString(object, "type"));
    entry.size = tolerantInteger(object, "size");
    entry.modified = tolerantInteger(object, "modified");
    return entry;
}

} // namespace zentrova::kit
