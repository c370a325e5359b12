/*
 * Builds the version line and, under it, one indented line for each location, with the values
 * aligned in a column.
 */
#include "app/AppMain/VersionReport.hpp"

#include "domain/Security/FileLocationGuard.hpp"
#include "zentrova/Version.hpp"

namespace zentrova::app {

std::string VersionReport::text() {
    using domain::FileLocationGuard;
    std::string out = std::string("Zentrova ") + versionString + "\n";
    auto line = [&](const char* label, const std::string& value) {
        out += "  ";
        out += label;
        // Pads the label to 22 characters: "logs" gets 18 spaces. A label may not be longer than
        // 22, as the unsigned subtraction would wrap to a huge count.
        out += std::string(22 - std::string(label).size(), ' ');
        out += value;
        out += "\n";
    };
    line("home data directory", FileLocationGuard::homeDataDirectory().string());
    line("application data", FileLocationGuard::applicationDataDirectory().string());
    line("logs", FileLocationGuard::logsDirectory().string());
    line("defaults", FileLocationGuard::defaultsDirectory().string());
    line("home", FileLocationGuard::homePath());
    return out;
}

} // namespace zentrova::app
