#pragma once
// The computer's receipt for files the phone sent into a session the daemon runs: a session message
// whose whole text is a small JSON document. The phone shows it as a sentence, keeps it in a compact
// token inside local item ids and matches it to the attachments it waits for.

#include "kit/Files/PhoneFileFailureReason.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace zentrova::kit {

struct PhoneFileReceipt {
    enum class Kind { received, failed };

    Kind kind = Kind::received;
    /// received: at least 1.
    std::int64_t count = 0;
    /// received: the folder, without a trailing "/".
    std::string folder;
    /// failed: the file's name.
    std::string name;
    PhoneFileFailureReason reason;

    static PhoneFileReceipt received(std::int64_t count, std::string folder);
    static PhoneFileReceipt failed(std::string name, PhoneFileFailureReason reason);

    struct Decoded;
    /// The receipt and its send id, when the text is a receipt document.
    static std::optional<Decoded> decode(std::string_view text);
    static std::optional<PhoneFileReceipt> parse(std::string_view text);
    /// A receipt's sentence and send id; any other text trimmed, without a send id.
    static std::pair<std::string, std::optional<std::string>> split(std::string_view text);
    std::string displayText() const;

    /// base + "#send=" + send id + "#rc=" + token, the two parts only when given.
    static std::string itemID(std::string_view base, const std::optional<std::string>& sendId,
                              const std::optional<PhoneFileReceipt>& receipt);
    static std::optional<std::string> sendId(std::string_view itemID);
    static std::optional<PhoneFileReceipt> receipt(std::string_view itemID);
    /// The compact form inside item ids: "received|count|folder" or "failed|reason|name", the third
    /// field percent-encoded.
    std::string token() const;
    static std::optional<PhoneFileReceipt> fromToken(std::string_view token);

    friend bool operator==(const PhoneFileReceipt& a, const PhoneFileReceipt& b) {
        if (a.kind != b.kind)
            return false;
        return a.kind == Kind::received ? a.count == b.count && a.folder == b.folder
                                        : a.name == b.name && a.reason == b.reason;
    }
};

struct PhoneFileReceipt::Decoded {
    PhoneFileReceipt receipt;
    std::optional<std::string> sendId;
};

} // namespace zentrova::kit
