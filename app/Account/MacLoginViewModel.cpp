#include "app/Account/MacLoginViewModel.hpp"

namespace zentrova::app {

std::string MacLoginViewModel::masked(const std::string& email) {
    const auto at = email.find('@');
    if (at == std::string::npos || at == 0)
        return "***";
    // The first character whole, however many bytes its UTF-8 form takes.
    std::size_t first = 1;
    while (first < at && (static_cast<unsigned char>(email[first]) & 0xC0) == 0x80)
        ++first;
    return email.substr(0, first) + "***" + email.substr(at);
}

} // namespace zentrova::app
