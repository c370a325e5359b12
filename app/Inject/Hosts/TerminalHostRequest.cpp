/*
 * Derives the textual forms of a request: the mode's name, the short and full terminal names, and
 * the script argument list built from them.
 */
#include "app/Inject/Hosts/TerminalHostRequest.hpp"

namespace zentrova::app {

std::string_view wireName(TerminalHostMode mode) {
    switch (mode) {
    case TerminalHostMode::contents:
        return "contents";
    case TerminalHostMode::send:
        return "send";
    case TerminalHostMode::keys:
        return "keys";
    case TerminalHostMode::bounds:
        return "bounds";
    }
    return "contents";
}

std::string TerminalHostRequest::devicePath(std::string_view tty) {
    return "/dev/" + std::string(tty);
}

std::string TerminalHostRequest::tty() const {
    // Five is the length of "/dev/": "/dev/pts/3" gives "pts/3". The prefix itself is not
    // compared, and a device of five characters or fewer gives the empty text.
    return device.size() > 5 ? device.substr(5) : std::string();
}

std::vector<std::string> TerminalHostRequest::scriptArguments() const {
    std::vector<std::string> arguments{device, std::string(wireName(mode))};
    // Typing passes three arguments even when the text is empty; the other modes pass two.
    if (mode == TerminalHostMode::send || mode == TerminalHostMode::keys)
        arguments.push_back(text);
    return arguments;
}

} // namespace zentrova::app
