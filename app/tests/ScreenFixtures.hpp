#pragma once
// Screen captures kept as text files under tests/fixtures/screens.

#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace zentrova::app::test {

inline std::string screenFixture(std::string_view name) {
    std::ifstream in(std::string("tests/fixtures/screens/") + std::string(name), std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

} // namespace zentrova::app::test
