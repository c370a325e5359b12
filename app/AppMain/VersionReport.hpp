#pragma once
// The text of `zentrova --version`: the version and the locations the file-location guard resolves.

#include <string>

namespace zentrova::app {

struct VersionReport {
    static std::string text();
};

} // namespace zentrova::app
