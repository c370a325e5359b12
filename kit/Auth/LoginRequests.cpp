#include "kit/Auth/LoginRequests.hpp"

#include "kit/Models/AgentStateText.hpp"
#include "platform/runtime/Async.hpp"

#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>

namespace zentrova::kit {

std::optional<platform::Url> LoginRequests::url(const platform::Url& server, std::string_view route) {
    if (server.scheme.empty())
        return std::nullopt;
    platform::Url result = server;
    std::string path = server.path;
    if (!path.empty() && path.back() == '/')
        path.pop_back();
    result.path = path + std::string(route);
    auto formed = platform::Url::parse(result.string());
    if (!formed)
        return std::nullopt;
    return result;
}

bool LoginRequests::isCancellation(const std::exception_ptr& error) {
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const platform::CancellationError&) {
        return true;
    } catch (const boost::system::system_error& e) {
        return e.code() == boost::asio::error::operation_aborted;
    } catch (...) {
        return false;
    }
}

bool LoginRequests::isPairingCode(std::string_view text) {
    auto characters = AgentStateText::characters(text);
    if (characters.size() != 6)
        return false;
    for (const auto& character : characters)
        if (!AgentStateText::isNumeric(AgentStateText::firstCodePoint(character)))
            return false;
    return true;
}

std::string LoginRequests::trimmed(std::string_view text) {
    return AgentStateText::trim(text, AgentStateText::isSpaceOrNewline);
}

bool LoginRequests::isValidUTF8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        auto c = static_cast<unsigned char>(text[i]);
        std::size_t length = c < 0x80           ? 1
                             : (c >> 5) == 0x6  ? 2
                             : (c >> 4) == 0xE  ? 3
                             : (c >> 3) == 0x1E ? 4
                                                : 0;
        if (length == 0 || i + length > text.size())
            return false;
        unsigned scalar = length == 1 ? c : c & (0x7Fu >> length);
        for (std::size_t k = 1; k < length; ++k) {
            auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            scalar = (scalar << 6) | (next & 0x3Fu);
        }
        static constexpr unsigned minimum[] = {0, 0, 0x80, 0x800, 0x10000};
        if (scalar < minimum[length] || scalar > 0x10FFFF || (scalar >= 0xD800 && scalar <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

} // namespace zentrova::kit
