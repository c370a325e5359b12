#include "app/Inject/Mac/OsaScriptRunner.hpp"

#include "app/Inject/Hosts/TerminalScriptError.hpp"

namespace zentrova::app {

std::string OsaScriptRunner::run(const std::string&, const std::vector<std::string>&) {
    throw TerminalScriptError::failed("no osascript");
}

} // namespace zentrova::app
