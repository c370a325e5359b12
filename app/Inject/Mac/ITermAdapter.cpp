#include "app/Inject/Mac/ITermAdapter.hpp"

namespace zentrova::app {

const std::string& ITermAdapter::script() {
    static const std::string text =
        "on run argv\n"
        "  set want to item 1 of argv\n"
        "  set mode to item 2 of argv\n"
        "  if application \"iTerm2\" is not running then return \"TERMINAL NOT RUNNING\"\n"
        "  tell application \"iTerm2\"\n"
        "    repeat with w in windows\n"
        "      repeat with t in tabs of w\n"
        "        repeat with s in sessions of t\n"
        "          if tty of s is want then\n"
        "            if mode is \"contents\" then return contents of s\n"
        "            if mode is \"send\" then\n"
        "              write text (item 3 of argv) to s\n"
        "              return \"SENT\"\n"
        "            end if\n"
        "            if mode is \"keys\" then\n"
        "              write text (item 3 of argv) to s newline NO\n"
        "              return \"SENT\"\n"
        "            end if\n"
        "            return \"BAD MODE\"\n"
        "          end if\n"
        "        end repeat\n"
        "      end repeat\n"
        "    end repeat\n"
        "  end tell\n"
        "  return \"TAB NOT FOUND\"\n"
        "end run";
    return text;
}

TerminalHostAnswer ITermAdapter::run(const TerminalHostRequest& request) const {
    return TerminalHostAnswer::fromScript(runner_->run(script(), request.scriptArguments()));
}

} // namespace zentrova::app
