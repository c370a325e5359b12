#pragma once
// The folder name the agent gives a project under its projects directory: every UTF-16 unit of the path
// that is not an ASCII letter or digit becomes "-", so the name has as many characters as the path has
// UTF-16 units.

#include <string>
#include <string_view>

namespace zentrova::app {

class ProjectNameResolver {
public:
    ProjectNameResolver() = delete;

    static std::string encode(std::string_view path);
};

} // namespace zentrova::app
