/*
 * Expands a format in one pass from left to right, copying ordinary bytes and replacing each
 * recognised placeholder. Inserted arguments are not scanned again, so a percent sign inside one
 * stays as it is.
 */
#include "kit/Localization/TextFormat.hpp"

#include <cctype>

namespace zentrova::kit {

namespace {

std::string render(const TextArgument& argument) {
    if (const auto* text = std::get_if<std::string>(&argument))
        return *text;
    return std::to_string(std::get<std::int64_t>(argument));
}

} // namespace

std::string TextFormat::apply(std::string_view format, const std::vector<TextArgument>& arguments) {
    std::string out;
    out.reserve(format.size() + 16);
    std::size_t next = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        // A lone percent sign at the very end is copied as text.
        if (format[i] != '%' || i + 1 >= format.size()) {
            out += format[i];
            continue;
        }
        std::size_t j = i + 1;
        if (format[j] == '%') {
            out += '%';
            i = j;
            continue;
        }
        // An optional position "N$".
        std::size_t position = 0;
        std::size_t k = j;
        while (k < format.size() && std::isdigit(static_cast<unsigned char>(format[k])))
            position = position * 10 + static_cast<std::size_t>(format[k++] - '0');
        // Digits count as a position only when "$" follows; otherwise they are left in place, so
        // "%5d" matches no placeholder and comes out as written.
        if (k < format.size() && format[k] == '$' && k > j)
            j = k + 1;
        else
            position = 0;
        std::size_t end = j;
        while (end < format.size() && (format[end] == 'l' || format[end] == 'h' || format[end] == 'q'))
            ++end;
        if (end >= format.size() || (format[end] != '@' && format[end] != 'd' && format[end] != 'i' &&
                                     format[end] != 'u' && format[end] != 's')) {
            // Only the percent sign is written here; the loop then copies the characters after it
            // as ordinary text.
            out += format[i];
            continue;
        }
        // Positions start at 1 and do not advance the running index: "%2$@ %1$@" with A and B
        // gives "B A".
        const std::size_t index = position > 0 ? position - 1 : next++;
        if (index < arguments.size())
            out += render(arguments[index]);
        i = end;
    }
    return out;
}

} // namespace zentrova::kit
