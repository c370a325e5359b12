#pragma once
// The texts of the notification for a batch of files that the phone sent.

#include "app/Transfers/PhoneInboxFile.hpp"
#include "domain/Localization/ZVLanguage.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zentrova::app {

struct PhoneFileNotificationText {
    /// "agent · project · 会话 tag", of the parts the file has.
    static std::string target(const PhoneInboxFile& file);
    static std::string target(domain::ZVLanguage language, const PhoneInboxFile& file);
    /// (title, body); nothing for no files. The files come newest first.
    static std::optional<std::pair<std::string, std::string>> make(const std::vector<PhoneInboxFile>& files);
    static std::optional<std::pair<std::string, std::string>> make(domain::ZVLanguage language,
                                                                   const std::vector<PhoneInboxFile>& files);
};

} // namespace zentrova::app
