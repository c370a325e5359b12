#include "app/Inject/Mac/TerminalAppAdapter.hpp"

namespace zentrova::app {

const std::string& TerminalAppAdapter::script() {
    static const std::string text =
        "on run argv\n"
        "  set want to item 1 of argv\n"
        "  set mode to item 2 of argv\n"
        "  if application \"Terminal\" is not running then return \"TERMINAL NOT RUNNING\"\n"
        "  tell application \"Terminal\"\n"
        "    repeat with w in windows\n"
        "      set wid to id of w\n"
        "      set n to count of tabs of w\n"
        "      if n > 0 then\n"
        "        repeat with i from 1 to n\n"
        "          if tty of tab i of window id wid is want then\n"
        "            if mode is \"contents\" then return contents of tab i of window id wid\n"
        "            if mode is \"bounds\" then\n"
        "              set b to bounds of window id wid\n"
        "              return ((item 1 of b) as string) & \",\" & ((item 2 of b) as string) & \",\" & "
        "((item 3 of b) as string) & \",\" & ((item 4 of b) as string)\n"
        "            end if\n"
        "            if mode is \"send\" then\n"
        "              do script (item 3 of argv) in tab i of window id wid\n"
        "              return \"SENT\"\n"
        "            end if\n"
        "            return \"BAD MODE\"\n"
        "          end if\n"
        "        end repeat\n"
        "      end if\n"
        "    end repeat\n"
        "  end tell\n"
        "  return \"TAB NOT FOUND\"\n"
        "end run";
    return text;
}

TerminalHostAnswer TerminalAppAdapter::run(const TerminalHostRequest& request) const {
    if (request.mode == TerminalHostMode::keys)
        return TerminalHostAnswer::noRawKeys();
    return TerminalHostAnswer::fromScript(runner_->run(script(), request.scriptArguments()));
}

} // namespace zentrova::app
