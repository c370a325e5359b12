#pragma once
// Sends one file from this computer to the phone: finds or creates the computer's file-inbox relay
// session, uploads the file encrypted into it as attachment chunks, registers it with the phone's
// notification centre through the daemon and appends a file record to the session, so the phone
// lists it. Holds no state between calls; every closure may be called from any thread.

#include "app/Sessions/UsageAccountContext.hpp"
#include "app/Transfers/PhoneFileSendAPI.hpp"
#include "app/Transfers/PhoneFileSendError.hpp"
#include "app/Transfers/PhoneFileSending.hpp"
#include "app/Transfers/PhoneInboxPosting.hpp"
#include "kit/Files/AttachmentTiming.hpp"
#include "platform/crypto/Bytes.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace zentrova::platform {
class HttpSession;
class Sleeper;
} // namespace zentrova::platform

namespace zentrova::app {

class PhoneFileSendService final : public PhoneFileSending {
public:
    using Prepared = std::variant<PreparedPhoneFile, PhoneFileSendError>;
    using ContextProvider = std::function<std::optional<UsageAccountContext>()>;
    using APIFactory = std::function<PhoneFileSendAPI(const UsageAccountContext&)>;
    using ReadFile = std::function<platform::Bytes(const platform::Url&)>;

    /// The byte window of one file, tested at preparation and again on the bytes read.
    static constexpr std::int64_t maxBytes = 26214400;
    static constexpr std::string_view messageIdPrefix = "file-";
    static constexpr std::string_view localIdPrefix = "kx-send-";
    static constexpr std::string_view recordSender = "agent";

    /// `context`, `inbox`, `session` (the application's relay session), `sleeper` (what the relay
    /// clients' retries wait on, which they hold) and the clock and sleeper of the uploads' deadlines
    /// and retries in `transferTiming` (which must outlive the sends) are required
    /// (std::invalid_argument); the other seams start with their production values.
    PhoneFileSendService(ContextProvider context, std::shared_ptr<const PhoneInboxPosting> inbox,
                         std::shared_ptr<platform::HttpSession> session,
                         std::shared_ptr<platform::Sleeper> sleeper, kit::AttachmentTiming transferTiming);

    ContextProvider context;
    /// A new relay client for the identity (its server, its token): `relayAPI` over the session.
    APIFactory apiFactory;
    /// The pretty host name, else the host name.
    std::function<std::string()> computerName;
    /// The user's real home, read-only.
    std::function<std::string()> homePath;
    std::function<std::chrono::system_clock::time_point()> now;
    /// The file's bytes; throws when it cannot be read.
    ReadFile readFile;
    std::shared_ptr<const PhoneInboxPosting> inbox;
    kit::AttachmentTiming transferTiming;

    /// Checks a file on its metadata only.
    static Prepared prepare(const platform::Url& url);
    /// Throws PhoneFileSendError only.
    platform::Async<PhoneFileSendReceipt> send(PreparedPhoneFile file, Progress progress) const override;

    /// The name the phone shows for this computer.
    static std::string inboxTitle(std::string_view computer);
    static std::string inboxTitle(domain::ZVLanguage language, std::string_view computer);
    /// The note of every file record.
    static const std::string& defaultNote();

    /// The default `readFile`: ordinary reads of a regular file, stopping one byte past the window, so
    /// a file that grew after preparation is never held whole and one truncated meanwhile simply
    /// reads short. Throws std::system_error when the path cannot be opened or is no regular file.
    static platform::Bytes readCapped(const std::filesystem::path& path, std::int64_t limit = maxBytes + 1);
    /// The file-system path of a file URL; nothing for any other URL.
    static std::optional<std::filesystem::path> filePath(const platform::Url& url);
    /// A file URL for a path.
    static platform::Url fileURL(const std::filesystem::path& path);
    /// The production relay clients, over `session`, their retries waiting on `sleeper`.
    static APIFactory relayAPI(std::shared_ptr<platform::HttpSession> session,
                               std::shared_ptr<platform::Sleeper> sleeper);

private:
    platform::Async<PhoneFileSendReceipt> sendSteps(PreparedPhoneFile file, Progress progress) const;
};

} // namespace zentrova::app
