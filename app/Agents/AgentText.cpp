/*
 * Looks texts up in the string table and fills their placeholders in one left-to-right pass.
 */
#include "app/Agents/AgentText.hpp"

#include "app/Localization/AppResources.hpp"

namespace zentrova::app {

std::string AgentText::tr(std::string_view key) {
    return AppResources::tr(key);
}

std::string AgentText::format(std::string_view key, const std::vector<std::string>& values) {
    const std::string text = AppResources::tr(key);
    std::string out;
    std::size_t next = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == '@') {
            // A placeholder without a value disappears: "%@/%@" with only "a" gives "a/". Inserted
            // values are not scanned again, so a "%@" inside one stays as text.
            if (next < values.size())
                out += values[next];
            ++next;
            ++i;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

} // namespace zentrova::app
