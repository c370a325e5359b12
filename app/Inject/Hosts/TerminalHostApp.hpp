#pragma once
// Names the terminal program that hosts a process: walking up its ancestors (at most 40), the first
// application bundle in a command line, or the first known Linux terminal program.

#include "app/Sessions/ProcessTableRow.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::app {

struct TerminalHostApp {
    static std::optional<std::string> name(std::int32_t pid, const std::vector<ProcessTableRow>& table);
};

} // namespace zentrova::app
