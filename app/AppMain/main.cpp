// The entry point of the tray application.

#include "app/AppMain/VersionReport.hpp"

#include <cstdio>
#include <string_view>

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::string_view arg(argv[i]);
        if (arg == "--version" || arg == "-v") {
            std::fputs(zentrova::app::VersionReport::text().c_str(), stdout);
            return 0;
        }
    }
    // The tray application itself arrives with the application shell; until then report what we are.
    std::fputs(zentrova::app::VersionReport::text().c_str(), stdout);
    return 0;
}
