#pragma once
// The command-line flags of a running agent that a handoff carries over to the resumed session: a few
// known flags with plain values, nothing that could change what the line does.

#include <string>
#include <string_view>
#include <vector>

namespace zentrova::app {

struct HandoffResumeFlags {
    static const std::vector<std::string>& valueFlags();
    static const std::vector<std::string>& booleanFlags();
    /// The carried-over flags of a command line, in order, as separate words.
    static std::vector<std::string> safe(std::string_view command);

private:
    static bool isPlainValue(std::string_view value);
};

} // namespace zentrova::app
