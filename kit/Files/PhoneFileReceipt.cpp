#include "kit/Files/PhoneFileReceipt.hpp"

#include "kit/Localization/KitResources.hpp"
#include "platform/Json.hpp"
#include "platform/text/CharacterCategory.hpp"
#include "platform/text/Text.hpp"

#include <algorithm>
#include <charconv>

namespace zentrova::kit {

namespace text = platform::text;
namespace json = platform::json;

namespace {

constexpr std::size_t maxDocumentCharacters = 4096;

bool isSendIdCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
}

std::string percentEncoded(std::string_view field) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : field) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
            c == '.' || c == '_' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

/// The text after the last `marker`, up to the next "#"; nothing when absent or empty.
std::optional<std::string> fieldAfter(std::string_view itemID, std::string_view marker) {
    const auto at = itemID.rfind(marker);
    if (at == std::string_view::npos)
        return std::nullopt;
    auto rest = itemID.substr(at + marker.size());
    rest = rest.substr(0, rest.find('#'));
    if (rest.empty())
        return std::nullopt;
    return std::string(rest);
}

} // namespace

PhoneFileReceipt PhoneFileReceipt::received(std::int64_t count, std::string folder) {
    PhoneFileReceipt r;
    r.kind = Kind::received;
    r.count = count;
    r.folder = std::move(folder);
    return r;
}

PhoneFileReceipt PhoneFileReceipt::failed(std::string name, PhoneFileFailureReason reason) {
    PhoneFileReceipt r;
    r.kind = Kind::failed;
    r.name = std::move(name);
    r.reason = reason;
    return r;
}

std::optional<PhoneFileReceipt::Decoded> PhoneFileReceipt::decode(std::string_view input) {
    const auto trimmed = text::trim(input, text::isSpaceOrNewline);
    if (!trimmed.starts_with('{') || text::characterCount(trimmed) > maxDocumentCharacters)
        return std::nullopt;
    const auto document = json::tryParse(trimmed);
    if (!document || !document->is_object())
        return std::nullopt;
    const auto marker = document->find("zentrovaReceipt");
    if (marker == document->end() || !marker->is_number() || marker->get<double>() != 1.0)
        return std::nullopt;
    const auto kind = document->find("kind");
    if (kind == document->end() || !kind->is_string())
        return std::nullopt;

    std::optional<std::string> sendId;
    if (auto it = document->find("sendId"); it != document->end() && it->is_string()) {
        const auto value = it->get<std::string>();
        if (!value.empty() && std::all_of(value.begin(), value.end(), isSendIdCharacter))
            sendId = value;
    }
    const auto name = kind->get<std::string>();
    if (name == "received") {
        const auto count = document->find("count");
        const auto whole = count == document->end() ? std::nullopt : json::wholeNumber(*count);
        if (!whole || *whole < 1)
            return std::nullopt;
        const auto dir = document->find("dir");
        if (dir == document->end() || !dir->is_string())
            return std::nullopt;
        auto folder = dir->get<std::string>();
        while (!folder.empty() && folder.back() == '/')
            folder.pop_back();
        if (folder.empty())
            return std::nullopt;
        return Decoded{received(*whole, std::move(folder)), sendId};
    }
    if (name == "failed") {
        const auto file = document->find("name");
        if (file == document->end() || !file->is_string() || file->get<std::string>().empty())
            return std::nullopt;
        const auto reason = document->find("reason");
        if (reason == document->end() || !reason->is_string())
            return std::nullopt;
        return Decoded{failed(file->get<std::string>(),
                              PhoneFileFailureReason::fromRawValue(reason->get<std::string>())),
                       sendId};
    }
    return std::nullopt;
}

std::optional<PhoneFileReceipt> PhoneFileReceipt::parse(std::string_view text) {
    auto decoded = decode(text);
    if (!decoded)
        return std::nullopt;
    return std::move(decoded->receipt);
}

std::pair<std::string, std::optional<std::string>> PhoneFileReceipt::split(std::string_view input) {
    if (auto decoded = decode(input))
        return {decoded->receipt.displayText(), decoded->sendId};
    return {text::trim(input, text::isSpaceOrNewline), std::nullopt};
}

std::string PhoneFileReceipt::displayText() const {
    if (kind == Kind::received)
        return KitResources::trv({"已收到 %lld 个附件，保存在电脑的 %@/", {count, folder}});
    return KitResources::trv({"附件「%@」没有送达电脑：%@", {name, reason.text()}});
}

std::string PhoneFileReceipt::token() const {
    if (kind == Kind::received)
        return "received|" + std::to_string(count) + "|" + percentEncoded(folder);
    return "failed|" + std::string(reason.rawValue()) + "|" + percentEncoded(name);
}

std::optional<PhoneFileReceipt> PhoneFileReceipt::fromToken(std::string_view token) {
    const auto first = token.find('|');
    if (first == std::string_view::npos)
        return std::nullopt;
    const auto second = token.find('|', first + 1);
    if (second == std::string_view::npos)
        return std::nullopt;
    const auto head = token.substr(0, first);
    const auto middle = token.substr(first + 1, second - first - 1);
    const auto third = text::percentDecoded(token.substr(second + 1));
    if (!third || third->empty())
        return std::nullopt;
    if (head == "received") {
        auto digits = middle;
        if (digits.starts_with('+'))
            digits.remove_prefix(1);
        std::int64_t count = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), count);
        if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || count <= 0)
            return std::nullopt;
        return received(count, *third);
    }
    if (head == "failed")
        return failed(*third, PhoneFileFailureReason::fromRawValue(middle));
    return std::nullopt;
}

std::string PhoneFileReceipt::itemID(std::string_view base, const std::optional<std::string>& sendId,
                                     const std::optional<PhoneFileReceipt>& receipt) {
    std::string id(base);
    if (sendId)
        id += "#send=" + *sendId;
    if (receipt)
        id += "#rc=" + receipt->token();
    return id;
}

std::optional<std::string> PhoneFileReceipt::sendId(std::string_view itemID) {
    return fieldAfter(itemID, "#send=");
}

std::optional<PhoneFileReceipt> PhoneFileReceipt::receipt(std::string_view itemID) {
    const auto token = fieldAfter(itemID, "#rc=");
    return token ? fromToken(*token) : std::nullopt;
}

} // namespace zentrova::kit
