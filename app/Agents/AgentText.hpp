#pragma once
// The installer's own texts: looked up in the application's string table by their Chinese wording,
// with each "%@" of the found text replaced by the next value.

#include <string>
#include <string_view>
#include <vector>

namespace zentrova::app {

struct AgentText {
    static std::string tr(std::string_view key);
    static std::string format(std::string_view key, const std::vector<std::string>& values);
};

} // namespace zentrova::app
