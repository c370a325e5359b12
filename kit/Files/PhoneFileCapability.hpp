#pragma once
// What a session can receive from the phone, resolved from the computer's declaration.

#include "kit/Models/PhoneFilesDeclaration.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zentrova::kit {

struct PhoneFileCapability {
    enum class Kind { unavailable, full, zentFiles };

    Kind kind = Kind::full;
    /// unavailable: the text to show.
    std::string reason;

    static PhoneFileCapability unavailable(std::string reason) {
        return {Kind::unavailable, std::move(reason)};
    }
    static PhoneFileCapability full() { return {Kind::full, {}}; }
    static PhoneFileCapability zentFiles() { return {Kind::zentFiles, {}}; }

    /// No declaration: unavailable (undeclared); documents: the assistant's or a full session; else
    /// unavailable (no inbox).
    static PhoneFileCapability resolve(const std::optional<std::string>& flavor,
                                       const std::optional<PhoneFilesDeclaration>& declared);
    /// The flavor of the always-on assistant's session, in any letter case.
    static bool isZent(const std::optional<std::string>& flavor);

    static std::string noInboxReason();
    static std::string undeclaredReason();

    std::int64_t maxFileBytes() const;
    std::int64_t maxImageBytes() const;
    int maxImageCount() const;
    int maxFileCount() const { return 10; }
    bool allowsDocuments() const { return kind != Kind::unavailable; }
    bool allowsAttachments() const { return kind != Kind::unavailable; }
    std::optional<std::string> restrictionReason() const {
        return kind == Kind::unavailable ? std::optional<std::string>(reason) : std::nullopt;
    }

    friend bool operator==(const PhoneFileCapability&, const PhoneFileCapability&) = default;
};

} // namespace zentrova::kit
